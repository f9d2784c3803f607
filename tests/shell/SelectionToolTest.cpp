// The selection tool of the image window: areas drawn with the mouse on either view at several
// zooms land in the image's units at the right picture place and show on both views; polygons,
// too small areas, areas across the picture's edge, change counting, the selection commands
// of the main window, and a drawn area with better levels compressed by the window.
#include "shell/SelectionTool.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "engine/SelectiveMaps.h"
#include "shell/CompressionPanels.h"
#include "shell/EnhScrollBox.h"
#include "shell/ImageForm.h"
#include "shell/LevelControl.h"
#include "shell/MainForm.h"
#include "shell/QtConversions.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::WaitUntil;

constexpr std::uint32_t kGrey = 0x808080;

class SelectionToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("300")}});
  }
};

// A window on its own showing `picture` in both views (the result view shows the source), with
// the selection tool taken.
std::unique_ptr<TImageForm> WindowWith(const TBitmap& picture) {
  auto form = std::make_unique<TImageForm>(nullptr);
  form->resize(810, 380);
  form->show();
  if (!form->LoadBitmap(picture.Clone(), QStringLiteral("NoName1"), QStringLiteral("Bitmap")))
    return {};
  form->SetQuickCompare(true);
  form->SetTool(kToolSelection);
  return form;
}

QWidget* ViewportOf(TImageForm& form, bool result) {
  return (result ? form.Views().Result() : form.Views().Source())->viewport();
}

// A mouse move with the left button held, as a drag sends it.
void DragMove(QWidget* viewport, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

void Drag(QWidget* viewport, QPoint from, QPoint to) {
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
  DragMove(viewport, (from + to) / 2);
  DragMove(viewport, to);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

// The picture pixel of a unit corner.
QPoint Pixel(std::int32_t x, std::int32_t y, const TBitmap& picture) {
  return {SelectionPixel(x, picture.Width()), SelectionPixel(y, picture.Height())};
}

// Whether a pixel of the view around `at` (one pixel up or down) differs from the flat grey.
bool OutlineAt(QWidget* viewport, QPoint at) {
  const QImage shown = viewport->grab().toImage();
  for (int dy = -1; dy <= 1; ++dy) {
    if (shown.pixelColor(at + QPoint(0, dy)) != QColor(0x80, 0x80, 0x80)) return true;
  }
  return false;
}

TEST_F(SelectionToolTest, AreasDrawnOnEitherViewAtAnyZoomLandAtTheirPicturePlace) {
  struct TCase {
    bool OnResult;
    std::uint8_t Shape;
    int Zoom;
    QPoint Scroll, Press, Release;
    QPoint Begin, End;  // picture pixels
  };
  const std::vector<TCase> cases = {
      {false, kSelRectangle, 100, {0, 0}, {10, 20}, {110, 70}, {10, 20}, {110, 70}},
      {true, kSelEllipse, 50, {0, 0}, {10, 20}, {60, 45}, {20, 40}, {120, 90}},
      {false, kSelEllipse, 200, {100, 60}, {20, 30}, {220, 130}, {60, 45}, {160, 95}},
      {true, kSelRectangle, 300, {150, 90}, {0, 3}, {150, 150}, {50, 31}, {100, 80}},
      // Drawn from the bottom right to the top left.
      {false, kSelRectangle, 200, {0, 0}, {301, 201}, {101, 51}, {150, 100}, {50, 26}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.OnResult ? "result" : "source") << " view at " << c.Zoom
                                    << " %, shape " << int(c.Shape));
    const TBitmap picture = test::MakeFlat(400, 300, kGrey);
    const auto form = WindowWith(picture);
    ASSERT_TRUE(form);
    form->Selections().SetShape(c.Shape);
    form->Views().SetZoom(c.Zoom);
    form->Views().Source()->SetScrollPosition(c.Scroll);
    ASSERT_EQ(form->Views().Result()->ScrollPosition(), c.Scroll);

    Drag(ViewportOf(*form, c.OnResult), c.Press, c.Release);
    const TSelUnitList& units = form->Image().SelUnits;
    ASSERT_EQ(units.Count(), 1);
    const TSelUnit& unit = units.Last();
    EXPECT_EQ(unit.Kind, c.Shape);
    EXPECT_EQ(unit.Complete, 1);
    EXPECT_EQ(Pixel(unit.BegX, unit.BegY, picture), c.Begin);
    EXPECT_EQ(Pixel(unit.EndX, unit.EndY, picture), c.End);

    // The outline shows on both views where the top of the area is, and goes when hidden.
    const double scale = c.Zoom / 100.0;
    const int middleX = (c.Begin.x() + c.End.x()) / 2;
    const int topY = std::min(c.Begin.y(), c.End.y());
    const int height = std::abs(c.End.y() - c.Begin.y());
    const QPoint top =
        QPoint(static_cast<int>(middleX * scale), static_cast<int>(topY * scale)) - c.Scroll;
    for (const bool result : {false, true}) {
      SCOPED_TRACE(result ? "shown on the result view" : "shown on the source view");
      EXPECT_TRUE(OutlineAt(ViewportOf(*form, result), top));

      // Halfway down the area and away from its sides nothing is drawn.
      EXPECT_FALSE(OutlineAt(ViewportOf(*form, result),
                             top + QPoint(0, static_cast<int>(height * scale / 2))));
    }
    form->Selections().SetHidden(true);
    EXPECT_FALSE(OutlineAt(ViewportOf(*form, false), top));
    EXPECT_FALSE(OutlineAt(ViewportOf(*form, true), top));
  }
}

TEST_F(SelectionToolTest, SmallAreasAreDiscardedInPicturePixelsAtEveryZoom) {
  struct TCase {
    int Zoom;
    QPoint Press, Release;
    bool Kept;
  };
  const std::vector<TCase> cases = {
      {100, {10, 10}, {12, 60}, false},   // 2 by 50 picture pixels
      {100, {10, 10}, {13, 13}, true},    // 3 by 3
      {200, {10, 10}, {14, 110}, false},  // 2 by 50 picture pixels at 200 %
      {200, {10, 10}, {16, 110}, true},   // 3 by 50
      {50, {10, 10}, {12, 12}, true},     // 4 by 4 picture pixels at 50 %
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Zoom << " %: " << c.Release.x() << "," << c.Release.y());
    const auto form = WindowWith(test::MakeFlat(400, 300, kGrey));
    ASSERT_TRUE(form);
    form->Views().SetZoom(c.Zoom);
    form->Views().Source()->SetScrollPosition({0, 0});
    Drag(ViewportOf(*form, false), c.Press, c.Release);
    EXPECT_EQ(form->Image().SelUnits.Count(), c.Kept ? 1 : 0);
    EXPECT_FALSE(form->Selections().Drawing());
  }
}

TEST_F(SelectionToolTest, PolygonsTakeClicksOfTheirOwnViewAndCloseOnTheRightButton) {
  const TBitmap picture = test::MakeFlat(400, 300, kGrey);
  const auto form = WindowWith(picture);
  ASSERT_TRUE(form);
  form->Views().SetZoom(100);
  form->Views().Source()->SetScrollPosition({0, 0});
  form->Selections().SetShape(kSelPolygon);
  QWidget* source = ViewportOf(*form, false);
  QWidget* result = ViewportOf(*form, true);

  // One click and the right button: too few points, nothing is kept.
  QTest::mouseClick(source, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  QTest::mousePress(source, Qt::RightButton, Qt::NoModifier, QPoint(60, 60));
  EXPECT_EQ(form->Image().SelUnits.Count(), 0);
  EXPECT_TRUE(form->Selections().BlocksImageMenu());

  // Two clicks, a click on the other view (ignored), a move and the right button.
  QTest::mouseClick(source, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_FALSE(form->Selections().BlocksImageMenu());
  QTest::mouseClick(source, Qt::LeftButton, Qt::NoModifier, QPoint(150, 60));
  QTest::mouseClick(result, Qt::LeftButton, Qt::NoModifier, QPoint(10, 200));
  QTest::mouseMove(source, QPoint(120, 150));
  ASSERT_TRUE(form->Selections().Drawing());
  const TSelUnit& drawn = form->Image().SelUnits.Last();
  EXPECT_EQ(drawn.Started, 1);
  EXPECT_EQ(drawn.Complete, 0);
  EXPECT_EQ(Pixel(drawn.EndX, drawn.EndY, picture), QPoint(120, 150));
  QTest::mousePress(source, Qt::RightButton, Qt::NoModifier, QPoint(100, 140));
  EXPECT_TRUE(form->Selections().BlocksImageMenu());
  EXPECT_FALSE(form->Selections().Drawing());

  ASSERT_EQ(form->Image().SelUnits.Count(), 1);
  const TSelUnit& polygon = form->Image().SelUnits.Last();
  EXPECT_EQ(polygon.Complete, 1);
  ASSERT_EQ(polygon.Points.size(), 3u);
  const std::vector<QPoint> expected = {{50, 50}, {150, 60}, {100, 140}};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Pixel(polygon.Points[i].X, polygon.Points[i].Y, picture), expected[i]);
  // Closed back to the first point: the inside of the triangle is selected.
  const TMonoBitmap mask = RenderSelectionMask(form->Image().SelUnits, 400, 300);
  EXPECT_EQ(mask.Bit(100, 80), 0);
  EXPECT_EQ(mask.Bit(60, 120), 1);
}

TEST_F(SelectionToolTest, AnAreaAcrossThePictureEdgeSelectsUpToTheEdge) {
  const TBitmap picture = test::MakeFlat(100, 80, kGrey);
  const auto form = WindowWith(picture);
  ASSERT_TRUE(form);
  form->Views().SetZoom(100);
  // The picture fills the top left of the view; the drag ends beyond its corner.
  Drag(ViewportOf(*form, false), QPoint(60, 40), QPoint(300, 250));
  ASSERT_EQ(form->Image().SelUnits.Count(), 1);
  const TSelUnit& unit = form->Image().SelUnits.Last();
  EXPECT_GT(unit.EndX, kSelectionScale);
  EXPECT_GT(unit.EndY, kSelectionScale);
  const TMonoBitmap mask = RenderSelectionMask(form->Image().SelUnits, 100, 80);
  int black = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 100; ++x) black += mask.Bit(x, y) == 0;
  }
  EXPECT_EQ(black, 40 * 40);

  // The window compresses such an area like any other.
  form->Image().SelectiveCompression = 1;
  form->SetQuickCompare(false);
  form->ClearJustOpened();
  form->CompressNow();
  ASSERT_TRUE(WaitUntil([&] { return !form->Busy(); }));
  EXPECT_TRUE(form->HasResult());
}

TEST_F(SelectionToolTest, EditsCountAsChangesOnlyWithSelectiveCompression) {
  const auto form = WindowWith(test::MakeFlat(400, 300, kGrey));
  ASSERT_TRUE(form);
  form->Views().SetZoom(100);
  QWidget* source = ViewportOf(*form, false);
  const auto counted = [&](const std::function<void()>& edit) {
    const int before = form->ChangeCounter();
    edit();
    return form->ChangeCounter() - before;
  };
  const auto draw = [&] { Drag(source, QPoint(10, 10), QPoint(80, 80)); };
  const auto discard = [&] { Drag(source, QPoint(10, 10), QPoint(11, 80)); };
  const auto deleteLast = [&] { form->Selections().DeleteLast(); };
  const auto deleteAll = [&] { form->Selections().DeleteAll(); };

  EXPECT_EQ(counted(draw), 0);
  EXPECT_EQ(counted(deleteLast), 0);
  EXPECT_EQ(form->Image().SelUnits.Count(), 0);

  form->Image().SelectiveCompression = 1;
  EXPECT_EQ(counted(draw), 1);
  EXPECT_EQ(counted(discard), 0);
  EXPECT_EQ(counted(draw), 1);
  EXPECT_EQ(form->Image().SelUnits.Count(), 2);
  EXPECT_EQ(counted(deleteLast), 1);
  EXPECT_EQ(counted(deleteAll), 1);
  EXPECT_EQ(form->Image().SelUnits.Count(), 0);
  EXPECT_EQ(counted(deleteAll), 0);  // nothing left to delete
}

TEST_F(SelectionToolTest, CopyTakesTheLastRectangleOfTheSource) {
  const auto form = WindowWith(test::MakePhotoLike(400, 300));
  ASSERT_TRUE(form);
  form->Views().SetZoom(50);
  EXPECT_EQ(form->CopyArea(), QRect(0, 0, 400, 300));
  Drag(ViewportOf(*form, false), QPoint(10, 20), QPoint(60, 45));  // pixels 20,40 - 120,90
  EXPECT_EQ(form->CopyArea(), QRect(20, 40, 100, 50));
  form->Selections().SetShape(kSelEllipse);
  Drag(ViewportOf(*form, false), QPoint(10, 20), QPoint(60, 45));
  EXPECT_EQ(form->CopyArea(), QRect(0, 0, 400, 300));
  form->Selections().DeleteLast();
  // Across the edge: only the part inside the picture.
  form->Selections().SetShape(kSelRectangle);
  Drag(ViewportOf(*form, false), QPoint(150, 100), QPoint(390, 300));
  EXPECT_EQ(form->CopyArea(), QRect(300, 200, 100, 100));
}

// --- Under the main window

class SelectionCommandsTest : public SelectionToolTest {
 protected:
  void SetUp() override {
    SelectionToolTest::SetUp();
    photo_ = test::CopyTestDataFile("sklearn_china.jpg", dir_.Path() / "china.jpg");
    main_ = std::make_unique<TMainForm>();
    main_->show();
    form_ = main_->OpenImageFile(QString::fromStdString(photo_.string()));
    ASSERT_NE(form_, nullptr);
    ASSERT_TRUE(WaitForResult());
  }

  bool WaitForResult() {
    return WaitUntil(
        [&] { return form_->HasResult() && !form_->Busy() && form_->ChangeCounter() == 0; });
  }

  // Mean absolute difference of the red, green and blue values between the source and the
  // shown result inside `area` (picture pixels).
  double MeanError(const QRect& area) const {
    const QImage source =
        BitmapToImage(form_->SourceBitmap()).convertToFormat(QImage::Format_RGB888);
    const QImage result = form_->ResultPicture().convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const uchar* a = source.constScanLine(y);
      const uchar* b = result.constScanLine(y);
      for (int x = area.left() * 3; x < (area.right() + 1) * 3; ++x) sum += std::abs(a[x] - b[x]);
    }
    return sum / (3.0 * area.width() * area.height());
  }

  void Trigger(const char* command) {
    QAction* action = main_->Action(command);
    main_->UpdateCommands();
    ASSERT_TRUE(action->isEnabled()) << command;
    action->trigger();
  }

  test::TempDir dir_;
  std::filesystem::path photo_;
  std::unique_ptr<TMainForm> main_;  // made once the application exists
  TImageForm* form_ = nullptr;
};

TEST_F(SelectionCommandsTest, CommandsPickTheToolShapeAndKeepTheMarks) {
  main_->UpdateCommands();
  for (const char* command : {"SelDelAction", "SelDelAllAction", "SelHideAction"})
    EXPECT_FALSE(main_->Action(command)->isEnabled()) << command;

  Trigger("OptToolSelAction");
  EXPECT_EQ(form_->Tool(), kToolSelection);
  EXPECT_EQ(form_->Image().SelectiveCompression, 1);
  EXPECT_TRUE(main_->Action("OptSelAction")->isChecked());
  EXPECT_TRUE(main_->Action("OptToolSelAction")->isChecked());

  // Each shape has a cursor of its own, drawn from the program's pictures.
  QWidget* source = form_->Views().Source()->viewport();
  std::vector<QImage> cursors;
  for (const char* command : {"SelRectAction", "SelElliptAction", "SelPolyAction"}) {
    SCOPED_TRACE(command);
    Trigger(command);
    EXPECT_TRUE(main_->Action(command)->isChecked());
    EXPECT_EQ(source->cursor().shape(), Qt::BitmapCursor);
    cursors.push_back(source->cursor().pixmap().toImage());
    EXPECT_FALSE(cursors.back().isNull());
  }
  EXPECT_EQ(form_->Selections().Shape(), kSelPolygon);
  EXPECT_NE(cursors[0], cursors[1]);
  EXPECT_NE(cursors[1], cursors[2]);

  Trigger("SelRectAction");
  form_->Views().SetZoom(50);
  Drag(source, QPoint(20, 20), QPoint(120, 90));
  Drag(source, QPoint(130, 20), QPoint(200, 90));
  ASSERT_EQ(form_->Image().SelUnits.Count(), 2);
  Trigger("SelHideAction");
  EXPECT_TRUE(form_->Selections().Hidden());
  EXPECT_TRUE(main_->Action("SelHideAction")->isChecked());
  Trigger("SelDelAction");
  EXPECT_EQ(form_->Image().SelUnits.Count(), 1);

  // The Correction mode puts the tool away and hides the areas; Compression shows them again.
  main_->SetInterfaceMode(TMainForm::kModeCorrection);
  EXPECT_EQ(form_->Tool(), kToolMove);
  EXPECT_TRUE(form_->Selections().Hidden());
  main_->SetInterfaceMode(TMainForm::kModeCompression);
  EXPECT_FALSE(form_->Selections().Hidden());
  EXPECT_FALSE(main_->Action("SelHideAction")->isChecked());
  // Lossless hides them and disables the commands until Free returns.
  Trigger("ModeLosslessComprAction");
  EXPECT_TRUE(form_->Selections().Hidden());
  main_->UpdateCommands();
  EXPECT_FALSE(main_->Action("SelDelAllAction")->isEnabled());
  EXPECT_FALSE(main_->Action("OptToolSelAction")->isEnabled());
  Trigger("ModeFreeComprAction");
  EXPECT_FALSE(form_->Selections().Hidden());

  Trigger("SelDelAllAction");
  EXPECT_EQ(form_->Image().SelUnits.Count(), 0);
  main_->UpdateCommands();
  EXPECT_FALSE(main_->Action("SelDelAction")->isEnabled());
}

TEST_F(SelectionCommandsTest, ADrawnAreaWithBetterLevelsIsCompressedBetter) {
  // Poor base levels, good selected-area levels.
  main_->Compr()->LumTrackBar->SetValue(90);
  main_->Compr()->ChromTrackBar->SetValue(90);
  Trigger("OptSelAction");  // from the menu it also takes the selection tool
  ASSERT_EQ(form_->Tool(), kToolSelection);
  main_->Compr()->SelLumTrackBar->SetValue(8);
  main_->Compr()->SelChromTrackBar->SetValue(8);
  ASSERT_TRUE(WaitForResult());
  const std::int64_t plainSize = form_->ResultSize();
  // The photo is 640 x 427; at 50 % the area covers picture pixels 160,96 - 480,320.
  const QRect inside(168, 104, 304, 208);
  const QRect outside(0, 340, 640, 80);
  const double plainInside = MeanError(inside);
  const double plainOutside = MeanError(outside);

  form_->Views().SetZoom(50);
  form_->Views().Source()->SetScrollPosition({0, 0});
  Drag(form_->Views().Source()->viewport(), QPoint(80, 48), QPoint(240, 160));
  ASSERT_EQ(form_->Image().SelUnits.Count(), 1);
  EXPECT_EQ(form_->ChangeCounter(), 1);
  ASSERT_TRUE(WaitForResult());
  const std::int64_t selectiveSize = form_->ResultSize();
  const double selectiveInside = MeanError(inside);
  const double selectiveOutside = MeanError(outside);
  std::cout << "sizes " << plainSize << " -> " << selectiveSize << ", inside error " << plainInside
            << " -> " << selectiveInside << ", outside error " << plainOutside << " -> "
            << selectiveOutside << "\n";
  EXPECT_GT(selectiveSize, plainSize * 3 / 2);
  EXPECT_LT(selectiveInside, plainInside * 0.6);
  EXPECT_GT(selectiveOutside, selectiveInside * 1.5);

  // A hidden area still counts; deleting it brings the plain result back.
  main_->Action("SelHideAction")->trigger();
  main_->Compr()->SelThresholdTrackBar->SetValue(60);
  ASSERT_TRUE(WaitForResult());
  EXPECT_GT(form_->ResultSize(), plainSize * 3 / 2);
  Trigger("SelDelAllAction");
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(form_->ResultSize(), plainSize);
}

}  // namespace
}  // namespace qvl
