// Decoding JPEG sources into a TJPEGImage: the facts a source leaves in the image (sampling,
// progressive and grey-scale flags, quantization tables, density), pixels checked against
// libjpeg's own decoder, scaled decoding and probing, the preview scale choice, auto-rotation
// on real EXIF-rotated photographs, CMYK files and the stored form.
#include "engine/JPEGDecode.h"

#include <gtest/gtest.h>

#include <sstream>

#include <magick/api.h>

#include "engine/JPEGReader.h"
#include "metadata/Exif.h"
#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"
#include "support/TestData.h"

namespace qvl {
namespace {

using test::ReadFileBytes;
using test::TestDataFile;

// Returns the same image after LoadFromBytes, so a test can load and decode in one expression, as
// in Loaded(full, bytes).Decode().
TJPEGImage& Loaded(TJPEGImage& image, const std::vector<std::uint8_t>& bytes) {
  image.LoadFromBytes(bytes);
  return image;
}

// One real file and the facts its decode must leave: the luma sampling factors, the progressive
// and grey flags, and the precision GetPrecision reports. In the table below, for example, 1x1 and
// 1x2 luma read as 1, while 2x2 and 2x1 read as 0.
struct TSourceCase {
  const char* File;
  TSampling Luma;
  bool Progressive, Grayscale;
  int Precision;
};

class DecodeSourceTest : public ::testing::TestWithParam<TSourceCase> {};

// Checks the image against ReadCoefficients' own parse of the same bytes for size, flags and
// quantization tables, and the decoded bitmap against DecodePixels' output pixel for pixel; the
// decoder must also leave no messages.
TEST_P(DecodeSourceTest, LeavesTheSourceFactsAndDecodesLikeLibjpeg) {
  const TSourceCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = ReadFileBytes(TestDataFile(c.File));
  TJPEGImage image;
  Loaded(image, bytes);
  const TBitmap* bitmap = image.Decode();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(image.DecoderMessages.empty());

  const test::TDecodedJPEG file = test::ReadCoefficients(bytes);
  EXPECT_EQ(image.Data()->Width, file.Width);
  EXPECT_EQ(image.Data()->Height, file.Height);
  EXPECT_EQ(image.Data()->Grayscale, c.Grayscale);
  EXPECT_EQ(image.Sampling[0], c.Luma);
  EXPECT_EQ(image.ProgressiveEncoding != 0, c.Progressive);
  EXPECT_EQ(image.Grayscale != 0, c.Grayscale);
  EXPECT_EQ(image.GetPrecision(), c.Precision);
  // Every defined table, low 8 bits in natural order.
  std::vector<std::uint8_t> tables;
  // Collection stops at the first empty slot, so only tables in consecutive slots from the first
  // are expected. Each 16-bit entry is cut to its low byte before the comparison.
  for (const auto& table : file.Tables) {
    if (table.empty()) break;
    for (std::uint16_t v : table) tables.push_back(static_cast<std::uint8_t>(v));
  }
  EXPECT_EQ(image.SourceQuantTables, tables);
  EXPECT_TRUE(*bitmap == test::DecodePixels(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, DecodeSourceTest,
    ::testing::Values(TSourceCase{"sklearn_china.jpg", {1, 1}, false, false, 1},
                      TSourceCase{"china_444_progressive.jpg", {1, 1}, true, false, 1},
                      TSourceCase{"china_restart1row.jpg", {2, 2}, false, false, 0},
                      TSourceCase{"flower_q85_422_760x508.jpg", {2, 1}, false, false, 0},
                      TSourceCase{"flower_q85_440_760x508.jpg", {1, 2}, false, false, 1},
                      TSourceCase{"flower_small_420_non_interleaved.jpg", {2, 2}, false, false, 0},
                      TSourceCase{"flower_q85_gray_760x508.jpg", {1, 1}, false, true, 0},
                      TSourceCase{"solvay1927_1280x881_gray.jpg", {2, 2}, false, true, 0},
                      TSourceCase{"wood_1001x667_q90.jpg", {2, 1}, false, false, 0}),
    [](const auto& test) {
      // Test names are the file stem with every character that is not a letter or digit turned
      // into '_', since gtest allows only those in parameter names; sklearn_china.jpg becomes
      // sklearn_china.
      std::string name = std::filesystem::path(test.param.File).stem().string();
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// A JFIF APP0 with the given density.
TMarkerSegment JFIFSegment(int unit, int x, int y) {
  // The payload after the marker is the identifier JFIF with its zero terminator, version 1.1, the
  // unit byte, X and Y density as big-endian 16-bit values, and a zero thumbnail size. For x = 300
  // the two bytes are 1 and 44, and 1 x 256 + 44 = 300.
  const char data[] = {'J',
                       'F',
                       'I',
                       'F',
                       0,
                       1,
                       1,
                       static_cast<char>(unit),
                       static_cast<char>(x >> 8),
                       static_cast<char>(x),
                       static_cast<char>(y >> 8),
                       static_cast<char>(y),
                       0,
                       0};
  // 0xE0 is the APP0 marker. The length is passed explicitly because the payload holds zero bytes,
  // where a plain C-string constructor would stop.
  return {0xE0, std::string(data, sizeof data)};
}

// Every case must end with unit 1, dots per inch. Per-centimetre values are multiplied by 2.54 and
// rounded, so 72 becomes 183 (182.88). Unit 0, a zero density or no JFIF at all give 96 x 96. An
// EXIF resolution replaces the JFIF one (100 and 50 give 254 and 127), an EXIF block without one
// leaves the JFIF values, and an unreadable block changes nothing.
TEST(DecodeSource, DensityIsNormalizedToDotsPerInch) {
  struct TCase {
    const char* Name;
    std::vector<TMarkerSegment> Segments;
    int X, Y;
    TExifOrientation Orientation;
  };
  // Sixteen bytes are given by length so the embedded zero bytes survive; the cases below show the
  // block parses to nothing.
  const std::string garbledExif("Exif\0\0MM\0*\0\0\xff\xff\xff\xff", 16);
  const TCase cases[] = {
      {"72 per cm", {JFIFSegment(2, 72, 72)}, 183, 183, TExifOrientation::Upright},
      {"unit 0", {JFIFSegment(0, 1, 1)}, 96, 96, TExifOrientation::Upright},
      {"density 0", {JFIFSegment(1, 0, 300)}, 96, 96, TExifOrientation::Upright},
      {"per inch kept", {JFIFSegment(1, 300, 150)}, 300, 150, TExifOrientation::Upright},
      {"no JFIF", {}, 96, 96, TExifOrientation::Upright},
      {"EXIF per cm over JFIF",
       {JFIFSegment(1, 300, 300), {0xE1, test::MakeExifText({6, 3, 100, 50, 0, 0, ""})}},
       254,
       127,
       TExifOrientation::QuarterClockwise},
      {"EXIF without resolution keeps JFIF",
       {JFIFSegment(1, 300, 300), {0xE1, test::MakeExifText({8, 0, 0, 0, 0, 0, ""})}},
       300,
       300,
       TExifOrientation::QuarterCounterClockwise},
      {"unparsable EXIF changes nothing",
       {JFIFSegment(1, 200, 200), {0xE1, garbledExif}},
       200,
       200,
       TExifOrientation::Upright},
  };
  const std::vector<std::uint8_t> plain = test::MakeJPEG(35, 39);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    Loaded(image, test::WithSegments(plain, c.Segments, true));
    ASSERT_NE(image.Decode(), nullptr);
    EXPECT_EQ(image.DensityUnit, 1);
    EXPECT_EQ(image.XDensity, c.X);
    EXPECT_EQ(image.YDensity, c.Y);
    EXPECT_EQ(image.ExifOrientation, c.Orientation);
  }
  // Separately, an unparsable APP1 block is still kept byte for byte in MarkerTexts[1] after
  // decoding.
  TJPEGImage garbled;
  Loaded(garbled, test::WithSegments(plain, {{0xE1, garbledExif}}, true));
  garbled.Decode();
  EXPECT_EQ(garbled.MarkerTexts[1], garbledExif);
}

// ChoosePreviewScale both returns the scale and stores it in the image. The expected scale rises
// as the area shrinks against the picture: it reaches 3 for 4000x3000 in 200x150 and is 0 for a
// zero area. The 640x427 pair fixes the boundary: a width of 384 (384/640 = 0.6) still gets 1,
// while 385 gets 0.
TEST(DecodeSource, PreviewScaleIsTheSmallestEffortThatStillFillsTheArea) {
  struct TCase {
    int W, H, AreaW, AreaH, Expected;
  };
  const TCase cases[] = {
      {4000, 3000, 200, 150, 3}, {4000, 3000, 2500, 1900, 0}, {4000, 3000, 1300, 1000, 1},
      {4000, 3000, 700, 500, 2}, {3000, 4000, 200, 150, 3},   {3000, 4000, 1900, 2500, 0},
      {4000, 3000, 0, 0, 0},     {640, 427, 384, 257, 1},     {640, 427, 385, 257, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " in " << c.AreaW << "x" << c.AreaH);
    TJPEGImage image;
    // Only width and height are set, with no bytes, so the choice rests on the dimensions alone.
    auto data = std::make_shared<TJPEGData>();
    data->Width = c.W;
    data->Height = c.H;
    image.SetJPEGData(data);
    EXPECT_EQ(ChoosePreviewScale(image, c.AreaW, c.AreaH), c.Expected);
    EXPECT_EQ(image.Scale(), c.Expected);
  }
}

// For each scale from 0 to 3, the reduced size must be known from the header before decoding, and
// the decoded pixels must stay close to block averages of the full-size decode.
TEST(DecodeSource, ScaledDecodingProbesAndDecodesReducedSizes) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(TestDataFile("wood_1001x667_q90.jpg"));
  TJPEGImage full;
  const TBitmap reference = Loaded(full, bytes).Decode()->Clone();
  for (int scale = 0; scale <= 3; ++scale) {
    SCOPED_TRACE(scale);
    TJPEGImage image;
    Loaded(image, bytes);
    image.SetScale(scale);
    // The size rounds up: at scale 2, (1001 + 3) >> 2 = 251 and (667 + 3) >> 2 = 167.
    const int expectedW = (1001 + (1 << scale) - 1) >> scale;
    const int expectedH = (667 + (1 << scale) - 1) >> scale;
    EXPECT_EQ(image.Width(), expectedW);  // probed from the header, nothing decoded yet
    EXPECT_EQ(image.Height(), expectedH);
    EXPECT_TRUE(image.Bitmap().Empty());
    const TBitmap* bitmap = image.Decode();
    ASSERT_EQ(bitmap->Width(), expectedW);
    ASSERT_EQ(bitmap->Height(), expectedH);
    // Each output pixel stands for a block of 2^scale source pixels: compare with their mean.
    const int n = 1 << scale;
    double difference = 0;
    // Only whole n x n blocks are compared. The bounds round down, so a partial last block, such
    // as column 1001 at n = 2, is left out.
    for (int y = 0; y < 667 / n; ++y) {
      for (int x = 0; x < 1001 / n; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          int sum = 0;
          for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx)
              sum += reference.ScanLine(y * n + dy)[3 * (x * n + dx) + ch];
          difference += std::abs(bitmap->ScanLine(y)[3 * x + ch] - sum / double(n * n));
        }
      }
    }
    // The mean absolute error over all compared channel samples must stay under 3 levels out of
    // 255.
    EXPECT_LT(difference / (3.0 * (667 / n) * (1001 / n)), 3.0);
  }
}

// SetScale discards the decoded bitmap and changes the reported width at once (64 to 32 at scale
// 1). With KeepBitmap set, Decode returns the existing bitmap, so a byte written into it survives.
// An image with nothing loaded decodes to nullptr.
TEST(DecodeSource, SetScaleDropsTheBitmapAndKeepBitmapReusesIt) {
  TJPEGImage image;
  Loaded(image, test::MakeJPEG(64, 48));
  ASSERT_EQ(image.Decode()->Width(), 64);
  image.SetScale(1);
  EXPECT_TRUE(image.Bitmap().Empty());
  EXPECT_EQ(image.Width(), 32);
  image.Decode();
  image.KeepBitmap = true;
  // These changed bytes show whether the next Decode reuses the bitmap or decodes again.
  image.Bitmap().ScanLine(0)[0] = 7;
  image.Bitmap().ScanLine(0)[1] = 200;
  EXPECT_EQ(image.Decode()->ScanLine(0)[1], 200);  // not decoded again
  TJPEGImage empty;
  EXPECT_EQ(empty.Decode(), nullptr);
}

// ExpectedRotation is the turn applied to the unturned reference through test::Rotate. Left is the
// EXIF orientation the image must report after auto-rotation: 1 for the pure turns 3, 6 and 8, and
// 2 for every mirrored case (2, 4, 5 and 7).
struct TRotationCase {
  const char* Name;
  int ExifOrientation;
  int ExpectedRotation;  // reference turn of the unturned pixels
  int Left;              // the orientation left to the turned pixels: none, or a mirror
};

// A photograph carrying EXIF orientation o: a real file for 3 and 6, a generated one otherwise.
std::vector<std::uint8_t> OrientedSource(int orientation) {
  // Orientations 3 and 6 use real photographs. Every other value gets a generated 48x32 picture
  // with an EXIF APP1 block written by MakeExifText.
  if (orientation == 3) return ReadFileBytes(TestDataFile("kite_orient3_640x400.jpg"));
  if (orientation == 6) return ReadFileBytes(TestDataFile("kite_orient6_640x400.jpg"));
  return test::WithSegments(test::MakeJPEG(48, 32, 1, 1),
                            {{0xE1, test::MakeExifText({orientation, 2, 72, 72, 48, 32, ""})}},
                            false);
}

class AutoRotationTest : public ::testing::TestWithParam<TRotationCase> {};

// With auto-rotation off, the pixels and orientation stay exactly as stored. With it on, the image
// is turned once and reports only what is left. SourceImage points at the image itself only when
// it turned; it is null when no turn was needed, as for orientation 2. The new bytes reload
// upright.
TEST_P(AutoRotationTest, TurnsTheSourceUprightOnceWithoutLoss) {
  const TRotationCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = OrientedSource(c.ExifOrientation);
  const TBitmap unturned = test::DecodePixels(bytes);

  TJPEGImage off;
  Loaded(off, bytes);
  off.DoAutoRotate = 0;
  EXPECT_TRUE(*off.Decode() == unturned);
  EXPECT_EQ(off.ExifOrientation, ExifOrientationOf(c.ExifOrientation));

  TJPEGImage on;
  Loaded(on, bytes);
  on.DoAutoRotate = 1;
  const TBitmap first = on.Decode()->Clone();
  EXPECT_EQ(on.ExifOrientation, ExifOrientationOf(c.Left));
  EXPECT_EQ(on.SourceImage, c.ExpectedRotation != kRotateNone ? &on : nullptr);
  const TBitmap expected = test::Rotate(unturned, c.ExpectedRotation);
  ASSERT_EQ(first.Width(), expected.Width());
  ASSERT_EQ(first.Height(), expected.Height());
  // Turned coefficients decode like turned pixels up to the IDCT's rounding order: a misplaced
  // block or strip would differ by far more.
  EXPECT_LE(test::MaxDifference(first, expected), 4);
  // The mean bound is far tighter than the maximum bound: a few samples may differ by up to 4, but
  // the average must stay under a quarter level.
  EXPECT_LT(test::MeanDifference(first, expected), 0.25);
  RecordProperty("mean_difference", std::to_string(test::MeanDifference(first, expected)));
  EXPECT_TRUE(*on.Decode() == first);  // decoding again turns nothing
  // The turned bytes say so themselves: a fresh load of them is upright and is not turned again.
  TJPEGImage reloaded;
  Loaded(reloaded, on.Data()->Bytes);
  reloaded.DoAutoRotate = 1;
  EXPECT_TRUE(*reloaded.Decode() == first);
  EXPECT_EQ(reloaded.ExifOrientation, ExifOrientationOf(c.Left));
}

INSTANTIATE_TEST_SUITE_P(Orientations, AutoRotationTest,
                         ::testing::Values(TRotationCase{"HalfTurnKite", 3, 3, 1},
                                           TRotationCase{"ClockwiseKite", 6, 1, 1},
                                           TRotationCase{"MirroredNeedsNoTurn", 2, 0, 2},
                                           TRotationCase{"MirroredUpsideDown", 4, 3, 2},
                                           TRotationCase{"Transposed", 5, 1, 2},
                                           TRotationCase{"Transverse", 7, 2, 2},
                                           TRotationCase{"CounterClockwise", 8, 2, 1}),
                         [](const auto& test) { return std::string(test.param.Name); });

// The colour conversion of an Adobe CMYK file is checked against GraphicsMagick's reader, within 1
// level per sample.
TEST(DecodeSource, AdobeCmykFileDecodesLikeGraphicsMagicksReader) {
  const std::vector<std::uint8_t> bytes =
      ReadFileBytes(TestDataFile("eveningglow_cmyk_adobe_640x400.jpg"));
  TJPEGImage image;
  const TBitmap ours = Loaded(image, bytes).Decode()->Clone();
  ASSERT_EQ(ours.Width(), 640);
  ASSERT_EQ(ours.Height(), 400);

  // Oracle: GraphicsMagick's own JPEG reader with its CMYK to RGB conversion.
  InitializeMagick(nullptr);
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  ImageInfo* info = CloneImageInfo(nullptr);
  // The file is read from memory, and the conversion to RGB must succeed before any rows are read.
  Image* picture = BlobToImage(info, bytes.data(), bytes.size(), &exception);
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(TransformColorspace(picture, RGBColorspace));
  TBitmap theirs(640, 400);
  // Reads one row at a time in blue, green, red byte order straight into the bitmap's scanline,
  // the layout the comparison with ours relies on.
  for (int y = 0; y < 400; ++y)
    DispatchImage(picture, 0, y, 640, 1, "BGR", CharPixel, theirs.ScanLine(y), &exception);
  DestroyImage(picture);
  DestroyImageInfo(info);
  DestroyExceptionInfo(&exception);
  EXPECT_LE(test::MaxDifference(ours, theirs), 1);
}

// A compression cancelled at its start throws Abort, but a decode cancelled the same way returns a
// full-size bitmap without throwing. Rows it never reached keep their initial white.
TEST(DecodeSource, ACancelStopsQuietlyWithTheRowsDecodedSoFar) {
  TJPEGImage image;
  Loaded(image, ReadFileBytes(TestDataFile("wood_1001x667_q90.jpg")));
  image.OnProgress = [](TJPEGImage& sender, TProgressStage stage, int) {
    if (stage == TProgressStage::Starting) sender.RequestAbort();
  };
  const TBitmap* bitmap = nullptr;
  EXPECT_NO_THROW(bitmap = image.Decode());
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->Width(), 1001);
  ASSERT_EQ(bitmap->Height(), 667);
  // The last row was never decoded: it is still the new bitmap's white.
  const std::uint8_t* last = bitmap->ScanLine(666);
  EXPECT_TRUE(std::all_of(last, last + 3 * 1001, [](std::uint8_t v) { return v == 255; }));
  // ClearAbort and removing the handler both come before the next Decode, which then fills the
  // last row with decoded pixels.
  image.ClearAbort();
  image.OnProgress = nullptr;
  const std::uint8_t* decoded = image.Decode()->ScanLine(666);
  EXPECT_FALSE(std::all_of(decoded, decoded + 3 * 1001, [](std::uint8_t v) { return v == 255; }));
}

// WriteStored and ReadStored round-trip the compressed bytes, and the width is rebuilt from them.
// A stream cut short, or one whose count exceeds its contents, throws EQvlError.
TEST(DecodeSource, StoredFormRoundTripsAndRefusesTruncatedData) {
  TJPEGImage image;
  Loaded(image, test::MakeJPEG(41, 35));
  std::stringstream stream;
  image.WriteStored(stream);
  TJPEGImage copy;
  copy.ReadStored(stream);
  EXPECT_EQ(copy.Data()->Bytes, image.Data()->Bytes);
  EXPECT_EQ(copy.Width(), 41);

  std::string cut = stream.str().substr(0, 100);
  std::stringstream truncated(cut);
  EXPECT_THROW(copy.ReadStored(truncated), EQvlError);
  // The first four bytes are the count, 0x7FFFFFFF read little-endian, followed by only three
  // bytes of data.
  std::stringstream hugeCount(
      std::string("\xff\xff\xff\x7f"
                  "abc",
                  7));  // claims 2 GB, holds 3 bytes
  EXPECT_THROW(copy.ReadStored(hugeCount), EQvlError);

  TJPEGImage empty;
  std::stringstream none;
  empty.WriteStored(none);
  // An image with no bytes writes only a four-byte zero count.
  EXPECT_EQ(none.str(), std::string(4, '\0'));
}

// A stream that fails the JPEG signature check throws with its first two bytes in the message, yet
// its bytes are kept. The size 21 is the 8-byte PNG signature plus 13 bytes of text, and the width
// stays 0.
TEST(DecodeSource, AStreamThatIsNotJPEGKeepsItsBytesWithoutSize) {
  std::stringstream png("\x89PNG\r\n\x1a\nrest of a png");
  TJPEGImage image;
  try {
    image.LoadFromStream(png);
    FAIL() << "a PNG stream must not read as JPEG";
  } catch (const EQvlError& error) {
    EXPECT_STREQ(error.what(), "Not a JPEG file: starts with 0x89 0x50");
  }
  EXPECT_EQ(image.CompressedSize(), 21u);
  EXPECT_EQ(image.Data()->Width, 0);
}

}  // namespace
}  // namespace qvl
