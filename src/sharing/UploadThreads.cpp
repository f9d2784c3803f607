/*
 * Runs two sharing requests, a gallery list fetch and a single image upload, each on its own
 * worker std::jthread. Each Run builds a private client from the stored connection and hands it
 * the thread's stop token, so Terminate or the destructor can end the request. Both Run methods
 * follow the same order: compute the outcome, store it in the text and the atomic state, post the
 * end handler to the owner's thread through the invoker, and set the finished flag last.
 */
#include "sharing/UploadThreads.h"

#include <exception>

#include "sharing/Upload.h"

namespace qvl {

TGetGalListProcess::TGetGalListProcess(std::string userID, TSharingConnection connection,
                                       TMainThreadInvoker invoker, TEndHandler onEnd)
    : userID_(std::move(userID)),
      connection_(std::move(connection)),
      invoker_(std::move(invoker)),
      onEnd_(std::move(onEnd)) {
  // The thread starts in the constructor body, after every member is initialised, because Run
  // reads them at once.
  thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

TGetGalListProcess::~TGetGalListProcess() = default;  // the jthread stops and joins

void TGetGalListProcess::Run(std::stop_token stop) {
  TUploadState state = kUploadFailed;
  try {
    TSharingClient client(connection_);
    client.SetStopToken(stop);
    // GetGalleryList writes the list or the message into text_ itself; if it throws, state stays
    // kUploadFailed and only the text is replaced.
    state = GetGalleryList(client, userID_, text_);
  } catch (const std::exception&) {
    text_ = SharingErrorText({});
  }
  // This release store pairs with the acquire load in State(), and it comes before the post, so
  // the end handler already reads the final state.
  state_.store(state, std::memory_order_release);
  invoker_([this] {
    if (onEnd_) onEnd_(*this);
  });
  // Set after the post, so an owner that waits for Finished() knows the worker no longer touches
  // the object.
  finished_.store(true, std::memory_order_release);
}

TUploadProcess::TUploadProcess(std::vector<std::uint8_t> jpeg, std::string sourceFileName,
                               std::string userID, std::string galleryID, bool startNow,
                               TSharingConnection connection, TMainThreadInvoker invoker,
                               TEndHandler onEnd)
    : jpeg_(std::move(jpeg)),
      sourceFileName_(std::move(sourceFileName)),
      userID_(std::move(userID)),
      galleryID_(std::move(galleryID)),
      connection_(std::move(connection)),
      invoker_(std::move(invoker)),
      onEnd_(std::move(onEnd)) {
  // Without startNow no thread exists, and Suspended() stays true until Resume calls Start.
  if (startNow) Start();
}

TUploadProcess::~TUploadProcess() = default;  // the jthread, when started, stops and joins

void TUploadProcess::Resume(std::string userID, std::string galleryID) {
  // Suspended() tests joinable(), which stays true even after a run ends, so an upload can start
  // at most once; a terminated one never starts.
  if (!Suspended() || terminated_) return;
  userID_ = std::move(userID);
  galleryID_ = std::move(galleryID);
  Start();
}

void TUploadProcess::Start() {
  thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

void TUploadProcess::Run(std::stop_token stop) {
  bool success = false;
  try {
    TSharingClient client(connection_);
    client.SetStopToken(stop);
    success = UploadImage(jpeg_, client, TSharingService::kSharing, text_, galleryID_, userID_);
  } catch (const std::exception&) {
    text_ = std::string(kUploadErrorPrefix) + " " + SharingErrorText({});
  }
  // Drops the image buffer once the upload has succeeded or failed, before the end handler runs.
  jpeg_ = {};
  state_.store(success ? kUploadDone : kUploadFailed, std::memory_order_release);
  invoker_([this] {
    if (onEnd_) onEnd_(*this);
  });
  finished_.store(true, std::memory_order_release);
}

}  // namespace qvl
