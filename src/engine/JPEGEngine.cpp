#include "engine/JPEGEngine.h"

#include <exception>

#include "engine/JPEGImage.h"

namespace qvl {

TJPEGEngine::TJPEGEngine(TJPEGImage& image, int startIndex, TProgressHandler progress,
                         TMainThreadInvoker invoker)
    : image_(image),
      startIndex_(startIndex),
      progress_(std::move(progress)),
      invoker_(std::move(invoker)) {}

TJPEGEngine::~TJPEGEngine() {
  if (thread_.joinable()) {
    stop_.request_stop();
    thread_.join();
  }
  image_.OnProgress = nullptr;
}

void TJPEGEngine::Start(TEndHandler onEnd) {
  onEnd_ = std::move(onEnd);
  thread_ = std::jthread([this] { Run(stop_.get_token()); });
}

// The engine's own stop source, so that a stop asked for before Start is not lost.
void TJPEGEngine::Terminate() { stop_.request_stop(); }

void TJPEGEngine::Wait() {
  if (thread_.joinable()) thread_.join();
}

void TJPEGEngine::OnImageProgress(TProgressStage stage, int percent, const std::stop_token& stop) {
  if (aborted_) return;
  if (stop.stop_requested() && stage == TProgressStage::Running && stage_ == kStageCompressing) {
    aborted_ = true;
    throw Abort();
  }
  percent_ = percent;
  if (progress_) invoker_([this, percent] { progress_(*this, stage_, percent); });
}

void TJPEGEngine::Run(std::stop_token stop) {
  image_.OnProgress = [this, &stop](TJPEGImage&, TProgressStage stage, int percent) {
    OnImageProgress(stage, percent, stop);
  };
  try {
    if (startIndex_ < 0) {
      stage_ = kStageCompressing;
      image_.Compress();
      if (!stop.stop_requested()) {
        stage_ = kStageDecompressing;
        image_.Decode();
      }
    } else {
      stage_ = kStageModifying;
      image_.Modifications.ApplyModifier(startIndex_);
    }
  } catch (...) {
    // A job's failure or cancel ends the job; the owner inspects the image and Aborted().
  }
  image_.OnProgress = nullptr;
  if (onEnd_) invoker_([this] { onEnd_(*this); });
}

}  // namespace qvl
