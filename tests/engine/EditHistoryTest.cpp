// The undo history: stepping back and forth, dropping the redo branch, the depth and picture
// bounds, and snapshots of an image's modifications, selections and watermarks put back whole.
#include "engine/EditHistory.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/JPEGImage.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// A state told apart by the value of its one modification.
TEditSnapshot StateOf(int value) {
  // Each state is one brightness modification whose Value1 tells it apart from the others.
  TEditSnapshot state;
  state.Modifications.push_back(TModifyEntry{.Value1 = value, .ModifyType = kModBrightness});
  return state;
}

// at throws on a state with no modification instead of reading past the end.
int ValueOf(const TEditSnapshot& state) { return state.Modifications.at(0).Value1; }

// Runs a script of steps: "R<n>" records the state of value n, "A<n>" amends the current state
// to value n, "U" undoes, "D" redoes.
void RunScript(TEditHistory& history, const std::string& script) {
  std::istringstream steps(script);
  std::string step;
  // Steps are split at whitespace. Any step other than U, D or one starting with A is taken as a
  // record, and the number after the first letter is the value.
  while (steps >> step) {
    if (step == "U") {
      history.Undo();
    } else if (step == "D") {
      history.Redo();
    } else if (step[0] == 'A') {
      history.Amend(StateOf(std::stoi(step.substr(1))));
    } else {
      history.Record(StateOf(std::stoi(step.substr(1))));
    }
  }
}

TEST(EditHistory, StepsThroughRecordedStates) {
  struct Case {
    const char* Name;
    std::size_t Depth;
    const char* Script;
    int Current;
    std::size_t UndoSteps;
    bool CanRedo;
  };
  // Reset seeds state 0, so "R1 R2 R3" holds states 0 to 3 with 3 undo steps. A record equal to
  // the current state is skipped, while a return to an earlier value is a new step. Depth 3 keeps
  // the newest state and three before it, so R1 to R6 leave states 3 to 6. Amend replaces the
  // current state in place: "R1 R2 A5" holds 0, 1, 5, and "R1 R2 U A7 D" holds 0, 7, 2.
  const Case cases[] = {
      {"three edits", 10, "R1 R2 R3", 3, 3, false},
      {"undo twice", 10, "R1 R2 R3 U U", 1, 1, true},
      {"undo then redo", 10, "R1 R2 R3 U U D", 2, 2, true},
      {"redo to the newest", 10, "R1 R2 U U D D", 2, 2, false},
      {"a new edit drops the redo branch", 10, "R1 R2 R3 U U R9", 9, 2, false},
      {"the same edit again is not recorded", 10, "R1 R2 R2 R2", 2, 2, false},
      {"back to an earlier value is a new step", 10, "R1 R2 R1", 1, 3, false},
      {"the depth drops the oldest states", 3, "R1 R2 R3 R4 R5 R6", 6, 3, false},
      {"depth after undo keeps the redo branch", 3, "R1 R2 R3 R4 U", 3, 2, true},
      {"amending replaces the current state", 10, "R1 R2 A5", 5, 2, false},
      {"undo after amending skips the amended state", 10, "R1 R2 A5 U", 1, 1, true},
      {"amending after undo keeps the redo branch", 10, "R1 R2 U A7 D", 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TEditHistory history(c.Depth);
    history.Reset(StateOf(0));
    RunScript(history, c.Script);
    EXPECT_EQ(ValueOf(history.Current()), c.Current);
    EXPECT_EQ(history.UndoSteps(), c.UndoSteps);
    // CanUndo must agree with UndoSteps being non-zero.
    EXPECT_EQ(history.CanUndo(), c.UndoSteps > 0);
    EXPECT_EQ(history.CanRedo(), c.CanRedo);
  }
}

// Undo and Redo name the step they take: the modification added or taken away, else the
// selections or the watermarks.
TEST(EditHistory, UndoAndRedoNameTheirStep) {
  // Builds a state whose modifications have the given kinds in list order; the first entry is the
  // newest, as the crop-on-top case shows.
  const auto with = [](std::vector<std::uint8_t> kinds) {
    TEditSnapshot state;
    for (const std::uint8_t kind : kinds) state.Modifications.push_back({.ModifyType = kind});
    return state;
  };
  TEditSnapshot area = with({kModCrop});
  TSelUnit unit;
  unit.EndX = 30;
  unit.EndY = 40;
  unit.Complete = 1;
  area.SelUnits.push_back(unit);
  TEditSnapshot watermark = area;
  watermark.Overlays.emplace_back();
  // A step is named by the modification added or removed. With equal modifications, it is
  // Selection when the selection units differ and Watermark when only the overlays do; identical
  // states give an empty name.
  const struct {
    const char* name;
    TEditSnapshot before, after;
    std::string step;
  } cases[] = {
      {"a correction", with({}), with({kModBrightness}), "Brightness"},
      {"a crop on top", with({kModBrightness}), with({kModCrop, kModBrightness}), "Crop"},
      {"a resize", with({}), with({kModResample}), "Resize"},
      {"a list cut back", with({kModRedEyes, kModRotate}), with({kModRotate}), "Red Eyes"},
      {"an area", with({kModCrop}), area, "Selection"},
      {"a watermark", area, watermark, "Watermark"},
      {"nothing", area, area, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StepName(c.before, c.after), c.step);
  }
  // A default history with no states has no step to name.
  TEditHistory history;
  EXPECT_EQ(history.UndoName(), "");
  history.Record(with({}));
  history.Record(with({kModBrightness}));
  history.Record(with({kModContrast, kModBrightness}));
  EXPECT_EQ(history.UndoName(), "Contrast");
  EXPECT_EQ(history.RedoName(), "");
  // After one undo, the undo name is the step below and the redo name is the step just undone.
  history.Undo();
  EXPECT_EQ(history.UndoName(), "Brightness");
  EXPECT_EQ(history.RedoName(), "Contrast");
}

TEST(EditHistory, UndoAllTheWayReachesTheOldestKeptState) {
  // Depth 3 after R1 to R5 keeps states 2 to 5, and Undo and Redo return the state they reach.
  // Going past either end throws logic_error.
  TEditHistory history(3);
  history.Reset(StateOf(0));
  RunScript(history, "R1 R2 R3 R4 R5");
  int reached = -1;
  while (history.CanUndo()) reached = ValueOf(history.Undo());
  EXPECT_EQ(reached, 2);
  EXPECT_THROW(history.Undo(), std::logic_error);
  while (history.CanRedo()) reached = ValueOf(history.Redo());
  EXPECT_EQ(reached, 5);
  EXPECT_THROW(history.Redo(), std::logic_error);
}

TEST(EditHistory, EmptyHistoryHasNoCurrentState) {
  TEditHistory history;
  EXPECT_TRUE(history.Empty());
  EXPECT_FALSE(history.CanUndo());
  // With no state, Current throws. The first Record becomes the base state, so there is still
  // nothing to undo.
  EXPECT_THROW(history.Current(), std::logic_error);
  EXPECT_TRUE(history.Record(StateOf(4)));
  EXPECT_EQ(ValueOf(history.Current()), 4);
  EXPECT_FALSE(history.CanUndo());
}

TEST(EditHistory, PictureBudgetDropsOldStatesButSharesEqualPictures) {
  // Each picture takes 40 x 10 x 3 = 1200 bytes; the budget holds three distinct ones.
  const std::uint64_t budget = 3600;
  TEditHistory history(100, budget);
  auto picture = std::make_shared<const TBitmap>(test::MakeNoise(40, 10));
  TEditSnapshot first = StateOf(0);
  first.Picture = picture;
  history.Reset(first);
  // States that share one picture cost it once.
  for (int value = 1; value <= 5; ++value) {
    TEditSnapshot state = StateOf(value);
    state.Picture = picture;
    history.Record(state);
  }
  // The six states share one picture, 1200 bytes in all, so all five undo steps fit the 3600-byte
  // budget.
  EXPECT_EQ(history.UndoSteps(), 5u);
  // Each new picture adds its bytes: only the states whose pictures fit stay.
  for (int value = 6; value <= 9; ++value) {
    TEditSnapshot state = StateOf(value);
    state.Picture = std::make_shared<const TBitmap>(test::MakeNoise(40, 10, value));
    history.Record(state);
  }
  EXPECT_EQ(ValueOf(history.Current()), 9);
  // The pictures of states 9, 8 and 7 fill the 3600 bytes exactly. The shared picture and state
  // 6's picture no longer fit, so only states 7, 8 and 9 stay: two undo steps.
  EXPECT_EQ(history.UndoSteps(), 2u);
  // A single picture above the budget still stays as the current state.
  TEditHistory small(100, 100);
  small.Reset(first);
  TEditSnapshot big = StateOf(1);
  big.Picture = picture;
  small.Record(big);
  EXPECT_EQ(ValueOf(small.Current()), 1);
  // The 1200-byte picture is over the 100-byte budget, so nothing older than the current state is
  // kept.
  EXPECT_FALSE(small.CanUndo());
}

// An image with two modifications, two complete selection units (one polygon), one being drawn,
// and a text and a picture watermark.
void FillImage(TJPEGImage& image) {
  image.Bitmap() = test::MakePhotoLike(64, 48);
  // Entry(1) is the newest modification, so after these two adds Entry(1) is the rotation and
  // Entry(2) the brightness of 20.
  image.Modifications.AddModifier(kModBrightness, 20, 0, 0, true, false);
  image.Modifications.AddModifier(kModRotate, 1, 0, 0, true, false);
  image.Modifications.Preview() = TModifyEntry{.Value1 = 7, .ModifyType = kModContrast};
  TSelUnit rectangle;
  rectangle.BegX = 10;
  rectangle.BegY = 20;
  rectangle.EndX = 300000;
  rectangle.EndY = 400000;
  rectangle.Complete = 1;
  image.SelUnits.Add(rectangle);
  TSelUnit polygon;
  polygon.Kind = kSelPolygon;
  polygon.Points = {{1, 2}, {9, 3}, {5, 6}};
  polygon.BegX = 1;
  polygon.BegY = 2;
  polygon.EndX = 5;
  polygon.EndY = 6;
  polygon.Complete = 1;
  image.SelUnits.Add(polygon);
  TSelUnit drawing;
  drawing.Kind = kSelEllipse;
  drawing.EndX = 4;
  // Started but not Complete: a unit still being drawn, which a snapshot leaves out.
  drawing.Started = 1;
  image.SelUnits.Add(drawing);
  image.AddOverlay();
  image.OverlayList[0]->Lines = {"one", "two"};
  image.OverlayList[0]->Opacity = 40;
  image.AddOverlay();
  TOverlay& picture = *image.OverlayList[1];
  picture.Kind = kOverlayPicture;
  picture.FileName = "/nowhere/mark.png";
  picture.Picture = test::MakeNoise(12, 9, 5);
  picture.Description = "loaded";
}

TEST(EditSnapshot, PutsTheEditedPartsBack) {
  TJPEGImage image;
  FillImage(image);
  const TEditSnapshot saved = TakeEditSnapshot(image);
  EXPECT_EQ(saved.SelUnits.size(), 2u) << "the unit being drawn is no edit yet";
  const TOverlayRecord textRecord = image.OverlayList[0]->ToRecord();
  const TOverlayRecord pictureRecord = image.OverlayList[1]->ToRecord();

  // Everything changes afterwards; the preview entry is the live correction, not history.
  image.Modifications.AddModifier(kModSaturation, 5, 0, 0, true, false);
  image.Modifications.Preview().Value1 = 9;
  image.SelUnits.Clear();
  image.OverlayList[0]->Lines = {"changed"};
  image.DeleteOverlay(1);
  image.AddOverlay();
  image.AddOverlay();
  ASSERT_FALSE(SameEdits(saved, TakeEditSnapshot(image)));

  // The width and height passed in size the watermark masks, as the 64-pixel mask width checks.
  RestoreEditSnapshot(image, saved, 64, 48);
  EXPECT_TRUE(SameEdits(saved, TakeEditSnapshot(image)));
  ASSERT_EQ(image.Modifications.Count(), 2);
  EXPECT_EQ(image.Modifications.Entry(1).ModifyType, kModRotate);
  EXPECT_EQ(image.Modifications.Entry(2).Value1, 20);
  // The live preview entry keeps its later value 9; restoring leaves it alone.
  EXPECT_EQ(image.Modifications.Preview().Value1, 9);
  ASSERT_EQ(image.SelUnits.Count(), 2);
  EXPECT_EQ(image.SelUnits.Items(1).Points.size(), 3u);
  ASSERT_EQ(image.OverlayList.size(), 2u);
  EXPECT_EQ(image.OverlayList[0]->ToRecord(), textRecord);
  EXPECT_EQ(image.OverlayList[1]->ToRecord(), pictureRecord);
  // The picture watermark's pixels come back from the snapshot itself.
  EXPECT_EQ(image.OverlayList[1]->Picture, test::MakeNoise(12, 9, 5));
  for (const auto& overlay : image.OverlayList) {
    EXPECT_NE(overlay->Flags & kOverlayAppearanceChanged, 0) << "laid out again";
    EXPECT_EQ(overlay->Mask.Width(), 64);
    EXPECT_EQ(overlay->Flags & kOverlayReloadPicture, 0) << "its picture came back with it";
  }
}

TEST(EditSnapshot, PictureWatermarkWithoutItsPictureReadsTheFileAgain) {
  TJPEGImage image;
  image.AddOverlay();
  image.OverlayList[0]->Kind = kOverlayPicture;
  image.OverlayList[0]->FileName = "/nowhere/mark.png";
  const TEditSnapshot saved = TakeEditSnapshot(image);
  image.OverlayList.clear();
  // The snapshot holds no pixels for this picture watermark, so restoring marks it to read its
  // file again.
  RestoreEditSnapshot(image, saved, 20, 10);
  ASSERT_EQ(image.OverlayList.size(), 1u);
  EXPECT_NE(image.OverlayList[0]->Flags & kOverlayReloadPicture, 0);
}

TEST(EditSnapshot, EachEditedPartCountsAsAChange) {
  struct Case {
    const char* Name;
    void (*Edit)(TJPEGImage& image);
    bool Changed;
  };
  // Modifications, finished selection units and the watermark settings count as changes. The
  // preview entry, the unit being drawn, a loaded picture's description and a watermark's layout
  // (X and Flags) do not. Finishing the drawn unit makes it part of the edits.
  const Case cases[] = {
      {"nothing", [](TJPEGImage&) {}, false},
      {"a modification's value", [](TJPEGImage& i) { i.Modifications.Entry(2).Value1 = 21; }, true},
      {"a modification marked applied", [](TJPEGImage& i) { i.Modifications.Entry(1).Applied = 0; },
       true},
      {"the preview entry", [](TJPEGImage& i) { i.Modifications.Preview().Value1 = 50; }, false},
      {"a selection corner", [](TJPEGImage& i) { i.SelUnits.Items(0).EndX += 1; }, true},
      {"a polygon point", [](TJPEGImage& i) { i.SelUnits.Items(1).Points[1].Y = 4; }, true},
      {"the unit being drawn", [](TJPEGImage& i) { i.SelUnits.Items(2).EndX = 99; }, false},
      {"a finished unit", [](TJPEGImage& i) { i.SelUnits.Items(2).Complete = 1; }, true},
      {"a watermark's text", [](TJPEGImage& i) { i.OverlayList[0]->Lines = {"one"}; }, true},
      {"a watermark's position", [](TJPEGImage& i) { i.OverlayList[0]->HPos = 0; }, true},
      {"a watermark's colour", [](TJPEGImage& i) { i.OverlayList[0]->FontColor = 0xFF; }, true},
      {"a watermark's picture file",
       [](TJPEGImage& i) { i.OverlayList[1]->FileName = "/nowhere/other.png"; }, true},
      {"the description of a loaded picture",
       [](TJPEGImage& i) { i.OverlayList[1]->Description = "loaded again"; }, false},
      {"the layout of a watermark",
       [](TJPEGImage& i) {
         i.OverlayList[0]->X = 17;
         i.OverlayList[0]->Flags = 0;
       },
       false},
      {"a new watermark", [](TJPEGImage& i) { i.AddOverlay(); }, true},
      {"a deleted watermark", [](TJPEGImage& i) { i.DeleteOverlay(0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    FillImage(image);
    const TEditSnapshot before = TakeEditSnapshot(image);
    c.Edit(image);
    EXPECT_EQ(!SameEdits(before, TakeEditSnapshot(image)), c.Changed);
  }
}

TEST(EditSnapshot, UnchangedWatermarkPicturesAreShared) {
  TJPEGImage image;
  FillImage(image);
  const TEditSnapshot first = TakeEditSnapshot(image);
  // Passing the previous snapshot lets an unchanged watermark picture share that snapshot's pixels
  // instead of copying them.
  const TEditSnapshot second = TakeEditSnapshot(image, &first);
  ASSERT_TRUE(first.Overlays[1].Picture);
  EXPECT_EQ(second.Overlays[1].Picture, first.Overlays[1].Picture);
  EXPECT_FALSE(second.Overlays[0].Picture) << "a text watermark has no picture";
  // New pixels under the same file name are copied afresh.
  image.OverlayList[1]->Picture = test::MakeNoise(12, 9, 6);
  const TEditSnapshot third = TakeEditSnapshot(image, &second);
  // New pixels under the same file name get their own copy, a different pointer holding the new
  // pixels.
  EXPECT_NE(third.Overlays[1].Picture, second.Overlays[1].Picture);
  EXPECT_EQ(*third.Overlays[1].Picture, test::MakeNoise(12, 9, 6));
}

}  // namespace
}  // namespace qvl
