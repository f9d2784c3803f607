// The command-line batch past one folder and one machine, end to end with the real program on
// temporary folders: recursion, file lists (from a file and from standard input), shares that
// together do every file once, a killed run resumed to the same bytes as an unbroken one, the
// mark that keeps a second run in place from compressing again, the report streamed to standard
// output as files finish, merged reports, and the bad input that changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>

#include "base/AtomicFile.h"
#include "batch/BatchTestFiles.h"
#include "batch/QvlProcess.h"
#include "metadata/ResultMark.h"
#include "support/SourceFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Lines SplitLines(const std::string& text, const std::string& separator = "\n") {
  Lines lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.find(separator, from), text.size());
    lines.push_back(text.substr(from, end - from));
    from = end + separator.size();
  }
  return lines;
}

QJsonObject JsonObject(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  return document.object();
}

std::string Member(const QJsonObject& object, const char* name) {
  return object.value(QLatin1String(name)).toString().toStdString();
}

// The bytes of every file below `folder` but the temporary files of a write, by relative path.
std::map<std::string, Bytes> Contents(const fs::path& folder) {
  std::map<std::string, Bytes> contents;
  for (const std::string& name : test::FilesBelow(folder)) {
    if (!IsTemporaryFileName(fs::path(name).filename().string()))
      contents[name] = test::ReadFileBytes(folder / name);
  }
  return contents;
}

class CmdLineScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"in", "out", "cfg", "home"}) fs::create_directories(Root() / folder);
    test::WriteProfileFile(Profile(), {"LumCompressionLevel=26", "ChromCompressionLevel=26"});
  }

  fs::path Root() const { return tmp_.Path(); }
  fs::path In() const { return Root() / "in"; }
  fs::path Out() const { return Root() / "out"; }
  fs::path Log() const { return Root() / "log.txt"; }
  fs::path Profile() const { return Root() / "fixed.qvp"; }
  fs::path StdOut() const { return streams_.Path() / "stdout.txt"; }
  fs::path StdErr() const { return streams_.Path() / "stderr.txt"; }

  // Starts qvl with `args` after the program name: standard input from `input` (the test's own
  // when empty), standard output to `outFd` when it is given, else to StdOut().
  pid_t Start(const Lines& args, const fs::path& input = {}, int outFd = -1) {
    return test::StartQvl({.Args = args,
                           .ConfigHome = Root() / "cfg",
                           .Home = Root() / "home",
                           .StdIn = input,
                           .StdOut = StdOut(),
                           .StdOutFd = outFd,
                           .StdErr = StdErr()});
  }

  static int WaitFor(pid_t pid) { return test::WaitForQvl(pid); }

  // Runs a batch from the sources' folder (with `mask`) to `dest` (made first) with `switches`,
  // to its end.
  int Batch(const std::string& mask, const fs::path& dest, const Lines& switches,
            const fs::path& input = {}) {
    fs::create_directories(dest);
    Lines args{"/cmdlineproc", Log().string(), Profile().string(), (In() / mask).string(),
               dest.string()};
    args.insert(args.end(), switches.begin(), switches.end());
    return WaitFor(Start(args, input));
  }

  Lines LogLines() const { return SplitLines(ReadText(Log()), "\r\n"); }

  // `count` photo-like JPEGs of `width` x 480 pixels named IMG_0.jpg... in `folder` below In().
  void PutPhotos(int count, const std::string& folder = "", int width = 160) {
    fs::create_directories(In() / folder);
    for (int i = 0; i < count; ++i) {
      const fs::path path = In() / folder / ("IMG_" + std::to_string(i) + ".jpg");
      test::WriteFileBytes(path, test::MakeJPEG(width + 8 * i, 120));
    }
  }

  // A list file with `lines`, each ended by LF.
  fs::path WriteList(const Lines& lines, const char* name = "list.txt") {
    std::ofstream file(Root() / name, std::ios::binary);
    for (const std::string& line : lines) file << line << "\n";
    return Root() / name;
  }

  test::TempDir tmp_, streams_;
};

TEST_F(CmdLineScaleTest, RecursionRebuildsTheSubfoldersUnderTheDestination) {
  PutPhotos(1);
  PutPhotos(1, "2004/May");
  test::WritePictureFile(In() / "2004" / "scan.png", test::MakePhotoLike(41, 35, 3));
  EXPECT_EQ(Batch("*.*", Out(), {}), 0);
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"IMG_0.jpg"}));
  EXPECT_EQ(Batch("*.*", Out(), {"/recurse"}), 0);
  EXPECT_EQ(LogLines(), (Lines{"OK"}));
  EXPECT_EQ(test::FilesBelow(Out()), (Lines{"2004/May/IMG_0.jpg", "2004/scan.jpg", "IMG_0.jpg"}));
}

// Relative and absolute entries, CR LF, a repeated entry and entries that name no file; the list
// from a file and from standard input give the same run.
TEST_F(CmdLineScaleTest, FileListsTakeEachFileOnceAndNameTheEntriesThatNameNone) {
  PutPhotos(3, "sub");
  const Lines list{"sub/IMG_0.jpg\r",
                   (In() / "sub/IMG_1.jpg").string(),
                   "sub/missing.jpg",
                   "./sub/IMG_0.jpg",
                   "",
                   "sub/IMG_2.jpg"};
  const fs::path listFile = WriteList(list);
  for (const std::string& source : {listFile.string(), std::string("-")}) {
    SCOPED_TRACE(source);
    fs::remove_all(Out());
    fs::create_directories(Out());
    const fs::path report = Root() / "report.jsonl";
    EXPECT_EQ(Batch("", Out(), {"/filelist=" + source, "/report=" + report.string()}, listFile), 1);
    EXPECT_EQ(LogLines(),
              (Lines{"Error(s):", "Line 3 of the file list: " +
                                      (In() / "sub/missing.jpg").string() + " is not a file"}));
    EXPECT_EQ(test::FilesBelow(Out()), (Lines{"sub/IMG_0.jpg", "sub/IMG_1.jpg", "sub/IMG_2.jpg"}));
    const Lines lines = SplitLines(ReadText(report));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Member(JsonObject(lines[0]), "source"), (In() / "sub/missing.jpg").string());
    EXPECT_EQ(Member(JsonObject(lines[0]), "error"), "Line 3 of the file list names no file");
    const QJsonObject summary = JsonObject(lines.back());
    EXPECT_EQ(summary.value("files").toInt(), 4);
    EXPECT_EQ(summary.value("succeeded").toInt(), 3);
    EXPECT_EQ(summary.value("failed").toInt(), 1);
  }
}

TEST_F(CmdLineScaleTest, BadSwitchesAndUnreadableListsChangeNothing) {
  PutPhotos(2);
  const fs::path list = WriteList({"IMG_0.jpg"});
  const struct {
    Lines Switches;
    std::string Error;
  } cases[] = {
      {{"/filelist=" + (Root() / "none.txt").string()},
       "The file list cannot be read: " + (Root() / "none.txt").string() +
           ": No such file or directory"},
      {{"/filelist=" + Root().string()},
       "The file list cannot be read: " + Root().string() + ": it is a folder"},
      {{"/filelist"}, "The switch /filelist needs a file, or - for standard input: /filelist=FILE"},
      {{"/shard=4/4"}, "The switch /shard needs a share K of N shares, 0 <= K < N: /shard=K/N"},
      {{"/shard=0/0"}, "The switch /shard needs a share K of N shares, 0 <= K < N: /shard=K/N"},
      {{"/shard=one/4"}, "The switch /shard needs a share K of N shares, 0 <= K < N: /shard=K/N"},
      {{"/shard"}, "The switch /shard needs a share K of N shares, 0 <= K < N: /shard=K/N"},
      {{"/resume", "/nomark"},
       "The switches /resume and /nomark exclude each other: only the mark tells a finished "
       "result"},
      {{"/recurse", "/filelist=" + list.string()},
       "The switches /recurse and /filelist exclude each other: a file list names its files"},
      {{"/shard=0/2", "/nofn", "/numprefix=1"},
       "Numbered names (/numprefix, /numsuffix) cannot be used with /shard or /resume: a file's "
       "number would depend on which files a run does"},
      {{"/resume", "/numsuffix=1"},
       "Numbered names (/numprefix, /numsuffix) cannot be used with /shard or /resume: a file's "
       "number would depend on which files a run does"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Switches.front());
    EXPECT_EQ(Batch("*.jpg", Out(), c.Switches), 1);
    const Lines log = LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Error(s):");
    EXPECT_EQ(log[1].substr(0, c.Error.size()), c.Error);
    EXPECT_EQ(test::FilesBelow(Out()), Lines{});
  }
}

// Shares 0..N-1 of one list write every result once, the same bytes as one run over the list;
// each share's report names only its own files.
TEST_F(CmdLineScaleTest, SharesTogetherEqualOneRun) {
  PutPhotos(6);
  PutPhotos(6, "sub");
  ASSERT_EQ(Batch("*.jpg", Root() / "one", {"/recurse"}), 0) << ReadText(Log());
  constexpr int kShares = 3;
  std::set<std::string> reported;
  std::size_t lines = 0;
  for (int k = 0; k < kShares; ++k) {
    SCOPED_TRACE(k);
    const fs::path report = Root() / ("share" + std::to_string(k) + ".jsonl");
    EXPECT_EQ(Batch("*.jpg", Out(),
                    {"/recurse", "/shard=" + std::to_string(k) + "/" + std::to_string(kShares),
                     "/report=" + report.string()}),
              0);
    EXPECT_EQ(LogLines(), (Lines{"OK"}));
    for (const std::string& line : SplitLines(ReadText(report))) {
      const QJsonObject object = JsonObject(line);
      if (Member(object, "type") == "file") {
        reported.insert(Member(object, "source"));
        ++lines;
      } else {
        EXPECT_EQ(Member(object, "shard"), std::to_string(k) + "/" + std::to_string(kShares));
      }
    }
  }
  EXPECT_EQ(lines, 12u);
  EXPECT_EQ(reported.size(), 12u);
  EXPECT_EQ(Contents(Out()), Contents(Root() / "one"));
}

// A run killed in the middle and run again with /resume redoes only what was unfinished: the
// results it finished stay the very same files, and all results equal an unbroken run's.
TEST_F(CmdLineScaleTest, AKilledRunResumedEqualsAnUnbrokenOne) {
  constexpr int kPhotos = 8;
  PutPhotos(kPhotos, "", 480);
  ASSERT_EQ(Batch("*.jpg", Root() / "unbroken", {"/quality=80", "/workers=1"}), 0);

  const pid_t pid = Start({"/cmdlineproc", Log().string(), Profile().string(),
                           (In() / "*.jpg").string(), Out().string(), "/quality=80", "/workers=1"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Contents(Out()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  WaitFor(pid);
  std::map<std::string, ino_t> finished;
  for (const auto& [name, bytes] : Contents(Out())) {
    struct stat info {};
    ASSERT_EQ(::stat((Out() / name).c_str(), &info), 0);
    finished[name] = info.st_ino;
  }
  ASSERT_GE(finished.size(), 1u);
  ASSERT_LT(finished.size(), static_cast<std::size_t>(kPhotos)) << "the run ended before the kill";

  const fs::path report = Root() / "resumed.jsonl";
  EXPECT_EQ(Batch("*.jpg", Out(), {"/quality=80", "/resume", "/report=" + report.string()}), 0);
  EXPECT_EQ(LogLines(), (Lines{"OK"}));
  for (const auto& [name, inode] : finished) {
    struct stat info {};
    ASSERT_EQ(::stat((Out() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, inode) << name << " was written again";
  }
  std::set<std::string> skipped;
  for (const std::string& line : SplitLines(ReadText(report))) {
    const QJsonObject object = JsonObject(line);
    if (object.value("skipped").toBool())
      skipped.insert(fs::path(Member(object, "result")).filename().string());
  }
  std::set<std::string> expected;
  for (const auto& [name, inode] : finished) expected.insert(name);
  EXPECT_EQ(skipped, expected);
  EXPECT_EQ(Contents(Out()), Contents(Root() / "unbroken"));
}

struct TFileState {
  Bytes Content;
  ino_t Inode = 0;
  std::int64_t Modified = 0;
  bool operator==(const TFileState&) const = default;
};

std::map<std::string, TFileState> States(const fs::path& folder) {
  std::map<std::string, TFileState> states;
  for (const std::string& name : test::FilesBelow(folder)) {
    struct stat info {};
    EXPECT_EQ(::stat((folder / name).c_str(), &info), 0);
    states[name] = {test::ReadFileBytes(folder / name), info.st_ino,
                    test::ModifiedSeconds(folder / name)};
  }
  return states;
}

// An archive compressed in place a second time with the same profile is left as it is: every
// file already carries the profile's mark. Without the mark the second run compresses again.
TEST_F(CmdLineScaleTest, AnArchiveCompressedInPlaceTwiceIsUnchangedTheSecondTime) {
  PutPhotos(3);
  test::WritePictureFile(In() / "scan.png", test::MakePhotoLike(41, 35, 3));
  ASSERT_EQ(Batch("*.*", In(), {"/r"}), 0);
  const auto once = States(In());
  ASSERT_EQ(once.size(), 5u);  // the PNG's result lies beside it

  const fs::path report = Root() / "second.jsonl";
  EXPECT_EQ(Batch("*.jpg", In(), {"/r", "/report=" + report.string()}), 0);
  EXPECT_EQ(States(In()), once);
  const Lines log = LogLines();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "OK");
  EXPECT_EQ(log[1], (In() / "IMG_0.jpg").string() +
                        " was left as it was: it already carries the mark of this profile");
  for (const std::string& line : SplitLines(ReadText(report))) {
    const QJsonObject object = JsonObject(line);
    if (Member(object, "type") == "file") {
      EXPECT_TRUE(object.value("source_kept").toBool());
    }
  }

  // Another destination gets the marked files as they are.
  EXPECT_EQ(Batch("*.jpg", Out(), {}), 0);
  EXPECT_EQ(Contents(Out()),
            (std::map<std::string, Bytes>{{"IMG_0.jpg", once.at("IMG_0.jpg").Content},
                                          {"IMG_1.jpg", once.at("IMG_1.jpg").Content},
                                          {"IMG_2.jpg", once.at("IMG_2.jpg").Content},
                                          {"scan.jpg", once.at("scan.jpg").Content}}));

  // Another profile, or a run without the mark, compresses them again.
  test::WriteProfileFile(Profile(), {"LumCompressionLevel=30", "ChromCompressionLevel=30"});
  EXPECT_EQ(Batch("IMG_0.jpg", In(), {"/r"}), 0);
  EXPECT_NE(States(In()).at("IMG_0.jpg").Inode, once.at("IMG_0.jpg").Inode);
  EXPECT_EQ(Batch("IMG_1.jpg", In(), {"/r", "/nomark"}), 0);
  EXPECT_NE(States(In()).at("IMG_1.jpg").Inode, once.at("IMG_1.jpg").Inode);
}

// The mark is the only difference /nomark makes: the same coefficients and tables, and the mark
// a few bytes in APP9 that name no path, name or time.
TEST_F(CmdLineScaleTest, TheMarkChangesNoPixelAndNoTable) {
  PutPhotos(1, "", 200);
  test::WriteProfileFile(Profile(), {"LumCompressionLevel=26", "ChromCompressionLevel=26"});
  ASSERT_EQ(Batch("*.jpg", Out(), {}), 0);
  ASSERT_EQ(Batch("*.jpg", Root() / "plain", {"/nomark"}), 0);
  const Bytes marked = test::ReadFileBytes(Out() / "IMG_0.jpg");
  const Bytes plain = test::ReadFileBytes(Root() / "plain" / "IMG_0.jpg");
  EXPECT_EQ(marked.size(), plain.size() + 30);
  EXPECT_TRUE(FindResultMark(marked.data(), marked.size()).has_value());
  EXPECT_FALSE(FindResultMark(plain.data(), plain.size()).has_value());
  const test::TDecodedJPEG a = test::ReadCoefficients(marked), b = test::ReadCoefficients(plain);
  EXPECT_EQ(a.Tables, b.Tables);
  ASSERT_EQ(a.Components.size(), b.Components.size());
  for (std::size_t c = 0; c < a.Components.size(); ++c)
    EXPECT_EQ(a.Components[c].Coefficients, b.Components[c].Coefficients);
  const std::string text(marked.begin(), marked.end());
  for (const std::string& leak : {In().string(), std::string("IMG_0"), Root().string()})
    EXPECT_EQ(text.find(leak), std::string::npos) << leak;
}

// With /report=- each file's line reaches standard output while the run goes on; the summary
// comes last.
TEST_F(CmdLineScaleTest, TheReportStreamsToStandardOutputAsFilesFinish) {
  constexpr int kPhotos = 6;
  PutPhotos(kPhotos, "", 480);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t pid =
      Start({"/cmdlineproc", Log().string(), Profile().string(), (In() / "*.jpg").string(),
             Out().string(), "/report=-", "/quality=80", "/workers=1"},
            {}, pipeEnds[1]);
  ::close(pipeEnds[1]);
  FILE* out = ::fdopen(pipeEnds[0], "r");
  char buffer[4096];
  ASSERT_NE(std::fgets(buffer, sizeof buffer, out), nullptr);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the first line came only at the end";
  Lines lines{buffer};
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) lines.emplace_back(buffer);
  std::fclose(out);
  EXPECT_EQ(WaitFor(pid), 0);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kPhotos + 1));
  for (int i = 0; i < kPhotos; ++i)
    EXPECT_EQ(Member(JsonObject(lines[static_cast<std::size_t>(i)]), "source"),
              (In() / ("IMG_" + std::to_string(i) + ".jpg")).string());
  EXPECT_EQ(JsonObject(lines.back()).value("succeeded").toInt(), kPhotos);
}

// The reports of all shares, a stopped run's among them, merge into the report of one run.
TEST_F(CmdLineScaleTest, SharesReportsMergeIntoOneRunsReport) {
  PutPhotos(5);
  ASSERT_EQ(Batch("*.jpg", Out(), {"/report=" + (Root() / "one.jsonl").string()}), 0);
  fs::remove_all(Out());
  fs::create_directories(Out());
  Lines shares;
  for (int k = 0; k < 2; ++k) {
    shares.push_back((Root() / ("share" + std::to_string(k) + ".jsonl")).string());
    ASSERT_EQ(Batch("*.jpg", Out(),
                    {"/shard=" + std::to_string(k) + "/2", "/resume", "/report=" + shares.back()}),
              0);
  }
  // A stopped attempt of share 0: its lines without a summary, the last one cut short.
  const std::string share0 = ReadText(shares[0]);
  const std::string stopped = share0.substr(0, share0.find("\n") + 1) + "{\"type\":\"fi";
  std::ofstream(Root() / "stopped.jsonl", std::ios::binary) << stopped;
  // Share 0 run again: every file skipped.
  shares.push_back((Root() / "share0-again.jsonl").string());
  ASSERT_EQ(Batch("*.jpg", Out(), {"/shard=0/2", "/resume", "/report=" + shares.back()}), 0);

  const auto merge = [&](const Lines& reports) {
    Lines args{"--merge-reports"};
    args.insert(args.end(), reports.begin(), reports.end());
    const int status = WaitFor(Start(args));
    const std::regex seconds("\"seconds\":[0-9.]+");
    return std::pair{status, std::regex_replace(ReadText(StdOut()), seconds, "")};
  };
  const auto [oneStatus, one] = merge({(Root() / "one.jsonl").string()});
  EXPECT_EQ(oneStatus, 0);
  const auto [allStatus, all] =
      merge({(Root() / "stopped.jsonl").string(), shares[0], shares[1], shares[2]});
  EXPECT_EQ(allStatus, 0);
  EXPECT_EQ(all, one);
  EXPECT_NE(ReadText(StdErr()).find("stopped.jsonl line 2 is cut short"), std::string::npos);
  EXPECT_EQ(SplitLines(one).size(), 6u);

  // Without share 1 the merged report says it stopped and names the share missing.
  const auto [partStatus, part] = merge({shares[0]});
  EXPECT_EQ(partStatus, 1);
  EXPECT_NE(part.find("\"stopped\":true"), std::string::npos);
  EXPECT_NE(ReadText(StdErr()).find("no finished run of share 1/2"), std::string::npos);
  // What is not a report stops the merge, and nothing is written.
  const auto [badStatus, bad] = merge({Profile().string()});
  EXPECT_EQ(badStatus, 2);
  EXPECT_EQ(bad, "");
}

}  // namespace
}  // namespace qvl
