// The geometry commands of the main window on real image windows and real files: quarter and
// half turns (lossless on the JPEG data in Lossless mode), the crop frame with its panel, red-eye
// marks clicked in the preview box, Apply, and the Alt keys that menu titles also claim.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/Orientation.h"
#include "imaging/BitmapFile.h"
#include "imaging/Geometry.h"
#include "shell/GeometryPanels.h"
#include "shell/ImageForm.h"
#include "shell/MainForm.h"
#include "shell/ShellTestSupport.h"
#include "support/JPEGTestTools.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::WaitUntil;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The mean difference of the bytes of two bitmaps of the same size.
double MeanDifference(const TBitmap& a, const TBitmap& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < 3 * a.Width(); ++x) sum += std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]);
  }
  return sum / (3.0 * a.Width() * a.Height());
}

// Whether `turned` holds the luma coefficients of `source` moved as the rotation code moves
// pixels: every block at its new place, its frequencies swapped for a quarter turn, each
// coefficient keeping its magnitude (a turn changes only signs). Nothing is quantized again.
bool LumaCoefficientsTurned(const test::TDecodedJPEG& source, const test::TDecodedJPEG& turned,
                            int code) {
  const test::TDecodedComponent& in = source.Components.at(0);
  const test::TDecodedComponent& out = turned.Components.at(0);
  const bool quarter = code == kRotateClockwise || code == kRotateCounterClockwise;
  if (source.Tables[0] != turned.Tables[0]) return false;
  if (out.WidthInBlocks != (quarter ? in.HeightInBlocks : in.WidthInBlocks)) return false;
  for (int by = 0; by < in.HeightInBlocks; ++by) {
    for (int bx = 0; bx < in.WidthInBlocks; ++bx) {
      const int ox = code == kRotateClockwise          ? in.HeightInBlocks - 1 - by
                     : code == kRotateCounterClockwise ? by
                                                       : in.WidthInBlocks - 1 - bx;
      const int oy = code == kRotateClockwise          ? bx
                     : code == kRotateCounterClockwise ? in.WidthInBlocks - 1 - bx
                                                       : in.HeightInBlocks - 1 - by;
      for (int k = 0; k < 64; ++k) {
        const int moved = quarter ? (k % 8) * 8 + k / 8 : k;
        if (std::abs(out.At(ox, oy, moved)) != std::abs(in.At(bx, by, k))) return false;
      }
    }
  }
  return true;
}

class GeometryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("100")},
                         {QStringLiteral("WarnToSave"), QStringLiteral("0")},
                         {QStringLiteral("RedEyeRadius"), QStringLiteral("8")}});
  }

  static bool WaitForResult(TImageForm& form) {
    return WaitUntil([&] { return form.HasResult() && !form.Busy() && form.ChangeCounter() == 0; });
  }

  // A photo-like JPEG of whole 16 x 16 blocks (4:2:0), made here so every block turns.
  static std::filesystem::path MakeJPEG(const test::TempDir& dir, int width, int height) {
    test::TReferenceOptions options;
    for (auto& table : options.Tables) table.fill(3);
    const auto path = dir.Path() / "turn.jpg";
    WriteFile(path, test::ReferenceCompress(test::MakePhotoLike(width, height, 7), options));
    return path;
  }

  // Saves the window's settled result under `name` in `dir` and returns the written bytes.
  static std::vector<std::uint8_t> SaveResult(TImageForm& form, const test::TempDir& dir,
                                              const char* name) {
    EXPECT_TRUE(WaitForResult(form));
    const auto path = dir.Path() / name;
    EXPECT_TRUE(form.Save(QString::fromStdString(path.string())));
    return FileBytes(path);
  }
};

TEST_F(GeometryCommandsTest, TurnsThenSaveWriteTheTurnedPicture) {
  const struct {
    const char* name;
    bool losslessFirst;              // Lossless mode before turning
    std::vector<const char*> turns;  // the commands, in order
    bool losslessAfter;              // Lossless mode chosen after turning
    int code;                        // the one rotation entry the list then holds
  } cases[] = {
      {"clockwise in Lossless mode", true, {"ModifyRot90RAction"}, false, kRotateClockwise},
      {"two clockwise turns make a half turn",
       false,
       {"ModifyRot90RAction", "ModifyRot90RAction"},
       false,
       kRotateHalf},
      {"counter-clockwise, then Lossless",
       false,
       {"ModifyRot90LAction"},
       true,
       kRotateCounterClockwise},
      {"half turn and counter-clockwise in Lossless mode",
       true,
       {"ModifyRot180Action", "ModifyRot90LAction"},
       false,
       kRotateClockwise},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const auto source = MakeJPEG(dir, 96, 64);
    const std::vector<std::uint8_t> sourceBytes = FileBytes(source);
    TMainForm main;
    main.show();
    TImageForm* form = main.OpenImageFile(QString::fromStdString(source.string()));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitForResult(*form));
    if (c.losslessFirst) main.Action("ModeLosslessComprAction")->trigger();
    for (const char* turn : c.turns) {
      ASSERT_TRUE(WaitUntil([&] { return !form->Busy() && main.Action(turn)->isEnabled(); }));
      main.Action(turn)->trigger();
    }
    if (c.losslessAfter) {
      ASSERT_TRUE(WaitUntil([&] { return main.Action("ModeLosslessComprAction")->isEnabled(); }));
      main.Action("ModeLosslessComprAction")->trigger();
    }
    const TModifyImage& list = form->Image().Modifications;
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Entry(1).ModifyType, kModRotate);
    EXPECT_EQ(list.Entry(1).Value1, c.code);

    const std::vector<std::uint8_t> saved = SaveResult(*form, dir, "saved.jpg");
    const TBitmap picture = test::DecodePixels(saved);
    const TBitmap expected = RotateBitmap(DescribeBitmap(test::DecodePixels(sourceBytes)), c.code);
    ASSERT_EQ(picture.Width(), expected.Width());
    ASSERT_EQ(picture.Height(), expected.Height());
    const bool lossless = c.losslessFirst || c.losslessAfter;
    if (lossless) {
      EXPECT_TRUE(LumaCoefficientsTurned(test::ReadCoefficients(sourceBytes),
                                         test::ReadCoefficients(saved), c.code));
    }
    // Re-encoded or not, the saved picture is the turned source.
    EXPECT_LT(MeanDifference(picture, expected), lossless ? 0.5 : 4.0);
  }
}

TEST_F(GeometryCommandsTest, CropPanelSizesAndProportionsCutTheSavedPicture) {
  const struct {
    const char* name;
    int aspect;  // chosen in the panel's list
    const char* width;
    const char* height;  // typed into the fields (empty: untouched)
    int w, h;            // the frame and then the saved picture
  } cases[] = {
      // Larger than the picture: two sides that exceed shrink by one factor (427/9000).
      {"frame larger than the picture", 0, "5000", "9000", 237, 427},
      {"one side larger than the picture", 0, "900", "200", 640, 200},
      // From the remembered half of the picture, the 3:2 preset keeps the longer side.
      {"three by two", 3, "", "", 320, 213},
      {"three by two, then a width", 3, "600", "", 600, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("100")},
                         {QStringLiteral("CropAspect"), QStringLiteral("0")},
                         {QStringLiteral("CropWidth"), QStringLiteral("320")},
                         {QStringLiteral("CropHeight"), QStringLiteral("214")}});
    const test::TempDir dir;
    const auto photo =
        test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "sklearn_china.jpg");
    TMainForm main;
    main.show();
    TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitForResult(*form));
    const TBitmap before = form->SourceBitmap().Clone();
    ASSERT_EQ(before.Width(), 640);
    EXPECT_FALSE(main.Action("EditApplyAction")->isEnabled());

    main.Action("EditCropAction")->trigger();
    ASSERT_EQ(form->Tool(), kToolCrop);
    EXPECT_EQ(main.InterfaceMode(), TMainForm::kModeCorrection);
    auto* panel = main.findChild<TCropPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(main.Toolbar("CorrectionToolbar")->isVisible());
    panel->AspectBox->setCurrentIndex(c.aspect);
    emit panel->AspectBox->activated(c.aspect);
    for (const auto& [edit, text] :
         {std::pair{panel->WidthEdit, c.width}, {panel->HeightEdit, c.height}}) {
      if (*text == '\0') continue;
      edit->setFocus();
      edit->selectAll();
      QTest::keyClicks(edit, QString::fromLatin1(text));
    }
    const TRect frame = form->CropFrame().State().Rect();
    EXPECT_EQ(frame.Width(), c.w);
    EXPECT_EQ(frame.Height(), c.h);
    ASSERT_TRUE(main.Action("EditApplyAction")->isEnabled());
    main.Action("EditApplyAction")->trigger();

    // The source is now the frame's part of the old picture, and the window compresses again.
    EXPECT_EQ(main.InterfaceMode(), TMainForm::kModeCompression);
    const TBitmap& after = form->SourceBitmap();
    ASSERT_EQ(after.Width(), c.w);
    ASSERT_EQ(after.Height(), c.h);
    for (int y = 0; y < c.h; ++y) {
      ASSERT_EQ(0, std::memcmp(after.ScanLine(y), before.ScanLine(frame.Top + y) + 3 * frame.Left,
                               3 * static_cast<std::size_t>(c.w)));
    }
    EXPECT_EQ(form->Image().Modifications.Entry(1).ModifyType, kModCrop);
    EXPECT_FALSE(form->LosslessAllowed());
    const test::TDecodedJPEG saved = test::ReadCoefficients(SaveResult(*form, dir, "cut.jpg"));
    EXPECT_EQ(saved.Width, c.w);
    EXPECT_EQ(saved.Height, c.h);
  }
}

TEST_F(GeometryCommandsTest, RedEyeMarksCorrectTheSavedPictureAndIgnorePointsOutside) {
  // A red pupil of radius 5 at (60, 50) on a skin tone, whose red the rule only lowers.
  TBitmap picture = test::MakeFlat(200, 150, 0x7896C8);  // R 200, G 150, B 120
  for (int y = 45; y <= 55; ++y) {
    for (int x = 55; x <= 65; ++x) {
      if ((x - 60) * (x - 60) + (y - 50) * (y - 50) <= 25) {
        std::uint8_t* p = picture.ScanLine(y) + 3 * x;
        p[0] = 10, p[1] = 10, p[2] = 230;
      }
    }
  }
  const test::TempDir dir;
  const auto path = dir.Path() / "eyes.bmp";
  WriteFile(path, EncodeBMP(picture));
  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(path.string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForResult(*form));
  main.Action("ModifyRedEyesAction")->trigger();
  ASSERT_EQ(form->Tool(), kToolRedEye);
  auto* panel = main.findChild<TRedEyePanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Radius(), 8);  // the remembered radius

  // Points outside the picture make no mark, and nothing waits for Apply.
  for (const QPoint outside : {QPoint(-1, 20), QPoint(200, 20), QPoint(30, 150)}) {
    SCOPED_TRACE(testing::Message() << outside.x() << "," << outside.y());
    EXPECT_FALSE(form->RedEyes().AddMark(outside.x(), outside.y(), panel->Radius()));
  }
  main.UpdateCommands();
  EXPECT_FALSE(main.Action("EditApplyAction")->isEnabled());

  // Pressing on the picture moves the preview box; a click in the box marks the eye.
  form->RedEyes().CentrePreview(QPoint(40, 40));
  const TRect box = form->RedEyes().PreviewRect();
  QTest::mouseClick(panel->Preview, Qt::LeftButton, {},
                    QPoint((60 - box.Left) * TRedEyeTool::kPreviewScale + 1,
                           (50 - box.Top) * TRedEyeTool::kPreviewScale + 1));
  ASSERT_EQ(form->RedEyes().Marks().size(), 1u);
  EXPECT_EQ(form->RedEyes().Marks().front(), (TRedEye{60, 50, 8}));
  main.UpdateCommands();
  ASSERT_TRUE(main.Action("EditApplyAction")->isEnabled());
  main.Action("EditApplyAction")->trigger();

  const TBitmap& source = form->SourceBitmap();
  const std::uint8_t* pupil = source.ScanLine(50) + 3 * 60;
  EXPECT_EQ(pupil[0], pupil[2]);
  EXPECT_EQ(pupil[1], pupil[2]);
  EXPECT_LT(pupil[2], 100);
  // Skin inside the mark's circle: f = 162 <= round(0.86 * 200), so only its red drops to 180.
  EXPECT_EQ(source.ScanLine(50)[3 * 54 + 2], 180);
  // Outside the circle nothing changed.
  EXPECT_EQ(0, std::memcmp(source.ScanLine(100), picture.ScanLine(100), 3 * 200));
  EXPECT_EQ(form->Image().Modifications.Entry(1).ModifyType, kModRedEyes);
  EXPECT_TRUE(form->RedEyes().Marks().empty());

  main.SetInterfaceMode(TMainForm::kModeCompression);
  const TBitmap saved = test::DecodePixels(SaveResult(*form, dir, "eyes.jpg"));
  const std::uint8_t* savedPupil = saved.ScanLine(50) + 3 * 60;
  EXPECT_LE(std::abs(savedPupil[2] - savedPupil[1]), 12);
  EXPECT_LT(savedPupil[2], 110);
}

TEST_F(GeometryCommandsTest, DeleteKeysTakeBackRedEyeMarksNotAreas) {
  const TBitmap picture = test::MakePhotoLike(200, 120, 3);
  const test::TempDir dir;
  const auto path = dir.Path() / "eyes.bmp";
  WriteFile(path, EncodeBMP(picture));
  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(path.string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForResult(*form));
  TSelUnit area;
  area.BegX = 10, area.BegY = 10, area.EndX = 50, area.EndY = 40, area.Complete = 1;
  form->Image().SelUnits.Add(area);
  QTest::keySequence(&main, QKeySequence(QStringLiteral("Ctrl+E")));
  ASSERT_EQ(form->Tool(), kToolRedEye);
  TRedEyeTool& tool = form->RedEyes();
  ASSERT_TRUE(tool.AddMark(60, 50, 6));
  ASSERT_TRUE(tool.AddMark(140, 60, 6));
  ASSERT_TRUE(tool.AddMark(70, 60, 6));  // a new mark whose square overlaps the first one's
  main.UpdateCommands();
  ASSERT_TRUE(main.Action("SelDelAction")->isEnabled());

  const auto same = [](const TBitmap& a, const TBitmap& b) {
    for (int y = 0; y < a.Height(); ++y) {
      if (std::memcmp(a.ScanLine(y), b.ScanLine(y), 3 * static_cast<std::size_t>(a.Width())) != 0)
        return false;
    }
    return true;
  };
  // The picture as the tool shows it with only the first two marks.
  TBitmap expected = picture.Clone();
  TRedEyeList replay(picture, expected);
  replay.AddRedEye(60, 50, 6);
  replay.AddRedEye(140, 60, 6);

  ASSERT_EQ(tool.Marks().size(), 3u);
  QTest::keySequence(&main, QKeySequence(QStringLiteral("Ctrl+D")));
  ASSERT_EQ(tool.Marks().size(), 2u);
  EXPECT_EQ(tool.Marks().back(), (TRedEye{140, 60, 6}));
  EXPECT_TRUE(same(tool.Result(), expected));
  EXPECT_EQ(form->Image().SelUnits.Count(), 1);

  QTest::keySequence(&main, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
  EXPECT_TRUE(tool.Marks().empty());
  EXPECT_TRUE(same(tool.Result(), picture));
  EXPECT_EQ(form->Image().SelUnits.Count(), 1);
  main.UpdateCommands();
  EXPECT_FALSE(main.Action("SelDelAction")->isEnabled());
  EXPECT_FALSE(main.Action("EditApplyAction")->isEnabled());
}

}  // namespace
}  // namespace qvl
