// TExtTimer: the main window's clock. A low-priority thread wakes every 10 ms and, once more
// than the tick interval has passed since its last tick, runs the tick on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/MainThreadInvoker.h"

namespace qvl {

// Runs on its own thread at the lowest priority; each tick runs on the main thread through the
// invoker while the clock thread waits for it, so ticks never overlap.
class TExtTimer {
 public:
  TExtTimer(std::function<void()> onTick, TMainThreadInvoker invoker,
            std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  ~TExtTimer();
  TExtTimer(const TExtTimer&) = delete;
  TExtTimer& operator=(const TExtTimer&) = delete;

  // Ends the clock and waits for its thread. Called on the main thread: it keeps processing
  // the main thread's events meanwhile, so a tick already on its way cannot dead-lock.
  void Stop();

 private:
  void Run(const std::stop_token& stop);

  std::function<void()> onTick_;
  TMainThreadInvoker invoker_;
  std::chrono::milliseconds interval_;
  std::atomic<bool> finished_{false};
  std::jthread thread_;
};

// Milliseconds of a monotonic clock, the "system tick" the change delay is measured in.
std::int64_t TickCount();

}  // namespace qvl
