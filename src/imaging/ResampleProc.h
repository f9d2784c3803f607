// ResampleProc: the resize request exchanged by users, profiles and batch jobs, the arithmetic
// that turns it into a target size, and the two resamplers that carry it out: a separable
// two-pass filter resampler (seven kernels) and an exact area-averaging reducer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "imaging/GrLib.h"

namespace qvl {

// Resize request. Purpose 0 "Resized Image", 1 "Thumbnail"; units 0 pixels, 1 percent,
// 2 thousandths of an inch; Method 0 "B-Spline", 1 "Bell", 2 "Mitchell", 3 "Bicubic HQ VF";
// Fidelity 0..256 (256 = smooth result only).
struct TResizeRecord {
  std::int32_t Purpose = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t WUnits = 0;
  std::int32_t HUnits = 0;
  std::uint8_t Aspect = 0;
  std::int32_t HorzDPI = 0;
  std::int32_t VertDPI = 0;
  std::int32_t Method = 0;
  std::int32_t Fidelity = 0;

  bool operator==(const TResizeRecord&) const = default;
};

enum : std::int32_t { kPurposeResized = 0, kPurposeThumbnail = 1 };
enum : std::int32_t { kUnitPixels = 0, kUnitPercent = 1, kUnitInches = 2 };
enum : std::int32_t {
  kMethodBSpline = 0,
  kMethodBell = 1,
  kMethodMitchell = 2,
  kMethodBicubicHQ = 3,
};

struct TSize {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool operator==(const TSize&) const = default;
};

// Target size in pixels for a source of srcW x srcH. A source with a side below 1 keeps its
// size; results outside the int range are clamped to it.
TSize ComputeTargetSize(const TResizeRecord& request, int srcW, int srcH);
// True when the request needs no resampling of a srcW x srcH source.
bool ResizeIsIdentity(const TResizeRecord& request, int srcW, int srcH);
// A new (white) bitmap of the computed size; a negative computed side gives an empty bitmap,
// which ResampleBitmap then refuses with "Result bitmap is not created".
TBitmap CreateTargetBitmap(const TResizeRecord& request, int srcW, int srcH);

// Progress callback: fraction runs from 0 to 1. Area averaging stops early when the callback
// sets `abort`; the filter resampler ignores it (its callers cancel by throwing).
using TResampleProgress = std::function<void(bool& abort, double fraction)>;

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

// --- Resamplers ---------------------------------------------------------------------------
// Fills dst (whose size the caller has set) from src. Throws std::runtime_error "Source bitmap
// is not created" / "Result bitmap is not created" for an empty bitmap before any work, and
// std::invalid_argument for a method outside 0..6 or when src and dst are the same bitmap. Method 3 runs area averaging when dst is no
// larger than src in both directions and "Mitchell" otherwise; other methods name a filter.
void ResampleBitmap(const TBitmap& src, TBitmap& dst, int method, int fidelity,
                    const TResampleProgress& progress = {});

// Separable filter resampling with filter `filterNo` (0..6). Fidelity (clamped to 0..256)
// blends the horizontal pass with the last contributor's pixel: 256 keeps the filtered value.
void FilterResample(const TBitmap& src, TBitmap& dst, int filterNo,
                    const TResampleProgress& progress = {}, int fidelity = 256);

// Exact area-weighted reduction; dst must be no larger than src in either direction
// (std::invalid_argument otherwise). Fidelity (clamped to 0..256) blends with the nearest
// source sample. Returns false when the callback asked to abort (dst is then partly written).
bool AreaResample(const BitmapDesc& src, const BitmapDesc& dst, int fidelity,
                  const TResampleProgress& progress = {});

}  // namespace qvl
