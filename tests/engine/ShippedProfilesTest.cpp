// The profiles shipped in share/Profiles: each file is what SaveProfile writes for the settings
// it is named after, and loads into a fresh image as those settings. Run with
// QVL_WRITE_SHIPPED_PROFILES=1 to (re)write the files after changing a recipe below.
#include <gtest/gtest.h>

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
         image.LumQuality = 60;
         image.ChromQuality = 55;
         image.TargetOn = true;
         image.TargetKind = kTargetSize;
         image.TargetSize = 150;
         image.ProgressiveEncoding = 1;
         image.DoAutoRotate = 1;
       }},
      {"Archive high quality.qvp",
       [](TJPEGImage& image) {
         // Level 5, full chroma resolution, every marker and comment of the source kept.
         image.LumQuality = 96;
         image.ChromQuality = 96;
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

}  // namespace
}  // namespace qvl
