// The previewed correction: choosing a kind, slider edits and whether they count, when Apply
// has something to take, and which list entry a window performs next.
#include "imaging/PendingCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvl {
namespace {

// The choice list is ordered by kind: each entry's zero-based position plus one must equal its
// kind, so "Brightness" found at position 0 must pair with a kModBrightness of 1.
TEST(PendingCorrection, ChoiceListGivesTheKindsInOrder) {
  const struct {
    const char* choice;
    int kind;
  } cases[] = {{"Brightness", kModBrightness}, {"Color Levels", kModColorLevels},
               {"Saturation", kModSaturation}, {"Temperature", kModTemperature},
               {"Sharpness", kModSharpness},   {"Contrast", kModContrast},
               {"Rotate", kModRotate},         {"Crop", kModCrop},
               {"Red Eyes", kModRedEyes},      {"Quick Resize", kModQuickResize}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    const auto at = std::find_if(kCorrectionChoices.begin(), kCorrectionChoices.end(),
                                 [&](const char* entry) { return std::string(entry) == c.choice; });
    // ASSERT ends this case when the name is missing, before end() minus begin() would be read as
    // a kind.
    ASSERT_NE(at, kCorrectionChoices.end());
    EXPECT_EQ(at - kCorrectionChoices.begin() + 1, c.kind);
  }
}

// An edit counts only when the stored value changes after clamping. 250 is stored as 100 and
// counts because it moves from 0. -101 clamps to -100, the value already there, so it does not
// count.
TEST(PendingCorrection, SliderEditsCountOnlyWhenTheValueChanges) {
  const struct {
    const char* name;
    int index;
    int before;
    int value;
    int stored;
    bool counts;
  } cases[] = {
      {"raise from 0", 0, 0, 40, 40, true},
      {"same value", 0, 40, 40, 40, false},
      {"back to 0", 0, 40, 0, 0, true},
      {"green level", 1, 0, -30, -30, true},
      {"blue level", 2, 5, 5, 5, false},
      {"above the range", 0, 0, 250, 100, true},
      {"below the range", 0, -100, -101, -100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModifyImage list;
    ChooseCorrection(list, kModColorLevels);
    // This first edit only sets the starting value, so its result is not checked.
    EditCorrectionValue(list, c.index, c.before);
    EXPECT_EQ(EditCorrectionValue(list, c.index, c.value), c.counts);
    EXPECT_EQ(CorrectionValue(list.Preview(), c.index), c.stored);
    EXPECT_EQ(list.Count(), 0);  // edits stay in the preview
  }
}

// ChooseCorrection reports whether the preview it replaces had a pending effect, then resets the
// values. A fresh list gives false; a brightness of 30 gives true.
TEST(PendingCorrection, ChoosingClearsThePreviewAndTellsWhetherItHadAnEffect) {
  TModifyImage list;
  EXPECT_FALSE(ChooseCorrection(list, kModBrightness));
  EXPECT_EQ(list.Preview().ModifyType, kModBrightness);
  EditCorrectionValue(list, 0, 30);
  EXPECT_TRUE(ChooseCorrection(list, kModContrast));
  EXPECT_EQ(list.Preview().ModifyType, kModContrast);
  EXPECT_EQ(list.Preview().Value1, 0);
  // Colour levels keep their second and third values in Value2 and Value3.
  ChooseCorrection(list, kModColorLevels);
  EditCorrectionValue(list, 2, -10);
  // Choosing the same kind again still clears the preview, and the -10 left in the third value
  // makes the result true.
  EXPECT_TRUE(ChooseCorrection(list, kModColorLevels));
  EXPECT_EQ(list.Preview().Value3, 0);
}

// Only tone kinds with a non-zero value are pending. Colour levels look at all three values,
// saturation does not look at Value2, and rotation and quick resize never count whatever their
// values.
TEST(PendingCorrection, OnlyNonZeroToneCorrectionsArePending) {
  const struct {
    const char* name;
    TModifyEntry preview;
    bool pending;
  } cases[] = {
      {"nothing chosen", {}, false},
      {"brightness 0", {.ModifyType = kModBrightness}, false},
      {"brightness 1", {.Value1 = 1, .ModifyType = kModBrightness}, true},
      {"contrast -5", {.Value1 = -5, .ModifyType = kModContrast}, true},
      {"colour levels blue only", {.Value3 = 7, .ModifyType = kModColorLevels}, true},
      {"saturation ignores Value2", {.Value2 = 9, .ModifyType = kModSaturation}, false},
      {"rotation", {.Value1 = 1, .ModifyType = kModRotate}, false},
      {"quick resize", {.Value1 = 3, .ModifyType = kModQuickResize}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PreviewPending(c.preview), c.pending);
  }
}

// Entries are given newest first, so the oldest unapplied entry is the highest index not applied.
// The result is that 1-based index, or 0 when the list is empty or all applied. In the resample
// case entry 2 is applied, leaving 1 and 3, so 3 is expected.
TEST(PendingCorrection, NextPendingIsTheOldestUnappliedEntry) {
  const struct {
    const char* name;
    std::vector<TModifyEntry> newestFirst;
    int expected;
  } cases[] = {
      {"empty list", {}, 0},
      {"all applied",
       {{.Value1 = 10, .ModifyType = kModBrightness, .Applied = 1},
        {.Value1 = 5, .ModifyType = kModContrast, .Applied = 1}},
       0},
      {"oldest first",
       {{.Value1 = 10, .ModifyType = kModBrightness}, {.Value1 = 5, .ModifyType = kModContrast}},
       2},
      {"applied ones are passed over",
       {{.Value1 = 10, .ModifyType = kModSaturation},
        {.Value1 = 5, .ModifyType = kModContrast, .Applied = 1}},
       1},
      {"a resample and a rotation count as well",
       {{.Value1 = 1, .ModifyType = kModRotate},
        {.Value1 = 20, .ModifyType = kModTemperature, .Applied = 1},
        {.ModifyType = kModResample}},
       3},
      {"crop and red eyes are taken off first",
       {{.Value1 = 1, .ModifyType = kModRotate},
        {.ModifyType = kModCrop},
        {.ModifyType = kModRedEyes, .Applied = 1},
        {.ModifyType = kModRedEyes}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModifyImage list;
    list.SetEntries(c.newestFirst);
    // Deferred tools are taken off first, so the last case expects 1: once the crop and the
    // unapplied red eyes are gone, the rotation is entry 1.
    TakeDeferredTools(list);
    EXPECT_EQ(NextPendingModification(list), c.expected);
  }
}

// Unapplied crop and red-eye entries are removed and reported as flags. Two entries of one kind
// still give one flag, applied entries stay, and the remaining entries keep their newest-first
// order.
TEST(PendingCorrection, PendingCropAndRedEyesBecomeToolRequests) {
  const struct {
    const char* name;
    std::vector<TModifyEntry> newestFirst;
    bool crop, redEyes;
    std::vector<std::uint8_t> kept;  // the kinds left, newest first
  } cases[] = {
      {"nothing pending", {{.ModifyType = kModCrop, .Applied = 1}}, false, false, {kModCrop}},
      {"a crop between corrections",
       {{.Value1 = 5, .ModifyType = kModContrast},
        {.Value1 = 50, .ModifyType = kModCrop},
        {.Value1 = 1, .ModifyType = kModRotate}},
       true,
       false,
       {kModContrast, kModRotate}},
      {"both, twice",
       {{.ModifyType = kModRedEyes},
        {.ModifyType = kModCrop},
        {.ModifyType = kModRedEyes},
        {.ModifyType = kModCrop}},
       true,
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModifyImage list;
    list.SetEntries(c.newestFirst);
    const TDeferredTools found = TakeDeferredTools(list);
    EXPECT_EQ(found.Crop, c.crop);
    EXPECT_EQ(found.RedEyes, c.redEyes);
    std::vector<std::uint8_t> kept;
    // Entries are read 1-based up to Count, in the newest-first order SetEntries took.
    for (int i = 1; i <= list.Count(); ++i) kept.push_back(list.Entry(i).ModifyType);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace qvl
