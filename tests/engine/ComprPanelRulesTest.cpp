// The rules of the compression panels on a bare TJPEGImage: which parameter each control
// writes, which edits count as a change, what grey-scale output and full control do to other
// parameters, the target field, the prefilter choice and which panels take input.
#include "engine/ComprPanelRules.h"

#include <gtest/gtest.h>

#include "engine/JPEGImage.h"

namespace qvl {
namespace {

// Each case pairs an edit function with the area field it must write, reached through a pointer to
// member, and with the quality that the slider position gives.
TEST(ComprPanelRulesTest, LevelsAndBandsWriteTheirAreasField) {
  struct Case {
    const char* Name;
    bool (*Edit)(TJPEGImage&, TArea, int);
    TArea Area;
    int Position;
    std::uint8_t TAreaSettings::*Field;
    int Quality;
  };
  // The slider runs against the quality, quality = 101 - position: position 1 gives 100 and 70
  // gives 31. A fresh image holds 50, so position 51 writes 50 and reports no change.
  const Case cases[] = {
      {"base luma", EditLumaLevel, TArea::Base, 1, &TAreaSettings::LumQuality, 100},
      {"base chroma", EditChromaLevel, TArea::Base, 100, &TAreaSettings::ChromQuality, 1},
      {"selected luma", EditLumaLevel, TArea::Selected, 70, &TAreaSettings::LumQuality, 31},
      {"selected chroma", EditChromaLevel, TArea::Selected, 51, &TAreaSettings::ChromQuality, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    EXPECT_EQ(c.Edit(image, c.Area, c.Position), c.Quality != 50);
    EXPECT_EQ(image.Area(c.Area).*c.Field, c.Quality);
    // The same position again is no change.
    EXPECT_FALSE(c.Edit(image, c.Area, c.Position));
    // LevelPosition is the inverse mapping, so the stored quality leads back to the position that
    // set it.
    EXPECT_EQ(LevelPosition(image.Area(c.Area).*c.Field), c.Position);
  }

  TJPEGImage image;
  // Band positions map as band = 50 - position: 30 gives 20 and 100 gives -50. Only the edited
  // area's bands move.
  EXPECT_TRUE(EditEqualizerBand(image, TArea::Selected, 2, 30));
  EXPECT_EQ(image.Selected.QualityEqualizerBand[2], 20);
  EXPECT_EQ(image.Base.QualityEqualizerBand, TEqualizerBands{});
  EXPECT_TRUE(EditEqualizerBand(image, TArea::Base, 4, 100));
  EXPECT_EQ(image.Base.QualityEqualizerBand[4], -50);
  // A fresh band is 0 and BandPosition(0) is its own position, so setting it is no change.
  EXPECT_FALSE(EditEqualizerBand(image, TArea::Base, 0, BandPosition(0)));
  EXPECT_TRUE(EditThreshold(image, 80));
  EXPECT_EQ(image.SelThreshold, 80);
}

TEST(ComprPanelRulesTest, GreyOutputKeepsThePrecisionForColourAgain) {
  TJPEGImage image;
  ASSERT_TRUE(EditPrecision(image, 2));
  int kept = -1;
  // Turning grey output on saves the current precision in kept and reports a change.
  EXPECT_TRUE(EditGrayscale(image, true, kept));
  EXPECT_EQ(image.Grayscale, 1);
  EXPECT_EQ(kept, 2);
  // A second Gray Scale does not overwrite what was kept.
  EXPECT_FALSE(EditGrayscale(image, true, kept));
  EXPECT_EQ(kept, 2);
  EXPECT_FALSE(ChromaLevelsEnabled(image));
  // Turning it off puts the kept precision back and enables the chroma levels again.
  EXPECT_TRUE(EditGrayscale(image, false, kept));
  EXPECT_EQ(image.Grayscale, 0);
  EXPECT_EQ(image.GetPrecision(), 2);
  EXPECT_TRUE(ChromaLevelsEnabled(image));
  // True Color on a colour image leaves the precision alone.
  kept = 1;
  // The image is already in colour, so nothing turns and the kept value 1 is not applied.
  EXPECT_FALSE(EditGrayscale(image, false, kept));
  EXPECT_EQ(image.GetPrecision(), 2);
}

TEST(ComprPanelRulesTest, EitherEqualizerUseClearsBothBandSets) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    TJPEGImage image;
    // The flag starts opposite to the requested state, so each edit is a real turn; either
    // direction resets both areas to neutral bands.
    image.EqualizerFullControl = on ? 0 : 1;
    image.Base.QualityEqualizerBand = {5, 0, -5, 0, 1};
    image.Selected.QualityEqualizerBand = {0, 9, 0, 0, 0};
    EXPECT_TRUE(EditFullControl(image, on));
    EXPECT_EQ(image.EqualizerFullControl, on ? 1 : 0);
    EXPECT_EQ(image.Base.QualityEqualizerBand, TEqualizerBands{});
    EXPECT_EQ(image.Selected.QualityEqualizerBand, TEqualizerBands{});
    // Full control disables the luma levels, and leaving it enables them again.
    EXPECT_EQ(LumaLevelsEnabled(image), !on);
    EXPECT_FALSE(EditFullControl(image, on));
  }
}

TEST(ComprPanelRulesTest, OutputFlagsCountOnlyWhenTheyTurn) {
  TJPEGImage image;
  image.SelectiveCompression = 2;  // any non-zero value is on
  EXPECT_FALSE(EditSelective(image, true));
  // Asking for on when the field is already on reports no change, yet still normalizes the field
  // to 1.
  EXPECT_EQ(image.SelectiveCompression, 1);
  EXPECT_TRUE(EditSelective(image, false));
  EXPECT_TRUE(EditProgressive(image, true));
  EXPECT_FALSE(EditProgressive(image, true));
  EXPECT_TRUE(EditHoldTarget(image, true));
  EXPECT_FALSE(EditHoldTarget(image, true));
}

TEST(ComprPanelRulesTest, TargetFieldTakesWholeNumbersOfAtLeastOne) {
  struct Case {
    const char* Text;
    std::optional<std::int32_t> Value;
  };
  // Surrounding spaces are allowed, and values below 1 become 1. Fractions round with halves going
  // to the even neighbour: 2.5 gives 2, 3.5 gives 4. Empty text, trailing characters and inf are
  // refused.
  const Case cases[] = {{"100", 100},
                        {"0", 1},
                        {" 7 ", 7},
                        {"2.5", 2},
                        {"3.5", 4},
                        {"-3", 1},
                        {"abc", std::nullopt},
                        {"", std::nullopt},
                        {"12x", std::nullopt},
                        {"inf", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TargetFieldValue(c.Text), c.Value);
  }
}

TEST(ComprPanelRulesTest, TargetValueGoesToTheUnitAndCountsOnlyWhileHeld) {
  TJPEGImage image;
  image.TargetKind = kTargetSize;
  // EditTargetValue writes into the field of the current kind. It reports a change only while the
  // target is held and the value differs.
  EXPECT_FALSE(EditTargetValue(image, 40));  // not held: stored, not counted
  EXPECT_EQ(image.TargetSize, 40);
  image.TargetOn = true;
  EXPECT_FALSE(EditTargetValue(image, 40));
  EXPECT_TRUE(EditTargetValue(image, 41));
  image.TargetKind = kTargetRatio;
  EXPECT_TRUE(EditTargetValue(image, 25));
  // A ratio is stored as a float; TargetValue reads back the field of the current kind.
  EXPECT_FLOAT_EQ(image.TargetRatio, 25.0f);
  EXPECT_EQ(image.TargetValue(), 25);
  image.TargetKind = kTargetQuality;
  EXPECT_TRUE(EditTargetValue(image, 250));  // a score goes no higher than 100
  EXPECT_EQ(image.TargetQuality, 100);
  EXPECT_EQ(image.TargetValue(), 100);
  EXPECT_FALSE(EditTargetValue(image, 100));
  EXPECT_FLOAT_EQ(image.TargetRatio, 25.0f);  // the other kinds keep their values

  // A score is another target than a size or a ratio, which are two views of one.
  EXPECT_TRUE(EditTargetUnit(image, kTargetSize));
  EXPECT_FALSE(EditTargetUnit(image, kTargetRatio));
  EXPECT_TRUE(EditTargetUnit(image, kTargetQuality));
  EXPECT_FALSE(EditTargetUnit(image, kTargetQuality));
  image.TargetOn = false;
  // With the target not held, a unit switch is no change, yet the kind still switches.
  EXPECT_FALSE(EditTargetUnit(image, kTargetSize));
  EXPECT_EQ(image.TargetKind, kTargetSize);
}

TEST(ComprPanelRulesTest, PrefilterChoiceCountsWhenTheFilteringChanges) {
  struct Case {
    const char* Name;
    int Active;
    int Next;
    std::array<std::uint8_t, kFilterCount> Strengths;
    bool Counts;
  };
  // Active and Next are filter numbers from 1, with 0 meaning none, and filter n's strength is
  // Strengths[n - 1]. A filter at strength 0 filters nothing, so a choice counts only when the
  // effective filtering differs. Switching from 1 to 2 with strengths 0 and 30 counts; with 0 and
  // 0 it does not.
  const Case cases[] = {
      {"on with strength", 0, 2, {50, 50, 50, 50, 50}, true},
      {"on at strength 0", 0, 2, {50, 0, 50, 50, 50}, false},
      {"off with strength", 3, 0, {50, 50, 50, 50, 50}, true},
      {"off at strength 0", 3, 0, {50, 50, 0, 50, 50}, false},
      {"switch, one strong", 1, 2, {0, 30, 0, 0, 0}, true},
      {"switch, both 0", 1, 2, {0, 0, 50, 50, 50}, false},
      {"the same one", 4, 4, {50, 50, 50, 50, 50}, false},
  };
  for (const TArea area : {TArea::Base, TArea::Selected}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      TJPEGImage image;
      image.Area(area).FilterValues = c.Strengths;
      image.Area(area).ActiveFilter = c.Active;
      EXPECT_EQ(EditActivePrefilter(image, area, c.Next), c.Counts);
      EXPECT_EQ(image.Area(area).ActiveFilter, c.Next);
      // Each area keeps its own choice: the other area's active filter stays at none.
      EXPECT_EQ(image.Area(area == TArea::Base ? TArea::Selected : TArea::Base).ActiveFilter, 0);
    }
  }
  // Buttons: pressing one makes it active, releasing the active one leaves none.
  EXPECT_EQ(PrefilterAfterButton(0, 3, true), 3);
  EXPECT_EQ(PrefilterAfterButton(3, 3, false), 0);
  // Releasing a button that is not the active one leaves the active filter as it was.
  EXPECT_EQ(PrefilterAfterButton(2, 3, false), 2);
}

TEST(ComprPanelRulesTest, StrengthAndRadiusCountOnlyForAnActivePrefilter) {
  TJPEGImage image;
  // Filter 2 stores into FilterValues[1]. With no active filter the strength is kept but does not
  // count.
  EXPECT_FALSE(EditPrefilterStrength(image, TArea::Base, 2, 70));
  EXPECT_EQ(image.Base.FilterValues[1], 70);  // stored all the same
  EXPECT_FALSE(EditPrefilterRadius(image, TArea::Base, 7));
  EXPECT_EQ(image.Base.FilterRadius, 7);
  image.Base.ActiveFilter = 2;
  EXPECT_TRUE(EditPrefilterStrength(image, TArea::Base, 2, 60));
  // Filter 3 is not the active one, so changing its strength is no change.
  EXPECT_FALSE(EditPrefilterStrength(image, TArea::Base, 3, 60));
  EXPECT_TRUE(EditPrefilterRadius(image, TArea::Base, 3));
  EXPECT_FALSE(EditPrefilterRadius(image, TArea::Base, 3));
  // The radius belongs to each area; it counts only where that area has an active filter.
  EXPECT_FALSE(EditPrefilterRadius(image, TArea::Selected, 3));  // no selected prefilter
  EXPECT_EQ(image.Selected.FilterRadius, 3);
}

TEST(ComprPanelRulesTest, PanelsTakeInputByModeAndTab) {
  struct Case {
    const char* Name;
    bool CompressionMode;
    std::uint8_t ImageMode;
    bool Selective;
    TArea Tab;
    bool TargetOn;
    TPanelStates States;  // Tabs, Base, Equalizer, Selected, Prefilters, Target
  };
  // Across these cases, a false mode flag stands for the correction panels, where only the
  // Selected panel can take input. Original mode leaves only the prefilters, and lossless leaves
  // nothing. The Selected panel, and the Equalizer on the Selected tab, need selective
  // compression. The target panel needs a held target.
  const Case cases[] = {
      {"free", true, kModeFree, false, TArea::Base, false, {true, true, true, false, true, false}},
      {"held target",
       true,
       kModeFree,
       false,
       TArea::Base,
       true,
       {true, true, true, false, true, true}},
      {"selected tab, plain",
       true,
       kModeFree,
       false,
       TArea::Selected,
       false,
       {true, true, false, false, true, false}},
      {"selected tab, selective",
       true,
       kModeFree,
       true,
       TArea::Selected,
       false,
       {true, true, true, true, true, false}},
      {"original",
       true,
       kModeOriginal,
       true,
       TArea::Base,
       true,
       {false, false, false, false, true, false}},
      {"lossless",
       true,
       kModeLossless,
       false,
       TArea::Base,
       false,
       {false, false, false, false, false, false}},
      {"correction",
       false,
       kModeFree,
       true,
       TArea::Base,
       true,
       {false, false, false, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    image.CompressionMode = c.ImageMode;
    image.SelectiveCompression = c.Selective ? 1 : 0;
    image.TargetOn = c.TargetOn;
    // Each field is compared on its own, so a failure names the panel.
    const TPanelStates states = PanelStates(image, c.CompressionMode, c.Tab);
    EXPECT_EQ(states.Tabs, c.States.Tabs);
    EXPECT_EQ(states.Base, c.States.Base);
    EXPECT_EQ(states.Equalizer, c.States.Equalizer);
    EXPECT_EQ(states.Selected, c.States.Selected);
    EXPECT_EQ(states.Prefilters, c.States.Prefilters);
    EXPECT_EQ(states.Target, c.States.Target);
  }
}

}  // namespace
}  // namespace qvl
