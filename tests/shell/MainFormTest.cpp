// The main window: the recompression clock and its change counting, the controls' rules (ties,
// resets, the target field), the interface modes, the open procedure, the status bar, the
// settings kept between runs and the hand-over from a second start.
#include "shell/MainForm.h"
#include "shell/MainStatusBar.h"
#include "shell/StatusTexts.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "engine/PictureLoader.h"
#include "settings/SettingsStore.h"
#include "shell/CompressionPanels.h"
#include "shell/LevelControl.h"
#include "shell/PictureFilters.h"
#include "shell/RestartMarkersDialog.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace qvl {
namespace {

using test::Pump;
using test::WaitUntil;

constexpr int kDelayMs = 400;

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QString::number(kDelayMs)}});
    photo_ = test::CopyTestDataFile("sklearn_china.jpg", dir_.Path() / "sklearn_china.jpg");
  }

  // A main window with the photo open, its first run done and nothing pending.
  TImageForm* OpenPhoto(TMainForm& main) {
    main.show();
    TImageForm* form = main.OpenImageFile(QString::fromStdString(photo_.string()));
    if (form == nullptr) return nullptr;
    QObject::connect(form, &TImageForm::RunStarted, [this] { ++runs_; });
    if (!WaitUntil(
            [&] { return form->HasResult() && !form->Busy() && form->ChangeCounter() == 0; }))
      return nullptr;
    runs_ = 0;
    return form;
  }

  test::TempDir dir_;
  std::filesystem::path photo_;
  int runs_ = 0;
};

TEST_F(MainFormTest, TwoMovesWithinTheDelayGiveOneCompression) {
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  QSlider* luma = main.Compr()->LumTrackBar->Slider();
  QTest::keyClick(luma, Qt::Key_Right);  // 51 -> 52: luma quality 49
  EXPECT_EQ(form->Image().Base.LumQuality, 49);
  Pump(kDelayMs / 4);
  QTest::keyClick(luma, Qt::Key_Left);  // back to 51
  EXPECT_EQ(form->Image().Base.LumQuality, 50);
  EXPECT_EQ(form->ChangeCounter(), 2);
  EXPECT_EQ(main.ProgressPanelText().toStdString(), "Changed");
  Pump(kDelayMs / 2);
  EXPECT_EQ(runs_, 0);  // the delay counts from the last change
  ASSERT_TRUE(WaitUntil([&] { return runs_ == 1 && !form->Busy(); }));
  Pump(2 * kDelayMs);
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(form->ChangeCounter(), 0);
  EXPECT_EQ(main.ProgressPanelText().toStdString(), "Done.");
}

TEST_F(MainFormTest, ACommandTriggerWaitsForCompress) {
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  main.Action("OptCompCmdAction")->trigger();
  const std::size_t before = form->ResultSize();
  main.Compr()->LumTrackBar->SetValue(90);
  Pump(3 * kDelayMs);
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(main.ProgressPanelText().toStdString(), "Changed");
  QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_P));
  EXPECT_EQ(runs_, 1);
  ASSERT_TRUE(WaitUntil([&] { return !form->Busy(); }));
  EXPECT_LT(form->ResultSize(), before);  // level 90 compresses harder
  EXPECT_EQ(form->ChangeCounter(), 0);
}

TEST_F(MainFormTest, CorrectionModeRecompressesAfterFiftyMilliseconds) {
  test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("5000")}});
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  // In the Compression mode the five seconds hold.
  form->MarkChanged(true);
  Pump(800);
  EXPECT_EQ(runs_, 0);
  form->MarkChanged(false);

  QTest::keyClick(&main, Qt::Key_F12);
  ASSERT_EQ(main.InterfaceMode(), TMainForm::kModeCorrection);
  EXPECT_EQ(form->InterfaceMode(), TImageForm::kModeCorrection);
  QElapsedTimer clock;
  clock.start();
  form->MarkChanged(true);
  ASSERT_TRUE(WaitUntil([&] { return runs_ == 1; }, 2000));
  EXPECT_LT(clock.elapsed(), 500);
  ASSERT_TRUE(WaitUntil([&] { return !form->Busy(); }));
  // F12 goes back.
  QTest::keyClick(&main, Qt::Key_F12);
  EXPECT_EQ(main.InterfaceMode(), TMainForm::kModeCompression);
}

TEST_F(MainFormTest, TiedLevelsMoveTogetherUnlessGreyScaleDisablesChroma) {
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  TCompressionPanels& compr = *main.Compr();
  compr.TieBtn->click();
  ASSERT_TRUE(form->BaseTie);
  compr.LumTrackBar->SetValue(70);
  EXPECT_EQ(compr.ChromTrackBar->Value(), 70);
  EXPECT_EQ(form->Image().Base.ChromQuality, 31);

  main.Action("OptGrayAction")->trigger();
  EXPECT_EQ(form->Image().Grayscale, 1);
  EXPECT_FALSE(compr.ChromTrackBar->isEnabled());
  compr.LumTrackBar->SetValue(40);
  EXPECT_EQ(form->Image().Base.LumQuality, 61);
  EXPECT_EQ(compr.ChromTrackBar->Value(), 70);
  EXPECT_EQ(form->Image().Base.ChromQuality, 31);
  // Colour again brings back the precision the picture had.
  const int precision = form->KeptPrecision;
  main.Action("OptColorAction")->trigger();
  EXPECT_TRUE(compr.ChromTrackBar->isEnabled());
  EXPECT_EQ(form->Image().GetPrecision(), precision);
}

TEST_F(MainFormTest, ResettingDefaultLevelsIsNoChange) {
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->Image().Base.LumQuality, 50);
  main.Compr()->ComprResetBtn->click();
  EXPECT_EQ(form->ChangeCounter(), 0);
  Pump(3 * kDelayMs);
  EXPECT_EQ(runs_, 0);

  // Levels that differ are reset, counted and recompressed.
  main.Compr()->ChromTrackBar->SetValue(80);
  ASSERT_TRUE(WaitUntil([&] { return runs_ == 1 && !form->Busy(); }));
  main.Compr()->ComprResetBtn->click();
  EXPECT_EQ(form->ChangeCounter(), 1);
  EXPECT_EQ(form->Image().Base.ChromQuality, 50);
  EXPECT_EQ(main.Compr()->ChromTrackBar->Value(), 51);
  ASSERT_TRUE(WaitUntil([&] { return runs_ == 2; }));
}

TEST_F(MainFormTest, TargetFieldTakesAtLeastOne) {
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  QLineEdit* field = main.Compr()->TargetEdit;
  EXPECT_FALSE(field->isEnabled());
  QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_T));
  ASSERT_TRUE(form->Image().TargetOn);
  ASSERT_TRUE(field->isEnabled());
  EXPECT_EQ(field->text().toStdString(), "100");
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("0"));
  EXPECT_EQ(form->Image().TargetSize, 1);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text().toStdString(), "1");

  // The ratio unit edits the ratio.
  main.Action("OptTargetRatioAction")->trigger();
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("25"));
  EXPECT_FLOAT_EQ(form->Image().TargetRatio, 25.0f);
}

// The quality unit, from the menu or the unit list: the field edits the score (at most 100),
// and the window's result reaches it.
TEST_F(MainFormTest, AQualityTargetIsChosenEditedAndReached) {
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  TCompressionPanels& compr = *main.Compr();
  QTest::keySequence(&main, QKeySequence(Qt::CTRL | Qt::Key_T));
  ASSERT_TRUE(form->Image().TargetOn);
  ASSERT_TRUE(WaitUntil([&] { return !form->Busy() && form->ChangeCounter() == 0; }, 60000));
  const int sizeSearches = runs_;
  main.Action("OptTargetQualityAction")->trigger();
  EXPECT_EQ(form->Image().TargetKind, kTargetQuality);
  EXPECT_EQ(compr.TargetUnitCombo->currentIndex(), 2);
  EXPECT_EQ(compr.TargetEdit->text().toStdString(), "70");
  EXPECT_TRUE(compr.TargetUnitLabel->isHidden());
  EXPECT_TRUE(compr.TargetRatioLabel->isHidden());
  EXPECT_TRUE(main.Action("OptTargetQualityAction")->isChecked());
  // The score is another target than the size: it is searched at once.
  ASSERT_TRUE(WaitUntil(
      [&] { return runs_ > sizeSearches && !form->Busy() && form->ChangeCounter() == 0; }, 60000));

  const int searches = runs_;
  compr.TargetEdit->setFocus();
  compr.TargetEdit->selectAll();
  QTest::keyClicks(compr.TargetEdit, QStringLiteral("150"));
  EXPECT_EQ(form->Image().TargetQuality, 100);
  compr.TargetEdit->selectAll();
  QTest::keyClicks(compr.TargetEdit, QStringLiteral("80"));
  QTest::keyClick(compr.TargetEdit, Qt::Key_Return);
  EXPECT_EQ(form->Image().TargetQuality, 80);
  ASSERT_TRUE(WaitUntil(
      [&] { return runs_ > searches && !form->Busy() && form->ChangeCounter() == 0; }, 60000));
  // The search's own score is shown with its result: the window does not score it again.
  ASSERT_TRUE(form->Score().has_value());
  EXPECT_GE(*form->Score(), 80.0);
  ASSERT_TRUE(form->Image().AchievedScore.has_value());
  EXPECT_DOUBLE_EQ(*form->Image().AchievedScore, *form->Score());

  // The unit list goes back to the size, and the menu follows.
  compr.TargetUnitCombo->setCurrentIndex(0);
  emit compr.TargetUnitCombo->activated(0);
  EXPECT_EQ(form->Image().TargetKind, kTargetSize);
  EXPECT_TRUE(main.Action("OptTargetSizeAction")->isChecked());
  EXPECT_FALSE(compr.TargetUnitLabel->isHidden());
}

TEST_F(MainFormTest, TabsSwitchBothPanelsToTheSelectedValues) {
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  TCompressionPanels& compr = *main.Compr();
  form->Image().Selected.QualityEqualizerBand[2] = 20;
  form->Image().Selected.ActiveFilter = 3;
  compr.ComprTabControl->setCurrentIndex(TCompressionPanels::kTabSelected);
  EXPECT_EQ(compr.PrefiltTabControl->currentIndex(), TCompressionPanels::kTabSelected);
  EXPECT_EQ(compr.EqTrackBars[2]->Value(), 30);
  EXPECT_TRUE(compr.FilterBtns[2]->isChecked());
  compr.EqTrackBars[0]->SetValue(60);
  EXPECT_EQ(form->Image().Selected.QualityEqualizerBand[0], -10);
  EXPECT_EQ(form->Image().Base.QualityEqualizerBand[0], 0);
}

TEST_F(MainFormTest, StatusBarPanelsFollowTheWidth) {
  TMainForm main;
  main.show();
  // The progress and activity panels keep their widths (the progress panel as wide as its
  // longest text needs in this font); the source panel shares the rest with the hints.
  const QList<QWidget*> panels = {main.SourcePanel()->parentWidget()->findChild<TProgressPanel*>(),
                                  main.SourcePanel()->parentWidget()->findChild<TActivityPanel*>()};
  const int fixed = panels[0]->width() + panels[1]->width();
  EXPECT_GE(panels[0]->width(), kProgressPanelWidth);
  for (const int width : {200, fixed, fixed + 200, fixed + 400, fixed + 1000}) {
    SCOPED_TRACE(width);
    main.statusBar()->resize(width, main.statusBar()->height());
    EXPECT_EQ(main.SourcePanel()->width(), StatusPanelWidths(width, fixed).Source);
  }
  EXPECT_EQ(main.SourcePanel()->width(), kSourcePanelWidth);
}

TEST_F(MainFormTest, OpenProcedureDecodesFileAddressesAndIgnoresTheRest) {
  const std::filesystem::path spaced = dir_.Path() / "a b%.jpg";
  std::filesystem::copy_file(photo_, spaced);
  TMainForm main;
  const QString folder = QString::fromStdString(dir_.Path().string());
  main.OpenFiles({QStringLiteral("file:///") + folder + QStringLiteral("/a%20b%%.jpg"),
                  QStringLiteral("file:") + folder + QStringLiteral("/a+b%25.jpg"),
                  folder + QStringLiteral("/missing.jpg"), folder});
  ASSERT_EQ(main.PendingFiles().size(), 2);
  EXPECT_EQ(main.PendingFiles()[0].toStdString(), spaced.string());
  EXPECT_EQ(main.PendingFiles()[1].toStdString(), spaced.string());

  // Drops are taken from the first idle pass on; a dropped file address takes the same way, and
  // the idle passes open the files.
  ASSERT_TRUE(WaitUntil([&] { return main.acceptDrops(); }));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(photo_.string()))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&main, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  const qsizetype before = main.PendingFiles().size();
  QApplication::sendEvent(&main, &drop);
  ASSERT_EQ(main.PendingFiles().size(), before + 1);
  ASSERT_TRUE(WaitUntil([&] { return main.ImageForms().size() == 3; }));
  EXPECT_TRUE(main.PendingFiles().isEmpty());
}

// Pictures named by the command line, a link or a second start open within a window count and
// the memory budget; the rest are refused with one warning that says how many (a link naming
// one photo a hundred times opened a hundred windows before).
TEST_F(MainFormTest, OpenedPicturesShareTheWindowCountAndTheMemoryBudget) {
  const QString photo = QString::fromStdString(photo_.string());
  {
    TMainForm main;
    test::TModalAnswerer answerer(QStringLiteral("OK"));
    main.OpenFiles(QStringList(kMostOpenedWindows + 8, photo));
    EXPECT_EQ(main.PendingFiles().size(), kMostOpenedWindows);
    ASSERT_EQ(answerer.Count(), 1);
    EXPECT_EQ(answerer.Texts()[0].toStdString(),
              "8 pictures were not opened: at most 32 picture windows are open at once.");
  }
  // 640 x 427 pixels take 1.6 MB for the source and the result: after three windows, a budget
  // of 4 MB is taken.
  test::ResetSettings({{QStringLiteral("MaxPictureMemory"), QStringLiteral("4")}});
  TMainForm main;
  test::TModalAnswerer answerer(QStringLiteral("OK"));
  main.OpenFiles(QStringList(6, photo));
  ASSERT_TRUE(WaitUntil([&] { return main.PendingFiles().isEmpty(); }));
  ASSERT_TRUE(WaitUntil([&] { return answerer.Count() == 1; }));
  EXPECT_EQ(main.ImageForms().size(), 3);
  EXPECT_EQ(answerer.Texts()[0].toStdString(),
            "3 pictures were not opened: the open pictures take the memory set for pictures (4 MB "
            "in Preferences).");
}

TEST_F(MainFormTest, SettingsAreReadAtStartAndWrittenAtExit) {
  test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("abc")}});
  {
    TMainForm main;
    EXPECT_EQ(main.Options().ComprDelay, 1500);
    EXPECT_TRUE(main.Options().DefaultsOnly);
    main.show();
    main.resize(900, 700);
    main.Action("ViewLargeButtonsAction")->trigger();
    main.close();
  }
  const std::unique_ptr<QSettings> store = OpenSettingsStore();
  EXPECT_EQ(store->value(QStringLiteral("ParamsSaved")).toString().toStdString(), "1");
  EXPECT_EQ(store->value(QStringLiteral("StartCtr")).toString().toStdString(), "1");
  EXPECT_EQ(store->value(QStringLiteral("MainFormWidth")).toString().toStdString(), "900");
  EXPECT_EQ(store->value(QStringLiteral("LargeButtons")).toString().toStdString(), "1");
  EXPECT_EQ(store->value(QStringLiteral("ComprDelay")).toString().toStdString(), "1500");
  EXPECT_TRUE(store->contains(QStringLiteral("Toolbars/State")));

  TMainForm again;
  EXPECT_FALSE(again.Options().DefaultsOnly);
  EXPECT_TRUE(again.Action("ViewLargeButtonsAction")->isChecked());
  EXPECT_EQ(again.width(), 900);
  EXPECT_EQ(again.Toolbar("FileToolbar")->iconSize(), QSize(32, 32));
}

TEST_F(MainFormTest, IntegrityMarksSetTheRestartIntervalAndCountAChange) {
  TMainForm main;
  TImageForm* form = OpenPhoto(main);
  ASSERT_NE(form, nullptr);
  {
    // No marks yet: the window offers 24 blocks, disabled until the box is checked.
    TIntMarksForm window(0);
    EXPECT_FALSE(window.InsertCheck->isChecked());
    EXPECT_FALSE(window.IntervalEdit->isEnabled());
    EXPECT_EQ(window.IntervalEdit->value(), 24);
    window.InsertCheck->setChecked(true);
    EXPECT_TRUE(window.IntervalEdit->isEnabled());
    EXPECT_EQ(window.Interval(), 24u);
  }
  {
    TIntMarksForm window(40);
    EXPECT_TRUE(window.InsertCheck->isChecked());
    EXPECT_EQ(window.Interval(), 40u);
    window.InsertCheck->setChecked(false);
    EXPECT_EQ(window.Interval(), 0u);
  }
  // OK with the box unchecked keeps 0: nothing changed.
  {
    test::TModalAnswerer ok(QStringLiteral("OK"));
    main.Action("OptIntMarksAction")->trigger();
    EXPECT_EQ(ok.Count(), 1);
  }
  EXPECT_EQ(form->Image().RestartInterval, 0u);
  EXPECT_EQ(form->ChangeCounter(), 0);
  // Checking the box through the window's own control, then OK, sets 24 and counts a change.
  test::WhenShown<TIntMarksForm>(
      [](TIntMarksForm& window) { window.InsertCheck->setChecked(true); });
  main.Action("OptIntMarksAction")->trigger();
  EXPECT_EQ(form->Image().RestartInterval, 24u);
  EXPECT_EQ(form->ChangeCounter(), 1);
}

TEST_F(MainFormTest, ASecondStartHandsItsArgumentsToTheFirst) {
  TMainForm main;
  main.show();
  QProcess second;
  second.setProgram(QStringLiteral(QVL_PROGRAM_PATH));
  second.setArguments({QString::fromStdString(photo_.string())});
  second.start();
  ASSERT_TRUE(second.waitForStarted(10000));
  const bool ended = WaitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000);
  if (!ended) second.kill();
  ASSERT_TRUE(ended) << "the second start did not hand over and end";
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(WaitUntil([&] { return main.ImageForms().size() == 1; }));
  EXPECT_EQ(main.ImageForms().front()->FileName().toStdString(), photo_.string());
}

// The Open and batch windows' "Pictures" filter offers only files the loader reads by their
// name, among them the formats that our own readers read.
TEST(PictureOpenFilter, OffersWhatTheLoaderReadsByName) {
  const std::string filter = kPictureOpenFilter;
  const std::size_t open = filter.find('('), close = filter.find(')');
  ASSERT_LT(open, close);
  const QStringList patterns = QString::fromStdString(filter.substr(open + 1, close - open - 1))
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Formats read through outside programs are offered too: opening one says how to turn them on.
  const std::vector<std::string> readable = PictureFileExtensions(true);
  std::vector<std::string> offered;
  for (const QString& pattern : patterns) {
    SCOPED_TRACE(pattern.toStdString());
    ASSERT_TRUE(pattern.startsWith(QStringLiteral("*.")));
    offered.push_back(pattern.mid(2).toStdString());
    EXPECT_NE(std::find(readable.begin(), readable.end(), offered.back()), readable.end());
  }
  for (const char* extension : {"psd", "psb", "psp", "pspimage", "cel", "pic"}) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), extension), offered.end()) << extension;
  }
}

}  // namespace
}  // namespace qvl
