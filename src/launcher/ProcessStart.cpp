#include "ProcessStart.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vantrel {

namespace {

// Spawn attributes and file actions for a clean start; released with the object.
class TSpawnSetup {
 public:
  explicit TSpawnSetup(short extraFlags) {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    ::posix_spawnattr_setflags(
        &attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags));
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  ~TSpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;
  const posix_spawnattr_t* Attr() const { return &attr_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// argv for `program` and `arguments`; the pointers live as long as the strings.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Waits for our own child `pid`; its exit status, or -1.
int WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  if (!IsExecutableFile(program)) return false;
  // Everything the intermediate process needs is made before the fork: between fork and exit
  // it only spawns, which takes no lock another thread of the caller might hold.
  const std::vector<char*> argv = ArgumentVector(program, arguments);
  const TSpawnSetup setup(POSIX_SPAWN_SETSID);
  const pid_t intermediate = ::fork();
  if (intermediate < 0) return false;
  if (intermediate == 0) {
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, program.c_str(), setup.Actions(), setup.Attr(), argv.data(), environ);
    ::_exit(error == 0 ? 0 : 127);
  }
  return WaitForChild(intermediate) == 0;
}

int RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  const std::vector<char*> argv = ArgumentVector(tool, arguments);
  const TSpawnSetup setup(0);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, tool.c_str(), setup.Actions(), setup.Attr(), argv.data(), environ) !=
      0) {
    return -1;
  }
  return WaitForChild(pid);
}

}  // namespace vantrel
