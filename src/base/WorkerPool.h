// WorkerPool: a small process-wide pool of helper threads that one piece of work (a compression
// pass, say) is split over. The caller always takes part in its own work, so a call never waits
// for helpers busy elsewhere to start it, and calls may come from several threads at once.
#pragma once

#include <functional>

namespace qvl {

// Into how many parts work that can be split is cut: the number of hardware threads unless set.
// A part count of 1 keeps everything on the calling thread.
int WorkParts();
// Sets the part count for every later split (0: back to the number of hardware threads);
// tests compare the results of different counts, and benchmarks measure them.
void SetWorkParts(int parts);

// Runs task(0), ..., task(count - 1), each once, on the calling thread and the pool's helpers,
// and returns when all have ended. A task's exception is raised here once every started task has
// ended (tasks not yet started are then skipped); of several, the first one raised.
// Tasks must not report to the window thread: only the calling thread may.
void RunTasks(int count, const std::function<void(int)>& task);

// Inside a task: true once another task of the same RunTasks call has failed, so that a long
// task can stop early (its result is not used).
bool TaskOfThisRunFailed();

}  // namespace qvl
