// A termination request ends the event loop, not the process: what the program owns is given
// back as at any other end, and the temporary copies of mail attachments and hand-offs go with
// their private folder (SIGTERM left them in the temporary folder before).
#include "shell/QuitOnSignals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "sharing/TempFiles.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;

// In a child process: a temporary copy in the private folder under `runtime`, then `signal`
// while the loop runs. Exits 0 when the loop ended and the copy's folder was removed.
[[noreturn]] void RunUntilSignalled(const fs::path& runtime, int signal) {
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  int argc = 1;
  char name[] = "qvl";
  char* argv[] = {name, nullptr};
  bool removed = false;
  {
    QCoreApplication application(argc, argv);
    TQuitOnSignals quitOnSignals;
    std::string folder;
    {
      TTempFiles temp;
      const std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xD9};
      if (WriteTempCopy(temp, "photo.jpg", bytes).empty()) std::_Exit(2);
      folder = temp.Folder();
      QTimer::singleShot(0, [signal] { ::kill(::getpid(), signal); });
      QCoreApplication::exec();
    }
    removed = !fs::exists(folder);
  }
  std::_Exit(removed ? 0 : 1);
}

TEST(QuitOnSignalsTest, TerminationEndsTheLoopAndTheTemporaryCopiesGo) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const test::TempDir runtime;
    const pid_t pid = fork();
    if (pid == 0) RunUntilSignalled(runtime.Path(), signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(runtime.Path()));
  }
}

}  // namespace
}  // namespace qvl
