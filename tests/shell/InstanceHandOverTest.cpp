// The hand-over of a second start's command line: the private folder of the socket, the
// exchange between sender and receiver, and the refusal of anything that is not the user's (a
// folder others can reach, a socket or a peer of another user, a listener that never answers).
// The cases with another user run only as root, which can act as "nobody" in a child process.
#include "shell/InstanceHandOver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;

// Sets an environment variable for one test and puts the old value back afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~TScopedEnv() { Set(old_); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A listening Unix socket at `path` made here, without Qt.
int ListenAt(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Runs `child` in a forked process and returns its exit status (or -1).
int InChildProcess(const std::function<int()>& child,
                   const std::function<void()>& whileWaiting = {}) {
  const pid_t pid = fork();
  if (pid == 0) std::_Exit(child());
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (whileWaiting) whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TextCmdTest : public ::testing::Test {
 protected:
  // Before the fixture sets its environment: the application sets XDG_RUNTIME_DIR once.
  static void SetUpTestSuite() { test::EnsureApplication(); }
  void SetUp() override { fs::create_directory(Tmp()); }

  fs::path Tmp() const { return dir_.Path() / "tmp"; }
  fs::path Fallback() const { return Tmp() / ("qvl-" + std::to_string(getuid())); }
  fs::path SocketPath() const { return Fallback() / "qvl-textcmd"; }

  // Hands the arguments over from another thread while this one runs the receiver's events.
  bool HandOver(const QStringList& arguments) {
    auto sent = std::async(std::launch::async,
                           [arguments] { return HandOverToRunningInstance(arguments); });
    test::WaitUntil(
        [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return sent.get();
  }

  fs::path Cache() const { return dir_.Path() / "cache"; }
  fs::path CacheSocketPath() const {
    return Cache() / ("qvl-" + std::to_string(getuid())) / "qvl-textcmd";
  }

  test::TempDir dir_;
  TScopedEnv tmp_{"TMPDIR", Tmp().string()};
  TScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
  TScopedEnv cache_{"XDG_CACHE_HOME", Cache().string()};
};

TEST_F(TextCmdTest, WithoutARuntimeFolderAPrivateOneIsMadeInTheTemporaryFolder) {
  EXPECT_EQ(InstanceSocketName().toStdString(), SocketPath().string());
  struct stat facts {};
  ASSERT_EQ(lstat(Fallback().c_str(), &facts), 0);
  EXPECT_TRUE(S_ISDIR(facts.st_mode));
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  EXPECT_EQ(facts.st_uid, getuid());
  EXPECT_EQ(InstanceSocketName().toStdString(), SocketPath().string());  // found again as it is
}

// A folder in the temporary folder that is not private is never used; the user's cache folder
// takes its place, and standard error says so (another user making it first turned the
// hand-over off without a word before).
TEST_F(TextCmdTest, FoldersThatAreNotPrivateAreNeverUsed) {
  const fs::path elsewhere = dir_.Path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    bool NeedsRoot;
  };
  const TCase cases[] = {
      {"open to others",
       [&] {
         fs::create_directory(Fallback());
         chmod(Fallback().c_str(), 0755);
       },
       false},
      {"a link to a private folder", [&] { fs::create_directory_symlink(elsewhere, Fallback()); },
       false},
      {"a file",
       [&] {
         std::FILE* f = std::fopen(Fallback().c_str(), "w");
         std::fclose(f);
       },
       false},
      {"owned by another user",
       [&] {
         fs::create_directory(Fallback());
         chmod(Fallback().c_str(), 0700);
         (void)chown(Fallback().c_str(), kNobody, kNobody);
       },
       true},
  };
  bool first = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && getuid() != 0) continue;
    fs::remove_all(Fallback());
    c.Prepare();
    const fs::file_type before = fs::symlink_status(Fallback()).type();
    if (first) testing::internal::CaptureStderr();
    EXPECT_EQ(InstanceSocketName().toStdString(), CacheSocketPath().string());
    if (first) {
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find(Fallback().string() + "\" is not private to you"), std::string::npos)
          << said;
      EXPECT_NE(said.find(CacheSocketPath().parent_path().string()), std::string::npos) << said;
      first = false;
    }
    {
      TTextCmd receiver;
      EXPECT_TRUE(receiver.Listen());
      EXPECT_TRUE(HandOver({QStringLiteral("/photo.jpg")}));
    }
    EXPECT_EQ(fs::symlink_status(Fallback()).type(), before);
    EXPECT_FALSE(fs::exists(Fallback() / "qvl-textcmd"));
    EXPECT_FALSE(fs::exists(elsewhere / "qvl-textcmd"));
  }
  fs::remove_all(Fallback());

  // A runtime folder that others can reach gives way to the private temporary one.
  const fs::path runtime = dir_.Path() / "runtime";
  fs::create_directory(runtime);
  chmod(runtime.c_str(), 0755);
  {
    TScopedEnv open("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_EQ(InstanceSocketName().toStdString(), SocketPath().string());
    chmod(runtime.c_str(), 0700);
    EXPECT_EQ(InstanceSocketName().toStdString(), (runtime / "qvl-textcmd").string());
  }
}

TEST_F(TextCmdTest, TheArgumentsArriveAndTheSenderIsAnswered) {
  TTextCmd receiver;
  ASSERT_TRUE(receiver.Listen());
  QStringList received;
  QObject::connect(&receiver, &TTextCmd::CommandLineReceived,
                   [&](const QStringList& lines) { received = lines; });
  const QStringList arguments = {QStringLiteral("/photos/a b/\u00fcber.jpg"),
                                 QStringLiteral("http://host/x.png")};
  EXPECT_TRUE(HandOver(arguments));
  ASSERT_TRUE(test::WaitUntil([&] { return !received.isEmpty(); }));
  EXPECT_EQ(received, arguments);

  int socketPair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socketPair), 0);
  EXPECT_TRUE(PeerIsThisUser(socketPair[0]));
  close(socketPair[0]);
  close(socketPair[1]);
}

TEST_F(TextCmdTest, ASenderWithNoAnswerStartsNormallyAfterTwoSeconds) {
  ASSERT_FALSE(InstanceSocketName().isEmpty());
  const int silent = ListenAt(SocketPath());  // takes connections into its queue, never answers
  ASSERT_GE(silent, 0);
  const auto start = TClock::now();
  EXPECT_FALSE(HandOverToRunningInstance({QStringLiteral("/photo.jpg")}));
  const auto waited = TClock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kHandOverAnswerMs - 100));
  EXPECT_LT(waited, std::chrono::milliseconds(kHandOverAnswerMs + 1500));
  close(silent);
}

TEST_F(TextCmdTest, ASocketOrAListenerOfAnotherUserGetsNothing) {
  if (getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  ASSERT_FALSE(InstanceSocketName().isEmpty());

  // A socket file that belongs to another user.
  int fd = ListenAt(SocketPath());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(chown(SocketPath().c_str(), kNobody, kNobody), 0);
  auto start = TClock::now();
  EXPECT_FALSE(HandOverToRunningInstance({QStringLiteral("/photo.jpg")}));
  EXPECT_LT(TClock::now() - start, std::chrono::milliseconds(1000));
  close(fd);
  unlink(SocketPath().c_str());

  // The user's own socket file, listened on by another user who answers every text.
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const pid_t squatter = fork();
  if (squatter == 0) {
    if (setuid(kNobody) != 0 || listen(fd, 4) != 0) std::_Exit(2);
    for (;;) {
      const int peer = accept(fd, nullptr, nullptr);
      char byte = 0;
      while (read(peer, &byte, 1) == 1 && byte != '\0') {
      }
      (void)!write(peer, "\x06", 1);
      close(peer);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  start = TClock::now();
  EXPECT_FALSE(HandOverToRunningInstance({QStringLiteral("/photo.jpg")}));
  EXPECT_LT(TClock::now() - start, std::chrono::milliseconds(1000));
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
  close(fd);
  unlink(SocketPath().c_str());
}

TEST_F(TextCmdTest, TheReceiverTakesNothingFromAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  TTextCmd receiver;
  ASSERT_TRUE(receiver.Listen());
  bool received = false;
  QObject::connect(&receiver, &TTextCmd::CommandLineReceived, [&] { received = true; });
  // Opened up here only so that the other user can reach the socket at all.
  for (const fs::path& folder : {dir_.Path(), Tmp(), Fallback()}) chmod(folder.c_str(), 0711);
  chmod(SocketPath().c_str(), 0777);
  const std::string path = SocketPath().string();
  const int answered = InChildProcess(
      [&path] {
        if (setuid(kNobody) != 0) return 2;
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
        const char text[] = "/etc/shadow\r\n";
        (void)!write(fd, text, sizeof text);  // the terminating zero included
        pollfd wait{fd, POLLIN, 0};
        char byte = 0;
        return poll(&wait, 1, 3000) == 1 && read(fd, &byte, 1) == 1 && byte == '\x06' ? 1 : 0;
      },
      [] { QCoreApplication::processEvents(); });
  chmod(Fallback().c_str(), 0700);
  EXPECT_EQ(answered, 0);
  test::Pump(100);
  EXPECT_FALSE(received);
}

}  // namespace
}  // namespace qvl
