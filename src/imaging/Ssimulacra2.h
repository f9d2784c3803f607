// Ssimulacra2: the perceptual quality score of a distorted picture against its original
// (SSIMULACRA 2): both pictures in the XYB colour space at six scales, SSIM and edge-difference
// error maps pooled with two norms, weighted and mapped to a score of 100 for identical pictures
// falling towards 0 and below for heavy distortion. Qt-free so that the batch can call it.
#pragma once

#include "imaging/Bitmap.h"

namespace qvl {

// Score of `distorted` against `original` (both BGR, 8-bit sRGB). Throws std::invalid_argument
// when the sizes differ or a side is under 8 pixels. Pictures under 256 pixels on a side have
// fewer than six scales; the missing scales add no error.
double Ssimulacra2(const TBitmap& original, const TBitmap& distorted);

}  // namespace qvl
