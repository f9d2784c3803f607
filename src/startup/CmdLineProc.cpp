#include "startup/CmdLineProc.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <QSettings>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "batch/BatProcOptions.h"
#include "batch/BatProcThread.h"
#include "batch/ResultName.h"
#include "base/AtomicFile.h"
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"
#include "settings/SettingsStore.h"

namespace qvl {

namespace {

// Positions of the fixed arguments.
constexpr int kLogArg = 2, kProfileArg = 3, kSourceArg = 4, kDestArg = 5, kFirstSwitchArg = 6;

constexpr char kNotEnoughParameters[] = "Not enough actual parameters";
constexpr char kNoSourceFiles[] = "No source files found";
constexpr char kFileNotExists[] = "File not exists : ";
constexpr char kProfileRequired[] = "Profile required";
constexpr char kDestNotExists[] = "Destination directory not exists : ";
constexpr char kWouldOverwrite[] =
    "Result images will overwrite source ones. Use /r option to do this";
constexpr char kLogOK[] = "OK";
constexpr char kLogErrors[] = "Error(s):";

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Writes each line followed by CR LF; the old log is replaced only by a complete new one.
bool WriteLog(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  try {
    WriteFileAtomically(path, text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

struct TSwitch {
  bool Present = false;
  std::string Value;  // after "=" in the first argument written "word=value"
};

TSwitch FindSwitch(const std::vector<std::string>& switches, std::string_view word) {
  TSwitch found;
  bool valueTaken = false;
  for (const std::string& arg : switches) {
    if (arg == word) {
      found.Present = true;
    } else if (arg.size() > word.size() && arg.starts_with(word) && arg[word.size()] == '=') {
      found.Present = true;
      if (!valueTaken) found.Value = arg.substr(word.size() + 1);
      valueTaken = true;
    }
  }
  return found;
}

// A decimal 32-bit integer with an optional sign; anything else gives 0.
std::int32_t NumberOrZero(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

// Reads the switches into the options; returns whether "/r" (results may replace sources) is
// given. A number switch is read after its text twin, so the number wins when both are given.
bool ReadSwitches(const std::vector<std::string>& switches, TBatchProcOptions& options) {
  options.KeepOrigName = !FindSwitch(switches, "/nofn").Present;
  if (const TSwitch s = FindSwitch(switches, "/textprefix"); s.Present) {
    options.PrefixKind = kAffixText;
    options.PrefixText = s.Value;
  }
  if (const TSwitch s = FindSwitch(switches, "/numprefix"); s.Present) {
    options.PrefixKind = kAffixNumber;
    options.PrefixNumber = NumberOrZero(s.Value);
  }
  if (const TSwitch s = FindSwitch(switches, "/textsuffix"); s.Present) {
    options.SuffixKind = kAffixText;
    options.SuffixText = s.Value;
  }
  if (const TSwitch s = FindSwitch(switches, "/numsuffix"); s.Present) {
    options.SuffixKind = kAffixNumber;
    options.SuffixNumber = NumberOrZero(s.Value);
  }
  if (const TSwitch s = FindSwitch(switches, "/lz"); s.Present) {
    options.LeadingZeros = true;
    options.NumDigits = NumberOrZero(s.Value);
  }
  return FindSwitch(switches, "/r").Present;
}

// The two paths without extensions name the same file. Spellings that differ only by ".",
// "..", repeated separators or links still name the same file, so both are resolved first.
bool SameFileIgnoringExtension(const std::string& a, const std::string& b) {
  const std::string stemA = WithoutExtension(a), stemB = WithoutExtension(b);
  if (stemA == stemB) return true;
  std::error_code errorA, errorB;
  const std::filesystem::path canonA = std::filesystem::weakly_canonical(stemA, errorA);
  const std::filesystem::path canonB = std::filesystem::weakly_canonical(stemB, errorB);
  return !errorA && !errorB && canonA == canonB;
}

struct TJob {
  std::vector<std::string> Files;
  TBatchProcOptions Options;
  std::vector<std::string> Errors;
};

// Checks the arguments in their order and fills the job; every problem adds one error line, and
// all checks run so that one log names every problem.
TJob ValidateArguments(const std::vector<std::string>& args) {
  TJob job;
  TBatchProcOptions& options = job.Options;

  const std::string& sourceMask = args[kSourceArg];
  options.SrcFolder = FolderPart(sourceMask);
  ListFolderFiles(job.Files, options.SrcFolder, FileNamePart(sourceMask), false);
  if (job.Files.empty()) job.Errors.emplace_back(kNoSourceFiles);

  const std::string& profile = args[kProfileArg];
  options.ProfileFile = profile;
  std::error_code error;
  if (!std::filesystem::is_regular_file(profile, error)) {
    job.Errors.push_back(kFileNotExists + profile);
  } else if (LowerAscii(profile).find(".qvp") == std::string::npos) {
    job.Errors.emplace_back(kProfileRequired);
  }

  options.DestFolder = FolderPart(CompleteFolder(args[kDestArg]));
  if (!std::filesystem::is_directory(options.DestFolder, error)) {
    job.Errors.push_back(kDestNotExists + options.DestFolder);
  }

  std::vector<std::string> switches;
  for (std::size_t i = kFirstSwitchArg; i < args.size(); ++i)
    switches.push_back(LowerAscii(args[i]));
  const bool mayReplaceSources = ReadSwitches(switches, options);

  if (job.Errors.empty() && !mayReplaceSources &&
      SameFileIgnoringExtension(BuildResultName(job.Files.front(), options), job.Files.front())) {
    job.Errors.emplace_back(kWouldOverwrite);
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

// Runs the batch with no window and returns its error lines (empty when every file succeeded).
std::vector<std::string> RunBatch(const TJob& job) {
  ProgramOptions preferences;
  TSavedBatchOptions savedBatch;  // read with the preferences; the command line does not use it
  const std::unique_ptr<QSettings> store = OpenSettingsStore();
  ReadProgramOptions(*store, preferences, savedBatch);

  TBatchProcess batch(job.Files, job.Options, preferences, InvokeDirectly);
  batch.Start();
  batch.Wait();
  return batch.ErrorCount() > 0 ? batch.ErrorLines() : std::vector<std::string>{};
}

}  // namespace

bool IsCmdLineProc(int argc, char** argv) {
  return argc > 1 && LowerAscii(argv[1]) == kCmdLineProcArgument;
}

int RunCmdLineProc(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (args.size() <= kDestArg) {  // four arguments or fewer after the program's name
    if (args.size() > kLogArg) WriteLog(args[kLogArg], {kNotEnoughParameters});
    return kCmdLineErrors;
  }
  const std::string& logPath = args[kLogArg];
  // The log is made before anything else, so that a log that cannot be written stops the run.
  if (!WriteLog(logPath, {})) return kCmdLineLogFailed;

  MapLargeBuffersOnTheirOwn();
  InitializePictureReaders(argv[0]);
  const TJob job = ValidateArguments(args);
  const std::vector<std::string> errors = job.Errors.empty() ? RunBatch(job) : job.Errors;

  std::vector<std::string> log;
  if (errors.empty()) {
    log.emplace_back(kLogOK);
  } else {
    log.emplace_back(kLogErrors);
    log.insert(log.end(), errors.begin(), errors.end());
  }
  if (!WriteLog(logPath, log)) return kCmdLineLogFailed;
  return errors.empty() ? kCmdLineOK : kCmdLineErrors;
}

}  // namespace qvl
