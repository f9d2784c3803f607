// How the main window handles its image windows as a user sees them: four pictures open wholly
// visible and large, Cascade and both Tiles keep them usable, the caption names the active
// picture, Ctrl+wheel zooms, and the status bar's source panel is as wide as its text needs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "settings/SettingsStore.h"
#include "shell/CompressionPanels.h"
#include "shell/EnhScrollBox.h"
#include "shell/MainForm.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace qvl {
namespace {

constexpr const char* kPictures[] = {"sklearn_china.jpg", "flower_480x320.png",
                                     "wood_1001x667_q90.jpg", "kite_orient6_640x400.jpg"};

class WindowHandlingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings();
    main_ = std::make_unique<TMainForm>();
    main_->resize(1280, 800);
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    for (const char* name : kPictures) {
      const auto copy = test::CopyTestDataFile(name, dir_.Path() / name);
      ASSERT_NE(main_->OpenImageFile(QString::fromStdString(copy.string())), nullptr) << name;
    }
  }

  QMdiArea& Area() { return *main_->findChild<QMdiArea*>(); }
  QRect FreeArea() { return Area().viewport()->rect(); }

  // Every image window lies wholly in the free area and is at least `share` of it each way.
  void ExpectWholeAndAtLeast(double share) {
    const QRect free = FreeArea();
    for (const QMdiSubWindow* window : Area().subWindowList()) {
      SCOPED_TRACE(window->windowTitle().toStdString());
      EXPECT_TRUE(free.contains(window->geometry())) << "not wholly visible";
      EXPECT_GE(window->width(), free.width() * share);
      EXPECT_GE(window->height(), free.height() * share);
    }
  }

  test::TempDir dir_;
  std::unique_ptr<TMainForm> main_;
};

TEST_F(WindowHandlingTest, NewWindowsOpenWhollyVisibleAndLarge) {
  ASSERT_EQ(Area().subWindowList().size(), 4);
  ExpectWholeAndAtLeast(0.75);
  // Each lies one step below the one before, so that every title bar can be reached.
  const QList<QMdiSubWindow*> windows = Area().subWindowList();
  for (int i = 1; i < windows.size(); ++i) {
    EXPECT_GT(windows[i]->y(), windows[i - 1]->y());
  }
}

TEST_F(WindowHandlingTest, CascadeAndTileKeepUsableSizes) {
  main_->Action("WindowTileVerticalAction")->trigger();
  ExpectWholeAndAtLeast(0.0);
  for (const QMdiSubWindow* window : Area().subWindowList()) {
    EXPECT_GE(window->width(), 220);
    EXPECT_GE(window->height(), 220);
  }
  main_->Action("WindowTileHorizontalAction")->trigger();
  for (const QMdiSubWindow* window : Area().subWindowList()) {
    EXPECT_GE(window->height(), std::min(220, FreeArea().height() / 4));
  }
  main_->Action("WindowCascadeAction")->trigger();
  ExpectWholeAndAtLeast(0.75);
}

TEST_F(WindowHandlingTest, TheCaptionNamesTheActivePicture) {
  EXPECT_EQ(main_->windowTitle(), QStringLiteral("kite_orient6_640x400.jpg - Quenvale"));
  Area().setActiveSubWindow(Area().subWindowList().first());
  EXPECT_EQ(main_->windowTitle(), QStringLiteral("sklearn_china.jpg - Quenvale"));
  Area().closeAllSubWindows();
  ASSERT_TRUE(test::WaitUntil([this] { return main_->ImageForms().isEmpty(); }));
  main_->IdlePass();
  EXPECT_EQ(main_->windowTitle(), QStringLiteral("Quenvale"));
}

TEST_F(WindowHandlingTest, CtrlWheelZoomsTheActiveImage) {
  TImageForm* form = main_->ActiveImage();
  ASSERT_NE(form, nullptr);
  form->Views().SetZoom(50);
  auto* view = form->findChild<TEnhScrollBox*>();
  ASSERT_NE(view, nullptr);
  const auto turn = [view](int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
  };
  turn(120, Qt::ControlModifier);
  EXPECT_EQ(form->Views().Zoom(), 100);
  turn(-240, Qt::ControlModifier);
  EXPECT_EQ(form->Views().Zoom(), 33);
  // Half notches add up; without Ctrl the wheel scrolls and leaves the zoom.
  turn(60, Qt::ControlModifier);
  EXPECT_EQ(form->Views().Zoom(), 33);
  turn(60, Qt::ControlModifier);
  EXPECT_EQ(form->Views().Zoom(), 50);
  turn(120, Qt::NoModifier);
  EXPECT_EQ(form->Views().Zoom(), 50);
}

TEST_F(WindowHandlingTest, TheSourcePanelShowsItsWholeText) {
  main_->UpdateCommands();
  QLabel* panel = main_->SourcePanel();
  ASSERT_FALSE(panel->text().isEmpty());
  EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
      << panel->text().toStdString();
}

// At 1280 x 800 the pictures get at least 60 % of the height with both panels unfolded; folding
// the panels gives them more, and the folds are remembered for the next start.
TEST_F(WindowHandlingTest, ThePanelsLeaveThePicturesMostOfTheHeightAndFoldAway) {
  main_->resize(1280, 800);
  test::Pump(50);
  const int unfolded = FreeArea().height();
  EXPECT_GE(unfolded, 0.6 * main_->height());
  for (const char* panel : {"ComprToolbar", "PrefiltToolbar"}) {
    main_->SetPanelCollapsed(panel, true);
    EXPECT_TRUE(main_->PanelCollapsed(panel));
  }
  test::Pump(50);
  EXPECT_GT(FreeArea().height(), unfolded + 100);
  EXPECT_FALSE(main_->Compr()->TieBtn->isVisible());
  main_->SetPanelCollapsed("OverlayToolbar", true);  // hidden now; its fold is kept as well

  main_.reset();  // writes the settings
  TMainForm again;
  EXPECT_TRUE(again.PanelCollapsed("ComprToolbar"));
  EXPECT_TRUE(again.PanelCollapsed("PrefiltToolbar"));
  EXPECT_TRUE(again.PanelCollapsed("OverlayToolbar"));
  again.SetPanelCollapsed("ComprToolbar", false);
  again.show();
  test::Pump(50);
  EXPECT_TRUE(again.Compr()->TieBtn->isVisible());
}

// In every mode at 1280 x 800 only the panel in use is open (shown and unfolded), the pictures keep
// at least 60 % of the height and every image window stays whole (its status bar in sight). Leaving
// the Correction mode gives the compression side its folds back.
TEST_F(WindowHandlingTest, EveryModeLeavesThePicturesMostOfTheHeight) {
  constexpr const char* kPanels[] = {"ComprToolbar", "PrefiltToolbar", "OverlayToolbar",
                                     "CorrectionToolbar"};
  const struct {
    const char* command;
    std::vector<const char*> unfolded;
  } modes[] = {
      {"ModeCompressionAction", {"ComprToolbar", "PrefiltToolbar"}},
      {"OptSelAction", {"ComprToolbar", "PrefiltToolbar"}},
      {"EditNewWtrmkAction", {"OverlayToolbar"}},
      {"ModifyBrightAction", {"CorrectionToolbar"}},
      {"ModeCompressionAction", {"OverlayToolbar"}},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.command);
    main_->Action(mode.command)->trigger();
    test::Pump(50);
    for (const char* panel : kPanels) {
      const bool unfolded = std::find(mode.unfolded.begin(), mode.unfolded.end(),
                                      std::string_view(panel)) != mode.unfolded.end();
      EXPECT_EQ(main_->Toolbar(panel)->isVisible() && !main_->PanelCollapsed(panel), unfolded)
          << panel;
    }
    EXPECT_GE(FreeArea().height(), 0.6 * 800);
    ExpectWholeAndAtLeast(0.0);
  }
}

// The first start fills the screen, and a lone picture fills the free area, also after the
// window changed its size.
TEST(FirstStartTest, TheWindowStartsMaximisedAndALonePictureFillsTheArea) {
  test::EnsureApplication();
  test::ResetSettings();
  OpenSettingsStore()->remove(QStringLiteral("MainFormMaximized"));
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "sklearn_china.jpg");
  TMainForm main;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  EXPECT_TRUE(main.isMaximized());
  ASSERT_NE(main.OpenImageFile(QString::fromStdString(photo.string())), nullptr);
  auto* area = main.findChild<QMdiArea*>();
  const QMdiSubWindow* lone = area->subWindowList().front();
  EXPECT_EQ(lone->geometry(), area->viewport()->rect());
  main.showNormal();
  main.resize(900, 640);
  test::Pump(50);
  EXPECT_EQ(lone->geometry(), area->viewport()->rect());
}

}  // namespace
}  // namespace qvl
