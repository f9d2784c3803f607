// FilterResampler: separable two-pass resampling with one of seven filter kernels.
#pragma once

#include <array>

#include "imaging/Bitmap.h"
#include "imaging/ResampleSupport.h"

namespace qvl {

// --- Filter kernels -----------------------------------------------------------------------
enum : int {
  kFilterBSpline = 0,
  kFilterBell = 1,
  kFilterMitchell = 2,
  kFilterBox = 3,
  kFilterTriangle = 4,
  kFilterHermite = 5,
  kFilterLanczos3 = 6,
};
inline constexpr int kResampleFilterCount = 7;

struct TResampleFilter {
  const char* Name;
  float (*Kernel)(float x);
  float Support;
};

const std::array<TResampleFilter, kResampleFilterCount>& ResampleFilters();

// Source index that contributor position j reads in a line of `size` pixels: mirrored about
// pixel 0 (not repeated) on the left and after the last pixel (repeated once) on the right,
// folded again while it still lies outside.
int ResampleMirrorIndex(int j, int size);

// Separable filter resampling with filter `filterNo` (0..6). Fidelity (clamped to 0..256)
// blends the horizontal pass with the last contributor's pixel: 256 keeps the filtered value.
void FilterResample(const TBitmap& src, TBitmap& dst, int filterNo,
                    const TResampleProgress& progress = {}, int fidelity = 256);

}  // namespace qvl
