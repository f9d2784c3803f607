/*
 * Starts a program with a plain argument vector through posix_spawnp and waits for it with
 * waitpid; the pid that StartProgram returns is what WaitForProgram takes.
 */
#include "sharing/StartProgram.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace qvl {

pid_t StartProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return -1;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  // posix_spawnp returns an error number instead of setting errno, so any nonzero result means
  // failure.
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return child;
}

int WaitForProgram(pid_t child) {
  int status = 0;
  pid_t result = -1;
  do {
    result = waitpid(child, &status, 0);
  } while (result < 0 && errno == EINTR);
  // A child ended by a signal also gives -1.
  if (result != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace qvl
