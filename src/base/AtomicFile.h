// Whole-file writes that never leave a partial file: the bytes go to a temporary file in the
// target's folder, which is flushed to disk and renamed over the target.
#pragma once

#include <filesystem>
#include <string_view>

namespace qvl {

// Replaces `path` with `bytes`. On any failure the temporary file is removed, an existing file
// at `path` is untouched, and EQvlError names the file and the reason.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qvl
