// The command-line batch end to end: the real qvl binary, started with an argument list and an
// environment without any display, on temporary folders. Checks the log (its lines and CR LF
// endings), the exit status, the written results, their names, formats, dates and permissions,
// that no failure leaves a partial or temporary file behind, and that no run, however it ends,
// replaces a source other than its own or writes its log over anything but a log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "batch/BatchTestFiles.h"
#include "imaging/Ssimulacra2.h"
#include "support/JPEGTestTools.h"
#include "support/OwnReaderFiles.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

extern char** environ;

namespace qvl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Written by SetUp as the profile's first line; tests that need other settings rewrite the whole
// profile.
constexpr char kFixedProfileLevel[] = "LumCompressionLevel=26";

// Every test gets a fresh temporary root holding the source, result, settings and home folders and
// the fixed profile. The program's standard output and error go to a second temporary folder,
// errors_, so listings of the root never see them. The helpers start the real binary, wait for it,
// read its CR LF log and take byte snapshots of folders.
class CmdLineBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"in", "out", "cfg", "home"}) fs::create_directories(Root() / folder);
    test::WriteProfileFile(Profile(), {kFixedProfileLevel, "ChromCompressionLevel=26"});
  }

  fs::path Root() const { return tmp_.Path(); }
  fs::path In() const { return Root() / "in"; }
  fs::path Out() const { return Root() / "out"; }
  fs::path Log() const { return Root() / "log.txt"; }
  fs::path Profile() const { return Root() / "fixed.qvp"; }
  std::string InMask(const char* mask) const { return (In() / mask).string(); }

  // Starts qvl with `args` after the program name in the working folder `cwd` (the test's own
  // when empty), its standard error going to StdErr(); only the settings folder and home are set
  // in its environment (no DISPLAY, no WAYLAND_DISPLAY, no platform plugin). Returns its id.
  pid_t StartQvl(const Lines& args, const fs::path& cwd = {}) {
    // Only these three variables reach the child. Settings are read below cfg in the root, so a
    // test can write a settings file there.
    std::vector<std::string> env{"PATH=/usr/bin:/bin",
                                 "XDG_CONFIG_HOME=" + (Root() / "cfg").string(),
                                 "HOME=" + (Root() / "home").string()};
    // argv[0] is the binary's path. The pointers refer to strings in `args` and `env`, which
    // outlive the posix_spawn call, and both arrays end with nullptr as exec requires.
    std::vector<char*> argv{const_cast<char*>(QVL_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error are reopened with O_TRUNC at every start, so each read holds only
    // the latest run's text; mode 0600 matters only when the file is created.
    posix_spawn_file_actions_addopen(&actions, 1, StdOut().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, StdErr().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The child changes folder before it runs, so relative masks and destinations such as "*.jpg"
    // and "." resolve inside `cwd`.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, QVL_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn gives -1, which WaitFor turns into status -1.
    return failed == 0 ? pid : -1;
  }

  static int WaitFor(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    // The exit code on a normal exit; a death by signal maps to 128 plus the signal's number, so
    // SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs qvl to its end and returns its exit status.
  int RunQvl(const Lines& args, const fs::path& cwd = {}) { return WaitFor(StartQvl(args, cwd)); }

  // Beside the test's folder, so that they never show among the files a run leaves.
  fs::path StdErr() const { return errors_.Path() / "stderr.txt"; }
  fs::path StdOut() const { return errors_.Path() / "stdout.txt"; }
  // The whole file as bytes; a file that cannot be opened reads as an empty string.
  static std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  std::string ReadStdErr() const { return ReadText(StdErr()); }

  // The usual call: log, profile, source mask, destination, then switches.
  int RunBatch(const std::string& mask, const std::string& dest, const Lines& switches = {}) {
    // The five arguments in the order the program takes them, then any switches after the
    // destination.
    Lines args{"/cmdlineproc", Log().string(), Profile().string(), mask, dest};
    args.insert(args.end(), switches.begin(), switches.end());
    return RunQvl(args);
  }

  // The log's lines; every line must end with CR LF.
  Lines ReadLog() {
    std::ifstream file(Log(), std::ios::binary);
    EXPECT_TRUE(file.good()) << "no log file";
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    Lines lines;
    std::size_t from = 0;
    // Splits on CR LF only. Text after the last CR LF is a failure, and a lone CR or LF inside a
    // line fails too, so a log using bare LF fails on its first line. An empty file gives no
    // lines.
    while (from < text.size()) {
      const std::size_t end = text.find("\r\n", from);
      if (end == std::string::npos) {
        ADD_FAILURE() << "last log line has no CR LF: " << text.substr(from);
        break;
      }
      lines.push_back(text.substr(from, end - from));
      EXPECT_EQ(lines.back().find_first_of("\r\n"), std::string::npos)
          << "bare line break in " << lines.back();
      from = end + 2;
    }
    return lines;
  }

  void PutJPEG(const char* name, const char* photo = "sklearn_china.jpg") {
    // A real JPEG photo from the test data, dated kPastDate so tests can check that a result keeps
    // its source's date.
    test::CopyTestDataFile(photo, In() / name);
    test::SetModified(In() / name, test::kPastDate);
  }

  void PutPicture(const char* name, int width = 41, int height = 35) {
    // A synthetic picture in the format of the name's extension, from the same seed every time,
    // also dated kPastDate.
    test::WritePictureFile(In() / name, test::MakePhotoLike(width, height, 7));
    test::SetModified(In() / name, test::kPastDate);
  }

  // The bytes of every file directly in `folder`, by name.
  static std::map<std::string, std::vector<std::uint8_t>> Contents(const fs::path& folder) {
    // Only regular files directly inside; folders and other entries are left out. Taken before and
    // after a run to show byte for byte what changed.
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file())
        contents[entry.path().filename().string()] = test::ReadFileBytes(entry.path());
    }
    return contents;
  }

  static Lines Concat(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }

  test::TempDir tmp_, errors_;
};

TEST_F(CmdLineBatchTest, MixedFormatsGiveJPEGsWithTheRightNamesAndDates) {
  PutJPEG("a.jpg");
  PutJPEG("B.JPG", "china_444_progressive.jpg");
  PutJPEG("c.JPEG", "wood_1001x667_q90.jpg");
  PutPicture("d.png", 41, 35);
  PutPicture("e.bmp", 35, 39);
  PutPicture("f.tif", 64, 48);
  PutPicture("g.tiff", 30, 20);
  fs::create_directories(In() / "sub");
  PutJPEG("sub/h.jpg");  // the command line does not look into subfolders

  // The mask "*.*" matches extensions in any case. JPEG sources keep their name and extension
  // case, while other formats get ".jpg". The listing sorts by bytes, so "B.JPG" comes before
  // "a.jpg". Sizes pass through unchanged, and every result keeps its source's date.
  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string()), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  EXPECT_EQ(test::FilesBelow(Out()),
            (Lines{"B.JPG", "a.jpg", "c.JPEG", "d.jpg", "e.jpg", "f.jpg", "g.jpg"}));
  struct {
    const char* Name;
    int Width, Height;
  } const expected[] = {{"a.jpg", 640, 427}, {"B.JPG", 640, 427}, {"c.JPEG", 1001, 667},
                        {"d.jpg", 41, 35},   {"e.jpg", 35, 39},   {"f.jpg", 64, 48},
                        {"g.jpg", 30, 20}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Name);
    const test::TJPEGFacts facts = test::ReadJPEGFacts(Out() / e.Name);
    EXPECT_EQ(facts.Width, e.Width);
    EXPECT_EQ(facts.Height, e.Height);
    EXPECT_EQ(test::ModifiedSeconds(Out() / e.Name), test::kPastDate);
  }
}

// Sources read by the loader's own readers give the JPEG that the same pixels give as a PNG.
TEST_F(CmdLineBatchTest, PhotoshopPaintShopProAndAnimatorSourcesGiveTheJPEGsOfTheirPixels) {
  // Each source format below is paired with a PNG of the same pixels. Byte-equal results show that
  // the format's reader produced those pixels.
  const TBitmap photo = test::MakePhotoLike(41, 35, 7);
  test::WritePictureFile(In() / "reference.png", photo);
  ASSERT_TRUE(test::WriteWithConvert(In() / "document.psd", photo, {}, {}));
  // A document with transparency: its pixels laid over white are what the batch compresses.
  std::vector<std::uint8_t> alpha;
  // i * 7 wraps through 256 in the cast, so the document holds a wide spread of alpha values
  // rather than one.
  for (int i = 0; i < 41 * 35; ++i) alpha.push_back(static_cast<std::uint8_t>(i * 7));
  ASSERT_TRUE(test::WriteWithConvert(In() / "transparent.psd", photo, alpha, {}));
  test::WritePictureFile(In() / "transparent-reference.png", test::OverWhite(photo, alpha));
  test::TPSPOptions psp;
  psp.Compression = 2;
  test::WriteFileBytes(In() / "painted.pspimage", test::PSPFile(photo, psp));
  // AutodeskPicture gives both the .cel file's bytes and the pixels it should decode to, which
  // become the reference PNG.
  const test::TAutodeskPicture frame = test::AutodeskPicture(41, 35, true);
  test::WriteFileBytes(In() / "frame.cel", frame.File);
  test::WritePictureFile(In() / "frame-reference.png", frame.Expected);

  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string()), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  const std::vector<std::uint8_t> reference = test::ReadFileBytes(Out() / "reference.jpg");
  // A failed read would be empty and equal to other failed reads, so the reference must hold
  // bytes.
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(test::ReadFileBytes(Out() / "document.jpg"), reference);
  EXPECT_EQ(test::ReadFileBytes(Out() / "painted.jpg"), reference);
  EXPECT_EQ(test::ReadFileBytes(Out() / "transparent.jpg"),
            test::ReadFileBytes(Out() / "transparent-reference.jpg"));
  EXPECT_EQ(test::ReadFileBytes(Out() / "frame.jpg"),
            test::ReadFileBytes(Out() / "frame-reference.jpg"));
}

TEST_F(CmdLineBatchTest, DateOfWritingWhenTheSettingSaysSo) {
  fs::create_directories(Root() / "cfg/Tolvenard");
  // A settings file in the configuration folder handed to the child turns off keeping the original
  // date.
  std::ofstream(Root() / "cfg/Tolvenard/QVL.ini") << "[General]\nKeepOrigDatetime=0\n";
  PutPicture("d.png");
  // Two seconds of slack, so a whole-second timestamp taken just before the run still passes.
  const std::int64_t before = std::time(nullptr) - 2;
  EXPECT_EQ(RunBatch(InMask("*.png"), Out().string()), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  EXPECT_GE(test::ModifiedSeconds(Out() / "d.jpg"), before);
}

TEST_F(CmdLineBatchTest, CorruptFileInTheMiddleIsLoggedAndTheRestWritten) {
  PutJPEG("a.jpg");
  // 3000 bytes of one value: no picture of any format.
  test::WriteFileBytes(In() / "b.jpg", std::vector<std::uint8_t>(3000, 0x5A));
  PutPicture("c.png");

  // The destination ends with a slash, yet the logged result path has a single separator. An entry
  // is three lines after the "Error(s):" heading: source and result, the loader's message, and a
  // blank line.
  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string() + "/"), 1);
  const Lines log = ReadLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Error(s):");
  EXPECT_EQ(log[1], InMask("b.jpg") + "  [ --> " + (Out() / "b.jpg").string() + "]");
  EXPECT_FALSE(log[2].empty());  // the loader's message
  EXPECT_EQ(log[3], "");
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"a.jpg", "c.jpg"}));
}

TEST_F(CmdLineBatchTest, UnreadableSourcesAreEachAnEntry) {
  PutPicture("a.png");
  test::WriteFileBytes(In() / "b.png",
                       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0});  // cut short
  test::WriteFileBytes(In() / "c.xyz", {1, 2, 3, 4, 5});  // no reader knows it
  test::WriteFileBytes(In() / "d.jpg",
                       test::Truncated(test::MakeJPEG(16, 16), 11));  // SOI, APP0 cut
  test::WriteFileBytes(In() / "e.jpg", {});

  // Four failures, each for a different reason, give 1 + 3 * 4 = 13 log lines; only the readable
  // a.png is written.
  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string()), 1);
  const Lines log = ReadLog();
  const char* failed[] = {"b.png", "c.xyz", "d.jpg", "e.jpg"};
  ASSERT_EQ(log.size(), 1u + 3 * std::size(failed));
  EXPECT_EQ(log[0], "Error(s):");
  for (std::size_t i = 0; i < std::size(failed); ++i) {
    SCOPED_TRACE(failed[i]);
    EXPECT_EQ(log[1 + 3 * i].rfind(InMask(failed[i]) + "  [ --> ", 0), 0u) << log[1 + 3 * i];
    EXPECT_FALSE(log[2 + 3 * i].empty());
    EXPECT_EQ(log[3 + 3 * i], "");
  }
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"a.jpg"}));
}

TEST_F(CmdLineBatchTest, NumberingKeepsItsGapAfterAFailure) {
  // Lossless mode cannot serve the bitmap: the second file fails after it took its number.
  test::WriteProfileFile(Profile(), {"CompressionMode=2"});
  PutJPEG("1.jpg");
  PutPicture("2.bmp");
  PutJPEG("3.jpg", "china_444_progressive.jpg");

  // /nofn drops the source name, /numprefix=1 starts at 1 and /lz=2 pads to two digits. 1.jpg
  // gives 01.jpg, the failing 2.bmp uses up 02, and 3.jpg still gets 03.
  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string(), {"/nofn", "/numprefix=1", "/lz=2"}), 1);
  EXPECT_EQ(
      ReadLog(),
      (Lines{"Error(s):", InMask("2.bmp") + "  [ --> " + (Out() / "02.jpg").string() + "]",
             "The compression mode set with the profile cannot be applied for this source image "
             "format.",
             ""}));
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"01.jpg", "03.jpg"}));
}

TEST_F(CmdLineBatchTest, ProfileWithABadNumberIsAnEntryAndNothingIsWritten) {
  // The profile is rejected once for the whole run. Its entry names the profile in place of a
  // source, and no file is written.
  test::WriteProfileFile(Profile(), {"LumCompressionLevel=abc"});
  PutJPEG("a.jpg");
  PutPicture("b.png");

  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string()), 1);
  const Lines log = ReadLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Error(s):");
  EXPECT_EQ(log[1], Profile().string());
  EXPECT_FALSE(log[2].empty());
  EXPECT_EQ(log[3], "");
  EXPECT_TRUE(test::FilesBelow(Out()).empty());
}

TEST_F(CmdLineBatchTest, FailedWriteLeavesNoPartialFile) {
  PutJPEG("a.jpg");
  PutPicture("b.png");
  fs::create_directories(Out() / "a.jpg");  // the result path is taken by a folder

  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string()), 1);
  const Lines log = ReadLog();
  ASSERT_EQ(log.size(), 4u);
  // When writing fails rather than loading, the brackets move: "[source --> ]  result", against
  // "source  [ --> result]" for a failed load.
  EXPECT_EQ(log[1], std::string("[")
                        .append(InMask("a.jpg"))
                        .append(" --> ]  ")
                        .append((Out() / "a.jpg").string()));
  EXPECT_FALSE(log[2].empty());
  // Only the other result: no temporary file of the failed one.
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"b.jpg"}));
}

TEST_F(CmdLineBatchTest, ReplacingSourcesIsAtomic) {
  PutJPEG("a.jpg");
  PutPicture("b.bmp");
  const std::vector<std::uint8_t> original = test::ReadFileBytes(In() / "a.jpg");

  // /r with the sources' own folder as destination: a.jpg is replaced by its result, while b.bmp
  // stays and gains b.jpg beside it.
  EXPECT_EQ(RunBatch(InMask("*.*"), In().string(), {"/r"}), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  EXPECT_EQ(test::FilesBelow(In()), (Lines{"a.jpg", "b.bmp", "b.jpg"}));
  EXPECT_NE(test::ReadFileBytes(In() / "a.jpg"), original);
  // The new bytes still decode at the photo's width.
  EXPECT_EQ(test::ReadJPEGFacts(In() / "a.jpg").Width, 640);
}

// The argument checks and switches, each with the log it must give and the results it makes.
struct TArgumentCase {
  const char* Label;
  Lines Switches;
  Lines ExpectedLog;    // "{in}", "{out}", "{profile}" and "{root}" stand for the folders
  Lines ExpectedFiles;  // below the destination
};

// Replaces every occurrence of each placeholder by its path under `root`, searching again from the
// start after each replacement.
std::string Expand(std::string text, const fs::path& root) {
  const std::pair<const char*, fs::path> names[] = {{"{in}", root / "in"},
                                                    {"{out}", root / "out"},
                                                    {"{profile}", root / "fixed.qvp"},
                                                    {"{root}", root}};
  for (const auto& [name, path] : names) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, std::string(name).size(), path.string());
    }
  }
  return text;
}

TEST_F(CmdLineBatchTest, SwitchesTable) {
  // A number prefix that is no number starts at 0, so the two sources become 0a and 1b. A number
  // suffix 9 runs 9, 10 unpadded, and the text suffix given with it is dropped. Repeated switches
  // keep the first value, switch words ignore case, and words that only start like a switch, such
  // as "/rr", are ignored.
  const TArgumentCase cases[] = {
      {"no switches: source name", {}, {"OK"}, {"a.jpg", "b.jpg"}},
      {"text prefix arrives lowercased", {"/textprefix=Web_"}, {"OK"}, {"web_a.jpg", "web_b.jpg"}},
      {"number prefix that is not a number starts at 0",
       {"/numprefix=abc"},
       {"OK"},
       {"0a.jpg", "1b.jpg"}},
      {"number wins over text", {"/numprefix=7", "/textprefix=x"}, {"OK"}, {"7a.jpg", "8b.jpg"}},
      {"suffixes", {"/textsuffix=_S", "/numsuffix=9"}, {"OK"}, {"a9.jpg", "b10.jpg"}},
      {"switch words in capitals, no name, padded",
       {"/NOFN", "/NumSuffix=3", "/LZ=3"},
       {"OK"},
       {"003.jpg", "004.jpg"}},
      {"first value of a repeated switch",
       {"/textprefix=one_", "/textprefix=two_"},
       {"OK"},
       {"one_a.jpg", "one_b.jpg"}},
      {"a word that only starts like a switch",
       {"/textprefixes=x", "/rr"},
       {"OK"},
       {"a.jpg", "b.jpg"}},
  };
  for (const TArgumentCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Folders are rebuilt for each case so no result of an earlier case is counted.
    fs::remove_all(In());
    fs::remove_all(Out());
    fs::create_directories(In());
    fs::create_directories(Out());
    PutJPEG("a.jpg");
    PutPicture("b.png");
    const int status = RunBatch(InMask("*.*"), Out().string(), c.Switches);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadLog(), c.ExpectedLog);
    EXPECT_EQ(test::FilesBelow(Out()), c.ExpectedFiles);
  }
}

// Every check runs before any work, and all failures are listed together. A missing destination is
// reported with a trailing slash. A destination spelt with ".." and "." is still recognised as the
// sources' folder.
TEST_F(CmdLineBatchTest, ValidationTable) {
  PutJPEG("a.jpg");
  fs::create_directories(Root() / "elsewhere");
  // Only the header line, which the run refuses with "Profile required".
  std::ofstream(Root() / "profile.txt") << "[ Quenvale ]\r\n";
  struct {
    const char* Label;
    Lines Args;
    int Status;
    Lines ExpectedLog;
  } const cases[] = {
      {"four arguments",
       {"/cmdlineproc", "{root}/log.txt", "{profile}", "{in}/*.jpg"},
       1,
       {"Not enough actual parameters"}},
      {"no sources and no profile",
       {"/cmdlineproc", "{root}/log.txt", "{root}/none.qvp", "{in}/*.png", "{out}"},
       1,
       {"Error(s):", "No source files found", "File not exists : {root}/none.qvp"}},
      {"a profile that is not one",
       {"/cmdlineproc", "{root}/log.txt", "{root}/profile.txt", "{in}/*.jpg", "{out}"},
       1,
       {"Error(s):", "Profile required"}},
      {"a folder as profile",
       {"/cmdlineproc", "{root}/log.txt", "{root}/elsewhere", "{in}/*.jpg", "{out}"},
       1,
       {"Error(s):", "File not exists : {root}/elsewhere"}},
      {"missing destination",
       {"/cmdlineproc", "{root}/log.txt", "{profile}", "{in}/*.jpg", "{root}/missing"},
       1,
       {"Error(s):", "Destination directory not exists : {root}/missing/"}},
      {"every problem at once",
       {"/cmdlineproc", "{root}/log.txt", "{root}/none.qvp", "{in}/*.gif", "{root}/missing"},
       1,
       {"Error(s):", "No source files found", "File not exists : {root}/none.qvp",
        "Destination directory not exists : {root}/missing/"}},
      {"results would replace the sources",
       {"/cmdlineproc", "{root}/log.txt", "{profile}", "{in}/*.jpg", "{in}"},
       1,
       {"Error(s):", "Result images will overwrite source ones. Use /r option to do this"}},
      {"the same folder spelt differently",
       {"/cmdlineproc", "{root}/log.txt", "{profile}", "{in}/*.jpg", "{root}/elsewhere/../in/."},
       1,
       {"Error(s):", "Result images will overwrite source ones. Use /r option to do this"}},
      {"a quality score out of its range",
       {"/cmdlineproc", "{root}/log.txt", "{profile}", "{in}/*.jpg", "{out}", "/quality=101"},
       1,
       {"Error(s):", "The switch /quality needs a score from 1 to 100: /quality=N"}},
      {"a quality switch without a number",
       {"/cmdlineproc", "{root}/log.txt", "{profile}", "{in}/*.jpg", "{out}", "/quality"},
       1,
       {"Error(s):", "The switch /quality needs a score from 1 to 100: /quality=N"}},
      {"a prefix makes other names",
       {"/cmdlineproc", "{root}/log.txt", "{profile}", "{in}/*.jpg", "{root}/elsewhere",
        "/textprefix=x"},
       0,
       {"OK"}},
      {"the first argument in capitals",
       {"/CmdLineProc", "{root}/log.txt", "{profile}", "{in}/*.jpg", "{out}"},
       0,
       {"OK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // The previous case's log is removed so each case reads only its own.
    fs::remove(Log());
    Lines args;
    for (const std::string& a : c.Args) args.push_back(Expand(a, Root()));
    EXPECT_EQ(RunQvl(args), c.Status);
    Lines expected;
    for (const std::string& line : c.ExpectedLog) expected.push_back(Expand(line, Root()));
    EXPECT_EQ(ReadLog(), expected);
  }
  // No check that failed started a batch: the sources are untouched and nothing was written
  // beside them.
  EXPECT_EQ(test::FilesBelow(In()), (Lines{"a.jpg"}));
}

TEST_F(CmdLineBatchTest, TooFewArgumentsWithoutALogPath) {
  // With no log path there is nowhere to report: exit 1, and the root holds only the profile from
  // SetUp.
  EXPECT_EQ(RunQvl({"/cmdlineproc"}), 1);
  EXPECT_EQ(test::FilesBelow(Root()), (Lines{"fixed.qvp"}));
}

TEST_F(CmdLineBatchTest, OKAloneIsExactlyOneLine) {
  PutJPEG("a.jpg");
  EXPECT_EQ(RunBatch(InMask("*.jpg"), Out().string()), 0);
  // Byte for byte: the success log is the two letters and one CR LF, nothing more.
  EXPECT_EQ(test::ReadFileBytes(Log()), (std::vector<std::uint8_t>{'O', 'K', '\r', '\n'}));
}

TEST_F(CmdLineBatchTest, LogThatCannotBeWrittenStopsBeforeTheBatch) {
  PutJPEG("a.jpg");
  std::ofstream(Root() / "file") << "x";
  const std::string log = (Root() / "file/log.txt").string();  // its folder is a file
  // A log that cannot be created gives exit 2, distinct from the 1 of a logged failure, and no
  // result is written.
  EXPECT_EQ(RunQvl({"/cmdlineproc", log, Profile().string(), InMask("*.jpg"), Out().string()}), 2);
  EXPECT_TRUE(test::FilesBelow(Out()).empty());
}

// A results path that is a source of the run, or two results with one name, stops the run before
// anything is written; with "/r" a result may replace only its own source.
TEST_F(CmdLineBatchTest, NoResultLandsOnAnotherSource) {
  const std::string overwrite =
      "Result images will overwrite source ones. Use /r option to do this";
  const struct {
    const char* Label;
    Lines Sources;     // JPEGs made in "in"
    bool Relative;     // run inside "in" with the mask "*.jpg" and the destination "."
    const char* Dest;  // otherwise the mask is "{in}/*.jpg"
    Lines Switches;
    Lines ExpectedLog;
    bool SourcesReplaced;  // each by its own result
  } cases[] = {
      {"relative mask into its own folder",
       {"a.jpg", "b.jpg"},
       true,
       "",
       {},
       {"Error(s):", overwrite},
       false},
      {"... with /r each by its own result", {"a.jpg", "b.jpg"}, true, "", {"/r"}, {"OK"}, true},
      {"a suffix that gives another photo's name",
       {"a.jpg", "a_s.jpg"},
       false,
       "{in}",
       {"/textsuffix=_s"},
       {"Error(s):", overwrite},
       false},
      {"... with /r",
       {"a.jpg", "a_s.jpg"},
       false,
       "{in}",
       {"/textsuffix=_s", "/r"},
       {"Error(s):", "The result of {in}/a.jpg would replace another source, {in}/a_s.jpg"},
       false},
      {"numbers that are the next sources' names",
       {"1.jpg", "2.jpg", "3.jpg"},
       false,
       "{in}",
       {"/nofn", "/numprefix=2", "/r"},
       {"Error(s):", "The result of {in}/1.jpg would replace another source, {in}/2.jpg"},
       false},
      {"no name, no prefix, no suffix",
       {"a.jpg", "b.jpg"},
       false,
       "{out}",
       {"/nofn"},
       {"Error(s):",
        "The results of {in}/a.jpg and {in}/b.jpg would have the same name {out}/.jpg"},
       false},
      {"a prefix that climbs out",
       {"a.jpg"},
       false,
       "{out}",
       {"/textprefix=../../x_"},
       {"Error(s):", "File name prefix or suffix holds \"/\" or NUL: ../../x_"},
       false},
      {"a suffix that makes folders",
       {"a.jpg"},
       false,
       "{out}",
       {"/textsuffix=/../../y"},
       {"Error(s):", "File name prefix or suffix holds \"/\" or NUL: /../../y"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove_all(In());
    fs::remove_all(Out());
    fs::create_directories(In());
    fs::create_directories(Out());
    int width = 40;
    // Widths 48, 56, 64 in turn, so every source's bytes differ and a result landing on another
    // source shows in the byte comparison.
    for (const std::string& name : c.Sources)
      test::WriteFileBytes(In() / name, test::MakeJPEG(width += 8, 32));
    const auto before = Contents(In());

    // The relative case runs inside the sources' folder with mask and destination relative to it.
    const int status =
        c.Relative
            ? RunQvl(Concat({"/cmdlineproc", Log().string(), Profile().string(), "*.jpg", "."},
                            c.Switches),
                     In())
            : RunBatch(InMask("*.jpg"), Expand(c.Dest, Root()), c.Switches);
    // Every refused case exits 1 and leaves all sources untouched; only /r on the plain relative
    // run replaces each source.
    EXPECT_EQ(status, c.ExpectedLog.front() == "OK" ? 0 : 1);
    Lines expected;
    for (const std::string& line : c.ExpectedLog) expected.push_back(Expand(line, Root()));
    EXPECT_EQ(ReadLog(), expected);

    const auto after = Contents(In());
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
      SCOPED_TRACE(name);
      // A source's bytes change exactly when the case expects replacement.
      EXPECT_EQ(after.at(name) != bytes, c.SourcesReplaced);
    }
    EXPECT_TRUE(fs::is_empty(Out()));
    // From out, the prefix "../../x_" would name x_a.jpg in the root's parent. The suffix
    // "/../../y" would turn "a/../../y.jpg" under out into y.jpg in the root. Neither file may
    // exist.
    EXPECT_FALSE(fs::exists(Root().parent_path() / "x_a.jpg"));
    EXPECT_FALSE(fs::exists(Root() / "y.jpg"));
  }
}

// The log replaces only an earlier log (or an empty file) and is written through links to their
// target; anything else at its path stays as it is, the reason goes to standard error, exit 2.
TEST_F(CmdLineBatchTest, LogGoesOnlyWhereALogMayGo) {
  test::WriteFileBytes(In() / "a.jpg", test::MakeJPEG(48, 32));
  // Writes `text` in binary and returns the path, so a case can make and name its log in one
  // expression.
  const auto put = [](const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  const struct {
    const char* Label;
    std::function<fs::path()> Make;  // makes what the log path names, returns the log path
    bool TooFewArguments;
    const char* Refusal;         // expected on standard error; nullptr when the log is written
    const char* WrittenAt = "";  // where the log then is, below the root ("" for the log path)
  } cases[] = {
      {"the profile, given first when arguments are missing", [&] { return Profile(); }, true,
       "it holds something other than a log"},
      {"a photo, given first when arguments are missing", [&] { return In() / "a.jpg"; }, true,
       "it holds something other than a log"},
      {"a photo", [&] { return fs::copy_file(In() / "a.jpg", Root() / "p.jpg"), Root() / "p.jpg"; },
       false, "it holds something other than a log"},
      {"notes", [&] { return put(Root() / "notes.txt", "OK is what I said\n"); }, false,
       "it holds something other than a log"},
      {"a folder", [&] { return fs::create_directory(Root() / "d"), Root() / "d"; }, false,
       "it is not a regular file"},
      {"a pipe", [&] { return ::mkfifo((Root() / "fifo").c_str(), 0600), Root() / "fifo"; }, false,
       "it is not a regular file"},
      {"an earlier log that is a source of this run",
       [&] { return put(In() / "old.log", "OK\r\n"); }, false,
       "it is the profile or a source of this run"},
      {"an earlier log", [&] { return put(Root() / "l1.txt", "Error(s):\r\nx\r\n\r\n"); }, false,
       nullptr, ""},
      {"an empty file", [&] { return put(Root() / "l2.txt", ""); }, false, nullptr, ""},
      {"a link to an earlier log",
       [&] {
         // The target holds an earlier log's text and is reached through a relative link.
         put(Root() / "real.log", "Not enough actual parameters\r\n");
         // create_symlink returns void, so the comma operator runs it and then yields the link's
         // path.
         return fs::create_symlink("real.log", Root() / "l3.log"), Root() / "l3.log";
       },
       false, nullptr, "real.log"},
      {"a link to a log not made yet",
       [&] {
         // A dangling link: the log must be created at its target, and the link must stay a link.
         return fs::create_symlink(Root() / "made.log", Root() / "l4.log"), Root() / "l4.log";
       },
       false, nullptr, "made.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const fs::path log = c.Make();
    // symlink_status sees a link as a link, not as its target. The type and a regular file's bytes
    // are recorded to show that a refusal leaves them as they were.
    const fs::file_type type = fs::symlink_status(log).type();
    const std::vector<std::uint8_t> bytes =
        type == fs::file_type::regular ? test::ReadFileBytes(log) : std::vector<std::uint8_t>{};
    // The short form leaves out the profile, so the log path is the program's only file argument;
    // it must still refuse a path holding something other than a log.
    const int status = c.TooFewArguments
                           ? RunQvl({"/cmdlineproc", log.string(), InMask("*"), Out().string()})
                           : RunQvl({"/cmdlineproc", log.string(), Profile().string(), InMask("*"),
                                     Out().string()});
    if (c.Refusal != nullptr) {
      EXPECT_EQ(status, 2);
      EXPECT_NE(ReadStdErr().find(c.Refusal), std::string::npos) << ReadStdErr();
      EXPECT_EQ(fs::symlink_status(log).type(), type);
      if (type == fs::file_type::regular) {
        EXPECT_EQ(test::ReadFileBytes(log), bytes);
      }
      EXPECT_TRUE(fs::is_empty(Out()));  // no batch ran
    } else {
      EXPECT_EQ(status, 0) << ReadStdErr();
      const fs::path written = *c.WrittenAt == '\0' ? log : Root() / c.WrittenAt;
      EXPECT_EQ(fs::symlink_status(log).type(),
                type == fs::file_type::not_found ? fs::file_type::regular : type);
      EXPECT_EQ(test::ReadFileBytes(written), (std::vector<std::uint8_t>{'O', 'K', '\r', '\n'}));
    }
    // Results and old.log are cleared so the next case starts clean; old.log lies in the sources'
    // folder, where the mask "*" would pick it up.
    fs::remove_all(Out());
    fs::create_directories(Out());
    fs::remove(In() / "old.log");
  }
}

// The decoder's warnings make a damaged source an error of the run; its result is still
// written, but never over the damaged source itself.
TEST_F(CmdLineBatchTest, DamagedJPEGsAreErrorsAndNeverReplaced) {
  const std::vector<std::uint8_t> good = test::MakeJPEG(96, 64);
  // The first 60 percent of the file, so the end of the scan data is missing.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() * 6 / 10);
  std::vector<std::uint8_t> flipped = good;
  flipped[flipped.size() * 3 / 4] ^= 0x24;  // in the entropy-coded data
  const struct {
    const char* Label;
    const std::vector<std::uint8_t>& Bytes;
    const char* Warning;
  } damages[] = {{"truncated", truncated, "Premature end of JPEG file"},
                 {"bit-flipped", flipped, "Corrupt JPEG data"}};
  for (const auto& d : damages) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(d.Label) + (replace ? " with /r" : " into another folder"));
      fs::remove_all(In());
      fs::remove_all(Out());
      fs::create_directories(In());
      fs::create_directories(Out());
      test::WriteFileBytes(In() / "bad.jpg", d.Bytes);
      test::WriteFileBytes(In() / "ok.jpg", good);
      const fs::path dest = replace ? In() : Out();

      // Exit 1: a damaged source is an error of the run even when its result is written.
      EXPECT_EQ(RunBatch(InMask("*.jpg"), dest.string(), replace ? Lines{"/r"} : Lines{}), 1);
      const Lines log = ReadLog();
      // With /r a fourth line says the damaged source was kept.
      ASSERT_EQ(log.size(), replace ? 5u : 4u);
      EXPECT_EQ(log[0], "Error(s):");
      EXPECT_EQ(log[1], InMask("bad.jpg") + "  [ --> " + (dest / "bad.jpg").string() + "]");
      EXPECT_EQ(log[2].rfind(InMask("bad.jpg") + " is damaged: ", 0), 0u) << log[2];
      EXPECT_NE(log[2].find(d.Warning), std::string::npos) << log[2];
      if (replace) {
        EXPECT_EQ(log[3],
                  "The result was not written over its damaged source, which stays as it was");
      }
      EXPECT_EQ(log.back(), "");
      // ok.jpg is recompressed, so its bytes change whichever folder it is written to.
      EXPECT_NE(test::ReadFileBytes(dest / "ok.jpg"), good);
      if (replace) {
        // With /r the damaged source keeps its exact bytes. Without it, the damaged file's result
        // is written and decodes at full width.
        EXPECT_EQ(test::ReadFileBytes(In() / "bad.jpg"), d.Bytes);
      } else {
        EXPECT_EQ(test::ReadJPEGFacts(Out() / "bad.jpg").Width, 96);
      }
    }
  }
}

// "/workers=n" changes only how many files are in work at once: the log, the names and numbers
// and every result's bytes are those of one worker, with failures in the middle.
TEST_F(CmdLineBatchTest, WorkersSwitchLeavesTheLogAndResultsOfOneWorker) {
  const std::vector<std::uint8_t> good = test::MakeJPEG(96, 64);
  test::WriteFileBytes(In() / "a.jpg", good);
  // b.jpg is cut in half and is written with a damage error, and c.jpg holds 100 bytes of one
  // letter and cannot be read. d.png is another format and e.jpg has other dimensions, so one run
  // mixes every outcome.
  test::WriteFileBytes(In() / "b.jpg", test::Truncated(good, good.size() / 2));
  test::WriteFileBytes(In() / "c.jpg", std::vector<std::uint8_t>(100, 0x41));
  test::WritePictureFile(In() / "d.png", test::MakePhotoLike(70, 50));
  test::WriteFileBytes(In() / "e.jpg", test::MakeJPEG(40, 120));
  using TFiles = std::map<std::string, std::vector<std::uint8_t>>;
  TFiles oneFiles;
  Lines oneLog;
  // /workers=1 runs first and its log and files become the reference that /workers=2 and
  // /workers=0 must match exactly.
  for (const char* workers : {"/workers=1", "/workers=2", "/workers=0"}) {
    SCOPED_TRACE(workers);
    fs::remove_all(Out());
    fs::create_directories(Out());
    EXPECT_EQ(RunBatch(InMask("*.*"), Out().string(), {"/numprefix=7", "/lz=2", workers}), 1);
    const Lines log = ReadLog();
    TFiles files;
    for (const std::string& file : test::FilesBelow(Out()))
      files[file] = test::ReadFileBytes(Out() / file);
    if (oneLog.empty()) {
      oneLog = log;
      oneFiles = files;
      // The damaged b.jpg is written and logged; c.jpg cannot be read and takes no number.
      EXPECT_EQ(test::FilesBelow(Out()), (Lines{"07a.jpg", "08b.jpg", "09d.jpg", "10e.jpg"}));
      EXPECT_EQ(log.size(), 7u);
      continue;
    }
    EXPECT_EQ(log, oneLog);
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print every byte of both maps.
    EXPECT_TRUE(files == oneFiles);
  }
}

TEST_F(CmdLineBatchTest, ResultsTakeTheSourcePermissionsAndNeverWiden) {
  // With umask 022, a file created with the default mode would get 0644; each result must follow
  // its source instead.
  const mode_t oldMask = ::umask(022);
  const auto mode = [](const fs::path& path) {
    return static_cast<int>(fs::status(path).permissions() & fs::perms::all);
  };
  test::WriteFileBytes(In() / "private.jpg", test::MakeJPEG(48, 32));
  PutPicture("group.png");
  PutPicture("shared.bmp");
  fs::permissions(In() / "private.jpg", fs::perms(0600));
  fs::permissions(In() / "group.png", fs::perms(0640));
  fs::permissions(In() / "shared.bmp", fs::perms(0644));
  // An older result readable only by its owner sits where shared.bmp's result goes. The new result
  // keeps that 0600 rather than the source's 0644.
  std::ofstream(Out() / "shared.jpg") << "an older result only its owner may read";
  fs::permissions(Out() / "shared.jpg", fs::perms(0600));

  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string()), 0);
  EXPECT_EQ(mode(Out() / "private.jpg"), 0600);
  EXPECT_EQ(mode(Out() / "group.jpg"), 0640);
  EXPECT_EQ(mode(Out() / "shared.jpg"), 0600);  // as the file it replaced

  const std::vector<std::uint8_t> before = test::ReadFileBytes(In() / "private.jpg");
  // Replacing a 0600 source through /r leaves the replaced file at 0600.
  EXPECT_EQ(RunBatch(InMask("*.jpg"), In().string(), {"/r"}), 0);
  EXPECT_NE(test::ReadFileBytes(In() / "private.jpg"), before);
  EXPECT_EQ(mode(In() / "private.jpg"), 0600);
  ::umask(oldMask);
}

TEST_F(CmdLineBatchTest, LeftoverTemporaryFilesAreNoSourcesAndLongNamesCanBeWritten) {
  const std::vector<std::uint8_t> jpeg = test::MakeJPEG(40, 30);
  // 246 letters plus ".jpg" make 250 bytes, close to the usual 255-byte limit for one name, and
  // the /r run below must still write it back.
  const std::string longName = std::string(246, 'n') + ".jpg";  // 250 bytes
  // Two names shaped like temporary files. The mask "*" matches them, yet neither is processed or
  // changed.
  for (const std::string& name :
       {std::string(".qvl0123456789ab.tmp"), std::string(".a.jpg.123456789.tmp"), longName})
    test::WriteFileBytes(In() / name, jpeg);

  EXPECT_EQ(RunBatch(InMask("*"), Out().string()), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{longName}));

  // With /r the long-named source is replaced in its own folder, and the temporary-looking files
  // stay as they were.
  EXPECT_EQ(RunBatch(InMask("*"), In().string(), {"/r"}), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  EXPECT_NE(test::ReadFileBytes(In() / longName), jpeg);
  EXPECT_EQ(test::FilesBelow(In()),
            (Lines{".a.jpg.123456789.tmp", ".qvl0123456789ab.tmp", longName}));
}

TEST_F(CmdLineBatchTest, FileNamesCannotForgeLogLines) {
  PutPicture("a.png");
  // A name holding CR LF and a bare LF, with content no reader accepts, so its error entry prints
  // the name.
  test::WriteFileBytes(In() / "b\r\nOK\n.png", std::vector<std::uint8_t>(100, 0x5A));
  EXPECT_EQ(RunBatch(InMask("*.png"), Out().string()), 1);
  const Lines log = ReadLog();  // also fails on any bare line break
  ASSERT_EQ(log.size(), 4u);
  // The breaks appear as the two-character escapes \r and \n, so the entry stays on one log line
  // and its "OK" cannot pass for a log line of its own.
  EXPECT_EQ(log[1],
            InMask("b\\r\\nOK\\n.png") + "  [ --> " + (Out() / "b\\r\\nOK\\n.jpg").string() + "]");
  EXPECT_EQ(log[3], "");
}

// Results replace their sources through a temporary file and a rename, so a run killed at any
// moment leaves each source as it was or replaced by a whole result, and the temporary file it
// may leave is never taken as a source.
TEST_F(CmdLineBatchTest, KilledRunsLeaveEverySourceWholeOrReplacedWhole) {
  const Lines names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
  // Widths 640, 648, 656 and 664, so each source is told apart from the others by its decoded
  // width.
  for (std::size_t i = 0; i < names.size(); ++i)
    test::WriteFileBytes(In() / names[i], test::MakeJPEG(640 + 8 * static_cast<int>(i), 480));
  // Kills at several moments so that different stages are interrupted. Each round starts from
  // whatever the previous killed run left.
  for (const int delay : {30, 90, 200, 400, 700}) {
    SCOPED_TRACE(delay);
    const auto before = Contents(In());
    const pid_t pid = StartQvl(
        {"/cmdlineproc", Log().string(), Profile().string(), InMask("*.jpg"), In().string(), "/r"});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(pid, SIGKILL);
    WaitFor(pid);
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const std::vector<std::uint8_t> now = test::ReadFileBytes(In() / names[i]);
      // An unchanged source passes; a changed one must be a whole JPEG of its own width.
      if (now == before.at(names[i])) continue;
      ASSERT_GE(now.size(), 4u);
      EXPECT_EQ(now[now.size() - 2], 0xFF);  // a whole JPEG ends with EOI
      EXPECT_EQ(now.back(), 0xD9);
      EXPECT_EQ(test::ReadJPEGFacts(In() / names[i]).Width, 640 + 8 * static_cast<int>(i));
    }
    // Any file besides the sources must be a leftover ".qvl…tmp" file.
    for (const std::string& name : test::FilesBelow(In())) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        EXPECT_TRUE(name.starts_with(".qvl") && name.ends_with(".tmp")) << name;
      }
    }
  }
  // A last run over "*" into out writes exactly the four sources' results, so no leftover
  // temporary file was taken as a source.
  EXPECT_EQ(RunBatch(InMask("*"), Out().string()), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  EXPECT_EQ(test::FilesBelow(Out()), names);
}

}  // namespace
}  // namespace qvl

namespace qvl {
namespace {

// The report's lines, each parsed as one JSON object; fails the test on a line that is not one.
std::vector<QJsonObject> ReadReport(const fs::path& path) {
  // Reads line by line on LF, and each line must parse as one JSON object; a missing report adds a
  // failure and gives no lines.
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << "no report " << path;
  std::vector<QJsonObject> objects;
  std::string line;
  while (std::getline(file, line)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    objects.push_back(document.object());
  }
  return objects;
}

std::int64_t JsonInt(const QJsonObject& object, const char* name) {
  // -999 comes back when the key is missing or not an integer, so a missing field fails its
  // comparison.
  return object.value(QString::fromLatin1(name)).toInteger(-999);
}

QString Utf8(const std::string& text) { return QString::fromUtf8(text); }

TEST_F(CmdLineBatchTest, ReportHasOneObjectPerSourceAndASummary) {
  // A name with a quote, a backslash, control characters and non-ASCII letters.
  const std::string oddName = "\"odd\\ \x01\t\xC3\xA9t\xC3\xA9.png";
  PutJPEG("a.jpg");
  PutPicture(oddName.c_str());
  test::WriteFileBytes(In() / "c.jpg", std::vector<std::uint8_t>(500, 0x5A));
  const fs::path report = Root() / "Run Report.JSONL";  // the path keeps its capitals

  // The switch word in capitals is still recognised. The mask catches the odd name, a.jpg and the
  // unreadable c.jpg.
  EXPECT_EQ(RunBatch(InMask("*.*"), Out().string(), {"/REPORT=" + report.string()}), 1);
  const std::vector<QJsonObject> lines = ReadReport(report);
  // Three file lines and one summary, in byte order of the sources: the odd name's leading quote
  // sorts before "a".
  ASSERT_EQ(lines.size(), 4u);
  struct {
    std::string Source, Result;
    bool Failed;
  } const expected[] = {
      {InMask(oddName.c_str()), (Out() / "\"odd\\ \x01\t\xC3\xA9t\xC3\xA9.jpg").string(), false},
      {InMask("a.jpg"), (Out() / "a.jpg").string(), false},
      {InMask("c.jpg"), (Out() / "c.jpg").string(), true},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    const QJsonObject& line = lines[i];
    SCOPED_TRACE(e.Source);
    EXPECT_EQ(line.value("type").toString(), "file");
    EXPECT_EQ(line.value("source").toString(), Utf8(e.Source));
    EXPECT_EQ(line.value("result").toString(), Utf8(e.Result));
    // source_bytes is the source's size on disk, for the failed source too.
    EXPECT_EQ(JsonInt(line, "source_bytes"), static_cast<std::int64_t>(fs::file_size(e.Source)));
    EXPECT_TRUE(line.value("score").isNull());
    EXPECT_TRUE(line.value("warnings").isArray());
    EXPECT_GE(line.value("seconds").toDouble(-1), 0.0);
    if (e.Failed) {
      EXPECT_FALSE(line.value("error").toString().isEmpty());
      EXPECT_TRUE(line.value("result_bytes").isNull());
      EXPECT_TRUE(line.value("luminance_level").isNull());
    } else {
      EXPECT_TRUE(line.value("error").isNull());
      EXPECT_EQ(JsonInt(line, "result_bytes"), static_cast<std::int64_t>(fs::file_size(e.Result)));
      EXPECT_EQ(JsonInt(line, "luminance_level"), 75);  // level 26 of the profile
      EXPECT_EQ(JsonInt(line, "chrominance_level"), 75);
      // A single pass when no quality target is set.
      EXPECT_EQ(JsonInt(line, "passes"), 1);
    }
  }
  const QJsonObject& summary = lines.back();
  EXPECT_EQ(summary.value("type").toString(), "summary");
  EXPECT_EQ(JsonInt(summary, "files"), 3);
  EXPECT_EQ(JsonInt(summary, "succeeded"), 2);
  EXPECT_EQ(JsonInt(summary, "failed"), 1);
  // The summary's result bytes are the two written results' sizes together; the failed file adds
  // nothing.
  EXPECT_EQ(JsonInt(summary, "result_bytes"),
            static_cast<std::int64_t>(fs::file_size(expected[0].Result) +
                                      fs::file_size(expected[1].Result)));
  EXPECT_FALSE(summary.value("stopped").toBool(true));
}

// "/quality=N" gives each file the smallest result whose score reaches N, in place of the
// profile's levels, and the report tells the score of each result as written.
TEST_F(CmdLineBatchTest, QualitySwitchReachesTheScoreAndTheReportGivesIt) {
  PutJPEG("a.jpg");
  PutPicture("b.png", 120, 90);
  const fs::path report = Root() / "report.jsonl";
  ASSERT_EQ(RunBatch(InMask("*.*"), Out().string(), {"/quality=80", "/report=" + report.string()}),
            0);
  const std::vector<QJsonObject> lines = ReadReport(report);
  ASSERT_EQ(lines.size(), 3u);
  const TBitmap sources[] = {test::DecodePixels(test::ReadFileBytes(In() / "a.jpg")),
                             test::MakePhotoLike(120, 90, 7)};
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    SCOPED_TRACE(i);
    const QJsonObject& line = lines[i];
    // -999 when the score is missing or not a number.
    const double score = line.value("score").toDouble(-999);
    EXPECT_GE(score, 80.0);
    // More than one pass: the search tried several levels before settling.
    EXPECT_GT(JsonInt(line, "passes"), 1);
    const TBitmap result =
        test::DecodePixels(test::ReadFileBytes(line.value("result").toString().toStdString()));
    // The report rounds the score to two decimals, at most 0.005 off, so 0.006 allows for that and
    // a little more.
    EXPECT_NEAR(Ssimulacra2(sources[i], result), score, 0.006);
  }
}

TEST_F(CmdLineBatchTest, ReportOfARunThatCannotStartHoldsTheReason) {
  PutJPEG("a.jpg");
  const fs::path report = Root() / "report.jsonl";
  // No PNG source matches, so the run fails at its checks and the report holds only a summary with
  // the reason.
  EXPECT_EQ(RunBatch(InMask("*.png"), Out().string(), {"/report=" + report.string()}), 1);
  const std::vector<QJsonObject> lines = ReadReport(report);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].value("type").toString(), "summary");
  EXPECT_EQ(lines[0].value("error").toString(), "No source files found");
}

// A report that cannot be written, or would replace what is not a report, stops the run before
// any result is written, and whatever the path names stays as it was.
TEST_F(CmdLineBatchTest, ReportThatCannotBeWrittenStopsBeforeAnyWork) {
  PutJPEG("a.jpg");
  std::ofstream(Root() / "file") << "x";
  std::ofstream(Root() / "notes.txt") << "my notes\n";
  fs::create_directories(Root() / "folder");
  // Every refused report path that names a file, folder or source gets a log line starting with
  // this text.
  const std::string notWritten = "The report cannot be written at ";
  const struct {
    const char* Label;
    std::string Switch;
    std::string Expected;  // the log's error line starts with it
  } cases[] = {
      {"its folder is a file", "/report=" + (Root() / "file/r.jsonl").string(), notWritten},
      {"a source", "/report=" + InMask("a.jpg"), notWritten},
      {"the profile", "/report=" + Profile().string(), notWritten},
      {"the log", "/report=" + Log().string(), notWritten},
      {"a file of notes", "/report=" + (Root() / "notes.txt").string(), notWritten},
      {"a folder", "/report=" + (Root() / "folder").string(), notWritten},
      {"no file given", "/report=", "The switch /report needs a file"},
      {"no value at all", "/report", "The switch /report needs a file"},
  };
  const auto before = Contents(In());
  const auto notes = test::ReadFileBytes(Root() / "notes.txt");
  const auto profile = test::ReadFileBytes(Profile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(Log());
    EXPECT_EQ(RunBatch(InMask("*.jpg"), Out().string(), {c.Switch}), 1);
    const Lines log = ReadLog();
    // Two log lines, the heading and the reason: no batch ran.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Error(s):");
    EXPECT_EQ(log[1].rfind(c.Expected, 0), 0u) << log[1];
    EXPECT_TRUE(test::FilesBelow(Out()).empty());
  }
  // Sources, notes and profile all keep their bytes across every case.
  EXPECT_EQ(Contents(In()), before);
  EXPECT_EQ(test::ReadFileBytes(Root() / "notes.txt"), notes);
  EXPECT_EQ(test::ReadFileBytes(Profile()), profile);
}

// With "/skipbigger" a JPEG source whose result would be larger stands in for its result: copied
// unchanged, or left alone where the result would replace it. The log and the report say so.
TEST_F(CmdLineBatchTest, SkipBiggerKeepsTheSourceWhereTheResultWouldGrow) {
  const std::vector<std::uint8_t> source = test::MakeJPEG(96, 64);  // quality 75
  constexpr char kLargerLevel[] = "1";                              // quality 100
  constexpr char kSmallerLevel[] = "90";
  enum TExpect { kCompressed, kCopied, kLeft };
  const struct {
    const char* Label;
    const char* Level;
    Lines Switches;
    bool IntoSources;
    TExpect Expect;
  } cases[] = {
      {"smaller result is written", kSmallerLevel, {"/skipbigger"}, false, kCompressed},
      {"larger result without the switch", kLargerLevel, {}, false, kCompressed},
      {"larger result: the source is copied", kLargerLevel, {"/SkipBigger"}, false, kCopied},
      {"larger result replacing its source", kLargerLevel, {"/skipbigger", "/r"}, true, kLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    for (const fs::path& folder : {In(), Out()}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    // The profile is rewritten for each case with its level for both channels.
    test::WriteProfileFile(Profile(), {std::string("LumCompressionLevel=") + c.Level,
                                       std::string("ChromCompressionLevel=") + c.Level});
    test::WriteFileBytes(In() / "a.jpg", source);
    test::SetModified(In() / "a.jpg", test::kPastDate);
    const fs::path report = Root() / "report.jsonl";
    Lines switches = c.Switches;
    switches.push_back("/report=" + report.string());
    // Results go to the sources' folder with /r, and to out otherwise.
    const fs::path result = (c.IntoSources ? In() : Out()) / "a.jpg";

    EXPECT_EQ(RunBatch(InMask("*.jpg"), result.parent_path().string(), switches), 0);
    const std::vector<std::uint8_t> written = test::ReadFileBytes(result);
    const std::vector<QJsonObject> lines = ReadReport(report);
    ASSERT_EQ(lines.size(), 2u);
    // source_kept marks both the copied and the left-alone source. result_bytes always equals the
    // size of the file now at the result path.
    EXPECT_EQ(lines[0].value("source_kept").toBool(), c.Expect != kCompressed);
    EXPECT_EQ(JsonInt(lines[0], "result_bytes"), static_cast<std::int64_t>(written.size()));
    // The date is kept in every case, copies included.
    EXPECT_EQ(test::ModifiedSeconds(result), test::kPastDate);
    switch (c.Expect) {
      case kCompressed:
        EXPECT_NE(written, source);
        EXPECT_EQ(ReadLog(), (Lines{"OK"}));
        // Without the switch, a larger result is still written as it is.
        EXPECT_EQ(written.size() > source.size(), c.Level == kLargerLevel);
        break;
      case kCopied:
        EXPECT_EQ(written, source);
        // "OK" is followed by a note line naming the source that was copied.
        EXPECT_EQ(ReadLog(), (Lines{"OK", InMask("a.jpg") + " was copied unchanged: its result "
                                                            "would have been larger"}));
        break;
      case kLeft:
        EXPECT_EQ(written, source);
        EXPECT_EQ(ReadLog(), (Lines{"OK", InMask("a.jpg") + " was left as it was: its result "
                                                            "would have been larger"}));
        // Only the source remains in its folder, with no temporary file left.
        EXPECT_EQ(test::FilesBelow(In()), (Lines{"a.jpg"}));
        break;
    }
  }
}

TEST_F(CmdLineBatchTest, HelpAndVersionGoToStandardOutput) {
  const struct {
    const char* Argument;
    std::vector<std::string> Expected;  // texts the output holds
  } cases[] = {
      {"--help",
       {"Usage:", "/cmdlineproc LOG PROFILE SOURCEMASK DESTINATION", "/skipbigger", "/report=FILE",
        "--version"}},
      {"-h", {"Usage:"}},
      {"--version", {"qvl "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Argument);
    // Help and version both exit 0 and write nothing to standard error.
    EXPECT_EQ(RunQvl({c.Argument}), 0);
    const std::string out = ReadText(StdOut());
    for (const std::string& text : c.Expected) EXPECT_NE(out.find(text), std::string::npos) << out;
    // The output ends with a newline.
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(ReadStdErr(), "");
  }
  // The version line is the program's name and a dotted version number.
  RunQvl({"--version"});
  const std::string version = ReadText(StdOut());
  // After the four-byte "qvl " prefix only digits and dots may appear, up to the final newline at
  // size - 1.
  EXPECT_EQ(version.find_first_not_of("0123456789.", 4), version.size() - 1) << version;
}

}  // namespace
}  // namespace qvl
