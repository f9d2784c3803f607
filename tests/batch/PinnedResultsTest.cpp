// Pins what the batch makes of a table of generated sources under every shipped profile and a
// set of profiles that between them touch every group of profile keys: each result by the
// SHA-256 of its decoded samples and of its quantization and Huffman tables, each failure as a
// failure. The engine may be reshaped freely underneath; a change that alters results on
// purpose rewrites the pins (run with QVL_WRITE_PINS=1) in the same commit and says why.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchProcess.h"
#include "batch/BatchTestFiles.h"
#include "batch/ResultName.h"
#include "engine/PictureLoader.h"
#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::ostringstream hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex << std::hex << std::setw(2) << std::setfill('0') << int{digest[i]};
  }
  return hex.str();
}

// "WxHxC <samples' digest> <tables' digest>": the decoded samples in the file's own colour
// family, and every DQT and DHT segment in file order (progressive files carry several DHTs).
std::string PinOf(const std::vector<std::uint8_t>& jpeg) {
  const test::TDecodedSamples decoded = test::DecodeSamples(jpeg);
  std::string tables;
  for (const test::TSegmentAt& s : test::SegmentsOf(jpeg)) {
    if (s.Code == 0xDB || s.Code == 0xC4)
      tables.append(jpeg.begin() + s.Offset, jpeg.begin() + s.End);
  }
  std::ostringstream pin;
  pin << decoded.Width << 'x' << decoded.Height << 'x' << decoded.Components << ' '
      << Sha256({decoded.Samples.begin(), decoded.Samples.end()}) << ' ' << Sha256(tables);
  return pin.str();
}

struct TSource {
  const char* Name;
  std::function<void(const fs::path&)> Write;
};

std::vector<std::uint8_t> WithOrientation(std::vector<std::uint8_t> jpeg, int orientation) {
  test::TExifFields exif;
  exif.Orientation = orientation;
  return test::WithSegments(jpeg, {{0xE1, test::MakeExifText(exif)}}, false);
}

// Odd sizes, grey, CMYK, 4:2:2, progressive, turned by EXIF, and one smaller than a block.
const std::vector<TSource>& Sources() {
  static const std::vector<TSource> sources = {
      {"photo_331x217.png",
       [](const fs::path& p) { test::WritePictureFile(p, test::MakePhotoLike(331, 217, 5)); }},
      {"grain_400x300.tif",
       [](const fs::path& p) { test::WritePictureFile(p, test::MakeNoise(400, 300, 7)); }},
      {"tiny_7x5.png",
       [](const fs::path& p) { test::WritePictureFile(p, test::MakePhotoLike(7, 5, 2)); }},
      {"grey_173x97.jpg",
       [](const fs::path& p) { test::WriteFileBytes(p, test::MakeJPEG(173, 97, 1, 1, true)); }},
      {"cmyk_120x88.jpg",
       [](const fs::path& p) {
         test::WriteFileBytes(p, test::MakeJPEG(120, 88, 1, 1, false, test::TReferenceColor::CMYK));
       }},
      {"turned6_160x120.jpg",
       [](const fs::path& p) {
         test::WriteFileBytes(p, WithOrientation(test::MakeJPEG(160, 120), 6));
       }},
      {"turned8_422_201x143.jpg",
       [](const fs::path& p) {
         test::WriteFileBytes(p, WithOrientation(test::MakeJPEG(201, 143, 2, 1), 8));
       }},
      {"progressive_96x64.jpg",
       [](const fs::path& p) { test::WriteFileBytes(p, test::MakeProgressiveJPEG(96, 64)); }},
  };
  return sources;
}

constexpr char kAllParts[] = "MatchMask=2097151";

struct TProfile {
  const char* Name;
  Lines Keys;  // the lines of a hand-made profile; empty for a shipped one
};

// Every key group: levels and precision, restart, equaliser, prefilters, drawn areas, the three
// targets, the source's tables, lossless, grey, progressive, trellis, watermarks, corrections
// with a turn, resizing and resolution. (More contrast equalises the histogram with random
// dithering, so only less contrast can be pinned.)
std::vector<TProfile> HandMadeProfiles(const fs::path& watermark) {
  return {
      {"levels and precision",
       {kAllParts, "LumCompressionLevel=30", "ChromCompressionLevel=60", "Precision=1",
        "RestartInterval=3"}},
      {"equaliser and unsharp masking",
       {kAllParts, "LumCompressionLevel=40", "ChromCompressionLevel=40", "QualityEqualizerBand1=20",
        "QualityEqualizerBand2=-10", "QualityEqualizerBand3=5", "QualityEqualizerBand4=-30",
        "QualityEqualizerBand5=40", "EqualizerFullControl=1", "ActiveFilter=1", "FilterValue=70",
        "FilterRadius=3", "Precision=2"}},
      {"noise removing",
       {kAllParts, "LumCompressionLevel=45", "ChromCompressionLevel=50", "ActiveFilter=3",
        "FilterValue=60", "FilterRadius=5"}},
      {"drawn areas",
       {kAllParts,
        "LumCompressionLevel=70",
        "ChromCompressionLevel=70",
        "SelectiveCompression=1",
        "SelLumCompressionLevel=5",
        "SelChromCompressionLevel=10",
        "SelThreshold=40",
        "SelQualityEqualizerBand2=30",
        "SelActiveFilter=5",
        "SelFilterValue=50",
        "SelFilterRadius=4",
        "NumSelUnits=3",
        "SelUnitKind1=0",
        "SelUnitBegX1=3",
        "SelUnitBegY1=4",
        "SelUnitEndX1=60",
        "SelUnitEndY1=40",
        "SelUnitKind2=1",
        "SelUnitBegX2=50",
        "SelUnitBegY2=30",
        "SelUnitEndX2=140",
        "SelUnitEndY2=90",
        "SelUnitKind3=2",
        "SelUnitNumPoints3=4",
        "SelUnitPnt1X3=10",
        "SelUnitPnt1Y3=80",
        "SelUnitPnt2X3=90",
        "SelUnitPnt2Y3=60",
        "SelUnitPnt3X3=120",
        "SelUnitPnt3Y3=95",
        "SelUnitPnt4X3=20",
        "SelUnitPnt4Y3=96"}},
      {"size target", {kAllParts, "TargetFileSize=12", "ProgressiveEncoding=1"}},
      {"ratio target", {kAllParts, "ComprRatio=15000"}},
      {"quality target", {kAllParts, "TargetQuality=75"}},
      {"source tables", {kAllParts, "CompressionMode=1", "DoAutoRotate=1"}},
      {"lossless without turn", {kAllParts, "CompressionMode=2", "DoAutoRotate=0"}},
      {"grey, progressive, trellis",
       {kAllParts, "LumCompressionLevel=35", "Grayscale=1", "ProgressiveEncoding=1",
        "RateDistortionOptimization=1"}},
      {"watermarks",
       {kAllParts,
        "LumCompressionLevel=20",
        "ChromCompressionLevel=20",
        "NumOverlays=2",
        "OverlayType1=0",
        "OverlayHPos1=10",
        "OverlayVPos1=80",
        "OverlayOpacity1=70",
        "OverlayText1=Pinned",
        "OverlayFontName1=Verdana",
        "OverlayFontSize1=14",
        "OverlayFontColor1=16777215",
        "OverlayFontStyle1=1",
        "OverlayTextAlignment1=0",
        "OverlayType2=1",
        "OverlayHPos2=90",
        "OverlayVPos2=10",
        "OverlayOpacity2=50",
        "OverlayImageFileName2=" + watermark.string(),
        "OverlayUseTranspColor2=1",
        "OverlayTranspColor2=0",
        "OverlayToleranceLevel2=10"}},
      {"corrections and a turn",
       {kAllParts,
        "LumCompressionLevel=25",
        "ChromCompressionLevel=30",
        "NumModifiers=7",
        "ModifyType1=1",
        "Value1_1=20",
        "ModifyType2=6",
        "Value1_2=-15",
        "ModifyType3=3",
        "Value1_3=-30",
        "ModifyType4=4",
        "Value1_4=25",
        "ModifyType5=5",
        "Value1_5=40",
        "ModifyType6=2",
        "Value1_6=10",
        "Value2_6=-5",
        "Value3_6=0",
        "ModifyType7=7",
        "Value1_7=1"}},
      {"resize and resolution",
       {kAllParts, "LumCompressionLevel=30", "ChromCompressionLevel=35", "ResamplingPurpose=0",
        "ResamplingWidth=50", "ResamplingHeight=50", "ResamplingWUnits=1", "ResamplingHUnits=1",
        "ResamplingMethod=6", "ResamplingFidLevel=256", "ResolutionHorzDPI=300",
        "ResolutionVertDPI=300", "NumModifiers=1", "ModifyType1=0", "DoAutoRotate=1"}},
  };
}

const fs::path kShippedFolder = fs::path(QVL_SHARE_DIR) / "Profiles";
const fs::path kPinsFile = QVL_PINS_FILE;

// "<profile> | <source> | <pin or failed>" for every source of every profile, sorted.
using TPins = std::map<std::string, std::string>;

TPins ReadPins() {
  TPins pins;
  std::ifstream in(kPinsFile);
  for (std::string line; std::getline(in, line);) {
    const std::size_t bar = line.rfind(" | ");
    if (bar != std::string::npos) pins[line.substr(0, bar)] = line.substr(bar + 3);
  }
  return pins;
}

void WritePins(const TPins& pins) {
  std::ofstream out(kPinsFile, std::ios::binary | std::ios::trunc);
  for (const auto& [key, pin] : pins) out << key << " | " << pin << '\n';
}

class PinnedResultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializePictureReaders(nullptr); }

  // Runs one batch with `profile` over every source into a folder of its own and adds a pin for
  // each source.
  void Pin(const std::string& name, const fs::path& profile, TPins& pins) {
    const fs::path out = tmp_.Path() / "out" / std::to_string(pins.size());
    TBatchProcOptions options;
    options.SrcFolder = In().string();
    options.DestFolder = CompleteFolder(out.string());
    options.ProfileFile = profile.string();
    options.KeepOrigName = true;
    ProgramOptions preferences;
    preferences.BatchWorkers = 2;
    TBatchProcess batch(SourcePaths(), options, preferences, InvokeDirectly);
    batch.Start();
    batch.Wait();
    for (const TBatchFileOutcome& outcome : batch.Outcomes()) {
      const std::string key = name + " | " + fs::path(outcome.Source).filename().string();
      pins[key] = outcome.Failed() ? "failed" : PinOf(test::ReadFileBytes(outcome.Result));
    }
  }

  fs::path In() const { return tmp_.Path() / "in"; }

  Lines SourcePaths() const {
    Lines paths;
    for (const TSource& source : Sources()) paths.push_back((In() / source.Name).string());
    return paths;
  }

  test::TempDir tmp_;
};

TEST_F(PinnedResultsTest, EveryProfileGivesThePinnedResults) {
  fs::create_directories(In());
  for (const TSource& source : Sources()) source.Write(In() / source.Name);
  const fs::path watermark = tmp_.Path() / "mark.png";
  test::WritePictureFile(watermark, test::MakeCheckerboard(24, 16, 4, 0x00FF2020, 0x00000000));

  TPins got;
  for (const auto& entry : fs::directory_iterator(kShippedFolder)) {
    Pin("shipped " + entry.path().filename().string(), entry.path(), got);
  }
  for (const TProfile& profile : HandMadeProfiles(watermark)) {
    const fs::path file = tmp_.Path() / (std::string(profile.Name) + ".qvp");
    test::WriteProfileFile(file, profile.Keys);
    Pin(profile.Name, file, got);
  }

  if (std::getenv("QVL_WRITE_PINS") != nullptr) WritePins(got);
  const TPins pinned = ReadPins();
  ASSERT_FALSE(pinned.empty()) << "no pins in " << kPinsFile;
  for (const auto& [key, pin] : pinned) {
    SCOPED_TRACE(key);
    const auto found = got.find(key);
    ASSERT_NE(found, got.end()) << "no result";
    EXPECT_EQ(found->second, pin);
  }
  for (const auto& [key, pin] : got) EXPECT_TRUE(pinned.contains(key)) << "not pinned: " << key;
}

}  // namespace
}  // namespace qvl
