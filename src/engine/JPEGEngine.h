// TJPEGEngine: runs one job on one image away from the window thread — a compression
// (with the target search when the target is on) followed by decoding the result for display,
// or one pending picture modification — and forwards progress to the window thread.
#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

#include "base/MainThreadInvoker.h"
#include "imaging/WorkStage.h"

namespace qvl {

class TJPEGImage;
enum class TProgressStage;

// Runs on its own thread; progress arrives on the caller's thread through the injected
// "call on the main thread and wait" invoker. Every error of the job is swallowed; the owner
// reads Aborted() after the end notification and frees the engine.
class TJPEGEngine {
 public:
  using TProgressHandler = std::function<void(TJPEGEngine& engine, TWorkStage stage, int percent)>;
  using TEndHandler = std::function<void(TJPEGEngine& engine)>;

  // startIndex < 0: compress and decode; otherwise apply that modification entry. Installs the
  // engine's progress receiver as the image's progress event.
  TJPEGEngine(TJPEGImage& image, int startIndex, TProgressHandler progress,
              TMainThreadInvoker invoker);
  ~TJPEGEngine();  // asks the thread to stop and waits for it
  TJPEGEngine(const TJPEGEngine&) = delete;
  TJPEGEngine& operator=(const TJPEGEngine&) = delete;

  // Starts the thread; `onEnd` runs on the owner's thread (through the invoker) after the job.
  void Start(TEndHandler onEnd);
  // Cooperative stop: honoured only during compression, at its next progress report.
  void Terminate();
  void Wait();

  bool Aborted() const { return aborted_; }
  TWorkStage CurrentStage() const { return stage_; }
  int Percent() const { return percent_; }
  TJPEGImage& Image() { return image_; }

 private:
  void Run(std::stop_token stop);
  void OnImageProgress(TProgressStage stage, int percent, const std::stop_token& stop);

  TJPEGImage& image_;
  const int startIndex_;
  TProgressHandler progress_;
  TMainThreadInvoker invoker_;
  TEndHandler onEnd_;
  std::atomic<TWorkStage> stage_{kStageCompressing};
  std::atomic<int> percent_{0};
  std::atomic<bool> aborted_{false};
  std::stop_source stop_;
  std::jthread thread_;
};

}  // namespace qvl
