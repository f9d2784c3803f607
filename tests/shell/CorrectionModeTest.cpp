// The Correction mode of the main window, driven as a user would: a correction chosen from its
// command, its slider moved, the preview of the result view, Apply (Enter), switching modes with
// a correction pending, and what reaches the written file and a saved profile. Real windows
// (offscreen), real files, the real engine.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/JPEGImage.h"
#include "engine/ProfileFile.h"
#include "imaging/Corrections.h"
#include "imaging/PendingCorrection.h"
#include "imaging/ResizeFormRules.h"
#include "shell/CorrectionPanels.h"
#include "shell/ImageStatusBar.h"
#include "shell/MainForm.h"
#include "shell/ProfileForm.h"
#include "shell/QuickResizePanel.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::MeanLevel;
using test::WaitUntil;

// The mean distance of each pixel's channels from their average: 0 for a grey picture.
double MeanColourfulness(const TBitmap& bitmap) {
  double sum = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
      const double grey = (p[0] + p[1] + p[2]) / 3.0;
      sum += std::abs(p[0] - grey) + std::abs(p[1] - grey) + std::abs(p[2] - grey);
    }
  }
  return sum / (static_cast<double>(bitmap.Width()) * bitmap.Height());
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (!std::equal(a.ScanLine(y), a.ScanLine(y) + 3 * a.Width(), b.ScanLine(y))) return false;
  }
  return true;
}

TBitmap DecodeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  TJPEGImage image;
  image.LoadFromBytes(std::move(bytes));
  const TBitmap* decoded = image.Decode();
  return decoded != nullptr ? decoded->Clone() : TBitmap();
}

// The command of each tone correction and the kind it chooses.
struct TModifyCase {
  const char* Command;
  int Kind;
};
constexpr TModifyCase kModifyCommands[] = {
    {"ModifyBrightAction", kModBrightness}, {"ModifyColorsAction", kModColorLevels},
    {"ModifySaturAction", kModSaturation},  {"ModifyTemperAction", kModTemperature},
    {"ModifySharpAction", kModSharpness},   {"ModifyContrastAction", kModContrast},
};

class CorrectionModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("300")}});
    photo_ = test::CopyTestDataFile("sklearn_china.jpg", dir_.Path() / "sklearn_china.jpg");
  }

  static bool Settled(const TImageForm& form) {
    return !form.Busy() && form.ChangeCounter() == 0 &&
           (form.InterfaceMode() == TImageForm::kModeCorrection || form.HasResult());
  }

  // The main window with the photo open and its first result done.
  TImageForm* Open(TMainForm& main) {
    main.show();
    TImageForm* form = main.OpenImageFile(QString::fromStdString(photo_.string()));
    if (form == nullptr || !WaitUntil([form] { return Settled(*form); })) return nullptr;
    return form;
  }

  // Opens the panel of `kind` through its command and moves its slider `index` to `value`;
  // true once the preview shows it.
  static bool Correct(TMainForm& main, TImageForm& form, const char* command, int kind, int value,
                      int index = 0) {
    main.Action(command)->trigger();
    main.Corr()->Slider(kind, index)->SetValue(value);
    return WaitUntil([&form] { return form.PreviewUpToDate(); });
  }

  test::TempDir dir_;
  std::filesystem::path photo_;
};

// Each entry of the choice list shows its panel; Rotate and Quick Resize leave the mode as it
// is, the others switch to the Correction mode, where Crop and Red Eyes start their tool.
TEST_F(CorrectionModeTest, ChoicesSwitchModeAndToolAsTheirEntryAsks) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  test::TModalAnswerer answerer(QStringLiteral("OK"));
  QComboBox* combo = main.Corr()->CorrectionCombo;
  ASSERT_EQ(combo->count(), static_cast<int>(kCorrectionChoices.size()));
  for (int i = 0; i < combo->count(); ++i)
    EXPECT_EQ(combo->itemText(i), QString::fromLatin1(kCorrectionChoices[i]));
  const struct {
    int kind;
    const char* panel;
    int mode;
    int tool;
  } cases[] = {
      {kModRotate, "RotatePanel", TMainForm::kModeCompression, kToolMove},
      {kModQuickResize, "QuickResizePanel", TMainForm::kModeCompression, kToolMove},
      {kModCrop, "CropPanel", TMainForm::kModeCorrection, kToolCrop},
      {kModRedEyes, "RedEyePanel", TMainForm::kModeCorrection, kToolRedEye},
      {kModSharpness, "SharpnessTrackBar", TMainForm::kModeCorrection, kToolMove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.panel);
    main.SetInterfaceMode(TMainForm::kModeCompression);
    const int index = combo->findData(c.kind);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    EXPECT_EQ(main.InterfaceMode(), c.mode);
    EXPECT_EQ(form->Tool(), c.tool);
    auto* panel = main.findChild<QWidget*>(QString::fromLatin1(c.panel));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisibleTo(main.Corr()->Panel()));
  }
  // Quick Resize explained itself once; with a size below the picture's, Apply resizes in
  // either mode.
  EXPECT_EQ(answerer.Count(), 1);
  main.SetInterfaceMode(TMainForm::kModeCompression);
  main.Corr()->Choose(kModQuickResize);
  main.QuickResize()->SizeList->setCurrentIndex(kQuickResizeEntries - 1);  // 32 pixels
  EXPECT_TRUE(main.Action("EditApplyAction")->isEnabled());
  main.QuickResize()->SizeList->setCurrentIndex(0);  // 1600 pixels would enlarge it
  EXPECT_FALSE(main.Action("EditApplyAction")->isEnabled());
  EXPECT_EQ(answerer.Count(), 1);
}

TEST_F(CorrectionModeTest, ModifyCommandsOpenTheirPanelInTheCorrectionMode) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  QToolBar* toolbar = main.Toolbar("CorrectionToolbar");
  toolbar->hide();
  EXPECT_TRUE(main.Toolbar("FiltersToolbar")->isHidden());  // until the user shows it
  for (const TModifyCase& c : kModifyCommands) {
    SCOPED_TRACE(c.Command);
    main.Action("ModeCompressionAction")->trigger();
    main.Action(c.Command)->trigger();
    test::Pump(50);  // the toolbar lays its unfolded panel out
    EXPECT_EQ(main.InterfaceMode(), TMainForm::kModeCorrection);
    EXPECT_EQ(form->InterfaceMode(), TImageForm::kModeCorrection);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(main.Corr()->CurrentKind(), c.Kind);
    EXPECT_EQ(form->Image().Modifications.Entry(0).ModifyType, c.Kind);
    EXPECT_TRUE(main.Corr()->Slider(c.Kind)->isVisible());
    EXPECT_TRUE(main.Corr()->Slider(c.Kind)->isEnabled());
  }
  // Ctrl+L opens the colour levels.
  main.Action("ModeCompressionAction")->trigger();
  QTest::keyClick(&main, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(main.InterfaceMode(), TMainForm::kModeCorrection);
  EXPECT_EQ(main.Corr()->CurrentKind(), kModColorLevels);
  // In the Compression mode the sliders take no input.
  main.Action("ModeCompressionAction")->trigger();
  EXPECT_FALSE(main.Corr()->Slider(kModColorLevels, 2)->isEnabled());
}

TEST_F(CorrectionModeTest, ATwelveMegapixelPreviewLeavesTheWindowResponsive) {
  TImageForm form(nullptr);
  form.resize(800, 600);
  form.show();
  ASSERT_TRUE(form.LoadBitmap(test::MakePhotoLike(4000, 3000), QStringLiteral("NoName1"),
                              QStringLiteral("Bitmap")));
  form.SetInterfaceMode(TImageForm::kModeCorrection);
  TModifyImage& list = form.Image().Modifications;
  ChooseCorrection(list, kModSharpness);
  EditCorrectionValue(list, 0, 80);
  form.MarkChanged(true);
  form.CompressNow();
  // The sharpening runs on its own thread: the window goes on handling events meanwhile.
  EXPECT_TRUE(form.Busy());
  bool handled = false;
  QTimer::singleShot(0, &form, [&] { handled = form.Busy(); });
  ASSERT_TRUE(WaitUntil([&] { return form.PreviewUpToDate(); }, 60000));
  EXPECT_TRUE(handled);
  TBitmap expected = CloneEmpty(form.SourceBitmap());
  CorrectSharpness(form.SourceBitmap(), expected, 80);
  EXPECT_TRUE(SamePixels(form.PreviewBitmap(), expected));
}

TEST_F(CorrectionModeTest, AppliedBrightnessReachesTheListAndTheWrittenFile) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  const TBitmap original = form->SourceBitmap().Clone();
  ASSERT_TRUE(Correct(main, *form, "ModifyBrightAction", kModBrightness, 60));

  // The result view previews the correction; the source is untouched and nothing is listed yet.
  TBitmap expected = CloneEmpty(original);
  CorrectBrightness(original, expected, 60);
  EXPECT_TRUE(SamePixels(form->PreviewBitmap(), expected));
  EXPECT_TRUE(SamePixels(form->SourceBitmap(), original));
  EXPECT_EQ(form->Image().Modifications.Count(), 0);
  auto* status = form->findChild<TImageStatusBar*>();
  EXPECT_TRUE(status->ResultPanel().Plain().contains(QStringLiteral("Click \"Apply\"")))
      << status->ResultPanel().Plain().toStdString();
  ASSERT_TRUE(main.Action("EditApplyAction")->isEnabled());

  QTest::keyClick(&main, Qt::Key_Return);  // Enter applies in the Correction mode
  const TModifyImage& list = form->Image().Modifications;
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Entry(1),
            (TModifyEntry{.Value1 = 60, .ModifyType = kModBrightness, .Applied = 1}));
  EXPECT_TRUE(SamePixels(form->SourceBitmap(), expected));
  // The panel starts again from 0 on the same correction; nothing is left to apply.
  EXPECT_EQ(main.Corr()->Slider(kModBrightness)->Value(), 0);
  EXPECT_EQ(list.Entry(0).ModifyType, kModBrightness);
  ASSERT_TRUE(WaitUntil([&] { return Settled(*form); }));
  EXPECT_FALSE(main.Action("EditApplyAction")->isEnabled());
  // Undo says what it takes back.
  main.UpdateCommands();
  EXPECT_EQ(main.Action("EditUndoAction")->text(), QStringLiteral("&Undo Brightness"));
  EXPECT_EQ(main.Action("EditRedoAction")->text(), QStringLiteral("&Redo"));

  // Back in the Compression mode the window compresses the corrected picture.
  QTest::keyClick(&main, Qt::Key_F12);
  ASSERT_EQ(main.InterfaceMode(), TMainForm::kModeCompression);
  ASSERT_TRUE(WaitUntil([&] { return Settled(*form) && form->Saved() == false; }));
  const std::filesystem::path written = dir_.Path() / "brighter.jpg";
  ASSERT_TRUE(form->Save(QString::fromStdString(written.string())));
  const TBitmap result = DecodeFile(written);
  ASSERT_FALSE(result.Empty());
  EXPECT_GT(MeanLevel(result), MeanLevel(original) + 15);
  EXPECT_NEAR(MeanLevel(result), MeanLevel(expected), 2.0);
  EXPECT_EQ(list.Count(), 1);  // compressing does not apply it again
}

// With two pictures open, typing a value, Tab and Enter (Apply) keep the window the user sees
// the active one: the correction lands on it, and the next command too. Apply that returns to
// the Compression mode turns the focused field off, which passes the focus on as Tab does.
TEST_F(CorrectionModeTest, TypingTabAndApplyKeepTheWindowTheUserSees) {
  test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("300")},
                       {QStringLiteral("AutoComprOnAccept"), QStringLiteral("1")}});
  const auto second =
      test::CopyTestDataFile("flower_480x320.png", dir_.Path() / "flower_480x320.png");
  TMainForm main;
  main.resize(1280, 800);
  TImageForm* behind = Open(main);
  ASSERT_NE(behind, nullptr);
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  TImageForm* front = main.OpenImageFile(QString::fromStdString(second.string()));
  ASSERT_NE(front, nullptr);
  ASSERT_TRUE(WaitUntil([front] { return Settled(*front); }));
  ASSERT_EQ(main.ActiveImage(), front);

  main.Action("ModifyBrightAction")->trigger();
  QSpinBox* field = main.Corr()->Slider(kModBrightness)->Field();
  field->setFocus(Qt::MouseFocusReason);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("30"));
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_EQ(main.ActiveImage(), front);
  ASSERT_TRUE(WaitUntil([front] { return front->PreviewUpToDate(); }));
  field->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(main.InterfaceMode(), TMainForm::kModeCompression);
  test::Pump(50);
  EXPECT_EQ(main.ActiveImage(), front);
  ASSERT_EQ(front->Image().Modifications.Count(), 1);
  EXPECT_EQ(front->Image().Modifications.Entry(1).Value1, 30);
  EXPECT_EQ(behind->Image().Modifications.Count(), 0);
  // The next correction goes to the same picture.
  main.Action("ModifyContrastAction")->trigger();
  EXPECT_EQ(main.ActiveImage(), front);
  EXPECT_EQ(front->Image().Modifications.Entry(0).ModifyType, kModContrast);
  EXPECT_NE(behind->Image().Modifications.Entry(0).ModifyType, kModContrast);
}

TEST_F(CorrectionModeTest, ACorrectionOfZeroChangesNothing) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  const TBitmap original = form->SourceBitmap().Clone();
  for (const TModifyCase& c : kModifyCommands) {
    SCOPED_TRACE(c.Command);
    const int last = CorrectionValueCount(c.Kind) - 1;
    // Moved and moved back: the preview shows the source as it is.
    ASSERT_TRUE(Correct(main, *form, c.Command, c.Kind, 40, last));
    EXPECT_FALSE(form->PreviewBitmap().Empty());
    main.Corr()->Slider(c.Kind, last)->Field()->setValue(0);
    ASSERT_TRUE(WaitUntil([&] { return form->PreviewUpToDate(); }));
    EXPECT_TRUE(form->PreviewBitmap().Empty());
    EXPECT_FALSE(main.Action("EditApplyAction")->isEnabled());
    QTest::keyClick(&main, Qt::Key_Return);
    EXPECT_FALSE(form->ApplyCorrection());
    EXPECT_EQ(form->Image().Modifications.Count(), 0);
    EXPECT_TRUE(SamePixels(form->SourceBitmap(), original));
  }
}

TEST_F(CorrectionModeTest, LeavingTheCorrectionModeDropsThePendingCorrection) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  const TBitmap original = form->SourceBitmap().Clone();
  ASSERT_GT(MeanColourfulness(original), 10);
  ASSERT_TRUE(Correct(main, *form, "ModifySaturAction", kModSaturation, -100));
  EXPECT_LT(MeanColourfulness(form->PreviewBitmap()), 2);  // the preview is grey

  int runs = 0;
  QObject::connect(form, &TImageForm::RunStarted, [&runs] { ++runs; });
  QTest::keyClick(&main, Qt::Key_F12);
  ASSERT_EQ(main.InterfaceMode(), TMainForm::kModeCompression);
  // Not applied: the correction is cleared, the list and the source stay as they were, and the
  // window compresses the picture again at once.
  EXPECT_EQ(form->Image().Modifications.Entry(0).Value1, 0);
  EXPECT_EQ(form->Image().Modifications.Count(), 0);
  EXPECT_TRUE(form->PreviewBitmap().Empty());
  EXPECT_TRUE(SamePixels(form->SourceBitmap(), original));
  ASSERT_TRUE(WaitUntil([&] { return runs > 0 && Settled(*form); }));
  const std::filesystem::path written = dir_.Path() / "colour.jpg";
  ASSERT_TRUE(form->Save(QString::fromStdString(written.string())));
  EXPECT_GT(MeanColourfulness(DecodeFile(written)), 10);

  // Back in the Correction mode the slider stands at 0 and there is nothing to apply.
  QTest::keyClick(&main, Qt::Key_F12);
  EXPECT_EQ(main.Corr()->Slider(kModSaturation)->Value(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Settled(*form); }));
  EXPECT_FALSE(main.Action("EditApplyAction")->isEnabled());
  // Nothing was applied, so Undo names no step.
  main.UpdateCommands();
  EXPECT_EQ(main.Action("EditUndoAction")->text(), QStringLiteral("&Undo"));
}

TEST_F(CorrectionModeTest, AProfileSavedAfterApplyHoldsTheCorrectionAndReplaysIt) {
  TMainForm main;
  TImageForm* form = Open(main);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(Correct(main, *form, "ModifyColorsAction", kModColorLevels, -30, 2));
  main.Action("EditApplyAction")->trigger();
  ASSERT_EQ(form->Image().Modifications.Count(), 1);
  main.Action("ModeCompressionAction")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return Settled(*form); }));

  const std::filesystem::path profile = dir_.Path() / "Bluer.qvp";
  main.ChooseProfilePath = [profile](const QString&) {
    return QString::fromStdString(profile.string());
  };
  test::WhenShown<TProfileForm>([](TProfileForm&) {});  // OK as shown
  main.Action("FileSaveProfileAction")->trigger();
  ASSERT_TRUE(std::filesystem::exists(profile));
  TJPEGProfile saved;
  ReadProfileText(ReadProfileFile(profile), saved);
  ASSERT_EQ(saved.NumModifiers, 1);
  EXPECT_EQ(saved.Modifiers[0],
            (TModifyEntry{.Value3 = -30, .ModifyType = kModColorLevels, .Applied = 0}));
  EXPECT_EQ(form->Image().Modifications.Count(), 1);  // saving does not add it again

  // The profile loaded into a second window of the same photo gives the same picture.
  TImageForm* second = main.OpenImageFile(QString::fromStdString(photo_.string()));
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Settled(*second); }));
  ASSERT_TRUE(main.LoadProfileFile(QString::fromStdString(profile.string())));
  ASSERT_TRUE(
      WaitUntil([&] { return Settled(*second) && !second->Image().Modifications.HasPending(); }));
  EXPECT_TRUE(SamePixels(second->SourceBitmap(), form->SourceBitmap()));
  EXPECT_EQ(second->Image().Modifications.Count(), 1);
}

}  // namespace
}  // namespace qvl
