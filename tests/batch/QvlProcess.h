// The real qvl program started by the end-to-end tests: an argument list and no shell, an
// environment with only PATH, the settings folder and home set (no display, no platform
// plugin), and standard streams to files or a descriptor.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvl::test {

struct TQvlStart {
  std::vector<std::string> Args{};  // after the program's name
  std::filesystem::path ConfigHome{}, Home{};
  std::filesystem::path StdIn{};          // empty: the test's own
  std::filesystem::path StdOut{};         // truncated; unused when StdOutFd is given
  int StdOutFd = -1;                      // a descriptor that becomes standard output
  std::filesystem::path StdErr{};         // truncated
  std::filesystem::path WorkingFolder{};  // empty: the test's own
};

// Starts QVL_BINARY as `start` says; returns its process id, or -1 when it cannot start.
pid_t StartQvl(const TQvlStart& start);

// Waits for `pid` to end: its exit status, 128 + the signal that ended it, or -1.
int WaitForQvl(pid_t pid);

}  // namespace qvl::test
