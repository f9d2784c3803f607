// MainThreadCalls: how workers reach the windows' thread — the Qt "run on the main thread and
// wait" invoker the engine's threads are given, and waiting on the main thread while they finish.
#pragma once

#include <functional>

#include "base/MainThreadInvoker.h"

class QObject;

namespace qvl {

// Runs a call on `context`'s thread and waits for it; runs it at once when already there. The
// worker must not call it while that thread waits for the worker without processing events.
TMainThreadInvoker QtMainThreadInvoker(QObject* context);

// Waits until `done` holds, processing the event queue meanwhile (so that workers blocked in
// the invoker above can finish).
void ProcessEventsUntil(const std::function<bool()>& done);

}  // namespace qvl
