// ResizeRequest: the resize request exchanged by users, profiles and batch jobs, and the
// arithmetic that turns it into a target size.
#pragma once

#include <cstdint>

#include "imaging/Bitmap.h"

namespace qvl {

// Resize request. Purpose 0 "Resized Image", 1 "Thumbnail"; units 0 pixels, 1 percent,
// 2 thousandths of an inch; Method 0 "B-Spline", 1 "Bell", 2 "Mitchell", 3 "Bicubic HQ VF"
// (area averaging when reducing), 4 "Triangle", 5 "Hermite", 6 "Lanczos3", 7 "Box";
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
  kMethodTriangle = 4,
  kMethodHermite = 5,
  kMethodLanczos3 = 6,
  kMethodBox = 7,  // the filter numbered 3, which method 3 does not name
  kMethodCount = 8,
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

}  // namespace qvl
