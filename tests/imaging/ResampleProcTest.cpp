// ResampleProc: size arithmetic, kernels, mirror edges, both resamplers against
// straightforward double-precision references, fidelity blends, progress and bad input.
#include "imaging/ResampleProc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/BitmapAssert.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::MakeFlat;
using test::MakeNoise;
using test::MakePhotoLike;
// Shorthand for the two row orders; the filter and area cases alternate them, so each resampler
// runs on both memory layouts.
constexpr auto kTopDown = TBitmap::RowOrder::TopDown;
constexpr auto kBottomUp = TBitmap::RowOrder::BottomUp;

// --- Size requests ------------------------------------------------------------------------

TResizeRecord Request(int purpose, int w, int h, int wUnits = kUnitPixels,
                      int hUnits = kUnitPixels) {
  // Only purpose, sizes and units are set; every other field keeps its default, so the inch case
  // below sets HorzDPI and VertDPI itself.
  TResizeRecord r;
  r.Purpose = purpose;
  r.Width = w;
  r.Height = h;
  r.WUnits = wUnits;
  r.HUnits = hUnits;
  return r;
}

// The size and the identity flag are checked separately because they can disagree. A thumbnail
// that already fits (80x60 in a 100x100 box) gets the computed size {100, 75} but is still an
// identity, so thumbnails are not enlarged. "Height follows" traces 5x2 at height 3 to a width of
// 5*3/2 = 7.5, which is expected as 8. A 1000x3 source at width 100 gives a height of 0.3, which
// is kept as 1 rather than 0.
TEST(ResizeRequest, TargetSizeAndIdentity) {
  // The inch case expects 600x300 whatever the 1234x777 source is, so inch sizes depend only on
  // the request and its DPI, not on the source's ratio.
  TResizeRecord inches = Request(kPurposeResized, 2000, 1000, kUnitInches, kUnitInches);
  inches.HorzDPI = 300;
  inches.VertDPI = 300;
  const struct {
    const char* name;
    TResizeRecord request;
    int srcW, srcH;
    TSize size;
    bool identity;
  } cases[] = {
      // clang-format off
      {"half width by percent", Request(kPurposeResized, 50, 0, kUnitPercent), 640, 480, {320, 240}, false},
      {"half height by percent", Request(kPurposeResized, 0, 50, kUnitPixels, kUnitPercent), 640, 480, {320, 240}, false},
      {"width in pixels", Request(kPurposeResized, 320, 0), 640, 480, {320, 240}, false},
      {"height follows with ties to even", Request(kPurposeResized, 0, 3), 5, 2, {8, 3}, false},
      {"same size", Request(kPurposeResized, 640, 480), 640, 480, {640, 480}, true},
      {"same width only", Request(kPurposeResized, 640, 0), 640, 480, {640, 480}, true},
      {"nothing asked", Request(kPurposeResized, 0, 0), 640, 480, {0, 0}, true},
      {"inches", inches, 1234, 777, {600, 300}, false},
      {"negative width", Request(kPurposeResized, -10, 0), 640, 480, {-10, -7}, false},
      {"thumbnail of a large picture", Request(kPurposeThumbnail, 100, 100), 640, 480, {100, 75}, false},
      {"thumbnail that already fits", Request(kPurposeThumbnail, 100, 100), 80, 60, {100, 75}, true},
      {"thumbnail of a tall picture", Request(kPurposeThumbnail, 100, 100), 480, 640, {75, 100}, false},
      {"thumbnail by percent", Request(kPurposeThumbnail, 50, 50, kUnitPercent, kUnitPercent), 640, 480, {320, 240}, false},
      {"thumbnail with zero box height", Request(kPurposeThumbnail, 100, 0), 640, 480, {0, 0}, true},
      {"empty source", Request(kPurposeResized, 100, 0), 0, 0, {0, 0}, true},
      {"a side that rounds to nothing keeps one pixel", Request(kPurposeResized, 100, 0), 1000, 3, {100, 1}, false},
      {"... by percent", Request(kPurposeResized, 0, 10, kUnitPixels, kUnitPercent), 4, 3000, {1, 300}, false},
      {"thumbnail of a very long picture", Request(kPurposeThumbnail, 10, 10), 1000, 3, {10, 1}, false},
      // clang-format on
  };
  // SCOPED_TRACE tags every failure with the case name, so one table can hold all the cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComputeTargetSize(c.request, c.srcW, c.srcH), c.size);
    EXPECT_EQ(ResizeIsIdentity(c.request, c.srcW, c.srcH), c.identity);
  }
}

TEST(ResizeRequest, SourceWithoutHeightHasNoRatio) {
  // No division by zero: a source with a zero side keeps its size.
  EXPECT_EQ(ComputeTargetSize(Request(kPurposeResized, 0, 100), 640, 0), (TSize{640, 0}));
  // A thumbnail of a source with zero width must also return the source size unchanged rather than
  // divide by it.
  EXPECT_EQ(ComputeTargetSize(Request(kPurposeThumbnail, 100, 100), 0, 480), (TSize{0, 480}));
}

TEST(ResizeRequest, CreateTargetBitmap) {
  const TBitmap b = CreateTargetBitmap(Request(kPurposeResized, 50, 0, kUnitPercent), 641, 480);
  EXPECT_EQ(b.Width(), 320);  // 320.5 rounds to even
  EXPECT_EQ(b.Height(), 240);
  // ComputeTargetSize passes a negative width through, as {-10, -7} above, but CreateTargetBitmap
  // turns it into an empty bitmap instead of throwing.
  EXPECT_TRUE(CreateTargetBitmap(Request(kPurposeResized, -10, 0), 640, 480).Empty());
}

// --- Kernels and mirror edges -------------------------------------------------------------

TEST(ResampleFilters, NamesSupportsAndKernelValues) {
  // The filter table is indexed by the kFilter constants. Each case checks the name, the support
  // radius exactly, and one kernel value to 1e-6.
  const auto& f = ResampleFilters();
  const struct {
    int no;
    const char* name;
    float support;
    float x, value;
  } cases[] = {
      {kFilterBSpline, "B-Spline", 2.0f, 0.0f, 2.0f / 3},
      {kFilterBSpline, "B-Spline", 2.0f, 1.0f, 1.0f / 6},
      {kFilterBSpline, "B-Spline", 2.0f, -1.5f, 1.0f / 48},
      {kFilterBell, "Bell", 1.5f, 0.0f, 0.75f},
      {kFilterBell, "Bell", 1.5f, 1.0f, 0.125f},
      {kFilterMitchell, "Mitchell", 2.0f, 0.0f, 8.0f / 9},
      {kFilterMitchell, "Mitchell", 2.0f, 1.0f, 1.0f / 18},
      {kFilterMitchell, "Mitchell", 2.0f, 2.0f, 0.0f},
      {kFilterBox, "Box", 0.5f, 0.5f, 1.0f},
      {kFilterBox, "Box", 0.5f, -0.5f, 0.0f},
      {kFilterTriangle, "Triangle", 1.0f, -0.25f, 0.75f},
      {kFilterHermite, "Hermite", 1.0f, 0.5f, 0.5f},
      {kFilterLanczos3, "Lanczos3", 3.0f, 0.0f, 1.0f},
      {kFilterLanczos3, "Lanczos3", 3.0f, 1.0f, 0.0f},
      {kFilterLanczos3, "Lanczos3", 3.0f, 0.5f, 0.6079271f},
  };
  // Example: Lanczos3 at 0.5 is sinc(0.5)*sinc(0.5/3) = (2/pi)*(3/pi) = 6/pi^2 = 0.6079271.
  // B-Spline at -1.5 is (2-1.5)^3/6 = 1/48. Mitchell at 0 is 8/9.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.x);
    EXPECT_STREQ(f[c.no].Name, c.name);
    // Support is compared with exact float equality, since the references derive their window
    // widths from it.
    EXPECT_EQ(f[c.no].Support, c.support);
    EXPECT_NEAR(f[c.no].Kernel(c.x), c.value, 1e-6);
  }
}

// The expected values show a lopsided reflection. Below 0, j maps to -j (-1->1, -2->2). From size
// upward it maps to 2*size-1-j, repeating the edge pixel (size 4: 4->3, 5->2). Far-out indices
// bounce until they land in range: -9 with size 3 goes 9, -4, 4 and then 1. A size of 1 always
// gives 0.
TEST(ResampleFilters, MirrorIndexes) {
  const struct {
    int j, size, expected;
  } cases[] = {{-1, 4, 1}, {-2, 4, 2}, {4, 4, 3},  {5, 4, 2}, {0, 4, 0}, {3, 4, 3},
               {-3, 2, 0}, {5, 2, 1},  {-7, 1, 0}, {9, 1, 0}, {-9, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "j=" << c.j << " size=" << c.size);
    EXPECT_EQ(ResampleMirrorIndex(c.j, c.size), c.expected);
  }
}

// --- References ---------------------------------------------------------------------------

struct TRefContribution {
  // A mirrored source index, so the same index can appear more than once in one list.
  int Index;
  double Weight;  // float weights for filters, exact coverage shares for area averaging
};

// Contributor lists computed directly from the definition, in the single precision the
// resampler is defined with: its sums are single-precision running sums in contributor
// order, so the optimised passes must match this reference exactly.
std::vector<std::vector<TRefContribution>> RefContributors(int src, int dst, int filterNo) {
  // Reference contributor lists. Target and source corners are aligned: scale = (dst-1)/(src-1),
  // so target 0 sits on source 0 and target dst-1 on source src-1. For 41 -> 21 this makes the
  // scale exactly 0.5. A one-pixel source falls back to dst/src to avoid dividing by zero. A
  // one-pixel target from a longer side is centred at (src-1)/2.
  const TResampleFilter& f = ResampleFilters()[filterNo];
  const bool single = dst == 1 && src > 1;
  const float scale = float((src == 1 || single) ? double(dst) / src : double(dst - 1) / (src - 1));
  // When reducing, the kernel is stretched by 1/scale, so the window widens. Triangle at 0.5 scans
  // +-2 source pixels, and Lanczos3 from 300 to 1 scans +-900.
  const float width = scale >= 1 ? f.Support : f.Support / scale;
  const float fscale = 1.0f / scale;
  std::vector<std::vector<TRefContribution>> lists(dst);
  for (int i = 0; i < dst; ++i) {
    // Trace for Triangle 41 -> 21 at i = 20: the centre is 40 and j runs from 38 to 42. Weights
    // are Kernel((40-j)*0.5)*0.5, giving j=38 -> 0, j=39 -> 0.25, j=40 -> 0.5, j=41 -> 0.25 and
    // j=42 -> 0. The zeros are dropped, and j=41 mirrors onto index 40.
    const float center = single ? (src - 1) / 2.0f : float(i / double(scale));
    for (int j = int(std::floor(double(center) - width));
         j <= int(std::ceil(double(center) + width)); ++j) {
      const float d = center - float(j);
      const float w = scale >= 1 ? f.Kernel(d) : f.Kernel(d / fscale) / fscale;
      // Weights are not renormalised, so a flat colour can drift slightly when they do not sum to
      // one.
      if (w != 0) lists[i].push_back({ResampleMirrorIndex(j, src), w});
    }
  }
  return lists;
}

// std::nearbyint under the default rounding mode rounds ties to even (127.5 -> 128, 126.5 -> 126).
// Out-of-range values are clamped first.
int ClampRound(double v) { return v > 255 ? 255 : v < 0 ? 0 : int(std::nearbyint(v)); }

// Runs a horizontal pass into an int buffer of dstW x srcH x 3, then a vertical pass from that
// buffer. Fidelity is applied only in the horizontal pass.
TBitmap RefFilterResample(const TBitmap& src, int dstW, int dstH, int filterNo, int fidelity) {
  const auto cols = RefContributors(src.Width(), dstW, filterNo);
  const auto rows = RefContributors(src.Height(), dstH, filterNo);
  std::vector<int> work(std::size_t(dstW) * src.Height() * 3);
  for (int y = 0; y < src.Height(); ++y) {
    for (int i = 0; i < dstW; ++i) {
      for (int ch = 0; ch < 3; ++ch) {
        // Float accumulation in contributor order is kept on purpose, because MatchesExactly
        // demands bit-equal results.
        float sum = 0;
        for (const auto& c : cols[i])
          sum += float(c.Weight) * float(src.ScanLine(y)[3 * c.Index + ch]);
        // The blend anchor is the last contributor, meaning the one with the highest j that has a
        // nonzero weight, taken after mirroring.
        const int s = src.ScanLine(y)[3 * cols[i].back().Index + ch];
        // s*(256-fid) + filtered*fid, rounded and shifted by 8. Example: s=100, filtered=200,
        // fid=128 gives (25600+12800+127)>>8 = 150. A fid of 0 yields s, and 256 yields the
        // filtered value.
        work[(std::size_t(y) * dstW + i) * 3 + ch] =
            (s * 256 + (ClampRound(sum) - s) * fidelity + 127) >> 8;
      }
    }
  }
  TBitmap out(dstW, dstH);
  for (int y = 0; y < dstH; ++y) {
    for (int q = 0; q < dstW * 3; ++q) {
      float sum = 0;
      for (const auto& c : rows[y])
        sum += float(c.Weight) * float(work[std::size_t(c.Index) * dstW * 3 + q]);
      out.ScanLine(y)[q] = std::uint8_t(ClampRound(sum));
    }
  }
  return out;
}

// Area averaging from its definition: target pixel L covers source [L*c, (L+1)*c), c = src/dst.
std::vector<std::vector<TRefContribution>> RefCoverage(int src, int dst) {
  const double c = double(src) / dst;
  std::vector<std::vector<TRefContribution>> lists(dst);
  for (int L = 0; L < dst; ++L) {
    const double a = L * c, b = (L + 1) * c;
    // The j < src bound stops a b that floating error pushes just past src from reading outside
    // the source.
    for (int j = int(std::floor(a)); j < b && j < src; ++j) {
      const double overlap = std::min<double>(b, j + 1) - std::max<double>(a, j);
      // The 1e-12 cut-off drops slivers that appear when a boundary lands on a whole pixel with
      // rounding error.
      if (overlap > 1e-12) lists[L].push_back({j, overlap / c});
    }
  }
  return lists;
}

// Both axes are weighted in double precision and rounded once per channel. The weights are
// nonnegative, so only the upper bound needs a clamp.
TBitmap RefAreaResample(const TBitmap& src, int dstW, int dstH) {
  const auto cols = RefCoverage(src.Width(), dstW);
  const auto rows = RefCoverage(src.Height(), dstH);
  TBitmap out(dstW, dstH);
  for (int y = 0; y < dstH; ++y) {
    for (int x = 0; x < dstW; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        double sum = 0;
        for (const auto& r : rows[y]) {
          for (const auto& c : cols[x])
            sum += r.Weight * c.Weight * src.ScanLine(r.Index)[3 * c.Index + ch];
        }
        out.ScanLine(y)[3 * x + ch] = std::uint8_t(std::min(255, int(std::nearbyint(sum))));
      }
    }
  }
  return out;
}

// Max is the largest per-byte difference, and Count is how many bytes differ at all.
struct TDiff {
  int Max = 0;
  long Count = 0;
};

// Walks a's size and reads b at the same places, so b must be at least as large as a.
TDiff Compare(const TBitmap& a, const TBitmap& b) {
  TDiff d;
  for (int y = 0; y < a.Height(); ++y) {
    for (int q = 0; q < a.Width() * 3; ++q) {
      // The uint8 bytes promote to int before subtracting, so std::abs sees negative differences
      // correctly.
      const int e = std::abs(a.ScanLine(y)[q] - b.ScanLine(y)[q]);
      d.Max = std::max(d.Max, e);
      d.Count += e != 0;
    }
  }
  return d;
}

// --- Filter resampling --------------------------------------------------------------------

struct TFilterCase {
  int filter;
  int srcW, srcH, dstW, dstH;
  int fidelity;
  TBitmap::RowOrder order;
};

// Parameterised names may hold only letters, digits and underscores, so "B-Spline" loses its
// hyphen. Example: "BSpline_35x39_to_17x20_fid256".
std::string FilterCaseName(const testing::TestParamInfo<TFilterCase>& info) {
  const TFilterCase& c = info.param;
  std::string name = ResampleFilters()[c.filter].Name;
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  return name + "_" + std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + "_to_" +
         std::to_string(c.dstW) + "x" + std::to_string(c.dstH) + "_fid" +
         std::to_string(c.fidelity) + (c.order == kBottomUp ? "_bottomup" : "");
}

class FilterResampleVsReference : public testing::TestWithParam<TFilterCase> {};

// Noise defeats smoothing, so any rounding or ordering difference from the reference shows up. The
// result must match byte for byte.
TEST_P(FilterResampleVsReference, MatchesExactly) {
  const TFilterCase& c = GetParam();
  const TBitmap src = MakeNoise(c.srcW, c.srcH, 11, c.order);
  TBitmap dst(c.dstW, c.dstH, c.order);
  FilterResample(src, dst, c.filter, {}, c.fidelity);
  const TBitmap ref = RefFilterResample(src, c.dstW, c.dstH, c.filter, c.fidelity);
  EXPECT_EQ(Compare(dst, ref).Count, 0);
}

std::vector<TFilterCase> FilterCases() {
  std::vector<TFilterCase> cases;
  for (int f = 0; f < kResampleFilterCount; ++f) {
    // Each filter both reduces and enlarges, with the two cases in opposite row orders.
    cases.push_back({f, 35, 39, 17, 20, 256, kTopDown});   // reduce
    cases.push_back({f, 35, 39, 61, 77, 256, kBottomUp});  // enlarge
  }
  // Blended: a scale of exactly 1/2 keeps the last contributor the same in any precision.
  cases.push_back({kFilterLanczos3, 41, 35, 21, 50, 160, kBottomUp});
  // Mitchell's support of 2 stretched by 1/0.5 covers more rows than the 5-row source has, so
  // indices mirror more than once.
  cases.push_back({kFilterMitchell, 4, 5, 9, 3, 256, kTopDown});    // support wider than the source
  // A one-pixel-wide source uses xscale = dstW/1 = 7, and every horizontal contributor mirrors
  // back onto column 0.
  cases.push_back({kFilterMitchell, 1, 6, 7, 6, 256, kTopDown});    // one pixel wide source
  // The `single` path: the centre is 149.5, and about 1800 taps reflect back and forth across the
  // 300 columns.
  cases.push_back({kFilterLanczos3, 300, 2, 1, 2, 256, kTopDown});  // one pixel wide target
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterResampleVsReference, testing::ValuesIn(FilterCases()),
                         FilterCaseName);

// The two outputs must be identical, so the order in which rows are stored must not change which
// source rows feed each target row. A fidelity of 200 also covers the blend.
TEST(FilterResample, RowOrderDoesNotMatter) {
  const TBitmap top = MakePhotoLike(41, 35, 2, kTopDown);
  TBitmap bottom(41, 35, kBottomUp);
  CopyPixels(top, bottom);
  TBitmap a(29, 53), b(29, 53, kBottomUp);
  FilterResample(top, a, kFilterLanczos3, {}, 200);
  FilterResample(bottom, b, kFilterLanczos3, {}, 200);
  EXPECT_TRUE(test::SameBitmap(a, b));
}

TEST(FilterResample, FidelityZeroGivesTheLastContributorsPixel) {
  // Triangle at the same height makes the vertical pass an identity, so the result shows
  // the horizontal pass alone.
  // A scale of exactly 1/2 puts the kernel's zeros on whole pixels in any precision.
  const TBitmap src = MakeNoise(41, 7, 5);
  TBitmap dst(21, 7);
  FilterResample(src, dst, kFilterTriangle, {}, 0);
  const auto cols = RefContributors(41, 21, kFilterTriangle);
  ASSERT_EQ(cols[20].back().Index, 40);  // j = 41 mirrors onto the last pixel
  for (int y = 0; y < 7; ++y) {
    for (int i = 0; i < 21; ++i) {
      for (int ch = 0; ch < 3; ++ch) {
        // With fidelity 0 the blend formula reduces to (s*256+127)>>8 = s, the byte under the last
        // contributor.
        ASSERT_EQ(dst.ScanLine(y)[3 * i + ch], src.ScanLine(y)[3 * cols[i].back().Index + ch])
            << "row " << y << " column " << i;
      }
    }
  }
}

TEST(FilterResample, FidelityFullKeepsTheFilteredValue) {
  const TBitmap src = MakePhotoLike(35, 39, 3);
  TBitmap full(20, 20), clamped(20, 20);
  FilterResample(src, full, kFilterBell, {}, 256);
  // 999 must give the same bytes as 256.
  FilterResample(src, clamped, kFilterBell, {}, 999);  // out-of-range fidelity is clamped
  EXPECT_TRUE(test::SameBitmap(full, clamped));
  EXPECT_TRUE(test::SameBitmap(full, RefFilterResample(src, 20, 20, kFilterBell, 256)));
}

TEST(FilterResample, OnePixelWideSourceRepeatsItsPixel) {
  // xscale = dstW: every contributor mirrors back onto the one column, and Triangle's weights
  // sum to one, so every target column repeats the source pixel of its row.
  const TBitmap src = MakeNoise(1, 9, 4);
  TBitmap dst(13, 9);
  FilterResample(src, dst, kFilterTriangle);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 13; ++x) {
      for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(dst.ScanLine(y)[3 * x + ch], src.ScanLine(y)[ch]);
    }
  }
}

// Every filter is run through the `single` path, one target pixel from 3000 source pixels.
TEST(FilterResample, OnePixelTargetFromALongSideIsDefined) {
  for (int f = 0; f < kResampleFilterCount; ++f) {
    SCOPED_TRACE(ResampleFilters()[f].Name);
    TBitmap flatDst(1, 1);
    FilterResample(MakeFlat(3000, 2, 0x336699), flatDst, f);
    const std::uint8_t* p = flatDst.ScanLine(0);
    // The flat colour survives up to the kernel's rounding of its weight sum.
    EXPECT_NEAR(p[0], 0x33, 2);
    EXPECT_NEAR(p[1], 0x66, 2);
    EXPECT_NEAR(p[2], 0x99, 2);
  }
  // A left-to-right ramp reduces to about its middle value.
  TBitmap ramp(256, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 256; ++x) std::fill_n(ramp.ScanLine(y) + 3 * x, 3, std::uint8_t(x));
  }
  TBitmap one(1, 3);
  FilterResample(ramp, one, kFilterMitchell);
  // The centre is (256-1)/2 = 127.5, so the symmetric weights should average the ramp to about
  // 127.5. The middle row is checked.
  EXPECT_NEAR(one.ScanLine(1)[0], 127.5, 2);
}

// --- Area averaging -----------------------------------------------------------------------

TEST(AreaResample, ThreeToTwoColumns) {
  // Column 0 = 2/3 p0 + 1/3 p1, column 1 = 1/3 p1 + 2/3 p2.
  const struct {
    // Worked cases: {90,0,30} gives 2/3*90 + 1/3*0 = 60 and 1/3*0 + 2/3*30 = 20. {0,255,0} gives
    // 85 on both sides.
    int p0, p1, p2, c0, c1;
  } cases[] = {
      {0, 3, 6, 1, 5}, {0, 255, 0, 85, 85}, {90, 0, 30, 60, 20}, {255, 255, 255, 255, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p0 << "," << c.p1 << "," << c.p2);
    TBitmap src(3, 1);
    const int p[3] = {c.p0, c.p1, c.p2};
    for (int x = 0; x < 3; ++x) std::fill_n(src.ScanLine(0) + 3 * x, 3, std::uint8_t(p[x]));
    TBitmap dst(2, 1);
    // AreaResample works on bitmap descriptors and returns true when it runs to the end.
    EXPECT_TRUE(AreaResample(DescribeBitmap(src), DescribeBitmap(dst), 256));
    EXPECT_EQ(dst.ScanLine(0)[0], c.c0);
    EXPECT_EQ(dst.ScanLine(0)[3], c.c1);
    // Bytes 3 and 5 are the first and last channels of pixel 1, so all channels are checked.
    EXPECT_EQ(dst.ScanLine(0)[5], c.c1);
  }
}

// Area averaging need not match bit for bit. Each byte may be off by 1, and at most max(2, 0.1% of
// the bytes) may differ. For 17x20x3 = 1020 bytes, that allows 2. Cases include an unchanged axis
// (41->41, 89->89) and an extreme 40000 -> 1.
TEST(AreaResample, AgreesWithExactCoverage) {
  const struct {
    int srcW, srcH, dstW, dstH;
    TBitmap::RowOrder order;
  } cases[] = {{35, 39, 17, 20, kTopDown},  {41, 35, 41, 12, kBottomUp},
               {100, 80, 50, 40, kTopDown}, {97, 89, 13, 89, kBottomUp},
               {64, 64, 3, 5, kTopDown},    {40000, 1, 1, 1, kTopDown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH);
    const TBitmap src = MakeNoise(c.srcW, c.srcH, 21, c.order);
    TBitmap dst(c.dstW, c.dstH, c.order);
    ASSERT_TRUE(AreaResample(DescribeBitmap(src), DescribeBitmap(dst), 256));
    const TDiff d = Compare(dst, RefAreaResample(src, c.dstW, c.dstH));
    EXPECT_LE(d.Max, 1);
    EXPECT_LE(d.Count, std::max(2L, long(c.dstW) * c.dstH * 3 / 1000));
  }
}

// Halving must give exactly the rounded mean of each 2x2 block: rows 2y and 2y+1, byte columns 6x
// and 6x+3.
TEST(AreaResample, HalvingAveragesExactly) {
  const TBitmap src = MakeNoise(36, 40, 8, kBottomUp);
  TBitmap dst(18, 20);
  AreaResample(DescribeBitmap(src), DescribeBitmap(dst), 256);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 18; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        const int sum = src.ScanLine(2 * y)[6 * x + ch] + src.ScanLine(2 * y)[6 * x + 3 + ch] +
                        src.ScanLine(2 * y + 1)[6 * x + ch] +
                        src.ScanLine(2 * y + 1)[6 * x + 3 + ch];
        ASSERT_EQ(dst.ScanLine(y)[3 * x + ch], RoundRatio(sum, 4)) << x << "," << y;
      }
    }
  }
}

// The expected value is n - floor((fid*(n-avg)+128)/256), where n is the nearest source sample and
// avg is the full average.
TEST(AreaResample, FidelityBlendsWithTheNearestSample) {
  const TBitmap src = MakeNoise(50, 30, 13);
  TBitmap smooth(20, 12);
  AreaResample(DescribeBitmap(src), DescribeBitmap(smooth), 256);
  for (const int fidelity : {0, 100, 255}) {
    SCOPED_TRACE(fidelity);
    TBitmap dst(20, 12);
    AreaResample(DescribeBitmap(src), DescribeBitmap(dst), fidelity);
    for (int y = 0; y < 12; ++y) {
      // The nearest source row is sampled at (y+0.49)*srcH/dstH. For y=0 this is 0.49*30/12 =
      // 1.225, which rounds to row 1, and it is clamped to the last row.
      const int sy = std::min(29, int(std::nearbyint((y + 0.49) * 30 / 12)));
      for (int x = 0; x < 20; ++x) {
        const int sx = std::min(49, int(std::nearbyint((x + 0.49) * 50 / 20)));
        for (int ch = 0; ch < 3; ++ch) {
          const int n = src.ScanLine(sy)[3 * sx + ch];
          const int avg = smooth.ScanLine(y)[3 * x + ch];
          const int d = fidelity * (n - avg) + 128;
          // Example with n=60, avg=100, fid=100: d = -3872, whose floor division by 256 is -16, so
          // the expected value is 76. Integer division alone would give -15.
          const int expected = n - (d >= 0 ? d / 256 : -((-d + 255) / 256));  // floor division
          ASSERT_EQ(dst.ScanLine(y)[3 * x + ch], expected) << x << "," << y;
        }
      }
    }
  }
}

// Area averaging refuses a target larger than the source on either side, here only one column
// wider.
TEST(AreaResample, RefusesToEnlarge) {
  TBitmap src(10, 10), dst(11, 10);
  EXPECT_THROW(AreaResample(DescribeBitmap(src), DescribeBitmap(dst), 256), std::invalid_argument);
}

// The callback gets the abort flag by reference along with a fraction. A full run reports exactly
// 0.0 first and 1.0 last.
TEST(AreaResample, AbortStopsEarlyAndReportsEndOtherwise) {
  const TBitmap src = MakePhotoLike(400, 300, 1);
  TBitmap dst(100, 75);
  std::vector<double> fractions;
  EXPECT_TRUE(AreaResample(DescribeBitmap(src), DescribeBitmap(dst), 256,
                           [&](bool&, double f) { fractions.push_back(f); }));
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.front(), 0.0);
  EXPECT_EQ(fractions.back(), 1.0);

  TBitmap stopped(100, 75);
  int calls = 0;
  EXPECT_FALSE(
      AreaResample(DescribeBitmap(src), DescribeBitmap(stopped), 256, [&](bool& abort, double) {
        ++calls;
        abort = true;
      }));
  // Setting abort at the first report stops the run at once. No further report follows, and the
  // result is false.
  EXPECT_EQ(calls, 1);
  // Only the first row was written; the rest is still the new bitmap's white.
  EXPECT_NE(stopped.ScanLine(0)[0], 0xFF);
  EXPECT_EQ(stopped.ScanLine(74)[0], 0xFF);
}

// --- Dispatch and bad input ---------------------------------------------------------------

TEST(ResampleBitmap, MethodThreeChoosesAreaOrMitchell) {
  // With method 3, a target smaller on both sides uses area averaging, while any enlarged side
  // (900 > 800) switches to Mitchell. The fidelity passes through unchanged, as the Bell case at
  // 128 shows.
  const TBitmap src = MakePhotoLike(1000, 800, 6);
  {
    TBitmap viaDispatch(500, 400), direct(500, 400);
    ResampleBitmap(src, viaDispatch, kMethodBicubicHQ, 256);
    AreaResample(DescribeBitmap(src), DescribeBitmap(direct), 256);
    EXPECT_TRUE(test::SameBitmap(viaDispatch, direct));
  }
  {
    TBitmap viaDispatch(500, 900), direct(500, 900);
    ResampleBitmap(src, viaDispatch, kMethodBicubicHQ, 256);
    FilterResample(src, direct, kFilterMitchell, {}, 256);
    EXPECT_TRUE(test::SameBitmap(viaDispatch, direct));
  }
  {
    TBitmap viaDispatch(300, 200), direct(300, 200);
    ResampleBitmap(src, viaDispatch, kMethodBell, 128);
    FilterResample(src, direct, kFilterBell, {}, 128);
    EXPECT_TRUE(test::SameBitmap(viaDispatch, direct));
  }
}

// Methods past "Bicubic HQ VF" name one filter each, enlarging as well as reducing; "Box",
// whose filter number is taken by method 3, has a method of its own.
TEST(ResampleBitmap, FilterMethodsRunTheirFilter) {
  // Each filter method is checked with one size below and one above the 90x70 source.
  const TBitmap src = MakePhotoLike(90, 70, 4);
  const struct {
    int method;
    int filter;
  } cases[] = {{kMethodTriangle, kFilterTriangle},
               {kMethodHermite, kFilterHermite},
               {kMethodLanczos3, kFilterLanczos3},
               {kMethodBox, kFilterBox}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    for (const TSize size : {TSize{40, 31}, TSize{130, 101}}) {
      TBitmap viaDispatch(size.Width, size.Height), direct(size.Width, size.Height);
      ResampleBitmap(src, viaDispatch, c.method, 200);
      FilterResample(src, direct, c.filter, {}, 200);
      EXPECT_TRUE(test::SameBitmap(viaDispatch, direct));
    }
  }
}

// The source is checked before the target, so "both empty" reports the source. A zero-height
// bitmap counts as not created. Both the filter path and the method-3 path must raise the same
// messages.
TEST(ResampleBitmap, EmptyBitmapsAreRefusedWithTheirMessages) {
  const TBitmap good = MakeFlat(8, 8, 0);
  const struct {
    const char* name;
    TBitmap src, dst;
    const char* message;
  } cases[] = {
      {"empty source", TBitmap(), TBitmap(4, 4), "Source bitmap is not created"},
      {"zero-height source", TBitmap(5, 0), TBitmap(4, 4), "Source bitmap is not created"},
      {"empty target", good.Clone(), TBitmap(), "Result bitmap is not created"},
      {"both empty", TBitmap(), TBitmap(), "Source bitmap is not created"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int method : {kMethodBSpline, kMethodBicubicHQ}) {
      // c is const in this loop, so each try gets a fresh mutable copy of its target.
      TBitmap dst = c.dst.Clone();
      try {
        ResampleBitmap(c.src, dst, method, 256);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
  TBitmap dst(4, 4);
  // Method numbers outside [0, kMethodCount) are refused with invalid_argument.
  EXPECT_THROW(ResampleBitmap(good, dst, kMethodCount, 256), std::invalid_argument);
  EXPECT_THROW(ResampleBitmap(good, dst, -1, 256), std::invalid_argument);
  TBitmap same(8, 8);
  // Passing one bitmap as both source and target is refused on both the area path and the filter
  // path.
  EXPECT_THROW(ResampleBitmap(same, same, kMethodBicubicHQ, 256), std::invalid_argument);
  EXPECT_THROW(ResampleBitmap(same, same, kMethodMitchell, 256), std::invalid_argument);
  EXPECT_THROW(FilterResample(good, dst, -1), std::invalid_argument);
}

// Filter progress must rise without going back, report at least twice, and end at exactly 1.0.
TEST(ResampleBitmap, FilterProgressRisesToOne) {
  const TBitmap src = MakePhotoLike(300, 200, 1);
  TBitmap dst(150, 100);
  std::vector<double> fractions;
  ResampleBitmap(src, dst, kMethodMitchell, 256, [&](bool&, double f) { fractions.push_back(f); });
  ASSERT_GE(fractions.size(), 2u);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

}  // namespace
}  // namespace qvl
