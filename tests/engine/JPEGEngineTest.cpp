// The background compression engine: its job stages, progress through the invoker, cancel.
#include "engine/JPEGEngine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "engine/JPEGImage.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// Stands in for the window thread: runs each call on the calling thread and records it.
struct TDirectInvoker {
  std::mutex Lock;
  std::vector<std::pair<int, int>> Progress;  // (stage, percent)
  bool Ended = false;

  TMainThreadInvoker Invoker() {
    return [this](const std::function<void()>& call) {
      std::lock_guard<std::mutex> guard(Lock);
      call();
    };
  }
};

TEST(JPEGEngine, CompressesThenDecodesAndReportsThroughTheInvoker) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(800, 600));
  TDirectInvoker owner;
  TJPEGEngine engine(
      image, -1,
      [&owner](TJPEGEngine&, int stage, int percent) {
        owner.Progress.emplace_back(stage, percent);
      },
      owner.Invoker());
  engine.Start([&owner](TJPEGEngine&) { owner.Ended = true; });
  engine.Wait();
  EXPECT_TRUE(owner.Ended);
  EXPECT_FALSE(engine.Aborted());
  EXPECT_TRUE(image.HasJPEG());
  ASSERT_FALSE(owner.Progress.empty());
  EXPECT_EQ(owner.Progress.front().first, kStageCompressing);
  EXPECT_EQ(owner.Progress.back().first, kStageDecompressing);
  EXPECT_EQ(image.OnProgress, nullptr);
}

TEST(JPEGEngine, StopDuringCompressionKeepsTheEarlierBytesAndSetsAborted) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(3000, 2000));
  image.Compress();
  const auto before = image.Data();
  // A wide prefilter makes the pass last several of the 120 ms periods between reports.
  image.Base.ActiveFilter = 3;
  image.Base.FilterRadius = 9;
  TDirectInvoker owner;
  TJPEGEngine engine(image, -1, nullptr, owner.Invoker());
  engine.Terminate();  // the stop is honoured at the pass's first progress report
  engine.Start([&owner](TJPEGEngine&) { owner.Ended = true; });
  engine.Wait();
  EXPECT_TRUE(owner.Ended);
  EXPECT_TRUE(engine.Aborted());
  EXPECT_EQ(image.Data(), before);
}

TEST(JPEGEngine, StopDuringDecodingLetsTheDecodingFinish) {
  const TBitmap original = test::MakePhotoLike(640, 480);
  TJPEGImage image;
  image.Assign(original.Clone());
  TDirectInvoker owner;
  TJPEGEngine* self = nullptr;
  TJPEGEngine engine(
      image, -1,
      [&self](TJPEGEngine&, int stage, int) {
        if (stage == kStageDecompressing) self->Terminate();
      },
      owner.Invoker());
  self = &engine;
  engine.Start([&owner](TJPEGEngine&) { owner.Ended = true; });
  engine.Wait();
  EXPECT_FALSE(engine.Aborted());
  EXPECT_TRUE(image.HasJPEG());
  EXPECT_EQ(engine.Percent(), 100);
  EXPECT_FALSE(image.Bitmap() == original) << "the bitmap holds the decoded result";
}

TEST(JPEGEngine, EmptyPictureEndsWithoutBytesOrError) {
  TJPEGImage image;
  TDirectInvoker owner;
  TJPEGEngine engine(image, -1, nullptr, owner.Invoker());
  engine.Start([&owner](TJPEGEngine&) { owner.Ended = true; });
  engine.Wait();
  EXPECT_TRUE(owner.Ended);
  EXPECT_FALSE(engine.Aborted());
  EXPECT_FALSE(image.HasJPEG());
}

TEST(JPEGEngine, ModificationJobAppliesTheEntry) {
  TJPEGImage image;
  image.Assign(test::MakeFlat(16, 8, 0x404040));
  image.Modifications.AddModifier(kModBrightness, 100, 0, 0, false, false);
  image.Modifications.SetWorkingSource(&image.Bitmap());
  image.Modifications.SetResult(&image.Bitmap());
  TDirectInvoker owner;
  TJPEGEngine engine(image, 1, nullptr, owner.Invoker());
  engine.Start([&owner](TJPEGEngine&) { owner.Ended = true; });
  engine.Wait();
  EXPECT_EQ(engine.CurrentStage(), kStageModifying);
  EXPECT_EQ(image.Modifications.Entry(1).Applied, 1);
  EXPECT_EQ(image.Bitmap().ScanLine(0)[0], 0x60);  // 64 * 1.5
}

}  // namespace
}  // namespace qvl
