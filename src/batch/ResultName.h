// ResultName: how a batch turns each source path into its result path (BuildResultName), the check
// of a planned run's result paths (CheckResultPaths), how the source lists are made from a folder
// and file-name masks (ListFolderFiles), and the path helpers they use. Paths use "/" as
// separator; a folder path ends with "/" when it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchProcOptions.h"

namespace qvl {

// --- Path helpers (text only, no file-system access) ---------------------------------------
// What follows the last "/" (the whole path when there is none).
std::string FileNamePart(std::string_view path);
// Up to and including the last "/" (empty when there is none).
std::string FolderPart(std::string_view path);
// From the last "." of the file-name part to the end, case as written; empty without a ".".
std::string ExtensionOf(std::string_view path);
// The path with ExtensionOf(path) removed.
std::string WithoutExtension(std::string_view path);
// The file-name part without its extension.
std::string BaseNameOf(std::string_view path);
// The path's extension replaced by `extension` (appended when it has none).
std::string ChangeExtension(std::string_view path, std::string_view extension);
// `folder` with a trailing "/" added when it is not empty and does not end with one.
std::string CompleteFolder(std::string_view folder);
// `path` with "." steps, repeated separators and a trailing separator folded away and each
// ".." step taking back the step before it (lexically: links are not looked at); "" for an
// empty or "." path.
std::string NormalPath(std::string_view path);
// `normalPath` relative to `normalFolder` (both NormalPath), or "" when it does not lie below.
std::string_view PathBelowFolder(std::string_view normalPath, std::string_view normalFolder);

// The text with every control character escaped as in C (CR as \r, LF as \n, ESC as \x1b) and
// each backslash doubled, so that a file name cannot break or forge a line of a log or message.
std::string EscapedText(std::string_view text);

// The directory entry `path` names: made absolute against the working folder, its folder
// resolved (".", "..", repeated separators and symbolic links) and its own name kept as
// written, because writing a file there replaces that entry, never what a link there points to.
std::filesystem::path ResolvedEntry(std::string_view path);

// Decimal text of `number` (with "-" when negative); with `leadingZeros`, "0" characters are put
// in front until the text is `digits` long (a longer text stays whole). The padded width is
// capped at 255, the longest file name, so an absurd width cannot exhaust memory.
std::string Numeral(std::int32_t number, bool leadingZeros, std::int32_t digits);

// The result path of `source` under the naming fields of `options`: the destination folder (or
// the source's folder when DestFolder is empty) with the source's subfolder below SrcFolder,
// then prefix, base name and suffix as chosen, then the source's extension (".jpg" when it has
// none, or always with ForceJpgExt). Reads only `options`; never fails. A source that does not
// lie below SrcFolder gets no subfolder.
std::string BuildResultName(std::string_view source, const TBatchProcOptions& options);

// The result path a run writes for `source` at the options' numerals: BuildResultName with
// ForceJpgExt set when the file's content is not a JPEG (read from its first bytes).
std::string WrittenResultName(const std::string& source, TBatchProcOptions options);

// Counts both numerals on by one, as a run does after each file; a numeral at the top of its
// range wraps instead of overflowing.
void AdvanceNumerals(TBatchProcOptions& options);

// --- Check of a planned run ----------------------------------------------------------------
inline constexpr char kWouldOverwrite[] =
    "Result images will overwrite source ones. Use /r option to do this";

// What a run may replace without being refused: its sources, each by its own result, and
// existing files that are none of its sources ("/r" on the command line gives both).
enum TReplaceRights : unsigned {
  kReplaceNothing = 0,
  kReplaceOwnSources = 1u << 0,
  kReplaceOtherFiles = 1u << 1,
  kReplaceAll = kReplaceOwnSources | kReplaceOtherFiles,
};

// The first problem of a planned run's result paths, and whether a right lifts it.
struct TResultPathCheck {
  enum TKind : std::uint8_t {
    kClear,            // the run may go on
    kReplacesSources,  // a result would replace a source: kReplaceOwnSources may lift it
    kReplacesFiles,    // a result would replace an existing file: kReplaceOtherFiles lifts it
    kRefused,          // nothing lifts it
  };
  TKind Kind = kClear;
  std::string Problem;  // one line, escaped; "" when clear
};

// Checks the result paths of a run over `sources` before anything is written. Each result is
// built as the run builds it (the numerals counting per file, ".jpg" for a source whose content
// is not a JPEG, which needs the first bytes of each source). Two paths name the same file when
// their folders are the same (by the file system's identity where the folder exists) and their
// names are equal without regard to ASCII case, or when both exist and are one file: a folder on
// a card or share that ignores case must not let one result replace another or a source. The
// first problem found, in source order:
// - a text prefix or suffix holding "/" or NUL (refused);
// - a result outside the destination folder (outside its source's folder without one; refused);
// - a result that is a source of the run: kWouldOverwrite without kReplaceOwnSources; with it,
//   refused when that source is another than its own;
// - a result that would replace an existing file that is no source of the run (a folder there
//   is left to the write, which fails), without kReplaceOtherFiles; a file that carries the mark
//   `ownMark` (ResultMark.h; none when empty) is a result of this same profile and counts as
//   none;
// - two results with one name (refused).
TResultPathCheck CheckResultPaths(const std::vector<std::string>& sources,
                                  const TBatchProcOptions& options, unsigned rights,
                                  std::string_view ownMark = {});

// --- Source lists --------------------------------------------------------------------------
// True when `name` matches `mask`: "*" any run of characters, "?" one character, letters
// compared without regard to ASCII case. A mask ending in ".*" also matches names without a
// dot, so "*.*" matches every name.
bool MatchesMask(std::string_view name, std::string_view mask);

// Appends folder + name for every file directly in `folder` that matches `mask` (hidden files
// included; folders, special files such as pipes and the temporary files of whole-file writes
// never), in name order so that numbering
// follows the names; then, with `withSubfolders`, the same for every subfolder at any depth
// (folders in name order; links to folders are not followed, so a loop cannot recur). An empty
// folder means the current one, and names are then appended without a folder. A folder that
// cannot be read adds nothing.
void ListFolderFiles(std::vector<std::string>& list, std::string_view folder, std::string_view mask,
                     bool withSubfolders);

// The masks of file-type filter `index` (1-based) of a filter text "description|masks|
// description|masks...": the masks part split at ";". Empty when there is no such filter.
std::vector<std::string> FilterMasks(std::string_view filter, int index);

}  // namespace qvl
