// IniFile: the launcher's file access: size-limited whole-file reads, and edits of one value that
// replace the file atomically (temporary file and rename) so that no other setting is lost.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "IniText.h"

namespace vantrel {

// No settings or key file comes near this; a larger one is not read into memory.
inline constexpr std::size_t kMaxIniFileBytes = 16u << 20;

// The bytes of `path`: empty when the file does not exist, nullopt when it cannot be read, is
// not a regular file or is larger than kMaxIniFileBytes.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);

// Replaces `path` with `text`: a temporary file in the same folder (made when missing), with the
// old file's permissions, flushed and renamed over it. False on any failure, when the old file
// is untouched and no temporary file is left.
bool ReplaceFile(const std::filesystem::path& path, std::string_view text);

// Sets (or with nullopt removes) `key` in `section` of the file at `path`, keeping every other
// line. A file of the settings store is edited under the store's own lock file ("<file>.lock"),
// so that the running program does not save over the change at the same moment. Nothing is
// written when nothing changes. False when the file cannot be read, locked or written.
bool EditIniFile(const std::filesystem::path& path, TIniDialect dialect, std::string_view section,
                 std::string_view key, const std::optional<std::string>& value);

}  // namespace vantrel
