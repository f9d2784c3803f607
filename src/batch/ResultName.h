// ResultName: how a batch turns each source path into its result path (BuildResultName), how the
// source lists are made from a folder and file-name masks (ListFolderFiles), and the path helpers
// both use. Paths use "/" as separator; a folder path ends with "/" when it is complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatProcOptions.h"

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

// --- Source lists --------------------------------------------------------------------------
// True when `name` matches `mask`: "*" any run of characters, "?" one character, letters
// compared without regard to ASCII case. A mask ending in ".*" also matches names without a
// dot, so "*.*" matches every name.
bool MatchesMask(std::string_view name, std::string_view mask);

// Appends folder + name for every file directly in `folder` that matches `mask` (hidden files
// included; folders and special files such as pipes never), in name order so that numbering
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
