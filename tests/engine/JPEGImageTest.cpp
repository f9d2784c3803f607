// The compression pass: checked against libjpeg's own compressor given the same tables and
// options, plus the image object's contracts (failures, cancel, progress, settings helpers).
#include "engine/JPEGImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ForwardTransform.h"
#include "support/JPEGTestTools.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::ReadCoefficients;

// One oracle case. Precision goes to SetPrecision to pick the sampling factors, Restart is the
// restart interval, Order is the row order of the generated picture, and the two qualities set the
// luma and chroma tables.
struct TOracleCase {
  const char* Name;
  int Width, Height;
  int Precision;
  bool Grayscale, Progressive;
  unsigned Restart;
  TBitmap::RowOrder Order;
  int LumQuality, ChromQuality;
};

class PassOracleTest : public ::testing::TestWithParam<TOracleCase> {};

// Our coefficients must equal libjpeg's everywhere except at exact rounding ties
// (|c| = (2k+1) * 4Q), where libjpeg rounds away from zero and we round to even.
TEST_P(PassOracleTest, MatchesLibjpegExceptAtTies) {
  const TOracleCase& tc = GetParam();
  const TBitmap picture = test::MakePhotoLike(tc.Width, tc.Height, 7, tc.Order);
  TJPEGImage image;
  // The image gets a clone, so picture stays untouched for the reference compressor and the DCT
  // cache below.
  image.Assign(picture.Clone());
  image.Base.LumQuality = static_cast<std::uint8_t>(tc.LumQuality);
  image.Base.ChromQuality = static_cast<std::uint8_t>(tc.ChromQuality);
  image.SetPrecision(tc.Precision);
  image.Grayscale = tc.Grayscale;
  image.ProgressiveEncoding = tc.Progressive;
  image.RestartInterval = tc.Restart;
  image.Compress();
  ASSERT_TRUE(image.HasJPEG()) << image.LastError;
  const std::vector<std::uint8_t>& ours = image.Data()->Bytes;

  // The reference is given the very tables read back from our file, so both sides quantize with
  // the same values whatever the qualities produce.
  const test::TDecodedJPEG mine = ReadCoefficients(ours);
  test::TReferenceOptions options;
  for (int slot = 0; slot < (tc.Grayscale ? 1 : 2); ++slot) {
    ASSERT_EQ(mine.Tables[static_cast<std::size_t>(slot)].size(), 64u);
    std::copy(mine.Tables[static_cast<std::size_t>(slot)].begin(),
              mine.Tables[static_cast<std::size_t>(slot)].end(),
              options.Tables[static_cast<std::size_t>(slot)].begin());
  }
  // A grey file has only table 0, so slot 1 repeats it for the reference.
  options.Tables[1] = tc.Grayscale ? options.Tables[0] : options.Tables[1];
  // The sampling factors are read from the image after Compress and flattened into H, V pairs per
  // component.
  for (int c = 0; c < 3; ++c) {
    options.Sampling[static_cast<std::size_t>(2 * c)] =
        image.Sampling[static_cast<std::size_t>(c)].H;
    options.Sampling[static_cast<std::size_t>(2 * c + 1)] =
        image.Sampling[static_cast<std::size_t>(c)].V;
  }
  options.Grayscale = tc.Grayscale;
  options.Progressive = tc.Progressive;
  options.RestartInterval = tc.Restart;
  const test::TDecodedJPEG reference = ReadCoefficients(test::ReferenceCompress(picture, options));

  EXPECT_EQ(mine.Progressive, tc.Progressive);
  EXPECT_EQ(mine.RestartInterval, tc.Restart);
  ASSERT_EQ(mine.Components.size(), tc.Grayscale ? 1u : 3u);
  ASSERT_EQ(reference.Components.size(), mine.Components.size());

  // Our own DCT output tells which coefficients are exact ties.
  TDCTCache dct;
  // The geometry follows the image's chosen sampling, so the cache's block rows line up with the
  // decoded components checked below.
  const TFrameGeometry frame =
      ComputeFrameGeometry(tc.Width, tc.Height, tc.Grayscale, image.Sampling);
  dct.Build(
      frame, [&picture](int y) { return picture.ScanLine(y); }, nullptr);

  long ties = 0, differences = 0, total = 0;
  for (std::size_t c = 0; c < mine.Components.size(); ++c) {
    const test::TDecodedComponent& a = mine.Components[c];
    const test::TDecodedComponent& b = reference.Components[c];
    ASSERT_EQ(a.H, b.H);
    ASSERT_EQ(a.V, b.V);
    ASSERT_EQ(a.WidthInBlocks, frame.Components[c].WidthInBlocks);
    ASSERT_EQ(a.HeightInBlocks, frame.Components[c].HeightInBlocks);
    const std::vector<std::uint16_t>& table = mine.Tables[static_cast<std::size_t>(a.QuantTable)];
    for (int by = 0; by < a.HeightInBlocks; ++by) {
      const std::int16_t* blocks = dct.BlockRow(static_cast<int>(c), by);
      for (int bx = 0; bx < a.WidthInBlocks; ++bx) {
        for (int k = 0; k < 64; ++k) {
          ++total;
          const int coefficient = blocks[64 * bx + k];
          // The DCT output is 8 times the true coefficient, so quantization divides by 8Q, and a
          // tie leaves a remainder of 4Q. With Q = 10, q8 = 80, and a DCT value of 200 gives 200 %
          // 80 = 40: a tie at 2.5, where libjpeg writes 3 and round-to-even writes 2.
          const int q8 = 8 * table[static_cast<std::size_t>(k)];
          const bool tie = std::abs(coefficient) % q8 == q8 / 2;
          ties += tie;
          // Equal values need nothing more. Any difference must be a tie, and our side of it must
          // be even.
          if (a.At(bx, by, k) == b.At(bx, by, k)) continue;
          ++differences;
          ASSERT_TRUE(tie) << "component " << c << " block " << bx << "," << by << " k " << k
                           << ": ours " << a.At(bx, by, k) << ", libjpeg " << b.At(bx, by, k)
                           << ", DCT " << coefficient << ", Q "
                           << table[static_cast<std::size_t>(k)];
          EXPECT_EQ(a.At(bx, by, k) % 2, 0) << "a tie must round to even";
        }
      }
    }
  }
  // The counts are recorded as test properties for the report.
  RecordProperty("coefficients", std::to_string(total));
  RecordProperty("differences_at_ties", std::to_string(differences));
  EXPECT_LE(differences, ties);
}

// The sizes are mostly not multiples of 8. The cases also cover a single pixel, grey, progressive,
// restart intervals and bottom-up rows, across the three precisions and a range of qualities.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PassOracleTest,
    ::testing::Values(
        TOracleCase{"Odd35x39Normal", 35, 39, 0, false, false, 0, TBitmap::RowOrder::TopDown, 50,
                    50},
        TOracleCase{"Odd41x35HighBottomUp", 41, 35, 1, false, false, 0, TBitmap::RowOrder::BottomUp,
                    70, 40},
        TOracleCase{"Odd35x39Low", 35, 39, 2, false, false, 0, TBitmap::RowOrder::TopDown, 90, 60},
        TOracleCase{"OnePixelNormal", 1, 1, 0, false, false, 0, TBitmap::RowOrder::TopDown, 50, 50},
        TOracleCase{"OnePixelLow", 1, 1, 2, false, false, 0, TBitmap::RowOrder::TopDown, 50, 50},
        TOracleCase{"Grayscale41x35", 41, 35, 0, true, false, 0, TBitmap::RowOrder::BottomUp, 80,
                    50},
        TOracleCase{"Progressive301x203", 301, 203, 0, false, true, 0, TBitmap::RowOrder::TopDown,
                    60, 45},
        TOracleCase{"ProgressiveGray97x61", 97, 61, 1, true, true, 0, TBitmap::RowOrder::TopDown,
                    95, 95},
        TOracleCase{"Restart257x129High", 257, 129, 1, false, false, 3, TBitmap::RowOrder::TopDown,
                    30, 20},
        TOracleCase{"RestartProgressive200x150Low", 200, 150, 2, false, true, 1,
                    TBitmap::RowOrder::BottomUp, 99, 99}),
    [](const ::testing::TestParamInfo<TOracleCase>& p) { return std::string(p.param.Name); });

// A sequential pass codes with tables from our own statistics in one libjpeg pass: the file
// is the one libjpeg's own optimized coding makes of the same coefficients.
TEST(CompressPass, OwnSequentialTablesGiveTheLibrarysOptimizedFile) {
  // The cases vary size, precision, grey, restart interval and quality, including the extremes 1
  // and 100; each picture uses seed 4.
  struct Case {
    const char* Name;
    int Width, Height, Precision;
    bool Grayscale;
    unsigned Restart;
    int Quality;
  };
  const Case cases[] = {
      {"normal", 35, 39, 0, false, 0, 50},       {"high with restarts", 41, 35, 1, false, 3, 80},
      {"low", 123, 77, 2, false, 1, 30},         {"grey with restarts", 97, 61, 0, true, 5, 95},
      {"quality 100", 64, 48, 0, false, 0, 100}, {"quality 1", 80, 64, 1, false, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    image.Assign(test::MakePhotoLike(c.Width, c.Height, 4));
    image.SetPrecision(c.Precision);
    image.Grayscale = c.Grayscale;
    image.RestartInterval = c.Restart;
    image.Base.LumQuality = image.Base.ChromQuality = static_cast<std::uint8_t>(c.Quality);
    image.Compress();
    ASSERT_TRUE(image.HasJPEG()) << image.LastError;
    // Our bytes must equal, byte for byte, what the recode helper makes of them, so any difference
    // in Huffman tables or entropy coding fails the test.
    EXPECT_EQ(image.Data()->Bytes, test::RecodeWithLibraryTables(image.Data()->Bytes));
  }
}

// A pass that uses up its bitmap gives back rows as it goes (several bands of a picture this
// tall), yet writes the same bytes as one that keeps it; a target search keeps the bitmap.
TEST(CompressPass, UsingUpTheBitmapGivesTheSameBytes) {
  // Filter is a prefilter number and Rdo the rate-distortion switch; Target turns on a size search
  // with a target of 60.
  struct Case {
    const char* Name;
    TBitmap::RowOrder Order;
    int Precision;
    bool Grayscale, Progressive;
    std::int32_t Filter;  // prefilter number, 0 for none
    std::uint8_t Rdo;
    bool Target;
  };
  constexpr auto kTopDown = TBitmap::RowOrder::TopDown;
  constexpr auto kBottomUp = TBitmap::RowOrder::BottomUp;
  const Case cases[] = {
      {"4:2:0", kTopDown, 0, false, false, 0, 0, false},
      {"bottom-up 4:4:4 progressive", kBottomUp, 1, false, true, 0, 0, false},
      {"grey bottom-up", kBottomUp, 0, true, false, 0, 0, false},
      {"prefilter", kTopDown, 0, false, false, 2, 0, false},
      {"rate-distortion", kBottomUp, 0, false, false, 0, 1, false},
      {"target search", kTopDown, 0, false, false, 0, 0, true},
  };
  // One 701x1603 picture is copied below into a bitmap of each case's row order, so every case
  // starts from the same pixels.
  const TBitmap picture = test::MakePhotoLike(701, 1603, 5, kTopDown);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap source(picture.Width(), picture.Height(), c.Order);
    CopyPixels(picture, source);
    std::vector<std::uint8_t> bytes[2];
    // The same source is compressed once keeping the bitmap and once consuming it; bytes[false]
    // and bytes[true] collect the two results.
    for (const bool consume : {false, true}) {
      TJPEGImage image;
      image.Assign(source.Clone());
      image.ConsumeBitmap = consume;
      image.SetPrecision(c.Precision);
      image.Grayscale = c.Grayscale;
      image.ProgressiveEncoding = c.Progressive;
      image.Base.ActiveFilter = c.Filter;
      image.RateDistortionOptimization = c.Rdo;
      image.TargetOn = c.Target;
      if (c.Target) image.SetTargetSize(60);
      image.Compress();
      ASSERT_TRUE(image.HasJPEG()) << image.LastError;
      // Afterwards the bitmap is empty exactly when it was consumed and no target search ran.
      EXPECT_EQ(image.Bitmap().Empty(), consume && !c.Target);
      bytes[consume] = image.Data()->Bytes;
    }
    EXPECT_EQ(bytes[1], bytes[0]);
  }
}

// With no bitmap, Compress returns quietly: no bytes, no error text and not a single progress
// call.
TEST(CompressPass, EmptyBitmapProducesNothingAndReportsNothing) {
  TJPEGImage image;
  int reports = 0;
  image.OnProgress = [&reports](TJPEGImage&, TProgressStage, int) { ++reports; };
  image.Compress();
  EXPECT_FALSE(image.HasJPEG());
  EXPECT_EQ(image.CompressedSize(), 0u);
  EXPECT_TRUE(image.LastError.empty());
  EXPECT_EQ(reports, 0);
}

// A first successful pass shows that a failing one drops existing bytes. Compress itself does not
// throw for a width of 65501: it stores the library's message in LastError. CompressPass called
// directly throws EQvlError instead.
TEST(CompressPass, PictureBeyondJPEGLimitFailsWithLibraryMessageAndLeavesNoBytes) {
  TJPEGImage image;
  image.Assign(test::MakeFlat(64, 16, 0x808080));
  image.Compress();
  ASSERT_TRUE(image.HasJPEG());

  image.Assign(TBitmap(65501, 1));
  image.Compress();
  EXPECT_FALSE(image.HasJPEG());
  EXPECT_EQ(image.LastError, "Maximum supported image dimension is 65500 pixels");

  image.LoadCurrentProfile();
  EXPECT_THROW(image.CompressPass(), EQvlError);
}

// A cancel requested at Starting makes Compress throw Abort, and the image keeps the same data
// holder, not merely one of the same size.
TEST(CompressPass, CancelKeepsThePreviousBytesAndPassesTheAbortOn) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(640, 480));
  image.Compress();
  ASSERT_TRUE(image.HasJPEG());
  const std::shared_ptr<TJPEGData> before = image.Data();

  // The quality changes so that a finished pass would have produced other bytes.
  image.Base.LumQuality = 90;
  image.OnProgress = [](TJPEGImage& sender, TProgressStage stage, int) {
    if (stage == TProgressStage::Starting) sender.RequestAbort();
  };
  EXPECT_THROW(image.Compress(), Abort);
  EXPECT_EQ(image.Data(), before);
  EXPECT_EQ(image.Data()->Bytes.size(), before->Bytes.size());
}

// A 3000x2000 picture gives enough reports to check their order: Starting first, Ending with 100
// last, and every report from the third to the one before last Running with a higher percent than
// the report before it.
TEST(CompressPass, ProgressRunsFromStartingToEndingWithRisingPercentages) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(3000, 2000));
  std::vector<std::pair<TProgressStage, int>> reports;
  image.OnProgress = [&reports](TJPEGImage&, TProgressStage stage, int percent) {
    reports.emplace_back(stage, percent);
  };
  image.Compress();
  ASSERT_TRUE(image.HasJPEG());
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().first, TProgressStage::Starting);
  EXPECT_EQ(reports.back(), std::make_pair(TProgressStage::Ending, 100));
  // The loop starts at 2, so the second report is not checked for Running but serves as the
  // baseline for the third.
  for (std::size_t i = 2; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].first, TProgressStage::Running);
    EXPECT_GT(reports[i].second, reports[i - 1].second);
  }
}

// With this mask, the EXIF text, the slot-2 text and the comment are all written, and the kept
// EXIF block takes the place of the JFIF header. With 0x10000 alone, JFIF returns with 96 dots per
// inch.
TEST(CompressPass, KeptMarkersAndJFIFFollowTheKeepMask) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(48, 32));
  // The explicit length keeps the zero bytes of the EXIF header; 20 filler bytes follow.
  image.MarkerTexts[1] = std::string("Exif\0\0MM", 8) + std::string(20, 'x');
  // This text comes out as two markers, A and B: the file splits it at @@@QVL@@@.
  image.MarkerTexts[2] = "A@@@QVL@@@B";
  image.MarkerTexts[kCommentMarkerIndex] = "one\r\ntwo";
  // Comments is written before the kept comment text, joined by CR LF: mine, then one and two.
  image.Comments = "mine";
  image.KeepJPEGDataMask = 0x10000 | 0x4 | 0x2;
  image.Compress();
  ASSERT_TRUE(image.HasJPEG());
  test::TDecodedJPEG file = ReadCoefficients(image.Data()->Bytes);
  EXPECT_FALSE(file.HasJFIF) << "a kept EXIF block replaces the JFIF header";
  ASSERT_EQ(file.Markers.size(), 4u);
  EXPECT_EQ(file.Markers[0].Code, 0xE1);
  EXPECT_EQ(file.Markers[1].Data, "A");
  EXPECT_EQ(file.Markers[2].Data, "B");
  EXPECT_EQ(file.Markers[3].Code, 0xFE);
  EXPECT_EQ(file.Markers[3].Data, "mine\r\none\r\ntwo");

  image.KeepJPEGDataMask = 0x10000;
  image.Compress();
  file = ReadCoefficients(image.Data()->Bytes);
  EXPECT_TRUE(file.HasJFIF);
  EXPECT_EQ(file.XDensity, 96);
  EXPECT_EQ(file.DensityUnit, 1);
}

// In kModeOriginal, a non-JPEG source picks its own sampling. A small picture and a large
// two-colour one get precision 1 (all factors 1, per the precision test below), and a large
// picture with many colours gets precision 0.
TEST(CompressPass, OriginalModeChoosesSamplingForANonJPEGSource) {
  struct Case {
    const char* Name;
    TBitmap Picture;
    int Precision;
  };
  const Case cases[] = {
      {"small picture: full chroma", test::MakePhotoLike(100, 100), 1},
      {"large, many colours: normal", test::MakePhotoLike(200, 100), 0},
      {"large, two colours: full chroma", test::MakeCheckerboard(200, 100, 8, 0xFF0000, 0x00FF00),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    image.Assign(c.Picture.Clone());
    image.CompressionMode = kModeOriginal;
    image.Compress();
    ASSERT_TRUE(image.HasJPEG()) << image.LastError;
    EXPECT_EQ(image.GetPrecision(), c.Precision);
  }
}

// Width and height come only from the data. Both setters throw, the width setter with the message
// checked here.
TEST(JPEGImage, SizeCannotBeSetDirectly) {
  TJPEGImage image;
  try {
    image.SetWidth(10);
    FAIL() << "setting the width must fail";
  } catch (const EQvlError& e) {
    EXPECT_STREQ(e.what(), "Cannot change the size of a JPEG image");
  }
  EXPECT_THROW(image.SetHeight(10), EQvlError);
}

// Assigning another image makes the two compare equal and their bitmaps compare equal, clears the
// target's modifications and sets ReadMarkers. Assigning a bitmap afterwards ends the equality and
// leaves no JPEG.
TEST(JPEGImage, AssignSharesTheHolderOfAnotherImageAndCopiesABitmapIntoAFreshOne) {
  TJPEGImage first;
  first.Assign(test::MakePhotoLike(16, 16));
  first.Compress();
  TJPEGImage second;
  second.Modifications.AddModifier(kModBrightness, 10, 0, 0, false, false);
  second.Assign(first);
  EXPECT_TRUE(second.Equals(first));
  EXPECT_EQ(second.Modifications.Count(), 0);
  EXPECT_TRUE(second.ReadMarkers);
  EXPECT_EQ(second.Bitmap(), first.Bitmap());

  second.Assign(test::MakeFlat(8, 8, 0));
  EXPECT_FALSE(second.Equals(first));
  EXPECT_FALSE(second.HasJPEG());
}

// Precision 0 gives 2x2 luma with 1x1 chroma, 1 makes every factor 1x1, and 2 gives 1x1 luma with
// 2x2 chroma. An unknown value leaves the factors alone, so case 7 relies on running after case 2
// on the same image. A grey image reads 0 whatever its factors.
TEST(JPEGImage, PrecisionSetsAndReadsSamplingFactors) {
  struct Case {
    int Set;
    std::array<TSampling, 3> Expected;
    int Read;
  };
  const Case cases[] = {
      {0, {TSampling{2, 2}, TSampling{1, 1}, TSampling{1, 1}}, 0},
      {1, {TSampling{1, 1}, TSampling{1, 1}, TSampling{1, 1}}, 1},
      {2, {TSampling{1, 1}, TSampling{2, 2}, TSampling{2, 2}}, 2},
      {7, {TSampling{1, 1}, TSampling{2, 2}, TSampling{2, 2}}, 2},  // unknown value: unchanged
  };
  TJPEGImage image;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Set);
    image.SetPrecision(c.Set);
    EXPECT_EQ(image.Sampling, c.Expected);
    EXPECT_EQ(image.GetPrecision(), c.Read);
  }
  image.Grayscale = 1;
  EXPECT_EQ(image.GetPrecision(), 0);
}

// ResetPart answers false on a fresh image and true for each group after one of its settings
// changes. The reset restores defaults such as quality 50, filter value 50 and radius 5.
TEST(JPEGImage, ResetPartReportsWhetherAnythingChanged) {
  const TResetPart settingGroups[] = {kResetBaseLevels,   kResetSelLevels,     kResetBaseEqualizer,
                                      kResetSelEqualizer, kResetBasePrefilter, kResetSelPrefilter};
  TJPEGImage image;
  for (TResetPart part : settingGroups) EXPECT_FALSE(image.ResetPart(part)) << int{part};
  EXPECT_FALSE(image.ResetPart(kResetOverlays));
  image.Base.LumQuality = 60;
  // Among the selected settings changed here, only SelThreshold belongs to the levels, so it alone
  // makes kResetSelLevels report a change in the loop below.
  image.SelThreshold = 10;
  image.Base.QualityEqualizerBand[3] = 5;
  image.Selected.QualityEqualizerBand[0] = -5;
  image.Base.ActiveFilter = 2;
  image.Base.FilterValues[1] = 10;
  image.Selected.ActiveFilter = 1;
  image.AddOverlay();
  for (TResetPart part : settingGroups) EXPECT_TRUE(image.ResetPart(part)) << int{part};
  EXPECT_FALSE(image.ResetPart(kResetOverlays));
  EXPECT_TRUE(image.OverlayList.empty());
  EXPECT_EQ(image.Base.LumQuality, 50);
  EXPECT_EQ(image.Base.FilterValues[1], 50);
  EXPECT_EQ(image.Base.FilterRadius, 5);
  // The selected areas' levels alone, the threshold already at its default.
  image.Selected.ChromQuality = 20;
  EXPECT_TRUE(image.ResetPart(kResetSelLevels));
  EXPECT_EQ(image.Selected.ChromQuality, 50);
}

// LinkSource copies the source's marker texts, density, orientation and quantization tables,
// points SourceImage at the source and marks it as a JPEG. The result keeps its own keep mask.
TEST(JPEGImage, LinkSourceTakesTheSourcesFactsButKeepsItsOwnKeepMask) {
  TJPEGImage source;
  source.MarkerTexts[kCommentMarkerIndex] = "from the camera";
  source.XDensity = 300;
  source.ExifOrientation = TExifOrientation::QuarterClockwise;
  source.SourceQuantTables.assign(64, 7);
  source.KeepJPEGDataMask = 0;
  TJPEGImage result;
  result.KeepJPEGDataMask = kKeepExifBit | kKeepCommentBit;
  result.LinkSource(source);
  EXPECT_EQ(result.SourceImage, &source);
  EXPECT_TRUE(result.SourceIsJPEG);
  EXPECT_EQ(result.MarkerTexts[kCommentMarkerIndex], "from the camera");
  EXPECT_EQ(result.XDensity, 300);
  EXPECT_EQ(result.ExifOrientation, TExifOrientation::QuarterClockwise);
  EXPECT_EQ(result.SourceQuantTables, source.SourceQuantTables);
  EXPECT_FALSE(result.ReadMarkers);  // the texts came from the source, not from own bytes
  EXPECT_EQ(result.KeepJPEGDataMask, kKeepExifBit | kKeepCommentBit);
}

// Starting from lossless, a source that is not a JPEG falls back with reason bit 1, an applied
// correction with 2 and a pending one with 4. The bits add up, giving 6 for both; a rotation alone
// keeps lossless with no reason. Every case clears NewProfileApplied.
TEST(JPEGImage, ResolveModeFallsBackFromLosslessWithReasons) {
  struct Case {
    const char* Name;
    bool SourceIsJPEG;
    std::vector<TModifyEntry> Entries;
    std::uint8_t Mode;
    std::uint32_t Reasons;
  };
  // The last field marks an entry as applied: 0 for pending, 1 for applied.
  const TModifyEntry pendingBrightness{10, 0, 0, 0, kModBrightness, 0};
  const TModifyEntry appliedContrast{10, 0, 0, 0, kModContrast, 1};
  const TModifyEntry rotation{1, 0, 0, 0, kModRotate, 0};
  const Case cases[] = {
      {"not a JPEG", false, {}, kModeOriginal, 1},
      {"rotation only", true, {rotation}, kModeLossless, 0},
      {"pending correction", true, {pendingBrightness}, kModeOriginal, 4},
      {"applied correction", true, {appliedContrast}, kModeOriginal, 2},
      {"both", true, {pendingBrightness, appliedContrast}, kModeOriginal, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    image.CompressionMode = kModeLossless;
    image.SourceIsJPEG = c.SourceIsJPEG;
    image.Modifications.SetEntries(c.Entries);
    image.NewProfileApplied = true;
    image.ResolveMode();
    EXPECT_EQ(image.CompressionMode, c.Mode);
    EXPECT_EQ(image.ModeReasons, c.Reasons);
    EXPECT_FALSE(image.NewProfileApplied);
  }
}

// The arithmetic below takes TargetSize in units of 1024 bytes and the ratio against 3 bytes per
// pixel. Both conversions come out as whole numbers, 29 and 234.
TEST(JPEGImage, TargetConversions) {
  TJPEGImage image;
  image.Assign(TBitmap(1000, 1000));
  image.TargetKind = kTargetSize;
  image.SetTargetSize(100);
  EXPECT_EQ(image.TargetSize, 100);
  EXPECT_FLOAT_EQ(image.TargetRatio, 29.0f);  // 3,000,000 / 102,400 = 29.3
  image.TargetKind = kTargetRatio;
  image.SetTargetRatio(12.5f);
  EXPECT_EQ(image.TargetSize, 234);  // 3,000,000 / 12,800 = 234.375
}

}  // namespace
}  // namespace qvl
