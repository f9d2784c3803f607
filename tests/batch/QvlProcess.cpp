/*
 * Starts the qvl binary with posix_spawn and reaps it with waitpid, so a test calls StartQvl and
 * passes the returned id to WaitForQvl. StartQvl builds argv and a three-variable environment from
 * TQvlStart, then turns its stream and folder fields into spawn file actions that the child
 * performs before the program runs.
 */
#include "batch/QvlProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace qvl::test {

pid_t StartQvl(const TQvlStart& start) {
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "XDG_CONFIG_HOME=" + start.ConfigHome.string(),
                               "HOME=" + start.Home.string()};
  // argv[0] is QVL_BINARY; the const_casts only satisfy posix_spawn's char* arrays, so these
  // strings must outlive the call.
  std::vector<char*> argv{const_cast<char*>(QVL_BINARY)};
  for (const std::string& a : start.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty StdIn no action is added, so descriptor 0 stays the test's own.
  if (!start.StdIn.empty())
    posix_spawn_file_actions_addopen(&actions, 0, start.StdIn.c_str(), O_RDONLY, 0);
  if (start.StdOutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, start.StdOutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, start.StdOut.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, start.StdErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!start.WorkingFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, start.WorkingFolder.c_str());
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, QVL_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno, so any nonzero result maps to
  // -1.
  return failed == 0 ? pid : -1;
}

int WaitForQvl(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by signal 9 yields 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qvl::test
