// HEIC, AVIF and WebP sources through the shared picture loader: their pixels upright as the
// file's own orientation says, their colour profile in the APP2 text like a JPEG's, the memory
// budget held before decoding, and a HEIF file without image data refused with a clear message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ColourMatch.h"
#include "engine/PictureLimits.h"
#include "engine/PictureLoader.h"
#include "support/ColourProfiles.h"
#include "support/LoadMessage.h"
#include "support/ModernFormats.h"
#include "support/PictureFormats.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using test::LoadMessage;

class TReadersEnvironment : public ::testing::Environment {
 public:
  // Runs once before any test, setting up the picture readers that LoadPicture uses.
  void SetUp() override { InitializePictureReaders(nullptr); }
};
// Registering at static initialisation puts the environment in place before RUN_ALL_TESTS starts;
// googletest owns and deletes the object.
const auto* const kReaders = ::testing::AddGlobalTestEnvironment(new TReadersEnvironment);

// Wraps the path in double quotes, the form the loader's messages use.
std::string Quoted(const fs::path& path) {
  std::string quoted(1, '"');
  quoted.append(path.string()).push_back('"');
  return quoted;
}

TEST(ModernFormatsTest, PicturesLoadUprightWithTheirColourProfile) {
  const TBitmap photo = test::MakePhotoLike(64, 48, 11);
  const std::string profile = test::WideRGBProfile();
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    // Each case pairs the orientation given to the generator with the turn the loaded pixels must
    // show.
    int Rotation;    // the turn its orientation asks for, as test::Rotate counts it
    // 0 for WebP: those files must give back the exact pixels. The HEVC and AV1 cases may differ
    // by a mean of 6.
    double MaxMean;  // mean difference the coding may leave
  } cases[] = {
      {"a.heic", test::HEIFFile(photo, test::THeifCoding::HEVC, 1, profile), 0, 6},
      {"turned.heic", test::HEIFFile(photo, test::THeifCoding::HEVC, 6, profile), 1, 6},
      {"a.avif", test::HEIFFile(photo, test::THeifCoding::AV1, 8, profile), 2, 6},
      {"a.webp", test::WebPFile(photo, profile), 0, 0},
      {"turned.webp", test::WebPFile(photo, profile, 8), 2, 0},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty buffer means the file could not be made, and the test stops there.
    ASSERT_FALSE(c.Bytes.empty());
    const fs::path path = dir.Path() / c.Name;
    test::WriteFileBytes(path, c.Bytes);
    TJPEGImage picture;
    TSourceInfo info;
    // A preview area of 0, 0 asks for a full-size decode.
    ASSERT_NO_THROW(LoadPicture(picture, path, true, info, 0, 0));
    // The extension matches the content, so the file is read by its name.
    EXPECT_FALSE(info.ReadByContent);
    EXPECT_FALSE(info.FormatDescription.empty());
    const TBitmap expected = test::Rotate(photo, c.Rotation);
    ASSERT_EQ(picture.Bitmap().Width(), expected.Width());
    ASSERT_EQ(picture.Bitmap().Height(), expected.Height());
    // The reported width is the upright one, after the orientation's turn.
    EXPECT_EQ(info.Width, expected.Width());
    EXPECT_LE(test::MeanDifference(picture.Bitmap(), expected), c.MaxMean);
    // The embedded profile must come back whole from the picture's APP2 texts, as a JPEG's would.
    EXPECT_EQ(ICCProfileFromMarkers(picture.MarkerTexts), profile);
  }
}

TEST(ModernFormatsTest, MemoryBudgetIsHeldBeforeDecoding) {
  const TBitmap photo = test::MakePhotoLike(256, 256, 3);
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
  } cases[] = {
      {"big.heic", test::HEIFFile(photo, test::THeifCoding::HEVC)},
      {"big.avif", test::HEIFFile(photo, test::THeifCoding::AV1)},
      {"big.webp", test::WebPFile(photo)},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path path = dir.Path() / c.Name;
    test::WriteFileBytes(path, c.Bytes);
    TJPEGImage picture;
    picture.MaxPictureBytes = 256 * 1024;
    // The checked prefix ends after the dimensions, so only the refusal and the size are fixed,
    // not the MB figures.
    const std::string message = LoadMessage(path, picture);
    EXPECT_EQ(message.rfind("The picture " + Quoted(path) + " is too large: 256 x 256 pixels", 0),
              0u)
        << message;
    // The refusal leaves no pixels behind.
    EXPECT_TRUE(picture.Bitmap().Empty());
    TJPEGImage larger;
    larger.MaxPictureBytes = 8 * kBytesPerMegabyte;
    EXPECT_EQ(LoadMessage(path, larger), "");
  }
}

TEST(ModernFormatsTest, HEIFWithoutImageDataIsRefusedClearly) {
  // A valid 16 x 16 HEVC file with its image data taken out; the same bytes are written under each
  // of three extensions.
  const std::vector<std::uint8_t> heic = test::HEIFWithoutImage(
      test::HEIFFile(test::MakeFlat(16, 16, 0x808080), test::THeifCoding::HEVC));
  test::TempDir dir;
  for (const char* name : {"empty.heic", "empty.avif", "empty.heif"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir.Path() / name;
    test::WriteFileBytes(path, heic);
    TJPEGImage picture;
    const std::string message = LoadMessage(path, picture);
    EXPECT_EQ(
        message.rfind("The HEIF file " + Quoted(path) + " holds no picture that can be read: ", 0),
        0u)
        << message;
  }
}

// WebP, JPEG XL, icons and Targa files whose name says nothing or something else are found by
// their content (they failed to load under any other name before). The lossless ones keep their
// pixels.
TEST(ModernFormatsTest, WebPJpegXLIconAndTargaLoadUnderAWrongOrMissingExtension) {
  const TBitmap bitmap = test::MakeCheckerboard(6, 4, 2, 0x0000FF, 0xFF8000);
  test::TempDir dir;
  const struct {
    const char* Format;
    std::vector<std::uint8_t> Bytes;
    bool Lossless;
  } files[] = {
      {"WebP", test::WebPFile(bitmap), true},
      {"JPEG XL", test::MagickFile(bitmap, "JXL"), false},
      {"icon", test::ICOFile(bitmap), true},
      {"Targa", test::MagickFile(bitmap, "TGA"), true},
  };
  for (const auto& file : files) {
    // Each file is written under a neutral name, a name of another format, and no extension, each
    // time replacing the last file.
    for (const char* name : {"picture.dat", "picture.png", "picture.jpg", "picture"}) {
      SCOPED_TRACE(std::string(file.Format) + " named " + name);
      const fs::path path = dir.Path() / name;
      test::WriteFileBytes(path, file.Bytes);
      TJPEGImage picture;
      TSourceInfo info;
      LoadPicture(picture, path, true, info, 0, 0);
      EXPECT_TRUE(info.ReadByContent);
      ASSERT_EQ(picture.Bitmap().Width(), 6);
      ASSERT_EQ(picture.Bitmap().Height(), 4);
      if (file.Lossless) {
        EXPECT_EQ(picture.Bitmap().ScanLine(0)[0], bitmap.ScanLine(0)[0]);
        // Row 3, byte 15 is the first byte of pixel 5 (3 bytes a pixel), the last pixel of the 6 x
        // 4 picture. Together with the first byte of row 0, it checks both corners of the
        // checkerboard.
        EXPECT_EQ(picture.Bitmap().ScanLine(3)[15], bitmap.ScanLine(3)[15]);
      }
    }
  }
}

}  // namespace
}  // namespace qvl
