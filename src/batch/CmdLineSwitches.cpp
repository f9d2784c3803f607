/*
 * Reads the command-line batch switches as plain text. FindSwitch finds a switch by its name,
 * ignoring ASCII case. SwitchProblems checks each argument against the kSwitchRules table. The
 * readers (ReadCmdLineSwitches, ReadWorkersSwitch, ReadQualitySwitch) turn values into options and
 * fall back to 0 or none when a value is bad, so they do not depend on SwitchProblems having run
 * first. ReadScaleSwitches gathers the switches of runs past one machine and collects its own
 * error lines instead of stopping at the first one.
 */
#include "batch/CmdLineSwitches.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "batch/ResultName.h"

namespace qvl {

namespace {

// Only the ASCII letters A to Z of `text` are folded, so `lowerWord` must already be lowercase;
// "/NoFn" matches "/nofn", but every other byte has to match exactly.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

}  // namespace

TSwitch FindSwitch(const std::vector<std::string>& switches, std::string_view word) {
  TSwitch found;
  bool valueTaken = false;
  for (const std::string& arg : switches) {
    // The name is the text before the first "=", or the whole argument when it has none, because
    // substr with npos takes everything.
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    if (!EqualsIgnoringCase(name, word)) continue;
    found.Present = true;
    // An argument differs from its name only when it holds "=", and only the first such argument
    // gives the value. For {"/lz", "/LZ=3", "/lz=5"} the result is Present with Value "3".
    if (arg != name && !valueTaken) {
      // The matched name has the word's length, so word.size() + 1 skips both the name and its
      // "=".
      found.Value = arg.substr(word.size() + 1);
      valueTaken = true;
    }
  }
  return found;
}

namespace {

// A decimal 32-bit integer with an optional sign; none for anything else.
std::optional<std::int32_t> ParsedNumber(std::string_view text) {
  // from_chars takes no leading "+", so the sign is removed here first; "+7" then reads as 7.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow ends in result_out_of_range, so "2147483648" gives none, and NumberOrZero turns
  // that into 0. Trailing text such as "12x" also gives none, because `end` then stops short of
  // the text's end.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A decimal 32-bit integer with an optional sign; anything else gives 0.
std::int32_t NumberOrZero(std::string_view text) { return ParsedNumber(text).value_or(0); }

// What a switch takes after "=".
enum class TSwitchValue : std::uint8_t {
  kNone,     // nothing: the switch is on when given
  kText,     // any text, also none
  kNumber,   // a whole number; none reads as 0
  kWorkers,  // a whole number of 0 or more
  kScore,    // a whole number from 1 to 100
  kFile,     // a path that is not empty
};

struct TSwitchRule {
  std::string_view Word;
  TSwitchValue Value;
  std::string_view Needs;  // the message's end when the value is not one the switch takes
};

// Every switch of the command-line batch.
constexpr TSwitchRule kSwitchRules[] = {
    {"/nofn", TSwitchValue::kNone, "no value"},
    {"/r", TSwitchValue::kNone, "no value"},
    {"/skipbigger", TSwitchValue::kNone, "no value"},
    {"/textprefix", TSwitchValue::kText, ""},
    {"/textsuffix", TSwitchValue::kText, ""},
    {"/numprefix", TSwitchValue::kNumber, "a whole number: /numprefix=N"},
    {"/numsuffix", TSwitchValue::kNumber, "a whole number: /numsuffix=N"},
    {"/lz", TSwitchValue::kNumber, "a whole number of digits: /lz=D"},
    {"/workers", TSwitchValue::kWorkers,
     "a number of 0 or more (0: one per processor core): /workers=N"},
    {"/quality", TSwitchValue::kScore, "a score from 1 to 100: /quality=N"},
    {"/report", TSwitchValue::kFile, "a file: /report=FILE"},
    // Runs past one machine; ReadScaleSwitches checks the values of the list and the share.
    {"/recurse", TSwitchValue::kNone, "no value"},
    {"/resume", TSwitchValue::kNone, "no value"},
    {"/nomark", TSwitchValue::kNone, "no value"},
    {"/filelist", TSwitchValue::kText, ""},
    {"/shard", TSwitchValue::kText, ""},
};

// `hasValue` tells "/r" apart from "/r=": both have an empty value, but only the second holds "=",
// and a kNone switch rejects it. A kNumber switch accepts "/lz" and "/lz=" alike.
bool ValueFits(TSwitchValue kind, std::string_view value, bool hasValue) {
  const std::optional<std::int32_t> number = ParsedNumber(value);
  switch (kind) {
    case TSwitchValue::kNone:
      return !hasValue;
    case TSwitchValue::kText:
      return true;
    case TSwitchValue::kNumber:
      return value.empty() || number.has_value();
    case TSwitchValue::kWorkers:
      return number && *number >= 0;
    case TSwitchValue::kScore:
      return number && *number >= 1 && *number <= 100;
    case TSwitchValue::kFile:
      return !value.empty();
  }
  // This is reached only for a TSwitchValue outside the listed kinds.
  return false;
}

}  // namespace

std::vector<std::string> SwitchProblems(const std::vector<std::string>& switches) {
  std::vector<std::string> problems;
  for (const std::string& arg : switches) {
    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const std::string_view value =
        equals == std::string::npos ? std::string_view() : std::string_view(arg).substr(equals + 1);
    const TSwitchRule* rule = nullptr;
    for (const TSwitchRule& candidate : kSwitchRules) {
      if (EqualsIgnoringCase(name, candidate.Word)) rule = &candidate;
    }
    if (rule == nullptr) {
      // An argument is reported whether or not it begins with "/", so any stray word shows up as
      // unknown.
      problems.push_back(kUnknownSwitch + EscapedText(arg));
    } else if (!ValueFits(rule->Value, value, equals != std::string::npos)) {
      problems.push_back("The switch " + std::string(rule->Word) + " needs " +
                         std::string(rule->Needs) + " (given: " + EscapedText(arg) + ")");
    }
  }
  return problems;
}

bool ReadCmdLineSwitches(const std::vector<std::string>& switches, TBatchProcOptions& options) {
  // /nofn is the only way to clear KeepOrigName; without it the source name is always kept.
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
  // "/lz" alone sets LeadingZeros with NumDigits 0, and Numeral pads only when digits > 0, so the
  // numbers stay unpadded.
  if (const TSwitch s = FindSwitch(switches, "/lz"); s.Present) {
    options.LeadingZeros = true;
    options.NumDigits = NumberOrZero(s.Value);
  }
  options.SkipBigger = FindSwitch(switches, "/skipbigger").Present;
  return FindSwitch(switches, "/r").Present;
}

std::optional<int> ReadWorkersSwitch(const std::vector<std::string>& switches) {
  const TSwitch s = FindSwitch(switches, "/workers");
  const std::int32_t workers = NumberOrZero(s.Value);
  // A parse failure and a literal zero both give 0, so only the exact text "0" counts as zero
  // here. "/workers=abc" and "/workers" both give none.
  if (!s.Present || workers < 0 || (workers == 0 && s.Value != "0")) return std::nullopt;
  return workers;
}

std::optional<int> ReadQualitySwitch(const std::vector<std::string>& switches) {
  const TSwitch s = FindSwitch(switches, "/quality");
  const std::int32_t score = NumberOrZero(s.Value);
  // "/quality" without a value reads as 0, which is below 1 and so gives none.
  if (!s.Present || score < 1 || score > 100) return std::nullopt;
  return score;
}

// --- Runs past one machine ------------------------------------------------------------------

namespace {

constexpr char kFileListNeedsFile[] =
    "The switch /filelist needs a file, or - for standard input: /filelist=FILE";
constexpr char kShardNeedsShare[] =
    "The switch /shard needs a share K of N shares, 0 <= K < N: /shard=K/N";
constexpr char kResumeNeedsMark[] =
    "The switches /resume and /nomark exclude each other: only the mark tells a finished result";
constexpr char kRecurseWithList[] =
    "The switches /recurse and /filelist exclude each other: a file list names its files";

}  // namespace

// All errors are collected rather than returned at the first one, so a single run reports every
// wrong switch.
TScaleSwitches ReadScaleSwitches(const std::vector<std::string>& givenSwitches) {
  TScaleSwitches read;
  read.Recurse = FindSwitch(givenSwitches, "/recurse").Present;
  read.Resume = FindSwitch(givenSwitches, "/resume").Present;
  read.NoMark = FindSwitch(givenSwitches, "/nomark").Present;
  if (const TSwitch list = FindSwitch(givenSwitches, "/filelist"); list.Present) {
    read.FileList = list.Value;
    // "/filelist" and "/filelist=" leave FileList empty, so the /recurse conflict below does not
    // fire a second error for the same switch.
    if (list.Value.empty()) read.Errors.emplace_back(kFileListNeedsFile);
  }
  if (const TSwitch shard = FindSwitch(givenSwitches, "/shard"); shard.Present) {
    const std::optional<TShard> share = ParseShard(shard.Value);
    if (share) {
      // On failure Shard keeps its default, and the error line below is the only trace.
      read.Shard = *share;
    } else {
      read.Errors.emplace_back(kShardNeedsShare);
    }
  }
  // The conflicts are checked after every switch has been read, so they do not depend on the order
  // of the arguments.
  if (read.Resume && read.NoMark) read.Errors.emplace_back(kResumeNeedsMark);
  if (read.Recurse && !read.FileList.empty()) read.Errors.emplace_back(kRecurseWithList);
  return read;
}

}  // namespace qvl
