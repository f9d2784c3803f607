// Prefilters: the sliding-window filters against the straightforward per-pixel reference
// (every filter, radius and level, masks, bands in any order), plus hand-computed values
// for the level formulas, neighbourhoods and mirrored borders.
#include "imaging/Prefilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "imaging/PrefilterReference.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

constexpr std::uint32_t kMarker = 0xFF00FF;  // magenta: a pixel no filter wrote

TBitmap Grey(int width, int height, std::uint8_t value) {
  return test::MakeFlat(width, height, value * 0x010101u);
}

void SetGrey(TBitmap& bitmap, int x, int y, std::uint8_t value) {
  std::uint8_t* p = PixelAddr(bitmap, x, y);
  p[0] = p[1] = p[2] = value;
}

// A mask at least as large as the picture with seeded random bits.
TMonoBitmap RandomMask(int width, int height, std::uint32_t seed) {
  TMonoBitmap mask((width + 7) / 8 * 8, (height + 7) / 8 * 8);
  std::mt19937 rng(seed);
  for (int y = 0; y < mask.Height(); ++y) {
    for (int x = 0; x < mask.Width(); ++x) mask.SetBit(x, y, static_cast<int>(rng() & 1));
  }
  return mask;
}

// Filters the whole picture through one TPrefilter in bands of `band` rows, in the given
// order of bands, into a full-size result.
TBitmap FilterInBands(const TBitmap& source, int filterNo, int radius, int level, int band,
                      bool reverse, const TMonoBitmap* mask = nullptr, std::uint8_t maskValue = 0,
                      bool copyUnfiltered = true) {
  TDynRGBArray scratch;
  TPrefilter filter(source, filterNo, radius, level, scratch);
  TBitmap result = test::MakeFlat(source.Width(), source.Height(), kMarker);
  TBitmap work = test::MakeFlat(source.Width(), band, kMarker);
  const int bands = (source.Height() + band - 1) / band;
  for (int i = 0; i < bands; ++i) {
    const int first = (reverse ? bands - 1 - i : i) * band;
    const int rows = std::min(band, source.Height() - first);
    for (int r = 0; r < rows; ++r) {
      std::memcpy(work.ScanLine(r), result.ScanLine(first + r),
                  3 * static_cast<std::size_t>(source.Width()));
    }
    filter.Run(first, rows, mask, maskValue, copyUnfiltered, work);
    for (int r = 0; r < rows; ++r) {
      std::memcpy(result.ScanLine(first + r), work.ScanLine(r),
                  3 * static_cast<std::size_t>(source.Width()));
    }
  }
  return result;
}

TBitmap ReferenceWhole(const TBitmap& source, int filterNo, int radius, int level,
                       const TMonoBitmap* mask = nullptr, std::uint8_t maskValue = 0,
                       bool copyUnfiltered = true) {
  TBitmap result = test::MakeFlat(source.Width(), source.Height(), kMarker);
  test::ReferencePrefilter(source, 0, source.Height(), filterNo, radius, level, mask, maskValue,
                           copyUnfiltered, result);
  return result;
}

// --- Neighbourhoods and borders -----------------------------------------------------------

TEST(PrefilterNeighbourhood, SizesAndRanksPerRadius) {
  struct TCase {
    int Radius, Size, K;
  };
  const TCase cases[] = {{1, 9, 4},    {2, 13, 6},   {3, 29, 14},  {4, 49, 24},  {5, 81, 40},
                         {6, 113, 56}, {7, 149, 74}, {8, 197, 98}, {9, 253, 126}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("radius " + std::to_string(c.Radius));
    const TNeighbourhood hood = MakeNeighbourhood(c.Radius);
    EXPECT_EQ(hood.Size, c.Size);
    EXPECT_EQ(OrderRank(hood.Size), c.K);
  }
}

TEST(PrefilterNeighbourhood, RadiusIsClampedToOneThroughThirtyTwo) {
  EXPECT_EQ(MakeNeighbourhood(0).Radius, 1);
  EXPECT_EQ(MakeNeighbourhood(-7).Radius, 1);
  EXPECT_EQ(MakeNeighbourhood(33).Radius, 32);
  EXPECT_EQ(MakeNeighbourhood(1000).Size, MakeNeighbourhood(32).Size);
}

TEST(PrefilterNeighbourhood, MirroringRepeatsTheEdgeAndStopsAtTheFarEdge) {
  struct TCase {
    int I, N, Expected;
  };
  const TCase cases[] = {{-1, 5, 0}, {-2, 5, 1}, {-5, 5, 4}, {-6, 5, 4}, {5, 5, 4}, {6, 5, 3},
                         {9, 5, 0},  {12, 5, 0}, {-3, 1, 0}, {3, 1, 0},  {2, 5, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.I) + " of " + std::to_string(c.N));
    EXPECT_EQ(MirrorIndex(c.I, c.N), c.Expected);
  }
}

// --- Oracle -------------------------------------------------------------------------------

struct TOracleCase {
  int FilterNo;
  int Radius;
};

class PrefilterOracleTest : public ::testing::TestWithParam<TOracleCase> {};

TEST_P(PrefilterOracleTest, BandsEqualTheReferenceAtEveryLevel) {
  const TOracleCase& tc = GetParam();
  const TBitmap pictures[] = {test::MakePhotoLike(35, 39, 3),
                              test::MakeNoise(41, 35, 5, TBitmap::RowOrder::BottomUp)};
  for (const TBitmap& picture : pictures) {
    for (const int level : {0, 1, 10, 11, 37, 50, 51, 70, 71, 88, 100}) {
      SCOPED_TRACE("picture " + std::to_string(picture.Width()) + "x" +
                   std::to_string(picture.Height()) + ", level " + std::to_string(level));
      EXPECT_TRUE(FilterInBands(picture, tc.FilterNo, tc.Radius, level, 3, false) ==
                  ReferenceWhole(picture, tc.FilterNo, tc.Radius, level));
    }
  }
}

TEST_P(PrefilterOracleTest, MaskSidesAndCopyFlagEqualTheReference) {
  const TOracleCase& tc = GetParam();
  const TBitmap picture = test::MakePhotoLike(37, 29, 11, TBitmap::RowOrder::BottomUp);
  const TMonoBitmap mask = RandomMask(picture.Width(), picture.Height(), 17);
  for (const std::uint8_t maskValue : {std::uint8_t{0}, std::uint8_t{255}}) {
    for (const bool copy : {false, true}) {
      SCOPED_TRACE("mask value " + std::to_string(maskValue) +
                   (copy ? ", copying" : ", not copying"));
      EXPECT_TRUE(
          FilterInBands(picture, tc.FilterNo, tc.Radius, 60, 3, false, &mask, maskValue, copy) ==
          ReferenceWhole(picture, tc.FilterNo, tc.Radius, 60, &mask, maskValue, copy));
    }
  }
}

// The ring of grown rows must serve bands asked for in any order and of any height.
TEST_P(PrefilterOracleTest, BandsInReverseOrderAndOfOtherHeights) {
  const TOracleCase& tc = GetParam();
  const TBitmap picture = test::MakeNoise(23, 31, 9);
  const TBitmap expected = ReferenceWhole(picture, tc.FilterNo, tc.Radius, 45);
  EXPECT_TRUE(FilterInBands(picture, tc.FilterNo, tc.Radius, 45, 3, true) == expected);
  EXPECT_TRUE(FilterInBands(picture, tc.FilterNo, tc.Radius, 45, 7, false) == expected);
  EXPECT_TRUE(FilterInBands(picture, tc.FilterNo, tc.Radius, 45, 31, false) == expected);
}

std::vector<TOracleCase> OracleCases() {
  std::vector<TOracleCase> cases;
  for (int filter = 1; filter <= kPrefilterCount; ++filter) {
    for (const int radius : {1, 2, 3, 5, 9, 32}) cases.push_back({filter, radius});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFilters, PrefilterOracleTest, ::testing::ValuesIn(OracleCases()),
                         [](const ::testing::TestParamInfo<TOracleCase>& caseInfo) {
                           return "Filter" + std::to_string(caseInfo.param.FilterNo) + "Radius" +
                                  std::to_string(caseInfo.param.Radius);
                         });

// --- Hand-computed values -----------------------------------------------------------------

TEST(Prefilter, UniformPictureIsUnchangedByEveryFilter) {
  const TBitmap flat = test::MakeFlat(19, 13, 0x2581C9);  // blue, green and red all differ
  for (int filter = 1; filter <= kPrefilterCount; ++filter) {
    for (const int radius : {1, 2, 5}) {
      for (const int level : {0, 1, 25, 50, 63, 75, 100}) {
        SCOPED_TRACE("filter " + std::to_string(filter) + ", radius " + std::to_string(radius) +
                     ", level " + std::to_string(level));
        EXPECT_TRUE(FilterInBands(flat, filter, radius, level, 3, false) == flat);
      }
    }
  }
}

// One grey pixel `centre` on a background `around`; the filtered values at the centre and at
// its right neighbour.
struct THandCase {
  const char* Name;
  int FilterNo, Radius, Level;
  std::uint8_t Around, Centre;
  std::uint8_t ExpectCentre, ExpectNeighbour;
};

TEST(Prefilter, HandComputedValues) {
  const THandCase cases[] = {
      // Smoothing, level 0: radius 1 keeps the pixel, radius 2 keeps 20 % of its difference
      // from the mean (255/13 = 19.615: 19.615 + 0.2 * 235.38 = 66.69; 0.8 * 19.615 = 15.69).
      {"smoothing r1 level 0", kFilterSmoothing, 1, 0, 0, 255, 255, 0},
      {"smoothing r2 level 0", kFilterSmoothing, 2, 0, 0, 255, 67, 16},
      // Unsharp masking at level 50 (a = 0.5), radius 1: 255 + (28.33 - 255) / 2 = 141.67.
      {"unsharp r1 level 50", kFilterUnsharpMasking, 1, 50, 0, 255, 142, 14},
      // Range equalizing at 50: halfway to the 4th largest of the 3x3 square (100).
      {"range r1 level 50", kFilterRangeEqualizing, 1, 50, 100, 50, 75, 100},
      // Luma equalizing at 50: m = 1 + 100, f = 1 + (101 / 51 - 1) / 2 = 1.4902, 50 f = 74.5.
      {"luma r1 level 50", kFilterLumaEqualizing, 1, 50, 100, 50, 75, 100},
      // Noise removing: each channel adds round(3 * 300 / 203) = 4, so D = 12 against
      // T = level (up to 50).
      {"noise r1 level 12", kFilterNoiseRemoving, 1, 12, 100, 103, 100, 100},
      {"noise r1 level 11", kFilterNoiseRemoving, 1, 11, 100, 103, 103, 100},
  };
  for (const THandCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap picture = Grey(9, 9, c.Around);
    SetGrey(picture, 4, 4, c.Centre);
    const TBitmap out = FilterInBands(picture, c.FilterNo, c.Radius, c.Level, 3, false);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(out.ScanLine(4)[3 * 4 + ch], c.ExpectCentre);
      EXPECT_EQ(out.ScanLine(4)[3 * 5 + ch], c.ExpectNeighbour);
    }
  }
}

TEST(Prefilter, NoiseRemovingAtLevelZeroChangesNothingVisible) {
  const TBitmap noise = test::MakeNoise(33, 21, 4);
  EXPECT_TRUE(FilterInBands(noise, kFilterNoiseRemoving, 5, 0, 3, false) == noise);
}

// A 1x5 picture whose rows are 0, 10, 20, 30, 40: at radius 9 the top pixel's neighbourhood
// reads rows 0..4 37, 43, 45, 47 and 81 times (mirrored with the edge repeated, stopping at
// the far edge), so its 126th largest value is 30 and its mean 5980 / 253 = 23.64.
TEST(Prefilter, FivePixelHighPictureWithRadiusNineMirrorsAndStops) {
  TBitmap picture(1, 5);
  for (int y = 0; y < 5; ++y) SetGrey(picture, 0, y, static_cast<std::uint8_t>(10 * y));
  TDynRGBArray scratch;
  TBitmap work(1, 3);
  Prefilter(picture, {0, 0, 1, 3}, 9, 100, 50, 0, true, kFilterRangeEqualizing, nullptr, work,
            scratch);
  EXPECT_EQ(work.ScanLine(0)[1], 30);
  Prefilter(picture, {0, 0, 1, 3}, 9, 100, 50, 0, true, kFilterSmoothing, nullptr, work, scratch);
  EXPECT_EQ(work.ScanLine(0)[1], 24);

  const TBitmap wider = test::MakePhotoLike(7, 5, 2);
  for (int filter = 1; filter <= kPrefilterCount; ++filter) {
    SCOPED_TRACE("filter " + std::to_string(filter));
    EXPECT_TRUE(FilterInBands(wider, filter, 9, 50, 3, false) ==
                ReferenceWhole(wider, filter, 9, 50));
  }
}

// The driver's two passes into one band: the main filter leaves the masked side alone, the
// selected-area filter fills it; no pixel is left unwritten and none is filtered twice.
TEST(Prefilter, MainAndSelectedPassesFilterEachPixelOnce) {
  const TBitmap picture = test::MakePhotoLike(29, 26, 8);
  const TMonoBitmap mask = RandomMask(picture.Width(), picture.Height(), 3);
  TDynRGBArray mainScratch, selScratch;
  TPrefilter main(picture, kFilterSmoothing, 2, 70, mainScratch);
  TPrefilter selected(picture, kFilterNoiseRemoving, 3, 90, selScratch);
  const TBitmap expectMain = ReferenceWhole(picture, kFilterSmoothing, 2, 70);
  const TBitmap expectSel = ReferenceWhole(picture, kFilterNoiseRemoving, 3, 90);
  TBitmap work = test::MakeFlat(picture.Width(), 3, kMarker);
  for (int first = 0; first < picture.Height(); first += 3) {
    const int rows = std::min(3, picture.Height() - first);
    main.Run(first, rows, &mask, 0, false, work);
    selected.Run(first, rows, &mask, 255, false, work);
    for (int r = 0; r < rows; ++r) {
      for (int x = 0; x < picture.Width(); ++x) {
        const TBitmap& expected = mask.Bit(x, first + r) != 0 ? expectMain : expectSel;
        ASSERT_EQ(std::memcmp(work.ScanLine(r) + 3 * x, expected.ScanLine(first + r) + 3 * x, 3), 0)
            << "pixel " << x << "," << first + r;
      }
    }
  }
}

TEST(Prefilter, DirectCallCreatesTheWorkBitmapAndRejectsUnknownFilters) {
  const TBitmap picture = test::MakePhotoLike(12, 10, 6);
  TBitmap work;
  TDynRGBArray scratch;
  Prefilter(picture, {0, 3, 12, 6}, 2, 50, 50, 0, true, kFilterSmoothing, nullptr, work, scratch);
  ASSERT_EQ(work.Width(), picture.Width());
  ASSERT_EQ(work.Height(), picture.Height());
  TBitmap expected(12, 3);
  test::ReferencePrefilter(picture, 3, 3, kFilterSmoothing, 2, 50, nullptr, 0, true, expected);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(std::memcmp(work.ScanLine(r), expected.ScanLine(r), 36), 0);
  EXPECT_THROW(Prefilter(picture, {0, 0, 12, 3}, 2, 50, 50, 0, true, 6, nullptr, work, scratch),
               std::invalid_argument);
}

}  // namespace
}  // namespace qvl
