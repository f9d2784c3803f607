// BatchWindowRules: what the batch windows decide without widgets — which naming controls the
// options window enables, its example line, its profile list, its destination history and the
// checks of "OK"; the last-used record; the texts of the progress and error-log windows; and the
// flight of the thumbnail in the progress window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/ProgramOptions.h"
#include "batch/BatchProcOptions.h"

namespace qvl {

// --- Options window ------------------------------------------------------------------------
enum TBatchDestination : int { kDestSource = 0, kDestOther = 1, kDestWeb = 2 };

inline constexpr int kMaxDestFolders = 20;
inline constexpr char kExampleSource[] = "filename.jpg";
inline constexpr char kProfileNotSelected[] = "Compresssion profile is not selected";
inline constexpr char kCannotLoadFile[] = "Cannot load file ";
inline constexpr char kDestNotSelected[] = "Destination folder is not selected";
inline constexpr char kNamesWillNotDiffer[] = "Resulting file names will not differ";
inline constexpr char kSourcesReplaced[] =
    "Source and resulting file names are identical. This may cause: \r\n\r\n1     Source images "
    "will be replaced by processed images. The size, quality, or other values of original images "
    "may be lost\r\n2     The destination folder will contain processed images mixed amid source "
    "images\r\n\r\nWould you like to proceed?";
inline constexpr char kReplaceFilesQuestion[] =
    "Existing files that are not sources of this run will be replaced by processed images. "
    "Would you like to proceed?";
inline constexpr char kCloseImagesFirst[] =
    "To begin the batch processing in the selected interface mode, close all currently open "
    "images.";

// Which controls of the " Resulting File Name " group may be on. The prefix and suffix lists
// and the source-name box always may; the rest follow the chosen kinds and the leading-zero box.
struct TNameGroupState {
  bool Lists = true;  // the prefix and suffix lists and the source-name box
  bool PrefixText = false;
  bool PrefixNumber = false;
  bool SuffixText = false;
  bool SuffixNumber = false;
  bool LeadingZeros = false;  // the leading-zero box
  bool Digits = false;        // the digit count and its label

  bool operator==(const TNameGroupState&) const = default;
};

// The controls that may be on for these kinds (kAffix*) and leading-zero box: a text field for a
// textual kind, a number for a numeral one, the leading-zero box while either kind is a numeral
// and the digit count while that box is on and checked.
TNameGroupState NameGroupTags(std::uint8_t prefixKind, std::uint8_t suffixKind,
                              bool leadingZerosChecked);
// What is enabled for a destination: the tags for "Source" and "Other:", nothing for "Web".
TNameGroupState NameGroupEnabled(const TNameGroupState& tags, TBatchDestination destination);

// The example result: the file-name part of the result for "filename.jpg" under `options`.
std::string NamingExample(const TBatchProcOptions& options);

// The last-used record as a run's options, and back.
TBatchProcOptions BatchOptionsFromSaved(const TSavedBatchOptions& saved);
TSavedBatchOptions SavedFromBatchOptions(const TBatchProcOptions& options);

// Base names of the profile files (".qvp") in `folders`, sorted, each once.
std::vector<std::string> ProfileNamesIn(const std::vector<std::filesystem::path>& folders);

// The profile list of the options window: the profile names, and which entry `profileFile`
// selects (-1 for none). A file whose base name is not among the names but that has a folder is
// put first with its full path.
struct TProfileEntries {
  std::vector<std::string> Entries;
  int Selected = -1;
};
TProfileEntries ProfileEntriesFor(std::vector<std::string> names, const std::string& profileFile);
// A profile chosen with the file dialog: its base name when listed, else it replaces a first
// entry that is a path, or goes first. Returns the entry to select.
int ChooseProfileEntry(std::vector<std::string>& entries, const std::string& chosenPath);
// The file of an entry: an entry with a folder is the file; a bare name is looked up in
// `folders` (the first that holds it; the first folder when none does).
std::string ProfileFileOf(const std::string& entry,
                          const std::vector<std::filesystem::path>& folders);

// Moves `folder` to the top of the destination history (inserted when new), keeping at most
// kMaxDestFolders entries.
void AddRecentFolder(std::vector<std::string>& folders, const std::string& folder);
// The destination history as stored: one folder per line (empty lines skipped on reading).
std::vector<std::string> SplitFolderList(const std::string& text);
std::string JoinFolderList(const std::vector<std::string>& lines);

// The first check of "OK" that stops it, as its warning, or "" when none does: no profile, a
// profile file that is missing, "Other:" without a folder.
std::string BlockingOptionsProblem(const TBatchProcOptions& options, bool profileSelected,
                                   TBatchDestination destination);
// Every result would get one name: no source name and no numeral.
bool NamesWillNotDiffer(const TBatchProcOptions& options);

// --- Progress and error-log windows ---------------------------------------------------------
// "12 sec" up to 59 seconds, then "1 min 10 sec".
std::string BatchTimeText(int seconds);
// The stage's word with "...", or "" once a stage has reached 100 percent.
std::string BatchStageText(int stage, int stagePercent);
std::string FilesDoneText(int done, int count);
std::string BatchLogHeading(int errorCount, int fileCount);
std::string UploadLogHeading(int errorCount, int successCount);

// The thumbnail's flight from the left folder to the right one of the progress window's
// drawing area while a file is processed.
class TThumbnailFlight {
 public:
  TThumbnailFlight(int areaWidth, int areaHeight, int folderHeight);
  // A new file: a new length and starting height, climbing again.
  void Start(std::minstd_rand& random);
  // The thumbnail's offset for file fraction `fraction` (0..1); the first frame past the middle
  // sets the height of the descent from `thumbBottom`, the bottom of the thumbnail's rectangle.
  struct TOffset {
    int U = 0, V = 0;
  };
  TOffset Frame(double fraction, int thumbBottom, std::minstd_rand& random);
  // Where a landed thumbnail is put into the background.
  TOffset Landing() const { return {length_ + 3, height_}; }

 private:
  int areaWidth_, areaHeight_, folderHeight_;
  int length_ = 0;
  int height_ = 0;
  bool descending_ = false;
};

}  // namespace qvl
