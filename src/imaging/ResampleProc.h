// ResampleProc: the resize request exchanged by users, profiles and batch jobs, and the
// resamplers that carry it out.
#pragma once

#include <cstdint>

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

}  // namespace qvl
