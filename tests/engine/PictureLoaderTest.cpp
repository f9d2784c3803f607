// The shared picture loader on real files: JPEG through libjpeg, PNG, TIFF and PGM through
// GraphicsMagick's readers, the content fallback, the raw hand-off file, the source facts, and
// damaged or hostile input that must fail with a clear message (or load with a warning).
#include "engine/PictureLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <magick/api.h>

#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace qvl {
namespace {

using test::TestDataFile;

// GraphicsMagick must be set up once before any test thread uses it, as main() does.
class TReadersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializePictureReaders(nullptr); }
};
const auto* const kReaders = ::testing::AddGlobalTestEnvironment(new TReadersEnvironment);

struct TFormatCase {
  const char* File;
  std::int32_t Format;
  const char* Description;
  int Width, Height, BitsPerPixel;
};

class LoadFormatTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(LoadFormatTest, FillsTheSourceFacts) {
  const TFormatCase& c = GetParam();
  const std::filesystem::path path = TestDataFile(c.File);
  TJPEGImage picture;
  TSourceInfo info;
  LoadPicture(picture, path, true, info, 0, 0);
  EXPECT_EQ(info.FormatNumber, c.Format);
  EXPECT_TRUE(info.KnownFormat);
  EXPECT_EQ(info.FormatDescription, c.Description);
  EXPECT_EQ(info.Width, c.Width);
  EXPECT_EQ(info.Height, c.Height);
  EXPECT_EQ(info.BitsPerPixel, c.BitsPerPixel);
  EXPECT_EQ(info.Path, path.string());
  EXPECT_FALSE(info.ReadByContent);
  EXPECT_FALSE(info.PreviewScale);
  EXPECT_TRUE(info.DatesRead);
  EXPECT_EQ(info.FileSize, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  TFileTimes times;
  ASSERT_TRUE(ReadFileTimes(path, times));
  EXPECT_EQ(info.LastWriteTime, times.LastWrite);
  // Rows padded to 4 bytes at the source's own depth and at 24 bits.
  EXPECT_EQ(info.RawSize,
            static_cast<std::int64_t>((c.Width * c.BitsPerPixel + 31) / 32 * 4) * c.Height);
  EXPECT_EQ(info.Size24, static_cast<std::int64_t>((c.Width * 3 + 3) / 4 * 4) * c.Height);
  EXPECT_FLOAT_EQ(info.Ratio24,
                  static_cast<float>(info.Size24) / static_cast<float>(info.FileSize));
  EXPECT_FLOAT_EQ(info.FileBitsPerPixel,
                  static_cast<float>(info.FileSize) * 8 / (c.Width * c.Height));
  ASSERT_FALSE(picture.Bitmap().Empty());
  EXPECT_EQ(picture.Bitmap().Width(), c.Width);
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, LoadFormatTest,
    ::testing::Values(
        TFormatCase{"flower_480x320.png", kFormatPNG, "Portable Network Graphics", 480, 320, 24},
        TFormatCase{"flower_480x320_lzw.tif", kFormatTIFF, "Tagged Image File Format", 480, 320,
                    24},
        TFormatCase{"flower_480x320.pgm", kFormatPPM, "Portable graymap format (gray scale)", 480,
                    320, 8},
        TFormatCase{"sklearn_china.jpg", kFormatJPEG, "JPEG/JFIF compliant", 640, 427, 24},
        TFormatCase{"kite_orient6_640x400.jpg", kFormatJPEG, "JPEG/EXIF compliant", 640, 400, 24},
        TFormatCase{"wood_1001x667_q90.jpg", kFormatJPEG, "JPEG/EXIF compliant", 1001, 667, 24},
        TFormatCase{"solvay1927_1280x881_gray.jpg", kFormatJPEG, "JPEG/JFIF compliant", 1280, 881,
                    8}),
    [](const auto& test) {
      std::string name = std::filesystem::path(test.param.File).filename().string();
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(LoadPicture, PngTiffAndPgmOfOnePictureGiveTheSamePixels) {
  TSourceInfo info;
  TJPEGImage png, tiff, pgm;
  LoadPicture(png, TestDataFile("flower_480x320.png"), true, info, 0, 0);
  LoadPicture(tiff, TestDataFile("flower_480x320_lzw.tif"), true, info, 0, 0);
  LoadPicture(pgm, TestDataFile("flower_480x320.pgm"), true, info, 0, 0);
  EXPECT_TRUE(png.Bitmap() == tiff.Bitmap());
  // The grey file holds one channel: each pixel reads as equal blue, green and red.
  const std::uint8_t* p = pgm.Bitmap().ScanLine(150) + 3 * 210;
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
}

// Writes RGBA pixels as a PNG file through GraphicsMagick's own writer.
void WriteRGBAPng(const std::filesystem::path& path, int width, int height,
                  const std::vector<std::uint8_t>& rgba) {
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  Image* image = ConstituteImage(width, height, "RGBA", CharPixel, rgba.data(), &exception);
  ASSERT_NE(image, nullptr);
  ImageInfo* info = CloneImageInfo(nullptr);
  std::snprintf(image->filename, sizeof image->filename, "png:%s", path.c_str());
  EXPECT_TRUE(WriteImage(info, image));
  DestroyImageInfo(info);
  DestroyImage(image);
  DestroyExceptionInfo(&exception);
}

TEST(LoadPicture, TransparentPixelsAreLaidOverWhite) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "alpha.png";
  // Opaque blue, half-transparent red, fully transparent black.
  WriteRGBAPng(path, 3, 1, {0, 0, 255, 255, 255, 0, 0, 128, 0, 0, 0, 0});
  TJPEGImage picture;
  TSourceInfo info;
  LoadPicture(picture, path, true, info, 0, 0);
  const std::uint8_t* row = picture.Bitmap().ScanLine(0);
  EXPECT_EQ(std::vector<int>(row, row + 9),
            (std::vector<int>{255, 0, 0, 127, 127, 255, 255, 255, 255}));
}

TEST(LoadPicture, JPEGNamedAsPngIsReadByContent) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "photo.png";
  test::CopyTestDataFile("sklearn_china.jpg", path);
  TJPEGImage picture;
  TSourceInfo info;
  LoadPicture(picture, path, true, info, 0, 0);
  EXPECT_TRUE(info.ReadByContent);
  EXPECT_EQ(info.FormatNumber, kFormatJPEG);
  EXPECT_TRUE(picture.HasJPEG());
  EXPECT_TRUE(picture.Bitmap() == test::DecodePixels(test::ReadFileBytes(path)));
}

TEST(LoadPicture, PreviewAreaChoosesAReducedDecode) {
  TJPEGImage picture;
  TSourceInfo info;
  LoadPicture(picture, TestDataFile("kite_orient3_640x400.jpg"), true, info, 90, 60);
  EXPECT_TRUE(info.PreviewScale);
  EXPECT_EQ(picture.Scale(), 3);
  EXPECT_EQ(picture.Bitmap().Width(), 80);
  EXPECT_EQ(info.Width, 640);  // the facts keep the full size
}

TEST(LoadPicture, RawHandOffFileBecomesABitmapAndStays) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "TLV1234.PSTLV";
  test::WriteFileBytes(path, {2, 0, 0, 0, 1, 0, 0, 0, 10, 20, 30, 0, 40, 50, 60, 0});
  TJPEGImage picture;
  TSourceInfo info;
  LoadPicture(picture, path, true, info, 0, 0);
  EXPECT_TRUE(std::filesystem::exists(path));  // only the interactive open deletes it
  const std::uint8_t* row = picture.Bitmap().ScanLine(0);
  EXPECT_EQ(std::vector<int>(row, row + 6),
            (std::vector<int>{30, 20, 10, 60, 50, 40}));  // blue, green, red
  EXPECT_EQ(info.Path, "");
  EXPECT_EQ(info.FileSize, 6);
  EXPECT_EQ(info.BitsPerPixel, 24);
  EXPECT_EQ(info.FormatNumber, kFormatBMP);
  EXPECT_EQ(info.FormatDescription, "Windows Bitmap");
  EXPECT_TRUE(info.DatesRead);

  // A damaged hand-off file fails and stays where it is.
  test::WriteFileBytes(path, {200, 0, 0, 0, 100, 0, 0, 0, 1, 2, 3});
  EXPECT_THROW(LoadPicture(picture, path, true, info, 0, 0), EQvlError);
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Loads and returns the failure message, or "" after a load that succeeded.
std::string LoadMessage(const std::filesystem::path& path, TJPEGImage& picture) {
  TSourceInfo info;
  try {
    LoadPicture(picture, path, true, info, 0, 0);
    return "";
  } catch (const EQvlError& error) {
    return error.what();
  }
}

TEST(LoadPicture, DamagedAndHostileFilesFailClearlyOrLoadWithAWarning) {
  test::TempDir dir;
  const std::filesystem::path unknown = dir.Path() / "notes.xyz";
  test::WriteFileBytes(unknown, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  const std::filesystem::path fakePng = dir.Path() / "fake.png";
  test::WriteFileBytes(fakePng, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
  const std::filesystem::path svg = dir.Path() / "drawing.txt";
  test::WriteFileBytes(svg, {'<', 's', 'v', 'g', ' ', 'x', '=', '"', '1', '"', '/', '>'});
  // Damaged JPEGs made from generated ones.
  const std::vector<std::uint8_t> baseline = test::MakeJPEG(320, 240);
  const std::filesystem::path empty = dir.Path() / "empty.jpg";
  test::WriteFileBytes(empty, {});
  const std::filesystem::path headerCut = dir.Path() / "header-cut.jpg";
  test::WriteFileBytes(headerCut, test::Truncated(baseline, 11));  // SOI, APP0 up to "JFIF\0"
  const std::filesystem::path huge = dir.Path() / "huge.jpg";
  test::WriteFileBytes(huge, test::WithFrameSize(baseline, 65500, 65500));
  const std::filesystem::path half = dir.Path() / "half.jpg";
  test::WriteFileBytes(half, test::Truncated(baseline, baseline.size() / 2));
  const std::filesystem::path midScan = dir.Path() / "mid-scan.jpg";
  test::WriteFileBytes(midScan, test::CutMidScan(test::MakeProgressiveJPEG(320, 240), 3));
  struct TCase {
    const char* Name;
    std::filesystem::path Path;
    const char* Message;  // "" for a load that succeeds
    const char* Warning;
  };
  const TCase cases[] = {
      {"empty", empty, "Empty input file", ""},
      {"SOI and part of APP0", headerCut, "JPEG datastream contains no image", ""},
      {"65500 x 65500 claimed", huge,
       "The picture is too large to open: 65500 x 65500 pixels (the limit is 300 megapixels)", ""},
      {"truncated at half", half, "", "Premature end of JPEG file"},
      {"progressive cut mid-scan", midScan, "", "Premature end of JPEG file"},
      {"unknown extension", unknown, "Unknown picture file extension (.xyz)", ""},
      {"not a PNG", fakePng, "Improper image header", ""},
      {"text is never rendered", svg, "Unknown picture file extension (.txt)", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage picture;
    const std::string message = LoadMessage(c.Path, picture);
    EXPECT_EQ(message.substr(0, std::strlen(c.Message)), c.Message);
    if (*c.Message == '\0') {
      EXPECT_FALSE(picture.Bitmap().Empty());
      ASSERT_FALSE(picture.DecoderMessages.empty());
      EXPECT_EQ(picture.DecoderMessages[0], c.Warning);
    }
  }
}

TEST(LoadPicture, PixelLimitIsConfigurableAndCoversEveryReader) {
  const char* files[] = {"sklearn_china.jpg", "flower_480x320.png"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    TJPEGImage picture;
    picture.MaxDecodePixels = 100'000;  // both hold more
    EXPECT_EQ(LoadMessage(TestDataFile(file), picture).rfind("The picture is too large to open", 0),
              0u);
    EXPECT_TRUE(picture.Bitmap().Empty());
  }
}

TEST(LoadPicture, DamagedCopiesOfARealPhotoNeverCrash) {
  const std::vector<std::uint8_t> original =
      test::ReadFileBytes(TestDataFile("china_restart1row.jpg"));
  test::TempDir dir;
  std::mt19937 random(4);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<std::uint8_t> damaged = original;
    for (int flip = 0; flip < 1 + round % 8; ++flip) {
      damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    if (round % 10 == 9) damaged.resize(random() % 700);  // headers only, or less
    const std::filesystem::path path = dir.Path() / ("flipped" + std::to_string(round) + ".jpg");
    test::WriteFileBytes(path, damaged);
    TJPEGImage picture;
    const std::string message = LoadMessage(path, picture);
    if (message.empty()) {
      ++loaded;
      EXPECT_FALSE(picture.Bitmap().Empty());
    } else {
      ++refused;
      EXPECT_LT(message.size(), 200u);
    }
  }
  RecordProperty("loaded", loaded);
  RecordProperty("refused", refused);
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace qvl
