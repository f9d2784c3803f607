// The shared picture loader on real files: JPEG through libjpeg, PNG, TIFF and PGM through
// GraphicsMagick's readers, the content fallback, the raw hand-off file, the source facts, and
// damaged or hostile input that must fail with a clear message (or load with a warning).
#include "engine/PictureLoader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include <magick/api.h>

#include "engine/JPEGLossless.h"
#include "engine/JPEGReader.h"
#include "engine/OverlayPictures.h"
#include "support/JPEGTestTools.h"
#include "support/LoadMessage.h"
#include "support/PictureFiles.h"
#include "support/PictureFormats.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::LoadMessage;
using test::TestDataFile;

// GraphicsMagick must be set up once before any test thread uses it, as main() does.
class TReadersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializePictureReaders(nullptr); }
};
// Registered at static initialisation; googletest owns the environment object.
const auto* const kReaders = ::testing::AddGlobalTestEnvironment(new TReadersEnvironment);

// One real test file and the facts LoadPicture must report for it.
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
  // The extension of every file matches its content, so each is read by name at full size.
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
  // The reported file size is the file's byte count on disk.
  EXPECT_EQ(info.FileSize, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  TFileTimes times;
  // Times read again from the same file must match what the loader stored.
  ASSERT_TRUE(ReadFileTimes(path, times));
  EXPECT_EQ(info.LastWriteTime, times.LastWrite);
  // Rows padded to 4 bytes at the source's own depth and at 24 bits.
  EXPECT_EQ(info.RawSize,
            static_cast<std::int64_t>((c.Width * c.BitsPerPixel + 31) / 32 * 4) * c.Height);
  // For 480 x 320 at 24 bits both formulas give 1440-byte rows, 460800 bytes in all. At 1001 wide,
  // 3003 bytes pad to 3004. A grey 8-bit row of 480 stays 480.
  EXPECT_EQ(info.Size24, static_cast<std::int64_t>((c.Width * 3 + 3) / 4 * 4) * c.Height);
  // Ratio24 is the 24-bit size over the file size. FileBitsPerPixel is the file's bits divided by
  // the pixel count.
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
      // googletest parameter names allow only letters, digits and underscores, so
      // "flower_480x320.png" becomes "flower_480x320_png".
      std::string name = std::filesystem::path(test.param.File).filename().string();
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(LoadPicture, PngTiffAndPgmOfOnePictureGiveTheSamePixels) {
  // One info is reused for all three loads; only the pixels are compared.
  TSourceInfo info;
  TJPEGImage png, tiff, pgm;
  LoadPicture(png, TestDataFile("flower_480x320.png"), true, info, 0, 0);
  LoadPicture(tiff, TestDataFile("flower_480x320_lzw.tif"), true, info, 0, 0);
  LoadPicture(pgm, TestDataFile("flower_480x320.pgm"), true, info, 0, 0);
  // PNG and LZW TIFF are both lossless, so the same picture must give identical bitmaps.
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
  // Builds an image from the raw RGBA bytes, one byte per channel. A failed ASSERT returns only
  // from this helper.
  Image* image = ConstituteImage(width, height, "RGBA", CharPixel, rgba.data(), &exception);
  ASSERT_NE(image, nullptr);
  ImageInfo* info = CloneImageInfo(nullptr);
  // The "png:" prefix chooses the PNG writer whatever the path's extension says.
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
  // Pixels read blue, green, red. Opaque blue gives 255, 0, 0. Red at alpha 128 over white keeps
  // red 255 and leaves blue and green at 255 × (1 − 128/255) = 127. Fully transparent black
  // becomes white.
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
  // The JPEG data itself is kept, not only its pixels.
  EXPECT_TRUE(picture.HasJPEG());
  // Read by content, the pixels equal a direct decode of the same bytes.
  EXPECT_TRUE(picture.Bitmap() == test::DecodePixels(test::ReadFileBytes(path)));
}

TEST(LoadPicture, PreviewAreaChoosesAReducedDecode) {
  TJPEGImage picture;
  TSourceInfo info;
  // A 90 x 60 preview area for a 640 x 400 picture.
  LoadPicture(picture, TestDataFile("kite_orient3_640x400.jpg"), true, info, 90, 60);
  EXPECT_TRUE(info.PreviewScale);
  EXPECT_EQ(picture.Scale(), 3);
  // 80 is 640 / 8, that is 640 >> 3, matching Scale() of 3.
  EXPECT_EQ(picture.Bitmap().Width(), 80);
  EXPECT_EQ(info.Width, 640);  // the facts keep the full size
}

TEST(LoadPicture, RawHandOffFileBecomesABitmapAndStays) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "TLV1234.PSTLV";
  // Little-endian width 2 and height 1, then 4 bytes a pixel: 10, 20, 30, 0 and 40, 50, 60, 0.
  test::WriteFileBytes(path, {2, 0, 0, 0, 1, 0, 0, 0, 10, 20, 30, 0, 40, 50, 60, 0});
  TJPEGImage picture;
  TSourceInfo info;
  LoadPicture(picture, path, true, info, 0, 0);
  EXPECT_TRUE(std::filesystem::exists(path));  // only the interactive open deletes it
  const std::uint8_t* row = picture.Bitmap().ScanLine(0);
  EXPECT_EQ(std::vector<int>(row, row + 6),
            (std::vector<int>{30, 20, 10, 60, 50, 40}));  // blue, green, red
  EXPECT_EQ(info.Path, "");
  // 6 is 2 × 1 pixels at 3 bytes, the size of the loaded pixels, not the 16 bytes of the file.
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
  // 65500 × 65500 × 3 bytes is 12,870,750,000 bytes. Divided by 2^20 that is 12274.5, reported
  // rounded up as 12275 MB.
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
       " is too large: 65500 x 65500 pixels need 12275 MB (the limit is 1024 MB)", ""},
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
    // An empty Message marks a load that must succeed with a warning. Otherwise the refusal must
    // contain the expected text.
    if (*c.Message != '\0') {
      EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    } else {
      EXPECT_FALSE(picture.Bitmap().Empty());
      ASSERT_FALSE(picture.DecoderMessages.empty());
      // Damaged data still gives pixels, and the first decoder message names the damage.
      EXPECT_EQ(picture.DecoderMessages[0], c.Warning);
    }
  }
}

TEST(LoadPicture, DamagedCopiesOfARealPhotoNeverCrash) {
  const std::vector<std::uint8_t> original =
      test::ReadFileBytes(TestDataFile("china_restart1row.jpg"));
  test::TempDir dir;
  // A fixed seed makes the 40 damaged copies the same in every run.
  std::mt19937 random(4);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 40; ++round) {
    // Between 1 and 8 bits are flipped, cycling with the round.
    std::vector<std::uint8_t> damaged = test::WithFlippedBits(original, 1 + round % 8, random);
    // Rounds 9, 19, 29 and 39 are also cut to under 700 bytes.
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
      // A refusal must stay a short, readable message.
      EXPECT_LT(message.size(), 200u);
    }
  }
  RecordProperty("loaded", loaded);
  RecordProperty("refused", refused);
  // Enough copies must still load to show that damage is not refused wholesale.
  EXPECT_GT(loaded, 0);
}

// --- Reading by content -----------------------------------------------------------------

// Loads `path` as the first picture of a fresh process and ends it: status 0 when it was read
// by content as `format`, else 1 with the reason on stderr.
[[noreturn]] void LoadAloneAndExit(const std::filesystem::path& path, std::int32_t format) {
  TJPEGImage picture;
  TSourceInfo info;
  try {
    LoadPicture(picture, path, true, info, 0, 0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    // _Exit ends the child at once, without running destructors or atexit handlers.
    std::_Exit(1);
  }
  // Success needs all three: read by content, as the expected format, and with pixels.
  const bool ok = info.ReadByContent && info.FormatNumber == format && !picture.Bitmap().Empty();
  if (!ok) std::fprintf(stderr, "read as format %d\n", info.FormatNumber);
  std::_Exit(ok ? 0 : 1);
}

// GraphicsMagick learns a format when it is first named, so a file read by content could load
// only after another file of its format. That shows only in a process that has read nothing
// yet: each load runs alone in a child that starts this program afresh.
TEST(LoadPictureByContent, EveryFormatLoadsAloneUnderAWrongOrMissingExtension) {
  // The "threadsafe" style runs each EXPECT_EXIT child by executing this test program again, so no
  // reader has been used in it yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TBitmap bitmap = test::MakeCheckerboard(6, 4, 2, 0x0000FF, 0xFF8000);
  test::TempDir dir;
  const std::filesystem::path ppm = dir.Path() / "made.ppm";
  test::WritePPM(ppm, bitmap);
  const struct {
    const char* Format;
    std::vector<std::uint8_t> Bytes;
    std::int32_t Number;
  } files[] = {
      {"PNG", test::PNGFile(bitmap), kFormatPNG},
      {"TIFF", test::TIFFFile(bitmap), kFormatTIFF},
      {"GIF", test::RedGIF(), kFormatGIF},
      {"PPM", test::ReadFileBytes(ppm), kFormatPPM},
  };
  for (const auto& file : files) {
    for (const char* name : {"picture.dat", "picture.jpg", "picture"}) {
      SCOPED_TRACE(std::string(file.Format) + " named " + name);
      const std::filesystem::path path = dir.Path() / name;
      test::WriteFileBytes(path, file.Bytes);
      // The empty pattern accepts any stderr text; only the exit status decides.
      EXPECT_EXIT(LoadAloneAndExit(path, file.Number), ::testing::ExitedWithCode(0), "");
    }
  }
}

// --- Limits ---------------------------------------------------------------------------------

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// Peak resident memory of this process so far, in megabytes.
long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
  return usage.ru_maxrss / 1024;
}

std::vector<std::uint8_t> RawHandOffClaiming(std::uint32_t width, std::uint32_t height) {
  // An 8-byte header and 64 zero bytes, far fewer than the claimed size needs.
  std::vector<std::uint8_t> bytes(8 + 64, 0);
  for (int k = 0; k < 4; ++k) {
    // Little-endian: 20000 (0x4E20) is written as 0x20, 0x4E, 0, 0.
    bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(width >> (8 * k));
    bytes[static_cast<std::size_t>(4 + k)] = static_cast<std::uint8_t>(height >> (8 * k));
  }
  return bytes;
}

TEST(LoadPictureLimits, SmallFilesClaimingHugePicturesAreRefusedBeforeAnyPixelIsRead) {
  test::TempDir dir;
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    const char* Need;  // the refusal after the quoted path
  } cases[] = {
      // GraphicsMagick holds 8 bytes a pixel, so its readers refuse at a smaller size.
      {"huge.png", test::PNGClaiming(17000, 17000),
       " is too large: 17000 x 17000 pixels need 2205 MB (the limit is 1024 MB)"},
      {"huge.tif", test::TIFFClaiming(17000, 17000),
       " is too large: 17000 x 17000 pixels need 2205 MB (the limit is 1024 MB)"},
      {"huge png named .dat", test::PNGClaiming(17000, 17000),
       " is too large: 17000 x 17000 pixels need 2205 MB (the limit is 1024 MB)"},
      {"huge.jpg", test::WithFrameSize(test::MakeJPEG(16, 16), 20000, 20000),
       " is too large: 20000 x 20000 pixels need 1145 MB (the limit is 1024 MB)"},
      {"huge.pstlv", RawHandOffClaiming(20000, 20000),
       " is too large: 20000 x 20000 pixels need 1145 MB (the limit is 1024 MB)"},
  };
  // Peak memory is measured across all cases; a rise under 200 MB shows that no buffer of the
  // claimed size was made.
  const long peakBefore = PeakMegabytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path path = dir.Path() / c.Name;
    test::WriteFileBytes(path, c.Bytes);
    TJPEGImage picture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadMessage(path, picture), "The picture " + Quoted(path) + c.Need);
    // Each refusal must come within 2 seconds, before any pixel work.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(picture.Bitmap().Empty());
  }
  EXPECT_LT(PeakMegabytes() - peakBefore, 200);
}

TEST(LoadPictureLimits, AFileLargerThanTheBudgetIsNotRead) {
  // A 32768 x 32768 BMP of 3 GB, sparse: it takes no disk space, but a reader that took it
  // whole would take 3 GB of memory.
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "sparse.bmp";
  test::WriteFileBytes(path, test::BMPHeader(32768, 32768));
  // 3 << 30 bytes is 3 GiB, reported as 3072 MB. Extending the file after the header leaves a
  // sparse hole.
  std::filesystem::resize_file(path, std::uint64_t{3} << 30);
  TJPEGImage picture;
  const long peakBefore = PeakMegabytes();
  EXPECT_EQ(LoadMessage(path, picture),
            "The file " + Quoted(path) + " is too large to read: 3072 MB (the limit is 1024 MB)");
  EXPECT_LT(PeakMegabytes() - peakBefore, 200);
}

TEST(LoadPictureLimits, MemoryBudgetIsConfigurableAndCoversEveryReader) {
  // The setting is in megabytes of 2^20 bytes; a value below 1 gives the default, 1 GiB.
  EXPECT_EQ(PictureMemoryBytes(1024), std::uint64_t{1} << 30);
  EXPECT_EQ(PictureMemoryBytes(1), kBytesPerMegabyte);
  EXPECT_EQ(PictureMemoryBytes(0), kDefaultMaxPictureBytes);
  test::TempDir dir;
  const TBitmap photo = test::MakePhotoLike(600, 400, 7);
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::string Refusal;  // after "The picture "/"The file " and the quoted path
  } cases[] = {
      {"photo.jpg", test::MakeJPEG(800, 600),
       " is too large: 800 x 600 pixels need 2 MB (the limit is 1 MB)"},
      {"photo.png", test::PNGFile(photo),
       " is too large: 600 x 400 pixels need 2 MB (the limit is 1 MB)"},
      {"photo.tif", test::TIFFFile(photo),
       " is too large: 600 x 400 pixels need 2 MB (the limit is 1 MB)"},
      {"photo.pstlv", RawHandOffClaiming(700, 400),
       " is too large to read: 2 MB (the limit is 1 MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path path = dir.Path() / c.Name;
    test::WriteFileBytes(path, c.Bytes);
    // 8 + 700 × 400 × 4 = 1,120,008 bytes, just over 1 MB. The file size alone is refused,
    // reported rounded up as 2 MB.
    if (std::string(c.Name) == "photo.pstlv") std::filesystem::resize_file(path, 8 + 700 * 400 * 4);
    TJPEGImage picture;
    picture.MaxPictureBytes = kBytesPerMegabyte;
    const std::string message = LoadMessage(path, picture);
    // Refusals by file size name "The file"; refusals by picture size name "The picture".
    const std::string subject =
        c.Refusal.find("to read") != std::string::npos ? "The file " : "The picture ";
    EXPECT_EQ(message, subject + Quoted(path) + c.Refusal);
    EXPECT_TRUE(picture.Bitmap().Empty());
    // Twice the budget takes them.
    TJPEGImage larger;
    larger.MaxPictureBytes = 8 * kBytesPerMegabyte;
    EXPECT_EQ(LoadMessage(path, larger), "");
  }

  // The decoder holds a JPEG to the budget too: its rows, and a progressive file's coefficients
  // (4:4:4 here: 6 bytes a pixel against 3 for the rows).
  TJPEGImage jpeg;
  // 800 × 600 × 3 = 1,440,000 bytes of rows exceeds the 1 MB budget, so decoding throws.
  jpeg.LoadFromBytes(test::MakeJPEG(800, 600));
  jpeg.MaxPictureBytes = kBytesPerMegabyte;
  EXPECT_THROW(jpeg.Decode(), EQvlError);
  TJPEGImage encoder;
  encoder.Assign(photo.Clone());
  encoder.ProgressiveEncoding = 1;
  encoder.SetPrecision(1);
  encoder.Compress();
  ASSERT_TRUE(encoder.HasJPEG());
  TJPEGImage progressive;
  progressive.LoadFromBytes(encoder.Data()->Bytes);
  progressive.MaxPictureBytes = kBytesPerMegabyte;
  try {
    progressive.Decode();
    ADD_FAILURE() << "a progressive file beyond the budget was decoded";
  } catch (const EQvlError& error) {
    // 600 × 400 × 6 = 1,440,000 bytes of coefficients goes over 1 MB, reported rounded up as 2 MB,
    // while the rows alone (720,000 bytes) would fit. No path is named because the picture came
    // from bytes.
    EXPECT_STREQ(error.what(),
                 "The picture is too large: 600 x 400 pixels need 2 MB (the limit is 1 MB)");
  }
}

// A progressive JPEG of `scans` scans: the 10 of the standard script, the last one repeated.
std::vector<std::uint8_t> ProgressiveWithScans(int scans) {
  TJPEGImage encoder;
  encoder.Assign(test::MakePhotoLike(64, 48, 5));
  encoder.ProgressiveEncoding = 1;
  encoder.Compress();
  // Adds scans − 10 copies of the last scan, so `scans` must be at least 10.
  return test::WithRepeatedLastScan(encoder.Data()->Bytes, scans - 10);
}

TEST(LoadPictureLimits, ScansAreCountedAsTheDecoderMeetsThem) {
  TJPEGImage encoder;
  encoder.Assign(test::MakePhotoLike(64, 48, 5));
  encoder.ProgressiveEncoding = 1;
  encoder.Compress();
  const std::vector<std::uint8_t> progressive = encoder.Data()->Bytes;
  // The same encoder is reused for a grey baseline file with a restart interval of 1. It has one
  // scan, and its restart markers must not be counted as scans.
  encoder.ProgressiveEncoding = 0;
  encoder.Grayscale = 1;
  encoder.RestartInterval = 1;
  encoder.Compress();
  const std::vector<std::uint8_t> restarts = encoder.Data()->Bytes;
  // An APP segment whose data holds the bytes of an SOS marker is skipped whole.
  const std::vector<std::uint8_t> withApp =
      test::WithSegments(progressive, {{0xE9, std::string("\xFF\xDA\x00\x02\xFF\xDA", 6)}}, false);
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    int Scans;
  } cases[] = {
      {"progressive colour", progressive, 10},
      {"grey with restart markers", restarts, 1},
      {"SOS bytes inside an APP segment", withApp, 10},
      {"150 scans", ProgressiveWithScans(150), 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A limit of 1000 lies above every count here, so the exact count comes back.
    EXPECT_EQ(CountJPEGScans(c.Bytes.data(), c.Bytes.size(), 1000), c.Scans);
  }
  // Counting stops one past the limit.
  const std::vector<std::uint8_t> many = ProgressiveWithScans(150);
  // With a limit of 100, counting stops at 101, one past the limit.
  EXPECT_EQ(CountJPEGScans(many.data(), many.size(), 100), 101);
}

TEST(LoadPictureLimits, AJPEGWithTooManyScansIsRefusedOnEveryPath) {
  test::TempDir dir;
  const std::filesystem::path atLimit = dir.Path() / "at-limit.jpg";
  test::WriteFileBytes(atLimit, ProgressiveWithScans(kMaxJPEGScans));
  TJPEGImage loaded;
  // Exactly the limit still loads; one scan more is refused.
  EXPECT_EQ(LoadMessage(atLimit, loaded), "");

  const std::vector<std::uint8_t> tooMany = ProgressiveWithScans(kMaxJPEGScans + 1);
  const std::filesystem::path path = dir.Path() / "many-scans.jpg";
  test::WriteFileBytes(path, tooMany);
  TJPEGImage picture;
  EXPECT_EQ(LoadMessage(path, picture),
            "The JPEG file " + Quoted(path) + " has too many scans (the limit is 100)");

  const std::string unnamed = "The JPEG file has too many scans (the limit is 100)";
  // Returns the text of the EQvlError a step throws, or an empty string when it throws none.
  auto messageOf = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const EQvlError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  TJPEGImage image;
  image.LoadFromBytes(tooMany);
  // Decoding, transforming the JPEG data, and a lossless compression pass must each refuse with
  // the same unnamed message.
  EXPECT_EQ(messageOf([&] { image.Decode(); }), unnamed);
  EXPECT_EQ(messageOf([&] { TransformJPEGData(*image.Data(), 1, 0); }), unnamed);
  image.CompressionMode = kModeLossless;
  // The profile is loaded before the lossless pass so the pass runs with the current settings.
  image.LoadCurrentProfile();
  EXPECT_EQ(messageOf([&] { image.CompressLosslessPass(); }), unnamed);
}

TEST(LoadPictureLimits, OnlyRegularFilesAreRead) {
  test::TempDir dir;
  const std::filesystem::path fifo = dir.Path() / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path handOff = dir.Path() / "pipe.pstlv";
  ASSERT_EQ(mkfifo(handOff.c_str(), 0600), 0);
  const std::filesystem::path folder = dir.Path() / "folder.jpg";
  std::filesystem::create_directory(folder);
  // FIFOs named as a PNG and as a hand-off file, a directory named as a JPEG, and /dev/zero.
  // Opening a FIFO with no writer blocks, and /dev/zero never ends.
  for (const std::filesystem::path& path :
       {fifo, handOff, folder, std::filesystem::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    TJPEGImage picture;
    EXPECT_EQ(LoadMessage(path, picture),
              "Cannot read " + Quoted(path) + ": it is not a regular file");
  }
  // Refusing a hand-off FIFO must not remove it.
  EXPECT_TRUE(std::filesystem::exists(handOff));

  // A watermark picture that is a FIFO ends the pass with the loader's refusal.
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(32, 24, 1));
  image.AddOverlay();
  TOverlay& overlay = *image.OverlayList.back();
  overlay.Kind = kOverlayPicture;
  overlay.FileName = fifo.string();
  // The reload flag makes the compression pass load the overlay's file.
  overlay.Flags |= kOverlayReloadPicture;
  image.Compress();
  EXPECT_FALSE(image.HasJPEG());
  // The pass fails, and LastError carries the loader's refusal unchanged.
  EXPECT_EQ(image.LastError, "Cannot read " + Quoted(fifo) + ": it is not a regular file");
}

}  // namespace
}  // namespace qvl
