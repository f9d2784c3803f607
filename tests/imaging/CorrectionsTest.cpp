// Corrections: the six table-driven corrections against per-pixel references, their edge
// cases, and in-place use.
#include "imaging/Corrections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "imaging/BitmapAssert.h"
#include "imaging/ImageStatistics.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::MakeFlat;
using test::MakeNoise;
using test::MakePhotoLike;
constexpr auto kBottomUp = TBitmap::RowOrder::BottomUp;

// std::nearbyint uses the current rounding mode, which by default sends halves to the even
// neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2. The brightness and temperature expectations
// depend on this.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }
// Each weight is kept as a float and then widened to double, and each channel product is rounded
// on its own before the three are summed. The reference therefore tracks single-precision weights
// rather than exact decimals.
int Luma(int b, int g, int r) {
  return Round(r * double(0.299f)) + Round(g * double(0.587f)) + Round(b * double(0.114f));
}

// Applies f(b, g, r) -> (b, g, r) to every pixel of a copy.
TBitmap MapPixels(const TBitmap& src, const std::function<void(int&, int&, int&)>& f) {
  // The corrections write into a clone, so the source stays untouched. Pixels are three bytes
  // each, in blue, green, red order.
  TBitmap out = src.Clone();
  for (int y = 0; y < out.Height(); ++y) {
    std::uint8_t* p = out.ScanLine(y);
    for (int x = 0; x < out.Width(); ++x, p += 3) {
      int b = p[0], g = p[1], r = p[2];
      f(b, g, r);
      // The narrowing cast wraps rather than saturates, so every f passed in must clamp its own
      // results to 0..255.
      p[0] = std::uint8_t(b);
      p[1] = std::uint8_t(g);
      p[2] = std::uint8_t(r);
    }
  }
  return out;
}

// The factor 1 + percent/100 is narrowed to float before use. For percent 50 it is 1.5, so 1 maps
// to 2, 3 to 4, 5 to 8 (halves to even) and 200 (300) clamps to 255.
int Scaled(int v, int percent) {
  return std::clamp(Round(v * double(float(1.0 + percent / 100.0))), 0, 255);
}

// Percentages are given in red, green, blue order but applied to the blue, green, red bytes by
// name, so the argument order matters.
TBitmap RefScale(const TBitmap& src, int pR, int pG, int pB) {
  return MapPixels(src, [&](int& b, int& g, int& r) {
    b = Scaled(b, pB);
    g = Scaled(g, pG);
    r = Scaled(r, pR);
  });
}

// The destination gets the source's size and row order, so only the correction itself can make the
// two bitmaps differ.
TBitmap Corrected(const TBitmap& src, void (*correct)(const TBitmap&, TBitmap&, int), int level) {
  TBitmap dst(src.Width(), src.Height(), src.Order());
  correct(src, dst, level);
  return dst;
}

// Multiplying by 0x010101 copies v into each of the three colour bytes, giving a flat grey.
TBitmap Grey(int w, int h, int v) {
  return MakeFlat(w, h, static_cast<std::uint32_t>(v * 0x010101));
}

// --- Scaling kinds ------------------------------------------------------------------------

TEST(Brightness, HundredScalesByOneAndAHalfWithTiesToEven) {
  // These pairs are exactly Scaled(in, 50), i.e. brightness 100 is a 50 % scale: 101 * 1.5 = 151.5
  // gives 152, and 170 * 1.5 = 255 stays 255.
  const struct {
    int in, out;
  } cases[] = {{1, 2}, {3, 4}, {5, 8}, {200, 255}, {0, 0}, {170, 255}, {101, 152}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_TRUE(
        test::SameBitmap(Corrected(Grey(3, 2, c.in), CorrectBrightness, 100), Grey(3, 2, c.out)));
  }
}

TEST(Brightness, PlusAndMinusOneChangeNothing) {
  const TBitmap src = MakeNoise(35, 39, 1);
  // In the reference table a brightness level L becomes L/2 percent, truncated toward zero (-37
  // gives -18), so levels -1, 0 and 1 all scale by exactly 1.
  for (const int level : {-1, 1, 0}) {
    SCOPED_TRACE(level);
    EXPECT_TRUE(test::SameBitmap(Corrected(src, CorrectBrightness, level), src));
  }
}

// Row and column percentages are the per-channel scales each correction must reproduce. For
// temperature they are level/10 on red and -level/4 on blue, rounded half to even: 5 gives 0 and
// -1, 10 gives 1 and -2 (2.5 goes to 2), and -100 gives -10 and 25.
TEST(ScalingKinds, MatchPerPixelReference) {
  const TBitmap src = MakeNoise(41, 35, 2, kBottomUp);
  const struct {
    const char* name;
    std::function<void(const TBitmap&, TBitmap&)> correct;
    int pR, pG, pB;
  } cases[] = {
      {"brightness 100", [](const TBitmap& s, TBitmap& d) { CorrectBrightness(s, d, 100); }, 50, 50,
       50},
      {"brightness -37", [](const TBitmap& s, TBitmap& d) { CorrectBrightness(s, d, -37); }, -18,
       -18, -18},
      {"levels", [](const TBitmap& s, TBitmap& d) { CorrectColorLevels(s, d, 50, 0, -50); }, 50, 0,
       -50},
      {"levels -100", [](const TBitmap& s, TBitmap& d) { CorrectColorLevels(s, d, -100, 100, 7); },
       -100, 100, 7},
      {"temperature 5", [](const TBitmap& s, TBitmap& d) { CorrectTemperature(s, d, 5); }, 0, 0,
       -1},
      {"temperature 10", [](const TBitmap& s, TBitmap& d) { CorrectTemperature(s, d, 10); }, 1, 0,
       -2},
      {"temperature -100", [](const TBitmap& s, TBitmap& d) { CorrectTemperature(s, d, -100); },
       -10, 0, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The destination uses the default row order while the source is bottom-up, so the check also
    // covers mixed row orders.
    TBitmap dst(41, 35);
    c.correct(src, dst);
    EXPECT_TRUE(test::SameBitmap(dst, RefScale(src, c.pR, c.pG, c.pB)));
  }
}

TEST(Temperature, FiveAndTenOnAKnownPixel) {
  // 5: red unchanged (0.5 rounds to 0), blue -1 %; 10: red +1 %, blue -2 % (2.5 rounds to 2).
  const TBitmap src = MakeFlat(2, 2, 0xC8C8C8);  // 200 everywhere
  EXPECT_TRUE(test::SameBitmap(Corrected(src, CorrectTemperature, 5),
                               MakeFlat(2, 2, 0xC6C8C8)));  // blue 198
  EXPECT_TRUE(test::SameBitmap(Corrected(src, CorrectTemperature, 10),
                               MakeFlat(2, 2, 0xC4C8CA)));  // blue 196, red 202
}

// --- Saturation ---------------------------------------------------------------------------

TEST(Saturation, MatchesPerPixelReference) {
  const TBitmap src = MakeNoise(35, 39, 3);
  for (const int level : {-100, -33, 0, 1, 50, 100}) {
    SCOPED_TRACE(level);
    // The reference moves each channel away from the pixel's luma by level percent of its
    // distance. For example, x = 200, luma 150, level 50 gives 225. At -100 every channel lands on
    // the luma.
    const TBitmap expected = MapPixels(src, [&](int& b, int& g, int& r) {
      const int y = Luma(b, g, r);
      for (int* x : {&b, &g, &r})
        *x = std::clamp(*x + int(RoundRatio(std::int64_t(level) * (*x - y), 100)), 0, 255);
    });
    EXPECT_TRUE(test::SameBitmap(Corrected(src, CorrectSaturation, level), expected));
  }
}

TEST(Saturation, MinusHundredGivesLumaGrey) {
  const TBitmap grey = Corrected(MakePhotoLike(41, 35, 4), CorrectSaturation, -100);
  // This checks against the library's own luma table rather than the local Luma helper, tying -100
  // saturation to PixelLuma.
  const TLumaTables& t = LumaTables();
  for (int y = 0; y < grey.Height(); ++y) {
    const std::uint8_t* p = grey.ScanLine(y);
    for (int x = 0; x < grey.Width(); ++x, p += 3) {
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[1], p[2]);
    }
  }
  // The grey is the source's luma.
  const TBitmap src = MakeFlat(1, 1, 0x204080);
  const std::uint8_t* s = src.ScanLine(0);
  EXPECT_EQ(Corrected(src, CorrectSaturation, -100).ScanLine(0)[0], PixelLuma(t, s));
}

// --- Sharpness ----------------------------------------------------------------------------

// Nine weights and their tables from the kernel definition; neighbours clamp to the image.
TBitmap RefSharpness(const TBitmap& src, int level) {
  // The eight sharpen neighbours sum to -3.6 and the eight blur neighbours to 12/14. The centre
  // entries are never read, because the loop skips index 4.
  static const float kSharpen[9] = {-0.3f, -0.6f, -0.3f, -0.6f, 4.6f, -0.6f, -0.3f, -0.6f, -0.3f};
  static const float kBlur[9] = {1 / 14.0f, 2 / 14.0f, 1 / 14.0f, 2 / 14.0f, 2 / 14.0f,
                                 2 / 14.0f, 1 / 14.0f, 2 / 14.0f, 1 / 14.0f};
  const float* k = level >= 0 ? kSharpen : kBlur;
  // Sharpening uses half the level (100 gives 50, 1 gives 0). Blurring uses the level's magnitude
  // (-40 gives 40).
  const int s = level >= 0 ? level / 2 : -level;
  float w[9];
  float off = 0;
  for (int i = 0; i < 9; ++i) {
    if (i == 4) continue;
    // The neighbour weights are scaled by s percent and the centre is set so all nine sum to 1,
    // which leaves flat areas unchanged. For sharpen at s = 50 the centre is 1 + 1.8 = 2.8; for
    // blur at s = 100 it is 2/14.
    w[i] = k[i] * float(s) * 0.01f;
    off += w[i];
  }
  w[4] = 1.0f - off;
  TBitmap out(src.Width(), src.Height());
  for (int y = 0; y < src.Height(); ++y) {
    for (int x = 0; x < src.Width(); ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        long sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            // Clamping the neighbour coordinates repeats the edge pixels. On a 1 x 1 picture all
            // nine taps read the same pixel.
            const int yy = std::clamp(y + dy, 0, src.Height() - 1);
            const int xx = std::clamp(x + dx, 0, src.Width() - 1);
            // Each tap is rounded separately in units of 1/256. The sum is then clamped: a
            // negative sum gives 0, and 65536 or more gives 255; anything else is shifted down by
            // 8.
            sum += Round(src.ScanLine(yy)[3 * xx + ch] * 256.0 * w[(dy + 1) * 3 + dx + 1]);
          }
        }
        out.ScanLine(y)[3 * x + ch] = std::uint8_t(sum < 0 ? 0 : sum < 65536 ? sum >> 8 : 255);
      }
    }
  }
  return out;
}

TEST(Sharpness, MatchesPerPixelReference) {
  const struct {
    int w, h;
    TBitmap::RowOrder order;
  } sizes[] = {{35, 39, TBitmap::RowOrder::TopDown},
               {41, 35, kBottomUp},
               {1, 1, kBottomUp},
               {1, 7, TBitmap::RowOrder::TopDown},
               {9, 1, TBitmap::RowOrder::TopDown},
               {2, 2, kBottomUp}};
  for (const auto& size : sizes) {
    const TBitmap src = MakeNoise(size.w, size.h, 7, size.order);
    for (const int level : {100, 60, 3, -1, -40, -100}) {
      SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " level " << level);
      EXPECT_TRUE(
          test::SameBitmap(Corrected(src, CorrectSharpness, level), RefSharpness(src, level)));
    }
  }
}

TEST(Sharpness, StrengthZeroReproducesThePicture) {
  const TBitmap src = MakeNoise(35, 39, 8);
  EXPECT_TRUE(test::SameBitmap(Corrected(src, CorrectSharpness, 1), src));  // 1 div 2 = 0
  EXPECT_TRUE(test::SameBitmap(Corrected(src, CorrectSharpness, 0), src));
}

// --- Contrast -----------------------------------------------------------------------------

TBitmap RefContrastDown(const TBitmap& src, int level) {
  // The histogram counts reference lumas. m becomes the first luma at which the running count
  // reaches n/2 (integer halving), i.e. the median bin.
  std::array<long, 256> hist{};
  long n = 0;
  for (int y = 0; y < src.Height(); ++y) {
    for (int x = 0; x < src.Width(); ++x, ++n) {
      const std::uint8_t* p = src.ScanLine(y) + 3 * x;
      ++hist[Luma(p[0], p[1], p[2])];
    }
  }
  int m = 0;
  for (long run = 0; m < 256; ++m) {
    run += hist[m];
    if (run >= n / 2) break;
  }
  // level/2 truncates first, so -1 gives strength 0, leaving the picture unchanged, and -100 gives
  // 0.5.
  const float s = float(std::abs(level / 2) / 100.0);
  return MapPixels(src, [&](int& b, int& g, int& r) {
    // The luma is floored at 1 to avoid dividing by zero. f pulls each luma toward the median:
    // with m = 100 and s = 0.5, luma 50 gets f = 1.5 and luma 200 gets f = 0.75.
    const int y = std::max(1, Luma(b, g, r));
    float f = 1.0f;
    if (y < m) f = 1.0f + (float(m) / float(y) - 1.0f) * s;
    if (y > m) f = 1.0f - (1.0f - float(m) / float(y)) * s;
    // f is capped at 10 before it selects a factor-table row. That row is then applied to each
    // channel.
    const std::int32_t* row = FactorTableRow(FactorRow(std::min(f, 10.0f)));
    for (int* x : {&b, &g, &r}) *x = ApplyFactor(row, std::uint8_t(*x));
  });
}

TEST(Contrast, DownMatchesReference) {
  for (const auto& src : {MakePhotoLike(41, 35, 5), MakeNoise(35, 39, 6, kBottomUp)}) {
    for (const int level : {-1, -2, -50, -100}) {
      SCOPED_TRACE(level);
      EXPECT_TRUE(
          test::SameBitmap(Corrected(src, CorrectContrast, level), RefContrastDown(src, level)));
    }
  }
}

TEST(Contrast, DownKeepsFlatGrey) {
  // For a flat picture every luma equals the median, so f is 1. For black, the floor of 1 gives f
  // = 1 - s, but every channel is 0 and so stays 0.
  for (const int v : {0, 1, 128, 254, 255}) {
    SCOPED_TRACE(v);
    EXPECT_TRUE(test::SameBitmap(Corrected(Grey(17, 9, v), CorrectContrast, -100), Grey(17, 9, v)));
  }
}

// Equalization is dithered by u. A luma bin maps to (count below + u * count in bin) / n * 256.
// For example, n = 100, 40 below, 10 in the bin and u = 0.5 give 115.2, which rounds to 115. The
// resulting ratio mapped/luma picks a factor row, and luma 0 borrows row 1 because it cannot
// divide.
TBitmap RefContrastUp(const TBitmap& src, int level, const std::array<double, 256>& u) {
  std::array<long, 256> hist{};
  const double n = double(src.Width()) * src.Height();
  for (int y = 0; y < src.Height(); ++y) {
    for (int x = 0; x < src.Width(); ++x) {
      const std::uint8_t* p = src.ScanLine(y) + 3 * x;
      ++hist[Luma(p[0], p[1], p[2])];
    }
  }
  std::array<int, 256> row{};
  long below = 0;
  for (int y = 0; y < 256; ++y) {
    const int mapped = std::clamp(Round((below / n + u[y] * hist[y] / n) * 256), 0, 255);
    if (y > 0) row[y] = FactorRow(double(mapped) / y);
    below += hist[y];
  }
  row[0] = row[1];
  // Levels above 100 act as 100. The output blends the original toward the equalized value by p
  // percent.
  const int p = std::min(level, 100);
  return MapPixels(src, [&](int& b, int& g, int& r) {
    const std::int32_t* entries = FactorTableRow(row[Luma(b, g, r)]);
    for (int* x : {&b, &g, &r}) {
      const int e = ApplyFactor(entries, std::uint8_t(*x));
      *x = int(RoundRatio(100 * *x + p * (e - *x), 100));
    }
  });
}

TEST(Contrast, UpMatchesReferenceForGivenRandomNumbers) {
  std::array<double, 256> u;
  // These are fixed values in [0, 1), so the library and the reference see the same numbers. The
  // all-zero set drops the in-bin term entirely.
  for (int i = 0; i < 256; ++i) u[i] = ((i * 37) % 101) / 101.0;
  const std::array<double, 256> zeros{};
  for (const auto& src : {MakePhotoLike(41, 35, 9), MakeNoise(35, 39, 10, kBottomUp)}) {
    for (const int level : {1, 37, 100, 150}) {
      SCOPED_TRACE(level);
      TBitmap dst(src.Width(), src.Height());
      ContrastUp(src, dst, level, u);
      EXPECT_TRUE(test::SameBitmap(dst, RefContrastUp(src, level, u)));
      ContrastUp(src, dst, level, zeros);
      EXPECT_TRUE(test::SameBitmap(dst, RefContrastUp(src, level, zeros)));
    }
  }
}

TEST(Contrast, UpAtZeroKeepsThePictureAndSpreadsLumaOtherwise) {
  const TBitmap src = MakePhotoLike(64, 48, 11);
  EXPECT_TRUE(test::SameBitmap(Corrected(src, CorrectContrast, 0), src));
  // Full equalization stretches a narrow luma range.
  TBitmap narrow = MapPixels(MakeNoise(64, 48, 12), [](int& b, int& g, int& r) {
    // Every channel ends up in 100..115, so the luma spread stays narrow.
    b = 100 + b / 16;
    g = 100 + g / 16;
    r = 100 + r / 16;
  });
  const TBitmap wide = Corrected(narrow, CorrectContrast, 100);
  THistogram before = ComputeLumaHistogram(DescribeBitmap(narrow));
  THistogram after = ComputeLumaHistogram(DescribeBitmap(wide));
  SmoothAndRank(before, 5, 0);
  SmoothAndRank(after, 5, 0);
  // After equalization the gap between the two ranked histogram entries must be more than four
  // times as wide.
  EXPECT_GT(after[kHistUpper] - after[kHistLower], 4 * (before[kHistUpper] - before[kHistLower]));
}

// --- All kinds ----------------------------------------------------------------------------

TEST(Corrections, InPlaceGivesTheSameResult) {
  const TBitmap src = MakePhotoLike(41, 35, 13, kBottomUp);
  const struct {
    const char* name;
    std::function<void(const TBitmap&, TBitmap&)> correct;
  } cases[] = {
      {"brightness", [](const TBitmap& s, TBitmap& d) { CorrectBrightness(s, d, 60); }},
      {"levels", [](const TBitmap& s, TBitmap& d) { CorrectColorLevels(s, d, 10, -20, 30); }},
      {"saturation", [](const TBitmap& s, TBitmap& d) { CorrectSaturation(s, d, 70); }},
      {"temperature", [](const TBitmap& s, TBitmap& d) { CorrectTemperature(s, d, -40); }},
      {"sharpen", [](const TBitmap& s, TBitmap& d) { CorrectSharpness(s, d, 80); }},
      {"blur", [](const TBitmap& s, TBitmap& d) { CorrectSharpness(s, d, -80); }},
      {"contrast down", [](const TBitmap& s, TBitmap& d) { CorrectContrast(s, d, -60); }},
      {"contrast up",
       [](const TBitmap& s, TBitmap& d) {
         std::array<double, 256> u;
         u.fill(0.5);
         ContrastUp(s, d, 60, u);
       }},
  };
  // Each case runs once into a separate bitmap and once onto a clone of the source. Matching
  // results show the correction never reads pixels it has already overwritten, which matters for
  // the neighbour taps and the histograms.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap separate(41, 35);
    c.correct(src, separate);
    TBitmap inPlace = src.Clone();
    c.correct(inPlace, inPlace);
    EXPECT_TRUE(test::SameBitmap(inPlace, separate));
    // This guards against a trivial pass: each case must actually change the picture.
    EXPECT_NE(separate, src);
  }
}

TEST(Corrections, SizeMismatchIsRefused) {
  const TBitmap src = MakeFlat(4, 4, 0);
  // The destination is one pixel wider than the source.
  TBitmap dst(5, 4);
  EXPECT_THROW(CorrectBrightness(src, dst, 10), std::invalid_argument);
  EXPECT_THROW(CorrectSharpness(src, dst, 10), std::invalid_argument);
  EXPECT_THROW(CorrectContrast(src, dst, 10), std::invalid_argument);
  EXPECT_THROW(CorrectSaturation(src, dst, 10), std::invalid_argument);
}

}  // namespace
}  // namespace qvl
