// Profile files: the exact text the writer produces, the reader's defaults, clamping, escapes,
// key matching and version upgrades, all-or-nothing loading, atomic saving and the folders.
#include "engine/ProfileFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/NameValueLines.h"
#include "engine/JPEGImage.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// Joins each line with a trailing CRLF, the last line included, so an empty string in the list
// becomes a blank line in the text.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Reads the whole file in binary mode, so CRLF pairs reach the comparison unchanged.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes in binary mode, so the CRLF, CR, LF and NUL bytes in test texts reach the
// reader exactly as given.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ReadProfileText fills the profile in place, so the start profile is taken by value and returned.
// Keys absent from the text keep whatever the start held, or the reader's defaults.
TJPEGProfile Read(const std::string& text, TJPEGProfile start = {}) {
  ReadProfileText(text, start);
  return start;
}

// The trace names the area, so a failure shows whether the base or the selected area differs.
void ExpectSameArea(const TProfileArea& a, const TProfileArea& b, const char* area) {
  SCOPED_TRACE(area);
  EXPECT_EQ(a.LumQuality, b.LumQuality);
  EXPECT_EQ(a.ChromQuality, b.ChromQuality);
  EXPECT_EQ(a.QualityEqualizerBand, b.QualityEqualizerBand);
  EXPECT_EQ(a.ActiveFilter, b.ActiveFilter);
  EXPECT_EQ(a.FilterValue, b.FilterValue);
  EXPECT_EQ(a.FilterRadius, b.FilterRadius);
}

// Every field, so that a round trip that drops or alters any of them shows.
void ExpectSameProfile(const TJPEGProfile& a, const TJPEGProfile& b) {
  // Scalar fields use EXPECT_EQ so a failure prints both values; the compound members further down
  // are compared with == inside EXPECT_TRUE.
  EXPECT_EQ(a.CompressionMode, b.CompressionMode);
  ExpectSameArea(a.Base, b.Base, "base");
  EXPECT_EQ(a.ComprRatio, b.ComprRatio);
  EXPECT_EQ(a.TargetFileSize, b.TargetFileSize);
  EXPECT_EQ(a.TargetQuality, b.TargetQuality);
  EXPECT_EQ(a.ScaleDownToTarget, b.ScaleDownToTarget);
  EXPECT_EQ(a.Grayscale, b.Grayscale);
  EXPECT_EQ(a.ProgressiveEncoding, b.ProgressiveEncoding);
  EXPECT_EQ(a.Precision, b.Precision);
  EXPECT_EQ(a.RestartInterval, b.RestartInterval);
  EXPECT_EQ(a.EqualizerFullControl, b.EqualizerFullControl);
  EXPECT_EQ(a.RateDistortionOptimization, b.RateDistortionOptimization);
  EXPECT_EQ(a.SelectiveCompression, b.SelectiveCompression);
  ExpectSameArea(a.Selected, b.Selected, "selected");
  EXPECT_EQ(a.SelThreshold, b.SelThreshold);
  EXPECT_EQ(a.KeepJPEGDataMask, b.KeepJPEGDataMask);
  EXPECT_EQ(a.Comments, b.Comments);
  EXPECT_TRUE(a.Resize == b.Resize);
  EXPECT_EQ(a.DoAutoRotate, b.DoAutoRotate);
  EXPECT_EQ(a.ExactRotation, b.ExactRotation);
  EXPECT_EQ(a.NumModifiers, b.NumModifiers);
  EXPECT_TRUE(a.Modifiers == b.Modifiers);
  EXPECT_EQ(a.NumOverlays, b.NumOverlays);
  // All kMaxProfileOverlays slots are checked, not just the first NumOverlays, so a slot the
  // reader should leave alone but alters also fails.
  for (int i = 0; i < kMaxProfileOverlays; ++i) {
    SCOPED_TRACE("overlay " + std::to_string(i + 1));
    // The text is compared on its own first, so a mismatch prints both strings before the
    // whole-record check.
    EXPECT_EQ(a.Overlays[i].OverlayText, b.Overlays[i].OverlayText);
    EXPECT_TRUE(a.Overlays[i] == b.Overlays[i]);
  }
  EXPECT_EQ(a.ProfileName, b.ProfileName);
  EXPECT_EQ(a.MatchMask, b.MatchMask);
  EXPECT_EQ(a.ManualSet, b.ManualSet);
  EXPECT_TRUE(a.SelectionData == b.SelectionData);
}

// The exact text a default TJPEGImage saves. Crlf ends each line, including the last, with CRLF.
// Selective, overlay and modification sections are absent because that image has none of them.
const std::vector<std::string> kDefaultProfileLines = {
    "[ Quenvale ]",
    "[ Compression Profile ]",
    "",
    "Version=7",
    "[ Main ]",
    "",
    "MatchMask=2080639",
    "ManualSet=0",
    "KeepJPEGDataMask=65536",
    "CompressionMode=0",
    "LumCompressionLevel=51",
    "ChromCompressionLevel=51",
    "QualityEqualizerBand1=0",
    "QualityEqualizerBand2=0",
    "QualityEqualizerBand3=0",
    "QualityEqualizerBand4=0",
    "QualityEqualizerBand5=0",
    "ActiveFilter=0",
    "FilterValue=0",
    "FilterRadius=5",
    "Grayscale=0",
    "ProgressiveEncoding=0",
    "Precision=0",
    "RestartInterval=0",
    "EqualizerFullControl=0",
    "",
    "[ Resampling ]",
    "",
    "ResamplingPurpose=0",
    "ResamplingWidth=0",
    "ResamplingHeight=0",
    "ResamplingWUnits=0",
    "ResamplingHUnits=0",
    "ResamplingMethod=0",
    "ResamplingFidLevel=0",
    "ResolutionHorzDPI=96",
    "ResolutionVertDPI=96",
    "DoAutoRotate=0",
    "NumOverlays=0",
    "NumModifiers=0",
    "",
    "[ Selections ]",
    "",
    "NumSelUnits=0",
};

// A profile in which every written field differs from the reader's defaults and from a zero
// profile; the fields a file does not carry (aspect, descriptions, Value4, the other overlay
// kind's fields) hold what reading into a zero profile leaves there.
TJPEGProfile FullProfile() {
  // The values are chosen so that the written text can be traced: for example LumQuality 77 must
  // be written as level 24, ChromQuality 33 as 68, and Selected.LumQuality 95 as 6.
  TJPEGProfile p;
  p.CompressionMode = kModeOriginal;
  p.Base.LumQuality = 77;
  p.Base.ChromQuality = 33;
  p.ComprRatio = 12.345f;
  p.TargetFileSize = 250;
  p.TargetQuality = 85;
  p.ScaleDownToTarget = 1;
  // Bands span the clamp range from -50 to 50, so reading back loses nothing at either end.
  p.Base.QualityEqualizerBand = {-50, -7, 0, 9, 50};
  p.Base.ActiveFilter = 4;
  p.Base.FilterValue = 65;
  p.Base.FilterRadius = 7;
  p.Grayscale = 1;
  p.ProgressiveEncoding = 1;
  p.Precision = 2;
  // Above the largest 32-bit signed value, so writing and reading must treat the interval as
  // unsigned.
  p.RestartInterval = 4000000000u;
  p.EqualizerFullControl = 1;
  p.RateDistortionOptimization = 1;
  p.SelectiveCompression = 1;
  p.Selected.LumQuality = 95;
  p.Selected.ChromQuality = 90;
  p.SelThreshold = 12;
  p.Selected.QualityEqualizerBand = {1, 2, 3, 4, -5};
  p.Selected.ActiveFilter = 2;
  p.Selected.FilterValue = 44;
  p.Selected.FilterRadius = 2;
  p.KeepJPEGDataMask = 0x1FFFF;
  p.Comments = "Taken at dawn = early";
  p.Resize = {1, 800, 600, 1, 2, 0, 300, 150, 3, 128};
  p.DoAutoRotate = 1;
  p.ExactRotation = 1;
  // With i from 0 to 19 the third value is 100 - i, so the 20th entry (i = 19) is written as
  // Value3_20=81. The fifth value i % 11 stays within 0 to 10.
  p.NumModifiers = 20;  // more than 16: none may be lost
  for (int i = 0; i < p.NumModifiers; ++i) {
    p.Modifiers[i] = {i - 10, -i, 100 - i, 0, static_cast<std::uint8_t>(i % 11), 0};
  }
  p.NumOverlays = 2;
  // A text overlay with a line break in its text, which the writer must escape as *CRLF*.
  TOverlayRecord& text = p.Overlays[0];
  text = {kOverlayText,
          10,
          90,
          55,
          "First line\r\nSecond line",
          "DejaVu Sans",
          36,
          0x123456,
          3,
          1,
          2,
          "",
          0,
          0xFFFFFF,
          30,
          ""};
  TOverlayRecord& picture = p.Overlays[1];
  // A picture overlay; the space in its file name must be written unchanged.
  picture = {kOverlayPicture,           100, 0,        40, "", "", 48, 0xFFFFFF, 0, 0, 0,
             "/pictures/logo file.png", 1,   0x00FF00, 12, ""};
  // 0xFFFFFFFF must come out as 4294967295 and ManualSet 0x80000001 as 2147483649, so both masks
  // are written as unsigned.
  p.MatchMask = 0xFFFFFFFFu;  // resolution bit set: the DPIs are read back
  p.ManualSet = 0x80000001u;
  TSelUnitList units;
  TSelUnit rectangle;
  rectangle.Complete = 1;
  rectangle.BegX = 1;
  rectangle.BegY = 2;
  // Large coordinates and, on the ellipse, a negative BegX check that selection values are not
  // clamped on the way through.
  rectangle.EndX = 999999;
  rectangle.EndY = 500000;
  units.Add(rectangle);
  TSelUnit ellipse = rectangle;
  ellipse.Kind = kSelEllipse;
  ellipse.BegX = -30;
  units.Add(ellipse);
  TSelUnit polygon;
  polygon.Kind = kSelPolygon;
  polygon.Complete = 1;
  polygon.Points = {{10, 20}, {30, 40}, {50, 60}};
  units.Add(polygon);
  // The units are packed into SelectionData, the form the profile stores and the writer turns into
  // numbered SelUnit keys.
  EncodeSelections(units, p.SelectionData);
  return p;
}

// --- Writing ---

TEST(ProfileFileTest, NewImageSavesTheFortyFourLineDefaultProfile) {
  // A TJPEGImage built with no picture and no settings yields the default profile; the saved bytes
  // must equal the listed lines exactly.
  test::TempDir dir;
  const TJPEGImage image;
  SaveProfile(image, dir.Path() / "Default.qvp");
  EXPECT_EQ(ReadBytes(dir.Path() / "Default.qvp"), Crlf(kDefaultProfileLines));
}

TEST(ProfileFileTest, WriterAddsSectionsOnlyForWhatTheProfileHolds) {
  // Each expected line is searched with a CRLF on both sides, so a match proves a whole line and
  // not a prefix or suffix of another key.
  const std::string text = WriteProfileText(FullProfile());
  // Level = 101 - quality: 77 gives 24, 33 gives 68 and 95 gives 6. Value3_20=81 is the last
  // modifier, and SelUnitPnt3X3 is point 3 of unit 3.
  for (const char* line : {"ComprRatio=12345",
                           "TargetFileSize=250",
                           "TargetQuality=85",
                           "LumCompressionLevel=24",
                           "ChromCompressionLevel=68",
                           "SelLumCompressionLevel=6",
                           "RestartInterval=4000000000",
                           "MatchMask=4294967295",
                           "ManualSet=2147483649",
                           "RateDistortionOptimization=1",
                           "ScaleDownToTarget=1",
                           "ExactRotation=1",
                           "[ Selective Compression ]",
                           "[ Overlays ]",
                           "[ Modifications ]",
                           "OverlayText1=First line*CRLF*Second line",
                           "OverlayImageFileName2=/pictures/logo file.png",
                           "Value3_20=81",
                           "SelUnitNumPoints3=3",
                           "SelUnitPnt3X3=50",
                           "SelUnitPnt3Y3=60"}) {
    EXPECT_NE(text.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
  }
  // Each overlay carries only its own kind's keys, and no key is written twice.
  EXPECT_EQ(text.find("OverlayFontName2"), std::string::npos);
  EXPECT_EQ(text.find("OverlayImageFileName1"), std::string::npos);
  EXPECT_EQ(text.find("OverlayTranspColor1"), std::string::npos);
  // Every line with an '=' counts as a key; set::insert returns false for a name already seen,
  // which flags a key written twice.
  const TNameValueLines lines = TNameValueLines::Parse(text);
  std::set<std::string> names;
  for (const std::string& line : lines.Lines()) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) {
      EXPECT_TRUE(names.insert(line.substr(0, eq)).second) << line;
    }
  }
}

TEST(ProfileFileTest, RatioIsWrittenInThousandthsRoundedToEven) {
  struct Case {
    float Ratio;
    const char* Line;
  };
  for (const Case& c : {Case{12.5f, "ComprRatio=12500"}, Case{0.0625f, "ComprRatio=62"},
                        Case{0.1875f, "ComprRatio=188"}, Case{1e30f, "ComprRatio=2147483647"}}) {
    SCOPED_TRACE(c.Line);
    TJPEGProfile p;
    p.ComprRatio = c.Ratio;
    EXPECT_NE(WriteProfileText(p).find(std::string("\r\n") + c.Line + "\r\n"), std::string::npos);
  }
  // A negative ratio writes no ComprRatio key at all.
  TJPEGProfile none;
  none.ComprRatio = -3;
  EXPECT_EQ(WriteProfileText(none).find("ComprRatio"), std::string::npos);
}

// --- Reading ---

TEST(ProfileFileTest, WriteThenReadGivesTheSameProfile) {
  // FullProfile sets every written field away from the defaults, so a field the writer drops or
  // the reader ignores fails here.
  const TJPEGProfile original = FullProfile();
  const TJPEGProfile read = Read(WriteProfileText(original));
  ExpectSameProfile(read, original);
  // Matching is checked in both directions, so ProfileMatches gives the same answer whichever
  // profile comes first.
  EXPECT_TRUE(ProfileMatches(read, original));
  EXPECT_TRUE(ProfileMatches(original, read));
}

TEST(ProfileFileTest, AnEditedProfileTakenBackKeepsTheModificationList) {
  // Lists are given newest first, the order Entry(1) onwards returns them in.
  const struct {
    const char* name;
    std::vector<TModifyEntry> newestFirst;
  } cases[] = {
      {"no modifications", {}},
      {"applied brightness", {{.Value1 = 60, .ModifyType = kModBrightness, .Applied = 1}}},
      {"rotation and contrast",
       {{.Value1 = 1, .ModifyType = kModRotate, .Applied = 1},
        {.Value1 = -20, .ModifyType = kModContrast, .Applied = 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGImage image;
    // Only the LumQuality of the taken profile is edited; applying it must change that field and
    // leave the list just as it was.
    image.Modifications.SetEntries(c.newestFirst);
    TJPEGProfile edited = GetProfile(image);
    edited.Base.LumQuality = 71;
    ApplyEditedProfile(image, edited);
    EXPECT_EQ(image.Base.LumQuality, 71);
    // ASSERT stops the case on a count mismatch before the loop indexes past the expected list.
    ASSERT_EQ(image.Modifications.Count(), static_cast<int>(c.newestFirst.size()));
    // Entry is numbered from 1, the vector from 0.
    for (int i = 1; i <= image.Modifications.Count(); ++i) {
      EXPECT_EQ(image.Modifications.Entry(i), c.newestFirst[static_cast<std::size_t>(i - 1)]);
    }
  }
}

TEST(ProfileFileTest, HeaderOnlyFileGivesTheDefaults) {
  // The image's settings before loading are all away from the defaults.
  TJPEGProfile start = FullProfile();
  // Without the selective flag the reader skips the selective keys, so the start's selected area
  // and threshold must survive.
  start.SelectiveCompression = 0;
  // No Version key, so the text is read as version 3, and the start's mask, all bits set, stays
  // unchanged when the upgrade bits are added.
  const TJPEGProfile p = Read("[ Quenvale ]\r\n[ Compression Profile ]\r\n", start);
  EXPECT_EQ(p.CompressionMode, kModeFree);
  EXPECT_EQ(p.Base.LumQuality, 50);
  EXPECT_EQ(p.Base.ChromQuality, 50);
  EXPECT_EQ(p.ComprRatio, 0.0f);
  EXPECT_EQ(p.TargetFileSize, 0);
  EXPECT_EQ(p.Base.QualityEqualizerBand, (TEqualizerBands{0, 0, 0, 0, 0}));
  EXPECT_EQ(p.Base.ActiveFilter, 0);
  // The reader's default radius is 3, whereas the default image saves FilterRadius=5 (see
  // kDefaultProfileLines).
  EXPECT_EQ(p.Base.FilterRadius, 3);
  EXPECT_EQ(p.RateDistortionOptimization, 0);  // older files know nothing of it: off
  EXPECT_EQ(p.ScaleDownToTarget, 0);           // nor of these
  EXPECT_EQ(p.ExactRotation, 0);
  EXPECT_EQ(p.DoAutoRotate, 1);
  EXPECT_EQ(p.NumOverlays, 0);
  EXPECT_EQ(p.NumModifiers, 0);
  // Empty selection data: element 1 holds the unit count, 0, and element 0 holds 1.
  EXPECT_EQ(p.SelectionData[1], 0);
  EXPECT_EQ(p.SelectionData[0], 1);
  EXPECT_EQ(p.ManualSet, 0u);
  EXPECT_EQ(p.Resize.Fidelity, 256);
  // Masks default to the image's own (plus the upgrade bits of a file without Version); the
  // resolution bit is set there, so the missing DPIs read as 0.
  EXPECT_EQ(p.MatchMask, start.MatchMask);
  EXPECT_EQ(p.KeepJPEGDataMask, start.KeepJPEGDataMask);
  // With the resolution bit set, absent DPI keys read as 0 rather than keeping the start's values.
  EXPECT_EQ(p.Resize.HorzDPI, 0);
  // Without the selective flag nothing selective is read.
  EXPECT_EQ(p.Selected.LumQuality, start.Selected.LumQuality);
  EXPECT_EQ(p.SelThreshold, start.SelThreshold);
}

TEST(ProfileFileTest, HeaderOnlyFileLoadsIntoAnImageAsDefaults) {
  test::TempDir dir;
  WriteBytes(dir.Path() / "Bare.qvp", "[ Quenvale ]\r\n[ Compression Profile ]\r\n");
  TJPEGImage image;
  image.Assign(test::MakeFlat(41, 35, 0x808080));
  image.Base.LumQuality = 90;
  image.Base.ChromQuality = 10;
  image.TargetOn = true;
  image.Base.FilterRadius = 7;
  image.Base.ActiveFilter = 2;
  image.AddOverlay();
  // Each field changed above must return to the reader's default; the added overlay goes because
  // NumOverlays defaults to 0.
  LoadProfile(image, dir.Path() / "Bare.qvp");
  EXPECT_EQ(image.Base.LumQuality, 50);
  EXPECT_EQ(image.Base.ChromQuality, 50);
  EXPECT_FALSE(image.TargetOn);
  EXPECT_EQ(image.Base.ActiveFilter, 0);
  EXPECT_EQ(image.Base.FilterRadius, 3);
  EXPECT_EQ(image.DoAutoRotate, 1);
  EXPECT_TRUE(image.OverlayList.empty());
  // The profile name comes from the file name without folder or extension.
  EXPECT_EQ(image.ProfileName, "Bare");
  EXPECT_TRUE(image.NewProfileApplied);
}

TEST(ProfileFileTest, LevelsBecomeQualitiesClampedToOneToHundred) {
  struct Case {
    const char* Level;
    int Quality;
  };
  // Quality = 101 - level clamped to 1..100: 51 gives 50, 0 gives 101 and is cut to 100, and 200
  // gives -99 and is cut to 1. Both 32-bit extremes must clamp without overflow.
  for (const Case& c : {Case{"0", 100}, Case{"1", 100}, Case{"51", 50}, Case{"100", 1},
                        Case{"200", 1}, Case{"-2147483648", 100}, Case{"2147483647", 1}}) {
    SCOPED_TRACE(c.Level);
    const std::string level = c.Level;
    // One level is applied to all four keys; SelectiveCompression=1 is needed or the two selective
    // keys are not read.
    const TJPEGProfile p =
        Read("LumCompressionLevel=" + level + "\r\nChromCompressionLevel=" + level +
             "\r\nSelectiveCompression=1\r\nSelLumCompressionLevel=" + level +
             "\r\nSelChromCompressionLevel=" + level);
    EXPECT_EQ(p.Base.LumQuality, c.Quality);
    EXPECT_EQ(p.Base.ChromQuality, c.Quality);
    EXPECT_EQ(p.Selected.LumQuality, c.Quality);
    EXPECT_EQ(p.Selected.ChromQuality, c.Quality);
  }
}

TEST(ProfileFileTest, RatioOfTwelveThousandFiveHundredIsATargetOfTwelvePointFive) {
  // 12500 thousandths is read back as 12.5.
  EXPECT_EQ(Read("ComprRatio=12500").ComprRatio, 12.5f);

  test::TempDir dir;
  WriteBytes(dir.Path() / "Ratio.qvp",
             Crlf({"[ Quenvale ]", "Version=7", "MatchMask=4", "ComprRatio=12500"}));
  TJPEGImage image;
  image.Assign(test::MakeFlat(64, 48, 0x204060));
  LoadProfile(image, dir.Path() / "Ratio.qvp");
  EXPECT_TRUE(image.TargetOn);
  EXPECT_EQ(image.TargetKind, kTargetRatio);
  EXPECT_EQ(image.TargetRatio, 12.5f);
  EXPECT_EQ(GetProfile(image).TargetFileSize, 0);
}

// A quality target travels as its own key alone: a reader that does not know the key finds no
// target in the file, where a size or ratio key would have set one of another kind.
TEST(ProfileFileTest, AQualityTargetTravelsAsItsOwnKeyAlone) {
  test::TempDir dir;
  TJPEGImage saved;
  saved.Assign(test::MakeFlat(64, 48, 0x204060));
  saved.TargetOn = true;
  saved.TargetKind = kTargetQuality;
  saved.TargetQuality = 82;
  // With a quality target the saved file holds TargetQuality and neither a ratio nor a size key.
  SaveProfile(saved, dir.Path() / "Quality.qvp");
  const std::string text = ReadBytes(dir.Path() / "Quality.qvp");
  EXPECT_NE(text.find("\r\nTargetQuality=82\r\n"), std::string::npos);
  EXPECT_EQ(text.find("ComprRatio"), std::string::npos);
  EXPECT_EQ(text.find("TargetFileSize"), std::string::npos);

  TJPEGImage loaded;
  loaded.Assign(test::MakeFlat(64, 48, 0x204060));
  LoadProfile(loaded, dir.Path() / "Quality.qvp");
  EXPECT_TRUE(loaded.TargetOn);
  EXPECT_EQ(loaded.TargetKind, kTargetQuality);
  EXPECT_EQ(loaded.TargetQuality, 82);
  // The loaded image matches the saved one; a one-step change of target quality breaks the match,
  // so ProfileMatches compares the quality.
  EXPECT_TRUE(ProfileMatches(GetProfile(loaded), GetProfile(saved)));
  loaded.TargetQuality = 83;
  EXPECT_FALSE(ProfileMatches(GetProfile(loaded), GetProfile(saved)));

  // The same image with a size target writes no quality key.
  saved.TargetKind = kTargetSize;
  EXPECT_EQ(WriteProfileText(GetProfile(saved)).find("TargetQuality"), std::string::npos);
}

// Each case reads one text into a default profile and checks one field, so a single wrong clamp
// fails only its own row.
TEST(ProfileFileTest, ValuesOutsideTheirRangesAreClamped) {
  struct Case {
    const char* Line;
    // Fields of every width are widened to int64, so unsigned 32-bit values such as 3000000000
    // compare exactly.
    std::function<std::int64_t(const TJPEGProfile&)> Field;
    std::int64_t Expected;
  };
  // Cases show both clamping to a range and wrapping: MatchMask=-1 becomes 0xFFFFFFFF, while
  // ResamplingWidth=-7 is kept as read. With NumOverlays=1 and no overlay keys, the overlay gets
  // opacity 100, font size 48, colour 0xFFFFFF and tolerance 30; FontStyle 260 gives 4.
  const std::vector<Case> cases = {
      {"CompressionMode=7", [](auto& p) { return p.CompressionMode; }, 2},
      {"CompressionMode=-1", [](auto& p) { return p.CompressionMode; }, 0},
      {"TargetQuality=250", [](auto& p) { return p.TargetQuality; }, 100},
      {"TargetQuality=-5", [](auto& p) { return p.TargetQuality; }, 0},
      {"QualityEqualizerBand3=99", [](auto& p) { return p.Base.QualityEqualizerBand[2]; }, 50},
      {"QualityEqualizerBand5=-99", [](auto& p) { return p.Base.QualityEqualizerBand[4]; }, -50},
      {"ActiveFilter=9", [](auto& p) { return p.Base.ActiveFilter; }, 5},
      {"FilterValue=101", [](auto& p) { return p.Base.FilterValue; }, 100},
      {"FilterRadius=0", [](auto& p) { return p.Base.FilterRadius; }, 1},
      {"FilterRadius=9", [](auto& p) { return p.Base.FilterRadius; }, 8},
      {"Grayscale=2", [](auto& p) { return p.Grayscale; }, 1},
      {"Grayscale=256", [](auto& p) { return p.Grayscale; }, 0},  // low 8 bits decide
      {"MatchMask=4294967295", [](auto& p) { return p.MatchMask; }, 0xFFFFFFFF},
      {"MatchMask=-1", [](auto& p) { return p.MatchMask; }, 0xFFFFFFFF},
      {"RestartInterval=3000000000", [](auto& p) { return p.RestartInterval; }, 3000000000},
      {"ResamplingPurpose=5", [](auto& p) { return p.Resize.Purpose; }, 1},
      {"ResamplingWUnits=3", [](auto& p) { return p.Resize.WUnits; }, 2},
      {"ResamplingMethod=-4", [](auto& p) { return p.Resize.Method; }, 0},
      {"ResamplingMethod=6", [](auto& p) { return p.Resize.Method; }, 6},  // "Lanczos3"
      {"ResamplingMethod=9", [](auto& p) { return p.Resize.Method; }, 7},
      {"ResamplingFidLevel=300", [](auto& p) { return p.Resize.Fidelity; }, 256},
      {"ResamplingWidth=-7", [](auto& p) { return p.Resize.Width; }, -7},
      {"NumOverlays=40", [](auto& p) { return p.NumOverlays; }, 16},
      {"NumOverlays=1\r\nOverlayType1=3", [](auto& p) { return p.Overlays[0].OverlayType; }, 1},
      {"NumOverlays=1\r\nOverlayOpacity1=150", [](auto& p) { return p.Overlays[0].OverlayOpacity; },
       100},
      {"NumOverlays=1", [](auto& p) { return p.Overlays[0].OverlayOpacity; }, 100},
      {"NumOverlays=1", [](auto& p) { return p.Overlays[0].OverlayFontSize; }, 48},
      {"NumOverlays=1", [](auto& p) { return p.Overlays[0].OverlayFontColor; }, 0xFFFFFF},
      {"NumOverlays=1", [](auto& p) { return p.Overlays[0].OverlayToleranceLevel; }, 30},
      {"NumOverlays=1\r\nOverlayFontStyle1=260",
       [](auto& p) { return p.Overlays[0].OverlayFontStyle; }, 4},
      {"NumModifiers=500", [](auto& p) { return p.NumModifiers; }, kMaxModifiers},
      {"NumModifiers=1\r\nModifyType1=20\r\nVersion=7",
       [](auto& p) { return p.Modifiers[0].ModifyType; }, 10},
      {"NumModifiers=1\r\nValue1_1=500", [](auto& p) { return p.Modifiers[0].Value1; }, 100},
      {"NumModifiers=1\r\nValue3_1=-500", [](auto& p) { return p.Modifiers[0].Value3; }, -100},
      {"MatchMask=16384\r\nResolutionHorzDPI=40000", [](auto& p) { return p.Resize.HorzDPI; },
       32000},
      {"MatchMask=16384\r\nResolutionVertDPI=-3", [](auto& p) { return p.Resize.VertDPI; }, 0},
      {"SelectiveCompression=1", [](auto& p) { return p.SelThreshold; }, 50},
      {"SelectiveCompression=1", [](auto& p) { return p.Selected.FilterRadius; }, 3},
      {"SelectiveCompression=1\r\nSelThreshold=101", [](auto& p) { return p.SelThreshold; }, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(c.Field(Read(c.Line)), c.Expected);
  }
}

TEST(ProfileFileTest, ResolutionIsReadOnlyUnderItsMatchBit) {
  TJPEGProfile start;
  start.Resize.HorzDPI = 72;
  start.Resize.VertDPI = 72;
  // MatchMask=1 lacks bit 16384, so the DPI keys are skipped and the start's 72 stays; with 16384
  // set both are read.
  const TJPEGProfile without =
      Read("MatchMask=1\r\nResolutionHorzDPI=300\r\nResolutionVertDPI=300", start);
  EXPECT_EQ(without.Resize.HorzDPI, 72);
  const TJPEGProfile with =
      Read("MatchMask=16384\r\nResolutionHorzDPI=300\r\nResolutionVertDPI=200", start);
  EXPECT_EQ(with.Resize.HorzDPI, 300);
  EXPECT_EQ(with.Resize.VertDPI, 200);
}

TEST(ProfileFileTest, TwoLineOverlayTextSurvivesSavingAndLoading) {
  test::TempDir dir;
  TJPEGImage source;
  source.Assign(test::MakeFlat(41, 35, 0));
  source.AddOverlay();
  // The two lines must be joined with *CRLF* in the file, so the overlay text stays on one key
  // line.
  source.OverlayList[0]->Lines = {"(c) Someone", "All rights reserved"};
  SaveProfile(source, dir.Path() / "Stamp.qvp");
  const std::string text = ReadBytes(dir.Path() / "Stamp.qvp");
  EXPECT_NE(text.find("\r\nOverlayText1=(c) Someone*CRLF*All rights reserved\r\n"),
            std::string::npos);

  // The target's own overlay is overwritten in place; loading re-fits it to the picture.
  TJPEGImage target;
  // The target picture differs in size from the source, so the refitted size 35 x 39 shows that
  // loading re-fitted the overlay rather than copying sizes from the file.
  target.Assign(test::MakeFlat(35, 39, 0));
  target.AddOverlay();
  // Placeholder size and cleared flags: loading must set the size and raise
  // kOverlayAppearanceChanged.
  target.OverlayList[0]->ImageW = target.OverlayList[0]->ImageH = 1;
  target.OverlayList[0]->Flags = 0;
  LoadProfile(target, dir.Path() / "Stamp.qvp");
  ASSERT_EQ(target.OverlayList.size(), 1u);
  const TOverlay& overlay = *target.OverlayList[0];
  EXPECT_EQ(overlay.Lines, (std::vector<std::string>{"(c) Someone", "All rights reserved"}));
  EXPECT_EQ(overlay.ImageW, 35);
  EXPECT_EQ(overlay.ImageH, 39);
  EXPECT_TRUE(overlay.Flags & kOverlayAppearanceChanged);
}

TEST(ProfileFileTest, CommentWithALineBreakStaysOnItsLineAndCannotInjectKeys) {
  TJPEGProfile p;
  // Leading and trailing spaces and the final break are dropped; every inner break, CRLF or bare
  // LF, becomes *CRLF*, so the embedded NumOverlays=3 cannot become a key of its own.
  p.Comments = "  Holiday\r\nNumOverlays=3\nday two \r\n";
  const std::string text = WriteProfileText(p);
  EXPECT_NE(text.find("\r\nComments=Holiday*CRLF*NumOverlays=3*CRLF*day two\r\n"),
            std::string::npos);
  const TJPEGProfile read = Read(text);
  // Reading turns each *CRLF* back into CRLF; the bare LF in the input comes back as CRLF too.
  EXPECT_EQ(read.Comments, "Holiday\r\nNumOverlays=3\r\nday two");
  EXPECT_EQ(read.NumOverlays, 0);
}

TEST(ProfileFileTest, UnescapedLineBreakInACommentKeepsOnlyItsFirstLine) {
  // A file written by hand or by an older writer: the rest of the comment is a stray line.
  const TJPEGProfile p = Read(Crlf({"Comments=first line", "second line", "Grayscale=1"}));
  EXPECT_EQ(p.Comments, "first line");
  EXPECT_EQ(p.Grayscale, 1);
}

TEST(ProfileFileTest, KeysMatchIgnoringCaseAndTheFirstLineWins) {
  // Section names are not matched, so lowercase "[ main ]" is accepted. Of the two mask lines the
  // first, 4096, is kept. Level 11 gives quality 90. The line without '=' and the line with an
  // empty name raise no error.
  const TJPEGProfile p = Read(Crlf({"[ main ]", "matchmask=4096", "LUMCOMPRESSIONLEVEL=11",
                                    "MatchMask=1", "version=7", "Garbage line", "=5"}));
  EXPECT_EQ(p.MatchMask, 4096u);
  EXPECT_EQ(p.Base.LumQuality, 90);
}

TEST(ProfileFileTest, LinesSplitAtAnyLineBreakAndNulsAreIgnored) {
  // CR, LF and CRLF each end a line and blank lines are skipped. The NUL is dropped, so "Chrom"
  // and "CompressionLevel" join into one key. The spaces and tab after "Version=7" are accepted.
  const std::string text = std::string("  \r\nMatchMask=1\rLumCompressionLevel=2\nChrom") + '\0' +
                           "CompressionLevel=3\r\n\r\nVersion=7 \t\r\n";
  const TJPEGProfile p = Read(text);
  EXPECT_EQ(p.MatchMask, 1u);
  // Levels 2 and 3 become qualities 99 and 98.
  EXPECT_EQ(p.Base.LumQuality, 99);
  EXPECT_EQ(p.Base.ChromQuality, 98);
}

TEST(ProfileFileTest, OlderVersionsAreUpgraded) {
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<int> Types;  // ModifyType of the entries after reading
    std::uint32_t Mask;
  };
  // Three modifiers of kinds 4, 3 and 9, so a shift of kinds above 3 shows on the first and last.
  const std::string mods = "NumModifiers=3\r\nModifyType1=4\r\nModifyType2=3\r\nModifyType3=9\r\n";
  // Version 5 moves 4 to 5 and 9 to 10 and leaves 3. Version 4 with both width and height replaces
  // the list with one entry of kind 0; with only a width it upgrades as version 5. Each older
  // version adds bits to the mask read: 1 becomes 0x1F0101 at version 4 or 5 and 0x1F8101 at
  // version 3.
  const std::vector<Case> cases = {
      {"version 7 keeps all", "Version=7\r\nMatchMask=1\r\n" + mods, {4, 3, 9}, 0x1},
      {"version 6 keeps the kinds", "Version=6\r\nMatchMask=1\r\n" + mods, {4, 3, 9}, 0x1},
      {"version 5 moves kinds above 3",
       "Version=5\r\nMatchMask=1\r\n" + mods,
       {5, 3, 10},
       0x1F0101},
      {"version 5 holds kind 10", "Version=5\r\nNumModifiers=1\r\nModifyType1=10", {10}, 0x1FBF7F},
      {"version 4 turns a resize into one entry",
       "Version=4\r\nMatchMask=1\r\nResamplingWidth=640\r\nResamplingHeight=480\r\n" + mods,
       {0},
       0x1F0101},
      {"version 4 without both sizes",
       "Version=4\r\nMatchMask=1\r\nResamplingWidth=640\r\n" + mods,
       {5, 3, 10},
       0x1F0101},
      {"version 3 gains watermarks", "Version=3\r\nMatchMask=1", {}, 0x1F8101},
      {"no version is version 3", "MatchMask=0", {}, 0x1F8100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGProfile start;
    start.MatchMask = kDefaultMatchMask;
    // The start mask is kDefaultMatchMask, which is what the upgrade adds to when the text has no
    // MatchMask key.
    const TJPEGProfile p = Read(c.Text, start);
    ASSERT_EQ(p.NumModifiers, static_cast<int>(c.Types.size()));
    for (std::size_t i = 0; i < c.Types.size(); ++i)
      EXPECT_EQ(p.Modifiers[i].ModifyType, c.Types[i]);
    EXPECT_EQ(p.MatchMask, c.Mask);
  }
}

TEST(ProfileFileTest, SelectionUnitsUseTheirNumberedKeys) {
  const TJPEGProfile p =
      Read(Crlf({"NumSelUnits=3", "SelUnitKind1=1", "SelUnitBegX1=5", "SelUnitEndY1=6",
                 "SelUnitKind2=258", "SelUnitNumPoints2=2", "SelUnitPnt1X2=11", "SelUnitPnt1Y2=12",
                 "SelUnitPnt2X2=21", "SelUnitPnt2Y2=22", "SelUnitKind3=7"}));
  // Ellipse (5 elements), polygon of 2 points (kind 258 -> 2; 6 elements), unknown kind (1).
  const std::vector<std::int32_t> expected = {13, 3, 1, 5, -1, -1, 6, 2, 2, 11, 12, 21, 22, 7};
  EXPECT_EQ(std::vector<std::int32_t>(p.SelectionData.begin(), p.SelectionData.begin() + 14),
            expected);
}

TEST(ProfileFileTest, SelectionsAreReadOnlyWhileTheDataHasRoom) {
  // Defaults make 5-element rectangles: 1638 of them fill 8190 of the 8191 elements.
  const TJPEGProfile many = Read("NumSelUnits=2000000000");
  EXPECT_EQ(many.SelectionData[1], 1638);
  EXPECT_EQ(many.SelectionData[0], 1 + 1638 * 5);

  // A polygon too large for the space is left out, and nothing after it is read.
  const TJPEGProfile big =
      Read(Crlf({"NumSelUnits=3", "SelUnitKind2=2", "SelUnitNumPoints2=5000", "SelUnitKind3=1"}));
  EXPECT_EQ(big.SelectionData[1], 1);
  EXPECT_EQ(big.SelectionData[0], 6);
}

// --- Failures ---

TEST(ProfileFileTest, ConversionErrorLeavesTheImageUnchanged) {
  test::TempDir dir;
  // Non-numeric text, trailing characters, a fraction, a double sign and a value beyond 32 bits
  // are each a conversion error rather than a clamp.
  const std::vector<std::string> bad = {"LumCompressionLevel=abc", "MatchMask=12x", "Value1_2=1.5",
                                        "SelUnitBegX1=--3", "ResamplingWidth=99999999999"};
  // A fresh image per case, with an overlay and a non-default quality and name, so that any
  // partial load shows as a change.
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    // The bad line comes first: for a key given twice the first line counts.
    WriteBytes(dir.Path() / "Bad.qvp",
               Crlf({line, "[ Quenvale ]", "Version=7", "MatchMask=1", "LumCompressionLevel=1",
                     "NumModifiers=2", "NumSelUnits=1", "NumOverlays=1"}));
    TJPEGImage image;
    image.Assign(test::MakeFlat(35, 39, 0x102030));
    image.Base.LumQuality = 20;
    image.ProfileName = "Before";
    image.AddOverlay();
    // The profile is taken before loading, so that after the error every field, the name included,
    // can be compared.
    const TJPEGProfile before = GetProfile(image);
    try {
      LoadProfile(image, dir.Path() / "Bad.qvp");
      ADD_FAILURE() << "no error";
    } catch (const EQvlError& error) {
      // The message names the file, the key and the line that holds it.
      const std::string message = error.what();
      EXPECT_NE(message.find(line.substr(0, line.find('='))), std::string::npos) << message;
      EXPECT_NE(message.find("Bad.qvp"), std::string::npos) << message;
      EXPECT_NE(message.find("(line 1)"), std::string::npos) << message;
    }
    // All or nothing: the good keys after the bad line must not reach the image, and
    // NewProfileApplied stays false.
    ExpectSameProfile(GetProfile(image), before);
    EXPECT_FALSE(image.NewProfileApplied);
  }
}

TEST(ProfileFileTest, ReaderLeavesTheProfileUnchangedOnError) {
  TJPEGProfile p = FullProfile();
  // The error comes after a valid ComprRatio; the reader must throw without keeping it.
  EXPECT_THROW(ReadProfileText("Version=7\r\nComprRatio=1\r\nTargetFileSize=big", p), EQvlError);
  ExpectSameProfile(p, FullProfile());
}

TEST(ProfileFileTest, MissingFileIsAFileError) {
  test::TempDir dir;
  TJPEGImage image;
  image.Base.LumQuality = 20;
  EXPECT_THROW(LoadProfile(image, dir.Path() / "Missing.qvp"), EQvlError);
  // A folder path is a file error too, and neither attempt may touch the image.
  EXPECT_THROW(LoadProfile(image, dir.Path()), EQvlError);  // a folder
  EXPECT_EQ(image.Base.LumQuality, 20);
  EXPECT_FALSE(image.NewProfileApplied);
}

TEST(ProfileFileTest, SavingReplacesTheFileAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "Web.qvp";
  // A file already at the path must be replaced, not appended to.
  WriteBytes(path, "old contents");
  TJPEGImage image;
  image.Base.LumQuality = 80;
  SaveProfile(image, path);
  // Quality 80 saves as level 21, which shows the new text is there.
  EXPECT_NE(ReadBytes(path).find("\r\nLumCompressionLevel=21\r\n"), std::string::npos);
  // Exactly one entry remains in the folder: the saved file, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ProfileFileTest, FailedSaveReportsTheFileAndLeavesNothingBehind) {
  test::TempDir dir;
  const TJPEGImage image;
  // A folder in the way of the rename: the write itself succeeds, the replacement fails.
  std::filesystem::create_directory(dir.Path() / "Taken.qvp");
  // The folder is not empty, so it cannot be renamed over, and its contents must survive the
  // failed save.
  std::filesystem::create_directory(dir.Path() / "Taken.qvp" / "keep");
  try {
    SaveProfile(image, dir.Path() / "Taken.qvp");
    ADD_FAILURE() << "no error";
  } catch (const EQvlError& error) {
    EXPECT_NE(std::string(error.what()).find("Taken.qvp"), std::string::npos) << error.what();
  }
  // The single remaining entry is the folder itself, so the temporary file written before the
  // rename is gone.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "Taken.qvp" / "keep"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);

  // A missing parent folder fails already at the write.
  EXPECT_THROW(SaveProfile(image, dir.Path() / "No such folder" / "A.qvp"), EQvlError);
}

// --- Names and folders ---

TEST(ProfileFileTest, ProfileNameIsTheFileNameCutToSixtyFourBytes) {
  // Folder and extension are removed.
  EXPECT_EQ(ProfileNameOf("/some/folder/Web 100 KB.qvp"), "Web 100 KB");
  // 70 characters are cut to the first 64.
  EXPECT_EQ(ProfileNameOf(std::string(70, 'a') + ".qvp"), std::string(64, 'a'));
  // "é" is two bytes in UTF-8: a cut inside it moves back to the character's start.
  std::string name = std::string(63, 'a') + "\xC3\xA9" + "b.qvp";
  // Cutting at 64 bytes would split the two-byte é, so the cut moves back to 63 bytes.
  EXPECT_EQ(ProfileNameOf(name), std::string(63, 'a'));
}

TEST(ProfileFileTest, ProfileFoldersAddTheUserFolderOnlyWhenTheProgramFolderIsReadOnly) {
  test::TempDir dir;
  // Points the user data folder into the test folder, so the expected user path is known; the
  // third argument replaces any value already set.
  ASSERT_EQ(setenv("XDG_DATA_HOME", dir.Path().c_str(), 1), 0);
  EXPECT_EQ(ProfileFolders(dir.Path()),
            (std::vector<std::filesystem::path>{dir.Path() / "Profiles"}));
  // Nobody, not even root, can create a folder in /proc/sys.
  EXPECT_EQ(ProfileFolders("/proc/sys"),
            (std::vector<std::filesystem::path>{"/proc/sys/Profiles",
                                                dir.Path() / "Tolvenard" / "QVL" / "Profiles"}));
  // Clears the variable so the setting does not carry into later tests.
  ASSERT_EQ(unsetenv("XDG_DATA_HOME"), 0);
}

TEST(ProfileFileTest, AnInstalledProgramListsTheShippedProfilesOfItsDataFolder) {
  test::TempDir prefix, user;
  ASSERT_EQ(setenv("XDG_DATA_HOME", user.Path().c_str(), 1), 0);
  const std::filesystem::path bin = prefix.Path() / "bin";
  // The shipped folder is the prefix's share data folder, two levels up from bin.
  const std::filesystem::path shipped = prefix.Path() / "share" / "quenvale" / "Profiles";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(shipped);
  // With no Profiles beside the program, the shipped folder comes first and the user data folder
  // is added after it.
  EXPECT_EQ(ProfileFolders(bin), (std::vector<std::filesystem::path>{
                                     shipped, user.Path() / "Tolvenard" / "QVL" / "Profiles"}));
  // "Profiles" beside the program (a build tree, a copied program) still comes first.
  std::filesystem::create_directories(bin / "Profiles");
  // Once bin/Profiles exists, it is the only folder returned and the shipped and user folders are
  // dropped.
  EXPECT_EQ(ProfileFolders(bin), (std::vector<std::filesystem::path>{bin / "Profiles"}));
  ASSERT_EQ(unsetenv("XDG_DATA_HOME"), 0);
}

}  // namespace
}  // namespace qvl
