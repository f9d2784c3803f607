// Work on JPEG bytes without decoding: the Lossless mode of the pass (the source's coefficients,
// tables, sampling and colour space re-written sequentially) checked coefficient by coefficient
// on real files, lossless turns with edge trimming on an odd-sized photo, and the Original mode
// re-using the source's tables.
#include "engine/JPEGLossless.h"

#include <gtest/gtest.h>

#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"
#include "support/TestData.h"

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace qvl {
namespace {

using test::ReadFileBytes;
using test::TestDataFile;

// A decoded source and a result image made from it, as an image window pairs them.
struct TSourceAndResult {
  TJPEGImage Source;
  TJPEGImage Result;

  explicit TSourceAndResult(const std::vector<std::uint8_t>& bytes) {
    Source.LoadFromBytes(bytes);
    Source.SourceIsJPEG = true;
    Source.Decode();
    Result.Assign(Source);
    Result.LinkSource(Source);
  }
};

class LosslessPassTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LosslessPassTest, RewritesTheSourceCoefficientsSequentially) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(TestDataFile(GetParam()));
  TSourceAndResult pair(bytes);
  TJPEGImage& result = pair.Result;
  result.CompressionMode = kModeLossless;
  result.ProgressiveEncoding = 1;  // never applies to a lossless re-encoding
  result.RestartInterval = 3;
  result.Comments = "lossless";
  result.Compress();
  ASSERT_TRUE(result.HasJPEG()) << result.LastError;

  const test::TDecodedJPEG source = test::ReadCoefficients(bytes);
  const test::TDecodedJPEG written = test::ReadCoefficients(result.Data()->Bytes);
  EXPECT_FALSE(written.Progressive);
  EXPECT_EQ(written.RestartInterval, 3u);
  EXPECT_EQ(written.ColorSpace, source.ColorSpace);
  const bool jfif = source.ColorSpace == JCS_YCbCr || source.ColorSpace == JCS_GRAYSCALE;
  EXPECT_EQ(written.HasJFIF, jfif);
  EXPECT_EQ(written.Tables, source.Tables);
  EXPECT_EQ(result.Data()->Width, source.Width);
  EXPECT_EQ(result.Data()->Height, source.Height);
  ASSERT_EQ(written.Components.size(), source.Components.size());
  for (std::size_t c = 0; c < source.Components.size(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(written.Components[c].H, source.Components[c].H);
    EXPECT_EQ(written.Components[c].V, source.Components[c].V);
    EXPECT_TRUE(written.Components[c].Coefficients == source.Components[c].Coefficients);
  }
  bool comment = false;
  for (const test::TDecodedMarker& m : written.Markers)
    comment |= m.Code == 0xFE && m.Data == "lossless";
  EXPECT_TRUE(comment);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, LosslessPassTest,
                         ::testing::Values("china_444_progressive.jpg", "china_restart1row.jpg",
                                           "flower_small_420_non_interleaved.jpg",
                                           "wood_1001x667_q90.jpg", "solvay1927_1280x881_gray.jpg",
                                           "eveningglow_cmyk_adobe_640x400.jpg"));

TEST(LosslessPass, WithoutASourceJPEGItFailsClearly) {
  TJPEGImage image;
  image.Assign(test::DecodePixels(test::MakeJPEG(16, 16)));
  image.CompressionMode = kModeLossless;
  image.Compress();
  EXPECT_FALSE(image.HasJPEG());
  EXPECT_EQ(image.LastError, "Lossless re-encoding needs the source JPEG file");
}

struct TTurnCase {
  const char* Name;
  int Rotation;
  int Width, Height;  // after trimming the edge blocks that cannot be turned
};

class LosslessTurnTest : public ::testing::TestWithParam<TTurnCase> {};

// 1001 x 667 with 2x1 luma sampling (MCUs of 16 x 8): partial MCUs on the right and bottom.
TEST_P(LosslessTurnTest, OddSizedPhotoTurnsIntoACorrectTrimmedPicture) {
  const TTurnCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = ReadFileBytes(TestDataFile("wood_1001x667_q90.jpg"));
  TJPEGImage image;
  image.LoadFromBytes(bytes);
  TModifyEntry turn;
  turn.ModifyType = kModRotate;
  turn.Value1 = c.Rotation;
  std::string error;
  ASSERT_TRUE(LosslessTransform(image, turn, false, &error)) << error;
  ASSERT_EQ(image.Data()->Width, c.Width);
  ASSERT_EQ(image.Data()->Height, c.Height);

  // The kept part of the source is its top-left corner; turned, it must match the result.
  const bool quarter = c.Rotation != 3;
  const TBitmap kept = test::Crop(test::DecodePixels(bytes), quarter ? c.Height : c.Width,
                                  quarter ? c.Width : c.Height);
  const TBitmap expected = test::Rotate(kept, c.Rotation);
  const TBitmap turned = test::DecodePixels(image.Data()->Bytes);
  EXPECT_LE(test::MaxDifference(turned, expected), 6);
  EXPECT_LT(test::MeanDifference(turned, expected), 0.5);
  RecordProperty("mean_difference", std::to_string(test::MeanDifference(turned, expected)));
  RecordProperty("max_difference", std::to_string(test::MaxDifference(turned, expected)));
}

INSTANTIATE_TEST_SUITE_P(Rotations, LosslessTurnTest,
                         ::testing::Values(TTurnCase{"Clockwise", 1, 664, 1001},
                                           TTurnCase{"CounterClockwise", 2, 667, 992},
                                           TTurnCase{"HalfTurn", 3, 992, 664}),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(LosslessTransform, ReadsTheSourceObjectAndReplacesTheChosenBytes) {
  const std::vector<std::uint8_t> bytes = test::MakeJPEG(64, 32);
  TModifyEntry turn;
  turn.ModifyType = kModRotate;
  turn.Value1 = 1;

  TJPEGImage source, image;
  source.LoadFromBytes(bytes);
  image.LoadFromBytes(test::MakeJPEG(16, 16));
  image.SourceImage = &source;
  ASSERT_TRUE(LosslessTransform(image, turn, true));
  EXPECT_EQ(source.Data()->Width, 32);  // the source turned
  EXPECT_EQ(image.Data()->Width, 16);   // the image's own bytes untouched
  ASSERT_TRUE(LosslessTransform(image, turn, false));
  EXPECT_EQ(image.Data()->Width, 64);  // the (turned) source turned again, into the image

  TModifyEntry crop;
  crop.ModifyType = kModCrop;
  TJPEGImage copy;
  copy.LoadFromBytes(bytes);
  ASSERT_TRUE(LosslessTransform(copy, crop, false));
  EXPECT_EQ(copy.Data()->Width, 64);
  EXPECT_TRUE(test::ReadCoefficients(copy.Data()->Bytes).Components[0].Coefficients ==
              test::ReadCoefficients(bytes).Components[0].Coefficients);
}

TEST(LosslessTransform, FailureLeavesTheBytesAsTheyWere) {
  TJPEGImage image;
  std::vector<std::uint8_t> damaged = test::MakeJPEG(32, 32);
  damaged.resize(20);
  image.SetJPEGData(std::make_shared<TJPEGData>(TJPEGData{damaged, 32, 32, false}));
  TModifyEntry turn;
  turn.ModifyType = kModRotate;
  turn.Value1 = 3;
  std::string error;
  EXPECT_FALSE(LosslessTransform(image, turn, false, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(image.Data()->Bytes, damaged);
}

struct TEdgeCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;  // with EXIF orientation 6
  bool AutoRotate;
  int Rotation;  // of the user's turn, after the auto-rotation
  int TrimmedWidth, TrimmedHeight;
  const char* Dropped;  // as the note tells it
};

std::vector<TEdgeCase> EdgeCases() {
  const auto oriented = [](std::vector<std::uint8_t> jpeg, int w, int h) {
    return test::WithSegments(jpeg, {{0xE1, test::MakeExifText({6, 2, 72, 72, w, h, ""})}}, false);
  };
  // The photo has MCUs of 16 x 8, the small picture of 8 x 8: a clockwise turn drops the rows
  // below the last whole MCU row; a counter-clockwise one the columns right of the last whole
  // MCU column.
  const std::vector<std::uint8_t> photo =
      oriented(ReadFileBytes(TestDataFile("wood_1001x667_q90.jpg")), 1001, 667);
  const std::vector<std::uint8_t> small = oriented(test::MakeJPEG(17, 9, 1, 1), 17, 9);
  return {
      {"1001 x 667, auto-rotated", photo, true, kRotateNone, 664, 1001, "3 rows and 0 columns"},
      {"17 x 9, auto-rotated", small, true, kRotateNone, 8, 17, "1 row and 0 columns"},
      {"17 x 9, turned counter-clockwise", small, false, kRotateCounterClockwise, 9, 16,
       "0 rows and 1 column"},
  };
}

bool HasNote(const TJPEGImage& image, const std::string& part) {
  for (const std::string& note : image.ResultNotes) {
    if (note.find(part) != std::string::npos) return true;
  }
  return false;
}

// A turn that cannot keep the partial edge blocks trims them and says how many rows and columns
// went; with ExactRotation the picture is decoded, turned and re-encoded with its own tables
// instead, keeping every pixel, and the note says it is not lossless.
TEST(EdgeBlocks, TrimmedTurnsAreNotedAndExactTurnsKeepEveryPixel) {
  for (const TEdgeCase& c : EdgeCases()) {
    for (const bool exact : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Name << (exact ? ", exact" : ", trimmed"));
      TJPEGImage image;
      image.LoadFromBytes(c.Bytes);
      image.SourceIsJPEG = true;
      image.DoAutoRotate = c.AutoRotate;
      image.ExactRotation = exact;
      ASSERT_NE(image.Decode(), nullptr);
      TModifyEntry turn;
      turn.ModifyType = kModRotate;
      turn.Value1 = c.Rotation;
      if (c.Rotation != kRotateNone) {
        ASSERT_TRUE(LosslessTransform(image, turn, false));
      }

      const TBitmap source = test::DecodePixels(c.Bytes);
      const TBitmap whole = test::Rotate(
          test::Rotate(source, c.AutoRotate ? kRotateClockwise : kRotateNone), c.Rotation);
      const test::TDecodedJPEG written = test::ReadCoefficients(image.Data()->Bytes);
      if (!exact) {
        EXPECT_EQ(written.Width, c.TrimmedWidth);
        EXPECT_EQ(written.Height, c.TrimmedHeight);
        EXPECT_TRUE(HasNote(image, std::string("dropped ") + c.Dropped + " of edge pixels"))
            << c.Dropped;
        continue;
      }
      ASSERT_EQ(written.Width, whole.Width());
      ASSERT_EQ(written.Height, whole.Height());
      EXPECT_TRUE(HasNote(image, "not lossless"));
      EXPECT_FALSE(HasNote(image, "dropped"));
      EXPECT_EQ(written.Tables[0], test::ReadCoefficients(c.Bytes).Tables[0]);
      // A second compression with the source's tables (quality 75 for the small picture) costs a
      // few levels on average; a picture turned the wrong way differs by far more.
      const TBitmap turned = test::DecodePixels(image.Data()->Bytes);
      const double difference = test::MeanDifference(turned, whole);
      EXPECT_LT(difference, 5.0);
      EXPECT_GT(test::MeanDifference(turned, test::Rotate(whole, kRotateHalf)), 4 * difference);
    }
  }
}

TEST(OriginalMode, ReEncodesWithTheSourceTablesAndSampling) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(TestDataFile("flower_q85_422_760x508.jpg"));
  TSourceAndResult pair(bytes);
  TJPEGImage& result = pair.Result;
  result.CompressionMode = kModeOriginal;
  result.Compress();
  ASSERT_TRUE(result.HasJPEG()) << result.LastError;
  const test::TDecodedJPEG source = test::ReadCoefficients(bytes);
  const test::TDecodedJPEG written = test::ReadCoefficients(result.Data()->Bytes);
  EXPECT_EQ(written.Tables[0], source.Tables[0]);
  EXPECT_EQ(written.Tables[1], source.Tables[1]);
  // A 2x1 source reports precision 0, so Original mode writes luma 2x2.
  EXPECT_EQ(written.Components[0].H, 2);
  EXPECT_EQ(written.Components[0].V, 2);
}

}  // namespace
}  // namespace qvl
