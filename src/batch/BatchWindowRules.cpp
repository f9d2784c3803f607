/*
 * Holds the rules behind the batch options window: which naming controls are tagged or enabled,
 * and the example result name. It also copies options to and from their saved form, and builds the
 * profile list and its selection. It keeps recent destination folders, finds the problem that
 * blocks a start, and writes the progress and log texts. TThumbnailFlight computes the thumbnail's
 * offset frame by frame; Start must come before each flight's Frame calls, because it resets the
 * length, height and descent flag.
 */
#include "batch/BatchWindowRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <system_error>

#include "base/Rounding.h"
#include "batch/ResultName.h"
#include "engine/ProfileFile.h"

namespace qvl {

namespace fs = std::filesystem;

TNameGroupState NameGroupTags(std::uint8_t prefixKind, std::uint8_t suffixKind,
                              bool leadingZerosChecked) {
  TNameGroupState tags;
  tags.PrefixText = prefixKind == kAffixText;
  tags.PrefixNumber = prefixKind == kAffixNumber;
  tags.SuffixText = suffixKind == kAffixText;
  tags.SuffixNumber = suffixKind == kAffixNumber;
  // The leading-zeros control applies when either affix is a number. The digits control applies
  // only when leading zeros is also checked.
  tags.LeadingZeros = tags.PrefixNumber || tags.SuffixNumber;
  tags.Digits = tags.LeadingZeros && leadingZerosChecked;
  return tags;
}

TNameGroupState NameGroupEnabled(const TNameGroupState& tags, TBatchDestination destination) {
  // For the web destination every naming control is off, the lists included. Other destinations
  // keep the tags unchanged.
  if (destination != kDestWeb) return tags;
  TNameGroupState none;
  none.Lists = false;
  return none;
}

std::string NamingExample(const TBatchProcOptions& options) {
  TBatchProcOptions naming = options;
  // With ForceJpgExt cleared, the example follows the naming options alone.
  naming.ForceJpgExt = false;
  return FileNamePart(BuildResultName(kExampleSource, naming));
}

// The two conversions copy the same fields. A field added on one side must be added on both, or it
// is lost on saving.
TBatchProcOptions BatchOptionsFromSaved(const TSavedBatchOptions& saved) {
  TBatchProcOptions options;
  options.DestFolder = saved.DestFolder;
  options.DestFoldersList = saved.DestFoldersList;
  options.ProfileFile = saved.ProfileFile;
  options.KeepOrigName = saved.KeepOrigName;
  options.PrefixKind = saved.PrefixKind;
  options.SuffixKind = saved.SuffixKind;
  options.PrefixText = saved.PrefixText;
  options.SuffixText = saved.SuffixText;
  options.PrefixNumber = saved.PrefixNumber;
  options.SuffixNumber = saved.SuffixNumber;
  options.LeadingZeros = saved.LeadingZeros;
  options.NumDigits = saved.NumDigits;
  options.UIMode = saved.UIMode;
  options.SkipBigger = saved.SkipBigger;
  return options;
}

TSavedBatchOptions SavedFromBatchOptions(const TBatchProcOptions& options) {
  TSavedBatchOptions saved;
  saved.DestFolder = options.DestFolder;
  saved.DestFoldersList = options.DestFoldersList;
  saved.ProfileFile = options.ProfileFile;
  saved.KeepOrigName = options.KeepOrigName;
  saved.PrefixKind = options.PrefixKind;
  saved.SuffixKind = options.SuffixKind;
  saved.PrefixText = options.PrefixText;
  saved.SuffixText = options.SuffixText;
  saved.PrefixNumber = options.PrefixNumber;
  saved.SuffixNumber = options.SuffixNumber;
  saved.LeadingZeros = options.LeadingZeros;
  saved.NumDigits = options.NumDigits;
  saved.UIMode = options.UIMode;
  saved.SkipBigger = options.SkipBigger;
  return saved;
}

std::vector<std::string> ProfileNamesIn(const std::vector<fs::path>& folders) {
  // The set drops names found in more than one folder and sorts them. A folder that cannot be
  // read, or an iteration error, silently ends that folder's scan.
  std::set<std::string> names;
  for (const fs::path& folder : folders) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const fs::path& file = it->path();
      std::error_code kind;
      if (file.extension() == kProfileExtension && it->is_regular_file(kind))
        names.insert(ProfileNameOf(file));
    }
  }
  return {names.begin(), names.end()};
}

TProfileEntries ProfileEntriesFor(std::vector<std::string> names, const std::string& profileFile) {
  // Selected stays -1 when the profile is a bare name that is not in the list.
  TProfileEntries list{std::move(names), -1};
  if (profileFile.empty()) return list;
  const auto found = std::find(list.Entries.begin(), list.Entries.end(), BaseNameOf(profileFile));
  if (found != list.Entries.end()) {
    list.Selected = static_cast<int>(found - list.Entries.begin());
  } else if (!FolderPart(profileFile).empty()) {
    list.Entries.insert(list.Entries.begin(), profileFile);
    list.Selected = 0;
  }
  return list;
}

int ChooseProfileEntry(std::vector<std::string>& entries, const std::string& chosenPath) {
  const auto found = std::find(entries.begin(), entries.end(), BaseNameOf(chosenPath));
  if (found != entries.end()) return static_cast<int>(found - entries.begin());
  // A path entry already at the front is replaced rather than pushed down, so repeated path
  // choices do not pile up.
  if (!entries.empty() && !FolderPart(entries.front()).empty()) {
    entries.front() = chosenPath;
  } else {
    entries.insert(entries.begin(), chosenPath);
  }
  return 0;
}

std::string ProfileFileOf(const std::string& entry, const std::vector<fs::path>& folders) {
  // An entry with a folder is already a path. A bare name resolves to the first folder that holds
  // that profile as a regular file.
  if (!FolderPart(entry).empty()) return entry;
  for (const fs::path& folder : folders) {
    const fs::path file = folder / (entry + kProfileExtension);
    std::error_code error;
    if (fs::is_regular_file(file, error)) return file.string();
  }
  // When nothing matches, the path is built in the first folder, or in kProfilesFolderName when no
  // folders are given, even though the file does not exist.
  const fs::path folder = folders.empty() ? fs::path(kProfilesFolderName) : folders.front();
  return (folder / (entry + kProfileExtension)).string();
}

void AddRecentFolder(std::vector<std::string>& folders, const std::string& folder) {
  // The folder moves to the front with no duplicate left behind, and the list is cut to
  // kMaxDestFolders.
  std::erase(folders, folder);
  folders.insert(folders.begin(), folder);
  if (folders.size() > static_cast<std::size_t>(kMaxDestFolders)) folders.resize(kMaxDestFolders);
}

std::vector<std::string> SplitFolderList(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    // CR and LF each end a line, and empty pieces are dropped, so "a\r\nb" gives "a" and "b".
    std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string::npos) end = text.size();
    if (end > from) lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

std::string JoinFolderList(const std::vector<std::string>& lines) {
  std::string text;
  // Every line ends with "\n", the last one too. Splitting the result gives the same lines back
  // when none is empty or holds a line break.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string BlockingOptionsProblem(const TBatchProcOptions& options, bool profileSelected,
                                   TBatchDestination destination) {
  // The checks run in order and the first problem wins. An empty result means the batch may start.
  if (!profileSelected) return kProfileNotSelected;
  std::error_code error;
  if (!fs::is_regular_file(options.ProfileFile, error))
    return kCannotLoadFile + EscapedText(options.ProfileFile);
  if (destination == kDestOther && options.DestFolder.empty()) return kDestNotSelected;
  return {};
}

bool NamesWillNotDiffer(const TBatchProcOptions& options) {
  // With no original name and no number affix, nothing varies between results, so they would all
  // get the same name.
  return !options.KeepOrigName && options.PrefixKind != kAffixNumber &&
         options.SuffixKind != kAffixNumber;
}

std::string BatchTimeText(int seconds) {
  char text[48];
  // 125 seconds gives "2 min 5 sec".
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%d %s", seconds, "sec");
  } else {
    std::snprintf(text, sizeof text, "%d %s %d %s", seconds / 60, "min", seconds % 60, "sec");
  }
  return text;
}

std::string BatchStageText(int stage, int stagePercent) {
  static constexpr const char* kStages[] = {"Compressing", "Decompressing", "Resampling", "Loading",
                                            "Saving"};
  // A finished stage, or a stage outside 0 to 4, shows only "...".
  if (stagePercent >= 100 || stage < 0 || stage > 4) return "...";
  return std::string(kStages[stage]) + "...";
}

std::string FilesDoneText(int done, int count) {
  char text[64];
  std::snprintf(text, sizeof text, "%d file(s) of %d", done, count);
  return text;
}

std::string BatchLogHeading(int errorCount, int fileCount) {
  char text[160];
  // Successes are the file count less the errors, so 3 errors among 10 files reports 7.
  std::snprintf(text, sizeof text,
                "%d errors encountered during batch processing.\r\nSuccessfully processed %d "
                "image(s) of %d",
                errorCount, fileCount - errorCount, fileCount);
  return text;
}

std::string UploadLogHeading(int errorCount, int successCount) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%d errors encountered during uploading of processed images.\r\nSuccessfully "
                "uploaded %d image(s).",
                errorCount, successCount);
  return text;
}

TThumbnailFlight::TThumbnailFlight(int areaWidth, int areaHeight, int folderHeight)
    : areaWidth_(areaWidth), areaHeight_(areaHeight), folderHeight_(folderHeight) {}

void TThumbnailFlight::Start(std::minstd_rand& random) {
  // The flight length is the area width less 41, plus a random 0 to 7. A width of 300 gives 259 to
  // 266.
  length_ = areaWidth_ + std::uniform_int_distribution(0, 7)(random) - 41;
  height_ = areaHeight_ - folderHeight_ + 5;
  descending_ = false;
}

TThumbnailFlight::TOffset TThumbnailFlight::Frame(double fraction, int thumbBottom,
                                                  std::minstd_rand& random) {
  // Past the middle, the height is reset once from the area height, thumbBottom and a random 0 to
  // 4, which sets where the descent ends.
  if (fraction > 0.5 && !descending_) {
    height_ = areaHeight_ + std::uniform_int_distribution(0, 4)(random) - thumbBottom - 6;
    descending_ = true;
  }
  const double d = std::abs(0.5 - fraction);
  TOffset offset;
  // The vertical offset is symmetric around the middle and not set between 0.4 and 0.6. At either
  // end it reaches height_, because at fraction 0 the two terms give (height_ - 15) + 15.
  if (fraction < 0.4 || fraction > 0.6) offset.V = RoundHalfEven((d - 0.1) * (height_ - 15) * 2.5);
  if (fraction < 0.1 || fraction > 0.9) offset.V += RoundHalfEven((d - 0.4) * 150);
  // U moves linearly from 4 to length_ + 4.
  offset.U = RoundHalfEven(fraction * length_) + 4;
  return offset;
}

}  // namespace qvl
