// The quality target: the bisection over the level offset, and whole searches on pictures of
// several kinds (the score reached, the smallest such file, unreachable values, cancel).
#include "engine/QualitySearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/Error.h"
#include "engine/JPEGImage.h"
#include "imaging/Ssimulacra2.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// The bisection on a score that climbs slowly below `threshold` and steps to 100 there: it finds
// the threshold (or gives up at the top) within the probes a bisection needs, never probing twice.
TEST(QualitySearch, BisectionFindsTheLowestOffsetThatReaches) {
  struct TCase {
    const char* Name;
    int Lowest, Highest, First, Threshold;
  };
  const TCase cases[] = {{"middle", -49, 50, 20, 7},          {"at the first probe", -49, 50, 7, 7},
                         {"lowest offset", -49, 50, 20, -49}, {"highest offset", -49, 50, -10, 50},
                         {"unreachable", -49, 50, 0, 51},     {"narrow range", 0, 1, 0, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TQualityProbe> probes =
        BisectQuality({c.Lowest, c.Highest}, c.First, 50.0, 100, [&](int offset) {
          return TQualityProbe{offset, static_cast<std::size_t>(1000 + offset),
                               offset >= c.Threshold ? 100.0 : 20.0 + offset * 0.1};
        });
    EXPECT_EQ(probes.front().Offset, c.First);
    // A range of 100 offsets needs about seven halvings, plus the first probe.
    EXPECT_LE(probes.size(), 8u);
    std::vector<int> offsets;
    for (const TQualityProbe& p : probes) offsets.push_back(p.Offset);
    std::sort(offsets.begin(), offsets.end());
    // After sorting, any offset probed twice would sit next to its copy.
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
    const std::optional<TQualityProbe> kept = KeptQualityProbe(probes, 50.0);
    ASSERT_TRUE(kept.has_value());
    // In the "unreachable" case no offset reaches 50; the kept probe is offset 50, the highest
    // score found, hence the min with Highest.
    EXPECT_EQ(kept->Offset, std::min(c.Threshold, c.Highest));
  }
}

TEST(QualitySearch, BisectionStopsAtTheLimitAndAtAnEmptyPass) {
  const auto probe = [](int offset) { return TQualityProbe{offset, 100, 0.0}; };
  // Every probe scores 0 and never reaches the target, so only the limit of 3 ends the search.
  EXPECT_EQ(BisectQuality({-49, 50}, 0, 50.0, 3, probe).size(), 3u);
  // A probe of size 0 ends the search after one probe and leaves nothing to keep.
  const std::vector<TQualityProbe> empty = BisectQuality({-49, 50}, 0, 50.0, 10, [](int offset) {
    return TQualityProbe{offset, 0, 0};
  });
  EXPECT_EQ(empty.size(), 1u);
  EXPECT_FALSE(KeptQualityProbe(empty, 50.0).has_value());
}

TEST(QualitySearch, TheLevelsMoveTogetherWithinTheirRanges) {
  TJPEGProfile p;
  p.Base.LumQuality = 60;
  p.Base.ChromQuality = 40;
  // The range lets both levels move by the same offset while each stays within 1 to 100: luma 60
  // can drop by 59 and chroma 40 can rise by 60.
  const TOffsetRange range = QualityOffsetRange(p);
  EXPECT_EQ(range.Lowest, -59);  // luma to 1
  EXPECT_EQ(range.Highest, 60);  // chroma to 100
  // Luma 60 + 45 = 105 is clamped to 100 while chroma moves the full 45, to 85.
  const TJPEGProfile up = QualityCandidate(p, 45);
  EXPECT_EQ(up.Base.LumQuality, 100);
  EXPECT_EQ(up.Base.ChromQuality, 85);
  EXPECT_EQ(FirstQualityOffset(p, 70), 10);

  TJPEGProfile full = p;
  full.EqualizerFullControl = 1;
  full.Base.QualityEqualizerBand = {10, 0, -10, -20, -30};
  // In full control the bands move instead of luma: 10 - 45 = -35 and 0 - 45 = -45, while -10 - 45
  // = -55 is clamped to -50. Chroma 40 - 45 is clamped to 1. The range then follows the bands
  // alone: band 0 reaches -50 at -60, and band 4 reaches +50 at +80.
  const TJPEGProfile down = QualityCandidate(full, -45);
  EXPECT_EQ(down.Base.QualityEqualizerBand, (TEqualizerBands{-35, -45, -50, -50, -50}));
  EXPECT_EQ(down.Base.ChromQuality, 1);
  EXPECT_EQ(down.Base.LumQuality, 60);  // the bands carry luma in full control
  EXPECT_EQ(QualityOffsetRange(full).Lowest, -60);
  EXPECT_EQ(QualityOffsetRange(full).Highest, 80);

  TJPEGProfile grey = p;
  grey.Grayscale = 1;
  // Grayscale leaves chroma out: the top is where luma 60 reaches 100, and chroma stays at 40.
  EXPECT_EQ(QualityOffsetRange(grey).Highest, 40);
  EXPECT_EQ(QualityCandidate(grey, 10).Base.ChromQuality, 40);
}

// Sets each pixel to the rounded mean of its three bytes, giving a picture with no color that
// still has the photo's detail.
TBitmap GreyCopy(const TBitmap& picture) {
  TBitmap grey = picture.Clone();
  for (int y = 0; y < grey.Height(); ++y) {
    std::uint8_t* row = grey.ScanLine(y);
    for (int x = 0; x < grey.Width(); ++x, row += 3)
      row[0] = row[1] = row[2] = static_cast<std::uint8_t>((row[0] + row[1] + row[2] + 1) / 3);
  }
  return grey;
}

struct TSearchCase {
  const char* Name;
  TBitmap Picture;
  int Quality;
  bool Progressive = false;
  bool FullControl = false;
  bool Grayscale = false;
};

void SetUpSearch(TJPEGImage& image, const TSearchCase& c) {
  image.Assign(c.Picture.Clone());
  // Fixed starting levels, so each search begins from the same point whatever the picture.
  image.Base.LumQuality = 50;
  image.Base.ChromQuality = 40;
  image.ProgressiveEncoding = c.Progressive ? 1 : 0;
  image.EqualizerFullControl = c.FullControl ? 1 : 0;
  image.Grayscale = c.Grayscale ? 1 : 0;
  image.TargetOn = true;
  image.TargetKind = kTargetQuality;
  image.TargetQuality = c.Quality;
}

// The score of `c`'s picture compressed without a target at the levels of `levels`.
double ScoreAtLevels(const TSearchCase& c, const TJPEGProfile& levels) {
  TJPEGImage image;
  SetUpSearch(image, c);
  image.TargetOn = false;
  image.Base.LumQuality = levels.Base.LumQuality;
  image.Base.ChromQuality = levels.Base.ChromQuality;
  image.Base.QualityEqualizerBand = levels.Base.QualityEqualizerBand;
  image.Compress();
  return Ssimulacra2(c.Picture, DecodeResultPixels(image.Data()->Bytes));
}

TEST(QualitySearch, TheResultIsTheSmallestThatReachesTheScore) {
  const TSearchCase cases[] = {
      {"photo 70", test::MakePhotoLike(320, 240, 3), 70},
      {"photo 85 progressive", test::MakePhotoLike(400, 300, 5), 85, true},
      {"photo 55 full control", test::MakePhotoLike(301, 203, 8), 55, false, true},
      {"grey photo 75", GreyCopy(test::MakePhotoLike(256, 256, 2)), 75, false, false, true},
  };
  for (const TSearchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    SetUpSearch(image, c);
    image.Compress();
    ASSERT_TRUE(image.HasJPEG()) << image.LastError;
    ASSERT_TRUE(image.AchievedScore.has_value());
    const double score = Ssimulacra2(c.Picture, DecodeResultPixels(image.Data()->Bytes));
    // The stored score must be exactly what decoding the kept bytes gives, not the score of some
    // other candidate.
    EXPECT_DOUBLE_EQ(*image.AchievedScore, score);
    EXPECT_GE(score, c.Quality);
    EXPECT_LE(image.IterationNumber, image.IterationLimit);
    const TJPEGProfile& kept = image.CurrentProfile;
    // In full control the search moves the bands, so band 0 plus 50 gives the luma level.
    const int keptLevel = c.FullControl ? kept.Base.QualityEqualizerBand[0] + 50
                                        : static_cast<int>(kept.Base.LumQuality);
    // One step lower must miss the score, which proves the kept file is the smallest that reaches
    // it. At level 1 there is no lower step.
    if (keptLevel > 1) {
      EXPECT_LT(ScoreAtLevels(c, QualityCandidate(kept, -1)), c.Quality);
    }
  }
}

TEST(QualitySearch, AnUnreachableScoreKeepsTheBestResult) {
  const TSearchCase c{"noise 100", test::MakeNoise(160, 120, 9), 100};
  TJPEGImage image;
  SetUpSearch(image, c);
  image.Compress();
  ASSERT_TRUE(image.HasJPEG()) << image.LastError;
  ASSERT_TRUE(image.AchievedScore.has_value());
  EXPECT_LT(*image.AchievedScore, 100.0);
  // The search went up to the highest levels; what it kept scores at least as well.
  TJPEGProfile top = image.CurrentProfile;
  // Raising both levels to the top; the kept result must score at least as well as this.
  top.Base.LumQuality = top.Base.ChromQuality = 100;
  EXPECT_GE(*image.AchievedScore, ScoreAtLevels(c, top));

  // Any other compression leaves no score behind.
  image.TargetOn = false;
  image.Compress();
  EXPECT_FALSE(image.AchievedScore.has_value());
}

TEST(QualitySearch, ProgressRisesToTheEndAndACancelKeepsTheHeldResult) {
  const TSearchCase c{"photo 80", test::MakePhotoLike(320, 240, 6), 80};
  TJPEGImage image;
  SetUpSearch(image, c);
  std::vector<int> percents;
  image.OnProgress = [&percents](TJPEGImage&, TProgressStage, int p) { percents.push_back(p); };
  image.Compress();
  ASSERT_TRUE(image.HasJPEG());
  ASSERT_GE(percents.size(), 3u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  const std::vector<std::uint8_t> held = image.Data()->Bytes;

  // A cancel at each point of the search, the scoring of a candidate included.
  for (const std::size_t stopAt : {std::size_t{1}, percents.size() / 3, percents.size() - 2}) {
    SCOPED_TRACE(stopAt);
    std::size_t calls = 0;
    image.OnProgress = [&](TJPEGImage& sender, TProgressStage, int) {
      if (++calls == stopAt) sender.RequestAbort();
    };
    EXPECT_THROW(image.Compress(), Abort);
    // Clears the request before the next Compress.
    image.ClearAbort();
    // The bytes held before the cancelled search must survive it untouched.
    EXPECT_EQ(image.Data()->Bytes, held);
    ASSERT_TRUE(image.OnProgress);  // the caller's handler is back
    const std::size_t before = calls;
    // Calling the handler directly must reach this test's lambda, proving the search did not leave
    // its own handler installed.
    image.OnProgress(image, TProgressStage::Running, 0);
    EXPECT_EQ(calls, before + 1);
  }
}

}  // namespace
}  // namespace qvl
