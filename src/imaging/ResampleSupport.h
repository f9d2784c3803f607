// ResampleSupport: what the two resamplers share: the progress callback, its throttled
// forwarding, and the checks every resampler makes before any work.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>

#include "base/ProgressThrottle.h"
#include "imaging/Bitmap.h"

namespace qvl {

// Progress callback: fraction runs from 0 to 1. Area averaging stops early when the callback
// sets `abort`; the filter resampler ignores it (its callers cancel by throwing).
using TResampleProgress = std::function<void(bool& abort, double fraction)>;

// Passes a report on to the callback when the throttle lets it through (the first always
// passes) or when forced. Returns the callback's abort flag.
class TThrottledProgress {
 public:
  TThrottledProgress(const TResampleProgress& callback, std::chrono::milliseconds interval)
      : callback_(callback), throttle_(interval) {}

  bool Report(double fraction, bool force) {
    if (!callback_ || !throttle_.Due(force)) return false;
    bool abort = false;
    callback_(abort, fraction);
    return abort;
  }

 private:
  const TResampleProgress& callback_;
  TProgressThrottle throttle_;
};

// Throws std::runtime_error "Source bitmap is not created" / "Result bitmap is not created"
// for an empty bitmap, std::invalid_argument when both describe the same pixels.
inline void RequireBitmaps(const BitmapDesc& src, const BitmapDesc& dst) {
  if (src.Width < 1 || src.Height < 1) throw std::runtime_error("Source bitmap is not created");
  if (dst.Width < 1 || dst.Height < 1) throw std::runtime_error("Result bitmap is not created");
  // The passes read source rows after writing target rows.
  if (src.Row0 == dst.Row0) throw std::invalid_argument("Resampling needs two distinct bitmaps");
}

}  // namespace qvl
