// The target search: stop rules, warm start, progress mapping and the shared DCT computation.
#include "engine/TargetSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/ScopeGuard.h"
#include "base/WorkerPool.h"
#include "engine/JPEGImage.h"
#include "imaging/ResampleProc.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

std::size_t SinglePassSize(const TBitmap& picture, int lum, int chrom) {
  TJPEGImage image;
  image.Assign(picture.Clone());
  image.Base.LumQuality = static_cast<std::uint8_t>(lum);
  image.Base.ChromQuality = static_cast<std::uint8_t>(chrom);
  image.Compress();
  return image.CompressedSize();
}

// `image` holding `picture` with a size target of `kilobytes`.
void AimAtSize(TJPEGImage& image, TBitmap picture, std::int32_t kilobytes) {
  image.Assign(std::move(picture));
  image.TargetOn = true;
  image.TargetKind = kTargetSize;
  image.SetTargetSize(kilobytes);
}

TEST(TargetSearch, ProgressMapping) {
  struct Case {
    int N, M, P, Expected;
  };
  const Case cases[] = {
      {3, 10, 50, 32},  // trunc((2/7 + 0.5/7) * 90)
      {8, 10, 0, 90},  {1, 10, 0, 0}, {10, 10, 100, 100}, {7, 10, 100, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.N << " p=" << c.P);
    EXPECT_EQ(SearchProgress(c.N, c.M, c.P), c.Expected);
  }
}

TEST(TargetSearch, SizeTargetOnAMegapixelGivesRatio29) {
  TJPEGImage image;
  image.Assign(TBitmap(1000, 1000));
  image.SetTargetSize(100);
  EXPECT_FLOAT_EQ(image.TargetRatio, 29.0f);
}

TEST(TargetSearch, InitialLevelsFollowTheLumaChromaBalance) {
  TJPEGProfile p;
  p.Base.LumQuality = 50;
  p.Base.ChromQuality = 30;
  InitialLevels(p);
  // lo = 50 + round(-5) = 45, b = 50 + round(-6) = 44: 44*50/45 = 48.9, 44*30/45 = 29.3
  EXPECT_EQ(p.Base.LumQuality, 49);
  EXPECT_EQ(p.Base.ChromQuality, 29);
}

TEST(TargetSearch, OnePassWhenTheTargetIsAlreadyMet) {
  const TBitmap picture = test::MakePhotoLike(320, 240);
  TJPEGImage image;
  image.Assign(picture.Clone());
  image.Base.LumQuality = image.Base.ChromQuality = 50;
  image.Compress();
  const float achieved = image.ResultRatio();

  // Levels 50/50 stay 50/50 under the initial balance; ask for a ratio just below the result.
  image.TargetOn = true;
  image.TargetKind = kTargetRatio;
  image.SetTargetRatio(achieved * 0.99f);
  image.Compress();
  EXPECT_EQ(image.IterationNumber, 1);
  EXPECT_GE(image.ResultRatio(), image.TargetRatio);
  EXPECT_FALSE(image.Searching);
}

TEST(TargetSearch, UnreachableTargetWalksDownAndKeepsTheSmallestResult) {
  const TBitmap picture = test::MakeNoise(256, 256);
  TJPEGImage image;
  AimAtSize(image, picture.Clone(), 1);
  image.Compress();
  ASSERT_TRUE(image.HasJPEG());
  EXPECT_LE(image.IterationNumber, image.IterationLimit);
  EXPECT_EQ(image.CurrentProfile.Base.LumQuality, 1);
  EXPECT_EQ(image.CurrentProfile.Base.ChromQuality, 1);
  EXPECT_LE(image.CompressedSize(), SinglePassSize(picture, 1, 1));
  EXPECT_LT(image.CompressedSize(), SinglePassSize(picture, 10, 10));
  // The miss is told, with how close the result came.
  ASSERT_EQ(image.ResultNotes.size(), 1u);
  EXPECT_NE(image.ResultNotes[0].find("The target of 1024 bytes could not be reached: the "
                                      "smallest result has " +
                                      std::to_string(image.CompressedSize()) + " bytes"),
            std::string::npos)
      << image.ResultNotes[0];
}

// With ScaleDownToTarget an unreachable size target scales the picture down just enough: the
// result keeps to the target, and a picture a tenth larger on a side would not fit even at the
// smallest levels.
TEST(TargetSearch, ScaleDownToTargetShrinksThePictureJustEnoughToFit) {
  const TBitmap picture = test::MakeNoise(400, 300, 5);
  TJPEGImage image;
  AimAtSize(image, picture.Clone(), 1);
  image.ScaleDownToTarget = 1;
  ASSERT_GT(SinglePassSize(picture, 1, 1), 1024u) << "the case must be unreachable";
  image.Compress();
  ASSERT_TRUE(image.HasJPEG()) << image.LastError;
  EXPECT_LE(image.CompressedSize(), 1024u);
  const int width = image.Data()->Width, height = image.Data()->Height;
  EXPECT_LT(width, 400);
  EXPECT_NEAR(static_cast<double>(width) / height, 400.0 / 300.0, 0.02);
  TBitmap larger(width * 11 / 10, height * 11 / 10);
  ResampleBitmap(picture, larger, kMethodBicubicHQ, 256);
  EXPECT_GT(SinglePassSize(larger, 1, 1), 1024u);
  ASSERT_FALSE(image.ResultNotes.empty());
  EXPECT_NE(image.ResultNotes[0].find("scaled down from 400 x 300 to " + std::to_string(width) +
                                      " x " + std::to_string(height)),
            std::string::npos)
      << image.ResultNotes[0];

  // Off (as in every profile that does not say otherwise), the picture keeps its size.
  TJPEGImage unscaled;
  AimAtSize(unscaled, picture.Clone(), 1);
  unscaled.Compress();
  EXPECT_EQ(unscaled.Data()->Width, 400);
  EXPECT_GT(unscaled.CompressedSize(), 1024u);
}

TEST(TargetSearch, RepeatedRatioRequestStartsWarmAndNeedsFewerPasses) {
  const TBitmap picture = test::MakePhotoLike(400, 300, 3);
  TJPEGImage image;
  image.Assign(picture.Clone());
  image.Base.LumQuality = image.Base.ChromQuality = 80;
  image.Compress();
  const float reachable = image.ResultRatio();

  image.Base.LumQuality = image.Base.ChromQuality = 50;
  image.TargetOn = true;
  image.TargetKind = kTargetRatio;
  image.SetTargetRatio(reachable * 0.98f);
  image.Compress();
  const int firstPasses = image.IterationNumber;
  ASSERT_GT(firstPasses, 1);
  ASSERT_GT(image.ResultRatio(), image.TargetRatio) << "the first search must meet its target";
  image.Compress();
  EXPECT_LT(image.IterationNumber, firstPasses);

  // A size request is never close: the second search repeats the first one.
  image.TargetKind = kTargetSize;
  image.SetTargetSize(static_cast<std::int32_t>(400 * 300 * 3 / reachable / 1024));
  image.Compress();
  const int sizePasses = image.IterationNumber;
  image.Compress();
  EXPECT_EQ(image.IterationNumber, sizePasses);
}

// The ladder runs from levels 1/1 to 100/100 (or the bands' ends), one level of luma or of
// chroma per step, never lowering either on the way up.
TEST(TargetSearch, LadderStepsRaiseOneLevelAtATimeFromEndToEnd) {
  struct Case {
    const char* Name;
    int Lum, Chrom;
    bool Grey, FullControl;
  };
  const Case cases[] = {
      {"balanced", 50, 50, false, false},        {"luma ahead", 80, 30, false, false},
      {"chroma at an end", 40, 1, false, false}, {"grey-scale", 60, 20, true, false},
      {"full control", 50, 70, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGProfile start;
    start.Base.LumQuality = static_cast<std::uint8_t>(c.Lum);
    start.Base.ChromQuality = static_cast<std::uint8_t>(c.Chrom);
    start.Grayscale = c.Grey;
    start.EqualizerFullControl = c.FullControl;
    if (c.FullControl) start.Base.QualityEqualizerBand = {-10, 0, 5, 0, 20};
    const TLevelLadder ladder(start);
    // With full control the bands stand for luma: their sum.
    const auto luma = [&](const TJPEGProfile& p) {
      if (!c.FullControl) return static_cast<int>(p.Base.LumQuality);
      int sum = 0;
      for (const int band : p.Base.QualityEqualizerBand) sum += band;
      return sum;
    };
    const TJPEGProfile lowest = ladder.At(ladder.Lowest());
    const TJPEGProfile highest = ladder.At(ladder.Highest());
    if (!c.Grey) {  // grey-scale codes no chroma: only luma counts
      EXPECT_EQ(lowest.Base.ChromQuality, 1);
      EXPECT_EQ(highest.Base.ChromQuality, 100);
    }
    EXPECT_EQ(luma(lowest), c.FullControl ? -250 : 1);
    EXPECT_EQ(luma(highest), c.FullControl ? 250 : 100);
    EXPECT_EQ(ladder.At(0).Base.LumQuality, c.Lum);
    EXPECT_EQ(ladder.At(0).Base.ChromQuality, c.Chrom);
    // Beyond the ends nothing changes any more; between them every step changes something.
    EXPECT_EQ(luma(ladder.At(ladder.Lowest() - 5)), luma(lowest));
    EXPECT_EQ(luma(ladder.At(ladder.Highest() + 5)), luma(highest));
    for (int t = ladder.Lowest(); t < ladder.Highest(); ++t) {
      const TJPEGProfile a = ladder.At(t), b = ladder.At(t + 1);
      const int lumaUp = luma(b) - luma(a);
      const int chromaUp = b.Base.ChromQuality - a.Base.ChromQuality;
      EXPECT_GE(lumaUp, 0) << t;
      EXPECT_GE(chromaUp, 0) << t;
      if (c.Grey) {
        EXPECT_EQ(lumaUp, 1) << t;
      } else if (c.FullControl) {
        EXPECT_GE(lumaUp + chromaUp, 1) << t;
      } else {
        EXPECT_EQ(lumaUp + chromaUp, 1) << t;
      }
    }
  }
}

// Every target the smallest levels can reach ends at most at the target and at most 3 % below
// it (or as close as one level step allows), sizes and ratios alike, within a few passes.
TEST(TargetSearch, ReachableTargetsLandWithinThreePercentBelow) {
  struct Case {
    const char* Name;
    int Width, Height, Seed;
    std::uint8_t Kind;
    float Value;
  };
  const Case cases[] = {
      {"640 x 480 at 12 KB", 640, 480, 2, kTargetSize, 12},
      {"640 x 480 at 25 KB", 640, 480, 2, kTargetSize, 25},
      {"640 x 480 at 40 KB", 640, 480, 2, kTargetSize, 40},
      {"640 x 480 at 60 KB", 640, 480, 2, kTargetSize, 60},
      {"800 x 533 at 8 KB", 800, 533, 7, kTargetSize, 8},
      {"800 x 533 at 30 KB", 800, 533, 7, kTargetSize, 30},
      {"800 x 533 at 90 KB", 800, 533, 7, kTargetSize, 90},
      {"501 x 333 ratio 15", 501, 333, 3, kTargetRatio, 15},
      {"501 x 333 ratio 33", 501, 333, 3, kTargetRatio, 33},
      {"501 x 333 ratio 70", 501, 333, 3, kTargetRatio, 70},
  };
  std::vector<int> passes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBitmap picture = test::MakePhotoLike(c.Width, c.Height, c.Seed);
    TJPEGImage image;
    image.Assign(picture.Clone());
    image.TargetOn = true;
    image.TargetKind = c.Kind;
    if (c.Kind == kTargetSize) {
      image.SetTargetSize(static_cast<std::int32_t>(c.Value));
    } else {
      image.SetTargetRatio(c.Value);
    }
    image.Compress();
    ASSERT_TRUE(image.HasJPEG()) << image.LastError;
    const std::size_t target = TargetBytes(image);
    const std::size_t bytes = image.CompressedSize();
    ASSERT_LE(SinglePassSize(picture, 1, 1), target) << "the case must be reachable";
    EXPECT_LE(bytes, target);
    EXPECT_GE(static_cast<double>(bytes), 0.97 * static_cast<double>(target));
    EXPECT_TRUE(image.ResultNotes.empty());
    passes.push_back(image.IterationNumber);
  }
  std::sort(passes.begin(), passes.end());
  EXPECT_LE(passes[passes.size() / 2], 6) << "median passes";
}

TEST(TargetSearch, CachedPassesGiveTheBytesOfAnUncachedPass) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(333, 251, 9));
  image.ProgressiveEncoding = 1;
  image.TargetOn = true;
  image.TargetKind = kTargetRatio;
  image.SetTargetRatio(30);
  image.Compress();
  ASSERT_GT(image.IterationNumber, 1);
  const std::vector<std::uint8_t> searched = image.Data()->Bytes;
  image.CompressPass();  // same final levels, DCT computed afresh
  EXPECT_EQ(image.Data()->Bytes, searched);
}

TEST(TargetSearch, CancelRestoresTheBytesHeldBefore) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(1200, 900));
  image.Compress();
  const auto before = image.Data();
  image.TargetOn = true;
  image.TargetKind = kTargetRatio;
  image.SetTargetRatio(60);
  int reports = 0;
  image.OnProgress = [&reports](TJPEGImage& sender, TProgressStage, int) {
    if (++reports == 3) sender.RequestAbort();
  };
  EXPECT_THROW(image.Compress(), Abort);
  EXPECT_EQ(image.Data(), before);
  EXPECT_FALSE(image.Searching);
}

TEST(TargetSearch, NoTargetRecordsTheAchievedRatio) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(300, 200));
  image.TargetKind = kTargetRatio;
  image.Compress();
  EXPECT_EQ(static_cast<int>(image.TargetRatio), image.ShownRatio());
  EXPECT_GT(image.ShownRatio(), 1);
}

struct TRequest {
  const char* Name;
  int Width, Height;
  bool Progressive;
  int Precision;
  unsigned Restart;
  bool FullControl;
  std::uint8_t Kind;
  float Value;  // ratio, or kilobytes for a size target
};

const TRequest kRequests[] = {
    {"ratio 12", 333, 251, false, 0, 0, false, kTargetRatio, 12},
    {"ratio 40 progressive", 333, 251, true, 0, 0, false, kTargetRatio, 40},
    {"ratio 25 full control", 301, 203, false, 1, 0, true, kTargetRatio, 25},
    {"ratio 90 restart", 257, 129, true, 2, 3, false, kTargetRatio, 90},
    {"size 9 KB", 400, 300, false, 0, 0, false, kTargetSize, 9},
    {"size 4 KB progressive", 400, 300, true, 0, 2, false, kTargetSize, 4},
    {"size 20 KB full control", 400, 300, true, 0, 0, true, kTargetSize, 20},
    {"size 1 KB unreachable", 256, 256, false, 1, 0, false, kTargetSize, 1},
};

void Request(TJPEGImage& image, const TRequest& r) {
  image.Assign(test::MakePhotoLike(r.Width, r.Height, 21));
  image.ProgressiveEncoding = r.Progressive;
  image.SetPrecision(r.Precision);
  image.RestartInterval = r.Restart;
  image.EqualizerFullControl = r.FullControl;
  image.TargetOn = true;
  image.TargetKind = r.Kind;
  if (r.Kind == kTargetRatio) {
    image.SetTargetRatio(r.Value);
  } else {
    image.SetTargetSize(static_cast<std::int32_t>(r.Value));
  }
  image.LoadCurrentProfile();
}

// The sizes the search works on are those of real passes, so it takes the same steps, and the
// file it writes is the real pass of the levels it keeps.
TEST(TargetSearch, SizedCandidatesDecideLikeRealPasses) {
  for (const TRequest& r : kRequests) {
    SCOPED_TRACE(r.Name);
    TJPEGImage real;
    Request(real, r);
    std::vector<std::size_t> realSizes;
    const std::optional<TJPEGProfile> realLevels = SearchLevels(real, [&real, &realSizes] {
      real.CompressPass();
      realSizes.push_back(real.CompressedSize());
      return realSizes.back();
    });
    ASSERT_TRUE(realLevels.has_value());

    TJPEGImage sized;
    Request(sized, r);
    TPassCache cache;
    std::vector<std::size_t> sizedSizes;
    const std::optional<TJPEGProfile> sizedLevels = SearchLevels(sized, [&] {
      sizedSizes.push_back(sized.PassSize(cache));
      return sizedSizes.back();
    });
    ASSERT_TRUE(sizedLevels.has_value());
    EXPECT_EQ(sizedSizes, realSizes);
    EXPECT_EQ(sizedLevels->Base.LumQuality, realLevels->Base.LumQuality);
    EXPECT_EQ(sizedLevels->Base.ChromQuality, realLevels->Base.ChromQuality);
    EXPECT_EQ(sizedLevels->Base.QualityEqualizerBand, realLevels->Base.QualityEqualizerBand);

    // The whole search on a fresh image writes the real pass of the kept levels.
    TJPEGImage searched;
    Request(searched, r);
    searched.Compress();
    ASSERT_TRUE(searched.HasJPEG()) << searched.LastError;
    EXPECT_EQ(searched.IterationNumber, static_cast<int>(realSizes.size()));
    real.CurrentProfile = *realLevels;
    real.CompressPass();
    EXPECT_EQ(searched.Data()->Bytes, real.Data()->Bytes);
    EXPECT_EQ(searched.CurrentProfile.Base.LumQuality, realLevels->Base.LumQuality);
  }
}

// The candidates counted in parts on the worker pool steer the search exactly as one whole
// count does: the same passes and the same file.
TEST(TargetSearch, SplitCountingWritesTheSameFile) {
  const TScopeGuard defaultParts([] { SetWorkParts(0); });
  for (const TRequest& r : kRequests) {
    SCOPED_TRACE(r.Name);
    std::vector<std::uint8_t> whole;
    int wholePasses = 0;
    for (const int parts : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << parts << " parts");
      SetWorkParts(parts);
      TJPEGImage image;
      Request(image, r);
      image.Compress();
      ASSERT_TRUE(image.HasJPEG()) << image.LastError;
      if (parts == 1) {
        whole = image.Data()->Bytes;
        wholePasses = image.IterationNumber;
        continue;
      }
      EXPECT_EQ(image.IterationNumber, wholePasses);
      EXPECT_EQ(image.Data()->Bytes, whole);
    }
  }
}

// A cancel that arrives while a candidate is counted on two threads ends the search with
// Abort, keeps the bytes held before, and leaves the pool serving the next search.
TEST(TargetSearch, CancelDuringASplitCountRestoresTheBytesHeldBefore) {
  const TScopeGuard defaultParts([] { SetWorkParts(0); });
  SetWorkParts(2);
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(640, 480, 6));
  image.Compress();
  const auto before = image.Data();
  image.TargetOn = true;
  image.TargetKind = kTargetRatio;
  image.SetTargetRatio(60);
  // Passes after the first reuse the DCT output and report nothing before their split count,
  // so a cancel at the report that ends pass 2 is first seen inside the count of pass 3.
  const int secondPassDone = SearchProgress(2, image.IterationLimit, 100);
  image.OnProgress = [secondPassDone](TJPEGImage& sender, TProgressStage, int percent) {
    if (percent >= secondPassDone) sender.RequestAbort();
  };
  EXPECT_THROW(image.Compress(), Abort);
  EXPECT_EQ(image.IterationNumber, 3);
  // The count itself stops: a pass on the DCT output reports nothing it could stop at.
  TPassCache cache;
  image.ClearAbort();
  ASSERT_GT(image.PassSize(cache), 0u);
  image.RequestAbort();
  EXPECT_THROW(image.PassSize(cache), Abort);
  EXPECT_EQ(image.Data(), before);
  EXPECT_FALSE(image.Searching);

  image.ClearAbort();
  image.OnProgress = nullptr;
  image.Compress();
  ASSERT_TRUE(image.HasJPEG()) << image.LastError;
  EXPECT_GT(image.IterationNumber, 3) << "the search must run past the pass it was cancelled in";
}

// Of all passes, the search keeps the largest result at or below the target size; only when no
// pass got there does it keep the smallest one above.
TEST(TargetSearch, KeepsTheBestResultAtOrBelowTheTarget) {
  for (const TRequest& r : kRequests) {
    SCOPED_TRACE(r.Name);
    TJPEGImage image;
    Request(image, r);
    TPassCache cache;
    std::vector<std::size_t> sizes;
    SearchLevels(image, [&] {
      sizes.push_back(image.PassSize(cache));
      return sizes.back();
    });
    Request(image, r);
    image.Compress();
    ASSERT_TRUE(image.HasJPEG()) << image.LastError;

    const auto meets = [&image](std::size_t bytes) { return bytes <= TargetBytes(image); };
    std::vector<std::size_t> below;
    for (std::size_t s : sizes) {
      if (meets(s)) below.push_back(s);
    }
    if (below.empty()) {
      EXPECT_EQ(image.CompressedSize(), *std::min_element(sizes.begin(), sizes.end()));
      continue;
    }
    EXPECT_TRUE(meets(image.CompressedSize()));
    EXPECT_EQ(image.CompressedSize(), *std::max_element(below.begin(), below.end()));
  }

  // Sizes that jump over the target between two levels and between two band steps: the search
  // ends on a pass above the target and keeps the largest one below it.
  TJPEGImage image;
  AimAtSize(image, TBitmap(100, 100), 10);
  image.LoadCurrentProfile();
  std::vector<std::size_t> sizes;
  const std::optional<TJPEGProfile> kept = SearchLevels(image, [&] {
    const TJPEGProfile& p = image.CurrentProfile;
    const double steps =
        p.Base.LumQuality + p.Base.ChromQuality + 4.0 * p.Base.QualityEqualizerBand[4];
    sizes.push_back(static_cast<std::size_t>(100 * std::pow(1.3, steps)));
    return sizes.back();
  });
  ASSERT_TRUE(kept.has_value());
  ASSERT_GT(sizes.back(), 10u * 1024) << "the last pass must overshoot";
  std::size_t largestBelow = 0;
  for (const std::size_t size : sizes) {
    if (size <= 10u * 1024) largestBelow = std::max(largestBelow, size);
  }
  ASSERT_GT(largestBelow, 0u);
  const TJPEGProfile& p = *kept;
  const double steps =
      p.Base.LumQuality + p.Base.ChromQuality + 4.0 * p.Base.QualityEqualizerBand[4];
  EXPECT_EQ(static_cast<std::size_t>(100 * std::pow(1.3, steps)), largestBelow);
}

// A size target is the size of the file as written: a resize after the target was set (as a
// profile's resize is replayed after the profile is applied) leaves the kilobytes, not the ratio.
TEST(TargetSearch, ASizeTargetHoldsForThePictureAsItIsCompressed) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(800, 500, 4));
  image.TargetOn = true;
  image.TargetKind = kTargetSize;
  image.SetTargetSize(20);
  image.Bitmap() = test::MakePhotoLike(400, 250, 4);
  image.Compress();
  ASSERT_TRUE(image.HasJPEG());
  EXPECT_EQ(image.Data()->Width, 400);
  EXPECT_FLOAT_EQ(image.TargetRatio, 15.0f);  // round(400 * 250 * 3 / 20480)
  // The search keeps the largest result within the 20 KB; this smooth picture's sizes step
  // by a few kilobytes between levels (a ratio from the 800 x 500 picture gave 5 KB).
  EXPECT_LE(image.CompressedSize(), 20u * 1024);
  EXPECT_GT(image.CompressedSize(), 14u * 1024);
}

}  // namespace
}  // namespace qvl
