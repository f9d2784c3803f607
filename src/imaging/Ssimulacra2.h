// Ssimulacra2: the perceptual quality score of a distorted picture against its original
// (SSIMULACRA 2): both pictures in the XYB colour space at six scales, SSIM and edge-difference
// error maps pooled with two norms, weighted and mapped to a score of 100 for identical pictures
// falling towards 0 and below for heavy distortion. Qt-free so that the batch can call it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl {

// The shortest side a scored picture may have.
inline constexpr int kScoreMinSide = 8;

// At most what scoring pictures of width x height holds beside the two pictures: both sides'
// smaller scales and a band of working rows (for memory budgets).
std::uint64_t Ssimulacra2WorkingBytes(int width, int height);

// Score of `distorted` against `original` (both BGR, 8-bit sRGB). Throws std::invalid_argument
// when the sizes differ or a side is under 8 pixels. Pictures under 256 pixels on a side have
// fewer than six scales; the missing scales add no error.
double Ssimulacra2(const TBitmap& original, const TBitmap& distorted);

// The original's side of the score prepared for scoring several distorted versions of the same
// picture: its smaller scales in linear light, about 4 bytes per pixel of the original, which
// itself is read where it is and must outlive the reference. A score works through each scale
// in bands of rows, so that what it holds beside the pictures is about 4 bytes per pixel (the
// distorted picture's smaller scales) and a few rows.
class TSsimulacra2Reference {
 public:
  // Throws std::invalid_argument when a side is under 8 pixels. Keeps a reference to
  // `original`.
  explicit TSsimulacra2Reference(const TBitmap& original);
  ~TSsimulacra2Reference();
  TSsimulacra2Reference(const TSsimulacra2Reference&) = delete;
  TSsimulacra2Reference& operator=(const TSsimulacra2Reference&) = delete;

  // The score of `distorted` (BGR, the original's size, else std::invalid_argument), equal to
  // Ssimulacra2(original, distorted). `step`, when given, is called before each of the score's
  // pieces of work with the fraction done (0..1); what it throws ends the scoring. The scores
  // share working rows: one at a time.
  double Score(const TBitmap& distorted, const std::function<void(double)>& step = {}) const;

 private:
  struct TScaled;
  struct TScratch;
  const TBitmap& original_;
  std::vector<std::array<int, 2>> sizes_;  // width and height of each scale
  std::unique_ptr<TScaled> scaled_;        // the original at each scale after the first
  std::unique_ptr<TScratch> scratch_;
};

}  // namespace qvl
