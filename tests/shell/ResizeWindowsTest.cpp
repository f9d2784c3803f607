// The resizing windows driven as a user would: the resize window in every unit with and without
// kept proportions, the resolution window, the quick resize, and the resampling run that opens
// its picture in a new window (or is stopped, or refused). Real windows (offscreen), real files,
// the real resampler.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "engine/JPEGImage.h"
#include "engine/JPEGProfile.h"
#include "settings/RecentResizes.h"
#include "shell/MainForm.h"
#include "shell/QuickResizePanel.h"
#include "shell/ResizeForm.h"
#include "shell/ResolutionForm.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

using test::WaitUntil;
using test::WhenShown;

// Replaces a field's text as typing does.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  edit->del();
  QTest::keyClicks(edit, text);
}

bool Settled(const TImageForm& form) {
  return form.HasResult() && !form.Busy() && form.ChangeCounter() == 0;
}

class ResizeWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("200")}});
  }

  // A window holding a width x height PNG made here, its first result done.
  TImageForm* Open(TMainForm& main, int width, int height) {
    main.show();
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) picture.setPixelColor(x, y, QColor(x % 256, y % 256, 90));
    }
    const QString path = QString::fromStdString(
        (dir_.Path() / ("made_" + std::to_string(width) + "x" + std::to_string(height) + ".png"))
            .string());
    if (!picture.save(path)) return nullptr;
    TImageForm* form = main.OpenImageFile(path);
    if (form == nullptr || !WaitUntil([form] { return Settled(*form); })) return nullptr;
    return form;
  }

  // The window opened after `first`, once its picture is compressed.
  static TImageForm* Opened(TMainForm& main, const TImageForm* first) {
    TImageForm* opened = nullptr;
    WaitUntil([&] {
      for (TImageForm* form : main.ImageForms()) {
        if (form != first && Settled(*form)) opened = form;
      }
      return opened != nullptr;
    });
    return opened;
  }

  test::TempDir dir_;
};

// Each case sets the resize window as a user would; OK resamples into a new window of the
// expected size, with the request the image records and the list of recent requests.
TEST_F(ResizeWindowsTest, ResizeWindowOpensTheResampledPictureInANewWindow) {
  const struct {
    const char* name;
    int purpose, unit;
    bool keepAspect;
    const char* width;   // typed, or nullptr
    const char* height;  // typed, or nullptr
    int method;
    int newW, newH;
    int storedW, storedH;
  } cases[] = {
      {"pixels, width leads", kPurposeResized, kUnitPixels, true, "320", nullptr, kMethodLanczos3,
       320, 240, 320, 0},
      {"pixels, height leads", kPurposeResized, kUnitPixels, true, nullptr, "300", kMethodBell, 400,
       300, 0, 300},
      {"percent", kPurposeResized, kUnitPercent, true, "50", nullptr, kMethodBicubicHQ, 320, 240,
       50, 50},
      {"inches at 300 dpi", kPurposeResized, kUnitInches, true, "1.00", nullptr, kMethodMitchell,
       300, 225, 1000, 0},
      {"free sides", kPurposeResized, kUnitPixels, false, "100", "400", kMethodBox, 100, 400, 100,
       400},
      {"thumbnail enlarges", kPurposeThumbnail, kUnitPixels, true, "800", "800", kMethodBicubicHQ,
       800, 600, 800, 800},
  };
  TMainForm main;
  TImageForm* first = Open(main, 640, 480);
  ASSERT_NE(first, nullptr);
  first->Image().XDensity = first->Image().YDensity = 300;
  int recent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WhenShown<TResizeForm>([&c](TResizeForm& window) {
      window.PurposeCombo->setCurrentIndex(c.purpose);
      if (c.purpose == kPurposeResized) {
        window.UnitCombo->setCurrentIndex(c.unit);
        window.AspectCheck->setChecked(c.keepAspect);
      }
      window.MethodCombo->setCurrentIndex(window.MethodCombo->findData(c.method));
      if (c.width != nullptr) Type(window.WidthEdit, QString::fromLatin1(c.width));
      if (c.height != nullptr) Type(window.HeightEdit, QString::fromLatin1(c.height));
    });
    main.Action("EditResizeAction")->trigger();
    TImageForm* opened = Opened(main, first);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->SourceBitmap().Width(), c.newW);
    EXPECT_EQ(opened->SourceBitmap().Height(), c.newH);
    const TResizeRecord& request = first->Image().ResizeRequest;
    EXPECT_EQ(request.Purpose, c.purpose);
    EXPECT_EQ(request.WUnits, c.unit);
    EXPECT_EQ(request.Width, c.storedW);
    EXPECT_EQ(request.Height, c.storedH);
    EXPECT_EQ(request.Method, c.method);
    EXPECT_EQ(request.HorzDPI, 300);
    // The new window: the first one's name and parameters, the resample as its one done step;
    // the first window keeps its picture.
    EXPECT_EQ(opened->FileName(), first->FileName());
    EXPECT_EQ(opened->Image().Base.LumQuality, first->Image().Base.LumQuality);
    EXPECT_EQ(opened->Image().ResizeRequest, request);
    ASSERT_EQ(opened->Image().Modifications.Count(), 1);
    EXPECT_EQ(opened->Image().Modifications.Entry(1).ModifyType, kModResample);
    EXPECT_TRUE(opened->Image().Modifications.Entry(1).Applied);
    EXPECT_EQ(first->SourceBitmap().Width(), 640);
    EXPECT_EQ(first->SourceBitmap().Height(), 480);
    // The request is the newest of the recent ones.
    const std::vector<TResizeRecord> stored = ReadRecentResizes(*main.Settings());
    ASSERT_EQ(static_cast<int>(stored.size()), ++recent);
    EXPECT_EQ(stored.back().Width, c.storedW);
    EXPECT_EQ(stored.back().Method, c.method);
    opened->AskToSave = false;
    opened->parentWidget()->close();
    ASSERT_TRUE(WaitUntil([&] { return main.ImageForms().size() == 1; }));
  }
}

TEST_F(ResizeWindowsTest, WindowOpensWithTheNewestRecentRequest) {
  TMainForm main;
  TImageForm* first = Open(main, 640, 480);
  ASSERT_NE(first, nullptr);
  TResizeRecord older;
  older.Width = 100;
  older.Method = kMethodBell;
  older.Aspect = 1;
  older.Fidelity = 256;
  TResizeRecord newer = older;
  newer.Width = 50;
  newer.WUnits = newer.HUnits = kUnitPercent;
  newer.Method = kMethodHermite;
  WriteRecentResizes(*main.Settings(), {older, newer});
  TResizeForm window(640, 480, 96, 96, false, main.Settings(), &main);
  ASSERT_EQ(window.RecentList->count(), 3);
  EXPECT_EQ(window.RecentList->item(0)->text(), QStringLiteral("Original options"));
  EXPECT_EQ(window.RecentList->item(1)->text(), DescribeResize(newer));
  EXPECT_EQ(window.RecentList->currentRow(), 1);
  EXPECT_EQ(window.UnitCombo->currentIndex(), kUnitPercent);
  EXPECT_EQ(window.MethodCombo->currentText(), QStringLiteral("Hermite"));
  EXPECT_EQ(window.WidthEdit->text(), QStringLiteral("50"));
  EXPECT_FALSE(window.FidelitySlider->isEnabled());  // only for "Bicubic HQ VF"
  EXPECT_FALSE(window.ResolutionLink->isVisibleTo(&window));
  window.RecentList->setCurrentRow(0);
  EXPECT_EQ(window.WidthEdit->text(), QStringLiteral("640"));
  EXPECT_EQ(window.HeightEdit->text(), QStringLiteral("480"));
  EXPECT_TRUE(window.FidelitySlider->isEnabled());
  // Inches show the resolution link; the up button steps a tenth of an inch.
  window.UnitCombo->setCurrentIndex(kUnitInches);
  EXPECT_TRUE(window.ResolutionLink->isVisibleTo(&window));
  EXPECT_TRUE(window.ResolutionLink->text().contains(QStringLiteral("*at 96 DPI")));
  EXPECT_EQ(window.WidthEdit->text(), QStringLiteral("6.67"));
  window.StepSide(true, 1);
  EXPECT_EQ(window.WidthEdit->text(), QStringLiteral("6.70"));
  EXPECT_EQ(window.HeightEdit->text(), QStringLiteral("5.02"));  // follows: 482 pixels
  Type(window.WidthEdit, QStringLiteral("2.x5.1"));
  EXPECT_EQ(window.WidthEdit->text(), QStringLiteral("2.51"));
  // The underlined label marks the side that leads.
  EXPECT_TRUE(window.WidthLabel->font().underline());
  EXPECT_FALSE(window.HeightLabel->font().underline());
}

// Sides below 8 pixels (a 1-pixel resize included) are refused with the message and the window
// stays; the picture's own size closes the window as if cancelled.
TEST_F(ResizeWindowsTest, TooSmallSidesAndTheUnchangedSizeStartNothing) {
  TMainForm main;
  TImageForm* first = Open(main, 640, 480);
  ASSERT_NE(first, nullptr);
  const struct {
    const char* name;
    const char* width;
    const char* height;
    bool message;
  } cases[] = {{"1 pixel", "1", nullptr, true},
               {"7 pixels high", nullptr, "7", true},
               {"empty", "", nullptr, true},
               {"own size", "640", nullptr, false}};
  const TResizeRecord before = first->Image().ResizeRequest;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool stayedOpen = false;
    QStringList messages;
    WhenShown<TResizeForm>([&](TResizeForm& window) {
      window.AspectCheck->setChecked(false);
      if (c.width != nullptr) Type(window.WidthEdit, QString::fromLatin1(c.width));
      if (c.height != nullptr) Type(window.HeightEdit, QString::fromLatin1(c.height));
      // Answers the message that OK may show, and only that: the resize window has an OK too.
      test::TModalAnswerer answerer(QStringLiteral("OK"));
      window.accept();
      messages = answerer.Texts();
      stayedOpen = window.isVisible();
      if (stayedOpen) window.reject();
    });
    main.Action("EditResizeAction")->trigger();
    EXPECT_EQ(stayedOpen, c.message);
    const QStringList expected = {
        QStringLiteral("Size value is too small: the minimum value for the width or height is 8 "
                       "pixels.")};
    EXPECT_EQ(messages, c.message ? expected : QStringList());
    EXPECT_FALSE(first->Busy());
    test::Pump(100);
    EXPECT_EQ(main.ImageForms().size(), 1);
    EXPECT_EQ(first->Image().ResizeRequest, before);
  }
}

// A size whose picture would pass the memory limit every picture read obeys is refused before
// anything is allocated.
TEST_F(ResizeWindowsTest, SizeAboveThePictureLimitIsRefused) {
  TMainForm main;
  TImageForm* first = Open(main, 640, 480);
  ASSERT_NE(first, nullptr);
  // Answers the warning after the resize window has closed (that window has an OK too).
  std::unique_ptr<test::TModalAnswerer> answerer;
  WhenShown<TResizeForm>([&answerer](TResizeForm& window) {
    window.UnitCombo->setCurrentIndex(kUnitPercent);
    Type(window.WidthEdit, QStringLiteral("9000"));  // 57600 x 43200
    answerer = std::make_unique<test::TModalAnswerer>(QStringLiteral("OK"));
  });
  main.Action("EditResizeAction")->trigger();
  ASSERT_NE(answerer, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return answerer->Count() == 1; }, 5000));
  const QString message = answerer->Texts().front();
  EXPECT_TRUE(message.contains(QStringLiteral("57600")) && message.contains(QStringLiteral("MB")))
      << message.toStdString();
  EXPECT_FALSE(first->Busy());
  test::Pump(100);
  EXPECT_EQ(main.ImageForms().size(), 1);
}

// Stop ends a resampling run: no new window, the stopped mark is set and the window is idle.
TEST_F(ResizeWindowsTest, StopEndsTheResamplingRun) {
  TMainForm main;
  TImageForm* first = Open(main, 640, 480);
  ASSERT_NE(first, nullptr);
  TResizeRecord request;
  request.Width = 4000;
  request.Method = kMethodLanczos3;
  request.Fidelity = 256;
  bool received = false;
  ASSERT_TRUE(first->StartResample(request, [&](TImageForm&, TBitmap) { received = true; }));
  EXPECT_TRUE(first->Busy());
  EXPECT_EQ(first->BusyKind(), TImageForm::kBusyResampling);
  EXPECT_TRUE(main.Action("EditStopAction")->isEnabled());
  EXPECT_FALSE(main.Action("EditResizeAction")->isEnabled());
  main.Action("EditStopAction")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !first->Busy(); }));
  test::Pump(100);
  EXPECT_FALSE(received);
  EXPECT_TRUE(first->Stopped());
  EXPECT_EQ(main.ImageForms().size(), 1);
  // Unstopped, the same request hands over its picture.
  TSize size;
  ASSERT_TRUE(first->StartResample(request, [&](TImageForm&, TBitmap picture) {
    size = {picture.Width(), picture.Height()};
  }));
  ASSERT_TRUE(WaitUntil([&] { return size.Width != 0; }, 60000));
  EXPECT_EQ(size, (TSize{4000, 3000}));
}

TEST_F(ResizeWindowsTest, ResolutionWindowSetsTheOutputResolution) {
  TMainForm main;
  TImageForm* first = Open(main, 320, 200);
  ASSERT_NE(first, nullptr);
  first->Image().XDensity = first->Image().YDensity = 72;
  first->Image().MatchMask &= ~std::uint32_t{kMatchResolution};
  WhenShown<TResolutionForm>([](TResolutionForm& window) {
    EXPECT_TRUE(window.EqualCheck->isChecked());
    window.HorzEdit->setValue(300);  // equal: the other follows
    EXPECT_EQ(window.VertEdit->value(), 300);
    window.EqualCheck->setChecked(false);
    window.VertEdit->setValue(150);
    EXPECT_EQ(window.HorzEdit->value(), 300);
    window.ProfileCheck->setChecked(true);
  });
  main.Action("OptDPIAction")->trigger();
  EXPECT_EQ(first->Image().XDensity, 300);
  EXPECT_EQ(first->Image().YDensity, 150);
  EXPECT_NE(first->Image().MatchMask & kMatchResolution, 0u);
  EXPECT_GT(first->ChangeCounter(), 0);
  // Ticking "equal" again gives both the larger value.
  TResolutionForm again(120, 600, false, &main);
  EXPECT_FALSE(again.EqualCheck->isChecked());
  again.EqualCheck->setChecked(true);
  EXPECT_EQ(again.HorzDPI(), 600);
  EXPECT_EQ(again.VertDPI(), 600);
  // The compressed result carries the resolution.
  ASSERT_TRUE(WaitUntil([&] { return Settled(*first); }));
  ASSERT_NE(first->Image().Data(), nullptr);
  TJPEGImage written;
  written.LoadFromBytes(first->Image().Data()->Bytes);
  ASSERT_NE(written.Decode(), nullptr);
  EXPECT_EQ(written.XDensity, 300);
  EXPECT_EQ(written.YDensity, 150);
}

TEST_F(ResizeWindowsTest, QuickResizeReducesIntoANewWindowOnly) {
  const struct {
    int width, height;
    int listIndex;  // 1..11, or 0 for a typed size
    const char* typed;
    bool applies;
    int newW, newH;
  } cases[] = {
      {640, 480, 4, nullptr, false, 0, 0},  // 800 would enlarge
      {640, 480, 6, nullptr, true, 320, 240}, {1000, 200, 6, nullptr, true, 320, 64},
      {640, 480, 0, "7", false, 0, 0},        {640, 480, 0, "x1", false, 0, 0},
      {640, 480, 0, "100", true, 100, 75},
  };
  TMainForm main;
  test::TModalAnswerer answerer(QStringLiteral("OK"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " entry " +
                 std::to_string(c.listIndex) + (c.typed ? c.typed : ""));
    main.SetInterfaceMode(TMainForm::kModeCompression);
    TImageForm* first = Open(main, c.width, c.height);
    ASSERT_NE(first, nullptr);
    // Like every Modify command, Quick Resize opens its panel in the Correction mode.
    main.Action("ModifyQuickResizeAction")->trigger();
    EXPECT_EQ(main.InterfaceMode(), TMainForm::kModeCorrection);
    TQuickResizePanel* panel = main.QuickResize();
    test::Pump(50);  // the toolbar lays its unfolded panel out
    ASSERT_TRUE(panel->isVisibleTo(&main));
    if (c.typed != nullptr) {
      Type(panel->SizeEdit, QString::fromLatin1(c.typed));
      EXPECT_TRUE(panel->TypedChoice->isChecked());
    } else {
      panel->SizeList->setCurrentIndex(c.listIndex - 1);
    }
    main.UpdateCommands();
    QAction* apply = main.Action("EditApplyAction");
    EXPECT_EQ(apply->isEnabled(), c.applies);
    if (c.applies) {
      apply->trigger();
      main.SetInterfaceMode(TMainForm::kModeCompression);  // the new window then compresses
      TImageForm* opened = Opened(main, first);
      ASSERT_NE(opened, nullptr);
      EXPECT_EQ(opened->SourceBitmap().Width(), c.newW);
      EXPECT_EQ(opened->SourceBitmap().Height(), c.newH);
      EXPECT_EQ(opened->Image().Modifications.Entry(1).ModifyType, kModQuickResize);
      EXPECT_EQ(first->Image().ResizeRequest.Purpose, kPurposeThumbnail);
      EXPECT_EQ(first->Image().ResizeRequest.Method, kMethodBicubicHQ);
      // The choice is kept for the next run; a typed size keeps the list entry used before.
      EXPECT_EQ(main.Options().QResizeIndex % 100, c.typed ? 6 : c.listIndex);
      EXPECT_EQ(main.Options().QResizeIndex >= 100, c.typed != nullptr);
      if (c.typed != nullptr) {
        EXPECT_EQ(main.Options().QResizeSize, c.newW);
      }
      opened->AskToSave = false;
      opened->parentWidget()->close();
    } else {
      EXPECT_FALSE(main.ApplyQuickResize());
    }
    first->AskToSave = false;
    first->parentWidget()->close();
    ASSERT_TRUE(WaitUntil([&] { return main.ImageForms().isEmpty(); }));
  }
  // The explanation came once in this run, pointing at the resize window in the Edit menu.
  ASSERT_EQ(answerer.Count(), 1);
  EXPECT_TRUE(
      answerer.Texts().front().contains(QStringLiteral("(Edit > Resize...  main menu item)")));
  bool listed = false;
  for (QAction* menu : main.menuBar()->actions()) {
    if (menu->text() != QStringLiteral("&Edit")) continue;
    for (QAction* item : menu->menu()->actions()) listed |= item == main.Action("EditResizeAction");
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(main.Action("EditResizeAction")->text(), QStringLiteral("Re&size..."));
}

}  // namespace
}  // namespace qvl
