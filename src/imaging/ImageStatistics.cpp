/*
 * Counts channel and luma histograms from a bitmap descriptor, smooths one and ranks its median
 * and percentile bins, and turns histograms into points for a drawing box. Luma bins index the sum
 * of three LumaTables entries. SmoothAndRank relies on the total in [256] that the compute
 * functions write, and HistogramScale reads the median in [257], so ranking comes before scaling.
 */
#include "imaging/ImageStatistics.h"

#include <cstdint>

#include "base/Rounding.h"

namespace qvl {

THistograms ComputeHistograms(const BitmapDesc& desc) {
  const TLumaTables& t = LumaTables();
  THistograms hs;
  for (int y = 0; y < desc.Height; ++y) {
    const std::uint8_t* p = RowAddr(desc, y);
    for (int x = 0; x < desc.Width; ++x, p += 3) {
      ++hs.Blue[p[0]];
      ++hs.Green[p[1]];
      ++hs.Red[p[2]];
      // The luma bin is the sum of the pixel's three table entries.
      ++hs.Luma[static_cast<std::size_t>(t.IntB[p[0]] + t.IntG[p[1]] + t.IntR[p[2]])];
    }
  }
  // The three rank entries stay 0 from the value-initialised arrays.
  const std::int32_t total = desc.Width * desc.Height;
  for (THistogram* h : {&hs.Red, &hs.Green, &hs.Blue, &hs.Luma}) (*h)[kHistTotal] = total;
  return hs;
}

THistogram ComputeLumaHistogram(const BitmapDesc& desc) {
  const TLumaTables& t = LumaTables();
  // Two interleaved counters break the dependency between neighbouring equal pixels.
  std::array<std::array<std::int32_t, 256>, 2> counts{};
  for (int y = 0; y < desc.Height; ++y) {
    const std::uint8_t* p = RowAddr(desc, y);
    int x = 0;
    // Odd widths leave one pixel: width 5 pairs x 0 and 2, then counts x 4 alone.
    for (; x + 1 < desc.Width; x += 2, p += 6) {
      ++counts[0][t.IntB[p[0]] + t.IntG[p[1]] + t.IntR[p[2]]];
      ++counts[1][t.IntB[p[3]] + t.IntG[p[4]] + t.IntR[p[5]]];
    }
    if (x < desc.Width) ++counts[0][t.IntB[p[0]] + t.IntG[p[1]] + t.IntR[p[2]]];
  }
  THistogram h{};
  for (int i = 0; i < 256; ++i) h[static_cast<std::size_t>(i)] = counts[0][i] + counts[1][i];
  h[kHistTotal] = desc.Width * desc.Height;
  return h;
}

namespace {

// First bin, walking from `from` by `step`, at which the running count reaches `threshold`;
// -1 when it never does.
int FirstBinReaching(const THistogram& h, std::int64_t threshold, int from, int step) {
  std::int64_t running = 0;
  // The bounds check ends the walk at either end, so a downward walk from 255 stops below 0.
  for (int i = from; i >= 0 && i < 256; i += step) {
    running += h[static_cast<std::size_t>(i)];
    if (running >= threshold) return i;
  }
  return -1;
}

}  // namespace

void SmoothAndRank(THistogram& h, int percent, int window) {
  if (window >= 2) {
    // Forward windows: bin i reads bins i.. only, so smoothed bins never feed later ones.
    for (int i = 0; i < 256 - 1; ++i) {
      // Near the top the window is cut at 255: with window 3, bin 254 averages bins 254 and 255
      // only.
      const int last = i + window - 1 <= 255 ? i + window - 1 : 255;
      std::int64_t sum = 0;
      for (int j = i; j <= last; ++j) sum += h[static_cast<std::size_t>(j)];
      h[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(RoundRatio(sum, last - i + 1));
    }
  }
  const std::int64_t total = h[kHistTotal];
  // Example: percent 5 and total 1000 give threshold 50.
  const std::int64_t t =
      RoundHalfEven(static_cast<double>(percent) / 100 * static_cast<double>(total));
  // Half the total by shift: total 101 gives threshold 50.
  const int median = FirstBinReaching(h, total >> 1, 0, 1);
  const int lower = FirstBinReaching(h, t, 0, 1);
  const int upper = FirstBinReaching(h, t, 255, -1);
  // -1 means smoothing left the bins summing below the threshold; 0 is stored then.
  h[kHistMedian] = median < 0 ? 0 : median;
  h[kHistLower] = lower < 0 ? 0 : lower;
  h[kHistUpper] = upper < 0 ? 0 : upper;
}

TRect FitRect(int w, int h, int boxW, int boxH) {
  if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0) return TRect{};
  // MulDiv: a * b / c rounded to nearest, halves away from zero.
  const auto mulDiv = [](std::int64_t a, std::int64_t b, std::int64_t c) {
    // Example: 300 x 200 into 153 x 153 takes width 153, height (61200 + 300) / 600 = 102, offset
    // (0, 25).
    return static_cast<std::int32_t>((2 * a * b + c) / (2 * c));
  };
  int fw = w, fh = h;
  if (w > boxW || h > boxH) {
    // The relatively wider side limits; for a square box this is "h < w".
    if (static_cast<std::int64_t>(h) * boxW < static_cast<std::int64_t>(w) * boxH) {
      fw = boxW;
      fh = mulDiv(h, boxW, w);
    } else {
      fh = boxH;
      fw = mulDiv(w, boxH, h);
    }
  }
  TRect r;
  r.Left = (boxW - fw) / 2;
  r.Top = (boxH - fh) / 2;
  r.Right = r.Left + fw;
  r.Bottom = r.Top + fh;
  return r;
}

double HistogramScale(const THistograms& h, int boxHeight) {
  const auto atMedian = [](const THistogram& one) {
    // Reads the count at the bin [257] names, so an unranked histogram reads bin 0.
    return static_cast<double>(one[static_cast<std::size_t>(one[kHistMedian])]);
  };
  const double c =
      2 * (atMedian(h.Red) + atMedian(h.Green) + atMedian(h.Blue) + atMedian(h.Luma)) / 4;
  return c == 0 ? 0 : boxHeight / c;
}

std::vector<THistogramPoint> HistogramCurve(const THistogram& h, double scale, int boxWidth,
                                            int boxHeight) {
  std::vector<THistogramPoint> points;
  points.reserve(256);
  // Then 255 points for bins 0..254, 256 in all; with boxWidth 256, bin 254 lands at x 255.
  points.push_back({0, boxHeight - 1});
  for (int i = 0; i <= 254; ++i) {
    points.push_back({RoundHalfEven(static_cast<double>(i) * boxWidth / 255),
                      boxHeight - RoundHalfEven(scale * h[static_cast<std::size_t>(i)])});
  }
  return points;
}

}  // namespace qvl
