// Whole-file writes that never leave a partial file: the bytes go to a temporary file in the
// target's folder, which is flushed to disk and renamed over the target. The temporary names are
// short and recognisable, so that listings can leave behind ones a killed run left.
#pragma once

#include <filesystem>
#include <string_view>

namespace qvl {

// Read and write for everyone, before the umask: what an ordinary new file gets.
inline constexpr std::filesystem::perms kNewFilePermissions =
    static_cast<std::filesystem::perms>(0666);

// Replaces `path` with `bytes`. The new file gets `permissions` less the umask, narrowed further
// by the permissions of a file it replaces, so a replaced file never becomes more readable. On
// any failure the temporary file is removed, an existing file at `path` is untouched, and
// EQvlError names the file and the reason.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms permissions = kNewFilePermissions);

// True for a file name this program gives its temporary files (".qvl", twelve hex digits, "."
// and the writing process's id, then ".tmp"), and for the names of earlier versions (without
// the process id, or ".<name>.<number>.tmp").
bool IsTemporaryFileName(std::string_view name);

// Removes the temporary files in `folder` (not below it) that a process of this user left when
// it was killed while writing: only names of today's form, whose process is gone. A temporary
// file of a running process, another user's, or one whose writer cannot be told stays. Returns
// how many were removed; a folder that cannot be read gives 0.
int RemoveStaleTemporaryFiles(const std::filesystem::path& folder);

}  // namespace qvl
