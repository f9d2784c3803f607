// One editing session through the window, as a user works: two areas drawn with better levels
// than the rest, a resize to 1600 pixels wide with Lanczos, more brightness, a 3:2 crop taken
// back with Undo, and a text watermark; the saved JPEG must hold all of it as shown.
#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/JPEGImage.h"
#include "imaging/ResizeRequest.h"
#include "shell/CompressionPanels.h"
#include "shell/CorrectionPanels.h"
#include "shell/EnhScrollBox.h"
#include "shell/GeometryPanels.h"
#include "shell/ImageForm.h"
#include "shell/LevelControl.h"
#include "shell/MainForm.h"
#include "shell/OverlayToolbar.h"
#include "shell/ResizeForm.h"
#include "shell/ShellTestSupport.h"
#include "support/JPEGTestTools.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::MeanLevel;
using test::WaitUntil;
using test::WhenShown;

constexpr int kWidth = 2000, kHeight = 1334;

// A picture with fine detail everywhere (so that levels show in the error) and a slow gradient.
QImage MadePicture() {
  QImage picture(kWidth, kHeight, QImage::Format_RGB888);
  std::uint32_t state = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uchar* row = picture.scanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 27);  // 0..31
      row[3 * x] = static_cast<uchar>(60 + x * 100 / kWidth + grain);
      row[3 * x + 1] = static_cast<uchar>(70 + y * 90 / kHeight + grain);
      row[3 * x + 2] = static_cast<uchar>(80 + grain);
    }
  }
  return picture;
}

bool Settled(const TImageForm& form) {
  return form.HasResult() && !form.Busy() && form.ChangeCounter() == 0;
}

void Drag(QWidget* viewport, QPoint from, QPoint to) {
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
  for (const QPoint at : {(from + to) / 2, to}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
  }
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

TBitmap DecodeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return test::DecodePixels({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// Mean absolute difference of two pictures of one size over the pixel box [x0, x1) x [y0, y1).
double MeanError(const TBitmap& a, const TBitmap& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* p = a.ScanLine(y);
    const std::uint8_t* q = b.ScanLine(y);
    for (int x = 3 * x0; x < 3 * x1; ++x) sum += std::abs(p[x] - q[x]);
  }
  return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

TEST(EditingSessionTest, AreasResizeBrightnessUndoneCropAndWatermarkReachTheSavedFile) {
  test::EnsureApplication();
  test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("100")}});
  const test::TempDir dir;
  const std::filesystem::path source = dir.Path() / "made.png";
  ASSERT_TRUE(MadePicture().save(QString::fromStdString(source.string())));
  TMainForm main;
  main.show();
  TImageForm* first = main.OpenImageFile(QString::fromStdString(source.string()));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(WaitUntil([first] { return Settled(*first); }));

  // Two areas drawn at 25 %, poor levels outside and good ones inside.
  main.Compr()->LumTrackBar->SetValue(90);
  main.Compr()->ChromTrackBar->SetValue(90);
  main.Action("OptSelAction")->trigger();
  main.Compr()->SelLumTrackBar->SetValue(8);
  main.Compr()->SelChromTrackBar->SetValue(8);
  first->Views().SetZoom(25);
  first->Views().Source()->SetScrollPosition({0, 0});
  QWidget* view = first->Views().Source()->viewport();
  Drag(view, QPoint(50, 50), QPoint(200, 175));   // picture pixels 200,200 - 800,700
  Drag(view, QPoint(250, 75), QPoint(350, 225));  // picture pixels 1000,300 - 1400,900
  ASSERT_EQ(first->Image().SelUnits.Count(), 2);
  ASSERT_TRUE(WaitUntil([first] { return Settled(*first); }));

  // Resize to 1600 wide with Lanczos: the new window holds the resampled picture.
  WhenShown<TResizeForm>([](TResizeForm& window) {
    window.PurposeCombo->setCurrentIndex(kPurposeResized);
    window.UnitCombo->setCurrentIndex(kUnitPixels);
    window.AspectCheck->setChecked(true);
    window.MethodCombo->setCurrentIndex(window.MethodCombo->findData(kMethodLanczos3));
    window.WidthEdit->selectAll();
    window.WidthEdit->del();
    QTest::keyClicks(window.WidthEdit, QStringLiteral("1600"));
  });
  main.Action("EditResizeAction")->trigger();
  TImageForm* form = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    for (TImageForm* open : main.ImageForms())
      if (open != first && Settled(*open)) form = open;
    return form != nullptr;
  }));
  ASSERT_EQ(form->SourceBitmap().Width(), 1600);
  ASSERT_EQ(form->SourceBitmap().Height(), 1067);
  EXPECT_EQ(form->SourceFacts().Width, 1600) << "the size the main window shows";
  EXPECT_EQ(form->SourceFacts().Height, 1067);
  EXPECT_EQ(form->Image().SelUnits.Count(), 2) << "the areas come along";
  const TBitmap resized = form->SourceBitmap().Clone();

  // More brightness, applied.
  main.Action("ModifyBrightAction")->trigger();
  main.Corr()->Slider(kModBrightness, 0)->SetValue(40);
  ASSERT_TRUE(WaitUntil([form] { return form->PreviewUpToDate(); }));
  main.Action("EditApplyAction")->trigger();
  ASSERT_GT(MeanLevel(form->SourceBitmap()), MeanLevel(resized) + 10);
  main.SetInterfaceMode(TMainForm::kModeCompression);
  ASSERT_TRUE(WaitUntil([form] { return Settled(*form); }));
  const TBitmap brighter = form->SourceBitmap().Clone();

  // A 3:2 crop, then Undo takes it back.
  main.Action("EditCropAction")->trigger();
  auto* crop = main.findChild<TCropPanel*>();
  ASSERT_NE(crop, nullptr);
  crop->AspectBox->setCurrentIndex(3);
  emit crop->AspectBox->activated(3);
  main.Action("EditApplyAction")->trigger();
  ASSERT_TRUE(WaitUntil([form] { return Settled(*form); }));
  ASSERT_NE(form->SourceBitmap().Width(), 1600);
  ASSERT_TRUE(form->CanUndo());
  main.UpdateCommands();
  ASSERT_TRUE(main.Action("EditUndoAction")->isEnabled());
  main.Action("EditUndoAction")->trigger();
  ASSERT_TRUE(WaitUntil([form] { return Settled(*form); }));
  ASSERT_EQ(form->SourceBitmap().Width(), 1600);
  ASSERT_EQ(form->SourceBitmap().Height(), 1067);
  EXPECT_EQ(MeanLevel(form->SourceBitmap()), MeanLevel(brighter)) << "the brightness stays";
  const std::filesystem::path plainPath = dir.Path() / "plain.jpg";
  ASSERT_TRUE(form->Save(QString::fromStdString(plainPath.string())));

  // A text watermark at the top left.
  main.Action("EditNewWtrmkAction")->trigger();
  TOverlayPanels& panels = *main.Overlays();
  panels.TextMemo->selectAll();
  QTest::keyClicks(panels.TextMemo, QStringLiteral("QVL"));
  panels.FontSizeCombo->lineEdit()->selectAll();
  QTest::keyClicks(panels.FontSizeCombo->lineEdit(), QStringLiteral("120"));
  QTest::keyClick(panels.FontSizeCombo->lineEdit(), Qt::Key_Return);
  panels.PositionCombo->setFocus();
  QTest::keyClick(panels.PositionCombo, Qt::Key_Home);
  ASSERT_TRUE(WaitUntil([form] { return form->ChangeCounter() > 0; }));
  ASSERT_TRUE(WaitUntil([form] { return Settled(*form); }));
  const std::filesystem::path savedPath = dir.Path() / "edited.jpg";
  ASSERT_TRUE(form->Save(QString::fromStdString(savedPath.string())));

  // The saved file: the resized, brighter, uncropped picture with the watermark, and the areas
  // compressed better than the rest.
  const TBitmap saved = DecodeFile(savedPath);
  ASSERT_EQ(saved.Width(), 1600);
  ASSERT_EQ(saved.Height(), 1067);
  EXPECT_NEAR(MeanLevel(saved), MeanLevel(brighter), 3.0);
  const TOverlay& overlay = *form->Image().OverlayList.at(0);
  ASSERT_GT(overlay.ContentW, 0);
  const TBitmap plain = DecodeFile(plainPath);
  EXPECT_GT(MeanError(plain, saved, overlay.X, overlay.Y, overlay.X + overlay.ContentW,
                      overlay.Y + overlay.ContentH),
            5.0)
      << "the text shows";
  const double inside = MeanError(brighter, saved, 180, 180, 620, 540);  // the first area
  const double outside = MeanError(brighter, saved, 0, 800, 1600, 1067);
  EXPECT_LT(inside * 2, outside) << inside << " inside, " << outside << " outside";
}

}  // namespace
}  // namespace qvl
