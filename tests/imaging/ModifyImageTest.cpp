// TModifyImage: the modifier list operations, rotation composition and performing entries
// on a working source and a result.
#include "imaging/ModifyImage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "imaging/BitmapAssert.h"
#include "imaging/Corrections.h"
#include "imaging/Geometry.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::SameBitmap;

// Entries are numbered from 1 to Count, and the newest is entry 1.
std::vector<std::uint8_t> Kinds(const TModifyImage& m) {
  std::vector<std::uint8_t> kinds;
  for (int i = 1; i <= m.Count(); ++i) kinds.push_back(m.Entry(i).ModifyType);
  return kinds;
}

// The row is the code already present and the column is the code added. Code 0 is no turn, 1
// clockwise, 2 counter-clockwise and 3 a half turn. For example, 2 then 3 is a quarter turn back
// followed by a half turn, which gives 1.
TEST(ComposeRotation, Table) {
  const int expected[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
  for (int o = 0; o < 4; ++o) {
    for (int n = 0; n < 4; ++n) {
      SCOPED_TRACE(testing::Message() << o << " then " << n);
      EXPECT_EQ(ComposeRotation(o, n), expected[o][n]);
    }
  }
}

// Code 0 is skipped because it leaves the picture as it is. The 5 x 3 picture is not square, so a
// wrong composition shows up in the size as well as in the pixels.
TEST(ComposeRotation, AgreesWithRotatingPictures) {
  // Composing codes must equal rotating twice.
  TBitmap src = test::MakeNoise(5, 3, 1);
  for (int o = 1; o < 4; ++o) {
    for (int n = 1; n < 4; ++n) {
      SCOPED_TRACE(testing::Message() << o << " then " << n);
      TBitmap once = RotateBitmap(DescribeBitmap(src), o);
      const TBitmap twice = RotateBitmap(DescribeBitmap(once), n);
      EXPECT_TRUE(SameBitmap(twice, RotateBitmap(DescribeBitmap(src), ComposeRotation(o, n))));
    }
  }
}

// When a composition comes to code 0, the rotation entry is removed and the expected list is
// empty.
TEST(ModifyImage, RotationsCompose) {
  const struct {
    const char* name;
    std::vector<int> added;
    std::vector<int> codes;  // remaining kind-7 entries' codes, newest first
  } cases[] = {
      {"one clockwise", {1}, {1}},
      {"clockwise twice", {1, 1}, {3}},
      {"clockwise three times", {1, 1, 1}, {2}},
      {"half turn twice", {3, 3}, {}},
      {"clockwise and back", {1, 2}, {}},
      {"four clockwise", {1, 1, 1, 1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModifyImage m;
    for (const int code : c.added) m.AddModifier(kModRotate, code, 0, 0, true, false);
    std::vector<int> codes;
    for (int i = 1; i <= m.Count(); ++i) codes.push_back(m.Entry(i).Value1);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(ModifyImage, RotationComposesIntoTheMostRecentAtItsPlace) {
  TModifyImage m;
  m.AddModifier(kModRotate, 1, 0, 0, false, false);
  m.AddModifier(kModBrightness, 20, 0, 0, false, false);
  m.AddModifier(kModRotate, 1, 0, 0, false, false);
  EXPECT_EQ(Kinds(m), (std::vector<std::uint8_t>{kModBrightness, kModRotate}));
  // The older rotation stays at its place behind the brightness entry and is composed there: 1
  // then 1 gives 3.
  EXPECT_EQ(m.Entry(2).Value1, 3);
}

TEST(ModifyImage, ResampleStepStaysUniqueAtItsLastChange) {
  TModifyImage m;
  m.AddModifier(kModResample, 0, 0, 0, false, false);
  m.AddModifier(kModSaturation, 10, 0, 0, false, false);
  m.AddModifier(kModResample, 0, 0, 0, false, false);
  // A second resample does not compose: the older one goes and the step is placed again as the
  // newest entry.
  EXPECT_EQ(Kinds(m), (std::vector<std::uint8_t>{kModResample, kModSaturation}));
}

TEST(ModifyImage, UniqueOnlyAndPushKeepPreview) {
  TModifyImage m;
  // The preview entry lives outside the numbered list; Count does not include it.
  m.Preview().ModifyType = kModContrast;
  m.Preview().Value1 = 40;
  m.AddModifier(kModCrop, 1, 2, 3, true, true);
  m.AddModifier(kModCrop, 4, 5, 6, true, true);  // already there: ignored
  ASSERT_EQ(m.Count(), 1);
  EXPECT_EQ(m.Entry(1).Value1, 1);
  // AddModifier takes only three values, so Value4 is left at 0.
  EXPECT_EQ(m.Entry(1).Value4, 0);
  EXPECT_EQ(m.Entry(1).Applied, 1);
  // Pushing leaves the preview's values and sets its Applied.
  EXPECT_EQ(m.Preview().ModifyType, kModContrast);
  EXPECT_EQ(m.Preview().Value1, 40);
  EXPECT_EQ(m.Preview().Applied, 1);
}

TEST(ModifyImage, PushPreviewFindDeleteAndFlags) {
  TModifyImage m;
  EXPECT_TRUE(m.OnlyRotations());
  EXPECT_FALSE(m.HasPending());
  m.AddModifier(kModRotate, 2, 0, 0, true, false);
  EXPECT_TRUE(m.OnlyRotations());
  // The fields in order are Value1 to Value4, ModifyType and Applied, as the comparisons below
  // confirm.
  m.Preview() = TModifyEntry{15, 0, 0, 0, kModSharpness, 0};
  // PushPreview makes the preview the newest entry with Applied set to 1 and resets the preview to
  // its defaults.
  m.PushPreview();
  EXPECT_EQ(m.Preview(), TModifyEntry{});
  ASSERT_EQ(m.Count(), 2);
  EXPECT_EQ(m.Entry(1), (TModifyEntry{15, 0, 0, 0, kModSharpness, 1}));
  EXPECT_FALSE(m.OnlyRotations());

  m.AddModifier(kModBrightness, -30, 0, 0, false, false);
  // FindModifier gives the entry number of the kind, or 0 when there is none.
  EXPECT_EQ(m.FindModifier(kModBrightness), 1);
  EXPECT_EQ(m.FindModifier(kModRotate), 3);
  EXPECT_EQ(m.FindModifier(kModContrast), 0);
  EXPECT_TRUE(m.HasPending());
  // The argument is the Applied value looked for: brightness is pending (0) and sharpness is
  // applied (1).
  EXPECT_TRUE(m.HasNonRotationWithApplied(false));
  EXPECT_TRUE(m.HasNonRotationWithApplied(true));

  // Adding brightness moved sharpness from entry 1 to entry 2.
  m.DeleteModifier(2);  // the sharpness entry; older ones move down
  EXPECT_EQ(Kinds(m), (std::vector<std::uint8_t>{kModBrightness, kModRotate}));
  m.DeleteModifier(9);  // outside: ignored
  EXPECT_EQ(m.Count(), 2);
  // Only the pending brightness is left as a non-rotation, so no non-rotation entry has Applied 1.
  EXPECT_FALSE(m.HasNonRotationWithApplied(true));

  m.MarkAllApplied();
  EXPECT_FALSE(m.HasPending());
  EXPECT_FALSE(m.HasNonRotationWithApplied(false));

  m.Preview() = TModifyEntry{1, 2, 3, 4, kModColorLevels, 1};
  // Only Value1 to Value3 are zeroed; Value4, the kind and Applied stay.
  m.ClearPreviewValues();
  EXPECT_EQ(m.Preview(), (TModifyEntry{0, 0, 0, 4, kModColorLevels, 1}));
}

// --- Performing ---------------------------------------------------------------------------

TEST(ModifyImage, ApplyPerformsEachKindIntoTheResult) {
  // Each expected bitmap comes from calling the matching correction directly on a clone, so this
  // checks that ApplyModifier dispatches each kind, not the corrections themselves.
  const TBitmap source = test::MakePhotoLike(41, 35, 3, TBitmap::RowOrder::BottomUp);
  const struct {
    const char* name;
    TModifyEntry entry;
    TBitmap expected;
  } cases[] = {
      {"brightness",
       {40, 0, 0, 0, kModBrightness, 0},
       [&] {
         TBitmap b = source.Clone();
         CorrectBrightness(source, b, 40);
         return b;
       }()},
      {"levels",
       {10, -10, 30, 0, kModColorLevels, 0},
       [&] {
         TBitmap b = source.Clone();
         CorrectColorLevels(source, b, 10, -10, 30);
         return b;
       }()},
      {"saturation",
       {-60, 0, 0, 0, kModSaturation, 0},
       [&] {
         TBitmap b = source.Clone();
         CorrectSaturation(source, b, -60);
         return b;
       }()},
      {"temperature",
       {70, 0, 0, 0, kModTemperature, 0},
       [&] {
         TBitmap b = source.Clone();
         CorrectTemperature(source, b, 70);
         return b;
       }()},
      {"sharpness",
       {-20, 0, 0, 0, kModSharpness, 0},
       [&] {
         TBitmap b = source.Clone();
         CorrectSharpness(source, b, -20);
         return b;
       }()},
      {"contrast down",
       {-50, 0, 0, 0, kModContrast, 0},
       [&] {
         TBitmap b = source.Clone();
         CorrectContrast(source, b, -50);
         return b;
       }()},
      {"rotation", {1, 0, 0, 0, kModRotate, 0}, RotateBitmap(DescribeBitmap(source), 1)},
      {"crop acts elsewhere", {1, 2, 3, 4, kModCrop, 0}, TBitmap(41, 35)},
      {"resample acts elsewhere", {0, 0, 0, 0, kModResample, 0}, TBitmap(41, 35)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TModifyImage m;
    m.Preview() = c.entry;
    m.PushPreview();
    // PushPreview already set Applied to 1; it is cleared so the check below shows that
    // ApplyModifier sets it.
    m.Entry(1).Applied = 0;
    TBitmap result(41, 35);  // white until something is performed
    m.SetWorkingSource(&source);
    m.SetResult(&result);
    m.ApplyModifier(1);
    EXPECT_EQ(m.Entry(1).Applied, 1);
    EXPECT_TRUE(SameBitmap(result, c.expected));
  }
}

TEST(ModifyImage, WorkingSourceMayBeTheResult) {
  const TBitmap original = test::MakePhotoLike(35, 39, 4);
  // Each kind is run once into a separate result and once in place, and the two must agree.
  // Rotation code 3, a half turn, keeps the 35 x 39 shape.
  for (const std::uint8_t kind : {kModSharpness, kModContrast, kModRotate, kModBrightness}) {
    SCOPED_TRACE(int(kind));
    TModifyImage m;
    // Contrast down: contrast up draws random numbers, so two runs would differ.
    m.AddModifier(kind,
                  kind == kModRotate     ? 3
                  : kind == kModContrast ? -45
                                         : 45,
                  0, 0, false, false);
    // The correction resizes this 1 x 1 bitmap to the source, so its size does not have to match
    // beforehand.
    TBitmap separate(1, 1);  // resized to the source by the first correction
    m.SetWorkingSource(&original);
    m.SetResult(&separate);
    m.ApplyModifier(1);

    // Applied is cleared so the in-place run starts from the same state as the first run.
    m.Entry(1).Applied = 0;
    TBitmap same = original.Clone();
    m.SetWorkingSource(&same);
    m.SetResult(&same);
    m.ApplyModifier(1);
    EXPECT_TRUE(SameBitmap(same, separate));
  }
}

TEST(ModifyImage, PreviewEntryCanBePerformed) {
  const TBitmap source = test::MakeFlat(4, 4, 0x646464);
  TBitmap result(4, 4);
  TModifyImage m;
  m.Preview() = TModifyEntry{100, 0, 0, 0, kModBrightness, 0};
  m.SetWorkingSource(&source);
  m.SetResult(&result);
  // Index 0 selects the preview entry rather than a list entry.
  m.ApplyModifier(0);
  EXPECT_EQ(m.Preview().Applied, 1);
  // 0x64 is 100 in every channel and 0x96 is 150.
  EXPECT_TRUE(SameBitmap(result, test::MakeFlat(4, 4, 0x969696)));  // 100 * 1.5
}

TEST(ModifyImage, LosslessModeOnlyRotatesThroughTheEngine) {
  const TBitmap source = test::MakeNoise(8, 6, 2);
  TBitmap result = source.Clone();
  std::vector<int> rotations;
  TModifyImage m;
  m.AddModifier(kModBrightness, 50, 0, 0, false, false);
  m.AddModifier(kModRotate, 2, 0, 0, false, false);
  m.SetWorkingSource(&source);
  m.SetResult(&result);
  // In lossless mode the callback receives each rotation entry to perform.
  m.SetLossless(true, [&](const TModifyEntry& e) { rotations.push_back(e.Value1); });
  // Entry 2 is the older brightness entry; entry 1 is the rotation.
  m.ApplyModifier(2);
  m.ApplyModifier(1);
  EXPECT_EQ(rotations, std::vector<int>{2});
  // The brightness entry also counts as applied, although it did not change the result.
  EXPECT_FALSE(m.HasPending());
  EXPECT_TRUE(SameBitmap(result, source));  // the brightness did not act
}

TEST(ModifyImage, BadCallsAndFailuresLeaveAppliedClear) {
  TModifyImage m;
  m.AddModifier(kModBrightness, 10, 0, 0, false, false);
  // There is one entry, so 2 and -1 are out of range. Entry 1 exists but has no working source or
  // result, which gives logic_error.
  EXPECT_THROW(m.ApplyModifier(2), std::out_of_range);
  EXPECT_THROW(m.ApplyModifier(-1), std::out_of_range);
  EXPECT_THROW(m.ApplyModifier(1), std::logic_error);  // nothing registered
  EXPECT_EQ(m.Entry(1).Applied, 0);

  const TBitmap source = test::MakeNoise(8, 6, 2);
  TBitmap result(8, 6);
  m.SetWorkingSource(&source);
  m.SetResult(&result);
  // Code 9 becomes its own entry, number 1, and performing it throws before Applied is set.
  m.AddModifier(kModRotate, 9, 0, 0, false, false);  // a code no rotation has
  EXPECT_THROW(m.ApplyModifier(1), std::invalid_argument);
  EXPECT_EQ(m.Entry(1).Applied, 0);
}

}  // namespace
}  // namespace qvl
