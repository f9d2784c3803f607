// The profiles shipped in share/Profiles: each file is what SaveProfile writes for the settings
// it is named after, and loads into a fresh image as those settings. Run with
// QVL_WRITE_SHIPPED_PROFILES=1 to (re)write the files after changing a recipe below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/JPEGImage.h"
#include "engine/ProfileFile.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

const std::filesystem::path kShippedFolder = std::filesystem::path(QVL_SHARE_DIR) / "Profiles";

struct TShippedProfile {
  const char* FileName;
  std::function<void(TJPEGImage&)> Setup;
};

const std::vector<TShippedProfile>& ShippedProfiles() {
  static const std::vector<TShippedProfile> profiles = {
      {"Web 100 KB.qvp",
       [](TJPEGImage& image) {
         // Pages load fast: a 100 KB target, progressive, upright, markers dropped.
         image.TargetOn = true;
         image.TargetKind = kTargetSize;
         image.TargetSize = 100;
         image.ProgressiveEncoding = 1;
         image.DoAutoRotate = 1;
       }},
      {"E-mail small.qvp",
       [](TJPEGImage& image) {
         // At most 1024 pixels a side and about 150 KB: fits any mailbox. (Files do not carry
         // the dialog's keep-aspect flag, which a thumbnail request does not need.)
         image.ResizeRequest = {kPurposeThumbnail, 1024, 1024, kUnitPixels, kUnitPixels, 0, 0, 0,
                                kMethodBicubicHQ,  256};
         image.Modifications.AddModifier(kModResample, 0, 0, 0, false, false);
         image.Base.LumQuality = 60;
         image.Base.ChromQuality = 55;
         image.TargetOn = true;
         image.TargetKind = kTargetSize;
         image.TargetSize = 150;
         image.ProgressiveEncoding = 1;
         image.DoAutoRotate = 1;
       }},
      {"Archive high quality.qvp",
       [](TJPEGImage& image) {
         // Level 5, full chroma resolution, every marker and comment of the source kept.
         image.Base.LumQuality = 96;
         image.Base.ChromQuality = 96;
         image.SetPrecision(1);
         image.KeepJPEGDataMask = 0x1FFFF;
       }},
      {"Lossless rotation only.qvp",
       [](TJPEGImage& image) {
         // Re-encodes the source's coefficients untouched, only turned upright from EXIF.
         image.CompressionMode = kModeLossless;
         image.MatchMask = kMatchLevels | kMatchRotation | kMatchMode;
         image.KeepJPEGDataMask = 0x1FFFF;
         image.DoAutoRotate = 1;
       }},
  };
  return profiles;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ShippedProfilesTest, FilesAreWhatSaveProfileWritesForTheirRecipes) {
  const bool rewrite = std::getenv("QVL_WRITE_SHIPPED_PROFILES") != nullptr;
  test::TempDir dir;
  for (const TShippedProfile& shipped : ShippedProfiles()) {
    SCOPED_TRACE(shipped.FileName);
    TJPEGImage image;
    shipped.Setup(image);
    if (rewrite) SaveProfile(image, kShippedFolder / shipped.FileName);
    SaveProfile(image, dir.Path() / shipped.FileName);
    EXPECT_EQ(ReadBytes(kShippedFolder / shipped.FileName),
              ReadBytes(dir.Path() / shipped.FileName));
  }
}

TEST(ShippedProfilesTest, FolderHoldsOnlyProfilesWithARecipe) {
  std::set<std::string> expected, found;
  for (const TShippedProfile& shipped : ShippedProfiles()) expected.insert(shipped.FileName);
  for (const auto& entry : std::filesystem::directory_iterator(kShippedFolder)) {
    found.insert(entry.path().filename().string());
  }
  EXPECT_EQ(found, expected);
}

TEST(ShippedProfilesTest, EachLoadsIntoAFreshImageAsItsSettings) {
  for (const TShippedProfile& shipped : ShippedProfiles()) {
    SCOPED_TRACE(shipped.FileName);
    TJPEGImage wanted;
    shipped.Setup(wanted);
    TJPEGImage loaded;
    LoadProfile(loaded, kShippedFolder / shipped.FileName);
    TJPEGProfile expected = GetProfile(wanted);
    expected.ProfileName = ProfileNameOf(shipped.FileName);
    const TJPEGProfile got = GetProfile(loaded);
    EXPECT_TRUE(ProfileMatches(got, expected));
    EXPECT_EQ(got.ProfileName, expected.ProfileName);
    EXPECT_EQ(loaded.CompressionMode, wanted.CompressionMode);
    EXPECT_EQ(loaded.TargetOn, wanted.TargetOn);
    EXPECT_EQ(loaded.Modifications.Count(), wanted.Modifications.Count());
  }
}

// Smooth colours with grain, like a photo taken at a high sensitivity: detail survives a
// reduction to 40 %, so the size of a result depends on its levels over a wide range.
TBitmap GrainyPhoto(int width, int height) {
  TBitmap photo = test::MakePhotoLike(width, height, 9);
  const TBitmap grain = test::MakeNoise(width, height, 3);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = photo.ScanLine(y);
    const std::uint8_t* n = grain.ScanLine(y);
    for (int x = 0; x < 3 * width; ++x)
      p[x] = static_cast<std::uint8_t>(std::clamp(p[x] + (n[x] - 128) / 4, 0, 255));
  }
  return photo;
}

// The profile applied to a 2560 x 1600 photo as a batch applies it (source in, profile read,
// then its resize replayed) gives about its 150 KB at 1024 x 640.
TEST(ShippedProfilesTest, EMailSmallGivesItsSizeAfterItsResize) {
  TJPEGImage image;
  image.Assign(GrainyPhoto(2560, 1600));
  LoadProfile(image, kShippedFolder / "E-mail small.qvp");
  const TResizeRecord& request = image.ResizeRequest;
  TBitmap resized = CreateTargetBitmap(request, 2560, 1600);
  ResampleBitmap(image.Bitmap(), resized, request.Method, request.Fidelity);
  image.Bitmap() = std::move(resized);
  image.Compress();
  ASSERT_TRUE(image.HasJPEG()) << image.LastError;
  EXPECT_EQ(image.Data()->Width, 1024);
  EXPECT_EQ(image.Data()->Height, 640);
  EXPECT_NEAR(image.CompressedSize() / 1024.0, 150.0, 150.0 * 0.06);
}

}  // namespace
}  // namespace qvl
