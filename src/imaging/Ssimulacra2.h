// Ssimulacra2: the perceptual quality score of a distorted picture against its original
// (SSIMULACRA 2): both pictures in the XYB colour space at six scales, SSIM and edge-difference
// error maps pooled with two norms, weighted and mapped to a score of 100 for identical pictures
// falling towards 0 and below for heavy distortion. Qt-free so that the batch can call it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl {

// Score of `distorted` against `original` (both BGR, 8-bit sRGB). Throws std::invalid_argument
// when the sizes differ or a side is under 8 pixels. Pictures under 256 pixels on a side have
// fewer than six scales; the missing scales add no error.
double Ssimulacra2(const TBitmap& original, const TBitmap& distorted);

// The original's side of the score worked out once (its XYB planes at every scale with their
// blurred means and squares), for scoring several distorted versions of the same picture: each
// score then costs the distorted side alone. Holds about 48 bytes per pixel of the original.
class TSsimulacra2Reference {
 public:
  // Throws std::invalid_argument when a side is under 8 pixels.
  explicit TSsimulacra2Reference(const TBitmap& original);
  ~TSsimulacra2Reference();
  TSsimulacra2Reference(const TSsimulacra2Reference&) = delete;
  TSsimulacra2Reference& operator=(const TSsimulacra2Reference&) = delete;

  // The score of `distorted` (BGR, the original's size, else std::invalid_argument), equal to
  // Ssimulacra2(original, distorted). `step`, when given, is called before each of the score's
  // pieces of work with the fraction done (0..1); what it throws ends the scoring. The scores
  // share working planes: one at a time.
  double Score(const TBitmap& distorted, const std::function<void(double)>& step = {}) const;

 private:
  struct TScale;
  struct TScratch;
  std::vector<TScale> scales_;
  std::unique_ptr<TScratch> scratch_;
  int width_ = 0, height_ = 0;
};

}  // namespace qvl
