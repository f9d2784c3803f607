// TProgressThrottle: lets a progress report through at most once per interval, so that a worker
// reports often in its loops without flooding the main thread.
#pragma once

#include <chrono>

namespace qvl {

class TProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // With `firstStartsClock` the first call only starts the clock and is held back (reports of
  // work that ends within one interval are never shown); otherwise the first call passes.
  explicit TProgressThrottle(std::chrono::milliseconds interval, bool firstStartsClock = false)
      : interval_(interval), firstStartsClock_(firstStartsClock) {}

  // True when a report made now should go out; a forced report always goes out and restarts
  // the interval.
  bool Due(bool force = false) {
    const Clock::time_point now = Clock::now();
    if (!started_) {
      started_ = true;
      last_ = now;
      return force || !firstStartsClock_;
    }
    if (!force && now - last_ < interval_) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::milliseconds interval_;
  bool firstStartsClock_;
  bool started_ = false;
  Clock::time_point last_{};
};

}  // namespace qvl
