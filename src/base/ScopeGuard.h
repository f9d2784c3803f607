// TScopeGuard: runs a clean-up action when the scope ends, on every exit path, unless it was
// dismissed (the work it would undo succeeded).
#pragma once

#include <utility>

namespace qvl {

template <typename F>
class TScopeGuard {
 public:
  explicit TScopeGuard(F action) : action_(std::move(action)) {}
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  ~TScopeGuard() {
    if (active_) action_();
  }
  void Dismiss() { active_ = false; }

 private:
  F action_;
  bool active_ = true;
};

}  // namespace qvl
