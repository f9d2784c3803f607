// TJPEGEngine: runs one job for one image away from the window thread — a compression (with
// the target search when the target is on) followed by decoding the result for display, or
// one pending picture modification — on its own snapshot of the image, and forwards progress
// to the window thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/MainThreadInvoker.h"
#include "imaging/WorkStage.h"

namespace qvl {

class TJPEGImage;
enum class TProgressStage;

// Runs on its own thread; progress arrives on the caller's thread through the injected
// "call on the main thread and wait" invoker. The job works on a private image taken from the
// caller's image at construction (TakeJobSnapshot), so the caller may change its image while
// the job runs; after the end notification the caller takes the result from Job() (see
// JobSnapshot.h). Every error of the job is swallowed; the owner reads Aborted().
class TJPEGEngine {
 public:
  using TProgressHandler = std::function<void(TJPEGEngine& engine, TWorkStage stage, int percent)>;
  using TEndHandler = std::function<void(TJPEGEngine& engine)>;

  // startIndex < 0: compress and decode; otherwise apply that modification entry to the image's
  // picture. `image` is read here only, on the calling thread; its picture and SourceImage are
  // read in place by the job and must stay unchanged until the job has ended.
  TJPEGEngine(const TJPEGImage& image, int startIndex, TProgressHandler progress,
              TMainThreadInvoker invoker);
  ~TJPEGEngine();  // stops the job and waits for it
  TJPEGEngine(const TJPEGEngine&) = delete;
  TJPEGEngine& operator=(const TJPEGEngine&) = delete;

  // Starts the thread; `onEnd` runs on the owner's thread (through the invoker) after the job.
  void Start(TEndHandler onEnd);
  // Stops a compression or the decoding of its result at the next block row or decoded row;
  // the job then ends as aborted. A modification runs to its end.
  void Terminate();
  void Wait();

  bool Aborted() const { return aborted_; }
  TWorkStage CurrentStage() const { return stage_; }
  int Percent() const { return percent_; }
  // The job's own image: its result, to be read once the job has ended.
  TJPEGImage& Job() { return *job_; }

 private:
  void Run();
  void OnImageProgress(int percent);

  std::unique_ptr<TJPEGImage> job_;
  const int startIndex_;
  TProgressHandler progress_;
  TMainThreadInvoker invoker_;
  TEndHandler onEnd_;
  std::atomic<TWorkStage> stage_{kStageCompressing};
  std::atomic<int> percent_{0};
  std::atomic<bool> aborted_{false};
  std::jthread thread_;
};

}  // namespace qvl
