// ThreadPriority: the five steps of the compression priority setting ("ComprPriority") applied
// to the calling thread. Linux gives every thread its own nice value, inherited from the thread
// that started it; the steps move it from there.
#pragma once

namespace qvl {

inline constexpr int kNormalPriority = 2;

// The nice offset of priority `level`: 0 lowest, 1 low, 3 high, 4 highest; any other value
// (2 is the setting's default) keeps the inherited priority.
int NiceOffsetOfPriority(int level);

// Moves the calling thread's nice value by NiceOffsetOfPriority(level), within -20..19. Lowering
// the priority always works; raising it needs a right most users lack, and without it the
// thread keeps its inherited priority. Returns whether the priority is now the one asked for.
bool SetCurrentThreadPriority(int level);

}  // namespace qvl
