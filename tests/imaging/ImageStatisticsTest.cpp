// ImageStatistics: histograms, smoothing and ranking, and fitting into a preview box.
#include "imaging/ImageStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestPictures.h"

namespace qvl {
namespace {

TEST(Histograms, CountEveryPixelOnceInEachChannel) {
  const TBitmap src = test::MakeNoise(41, 35, 4, TBitmap::RowOrder::BottomUp);
  const THistograms hs = ComputeHistograms(DescribeBitmap(src));
  THistogram r{}, g{}, b{}, y{};
  const TLumaTables& t = LumaTables();
  for (int row = 0; row < 35; ++row) {
    const std::uint8_t* p = src.ScanLine(row);
    for (int x = 0; x < 41; ++x, p += 3) {
      ++b[p[0]];
      ++g[p[1]];
      ++r[p[2]];
      ++y[PixelLuma(t, p)];
    }
  }
  for (THistogram* h : {&r, &g, &b, &y}) (*h)[kHistTotal] = 41 * 35;
  EXPECT_EQ(hs.Red, r);
  EXPECT_EQ(hs.Green, g);
  EXPECT_EQ(hs.Blue, b);
  EXPECT_EQ(hs.Luma, y);
  EXPECT_EQ(ComputeLumaHistogram(DescribeBitmap(src)), y);
}

TEST(Histograms, FlatGreySmoothedOverEightBins) {
  const TBitmap grey = test::MakeFlat(40, 20, 0x808080);  // 800 pixels of 128
  THistograms hs = ComputeHistograms(DescribeBitmap(grey));
  for (THistogram* h : {&hs.Red, &hs.Green, &hs.Blue, &hs.Luma}) {
    EXPECT_EQ((*h)[128], 800);
    SmoothAndRank(*h, 50, 8);
    for (int i = 0; i < 256; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ((*h)[i], i >= 121 && i <= 128 ? 100 : 0);
    }
    EXPECT_EQ((*h)[kHistMedian], 124);
    EXPECT_EQ((*h)[kHistLower], 124);  // 400 counted from below
    EXPECT_EQ((*h)[kHistUpper], 125);  // 400 counted from above
  }
}

TEST(SmoothAndRank, ForwardWindowAndShorterTail) {
  THistogram h{};
  h[0] = 8;
  h[254] = 3;
  h[255] = 4;
  h[kHistTotal] = 15;
  SmoothAndRank(h, 0, 4);
  EXPECT_EQ(h[0], 2);  // 8 / 4
  EXPECT_EQ(h[1], 0);
  EXPECT_EQ(h[251], 1);  // 3 / 4 = 0.75
  EXPECT_EQ(h[252], 2);  // 7 / 4 = 1.75
  EXPECT_EQ(h[253], 2);  // 7 / 3: the window shortens at the end
  EXPECT_EQ(h[254], 4);  // 7 / 2 = 3.5, ties to even
  EXPECT_EQ(h[255], 4);  // stays
  // Threshold 0 is reached at once from either end.
  EXPECT_EQ(h[kHistLower], 0);
  EXPECT_EQ(h[kHistUpper], 255);
}

TEST(SmoothAndRank, UnreachedThresholdsStayZero) {
  THistogram h{};
  h[10] = 5;
  h[kHistTotal] = 1000;  // more than the bins hold
  h[kHistMedian] = 77;   // stale
  SmoothAndRank(h, 50, 0);
  EXPECT_EQ(h[kHistMedian], 0);
  EXPECT_EQ(h[kHistLower], 0);
  EXPECT_EQ(h[kHistUpper], 0);
  EXPECT_EQ(h[10], 5);  // no smoothing below a window of 2
}

TEST(HistogramDrawing, FlatGreyScalesToTheBoxAndZeroCountsLieOnTheBottom) {
  THistograms hs = ComputeHistograms(DescribeBitmap(test::MakeFlat(40, 20, 0x808080)));
  for (THistogram* h : {&hs.Red, &hs.Green, &hs.Blue, &hs.Luma}) SmoothAndRank(*h, 50, 8);
  // Every median bin holds 100: c = 200, so a box 100 high has a scale of one half.
  const double scale = HistogramScale(hs, 100);
  EXPECT_DOUBLE_EQ(scale, 0.5);
  const std::vector<THistogramPoint> curve = HistogramCurve(hs.Luma, scale, 510, 100);
  ASSERT_EQ(curve.size(), 256u);
  EXPECT_EQ(curve[0], (THistogramPoint{0, 99}));
  EXPECT_EQ(curve[1], (THistogramPoint{0, 100}));      // bin 0: empty
  EXPECT_EQ(curve[122], (THistogramPoint{242, 50}));   // bin 121: 100 counts, half the box
  EXPECT_EQ(curve[255], (THistogramPoint{508, 100}));  // bin 254
  // Median bins that are all empty give no scale: every curve runs along the bottom edge.
  THistograms empty;
  EXPECT_EQ(HistogramScale(empty, 100), 0.0);
  for (const THistogramPoint& point : HistogramCurve(hs.Red, 0.0, 255, 80)) {
    EXPECT_GE(point.Y, 79);
  }
}

TEST(FitRect, Cases) {
  const struct {
    int w, h, boxW, boxH;
    TRect rect;
  } cases[] = {
      {2000, 1000, 153, 153, {0, 38, 153, 115}},  // 76.5 rounds up to 77
      {1000, 2000, 153, 153, {38, 0, 115, 153}},
      {100, 50, 153, 153, {26, 51, 126, 101}},  // fits: keeps its size
      {153, 153, 153, 153, {0, 0, 153, 153}},
      {300, 300, 153, 153, {0, 0, 153, 153}},
      {640, 480, 22, 22, {0, 2, 22, 19}},  // 16.5 rounds up to 17
      {0, 0, 153, 153, {}},
      {50, 50, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH);
    EXPECT_EQ(FitRect(c.w, c.h, c.boxW, c.boxH), c.rect);
  }
}

}  // namespace
}  // namespace qvl
