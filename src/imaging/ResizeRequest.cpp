#include "imaging/ResizeRequest.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvl {

namespace {

// --- Size arithmetic ----------------------------------------------------------------------

// Nearest int with halves to even, clamped to the int range; NaN gives 0.
int RoundClamped(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return RoundHalfEven(v);
}

int PercentOf(int value, int whole) {
  return RoundClamped(static_cast<double>(value) * whole * 0.01);
}

// A side that rounds to 0 beside a side of at least one pixel keeps one pixel: a very long
// picture still gives a picture.
TSize AtLeastOnePixel(TSize size) {
  if (size.Width == 0 && size.Height > 0) size.Width = 1;
  if (size.Height == 0 && size.Width > 0) size.Height = 1;
  return size;
}

}  // namespace

TSize ComputeTargetSize(const TResizeRecord& request, int srcW, int srcH) {
  TSize size{srcW, srcH};
  // A picture without area has no ratio; it keeps its size rather than dividing by zero.
  if (srcW < 1 || srcH < 1) return size;
  const float ratio = static_cast<float>(static_cast<double>(srcW) / srcH);
  const double r = ratio;

  if (request.Purpose == kPurposeResized) {
    int w = request.Width;
    int h = request.Height;
    if (request.WUnits == kUnitPercent) w = PercentOf(w, srcW);
    if (request.HUnits == kUnitPercent) h = PercentOf(h, srcH);
    if (request.WUnits == kUnitInches) {  // the width's unit governs both sides here
      w = RoundClamped(static_cast<double>(w) * request.HorzDPI * 0.001);
      h = RoundClamped(static_cast<double>(h) * request.VertDPI * 0.001);
    }
    if (w == 0) w = RoundClamped(h * r);
    if (h == 0) h = RoundClamped(w / r);
    return AtLeastOnePixel(TSize{w, h});
  }

  // Thumbnail: the side whose box limit is tighter decides. A zero box height means the
  // width does not limit (box = +inf or NaN) unless the width is negative (box = -inf).
  const bool widthLimits =
      request.Height != 0
          ? static_cast<float>(static_cast<double>(request.Width) / request.Height) < ratio
          : request.Width < 0;
  if (widthLimits) {
    size.Width = request.WUnits == kUnitPercent ? PercentOf(request.Width, srcW) : request.Width;
    size.Height = RoundClamped(size.Width / r);
  } else {
    size.Height = request.HUnits == kUnitPercent ? PercentOf(request.Height, srcH) : request.Height;
    size.Width = RoundClamped(size.Height * r);
  }
  return AtLeastOnePixel(size);
}

bool ResizeIsIdentity(const TResizeRecord& request, int srcW, int srcH) {
  const TSize target = ComputeTargetSize(request, srcW, srcH);
  const bool noArea = static_cast<std::int64_t>(target.Width) + target.Height == 0;
  if (request.Purpose == kPurposeResized) {
    const bool widthKept = request.Width == 0 || (request.Width > 0 && target.Width == srcW);
    const bool heightKept = request.Height == 0 || (request.Height > 0 && target.Height == srcH);
    return (widthKept && heightKept) || noArea;
  }
  if (srcW > target.Width || srcH > target.Height) return noArea;
  return true;  // the picture already fits the thumbnail box
}

TBitmap CreateTargetBitmap(const TResizeRecord& request, int srcW, int srcH) {
  const TSize target = ComputeTargetSize(request, srcW, srcH);
  return TBitmap(std::max(target.Width, 0), std::max(target.Height, 0));
}

}  // namespace qvl
