// LinkFollowing: where a file that the user named for writing (a log, a report) really lies, by
// the rule the kernel applies to links in shared folders: in a sticky folder that everyone may
// write to (/tmp), a symbolic link is followed only when it belongs to the user or to the
// folder's owner, so that no other user can aim the user's writes at a file of theirs.
#pragma once

#include <filesystem>
#include <string>

namespace qvl {

struct TLinkTarget {
  std::filesystem::path Target;  // the file the links lead to; empty when refused
  std::string Refusal;           // why the path may not be written to through its links
};

// Follows the symbolic links of `path` (its last component; at most 40 in a row) to the file
// they lead to. Refused: a link in a sticky, world-writable folder that belongs neither to the
// user (the effective user) nor to the folder's owner; links that do not end; a link that leads
// to nothing, since a new file is never created through a link. A path that is no link is its
// own target.
TLinkTarget FollowOwnLinks(const std::filesystem::path& path);

}  // namespace qvl
