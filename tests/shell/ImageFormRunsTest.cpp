// An image window's compression runs on their own thread and snapshot: a change made while a
// run goes on waits for the next run, the source's facts survive the runs, a long search in
// one window does not hold up another, and Stop ends a run at once.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <cstdio>

#include "engine/JobSnapshot.h"
#include "shell/ImageForm.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::EnsureApplication;
using test::WaitUntil;

class ImageFormRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    test::ResetSettings();
  }

  // Starts a run (as the clock does) and waits for its end.
  static bool RunOnce(TImageForm& form) {
    QSignalSpy finished(&form, &TImageForm::RunFinished);
    form.CompressNow();
    return finished.count() > 0 || finished.wait(60000);
  }
};

// The bytes a run started now would write, compressed on this thread.
std::vector<std::uint8_t> BytesOfSettingsNow(const TJPEGImage& image) {
  TJPEGImage now;
  TakeJobSnapshot(image, now);
  now.Compress();
  return now.Data()->Bytes;
}

TEST_F(ImageFormRunsTest, AChangeDuringARunWaitsForTheNextRunAndTheSourceTablesStay) {
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "china.jpg");
  TImageForm form(nullptr);
  form.resize(800, 600);
  form.show();
  ASSERT_TRUE(form.LoadFile(QString::fromStdString(photo.string())));
  TJPEGImage& image = form.Image();
  const std::vector<std::uint8_t> sourceTables = image.SourceQuantTables;
  ASSERT_FALSE(sourceTables.empty());

  image.Base.LumQuality = image.Base.ChromQuality = 30;
  const std::vector<std::uint8_t> atStart = BytesOfSettingsNow(image);
  QSignalSpy finished(&form, &TImageForm::RunFinished);
  form.CompressNow();
  ASSERT_TRUE(form.Busy());
  // The level controls move while the run goes on (its end can only come through the events).
  image.Base.LumQuality = image.Base.ChromQuality = 90;
  form.MarkChanged(true);
  const std::vector<std::uint8_t> changed = BytesOfSettingsNow(image);
  ASSERT_NE(changed, atStart);
  ASSERT_TRUE(finished.wait(60000));

  EXPECT_EQ(image.Data()->Bytes, atStart);
  EXPECT_EQ(form.ResultSize(), static_cast<std::int64_t>(atStart.size()));
  EXPECT_EQ(image.Base.LumQuality, 90);
  EXPECT_EQ(form.ChangeCounter(), 1) << "the change made meanwhile is still to be compressed";
  EXPECT_EQ(image.SourceQuantTables, sourceTables);

  ASSERT_TRUE(RunOnce(form));
  EXPECT_EQ(image.Data()->Bytes, changed);
  EXPECT_EQ(form.ChangeCounter(), 0);
  EXPECT_EQ(image.SourceQuantTables, sourceTables);
}

TEST_F(ImageFormRunsTest, ALongSearchInOneWindowDoesNotDelayAnotherAndStopsAtOnce) {
  TImageForm searching(nullptr);
  TImageForm other(nullptr);
  for (TImageForm* form : {&searching, &other}) {
    form->resize(600, 400);
    form->show();
  }
  ASSERT_TRUE(searching.LoadBitmap(test::MakePhotoLike(4000, 3000), QStringLiteral("NoName1"),
                                   QStringLiteral("Test")));
  ASSERT_TRUE(other.LoadBitmap(test::MakePhotoLike(640, 480), QStringLiteral("NoName2"),
                               QStringLiteral("Test")));
  ASSERT_TRUE(RunOnce(other));

  // A trellis-coded search over twelve megapixels lasts seconds.
  TJPEGImage& image = searching.Image();
  image.TargetOn = true;
  image.TargetKind = kTargetSize;
  image.SetTargetSize(100);
  image.RateDistortionOptimization = 1;
  searching.CompressNow();
  ASSERT_TRUE(searching.Busy());

  other.Image().Base.LumQuality = 20;
  other.MarkChanged(true);
  const std::int64_t before = other.ResultSize();
  ASSERT_TRUE(RunOnce(other));
  EXPECT_NE(other.ResultSize(), before);
  EXPECT_TRUE(searching.Busy()) << "the other window's result came while the search went on";

  // The windows finish painting first (a 12-megapixel source is slow to draw on a loaded
  // machine); what is timed is the run's end.
  test::Pump(100);
  ASSERT_TRUE(searching.Busy());
  QElapsedTimer clock;
  clock.start();
  searching.Stop();
  ASSERT_TRUE(WaitUntil([&] { return !searching.Busy(); }));
  const qint64 stopMs = clock.elapsed();
  std::printf("Stop to the window idle during a 12 MP search: %lld ms\n",
              static_cast<long long>(stopMs));
  EXPECT_TRUE(searching.Stopped());
  EXPECT_FALSE(searching.HasResult());
  EXPECT_LE(stopMs, 250);
}

}  // namespace
}  // namespace qvl
