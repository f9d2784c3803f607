/*
 * Keeps uploads in queue_ until their end handler runs on the owner's thread, then moves them to
 * ended_, where finished ones are freed on a later Add or Ended. An upload is started or resumed
 * only while none in queue_ is running; when it ends, Ended records its account or error line and
 * resumes the next waiting one with the account now known.
 */
#include "sharing/UploadQueue.h"

#include <algorithm>

namespace qvl {

TUploadQueue::TUploadQueue(TSharingConnection connection, TMainThreadInvoker invoker)
    : connection_(std::move(connection)), invoker_(std::move(invoker)) {}

TUploadQueue::~TUploadQueue() { Close(); }

void TUploadQueue::SetAccount(std::string userID, std::string galleryID) {
  userID_ = std::move(userID);
  galleryID_ = std::move(galleryID);
}

void TUploadQueue::Add(std::vector<std::uint8_t> jpeg, std::string sourceFileName) {
  if (closing_) return;
  std::erase_if(ended_, [](const auto& upload) { return upload->Finished(); });
  // Example: with no account, a first Add on an empty queue starts at once and a second waits;
  // when the first ends, ResumeNext hands the second the account the service made.
  const bool startNow = !Running() && (queue_.empty() || (!userID_.empty() && !galleryID_.empty()));
  queue_.push_back(std::make_unique<TUploadProcess>(
      std::move(jpeg), std::move(sourceFileName), userID_, galleryID_, startNow, connection_,
      invoker_, [this](TUploadProcess& upload) { Ended(upload); }));
}

void TUploadQueue::ClearResults() {
  successCount_ = 0;
  errorLines_.clear();
}

void TUploadQueue::Close() {
  closing_ = true;
  for (auto& upload : queue_) {
    // The handler goes first so that the stopped upload cannot reach Ended while the queue is
    // being cleared.
    upload->RemoveHandler();
    upload->Terminate();
    // A waiting upload never runs; a running one ends soon and is freed with the queue.
    if (!upload->Suspended()) ended_.push_back(std::move(upload));
  }
  queue_.clear();
}

bool TUploadQueue::Idle() const {
  const auto done = [](const auto& upload) { return upload->Suspended() || upload->Finished(); };
  return std::all_of(queue_.begin(), queue_.end(), done) &&
         std::all_of(ended_.begin(), ended_.end(), done);
}

bool TUploadQueue::Running() const {
  return std::any_of(queue_.begin(), queue_.end(),
                     [](const auto& upload) { return !upload->Suspended(); });
}

void TUploadQueue::ResumeNext() {
  if (Running()) return;
  const auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                    [](const auto& upload) { return upload->Suspended(); });
  if (waiting != queue_.end()) (*waiting)->Resume(userID_, galleryID_);
}

// Runs on the owner's thread while the upload's worker waits for it.
void TUploadQueue::Ended(TUploadProcess& upload) {
  const auto it = std::find_if(queue_.begin(), queue_.end(),
                               [&upload](const auto& queued) { return queued.get() == &upload; });
  // An upload no longer in queue_ is ignored.
  if (it == queue_.end()) return;
  std::erase_if(ended_, [](const auto& done) { return done->Finished(); });
  ended_.push_back(std::move(*it));
  queue_.erase(it);

  if (upload.State() == kUploadDone) {
    // Adopting the answer's IDs before ResumeNext is what lets the next upload use the account the
    // first one created.
    userID_ = upload.UserID();
    galleryID_ = upload.GalleryID();
    ++successCount_;
  } else {
    const std::string line =
        upload.Text() + "\r\nSource file name: " + upload.SourceFileName() + "\r\n";
    if (OnFailure) OnFailure(line);
    errorLines_.push_back(line);
  }
  ResumeNext();
  // Reported after every ended upload, failed ones included, once an account is known.
  if (!userID_.empty() && OnUserID) OnUserID(userID_);
}

}  // namespace qvl
