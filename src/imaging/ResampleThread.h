// ResampleThread: TResampleEngine, the worker that resamples a picture for an image window so
// the window stays responsive; batch work calls ResampleBitmap on its own thread instead.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

#include "base/MainThreadInvoker.h"
#include "base/ProgressThrottle.h"
#include "imaging/Bitmap.h"
#include "imaging/WorkStage.h"

namespace qvl {

// Runs one resample on its own thread; reports reach the owner through its main-thread invoker.
class TResampleEngine {
 public:
  using TProgressHandler =
      std::function<void(TResampleEngine& sender, TWorkStage stage, int percent)>;
  using TDoneHandler = std::function<void(TResampleEngine& sender)>;

  // Starts the thread (a std::jthread) at once. The owner leaves `source` and `target` alone
  // until onDone has run; onDone runs (through the invoker) after every run, successful,
  // failed or cancelled. An empty invoker calls directly.
  TResampleEngine(const TBitmap& source, TBitmap& target, int method, int fidelity,
                  TProgressHandler onProgress, TDoneHandler onDone, TMainThreadInvoker invoker);
  // Asks the thread to terminate and waits for it. Never destroy the engine from inside one of
  // its handlers (the thread would wait for itself).
  ~TResampleEngine();
  TResampleEngine(const TResampleEngine&) = delete;
  TResampleEngine& operator=(const TResampleEngine&) = delete;

  // Cooperative: the next progress report sets Cancelled and ends the run silently.
  void Terminate() { thread_.request_stop(); }
  // Waits for the run (and its onDone) to finish.
  void WaitFor();

  bool Cancelled() const { return cancelled_; }
  // Set on any error, the cancellation included.
  bool Failed() const { return failed_; }

 private:
  void Execute(std::stop_token stop);
  void Report(const std::stop_token& stop, double fraction);

  const TBitmap& source_;
  TBitmap& target_;
  const int method_;
  const int fidelity_;
  const TProgressHandler onProgress_;
  const TDoneHandler onDone_;
  const TMainThreadInvoker invoker_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> failed_{false};
  TProgressThrottle throttle_{std::chrono::milliseconds(100)};  // worker thread only
  std::jthread thread_;  // last: started after every other member exists, joined first
};

}  // namespace qvl
