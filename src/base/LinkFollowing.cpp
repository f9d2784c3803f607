#include "base/LinkFollowing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace qvl {

namespace {

constexpr int kMaxLinks = 40;  // as the system's own limit on links in a path

// Whether the link `link` (its own facts in `facts`) may be followed by the kernel's rule for
// sticky world-writable folders.
bool MayFollow(const std::filesystem::path& link, const struct stat& facts) {
  const std::filesystem::path folder = link.has_parent_path() ? link.parent_path() : ".";
  struct stat folderFacts {};
  if (::stat(folder.c_str(), &folderFacts) != 0) return false;
  const bool shared = (folderFacts.st_mode & S_ISVTX) != 0 && (folderFacts.st_mode & S_IWOTH) != 0;
  return !shared || facts.st_uid == ::geteuid() || facts.st_uid == folderFacts.st_uid;
}

}  // namespace

TLinkTarget FollowOwnLinks(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat facts {};
    if (::lstat(current.c_str(), &facts) != 0) {
      if (links == 0) return {current, {}};
      return {{},
              "it is a symbolic link to a file that does not exist (a new file is never "
              "created through a link)"};
    }
    if (!S_ISLNK(facts.st_mode)) return {current, {}};
    if (!MayFollow(current, facts)) {
      return {{}, "it is a symbolic link of another user in a shared folder"};
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return {{}, error.message()};
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return {{}, "too many levels of symbolic links"};
}

}  // namespace qvl
