// The two worker threads of the sharing service: TGetGalListProcess fetches an account's gallery
// list for the upload window, TUploadProcess sends one image of the interactive batch. Each owns
// its own client; their owners keep them and free them after the end handler has run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/MainThreadInvoker.h"
#include "sharing/SharingAnswers.h"
#include "sharing/SharingClient.h"

namespace qvl {

// Runs on its own thread from construction; the end handler runs on the owner's thread through
// the invoker, after which State() and Text() hold the outcome. Free it there only after
// Finished() is true (the owner's event loop must keep running while the worker waits for it),
// or with the handler removed and the owner able to run the invoker's calls.
class TGetGalListProcess {
 public:
  using TEndHandler = std::function<void(TGetGalListProcess&)>;

  TGetGalListProcess(std::string userID, TSharingConnection connection, TMainThreadInvoker invoker,
                     TEndHandler onEnd);
  // Stops a running request and waits for the worker.
  ~TGetGalListProcess();
  TGetGalListProcess(const TGetGalListProcess&) = delete;
  TGetGalListProcess& operator=(const TGetGalListProcess&) = delete;

  // On the owner's thread: the end handler will not be called (the window went first).
  void RemoveHandler() { onEnd_ = nullptr; }
  // Ends a running request at its next progress report; the outcome is then a failure.
  void Terminate() { thread_.request_stop(); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  TUploadState State() const { return state_.load(std::memory_order_acquire); }
  const std::string& UserID() const { return userID_; }
  // The list (done) or the message (failed); read it from the end handler on.
  const std::string& Text() const { return text_; }

 private:
  void Run(std::stop_token stop);

  const std::string userID_;
  const TSharingConnection connection_;
  const TMainThreadInvoker invoker_;
  TEndHandler onEnd_;
  std::string text_;
  std::atomic<TUploadState> state_{kUploadRunning};
  std::atomic<bool> finished_{false};
  std::jthread thread_;
};

// One queued upload of the interactive batch. Runs on its own thread once started, at once or
// through Resume; the end handler runs on the owner's thread through the invoker. The same
// freeing rule as TGetGalListProcess holds.
class TUploadProcess {
 public:
  using TEndHandler = std::function<void(TUploadProcess&)>;

  // `jpeg` is the compressed image; `sourceFileName` names it in messages. With `startNow` the
  // upload starts here, else it waits for Resume.
  TUploadProcess(std::vector<std::uint8_t> jpeg, std::string sourceFileName, std::string userID,
                 std::string galleryID, bool startNow, TSharingConnection connection,
                 TMainThreadInvoker invoker, TEndHandler onEnd);
  // Stops a running upload and waits for the worker; a suspended one never runs.
  ~TUploadProcess();
  TUploadProcess(const TUploadProcess&) = delete;
  TUploadProcess& operator=(const TUploadProcess&) = delete;

  // Starts a suspended upload with the account and gallery known by now; does nothing once
  // it was terminated.
  void Resume(std::string userID, std::string galleryID);
  void RemoveHandler() { onEnd_ = nullptr; }
  // Ends a running upload at its next progress report; a suspended one will never run.
  void Terminate() {
    terminated_ = true;
    thread_.request_stop();
  }

  bool Suspended() const { return !thread_.joinable(); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  TUploadState State() const { return state_.load(std::memory_order_acquire); }
  // Read these from the end handler on: the link or message, and the IDs of the answer.
  const std::string& Text() const { return text_; }
  const std::string& UserID() const { return userID_; }
  const std::string& GalleryID() const { return galleryID_; }
  const std::string& SourceFileName() const { return sourceFileName_; }

 private:
  void Start();
  void Run(std::stop_token stop);

  std::vector<std::uint8_t> jpeg_;
  const std::string sourceFileName_;
  std::string userID_;
  std::string galleryID_;
  const TSharingConnection connection_;
  const TMainThreadInvoker invoker_;
  TEndHandler onEnd_;
  std::string text_;
  bool terminated_ = false;  // owner's thread only
  std::atomic<TUploadState> state_{kUploadRunning};
  std::atomic<bool> finished_{false};
  std::jthread thread_;
};

}  // namespace qvl
