// TUploadQueue: the main window's queue of uploads of the interactive batch. Uploads run one at a
// time, so that the first upload of a new user creates the account that the later ones use; the
// queue keeps the account and gallery in use, counts successes and collects the error lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/MainThreadInvoker.h"
#include "sharing/UploadThreads.h"

namespace qvl {

// Lives on the owner's (main) thread; every member is used there, and the uploads report back
// there through the invoker.
class TUploadQueue {
 public:
  // A failed upload's error line; the owner may warn and offer to stop the interactive batch.
  using TFailureHandler = std::function<void(const std::string& errorLine)>;
  // The account in use after an upload, to be stored as "SharingUserID".
  using TUserIDHandler = std::function<void(const std::string& userID)>;

  TUploadQueue(TSharingConnection connection, TMainThreadInvoker invoker);
  // Closes the queue and waits for a running upload. When the invoker needs the owner's event
  // loop, call Close() and run that loop until Idle() first.
  ~TUploadQueue();
  TUploadQueue(const TUploadQueue&) = delete;
  TUploadQueue& operator=(const TUploadQueue&) = delete;

  TFailureHandler OnFailure;
  TUserIDHandler OnUserID;

  // The account and gallery the next uploads use (empty: a new one is made by the service).
  void SetAccount(std::string userID, std::string galleryID);
  const std::string& UserID() const { return userID_; }
  const std::string& GalleryID() const { return galleryID_; }

  // Queues the upload of one finished image. It starts at once when no upload runs and either
  // the queue is empty or both the account and the gallery are known; otherwise it waits.
  void Add(std::vector<std::uint8_t> jpeg, std::string sourceFileName);

  // Uploads waiting or running.
  std::size_t Count() const { return queue_.size(); }
  int SuccessCount() const { return successCount_; }
  // "message" CR LF "Source file name: " path CR LF, one per failed upload.
  const std::vector<std::string>& ErrorLines() const { return errorLines_; }
  // Forgets the counts and error lines of the last interactive batch.
  void ClearResults();

  // The main window is closing: a running upload is stopped, waiting ones are dropped, and
  // nothing more happens when the running one ends. Does not wait; see Idle().
  void Close();
  // No upload thread is left that may still call the invoker.
  bool Idle() const;

 private:
  void Ended(TUploadProcess& upload);
  bool Running() const;
  void ResumeNext();

  const TSharingConnection connection_;
  const TMainThreadInvoker invoker_;
  std::string userID_;
  std::string galleryID_;
  std::vector<std::unique_ptr<TUploadProcess>> queue_;
  // Uploads that have left the queue from inside their end handler; freed later, never there.
  std::vector<std::unique_ptr<TUploadProcess>> ended_;
  int successCount_ = 0;
  std::vector<std::string> errorLines_;
  bool closing_ = false;
};

}  // namespace qvl
