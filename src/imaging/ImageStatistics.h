// ImageStatistics: histograms of the red, green, blue and luma values of a bitmap with their
// smoothed curve, median and percentiles, and the fitting of a picture into a preview box.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl {

// 256 bins, then [256] pixels counted, [257] median bin, [258] upper and [259] lower
// percentile bin.
using THistogram = std::array<std::int32_t, 260>;
inline constexpr int kHistTotal = 256;
inline constexpr int kHistMedian = 257;
inline constexpr int kHistUpper = 258;
inline constexpr int kHistLower = 259;

struct THistograms {
  THistogram Red{}, Green{}, Blue{}, Luma{};
};

// Every pixel counted once in each histogram; [256] = width * height, [257..259] = 0.
THistograms ComputeHistograms(const BitmapDesc& desc);
// The luma histogram alone, filled the same way.
THistogram ComputeLumaHistogram(const BitmapDesc& desc);

// Smooths the bins with a forward window of `window` bins (when window >= 2; bin 255 stays)
// and fills [257] (median), [259] and [258] (first bin from below and from above at which the
// running count reaches round(percent/100 * total)); an entry never reached stays 0.
void SmoothAndRank(THistogram& h, int percent, int window);

// The vertical scale of a histogram drawing `boxHeight` pixels high: boxHeight / c, with c twice
// the mean of the four histograms' counts at their own median bins; 0 when c is 0.
double HistogramScale(const THistograms& h, int boxHeight);

struct THistogramPoint {
  int X = 0, Y = 0;
  bool operator==(const THistogramPoint&) const = default;
};

// The curve of one histogram in a boxWidth x boxHeight drawing: (0, boxHeight - 1), then for
// bins 0..254 the point (round(i * boxWidth / 255), boxHeight - round(scale * count[i])).
std::vector<THistogramPoint> HistogramCurve(const THistogram& h, double scale, int boxWidth,
                                            int boxHeight);

// Rectangle (Right, Bottom exclusive) of a w x h picture fitted into a boxW x boxH box and
// centred in it: a picture larger than the box shrinks keeping its aspect ratio (rounded half
// up), a picture that fits keeps its size. A picture or box without area gives an empty
// rectangle.
TRect FitRect(int w, int h, int boxW, int boxH);

}  // namespace qvl
