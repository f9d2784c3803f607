/*
 * Drives a periodic callback from a background thread and supplies a millisecond tick count. The
 * thread polls the steady clock every 10 ms. Once more than the interval has passed, it hands the
 * callback to the invoker for the main thread. Stop asks the thread to end, processes main-thread
 * events until the thread has set finished_, and then joins it.
 */
#include "shell/RecompressClock.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "shell/MainThreadCalls.h"

namespace qvl {

namespace {

constexpr auto kWakeInterval = std::chrono::milliseconds(10);
constexpr int kLowestNice = 19;

// Lowers the calling thread alone (on Linux a nice value belongs to one thread).
void LowerThisThreadPriority() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestNice);
}

}  // namespace

std::int64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TExtTimer::TExtTimer(std::function<void()> onTick, TMainThreadInvoker invoker,
                     std::chrono::milliseconds interval)
    : onTick_(std::move(onTick)), invoker_(std::move(invoker)), interval_(interval) {
  // The thread starts at once, so all members it reads are initialised before this line.
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TExtTimer::~TExtTimer() { Stop(); }

void TExtTimer::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  ProcessEventsUntil([this] { return finished_.load(); });
  thread_.join();
}

void TExtTimer::Run(const std::stop_token& stop) {
  LowerThisThreadPriority();
  std::int64_t lastTick = TickCount();
  while (!stop.stop_requested()) {
    std::this_thread::sleep_for(kWakeInterval);
    const std::int64_t now = TickCount();
    // The interval must be strictly exceeded: with the 100 ms default, a tick runs on the first
    // wake at least 101 ms after the last one.
    if (std::llabs(now - lastTick) <= interval_.count()) continue;
    lastTick = now;
    // Checked again because a stop may have been requested during the sleep.
    if (!stop.stop_requested()) invoker_(onTick_);
  }
  finished_ = true;
}

}  // namespace qvl
