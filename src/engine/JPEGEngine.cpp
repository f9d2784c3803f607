#include "engine/JPEGEngine.h"

#include <exception>

#include "engine/JPEGImage.h"
#include "engine/JobSnapshot.h"

namespace qvl {

TJPEGEngine::TJPEGEngine(const TJPEGImage& image, int startIndex, TProgressHandler progress,
                         TMainThreadInvoker invoker)
    : job_(std::make_unique<TJPEGImage>()),
      startIndex_(startIndex),
      progress_(std::move(progress)),
      invoker_(std::move(invoker)) {
  TakeJobSnapshot(image, *job_);
  if (startIndex_ >= 0) {
    job_->Modifications.SetWorkingSource(job_->SourceBitmap());
    job_->Modifications.SetResult(&job_->Bitmap());
  }
  job_->OnProgress = [this](TJPEGImage&, TProgressStage, int percent) { OnImageProgress(percent); };
}

TJPEGEngine::~TJPEGEngine() {
  Terminate();
  Wait();
}

void TJPEGEngine::Start(TEndHandler onEnd) {
  onEnd_ = std::move(onEnd);
  thread_ = std::jthread([this] { Run(); });
}

// The image's abort flag is read at every block row and decoded row, and it may be set before
// Start: a stop asked for early is not lost.
void TJPEGEngine::Terminate() { job_->RequestAbort(); }

void TJPEGEngine::Wait() {
  if (thread_.joinable()) thread_.join();
}

void TJPEGEngine::OnImageProgress(int percent) {
  percent_ = percent;
  if (progress_) invoker_([this, percent] { progress_(*this, stage_, percent); });
}

void TJPEGEngine::Run() {
  TJPEGImage& job = *job_;
  try {
    if (startIndex_ < 0) {
      stage_ = kStageCompressing;
      job.Compress();
      stage_ = kStageDecompressing;
      job.WhitenCancelledRows = false;  // a stopped decode is dropped below
      job.Decode();
      // A stop during decoding ends it quietly: the part-decoded result is not shown.
      if (job.AbortRequested()) aborted_ = true;
    } else {
      stage_ = kStageModifying;
      job.Modifications.ApplyModifier(startIndex_);
    }
  } catch (const Abort&) {
    aborted_ = true;
  } catch (...) {
    // A job's failure ends the job; the owner inspects the job's image.
  }
  if (onEnd_) invoker_([this] { onEnd_(*this); });
}

}  // namespace qvl
