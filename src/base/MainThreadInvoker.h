// The one way a worker thread reaches the main thread: a function that runs a call there and
// waits for it to finish. The windows pass a queued, blocking invoker; the command line and
// tests pass one that calls directly.
#pragma once

#include <functional>

namespace qvl {

using TMainThreadInvoker = std::function<void(const std::function<void()>& call)>;

// Runs the call on the calling thread.
inline void InvokeDirectly(const std::function<void()>& call) { call(); }

}  // namespace qvl
