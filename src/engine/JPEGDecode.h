// JPEGDecode: decoding a TJPEGImage's JPEG bytes into its bitmap (also scaled down for
// previews), the facts the decoder leaves in the image, and the progress of such work.
// The members themselves are declared in JPEGImage.h.
#pragma once

#include <chrono>

#include "base/ProgressThrottle.h"
#include "engine/JPEGImage.h"

namespace qvl {

// Picks the smallest decoding effort for a preview area of w x h pixels and sets it on the
// image: with a = min(1, W/H) and b = min(1, H/W) of the picture's W x H, full size when
// round(W * 0.6 * a) < w and round(H * 0.6 * b) < h, else half with 0.3, quarter with 0.15,
// else eighth. An empty area or picture gives full size. Returns the scale.
int ChoosePreviewScale(TJPEGImage& image, int width, int height);

// The running-stage progress of one image job: reports at most once per 120 ms (the first
// call only starts the clock) and only when the percentage changed; every call lets a requested
// cancel raise Abort. The call operator is libjpeg's progress monitor: `counter` of `limit` in
// pass `done` of `total`.
class TLibraryProgressReporter {
 public:
  explicit TLibraryProgressReporter(TJPEGImage& image) : image_(image) {}
  void operator()(long counter, long limit, int done, int total);
  // `fraction` of the whole job, 0..1.
  void Report(double fraction);

 private:
  TJPEGImage& image_;
  TProgressThrottle throttle_{std::chrono::milliseconds(120), true};
  int lastPercent_ = -1;
};

}  // namespace qvl
