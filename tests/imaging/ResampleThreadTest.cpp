// TResampleEngine: a run on its own thread, progress through the invoker, silent
// cancellation and failures reported by flags.
#include "imaging/ResampleThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "imaging/ResampleProc.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// An invoker that counts its calls and runs them directly (on the engine's thread).
struct TCountingInvoker {
  std::atomic<int> calls{0};
  TMainThreadInvoker Get() {
    return [this](const std::function<void()>& call) {
      ++calls;
      call();
    };
  }
};

TEST(ResampleEngine, RunsToTheEndAndReportsThroughTheInvoker) {
  const TBitmap src = test::MakePhotoLike(640, 480, 3);
  TBitmap dst(320, 240);
  TCountingInvoker invoker;
  std::vector<std::pair<int, int>> reports;  // (stage, percent)
  std::atomic<bool> done{false};
  std::thread::id doneThread;
  {
    TResampleEngine engine(
        src, dst, kMethodBicubicHQ, 256,
        [&](TResampleEngine&, int stage, int percent) { reports.emplace_back(stage, percent); },
        [&](TResampleEngine& sender) {
          EXPECT_FALSE(sender.Failed());
          EXPECT_FALSE(sender.Cancelled());
          doneThread = std::this_thread::get_id();
          done = true;
        },
        invoker.Get());
    engine.WaitFor();
    EXPECT_FALSE(engine.Failed());
    EXPECT_FALSE(engine.Cancelled());
  }
  EXPECT_TRUE(done);
  EXPECT_NE(doneThread, std::this_thread::get_id());
  ASSERT_FALSE(reports.empty());  // the first report always passes
  EXPECT_EQ(reports.front().first, kStageResampling);
  EXPECT_GE(invoker.calls, static_cast<int>(reports.size()) + 1);  // reports + completion

  TBitmap expected(320, 240);
  ResampleBitmap(src, expected, kMethodBicubicHQ, 256);
  EXPECT_EQ(dst, expected);
}

TEST(ResampleEngine, TerminateCancelsSilently) {
  const TBitmap src = test::MakePhotoLike(1200, 900, 5);
  TBitmap dst(2400, 1800);
  std::atomic<bool> cancelledInHandler{false}, failedInHandler{false};
  std::atomic<int> reports{0};
  std::atomic<bool> release{false};
  TResampleEngine engine(
      src, dst, kMethodMitchell, 256,
      [&](TResampleEngine&, int, int) {
        ++reports;
        while (!release) std::this_thread::yield();  // hold the run at its first report
      },
      [&](TResampleEngine& sender) {
        cancelledInHandler = sender.Cancelled();
        failedInHandler = sender.Failed();
      },
      InvokeDirectly);
  while (reports == 0) std::this_thread::yield();
  engine.Terminate();
  release = true;
  engine.WaitFor();
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_TRUE(engine.Failed());
  EXPECT_TRUE(cancelledInHandler);
  EXPECT_TRUE(failedInHandler);
  EXPECT_EQ(reports, 1);  // once cancelled, no more reports reach the owner
}

TEST(ResampleEngine, BadInputFailsWithoutCancelling) {
  const TBitmap src;  // empty
  TBitmap dst(10, 10);
  std::atomic<bool> doneCalled{false};
  TResampleEngine engine(src, dst, kMethodBSpline, 256, {},
                         [&](TResampleEngine&) { doneCalled = true; }, {});
  engine.WaitFor();
  EXPECT_TRUE(engine.Failed());
  EXPECT_FALSE(engine.Cancelled());
  EXPECT_TRUE(doneCalled);
}

TEST(ResampleEngine, DestroyingARunningEngineCancelsAndWaits) {
  // A long run (far more than one 120 ms report interval): the destructor's stop request is
  // seen at the next report, and the completion handler has run when the destructor returns.
  const TBitmap src = test::MakePhotoLike(1000, 1000, 2);
  TBitmap dst(3000, 3000);
  std::atomic<bool> doneCalled{false}, cancelled{false};
  {
    TResampleEngine engine(
        src, dst, kMethodBell, 256, {},
        [&](TResampleEngine& sender) {
          cancelled = sender.Cancelled();
          doneCalled = true;
        },
        InvokeDirectly);
  }
  EXPECT_TRUE(doneCalled);
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace qvl
