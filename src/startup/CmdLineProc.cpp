#include "startup/CmdLineProc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <QSettings>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/AsciiText.h"
#include "base/AtomicFile.h"
#include "base/LinkFollowing.h"
#include "batch/BatchProcOptions.h"
#include "batch/BatchProcess.h"
#include "batch/BatchReport.h"
#include "batch/CmdLineSwitches.h"
#include "batch/ResultName.h"
#include "batch/SourceList.h"
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"
#include "metadata/ResultMark.h"
#include "settings/SettingsStore.h"

namespace qvl {

namespace {

namespace fs = std::filesystem;

// Positions of the fixed arguments.
constexpr int kLogArg = 2, kProfileArg = 3, kSourceArg = 4, kDestArg = 5, kFirstSwitchArg = 6;

constexpr char kNotEnoughParameters[] = "Not enough actual parameters";
constexpr char kNoSourceFiles[] = "No source files found";
constexpr char kFileNotExists[] = "File not exists : ";
constexpr char kProfileRequired[] = "Profile required";
constexpr char kDestNotExists[] = "Destination directory not exists : ";
constexpr char kLogOK[] = "OK";
constexpr char kLogErrors[] = "Error(s):";
constexpr char kStoppedBy[] = "The run was stopped by ";
constexpr char kUseReplaceSwitch[] = ". Use /r option to do this";
constexpr char kReportNotWritten[] = "The report cannot be written at ";
constexpr char kFileListUnreadable[] = "The file list cannot be read: ";
constexpr char kNumbersWithShares[] =
    "Numbered names (/numprefix, /numsuffix) cannot be used with /shard or /resume: a file's "
    "number would depend on which files a run does";
constexpr std::string_view kReportStart = "{\"type\":";

// Why nothing may be written at `target` (a path whose links are followed), or "" when it may:
// there must be nothing yet, or a regular file that is none of `runFiles` and that
// `holdsEarlier` takes for an earlier file of the same kind. `runFileText` and `otherText` are
// the reasons given for a file of the run and for any other content.
std::string RefusalToWrite(const fs::path& target, const std::vector<std::string>& runFiles,
                           bool (*holdsEarlier)(const fs::path&), const char* runFileText,
                           const char* otherText) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(target, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return error.message();
  if (status.type() != fs::file_type::regular) return "it is not a regular file";
  for (const std::string& file : runFiles) {
    if (fs::equivalent(target, file, error)) return runFileText;
  }
  return holdsEarlier(target) ? std::string() : otherText;
}

// Whether the regular file at `path` is empty or begins with the first line of a log.
bool HoldsEarlierLog(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::array<char, 64> start{};
  const ssize_t read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
                           ? ::read(fd, start.data(), start.size())
                           : -1;
  ::close(fd);
  if (read < 0) return false;
  const std::string_view text(start.data(), static_cast<std::size_t>(read));
  const std::string_view firstLine = text.substr(0, text.find_first_of("\r\n"));
  return text.empty() || firstLine == kLogOK || firstLine == kLogErrors ||
         firstLine == kNotEnoughParameters;
}

// Why no log may be written at `target` (a path whose links are followed), or "" when one may:
// there must be nothing yet, or a regular file holding an earlier log that is none of
// `runFiles` (the profile and the sources of this run).
std::string LogRefusal(const fs::path& target, const std::vector<std::string>& runFiles) {
  return RefusalToWrite(target, runFiles, HoldsEarlierLog,
                        "it is the profile or a source of this run",
                        "it holds something other than a log");
}

// Writes each line followed by CR LF at `path`, through the symbolic links FollowOwnLinks
// follows, where LogRefusal allows it; an old log is replaced only by a complete new one. On
// failure the reason goes to standard error.
bool WriteLog(const std::string& path, const std::vector<std::string>& runFiles,
              const std::vector<std::string>& lines) {
  const TLinkTarget link = FollowOwnLinks(path);
  const fs::path& target = link.Target;
  std::string reason = link.Refusal.empty() ? LogRefusal(target, runFiles) : link.Refusal;
  if (reason.empty()) {
    std::string text;
    for (const std::string& line : lines) text.append(line).append("\r\n");
    try {
      WriteFileAtomically(target, text);
      return true;
    } catch (const std::exception& error) {
      reason = error.what();
    }
  }
  std::cerr << "qvl: the log \"" << EscapedText(path)
            << "\" was not written: " << EscapedText(reason) << '\n';
  return false;
}

// Whether the regular file at `path` is empty or begins as a report of this program does.
bool HoldsEarlierReport(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::string start(kReportStart.size(), '\0');
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  return file.gcount() == 0 || start == kReportStart;
}

// Why no report may be written at `target` (a path whose links are followed), or "" when one
// may: as for the log, only where there is nothing yet or an earlier report, and never over the
// log or a file of the run.
std::string ReportRefusal(const fs::path& target, const std::vector<std::string>& runFiles) {
  return RefusalToWrite(target, runFiles, HoldsEarlierReport,
                        "it is the log, the profile or a source",
                        "it holds something other than a report");
}

// Writes `text` at the report's place when ReportRefusal allows it; "" on success, else the
// error line for the log (the reason goes to standard error too).
std::string WriteReport(const std::string& path, const std::vector<std::string>& runFiles,
                        const std::string& text) {
  const TLinkTarget link = FollowOwnLinks(path);
  const fs::path& target = link.Target;
  std::string reason = link.Refusal.empty() ? ReportRefusal(target, runFiles) : link.Refusal;
  if (reason.empty()) {
    try {
      WriteFileAtomically(target, text);
      return {};
    } catch (const std::exception& error) {
      reason = error.what();
    }
  }
  std::string line = kReportNotWritten + EscapedText(path) + ": " + EscapedText(reason);
  std::cerr << "qvl: " << line << '\n';
  return line;
}

struct TJob {
  std::vector<std::string> Files;
  TBatchProcOptions Options;
  std::optional<int> Workers;  // "/workers=n" replaces the setting
  ProgramOptions Preferences;  // as the settings hold them, read once
  std::string ResultMark;      // the digest of the run's mark; empty with /nomark
  std::vector<std::string> Errors;
  std::string ReportPath;  // "" without /report; kStandardStreamName streams it
  TScaleSwitches Scale;
  // Entries of the file list that name no file: logged and reported, the run goes on.
  std::vector<TListProblem> ListProblems;

  // The files no log of this run may replace.
  std::vector<std::string> RunFiles() const {
    std::vector<std::string> files = Files;
    files.push_back(Options.ProfileFile);
    if (!Scale.FileList.empty() && Scale.FileList != kStandardStreamName)
      files.push_back(Scale.FileList);
    return files;
  }
};

// --- Sources past one folder: recursion, file lists and shares -------------------------------

// The sources of the source mask: its folder's files (and, with /recurse, its subfolders'), or
// with /filelist the files the list names, started from the mask's folder and filtered by its
// name mask (a mask that ends with "/" takes every name); then the share of /shard. A list that
// cannot be read adds an error line.
TSourceList FindSources(const std::string& sourceMask, const TScaleSwitches& scale,
                        std::vector<std::string>& errors) {
  const TSourceRequest request{FolderPart(sourceMask), FileNamePart(sourceMask), scale.Recurse,
                               scale.Shard};
  if (scale.FileList.empty()) return ListSources(request);
  if (scale.FileList == kStandardStreamName) return ReadSourceList(std::cin, request);
  std::error_code error;
  if (fs::is_directory(scale.FileList, error)) {
    errors.push_back(kFileListUnreadable + EscapedText(scale.FileList) + ": it is a folder");
    return {};
  }
  std::ifstream list(scale.FileList, std::ios::binary);
  const int openError = errno;
  TSourceList sources;
  if (list.is_open()) sources = ReadSourceList(list, request);
  if (!list.is_open() || list.bad()) {
    const std::string reason = std::strerror(list.is_open() ? EIO : openError);
    errors.push_back(kFileListUnreadable + EscapedText(scale.FileList) + ": " + reason);
  }
  return sources;
}

// The log line and the report's outcome of a file list's entry that names no file.
std::string ListProblemLine(const TListProblem& problem) {
  return "Line " + std::to_string(problem.Line) +
         " of the file list: " + EscapedText(problem.Path) + " is not a file";
}

TBatchFileOutcome ListProblemOutcome(const TListProblem& problem) {
  TBatchFileOutcome outcome;
  outcome.Source = problem.Path;
  outcome.Error = "Line " + std::to_string(problem.Line) + " of the file list names no file";
  return outcome;
}

// The preferences as the settings hold them (the batch window's saved values are not used here).
ProgramOptions ReadPreferences() {
  ProgramOptions preferences;
  TSavedBatchOptions savedBatch;
  const std::unique_ptr<QSettings> store = OpenSettingsStore();
  ReadProgramOptions(*store, preferences, savedBatch);
  return preferences;
}

// Checks the arguments in their order and fills the job; every problem adds one error line, and
// all checks run so that one log names every problem.
TJob ValidateArguments(const std::vector<std::string>& args) {
  TJob job;
  TBatchProcOptions& options = job.Options;
  // A path keeps its case: the report's and the file list's are read from the arguments as they
  // were given.
  const std::vector<std::string> givenSwitches(args.begin() + kFirstSwitchArg, args.end());
  job.Scale = ReadScaleSwitches(givenSwitches);

  const std::string& sourceMask = args[kSourceArg];
  std::vector<std::string> listErrors;
  TSourceList sources = FindSources(sourceMask, job.Scale, listErrors);
  options.SrcFolder = sources.Folder;
  job.Files = std::move(sources.Files);
  job.ListProblems = std::move(sources.Problems);
  if (sources.Listed == 0 && listErrors.empty()) job.Errors.emplace_back(kNoSourceFiles);
  job.Errors.insert(job.Errors.end(), listErrors.begin(), listErrors.end());

  const std::string& profile = args[kProfileArg];
  options.ProfileFile = profile;
  std::error_code error;
  if (!std::filesystem::is_regular_file(profile, error)) {
    job.Errors.push_back(kFileNotExists + EscapedText(profile));
  } else if (AsciiLower(profile).find(".qvp") == std::string::npos) {
    job.Errors.emplace_back(kProfileRequired);
  }

  options.DestFolder = FolderPart(CompleteFolder(args[kDestArg]));
  if (!std::filesystem::is_directory(options.DestFolder, error)) {
    job.Errors.push_back(kDestNotExists + EscapedText(options.DestFolder));
  }

  std::vector<std::string> switches;
  for (std::size_t i = kFirstSwitchArg; i < args.size(); ++i)
    switches.push_back(AsciiLower(args[i]));
  // A mistyped switch would otherwise run as if it were absent.
  for (std::string& problem : SwitchProblems(switches)) {
    std::cerr << "qvl: " << problem << '\n';
    job.Errors.push_back(std::move(problem));
  }
  const bool mayReplaceSources = ReadCmdLineSwitches(switches, options);
  job.ReportPath = FindSwitch(givenSwitches, "/report").Value;
  job.Workers = ReadWorkersSwitch(switches);
  options.TargetQuality = ReadQualitySwitch(switches).value_or(0);
  job.Errors.insert(job.Errors.end(), job.Scale.Errors.begin(), job.Scale.Errors.end());
  options.NoResultMark = job.Scale.NoMark;
  const bool numbered = options.PrefixKind == kAffixNumber || options.SuffixKind == kAffixNumber;
  if (numbered && (job.Scale.Shard.Count > 1 || job.Scale.Resume))
    job.Errors.emplace_back(kNumbersWithShares);

  if (job.Errors.empty()) {
    // A file that already is a result of this profile is replaced by the same picture.
    job.Preferences = ReadPreferences();
    if (!options.NoResultMark) job.ResultMark = RunResultMarkDigest(options, job.Preferences);
    const TResultPathCheck check = CheckResultPaths(
        job.Files, options, mayReplaceSources ? kReplaceAll : kReplaceNothing, job.ResultMark);
    if (check.Kind == TResultPathCheck::kReplacesFiles) {
      job.Errors.push_back(check.Problem + kUseReplaceSwitch);
    } else if (check.Kind != TResultPathCheck::kClear) {
      job.Errors.push_back(check.Problem);
    }
  }
  return job;
}

// Pictures and their coefficient buffers are mapped on their own and go back to the system when
// freed. Left to itself the allocator raises that limit after the first large free and serves
// later pictures from a heap that files of other sizes fragment, so a run of many photos would
// hold well above what its largest picture needs.
void MapLargeBuffersOnTheirOwn() {
#if defined(M_MMAP_THRESHOLD)
  constexpr int kMapThreshold = 16 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
#endif
}

// The signals that stop a run, with their names for the log. They are blocked in every thread
// from the start (threads inherit the mask), and the main thread takes them while it waits for
// the batch: no handler runs, and the batch stops at its next check point, still writing its
// log and report.
constexpr std::pair<int, const char*> kStopSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const auto& [number, name] : kStopSignals) sigaddset(&set, number);
  return set;
}

void BlockStopSignals() {
  const sigset_t set = StopSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Waits for the batch to end; the first stop signal taken on the way asks it to stop. Returns
// that signal, 0 when none came.
int WaitTakingStopSignals(TBatchProcess& batch) {
  constexpr long kPollNanoseconds = 50'000'000;
  const sigset_t set = StopSignalSet();
  int stopSignal = 0;
  while (!batch.Finished()) {
    const timespec wait{0, kPollNanoseconds};
    const int taken = ::sigtimedwait(&set, nullptr, &wait);
    if (taken > 0 && stopSignal == 0) {
      stopSignal = taken;
      batch.RequestStop();
    }
  }
  batch.Wait();
  return stopSignal;
}

std::string StoppedLine(int stopSignal, std::size_t done, std::size_t files) {
  const char* name = "a signal";
  for (const auto& [number, text] : kStopSignals) {
    if (number == stopSignal) name = text;
  }
  return std::string(kStoppedBy) + name + " after " + std::to_string(done) + " of " +
         std::to_string(files) + " files";
}

// What a run left: its error lines (empty when every file succeeded), its notes, the outcome
// of each source it reached, and the signal that stopped it before its last file (0: none).
struct TRunResult {
  std::vector<std::string> Errors;
  std::vector<std::string> Notes;
  std::vector<TBatchFileOutcome> Outcomes;  // kept only for a report written to a file
  TReportTotals Totals;
  double Seconds = 0;
  int StopSignal = 0;
};

// The report streamed to standard output with /report=-: each file's line as soon as the file
// is done, then the summary.
void StreamReportLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool StreamsReport(const TJob& job) { return job.ReportPath == kStandardStreamName; }

// With /resume: the outcome of a source whose result exists and carries the mark of the run's
// profile (`digest`), which the run then leaves alone; none for any other source.
std::optional<TBatchFileOutcome> FinishedEarlier(const std::string& source,
                                                 const TBatchProcOptions& options,
                                                 const std::string& digest) {
  const std::string result = WrittenResultName(source, options);
  if (!FileCarriesResultMark(result, digest)) return {};
  std::error_code error;
  const auto size = [&](const std::string& path) {
    const std::uintmax_t bytes = fs::file_size(path, error);
    return error ? std::int64_t{0} : static_cast<std::int64_t>(bytes);
  };
  return TBatchFileOutcome{.Source = source,
                           .Result = result,
                           .SourceBytes = size(source),
                           .ResultBytes = size(result),
                           .Skipped = true};
}

// Runs the batch with no window over the sources that are not done yet. The outcomes of the
// file list's entries that name no file and of the sources a resumed run skips come first.
TRunResult RunBatch(const TJob& job) {
  ProgramOptions preferences = job.Preferences;
  if (job.Workers) preferences.BatchWorkers = *job.Workers;

  const auto start = std::chrono::steady_clock::now();
  TRunResult result;
  const bool keepOutcomes = !job.ReportPath.empty() && !StreamsReport(job);
  const auto settled = [&](TBatchFileOutcome outcome) {
    result.Totals.Add(outcome);
    if (StreamsReport(job)) StreamReportLine(FileReportLine(outcome));
    if (keepOutcomes) result.Outcomes.push_back(std::move(outcome));
  };
  for (const TListProblem& problem : job.ListProblems) {
    result.Errors.push_back(ListProblemLine(problem));
    settled(ListProblemOutcome(problem));
  }
  std::vector<std::string> files;
  const std::string digest = job.Scale.Resume ? job.ResultMark : std::string();
  for (const std::string& source : job.Files) {
    std::optional<TBatchFileOutcome> done;
    if (!digest.empty()) done = FinishedEarlier(source, job.Options, digest);
    if (done) {
      settled(std::move(*done));
    } else {
      files.push_back(source);
    }
  }
  if (!files.empty()) {
    const std::size_t count = files.size();
    std::size_t reached = 0;
    TBatchProcess batch(std::move(files), job.Options, preferences, InvokeDirectly);
    // The run's thread hands each outcome over as the file is done; this thread only waits,
    // taking the stop signals.
    batch.SetOutcomeEvent([&](TBatchFileOutcome outcome) {
      ++reached;
      settled(std::move(outcome));
    });
    batch.Start();
    const int stopSignal = WaitTakingStopSignals(batch);
    if (reached < count) result.StopSignal = stopSignal;
    if (batch.ErrorCount() > 0) {
      const std::vector<std::string> lines = batch.ErrorLines();
      result.Errors.insert(result.Errors.end(), lines.begin(), lines.end());
    }
    result.Notes = batch.Notes();
  }
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// The report's summary line: the run's outcomes, or, when the run could not start (bad
// arguments, a profile that does not load), the log's error lines as its error.
std::string RunSummaryLine(const TJob& job, const TRunResult& run) {
  std::string runError;
  if (run.Totals.Reached == 0) {
    for (const std::string& line : run.Errors) {
      if (line.empty()) continue;
      runError.append(runError.empty() ? "" : "\n").append(line);
    }
  }
  const TShard& shard = job.Scale.Shard;
  const std::string share =
      shard.Count > 1 ? std::to_string(shard.Index) + "/" + std::to_string(shard.Count) : "";
  const auto files = static_cast<std::int64_t>(job.Files.size() + job.ListProblems.size());
  return SummaryReportLine(run.Totals, files, run.Seconds, runError, share);
}

// The whole report's text.
std::string RunReportText(const TJob& job, const TRunResult& run) {
  std::string text;
  for (const TBatchFileOutcome& outcome : run.Outcomes)
    text.append(FileReportLine(outcome)).append("\n");
  return text.append(RunSummaryLine(job, run)).append("\n");
}

constexpr char kUsage[] =
    "Usage:\n"
    "  qvl [PICTURE...]      open pictures in the main window\n"
    "  qvl . [PICTURE...]    open the batch window with these pictures\n"
    "  qvl /cmdlineproc LOG PROFILE SOURCEMASK DESTINATION [SWITCH...]\n"
    "                        run one batch with no window\n"
    "  qvl --merge-reports REPORT...\n"
    "                        merge the reports of several runs (the shares of one job,\n"
    "                        a run and its resumed run) into one, on standard output\n"
    "  qvl --help            print this text\n"
    "  qvl --version         print the version\n"
    "\n"
    "Batch arguments:\n"
    "  LOG          the log file: \"OK\" or \"Error(s):\" and one line per problem\n"
    "  PROFILE      the profile (.qvp) to apply\n"
    "  SOURCEMASK   a folder and a name mask with * and ?, quoted: \"$HOME/Photos/*.jpg\"\n"
    "  DESTINATION  an existing folder for the results\n"
    "\n"
    "Batch switches:\n"
    "  /nofn            results do not keep the source's name\n"
    "  /r               a result may replace its own source or an existing file (without it\n"
    "                   such a run is refused before anything is written)\n"
    "  /textprefix=T    put the text T before the name\n"
    "  /numprefix=N     put a number before the name, from N up\n"
    "  /textsuffix=T    put the text T after the name\n"
    "  /numsuffix=N     put a number after the name, from N up\n"
    "  /lz=D            pad the numbers with zeros to D digits\n"
    "  /skipbigger      keep a JPEG source unchanged where its result would be larger\n"
    "  /quality=N       the smallest file whose quality score reaches N (1 to 100; 100: no\n"
    "                   visible loss) instead of the profile's target\n"
    "  /workers=N       work on N files at the same time (0: one per processor core);\n"
    "                   the results and the log are the same whatever N is\n"
    "  /report=FILE     write a JSON Lines report: one object per source, then a summary\n"
    "                   (/report=- streams it to standard output as each file is done)\n"
    "\n"
    "Runs over many folders and machines:\n"
    "  /recurse         the mask matches in the subfolders too; results go to the same\n"
    "                   subfolders under DESTINATION\n"
    "  /filelist=FILE   the sources are the files FILE names, one a line (- reads standard\n"
    "                   input); relative ones start from SOURCEMASK's folder\n"
    "  /shard=K/N       only share K (0 to N-1) of N shares of the sources, chosen by each\n"
    "                   file's path: N runs with K = 0..N-1 do every file once\n"
    "  /resume          skip every source whose result this profile already made\n"
    "  /nomark          results carry no mark of their profile (a source that carries the\n"
    "                   mark of the run's profile is otherwise not compressed again)\n"
    "\n"
    "An unknown switch or a value its switch does not take is an error: nothing runs.\n"
    "\n"
    "Exit status: 0 the log says OK, 1 the log reports errors, 2 the log could not be written,\n"
    "3 SIGINT, SIGTERM or SIGHUP stopped the run before its last file (the files done stay,\n"
    "the log says so and the report's summary has \"stopped\": true).\n";

}  // namespace

const char* CmdLineUsage() { return kUsage; }

bool IsCmdLineProc(int argc, char** argv) {
  return argc > 1 && AsciiLower(argv[1]) == kCmdLineProcArgument;
}

int RunCmdLineProc(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() <= kDestArg) {  // four arguments or fewer after the program's name
    if (args.size() <= kLogArg) return kCmdLineErrors;
    std::vector<std::string> runFiles;
    if (args.size() > kProfileArg) runFiles.push_back(args[kProfileArg]);
    return WriteLog(args[kLogArg], runFiles, {kNotEnoughParameters}) ? kCmdLineErrors
                                                                     : kCmdLineLogFailed;
  }
  BlockStopSignals();
  MapLargeBuffersOnTheirOwn();
  InitializePictureReaders(argv[0]);
  const TJob job = ValidateArguments(args);
  const std::string& logPath = args[kLogArg];
  const std::vector<std::string> runFiles = job.RunFiles();
  // The log is made before any result, so that a log that cannot be written stops the run; so
  // is the report.
  if (!WriteLog(logPath, runFiles, {})) return kCmdLineLogFailed;
  std::vector<std::string> reportRunFiles = runFiles;
  reportRunFiles.push_back(logPath);
  TRunResult run;
  run.Errors = job.Errors;
  bool reportReady = !job.ReportPath.empty() && !StreamsReport(job);
  if (reportReady) {
    std::string problem = WriteReport(job.ReportPath, reportRunFiles, {});
    reportReady = problem.empty();
    if (!reportReady) run.Errors.push_back(std::move(problem));
  }
  if (run.Errors.empty()) run = RunBatch(job);
  if (StreamsReport(job)) StreamReportLine(RunSummaryLine(job, run));
  if (reportReady) {
    std::string problem = WriteReport(job.ReportPath, reportRunFiles, RunReportText(job, run));
    if (!problem.empty()) run.Errors.push_back(std::move(problem));
  }
  if (run.StopSignal != 0)
    run.Errors.push_back(StoppedLine(run.StopSignal, static_cast<std::size_t>(run.Totals.Reached),
                                     job.Files.size() + job.ListProblems.size()));
  const std::vector<std::string>& errors = run.Errors;

  std::vector<std::string> log;
  if (errors.empty()) {
    log.emplace_back(kLogOK);
  } else {
    log.emplace_back(kLogErrors);
    log.insert(log.end(), errors.begin(), errors.end());
  }
  log.insert(log.end(), run.Notes.begin(), run.Notes.end());
  if (!WriteLog(logPath, runFiles, log)) return kCmdLineLogFailed;
  if (run.StopSignal != 0) return kCmdLineStopped;
  return errors.empty() ? kCmdLineOK : kCmdLineErrors;
}

}  // namespace qvl
