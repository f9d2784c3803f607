// The worker pool: every task runs once, helpers really run tasks beside the caller, a
// helper's exception reaches the caller, and calls from several threads share the pool.
#include "base/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qvl {
namespace {

// Runs two tasks that each wait (up to a few seconds) until both have started, so they must
// run on two threads at once; `onOther` runs in the task that is not on the calling thread.
void RunSideBySide(const std::function<void()>& onOther) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> started{0};
  RunTasks(2, [&](int) {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (started.load() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(started.load(), 2) << "the two tasks never ran at the same time";
    if (std::this_thread::get_id() != caller) onOther();
  });
}

TEST(WorkerPool, EveryTaskRunsOnceEvenWithCallsFromSeveralThreads) {
  constexpr int kTasks = 200;
  std::vector<std::atomic<int>> runs(2 * kTasks);
  auto call = [&runs](int offset) {
    RunTasks(kTasks, [&runs, offset](int i) { ++runs[static_cast<std::size_t>(offset + i)]; });
  };
  std::thread other(call, kTasks);
  call(0);
  other.join();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].load(), 1);
  }
}

TEST(WorkerPool, AHelpersExceptionReachesTheCallerAndThePoolGoesOn) {
  EXPECT_THROW(RunSideBySide([] { throw std::runtime_error("helper failed"); }),
               std::runtime_error);
  bool helperRan = false;
  RunSideBySide([&helperRan] { helperRan = true; });
  EXPECT_TRUE(helperRan);
}

TEST(WorkerPool, PartCountFollowsTheSetting) {
  SetWorkParts(3);
  EXPECT_EQ(WorkParts(), 3);
  SetWorkParts(0);
  EXPECT_EQ(WorkParts(), std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace qvl
