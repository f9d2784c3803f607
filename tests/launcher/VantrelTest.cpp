// The launcher's C interface and its link handler, end to end: a stand-in program named by the
// settings file records the arguments it was started with; registration edits the settings
// file and the user's desktop entries in temporary folders.
#include "Vantrel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProcessStart.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Records its argument count, then each argument ended by a zero byte, into "args" beside itself.
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "d=\"${0%/*}\"\n"
    "{ echo \"$#\"; [ \"$#\" -eq 0 ] || printf '%s\\0' \"$@\"; } > \"$d/args.tmp\"\n"
    "exec /bin/mv \"$d/args.tmp\" \"$d/args\"\n";

// A stand-in desktop tool: records its arguments, one a line, into "<name>.called".
constexpr char kStandInTool[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$0.called\"\n";

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string instead of
// an error, so callers can compare against expected text without checking existence first.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are created first, so a settings file, desktop entry or tool can be written into
// a temporary tree that does not exist yet; the unnamed stream is closed at the end of its
// statement, before chmod sets the mode.
void WriteFile(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Each test gets its own temporary folder with bin, program, config and data beneath it; SetUp
// points PATH and both XDG homes into it and TearDown puts PATH back.
class VantrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv gives null when PATH is unset; an empty string is saved then, so TearDown sets PATH
    // to empty rather than removing it.
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    // Only the stand-in tools a test puts into "bin" are found on PATH.
    fs::create_directories(Bin());
    // PATH is replaced, not extended, so xdg-mime and notify-send are found only after a test
    // calls AddStandInTool for them.
    ASSERT_EQ(setenv("PATH", Bin().c_str(), 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (dir_.Path() / "config").c_str(), 1), 0);
    ASSERT_EQ(setenv("XDG_DATA_HOME", (dir_.Path() / "data").c_str(), 1), 0);
    // Every test has this recording script at Program(); mode 0755 lets the launcher execute it
    // once EXEPATH names it.
    WriteFile(Program(), kStandIn, 0755);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    // The XDG homes are removed, not restored to any earlier values.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }

  fs::path Bin() const { return dir_.Path() / "bin"; }
  fs::path Program() const { return dir_.Path() / "program" / "qvl"; }
  fs::path Settings() const { return dir_.Path() / "config" / "Tolvenard" / "QVL.ini"; }
  fs::path MimeApps() const { return dir_.Path() / "config" / "mimeapps.list"; }
  fs::path HandlerEntry() const {
    return dir_.Path() / "data" / "applications" / "vantrel-open.desktop";
  }
  void SetExePath(const std::string& path) {
    // A second key precedes EXEPATH, so the launcher has to find the key among others in the
    // group.
    WriteFile(Settings(), "[General]\nComprDelay=1500\nEXEPATH=" + path + "\n");
  }
  void AddStandInTool(const char* name) { WriteFile(Bin() / name, kStandInTool, 0755); }

  // The arguments the stand-in program was started with, once it has written them; nullopt when
  // it has not started within `wait`.
  std::optional<std::vector<std::string>> StartedWith(
      std::chrono::milliseconds wait = std::chrono::seconds(10)) const {
    // The script writes args.tmp and then renames it, so once "args" exists its contents are
    // complete; the loop polls every 10 ms until then or until the deadline.
    const fs::path args = Program().parent_path() / "args";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(args)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = ReadFile(args);
    // Removing the file makes the next call wait for a new start instead of seeing this one again.
    fs::remove(args);
    // The first line holds the count; each argument follows, ended by a zero byte. "2\na\0b\0"
    // gives {"a", "b"}, and "0\n" leaves the loop unrun and gives an empty vector.
    const std::size_t newline = text.find('\n');
    std::vector<std::string> arguments;
    for (std::size_t at = newline + 1; at < text.size();) {
      const std::size_t end = text.find('\0', at);
      arguments.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    // A count that disagrees with the parsed arguments means the file was read short or split
    // wrongly.
    EXPECT_EQ(std::to_string(arguments.size()), text.substr(0, newline));
    return arguments;
  }
  // Checks that nothing was started: no stand-in run, and no child left to this process.
  void ExpectNothingStarted() const {
    // Only 300 ms are waited, so a program started later than that would go unseen.
    EXPECT_EQ(StartedWith(std::chrono::milliseconds(300)), std::nullopt);
    ExpectNoChildLeft();
  }
  static void ExpectNoChildLeft() {
    // errno is cleared first so an ECHILD left by an earlier call cannot pass the check; waitpid
    // with -1 and WNOHANG fails with ECHILD only when no child exists at all, running or zombie.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  // Runs the built vantrel-open with `arguments`; its exit status, its standard error in `err`.
  int RunHandler(const std::vector<std::string>& arguments, std::string* err = nullptr) const {
    const fs::path errFile = dir_.Path() / "handler.err";
    // The shell takes its first argument as the error file, shifts it off and execs the rest, so
    // the handler's standard error lands in errFile while its exit status is returned unchanged.
    std::vector<std::string> shellArgs = {"-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
                                          errFile.string(), VANTREL_OPEN_PATH};
    shellArgs.insert(shellArgs.end(), arguments.begin(), arguments.end());
    const int status = RunTool("/bin/sh", shellArgs);
    // Read after the run; a handler that wrote nothing gives an empty text.
    if (err != nullptr) *err = ReadFile(errFile);
    return status;
  }

  qvl::test::TempDir dir_;
  std::string savedPath_;
};

TEST_F(VantrelTest, TheTextIsSplitIntoTheProgramsArgumentsWithoutAShell) {
  SetExePath(Program().string());
  struct TCase {
    const char* Text;
    std::vector<std::string> Arguments;
  };
  // Double quotes keep spaces inside one argument, a backslash keeps a quote, and shell syntax
  // arrives as plain words.
  const TCase cases[] = {
      {"", {}},
      {"/home/me/a.jpg", {"/home/me/a.jpg"}},
      {"\"/home/me/My Photos/a b.jpg\" c.png", {"/home/me/My Photos/a b.jpg", "c.png"}},
      {"$(touch pwned) ; `id` | *", {"$(touch", "pwned)", ";", "`id`", "|", "*"}},
      {"say\\\"hi\\\"", {"say\"hi\""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(VantrelSetShell(c.Text), 0);
    EXPECT_EQ(StartedWith(), c.Arguments);
    // The intermediate process is gone and the program is not our child: no zombie is left.
    ExpectNoChildLeft();
  }
  // Had any shell run the text, touch would have made "pwned" in one of these folders.
  EXPECT_FALSE(fs::exists(dir_.Path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(VantrelTest, TheGetterIsEmptyAfterAPut) {
  SetExePath(Program().string());
  EXPECT_EQ(VantrelSetShell("/home/me/a.jpg"), 0);
  EXPECT_STREQ(VantrelGetShell(), "");
  EXPECT_EQ(StartedWith(), std::vector<std::string>{"/home/me/a.jpg"});
  // A null text is the empty text.
  EXPECT_EQ(VantrelSetShell(nullptr), 0);
  EXPECT_EQ(StartedWith(), std::vector<std::string>{});
}

TEST_F(VantrelTest, WithoutAUsableProgramNothingStartsAndThePutSucceeds) {
  // Exists but has no execute permission.
  const fs::path notExecutable = dir_.Path() / "plain.txt";
  WriteFile(notExecutable, "text", 0644);
  struct TCase {
    const char* What;
    std::optional<std::string> Settings;  // nullopt: no settings file
  };
  const TCase cases[] = {
      {"no settings file", std::nullopt},
      {"no EXEPATH", "[General]\nComprDelay=1500\n"},
      {"EXEPATH in another group", "[Toolbars]\nEXEPATH=" + Program().string() + "\n"},
      {"missing program",
       "[General]\nEXEPATH=" + (dir_.Path() / "missing" / "qvl").string() + "\n"},
      {"a folder", "[General]\nEXEPATH=" + dir_.Path().string() + "\n"},
      {"not executable", "[General]\nEXEPATH=" + notExecutable.string() + "\n"},
      {"a list, not a text", "[General]\nEXEPATH=" + Program().string() + ", x\n"},
      {"empty", "[General]\nEXEPATH=\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts with no settings file, so the nullopt case really has none.
    fs::remove(Settings());
    if (c.Settings) WriteFile(Settings(), *c.Settings);
    EXPECT_EQ(VantrelSetShell("a.jpg"), 0);
    ExpectNothingStarted();
  }
}

TEST_F(VantrelTest, AProgramPathOf1024BytesOrMoreStartsNothing) {
  // Extra slashes lengthen the path without changing the file it names.
  const std::string folder = Program().parent_path().string();
  // The result is folder, slashes, then the three letters of "qvl": with a 40-character folder,
  // length 1023 puts 980 slashes between them.
  const auto pathOfLength = [&](std::size_t length) {
    return folder + std::string(length - folder.size() - 3, '/') + "qvl";
  };
  SetExePath(pathOfLength(1023));
  EXPECT_EQ(VantrelSetShell("a"), 0);
  EXPECT_EQ(StartedWith(), std::vector<std::string>{"a"});
  SetExePath(pathOfLength(1024));
  EXPECT_EQ(VantrelSetShell("a"), 0);
  ExpectNothingStarted();
}

TEST_F(VantrelTest, RegisteringAndUnregisteringKeepEveryOtherSetting) {
  const std::string settings =
      "[General]\n"
      "ComprDelay=2000\n"
      "NameDefProfile=\"Web, small\"\n"
      "\n"
      "[Toolbars]\n"
      "state=@ByteArray(\\0\\x1)\n";
  // Mode 0600 is set so the check after registering can see it kept.
  WriteFile(Settings(), settings, 0600);
  WriteFile(MimeApps(), "[Default Applications]\ntext/html=firefox.desktop\n");
  const fs::path handler = dir_.Path() / "my tools" / "vantrel-open";
  WriteFile(handler, "#!/bin/sh\n", 0755);

  // EXEPATH is appended at the end of [General], before its blank line and the next group; quoting
  // and the byte-array value stay as written.
  ASSERT_EQ(VantrelRegisterPaths(Program().c_str(), handler.c_str()), VANTREL_OK);
  const std::string registered = ReadFile(Settings());
  EXPECT_EQ(registered,
            "[General]\n"
            "ComprDelay=2000\n"
            "NameDefProfile=\"Web, small\"\n"
            "EXEPATH=" +
                Program().string() +
                "\n"
                "\n"
                "[Toolbars]\n"
                "state=@ByteArray(\\0\\x1)\n");
  struct stat info {};
  ASSERT_EQ(::stat(Settings().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the file keeps its permissions
  // Registering must leave no lock file behind.
  EXPECT_FALSE(fs::exists(Settings().string() + ".lock"));
  // The handler path holds a space ("my tools"), so the Exec line quotes it before the %u field.
  EXPECT_NE(ReadFile(HandlerEntry()).find("Exec=\"" + handler.string() + "\" %u\n"),
            std::string::npos);
  // Without xdg-mime the user's mimeapps.list names the handler; its other entries stay.
  EXPECT_EQ(ReadFile(MimeApps()),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/vantrel=vantrel-open.desktop\n");
  // The registered program is what a put starts.
  EXPECT_EQ(VantrelSetShell("a.jpg"), 0);
  EXPECT_EQ(StartedWith(), std::vector<std::string>{"a.jpg"});

  ASSERT_EQ(VantrelUnregister(), VANTREL_OK);
  // Unregistering gives back the file byte for byte as it was before registering.
  EXPECT_EQ(ReadFile(Settings()), settings);
  EXPECT_FALSE(fs::exists(HandlerEntry()));
  EXPECT_EQ(ReadFile(MimeApps()), "[Default Applications]\ntext/html=firefox.desktop\n");
  // Unregistering twice, or with nothing registered, is not a failure.
  EXPECT_EQ(VantrelUnregister(), VANTREL_OK);
}

TEST_F(VantrelTest, RegisteringUsesXdgMimeWhenItIsInstalled) {
  AddStandInTool("xdg-mime");
  // With xdg-mime on PATH it receives "default", the desktop entry and the scheme type, and
  // mimeapps.list is never created.
  ASSERT_EQ(VantrelRegisterPaths(Program().c_str(), Program().c_str()), VANTREL_OK);
  EXPECT_EQ(ReadFile(Bin() / "xdg-mime.called"),
            "default\nvantrel-open.desktop\nx-scheme-handler/vantrel\n");
  EXPECT_FALSE(fs::exists(MimeApps()));
  // A settings file made from nothing holds only the [General] header and EXEPATH.
  EXPECT_EQ(ReadFile(Settings()), "[General]\nEXEPATH=" + Program().string() + "\n");
}

TEST_F(VantrelTest, RegisteringAProgramThatIsNotThereWritesNothing) {
  const fs::path missing = dir_.Path() / "missing" / "qvl";
  // The program and the handler are checked separately, each failure with its own code, and
  // neither writes a file.
  EXPECT_EQ(VantrelRegisterPaths(missing.c_str(), Program().c_str()), VANTREL_E_PROGRAM);
  EXPECT_EQ(VantrelRegisterPaths(Program().c_str(), missing.c_str()), VANTREL_E_HANDLER);
  EXPECT_FALSE(fs::exists(Settings()));
  EXPECT_FALSE(fs::exists(HandlerEntry()));
}

TEST_F(VantrelTest, TheLinkHandlerPassesPictureLinksDecoded) {
  SetExePath(Program().string());
  // %22, %20 and %2B are decoded to a quote, a space and a plus before the text is split, so the
  // quoted path with a space stays one argument.
  EXPECT_EQ(RunHandler({"vantrel:%22/home/me/My%20Photos/a.jpg%22%20b%2Bc.png"}), 0);
  EXPECT_EQ(StartedWith(), (std::vector<std::string>{"/home/me/My Photos/a.jpg", "b+c.png"}));
  ExpectNoChildLeft();
}

TEST_F(VantrelTest, TheLinkHandlerRefusesBatchesAndSaysWhy) {
  SetExePath(Program().string());
  // Refused: the cmdlineproc option, also as an encoded slash in capitals, a lone dot, a dot
  // before a picture, and an option after a picture.
  const char* refused[] = {"vantrel:/cmdlineproc%20log%20p.qvp%20/tmp/*.jpg%20/tmp/out",
                           "vantrel:%2FCMDLINEPROC", "vantrel:.", "vantrel:.%20a.jpg",
                           "vantrel:a.jpg%20-platformpluginpath%20/tmp"};
  for (const char* link : refused) {
    SCOPED_TRACE(link);
    std::string err;
    EXPECT_EQ(RunHandler({link}, &err), 1);
    // No notification service here: the reason goes to standard error.
    EXPECT_NE(err.find("links may only open pictures"), std::string::npos) << err;
    ExpectNothingStarted();
  }
  AddStandInTool("notify-send");
  // Once notify-send is on PATH, the refused link and the reason go to it as arguments.
  EXPECT_EQ(RunHandler({"vantrel:/cmdlineproc"}), 1);
  const std::string notified = ReadFile(Bin() / "notify-send.called");
  EXPECT_NE(notified.find("/cmdlineproc"), std::string::npos) << notified;
  EXPECT_NE(notified.find("links may only open pictures"), std::string::npos) << notified;
  ExpectNothingStarted();
}

TEST_F(VantrelTest, TheHandlerCommandRegistersItselfForTheGivenProgram) {
  // Without a handler path of its own, the running handler registers itself, so Exec names
  // VANTREL_OPEN_PATH.
  ASSERT_EQ(RunHandler({"--register", "--program", Program().string()}), 0);
  EXPECT_EQ(ReadFile(Settings()), "[General]\nEXEPATH=" + Program().string() + "\n");
  EXPECT_NE(ReadFile(HandlerEntry()).find(std::string("Exec=\"") + VANTREL_OPEN_PATH + "\" %u"),
            std::string::npos);
  ASSERT_EQ(RunHandler({"--unregister"}), 0);
  // Removing the only key leaves an empty [General] header in the file.
  EXPECT_EQ(ReadFile(Settings()), "[General]\n");
  EXPECT_FALSE(fs::exists(HandlerEntry()));
  std::string err;
  // An unknown option ends with status 2 and the usage text on standard error.
  EXPECT_EQ(RunHandler({"--bogus"}, &err), 2);
  EXPECT_NE(err.find("usage:"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
