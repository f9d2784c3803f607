// A profile whose modification list holds steps a window carries out on its picture: resampling,
// rotation and corrections replay before the compression and show in the saved file; crop and
// red-eye steps open their tools instead.
#include <gtest/gtest.h>
#include <QAction>

#include <filesystem>

#include "base/Orientation.h"
#include "engine/JPEGImage.h"
#include "engine/JPEGProfile.h"
#include "engine/ProfileFile.h"
#include "imaging/BitmapFile.h"
#include "imaging/ResizeRequest.h"
#include "shell/ImageForm.h"
#include "shell/MainForm.h"
#include "shell/ShellTestSupport.h"
#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::WaitUntil;

class ProfileReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("100")},
                         {QStringLiteral("WarnToSave"), QStringLiteral("0")}});
  }

  // A 640 x 480 picture whose left half has the level 60 and right half 120, as a bitmap file.
  static std::filesystem::path MakeHalves(const test::TempDir& dir) {
    TBitmap picture = test::MakeFlat(640, 480, 0x787878);
    for (int y = 0; y < picture.Height(); ++y) {
      std::uint8_t* row = picture.ScanLine(y);
      for (int x = 0; x < 320; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 60;
    }
    const auto path = dir.Path() / "halves.bmp";
    test::WriteFileBytes(path, EncodeBMP(picture));
    return path;
  }

  // A profile file whose list holds `steps`, oldest first.
  static QString WriteProfile(const test::TempDir& dir, const std::vector<TModifyEntry>& steps,
                              const TResizeRecord& resize = {}) {
    TJPEGImage image;
    for (const TModifyEntry& step : steps) {
      image.Modifications.AddModifier(step.ModifyType, step.Value1, step.Value2, step.Value3, true,
                                      false);
    }
    image.ResizeRequest = resize;
    image.MatchMask |= kMatchResize | kMatchRotation | kMatchModifications;
    const auto path = dir.Path() / "steps.qvp";
    SaveProfile(image, path);
    return QString::fromStdString(path.string());
  }

  static bool Settled(const TImageForm& form) {
    return form.HasResult() && !form.Busy() && form.ChangeCounter() == 0;
  }
};

TEST_F(ProfileReplayTest, ResizeRotationAndBrightnessReplayIntoTheSavedFile) {
  const test::TempDir dir;
  TResizeRecord resize;
  resize.Width = 320;
  resize.Height = 240;
  resize.Method = kMethodLanczos3;
  resize.Fidelity = 256;
  const QString profile = WriteProfile(dir,
                                       {{.ModifyType = kModResample},
                                        {.Value1 = kRotateClockwise, .ModifyType = kModRotate},
                                        {.Value1 = 40, .ModifyType = kModBrightness}},
                                       resize);
  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(MakeHalves(dir).string()));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Settled(*form); }));
  ASSERT_TRUE(main.LoadProfileFile(profile));
  ASSERT_TRUE(WaitUntil([&] {
    return Settled(*form) && !form->Image().Modifications.HasPending() &&
           form->SourceBitmap().Width() == 240;
  }));

  const auto saved = dir.Path() / "saved.jpg";
  ASSERT_TRUE(form->Save(QString::fromStdString(saved.string())));
  const TBitmap picture = test::DecodePixels(test::ReadFileBytes(saved));
  // Resized to 320 x 240, then turned clockwise: the left half is now on top.
  ASSERT_EQ(picture.Width(), 240);
  ASSERT_EQ(picture.Height(), 320);
  // Brightness 40 scales by 1.2: 60 becomes 72 and 120 becomes 144 (away from the seam).
  const std::uint8_t* top = picture.ScanLine(40) + 3 * 120;
  const std::uint8_t* bottom = picture.ScanLine(280) + 3 * 120;
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(top[c], 72, 3);
    EXPECT_NEAR(bottom[c], 144, 3);
  }
}

TEST_F(ProfileReplayTest, PendingCropOrRedEyesOpenTheirTool) {
  const struct {
    const char* name;
    std::uint8_t kind;
    int tool;
  } cases[] = {
      {"crop", kModCrop, kToolCrop},
      {"red eyes", kModRedEyes, kToolRedEye},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const QString profile = WriteProfile(dir, {{.Value1 = 3, .ModifyType = c.kind}});
    TMainForm main;
    main.show();
    TImageForm* form = main.OpenImageFile(QString::fromStdString(MakeHalves(dir).string()));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Settled(*form); }));
    ASSERT_TRUE(main.LoadProfileFile(profile));
    ASSERT_TRUE(WaitUntil([&] { return form->Tool() == c.tool; }));
    EXPECT_EQ(main.InterfaceMode(), TMainForm::kModeCorrection);
    // The step left the list: the tool's Apply records it anew.
    EXPECT_EQ(form->Image().Modifications.FindModifier(c.kind), 0);
    EXPECT_EQ(form->SourceBitmap().Width(), 640);
  }
}

}  // namespace
}  // namespace qvl
