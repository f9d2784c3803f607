// The profile window's list of what a profile sets, and the one-line summary of the profile
// menus' tool tips.
#include "engine/ProfileSummary.h"

#include <gtest/gtest.h>

#include "engine/ProfileText.h"

namespace qvl {
namespace {

// A profile with something in every part the list can show.
TJPEGProfile FilledProfile() {
  // Filled so that every row of the window has a value; the level rows show 101 minus the stored
  // quality, so 71 becomes 30 and the selected 91 becomes 10.
  TJPEGProfile p;
  p.Base.LumQuality = 71;    // level 30
  p.Base.ChromQuality = 61;  // level 40
  p.Base.QualityEqualizerBand = {1, -2, 3, 0, 5};
  p.Base.ActiveFilter = 2;
  p.Base.FilterValue = 40;
  p.Base.FilterRadius = 3;
  p.SelectiveCompression = 1;
  p.Selected.LumQuality = 91;
  p.Selected.ChromQuality = 81;
  p.Selected.QualityEqualizerBand = {4, 3, 2, 1, 0};
  p.Selected.ActiveFilter = 5;
  p.Selected.FilterValue = 20;
  p.Selected.FilterRadius = 7;
  p.Precision = 1;
  p.ProgressiveEncoding = 1;
  // The APPn row lists bits 2 to 15 by number, so 0x4 and 0x2000 appear as "Keep: 2,13" and the
  // rest of 3 to 15 as removed.
  p.KeepJPEGDataMask = 0x2 | 0x4 | 0x2000 | 0x10000;
  p.Comments = "mine";
  p.Resize.Width = 800;
  p.Resize.HorzDPI = 300;
  p.Resize.VertDPI = 200;
  p.RestartInterval = 24;
  p.NumOverlays = 2;
  p.NumModifiers = 4;
  // Brightness 12 shows as "+12" and the color levels as "-5 R  0 G  +7 B": a plus sign on
  // positive values, none on zero. The rotation value 1 joins the auto-rotate flag as "Auto &
  // clockwise by 90°".
  p.Modifiers[0] = {.Value1 = 1, .ModifyType = kModRotate};
  p.Modifiers[1] = {.Value1 = 12, .ModifyType = kModBrightness};
  p.Modifiers[2] = {.Value1 = -5, .Value2 = 0, .Value3 = 7, .ModifyType = kModColorLevels};
  p.Modifiers[3] = {.ModifyType = kModCrop};
  p.DoAutoRotate = 1;
  p.SelectionData[0] = 6;
  p.SelectionData[1] = 1;
  return p;
}

// The mask 0x1FFFFF turns every row on, and the rows follow the window's fixed order, not the
// order the fields were set in above.
TEST(ProfileSummaryTest, EveryPartUnderTheFullMaskInTheWindowsOrder) {
  const std::vector<TProfileRow> expected = {
      {"Compression Mode", "Free"},
      {"Resize", "Yes"},
      {"Rotate", "Auto & clockwise by 90°"},
      {"Crop", "Yes"},
      {"Color Levels", "-5 R  0 G  +7 B"},
      {"Brightness", "+12"},
      {"Filter", "Luma Equalizing"},
      {"Filter parameters", "40 (Radius: 3)"},
      {"Watermarks, #", "2"},
      {"Equalizer control", "Adjustment"},
      {"Luma Compression Level", "30"},
      {"Chroma Compression Level", "40"},
      {"Detail Quality Equalizer", "1 | -2 | 3 | 0 | 5"},
      {"Selections, #", "1"},
      {"Selective Compression", "Yes"},
      {"Sel. Luma Compression Level", "10"},
      {"Sel. Chroma Compression Level", "20"},
      {"Sel. Detail Quality Equalizer", "4 | 3 | 2 | 1 | 0"},
      {"Sel. Filter", "Smoothing"},
      {"Sel. Filter parameters", "20 (Radius: 7)"},
      {"Precision", "High"},
      {"Colors", "True color"},
      {"Progressive", "Yes"},
      {"EXIF Data", "Keep"},
      {"Text Comment", "Keep, add own comment"},
      {"Own Text Comment", "\"mine\""},
      {"JPEG metadata (APPn)", "Keep: 2,13  Remove: 3,4,5,6,7,8,9,10,11,12,14,15"},
      {"Horizontal Resolution, dpi", "300"},
      {"Vertical Resolution, dpi", "200"},
      {"Restart Interval", "24"},
  };
  // The whole vector is compared, so a changed name, value text or position fails here.
  EXPECT_EQ(ProfileOptionRows(FilledProfile(), 0x1FFFFF), expected);
}

TEST(ProfileSummaryTest, TheModeShownHidesWhatItMakesMeaningless) {
  TJPEGProfile p = FilledProfile();
  p.DoAutoRotate = 0;
  // A nonzero file size adds the "Target File Size" row and marks the levels as relative.
  p.TargetFileSize = 100;
  // Keeps only the names, so the cases check which rows appear and in what order, not their
  // values.
  const auto names = [](const std::vector<TProfileRow>& rows) {
    std::vector<std::string> out;
    for (const TProfileRow& row : rows) out.push_back(row.Name);
    return out;
  };
  struct Case {
    std::uint8_t Mode;
    std::uint32_t Mask;
    std::vector<std::string> Names;
  };
  const std::vector<std::string> metadata = {"EXIF Data", "Text Comment", "Own Text Comment",
                                             "JPEG metadata (APPn)"};
  // Every case sets kMatchComment, and the four metadata rows then close the list.
  const auto with = [&metadata](std::vector<std::string> head) {
    head.insert(head.end(), metadata.begin(), metadata.end());
    return head;
  };
  const Case cases[] = {
      // Lossless keeps only the mode, the rotation and the metadata.
      {kModeLossless,
       kMatchMode | kMatchLevels | kMatchFilter | kMatchResize | kMatchRotation | kMatchComment,
       with({"Compression Mode", "Rotate"})},
      // Original has no levels and no target, but filters and the equalizer mode stay.
      {kModeOriginal, kMatchMode | kMatchLevels | kMatchTarget | kMatchFilter | kMatchComment,
       with({"Compression Mode", "Filter", "Filter parameters", "Equalizer control"})},
      // Without the mode bit every mode shows its levels, and a target makes them relative.
      {kModeLossless, kMatchLevels | kMatchTarget | kMatchComment,
       with({"Target File Size", "Equalizer control", "Luma Compression Level",
             "Chroma Compression Level"})},
  };
  // The same profile serves all cases; only the mode changes between them.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    p.CompressionMode = c.Mode;
    EXPECT_EQ(names(ProfileOptionRows(p, c.Mask)), c.Names);
  }
  p.CompressionMode = kModeFree;
  // rows[1] is the equalizer control, so the luma level is third.
  const std::vector<TProfileRow> rows = ProfileOptionRows(p, kMatchTarget | kMatchLevels);
  EXPECT_EQ(rows[0], (TProfileRow{"Target File Size", "100 Kbytes"}));
  EXPECT_EQ(rows[2], (TProfileRow{"Luma Compression Level", "30 (relative)"}));
  // With the file size cleared, the quality score takes the first row.
  p.TargetFileSize = 0;
  p.TargetQuality = 75;
  EXPECT_EQ(ProfileOptionRows(p, kMatchTarget | kMatchLevels)[0],
            (TProfileRow{"Target Quality Score", "75"}));
}

// Under full control the bands show as 50 minus each value (10 becomes 40, 50 becomes 0) unless a
// target is set. With a target they show as stored, marked relative.
TEST(ProfileSummaryTest, FullControlShowsTheBandsInvertedOnlyWithoutATarget) {
  TJPEGProfile p;
  p.EqualizerFullControl = 1;
  p.Base.QualityEqualizerBand = {10, 20, 30, 40, 50};
  // Returns "missing" when the row is absent, so the comparison below fails with readable text.
  const auto band = [&p](std::uint32_t mask) {
    for (const TProfileRow& row : ProfileOptionRows(p, mask)) {
      if (row.Name == "Detail Quality Equalizer") return row.Value;
    }
    return std::string("missing");
  };
  EXPECT_EQ(band(kMatchEqualizer), "40 | 30 | 20 | 10 | 0");
  // A nonzero ratio counts as a target here, just as a file size does.
  p.ComprRatio = 12.5f;
  EXPECT_EQ(band(kMatchEqualizer | kMatchTarget), "10 | 20 | 30 | 40 | 50 (relative)");
  // A selective "No" hides the selected area's equalizer and filter.
  p.Selected.ActiveFilter = 1;
  for (const TProfileRow& row :
       ProfileOptionRows(p, kMatchSelective | kMatchSelEqualizer | kMatchSelFilter)) {
    // rfind with position 0 is a prefix test: no row may start with "Sel. ".
    EXPECT_EQ(row.Name.rfind("Sel. ", 0), std::string::npos) << row.Name;
  }
}

TEST(ProfileSummaryTest, CommentsWithoutKeepingAreReplacedAndAllMarkersRemoved) {
  TJPEGProfile p;
  p.KeepJPEGDataMask = 0;
  p.Comments = std::string(1, 'c');  // (a literal here trips a false -Wrestrict)
  const std::vector<TProfileRow> rows = ProfileOptionRows(p, kMatchComment);
  ASSERT_EQ(rows.size(), 5u);  // the equalizer control, then the metadata
  EXPECT_EQ(rows[1], (TProfileRow{"EXIF Data", "Remove"}));
  EXPECT_EQ(rows[2], (TProfileRow{"Text Comment", "Replace by own comment"}));
  EXPECT_EQ(rows[4],
            (TProfileRow{"JPEG metadata (APPn)", "Remove: 2,3,4,5,6,7,8,9,10,11,12,13,14,15"}));
  // 0xFFFC sets bits 2 to 15 only. The expected text keeps its two trailing spaces even though
  // nothing is removed, and with mask 0 above the "Keep:" part was absent altogether.
  p.KeepJPEGDataMask = 0xFFFC;
  // Even an empty mask leaves the metadata rows, so back() is still the APPn row.
  EXPECT_EQ(ProfileOptionRows(p, 0).back(),
            (TProfileRow{"JPEG metadata (APPn)", "Keep: 2,3,4,5,6,7,8,9,10,11,12,13,14,15  "}));
}

// Profiles are read from text, so the line is built from what the parser sets; the lossless case
// drops both the levels and the target it was given, and the mask 0 case gives "Levels unchanged"
// despite a level.
TEST(ProfileSummaryTest, OneLineNamesLevelsTargetAndResize) {
  struct Case {
    const char* Text;
    const char* Line;
  };
  const Case cases[] = {
      {"MatchMask=2080639\r\nLumCompressionLevel=51\r\nChromCompressionLevel=51\r\n"
       "TargetFileSize=100",
       "Levels 51 | 51, target 100 KB, no resize"},
      {"MatchMask=2080639\r\nLumCompressionLevel=51\r\nChromCompressionLevel=51\r\n"
       "TargetQuality=75",
       "Levels 51 | 51, target score 75, no resize"},
      {"MatchMask=2080639\r\nLumCompressionLevel=20\r\nChromCompressionLevel=30\r\n"
       "ResamplingPurpose=1\r\nResamplingWidth=160\r\nResamplingHeight=0",
       "Levels 20 | 30, thumbnail 160 px x auto"},
      {"MatchMask=2080639\r\nCompressionMode=2\r\nTargetFileSize=100", "Lossless, no resize"},
      {"MatchMask=0\r\nLumCompressionLevel=20", "Levels unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TJPEGProfile p;
    // Keys are separated by CRLF; keys a case leaves out keep the profile's defaults.
    ReadProfileText(c.Text, p);
    EXPECT_EQ(ProfileSummaryLine(p), c.Line);
  }
}

}  // namespace
}  // namespace qvl
