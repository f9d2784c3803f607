#include "imaging/ResampleThread.h"

#include "imaging/ResampleProc.h"

namespace qvl {

namespace {

// Ends a run from inside a progress report; caught by Execute and never shown.
struct TResampleCancelled {};

}  // namespace

TResampleEngine::TResampleEngine(const TBitmap& source, TBitmap& target, int method, int fidelity,
                                 TProgressHandler onProgress, TDoneHandler onDone,
                                 TMainThreadInvoker invoker)
    : source_(source),
      target_(target),
      method_(method),
      fidelity_(fidelity),
      onProgress_(std::move(onProgress)),
      onDone_(std::move(onDone)),
      invoker_(invoker ? std::move(invoker) : TMainThreadInvoker(InvokeDirectly)),
      thread_([this](std::stop_token stop) { Execute(std::move(stop)); }) {}

TResampleEngine::~TResampleEngine() = default;  // std::jthread requests stop and joins

void TResampleEngine::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TResampleEngine::Report(const std::stop_token& stop, double fraction) {
  if (cancelled_) return;
  if (stop.stop_requested()) {
    cancelled_ = true;
    throw TResampleCancelled{};
  }
  if (!throttle_.Due() || !onProgress_) return;
  const int percent = RoundHalfEven(fraction * 100);
  invoker_([&] { onProgress_(*this, kStageResampling, percent); });
}

void TResampleEngine::Execute(std::stop_token stop) {
  try {
    ResampleBitmap(source_, target_, method_, fidelity_,
                   [&](bool& /*abort*/, double fraction) { Report(stop, fraction); });
  } catch (...) {
    // Out of memory, bad input or the cancellation: the owner reads the flags in onDone.
    failed_ = true;
  }
  try {
    if (onDone_) invoker_([&] { onDone_(*this); });
  } catch (...) {
    // A failing completion handler must not take the process down with the thread.
    failed_ = true;
  }
}

}  // namespace qvl
