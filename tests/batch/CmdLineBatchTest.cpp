// The command-line batch end to end: the real qvl binary, started with an argument list and an
// environment without any display, on temporary folders. Checks the log (its lines and CR LF
// endings), the exit status, the written results, their names, formats and dates, and that no
// failure leaves a partial or temporary file behind.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch/BatchTestFiles.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

extern char** environ;

namespace qvl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char kFixedProfileLevel[] = "LumCompressionLevel=26";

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

  // Runs qvl with `args` after the program name; only the settings folder and home are set in
  // its environment (no DISPLAY, no WAYLAND_DISPLAY, no platform plugin). Returns the status.
  int RunQvl(const Lines& args) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin",
                                 "XDG_CONFIG_HOME=" + (Root() / "cfg").string(),
                                 "HOME=" + (Root() / "home").string()};
    std::vector<char*> argv{const_cast<char*>(QVL_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, QVL_BINARY, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The usual call: log, profile, source mask, destination, then switches.
  int RunBatch(const std::string& mask, const std::string& dest, const Lines& switches = {}) {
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

  void PutJPEG(const char* name, const char* corpus = "photos/sklearn_china.jpg") {
    test::CopyCorpusFile(corpus, In() / name);
    test::SetModified(In() / name, test::kPastDate);
  }

  void PutPicture(const char* name, int width = 41, int height = 35) {
    test::WritePictureFile(In() / name, test::MakePhotoLike(width, height, 7));
    test::SetModified(In() / name, test::kPastDate);
  }

  test::TempDir tmp_;
};

TEST_F(CmdLineBatchTest, MixedFormatsGiveJPEGsWithTheRightNamesAndDates) {
  PutJPEG("a.jpg");
  PutJPEG("B.JPG", "jpeg-variants/china_444_progressive.jpg");
  PutJPEG("c.JPEG", "jpeg-variants/mate_Wood_1001x667_q90.jpg");
  PutPicture("d.png", 41, 35);
  PutPicture("e.bmp", 35, 39);
  PutPicture("f.tif", 64, 48);
  PutPicture("g.tiff", 30, 20);
  fs::create_directories(In() / "sub");
  PutJPEG("sub/h.jpg");  // the command line does not look into subfolders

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

TEST_F(CmdLineBatchTest, DateOfWritingWhenTheSettingSaysSo) {
  fs::create_directories(Root() / "cfg/Tolvenard");
  std::ofstream(Root() / "cfg/Tolvenard/QVL.ini") << "[General]\nKeepOrigDatetime=0\n";
  PutPicture("d.png");
  const std::int64_t before = std::time(nullptr) - 2;
  EXPECT_EQ(RunBatch(InMask("*.png"), Out().string()), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  EXPECT_GE(test::ModifiedSeconds(Out() / "d.jpg"), before);
}

TEST_F(CmdLineBatchTest, CorruptFileInTheMiddleIsLoggedAndTheRestWritten) {
  PutJPEG("a.jpg");
  test::WriteFileBytes(In() / "b.jpg", std::vector<std::uint8_t>(3000, 0x5A));
  PutPicture("c.png");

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
  test::CopyCorpusFile("malformed/soi_app0_cut.jpg", In() / "d.jpg");
  test::CopyCorpusFile("malformed/empty.jpg", In() / "e.jpg");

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
  PutJPEG("3.jpg", "jpeg-variants/china_444_progressive.jpg");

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

  EXPECT_EQ(RunBatch(InMask("*.*"), In().string(), {"/r"}), 0);
  EXPECT_EQ(ReadLog(), (Lines{"OK"}));
  EXPECT_EQ(test::FilesBelow(In()), (Lines{"a.jpg", "b.bmp", "b.jpg"}));
  EXPECT_NE(test::ReadFileBytes(In() / "a.jpg"), original);
  EXPECT_EQ(test::ReadJPEGFacts(In() / "a.jpg").Width, 640);
}

// The argument checks and switches, each with the log it must give and the results it makes.
struct TArgumentCase {
  const char* Label;
  Lines Switches;
  Lines ExpectedLog;    // "{in}", "{out}", "{profile}" and "{root}" stand for the folders
  Lines ExpectedFiles;  // below the destination
};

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

TEST_F(CmdLineBatchTest, ValidationTable) {
  PutJPEG("a.jpg");
  fs::create_directories(Root() / "elsewhere");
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
  EXPECT_EQ(RunQvl({"/cmdlineproc"}), 1);
  EXPECT_EQ(test::FilesBelow(Root()), (Lines{"fixed.qvp"}));
}

TEST_F(CmdLineBatchTest, OKAloneIsExactlyOneLine) {
  PutJPEG("a.jpg");
  EXPECT_EQ(RunBatch(InMask("*.jpg"), Out().string()), 0);
  EXPECT_EQ(test::ReadFileBytes(Log()), (std::vector<std::uint8_t>{'O', 'K', '\r', '\n'}));
}

TEST_F(CmdLineBatchTest, LogThatCannotBeWrittenStopsBeforeTheBatch) {
  PutJPEG("a.jpg");
  std::ofstream(Root() / "file") << "x";
  const std::string log = (Root() / "file/log.txt").string();  // its folder is a file
  EXPECT_EQ(RunQvl({"/cmdlineproc", log, Profile().string(), InMask("*.jpg"), Out().string()}), 2);
  EXPECT_TRUE(test::FilesBelow(Out()).empty());
}

}  // namespace
}  // namespace qvl
