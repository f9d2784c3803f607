#include "imaging/Ssimulacra2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/JPEGTestTools.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// Every channel of every pixel moved by seeded uniform noise of +-amplitude.
TBitmap WithNoise(const TBitmap& in, int amplitude, std::uint32_t seed) {
  TBitmap out = in.Clone();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-amplitude, amplitude);
  for (int y = 0; y < out.Height(); ++y) {
    std::uint8_t* row = out.ScanLine(y);
    for (int i = 0; i < 3 * out.Width(); ++i)
      row[i] = static_cast<std::uint8_t>(std::clamp(row[i] + noise(rng), 0, 255));
  }
  return out;
}

// Box blur of (2 * radius + 1)^2 pixels, edges clamped.
TBitmap Blurred(const TBitmap& in, int radius) {
  TBitmap out(in.Width(), in.Height());
  for (int y = 0; y < in.Height(); ++y) {
    std::uint8_t* row = out.ScanLine(y);
    for (int x = 0; x < in.Width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0, count = 0;
        for (int dy = -radius; dy <= radius; ++dy) {
          const std::uint8_t* src = in.ScanLine(std::clamp(y + dy, 0, in.Height() - 1));
          for (int dx = -radius; dx <= radius; ++dx) {
            sum += src[3 * std::clamp(x + dx, 0, in.Width() - 1) + c];
            ++count;
          }
        }
        row[3 * x + c] = static_cast<std::uint8_t>((sum + count / 2) / count);
      }
    }
  }
  return out;
}

// A JPEG of the picture at quality q (the standard tables scaled as libjpeg scales them),
// decoded again.
TBitmap JpegRoundTrip(const TBitmap& in, int q) {
  // clang-format off
  static constexpr std::array<std::uint16_t, 64> kLuma = {
      16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
      14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
      18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  // clang-format on
  const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
  test::TReferenceOptions options;
  for (std::size_t k = 0; k < 64; ++k) {
    const auto entry =
        static_cast<std::uint16_t>(std::clamp((kLuma[k] * scale + 50) / 100, 1, 255));
    options.Tables[0][k] = entry;
    options.Tables[1][k] = entry;
  }
  return test::DecodePixels(test::ReferenceCompress(in, options));
}

TBitmap Photo() { return test::MakePhotoLike(320, 288, 7); }

TEST(Ssimulacra2Test, IdenticalPicturesScoreOneHundred) {
  struct TCase {
    const char* Name;
    TBitmap Picture;
  };
  const TCase cases[] = {{"photo", Photo()},
                         {"noise", test::MakeNoise(64, 40, 3)},
                         {"flat", test::MakeFlat(9, 8, 0x00336699)},
                         {"checkerboard", test::MakeCheckerboard(300, 260, 4, 0x00FFFFFF, 0)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBitmap copy = c.Picture.Clone();
    EXPECT_DOUBLE_EQ(Ssimulacra2(c.Picture, copy), 100.0);
  }
}

// The pictures, moved into a list (an initializer list would copy them).
template <class... Pictures>
std::vector<TBitmap> Steps(Pictures&&... pictures) {
  std::vector<TBitmap> steps;
  (steps.push_back(std::forward<Pictures>(pictures)), ...);
  return steps;
}

TEST(Ssimulacra2Test, ScoreFallsAsDistortionGrows) {
  const TBitmap original = Photo();
  struct TSeries {
    const char* Name;
    std::vector<TBitmap> Steps;  // growing distortion
  };
  const TSeries series[] = {
      {"noise", Steps(WithNoise(original, 2, 1), WithNoise(original, 6, 1),
                      WithNoise(original, 16, 1), WithNoise(original, 40, 1))},
      {"blur", Steps(Blurred(original, 1), Blurred(original, 2), Blurred(original, 4))},
      {"jpeg", Steps(JpegRoundTrip(original, 95), JpegRoundTrip(original, 75),
                     JpegRoundTrip(original, 40), JpegRoundTrip(original, 10))}};
  for (const TSeries& s : series) {
    SCOPED_TRACE(s.Name);
    double previous = 100.0;
    for (std::size_t i = 0; i < s.Steps.size(); ++i) {
      SCOPED_TRACE(i);
      const double score = Ssimulacra2(original, s.Steps[i]);
      EXPECT_LT(score, previous);
      previous = score;
    }
  }
}

// The score reads pixels by row, whatever the rows' order in memory.
TEST(Ssimulacra2Test, RowOrderDoesNotChangeTheScore) {
  const TBitmap topDown = test::MakePhotoLike(96, 80, 5, TBitmap::RowOrder::TopDown);
  const TBitmap bottomUp = test::MakePhotoLike(96, 80, 5, TBitmap::RowOrder::BottomUp);
  const TBitmap distorted = WithNoise(topDown, 10, 2);
  EXPECT_DOUBLE_EQ(Ssimulacra2(topDown, distorted), Ssimulacra2(bottomUp, distorted));
}

// A high-quality JPEG is near-transparent, a very low one is poor: the scale's own anchors
// (about 90 for visually lossless, about 30 for low quality).
TEST(Ssimulacra2Test, ScoresLieOnTheScaleOfTheirQuality) {
  const TBitmap original = Photo();
  const double high = Ssimulacra2(original, JpegRoundTrip(original, 98));
  const double low = Ssimulacra2(original, JpegRoundTrip(original, 5));
  EXPECT_GT(high, 80.0);
  EXPECT_LT(low, 40.0);
}

// One reference keeps nothing of an earlier score: each equals the score made from scratch.
TEST(Ssimulacra2Test, OneReferenceScoresEachPictureAsAFreshScoreDoes) {
  const TBitmap original = Photo();
  const TSsimulacra2Reference reference(original);
  const TBitmap jpeg = JpegRoundTrip(original, 40);
  const TBitmap pictures[] = {jpeg.Clone(), WithNoise(original, 12, 4), Blurred(original, 2),
                              jpeg.Clone(), original.Clone()};
  for (std::size_t i = 0; i < std::size(pictures); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(reference.Score(pictures[i]), Ssimulacra2(original, pictures[i]));
  }
  EXPECT_DOUBLE_EQ(reference.Score(original), 100.0);
  EXPECT_THROW(reference.Score(test::MakeFlat(original.Width() - 1, original.Height(), 0)),
               std::invalid_argument);
}

// The score works through each scale in bands of rows: its values are those of the whole
// planes worked at once, to the last bit (values of that earlier form, for pictures of many
// bands, of odd heights and of one band narrower than the blur).
TEST(Ssimulacra2Test, BandsGiveTheScoresOfWholePlanes) {
  const struct {
    int Width, Height;
    double Score;
  } cases[] = {{9, 300, 85.778439974035678},
               {37, 301, 73.431582971697637},
               {301, 37, 76.321070895953511},
               {1001, 667, 51.915436516570864}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
    const TBitmap original = test::MakePhotoLike(c.Width, c.Height, 3);
    EXPECT_EQ(Ssimulacra2(original, WithNoise(original, 10, 5)), c.Score);
  }
}

// The steps report a rising fraction below 1, and what a step throws ends the scoring.
TEST(Ssimulacra2Test, ScoringStepsRiseAndCanEndTheScore) {
  const TBitmap original = Photo();
  const TSsimulacra2Reference reference(original);
  const TBitmap distorted = WithNoise(original, 8, 3);
  std::vector<double> fractions;
  const double score = reference.Score(distorted, [&](double f) { fractions.push_back(f); });
  EXPECT_DOUBLE_EQ(score, Ssimulacra2(original, distorted));
  ASSERT_GE(fractions.size(), 3u);
  EXPECT_DOUBLE_EQ(fractions.front(), 0.0);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_LT(fractions.back(), 1.0);

  struct TStop {};
  int calls = 0;
  EXPECT_THROW(reference.Score(distorted,
                               [&](double) {
                                 if (++calls == 2) throw TStop{};
                               }),
               TStop);
  EXPECT_EQ(calls, 2);
}

TEST(Ssimulacra2Test, SizesThatCannotBeComparedAreRefused) {
  struct TCase {
    int W1, H1, W2, H2;
  };
  const TCase cases[] = {{64, 48, 48, 64}, {64, 48, 64, 47}, {63, 48, 64, 48},
                         {7, 64, 7, 64},   {64, 7, 64, 7},   {0, 0, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W1 << "x" << c.H1 << " vs " << c.W2 << "x" << c.H2);
    const TBitmap a = test::MakeFlat(c.W1, c.H1, 0x00808080);
    const TBitmap b = test::MakeFlat(c.W2, c.H2, 0x00808080);
    EXPECT_THROW(Ssimulacra2(a, b), std::invalid_argument);
    EXPECT_THROW(Ssimulacra2(b, a), std::invalid_argument);
  }
  // The smallest comparable pictures have one scale.
  EXPECT_DOUBLE_EQ(Ssimulacra2(test::MakeFlat(8, 8, 0), test::MakeFlat(8, 8, 0)), 100.0);
  EXPECT_LT(Ssimulacra2(test::MakeFlat(8, 8, 0), test::MakeFlat(8, 8, 0x00FFFFFF)), 100.0);
}

}  // namespace
}  // namespace qvl
