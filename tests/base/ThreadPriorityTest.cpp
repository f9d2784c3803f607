// The compression priority steps applied to a worker thread: its own nice value moves, its
// starter's does not.
#include "base/ThreadPriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace qvl {
namespace {

int OwnNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

// Runs SetCurrentThreadPriority(level) on a new thread; gives that thread's nice value after it
// and whether the call reported success.
std::pair<int, bool> NiceOfWorkerAt(int level) {
  std::pair<int, bool> seen{};
  std::thread([&] {
    const bool set = SetCurrentThreadPriority(level);
    seen = {OwnNice(), set};
  }).join();
  return seen;
}

TEST(ThreadPriority, EachStepMovesOnlyTheWorkersNiceValue) {
  const int starter = OwnNice();
  for (int level : {0, 1, 2, 7}) {
    SCOPED_TRACE(level);
    const auto [nice, set] = NiceOfWorkerAt(level);
    EXPECT_TRUE(set);
    EXPECT_EQ(nice, std::min(starter + NiceOffsetOfPriority(level), 19));
    EXPECT_EQ(OwnNice(), starter);
  }
  EXPECT_GT(NiceOffsetOfPriority(0), NiceOffsetOfPriority(1));
  EXPECT_EQ(NiceOffsetOfPriority(2), 0);
}

TEST(ThreadPriority, RaisingWithoutTheRightKeepsTheInheritedPriority) {
  const int starter = OwnNice();
  for (int level : {3, 4}) {
    SCOPED_TRACE(level);
    const auto [nice, set] = NiceOfWorkerAt(level);
    // Either raised by the offset (with the right to) or left as inherited, never lowered.
    EXPECT_EQ(nice, set ? std::max(starter + NiceOffsetOfPriority(level), -20) : starter);
  }
}

}  // namespace
}  // namespace qvl
