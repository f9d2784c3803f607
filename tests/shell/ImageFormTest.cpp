// The image window on its own and under the main window: first zoom, zoom steps, the status
// panels after a real compression, saving over a JPEG source, and closing rules.
#include "shell/ImageForm.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <iterator>

#include "engine/ColourMatch.h"
#include "shell/CompressionPanels.h"
#include "shell/EnhScrollBox.h"
#include "shell/ImageStatusBar.h"
#include "shell/LevelControl.h"
#include "shell/MainForm.h"
#include "shell/QtConversions.h"
#include "shell/ShellTestSupport.h"
#include "support/ColourProfiles.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::EnsureApplication;
using test::WaitUntil;

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ImageFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("300")}});
  }

  // Waits for the window's runs to end with a result and nothing left to do.
  static bool WaitForResult(TImageForm& form) {
    return WaitUntil([&] { return form.HasResult() && !form.Busy() && form.ChangeCounter() == 0; });
  }
};

TEST_F(ImageFormTest, AutomaticFirstZoomFitsTheLargerAxis) {
  TImageForm form(nullptr);
  TImageStatusBar* status = form.findChild<TImageStatusBar*>();
  // Two views of 400 x 400 side by side with the 10-pixel gap.
  form.resize(810, 400 + status->sizeHint().height());
  form.show();
  ASSERT_EQ(form.Views().Source()->maximumViewportSize(), QSize(400, 400));
  ASSERT_TRUE(form.LoadBitmap(test::MakePhotoLike(800, 600), QStringLiteral("NoName1"),
                              QStringLiteral("Bitmap")));
  EXPECT_EQ(form.Views().Zoom(), 68);
  EXPECT_EQ(form.Views().Source()->ContentSize(), QSize(544, 408));
  EXPECT_EQ(form.Caption().toStdString(), "NoName1  [zoom:68%]");
}

TEST_F(ImageFormTest, ZoomCommandsStepAndKeepTheLimits) {
  TImageForm form(nullptr);
  form.resize(810, 420);
  form.show();
  ASSERT_TRUE(form.LoadBitmap(test::MakePhotoLike(800, 600), QStringLiteral("NoName1"),
                              QStringLiteral("Bitmap")));
  form.Views().ZoomIn();
  EXPECT_EQ(form.Views().Zoom(), 100);
  form.Views().ZoomIn();
  form.Views().ZoomIn();
  form.Views().ZoomIn();  // beyond the last step nothing happens
  EXPECT_EQ(form.Views().Zoom(), 300);
  EXPECT_EQ(form.Views().Source()->ContentSize(), QSize(2400, 1800));
  for (int i = 0; i < 20; ++i) form.Views().ZoomOut();
  EXPECT_EQ(form.Views().Zoom(), 10);
  form.SetArrangement(kArrangeResultOnly);
  EXPECT_TRUE(form.Views().Source()->isHidden());
  EXPECT_EQ(form.Views().Result()->geometry().width(), form.width());
}

TEST_F(ImageFormTest, ToolsScrollAndZoomBothViews) {
  TImageForm form(nullptr);
  form.resize(410, 300);
  form.show();
  ASSERT_TRUE(form.LoadBitmap(test::MakePhotoLike(800, 600), QStringLiteral("NoName1"),
                              QStringLiteral("Bitmap")));
  form.SetQuickCompare(true);  // the result view shows the source, so both can scroll
  form.Views().SetZoom(100);
  form.Views().CentreOn(QPointF(0.5, 0.5));
  TEnhScrollBox* source = form.Views().Source();
  QWidget* viewport = source->viewport();
  const QPoint start = source->ScrollPosition();
  // Move tool: a drag of 30 pixels scrolls by 20 with the mouse (ImageBrowseDirection 1); the
  // fourth move only lets the painting catch up.
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  for (const int x : {130, 160, 190, 220}) QTest::mouseMove(viewport, QPoint(x, 100));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(220, 100));
  EXPECT_EQ(source->ScrollPosition(), start + QPoint(60, 0));
  EXPECT_EQ(form.Views().Result()->ScrollPosition(), source->ScrollPosition());

  // Zoom tool: each tick while the left button is held zooms in by 2 %; releasing stops it.
  form.SetTool(kToolZoom);
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  ASSERT_TRUE(form.ZoomAnimating());
  form.AdvanceZoomAnimation();
  form.AdvanceZoomAnimation();
  EXPECT_EQ(form.Views().Zoom(), 104);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  form.AdvanceZoomAnimation();
  EXPECT_EQ(form.Views().Zoom(), 104);
  EXPECT_EQ(form.Caption().toStdString(), "NoName1  [zoom:104%]");
}

TEST_F(ImageFormTest, RealCompressionFillsTheStatusPanels) {
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "sklearn_china.jpg");
  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForResult(*form));
  EXPECT_EQ(main.SourcePanelText().toStdString(), "Source: [640x427]x24 JPEG");
  EXPECT_EQ(main.ProgressPanelText().toStdString(), "Done.");

  const TImageStatusBar* status = form->findChild<TImageStatusBar*>();
  const TStatusPanelText source = status->SourcePanel();
  const TStatusPanelText result = status->ResultPanel();
  // The photo is stored at a high quality; level 50 makes it smaller: source red, result blue.
  const auto sourceSize = static_cast<std::int64_t>(std::filesystem::file_size(photo));
  ASSERT_LT(form->ResultSize(), sourceSize);
  EXPECT_TRUE(source.Raised);
  EXPECT_EQ(source.Runs[1].Text, FileSizeText(sourceSize, kInfoKilobytes));
  EXPECT_EQ(source.Runs[1].Color, QColor(Qt::red));
  EXPECT_EQ(result.Runs[1].Text, FileSizeText(form->ResultSize(), kInfoKilobytes));
  EXPECT_EQ(result.Runs[1].Color, QColor(Qt::blue));
  EXPECT_TRUE(result.Plain().contains(QStringLiteral("1:")));
  // What is shown is the decoded result.
  EXPECT_EQ(form->ResultPicture().size(), QSize(640, 427));
  EXPECT_EQ(form->ResultSize(), static_cast<std::int64_t>(form->Image().CompressedSize()));

  // The quality score arrives later from the background and joins the result panel.
  if (!form->Score()) {
    QSignalSpy ready(form, &TImageForm::ScoreReady);
    ASSERT_TRUE(ready.wait(60000));
  }
  ASSERT_TRUE(form->Score().has_value());
  EXPECT_GT(*form->Score(), 0.0);
  EXPECT_LT(*form->Score(), 100.0);
  EXPECT_TRUE(status->ResultPanel().Plain().endsWith(QStringLiteral("Score ") +
                                                     QString::asprintf("%.1f", *form->Score())));
}

// A 4:2:2 photo is compressed with the sampling of the precision the menu shows (Normal,
// 4:2:0) from the first result on: switching the mode away and back gives the same file.
TEST_F(ImageFormTest, TheFirstResultUsesTheShownPrecision) {
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("flower_q85_422_760x508.jpg",
                                            dir.Path() / "flower_q85_422_760x508.jpg");
  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForResult(*form));
  EXPECT_TRUE(main.Action("OptPrecNormAction")->isChecked());
  EXPECT_EQ(form->Image().Sampling,
            (std::array<TSampling, 3>{TSampling{2, 2}, TSampling{1, 1}, TSampling{1, 1}}));
  const std::int64_t first = form->ResultSize();
  for (const char* mode : {"ModeOriginalComprAction", "ModeFreeComprAction"}) {
    main.Action(mode)->trigger();
    form->CompressNow();
    ASSERT_TRUE(WaitForResult(*form));
  }
  EXPECT_EQ(form->ResultSize(), first);
}

TEST_F(ImageFormTest, SavingOverTheSourceAsksOnlyOnce) {
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "sklearn_china.jpg");
  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForResult(*form));
  ASSERT_TRUE(main.Action("FileSaveAction")->isEnabled());

  test::TModalAnswerer yes(QStringLiteral("Yes"));
  main.Action("FileSaveAction")->trigger();
  ASSERT_EQ(yes.Count(), 1);
  EXPECT_TRUE(
      yes.Texts().front().startsWith(QStringLiteral("The source image is about to be replaced")));
  EXPECT_EQ(FileBytes(photo).size(), form->Image().CompressedSize());
  EXPECT_TRUE(form->Saved());

  // A new result saved again: no second question.
  main.Compr()->LumTrackBar->SetValue(70);
  ASSERT_TRUE(
      WaitUntil([&] { return !form->Saved() && !form->Busy() && form->ChangeCounter() == 0; }));
  main.Action("FileSaveAction")->trigger();
  test::Pump(200);
  EXPECT_EQ(yes.Count(), 1);
  EXPECT_EQ(FileBytes(photo).size(), form->Image().CompressedSize());
}

TEST_F(ImageFormTest, AnsweringNoKeepsTheSource) {
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "sklearn_china.jpg");
  const std::vector<char> before = FileBytes(photo);
  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForResult(*form));
  test::TModalAnswerer no(QStringLiteral("No"));
  EXPECT_FALSE(form->Save());
  EXPECT_EQ(no.Count(), 1);
  EXPECT_EQ(FileBytes(photo), before);
  EXPECT_FALSE(form->Saved());
}

TEST_F(ImageFormTest, SaveAsWritesTheSourceExtensionAndKeepsTheDate) {
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "sklearn_china.jpg");
  const auto sourceTime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(photo, sourceTime);
  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForResult(*form));
  const std::filesystem::path asked = dir.Path() / "out" / "small.jpeg";
  test::TModalAnswerer yes(QStringLiteral("Yes"));
  ASSERT_TRUE(form->Save(QString::fromStdString(asked.string())));
  EXPECT_EQ(yes.Count(), 0);  // another file: nothing is replaced
  const std::filesystem::path written = dir.Path() / "out" / "small.jpg";
  ASSERT_TRUE(std::filesystem::exists(written));
  EXPECT_EQ(FileBytes(written).size(), form->Image().CompressedSize());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                std::filesystem::last_write_time(written) - sourceTime)
                .count(),
            0);
  EXPECT_EQ(form->FileName().toStdString(), written.string());
}

// The colour (red, green, blue) of the middle pixel of a JPEG, and the profile it carries.
struct TJPEGColour {
  std::array<int, 3> Colour;
  std::string Profile;
};
TJPEGColour ColourOf(const std::vector<std::uint8_t>& jpeg) {
  const TBitmap pixels = test::DecodePixels(jpeg);
  const std::uint8_t* p = pixels.ScanLine(pixels.Height() / 2) + 3 * (pixels.Width() / 2);
  std::vector<TMarkerSegment> segments;
  for (const test::TDecodedMarker& m : test::ReadCoefficients(jpeg).Markers)
    segments.push_back({m.Code, m.Data});
  return {{p[2], p[1], p[0]}, ICCProfileFromMarkers(CollectMarkerTexts(segments))};
}

void ExpectColourNear(const std::array<int, 3>& actual, const std::array<int, 3>& expected) {
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 3) << "channel " << c;
}

// A source whose profile the result leaves out is compressed in sRGB colours: the result shown
// and the file saved hold the converted colours and no profile. Kept, the profile travels with
// the colours as the file had them.
TEST_F(ImageFormTest, AResultWithoutTheSourceProfileIsSavedInSRGB) {
  const test::TempDir dir;
  test::TReferenceOptions nearLossless;
  nearLossless.Tables[0].fill(1);
  nearLossless.Tables[1].fill(1);
  const std::string wide = test::WideRGBProfile();
  const auto source = dir.Path() / "wide.jpg";
  test::WriteFileBytes(
      source,
      test::WithSegments(test::ReferenceCompress(test::MakeFlat(64, 48, 0x0020C040), nearLossless),
                         test::ICCSegments(wide), false));
  const std::array<int, 3> original{0x40, 0xC0, 0x20};
  const std::array<int, 3> converted = test::ReferenceSRGB(wide, {0x40, 0xC0, 0x20});
  ASSERT_GT(std::abs(converted[1] - original[1]) + std::abs(converted[0] - original[0]), 8);

  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(source.string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForResult(*form));
  ASSERT_EQ(form->Image().KeepJPEGDataMask & kKeepICCBit, 0);
  main.Compr()->LumTrackBar->SetValue(1);  // the finest levels: the colours come through whole
  main.Compr()->ChromTrackBar->SetValue(1);
  ASSERT_TRUE(WaitUntil([&] {
    return form->Image().Base.ChromQuality == 100 && !form->Busy() && form->ChangeCounter() == 0 &&
           form->HasResult();
  }));
  const TJPEGColour shown = ColourOf(form->Image().Data()->Bytes);
  ExpectColourNear(shown.Colour, converted);
  EXPECT_TRUE(shown.Profile.empty());
  const auto written = dir.Path() / "out.jpg";
  ASSERT_TRUE(form->Save(QString::fromStdString(written.string())));
  const TJPEGColour saved = ColourOf(test::ReadFileBytes(written));
  EXPECT_EQ(saved.Colour, shown.Colour);
  EXPECT_TRUE(saved.Profile.empty());

  form->Image().KeepJPEGDataMask |= kKeepICCBit;
  main.Compr()->LumTrackBar->SetValue(2);
  ASSERT_TRUE(WaitUntil([&] {
    return form->Image().Base.LumQuality == 99 && !form->Busy() && form->ChangeCounter() == 0 &&
           form->HasResult();
  }));
  const TJPEGColour kept = ColourOf(form->Image().Data()->Bytes);
  ExpectColourNear(kept.Colour, original);
  EXPECT_EQ(kept.Profile, wide);
}

TEST_F(ImageFormTest, ClosingAfterAStoppedRunDoesNotAsk) {
  TMainForm main;
  main.show();
  QApplication::clipboard()->setImage(BitmapToImage(test::MakePhotoLike(3000, 2000)));
  TImageForm* stopped = main.PasteImage();
  ASSERT_NE(stopped, nullptr);
  ASSERT_TRUE(WaitForResult(*stopped));
  // A prefiltered pass over six megapixels is still running when the stop comes; the run ends at
  // its next block row.
  stopped->Image().Base.ActiveFilter = 3;
  stopped->Image().Base.FilterRadius = 9;
  stopped->CompressNow();
  stopped->Stop();
  ASSERT_TRUE(WaitUntil([&] { return !stopped->Busy(); }));
  ASSERT_TRUE(stopped->Stopped());

  test::TModalAnswerer no(QStringLiteral("No"));
  stopped->parentWidget()->close();
  test::Pump(100);
  EXPECT_EQ(no.Count(), 0);
  EXPECT_TRUE(main.ImageForms().isEmpty());

  // The same window with an unsaved finished result asks.
  TImageForm* finished = main.PasteImage();
  ASSERT_NE(finished, nullptr);
  ASSERT_TRUE(WaitForResult(*finished));
  finished->parentWidget()->close();
  test::Pump(100);
  ASSERT_EQ(no.Count(), 1);
  EXPECT_TRUE(no.Texts().front().startsWith(
      QStringLiteral("Current compression settings have been applied")));
  EXPECT_TRUE(main.ImageForms().isEmpty());
}

TEST_F(ImageFormTest, OpeningARawHandOffFileDeletesItOnlyAfterItWasRead) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "TLV1.pstlv";
  const auto write = [&](std::vector<char> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // Two by one pixels, red green blue and an unused byte each.
  write({2, 0, 0, 0, 1, 0, 0, 0, 10, 20, 30, 0, 40, 50, 60, 0});
  {
    TImageForm form(nullptr);
    ASSERT_TRUE(form.LoadFile(QString::fromStdString(path.string())));
    EXPECT_EQ(form.SourceBitmap().Width(), 2);
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  write({2, 0, 0, 0, 9, 0, 0, 0, 10, 20});  // cut short
  test::TModalAnswerer ok(QStringLiteral("OK"));
  TImageForm form(nullptr);
  EXPECT_FALSE(form.LoadFile(QString::fromStdString(path.string())));
  EXPECT_EQ(ok.Count(), 1);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(ImageFormTest, PastingTwiceGivesTheSameUntitledName) {
  TMainForm main;
  main.show();
  QApplication::clipboard()->setImage(BitmapToImage(test::MakePhotoLike(41, 35)));
  TImageForm* first = main.PasteImage();
  TImageForm* second = main.PasteImage();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->FileName(), second->FileName());
  EXPECT_EQ(first->FileName().toStdString(), "NoName0");
  EXPECT_EQ(first->SourceFacts().FileSize, RowBytes24(41) * 35);
  EXPECT_EQ(main.SourcePanelText().toStdString(), "Source: [41x35]x24 BMP");
  // A duplicate shows the same picture at the same zoom.
  TImageForm* copy = main.DuplicateImage(*second);
  EXPECT_EQ(copy->SourceBitmap(), second->SourceBitmap());
  EXPECT_EQ(copy->Views().Zoom(), second->Views().Zoom());
}

}  // namespace
}  // namespace qvl
