#include "base/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qvl {

int NiceOffsetOfPriority(int level) {
  switch (level) {
    case 0:
      return 15;
    case 1:
      return 5;
    case 3:
      return -5;
    case 4:
      return -10;
    default:
      return 0;
  }
}

bool SetCurrentThreadPriority(int level) {
  const int offset = NiceOffsetOfPriority(level);
  if (offset == 0) return true;
  // With PRIO_PROCESS, Linux reads and sets the nice value of the one thread named by its id.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int inherited = ::getpriority(PRIO_PROCESS, thread);
  if (inherited == -1 && errno != 0) return false;
  const int wanted = std::clamp(inherited + offset, -20, 19);
  return ::setpriority(PRIO_PROCESS, thread, wanted) == 0;
}

}  // namespace qvl
