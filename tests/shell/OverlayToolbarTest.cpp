// The watermark toolbar and Undo/Redo under the main window: a text watermark stamped into the
// written file where it stands and nowhere else, picture watermarks that cannot be read, the
// watermark list's New and Delete, and undoing and redoing watermarks and modifications back
// to the very results compressed before.
#include "shell/OverlayToolbar.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "engine/JPEGImage.h"
#include "shell/ImageForm.h"
#include "shell/MainForm.h"
#include "shell/ShellTestSupport.h"
#include "support/JPEGTestTools.h"
#include "support/PictureFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::WaitUntil;

constexpr int kDelayMs = 200;
constexpr int kWidth = 320, kHeight = 240;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OverlayToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QString::number(kDelayMs)}});
    picture_ = dir_.Path() / "scene.ppm";
    test::WritePPM(picture_, test::MakePhotoLike(kWidth, kHeight, 7));
  }

  // A main window with the picture open and its first result made.
  TImageForm* Open(TMainForm& main) {
    main.show();
    TImageForm* form = main.OpenImageFile(QString::fromStdString(picture_.string()));
    if (form == nullptr || !Settled(*form)) return nullptr;
    return form;
  }

  // Waits until the window's runs have ended with a result and nothing is left to do.
  static bool Settled(TImageForm& form) {
    return WaitUntil([&] { return form.HasResult() && !form.Busy() && form.ChangeCounter() == 0; });
  }

  static std::vector<std::uint8_t> Result(const TImageForm& form) {
    return form.Image().HasJPEG() ? form.Image().Data()->Bytes : std::vector<std::uint8_t>();
  }

  // Saves the window's result as `name` in the test folder and reads the file back.
  std::vector<std::uint8_t> Written(TImageForm& form, const char* name) {
    const std::filesystem::path path = dir_.Path() / name;
    if (!form.Save(QString::fromStdString(path.string()))) return {};
    return FileBytes(path);
  }

  // Types `text` into the watermark text and lets the typing end.
  static void TypeText(TOverlayPanels& panels, const QString& text) {
    panels.TextMemo->selectAll();
    QTest::keyClicks(panels.TextMemo, text);
  }

  static void EnterFontSize(TOverlayPanels& panels, int size) {
    panels.FontSizeCombo->lineEdit()->selectAll();
    QTest::keyClicks(panels.FontSizeCombo->lineEdit(), QString::number(size));
    QTest::keyClick(panels.FontSizeCombo->lineEdit(), Qt::Key_Return);
  }

  test::TempDir dir_;
  std::filesystem::path picture_;
};

TEST_F(OverlayToolbarTest, TextWatermarkChangesTheWrittenFileOnlyWhereTheTextIs) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  const std::vector<std::uint8_t> plain = Written(*form, "plain.jpg");
  ASSERT_FALSE(plain.empty());

  TOverlayPanels& panels = *main.Overlays();
  main.Action("EditNewWtrmkAction")->trigger();
  ASSERT_EQ(form->Image().OverlayList.size(), 1u);
  EXPECT_EQ(panels.WtrmkCombo->count(), 1);
  EXPECT_EQ(panels.WtrmkTabs->currentIndex(), TOverlayPanels::kTabOptions);
  TypeText(panels, QStringLiteral("QVL"));
  EnterFontSize(panels, 32);
  // Top left: the text stands clear of the picture's right and bottom parts.
  panels.PositionCombo->setFocus();
  QTest::keyClick(panels.PositionCombo, Qt::Key_Home);
  const TOverlay& overlay = *form->Image().OverlayList[0];
  EXPECT_EQ(overlay.Lines, std::vector<std::string>{"QVL"});
  EXPECT_EQ(overlay.FontSize, 32);
  EXPECT_EQ(overlay.HPos, 0);
  EXPECT_EQ(overlay.VPos, 0);
  ASSERT_TRUE(WaitUntil([&] { return form->ChangeCounter() > 0; })) << "the typing counts";
  ASSERT_TRUE(Settled(*form));
  const std::vector<std::uint8_t> stamped = Written(*form, "stamped.jpg");
  ASSERT_FALSE(stamped.empty());
  ASSERT_NE(stamped, plain);

  // The text lies within the laid-out box; the blocks of 16 pixels that meet it may differ, and
  // the decoder's smooth chroma upsampling reaches one pixel beyond them.
  ASSERT_GT(overlay.ContentW, 0);
  ASSERT_GT(overlay.ContentH, 0);
  const int right = (overlay.X + overlay.ContentW + 15) / 16 * 16 + 1;
  const int bottom = (overlay.Y + overlay.ContentH + 15) / 16 * 16 + 1;
  ASSERT_LT(right, kWidth);
  ASSERT_LT(bottom, kHeight);
  const TBitmap before = test::DecodePixels(plain);
  const TBitmap after = test::DecodePixels(stamped);
  int changedInside = 0, changedOutside = 0;
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* a = before.ScanLine(y);
    const std::uint8_t* b = after.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const bool differs = std::abs(a[3 * x + 2] - b[3 * x + 2]) > 40;
      (x < right && y < bottom ? changedInside : changedOutside) += differs ? 1 : 0;
    }
  }
  EXPECT_GT(changedInside, overlay.ContentW) << "white text shows on the picture";
  EXPECT_EQ(changedOutside, 0);
}

// A new watermark's default text is sized to the picture: on a small one it stays well inside
// instead of running over the edges at the usual 96 points.
TEST_F(OverlayToolbarTest, TheDefaultTextFitsASmallPicture) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  main.Action("EditNewWtrmkAction")->trigger();
  ASSERT_EQ(form->Image().OverlayList.size(), 1u);
  const TOverlay& overlay = *form->Image().OverlayList[0];
  EXPECT_EQ(overlay.FontSize, 24);  // the listed size up to a twelfth of 320 pixels
  ASSERT_TRUE(Settled(*form));
  EXPECT_GT(overlay.ContentW, 0);
  EXPECT_LT(overlay.ContentW, kWidth / 2);
  EXPECT_EQ(main.Overlays()->FontSizeCombo->currentText(), QStringLiteral("24"));
}

TEST_F(OverlayToolbarTest, PictureThatCannotBeReadIsReportedWithItsReason) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  TOverlayPanels& panels = *main.Overlays();
  main.Action("EditNewWtrmkAction")->trigger();
  panels.TypeCombo->setFocus();
  QTest::keyClick(panels.TypeCombo, Qt::Key_Down);
  ASSERT_EQ(form->Image().OverlayList[0]->Kind, kOverlayPicture);
  EXPECT_EQ(panels.WtrmkTabs->currentIndex(), TOverlayPanels::kTabContent);
  ASSERT_TRUE(Settled(*form));
  const std::vector<std::uint8_t> result = Result(*form);
  const std::filesystem::path missing = dir_.Path() / "gone" / "logo.png";
  const std::filesystem::path mark = dir_.Path() / "logo.ppm";
  test::WritePPM(mark, test::MakeNoise(24, 16, 3));

  // Chosen in the panel: the watermark stays as it was.
  {
    test::TModalAnswerer answerer(QStringLiteral("OK"));
    panels.AskPictureFile = [&] { return QString::fromStdString(missing.string()); };
    panels.ImageBtn->click();
    ASSERT_EQ(answerer.Count(), 1);
    EXPECT_TRUE(answerer.Texts()[0].contains(QString::fromStdString(missing.string())));
    EXPECT_TRUE(answerer.Texts()[0].contains(QStringLiteral("No such file")));
    EXPECT_EQ(form->Image().OverlayList[0]->FileName, "");
    EXPECT_EQ(form->ChangeCounter(), 0) << "nothing changed";
  }
  // A readable picture is taken and described.
  panels.AskPictureFile = [&] { return QString::fromStdString(mark.string()); };
  panels.ImageBtn->click();
  EXPECT_EQ(panels.ImageEdit->text().toStdString(), mark.string());
  EXPECT_TRUE(panels.ImageBtn->toolTip().contains(QStringLiteral("24 x 16")));
  ASSERT_TRUE(Settled(*form));
  EXPECT_NE(Result(*form), result);

  // A file that goes away before a later run ends that run with the reason.
  std::filesystem::remove(mark);
  {
    test::TModalAnswerer answerer(QStringLiteral("OK"));
    form->WaitIdle();
    form->Image().OverlayList[0]->Flags |= kOverlayReloadPicture;
    form->MarkChanged(true);
    ASSERT_TRUE(WaitUntil([&] { return answerer.Count() == 1; }));
    EXPECT_TRUE(answerer.Texts()[0].contains(QString::fromStdString(mark.string())));
    EXPECT_TRUE(answerer.Texts()[0].contains(QStringLiteral("No such file")));
    EXPECT_FALSE(form->HasResult());
  }
}

TEST_F(OverlayToolbarTest, DeleteKeepsThePositionOrTakesTheNewLast) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  TOverlayPanels& panels = *main.Overlays();
  QAction* remove = main.Action("EditDelWtrmkAction");
  EXPECT_FALSE(remove->isEnabled());
  for (int i = 0; i < 3; ++i) main.Action("EditNewWtrmkAction")->trigger();
  EXPECT_TRUE(remove->isEnabled());
  // Each watermark is told apart by its opacity.
  for (int i = 0; i < 3; ++i) form->Image().OverlayList[static_cast<std::size_t>(i)]->Opacity = i;
  struct Step {
    int Choose;                  // the list entry made current before Delete
    std::vector<int> Remaining;  // opacities left
    int Current;                 // the entry current afterwards
  };
  const Step steps[] = {{1, {0, 2}, 1}, {1, {0}, 0}, {0, {}, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Choose);
    panels.WtrmkCombo->setFocus();
    panels.WtrmkCombo->setCurrentIndex(step.Choose);
    emit panels.WtrmkCombo->activated(step.Choose);
    remove->trigger();
    std::vector<int> left;
    for (const auto& overlay : form->Image().OverlayList) left.push_back(overlay->Opacity);
    EXPECT_EQ(left, step.Remaining);
    EXPECT_EQ(panels.WtrmkCombo->count(), static_cast<int>(step.Remaining.size()));
    EXPECT_EQ(form->CurrentOverlay, step.Current);
  }
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_FALSE(panels.WtrmkTabs->isEnabled());
}

TEST_F(OverlayToolbarTest, UndoAndRedoPutBackEarlierResults) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  QAction* undo = main.Action("EditUndoAction");
  QAction* redo = main.Action("EditRedoAction");
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  const TBitmap original = form->SourceBitmap().Clone();
  std::vector<std::vector<std::uint8_t>> results{Result(*form)};

  // A modification as the correction tools make it: recorded, and the picture changed.
  TModifyImage& list = form->Image().Modifications;
  TBitmap corrected;
  list.AddModifier(kModBrightness, 40, 0, 0, false, false);
  list.SetWorkingSource(&form->SourceBitmap());
  list.SetResult(&corrected);
  list.ApplyModifier(1);
  form->ReplaceSourcePicture(std::move(corrected));
  form->MarkChanged(true);
  ASSERT_TRUE(Settled(*form));
  results.push_back(Result(*form));
  // A watermark.
  main.Action("EditNewWtrmkAction")->trigger();
  ASSERT_TRUE(Settled(*form));
  results.push_back(Result(*form));
  ASSERT_NE(results[1], results[0]);
  ASSERT_NE(results[2], results[1]);
  EXPECT_TRUE(undo->isEnabled());

  struct Step {
    QKeySequence Keys;
    std::size_t Result;  // index into `results`
    int Modifications;
    std::size_t Watermarks;
    bool CanUndo, CanRedo;
  };
  const QKeySequence undoKeys(Qt::CTRL | Qt::Key_Z);
  const QKeySequence redoKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
  const Step steps[] = {
      {undoKeys, 1, 1, 0, true, true}, {undoKeys, 0, 0, 0, false, true},
      {redoKeys, 1, 1, 0, true, true}, {redoKeys, 2, 1, 1, true, false},
      {undoKeys, 1, 1, 0, true, true},
  };
  form->setFocus();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(i);
    QTest::keySequence(&main, step.Keys);
    ASSERT_TRUE(Settled(*form));
    EXPECT_EQ(Result(*form), results[step.Result]);
    EXPECT_EQ(list.Count(), step.Modifications);
    EXPECT_EQ(form->Image().OverlayList.size(), step.Watermarks);
    EXPECT_EQ(main.Overlays()->WtrmkCombo->count(), static_cast<int>(step.Watermarks));
    EXPECT_EQ(undo->isEnabled(), step.CanUndo);
    EXPECT_EQ(redo->isEnabled(), step.CanRedo);
  }
  EXPECT_NE(form->SourceBitmap(), original);

  // (Ctrl+Z in the watermark text undoes typing there; the image window has the focus here.)
  // A new edit after an undo drops what Redo would have brought back.
  main.Action("EditNewWtrmkAction")->trigger();
  main.Overlays()->TextMemo->setFocus();
  TypeText(*main.Overlays(), QStringLiteral("Other"));
  ASSERT_TRUE(WaitUntil([&] { return undo->isEnabled() && !redo->isEnabled(); }));
  ASSERT_TRUE(Settled(*form));
  EXPECT_EQ(form->Image().OverlayList[0]->Lines, std::vector<std::string>{"Other"});
  // The typing, the new watermark and the modification are three steps back to the picture as
  // loaded; a fourth Undo finds nothing more.
  form->setFocus();
  for (int i = 0; i < 4; ++i) QTest::keySequence(&main, undoKeys);
  ASSERT_TRUE(Settled(*form));
  EXPECT_EQ(Result(*form), results[0]);
  EXPECT_EQ(form->SourceBitmap(), original);
  EXPECT_FALSE(undo->isEnabled());
}

TEST_F(OverlayToolbarTest, TabsGoOnTopOfANarrowPanelAndBackAtTwelveTenths) {
  QAction newAction(QStringLiteral("New"));
  QAction deleteAction(QStringLiteral("Delete"));
  TOverlayPanels panels([] { return nullptr; }, &newAction, &deleteAction, nullptr);
  QWidget* panel = panels.Panel();
  panel->show();
  const int height = std::max(1000, panel->minimumSizeHint().width() + 200);
  ASSERT_EQ(panels.WtrmkTabs->tabPosition(), QTabWidget::West);
  // Width as tenths of the height, and where the tabs are after it.
  const struct {
    int tenths;
    QTabWidget::TabPosition tabs;
  } steps[] = {
      {10, QTabWidget::West}, {8, QTabWidget::North}, {11, QTabWidget::North},
      {12, QTabWidget::West}, {9, QTabWidget::West},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.tenths);
    panel->resize(height * step.tenths / 10, height);
    ASSERT_EQ(panel->size(), QSize(height * step.tenths / 10, height));
    EXPECT_EQ(panels.WtrmkTabs->tabPosition(), step.tabs);
  }
  delete panel;
}

}  // namespace
}  // namespace qvl
