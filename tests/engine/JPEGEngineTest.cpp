// The background compression engine: its job stages on its own snapshot of the image, progress
// through the invoker, and how soon a stop ends the job.
#include "engine/JPEGEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/JPEGImage.h"
#include "engine/JobSnapshot.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using Clock = std::chrono::steady_clock;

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

TEST(JPEGEngine, CompressesThenDecodesItsSnapshotAndReportsThroughTheInvoker) {
  const TBitmap picture = test::MakePhotoLike(800, 600);
  TJPEGImage image;
  image.SetSourceBitmap(&picture);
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
  ASSERT_FALSE(owner.Progress.empty());
  EXPECT_EQ(owner.Progress.front().first, kStageCompressing);
  EXPECT_EQ(owner.Progress.back().first, kStageDecompressing);
  // The result stays with the job until the owner takes it.
  EXPECT_FALSE(image.HasJPEG());
  const TBitmap decoded = HandBackCompression(engine.Job(), image);
  EXPECT_TRUE(image.HasJPEG());
  EXPECT_EQ(decoded.Width(), 800);
  EXPECT_EQ(decoded.Height(), 600);
}

TEST(JPEGEngine, StopBeforeTheFirstRowKeepsTheEarlierBytesAndSetsAborted) {
  const TBitmap picture = test::MakePhotoLike(640, 480);
  TJPEGImage image;
  image.SetSourceBitmap(&picture);
  image.Compress();
  const auto before = image.Data();
  image.Base.LumQuality = 10;
  TDirectInvoker owner;
  TJPEGEngine engine(image, -1, nullptr, owner.Invoker());
  engine.Terminate();
  engine.Start([&owner](TJPEGEngine&) { owner.Ended = true; });
  engine.Wait();
  EXPECT_TRUE(owner.Ended);
  EXPECT_TRUE(engine.Aborted());
  EXPECT_EQ(engine.Job().Data(), before);
}

TEST(JPEGEngine, EmptyPictureEndsWithoutBytesOrError) {
  TJPEGImage image;
  TDirectInvoker owner;
  TJPEGEngine engine(image, -1, nullptr, owner.Invoker());
  engine.Start([&owner](TJPEGEngine&) { owner.Ended = true; });
  engine.Wait();
  EXPECT_TRUE(owner.Ended);
  EXPECT_FALSE(engine.Aborted());
  EXPECT_FALSE(engine.Job().HasJPEG());
}

TEST(JPEGEngine, ModificationJobCorrectsTheImagesPictureIntoItsOwn) {
  const TBitmap picture = test::MakeFlat(16, 8, 0x404040);
  TJPEGImage image;
  image.SetSourceBitmap(&picture);
  image.Modifications.AddModifier(kModBrightness, 100, 0, 0, false, false);
  image.Modifications.AddModifier(kModBrightness, 50, 0, 0, false, false);
  for (const bool changedMeanwhile : {false, true}) {
    SCOPED_TRACE(changedMeanwhile ? "entry changed during the job" : "entry unchanged");
    image.Modifications.Entry(2).Applied = 0;
    image.Modifications.Entry(2).Value1 = 100;
    TDirectInvoker owner;
    TJPEGEngine engine(image, 2, nullptr, owner.Invoker());
    engine.Start([&owner](TJPEGEngine&) { owner.Ended = true; });
    engine.Wait();
    EXPECT_EQ(engine.CurrentStage(), kStageModifying);
    if (changedMeanwhile) image.Modifications.Entry(2).Value1 = 20;
    const TBitmap corrected = HandBackModification(engine.Job(), 2, image);
    EXPECT_EQ(corrected.ScanLine(0)[0], 0x60);  // 64 * 1.5
    EXPECT_EQ(picture.ScanLine(0)[0], 0x40) << "the picture itself is only read";
    EXPECT_EQ(image.Modifications.Entry(2).Applied, changedMeanwhile ? 0 : 1);
    EXPECT_EQ(image.Modifications.Entry(1).Applied, 0);
  }
}

// Milliseconds from a stop, `offsetMs` after the job's first report of `stage`, to its end
// notification; a negative answer when the job ended before the stop.
double StopToEndMs(const TBitmap& picture, const std::function<void(TJPEGImage&)>& set, int stage,
                   int offsetMs) {
  TJPEGImage image;
  image.SetSourceBitmap(&picture);
  set(image);
  std::atomic<bool> reached{false};
  std::atomic<bool> ended{false};
  Clock::time_point end;
  TJPEGEngine engine(
      image, -1, [&reached, stage](TJPEGEngine&, int at, int) { reached = reached || at == stage; },
      InvokeDirectly);
  engine.Start([&](TJPEGEngine&) {
    end = Clock::now();
    ended = true;
  });
  while (!reached && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
  const Clock::time_point stop = Clock::now();
  engine.Terminate();
  engine.Wait();
  if (!engine.Aborted()) return -1;
  return std::chrono::duration<double, std::milli>(end - stop).count();
}

// A sanitizer build does the same rows many times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kBuildSlowness = 25;
#else
constexpr double kBuildSlowness = 1;
#endif

// How many times over the machine is asked for now (1 when idle): a thread waits its turn that
// much longer.
double LoadFactor() {
  double load = 0;
  if (getloadavg(&load, 1) != 1) return 1;
  return std::max(1.0, load / std::max(1u, std::thread::hardware_concurrency()));
}

// Each kind of job is stopped at several points of a 12-megapixel picture. A stop takes
// effect at the next block row or decoded row, a few milliseconds on an idle machine: the
// median must stay within 50 ms and the worst within 250 ms, times the machine's load (and the
// slowness of a sanitizer build).
TEST(JPEGEngine, StopEndsEveryKindOfJobWithinFiftyMilliseconds) {
  const TBitmap picture = test::MakePhotoLike(4000, 3000);
  struct TJobCase {
    const char* Name;
    int Stage;
    std::function<void(TJPEGImage&)> Set;
  };
  const TJobCase cases[] = {
      {"one pass", kStageCompressing, [](TJPEGImage&) {}},
      {"target search", kStageCompressing,
       [](TJPEGImage& i) {
         i.TargetOn = true;
         i.TargetKind = kTargetSize;
         i.SetTargetSize(100);
       }},
      {"trellis pass", kStageCompressing, [](TJPEGImage& i) { i.RateDistortionOptimization = 1; }},
      {"decoding", kStageDecompressing, [](TJPEGImage& i) { i.ProgressiveEncoding = 1; }},
  };
  for (const TJobCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<double> samples;
    for (const int offset : {0, 9, 17, 29, 41}) {
      const double ms = StopToEndMs(picture, c.Set, c.Stage, offset);
      if (ms >= 0) samples.push_back(ms);
    }
    ASSERT_FALSE(samples.empty()) << "every job ended before its stop";
    std::sort(samples.begin(), samples.end());
    const double load = LoadFactor() * kBuildSlowness;
    std::printf("stop to end, %s: median %.1f ms, worst %.1f ms (%zu stops, load x%.1f)\n", c.Name,
                samples[samples.size() / 2], samples.back(), samples.size(), load);
    EXPECT_LE(samples[samples.size() / 2], 50.0 * load);
    EXPECT_LE(samples.back(), 250.0 * load);
  }
}

}  // namespace
}  // namespace qvl
