/*
 * Makes one private folder per run on first use and caches its path, writes files without
 * following links and removes partial results, and lists temporary copies so that DeleteAll, also
 * run by the destructor, unlinks them and then the folder. WriteTempCopy goes through Folder, so
 * the first copy creates the folder.
 */
#include "sharing/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qvl {

namespace {

bool IsFolder(const char* path) {
  struct stat info {};
  // Only an absolute path to an existing folder counts; unset, empty or relative values fall
  // through to the next candidate.
  return path != nullptr && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string TempBase() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (IsFolder(value)) return value;
  }
  return "/tmp";
}

}  // namespace

const std::string& TTempFiles::Folder() {
  if (folder_.empty()) {
    std::string pattern = TempBase() + "/qvl-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp replaces the X's in place, so it needs a writable buffer; on failure folder_ stays
    // empty and the next call tries again.
    if (mkdtemp(buffer.data()) != nullptr) folder_ = buffer.data();  // made with mode 0700
  }
  return folder_;
}

void TTempFiles::DeleteAll() {
  for (const std::string& path : files_) unlink(path.c_str());
  files_.clear();
  // rmdir fails, and is ignored, while files that were never listed remain in the folder.
  if (!folder_.empty()) rmdir(folder_.c_str());
}

bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes, bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  const bool ok = close(fd) == 0 && done == bytes.size();
  // A failed exclusive open returns before this, so an existing file at `path` is never removed.
  if (!ok) unlink(path.c_str());
  return ok;
}

std::string WriteTempCopy(TTempFiles& temp, const std::string& fileName,
                          std::span<const std::uint8_t> bytes) {
  const std::string& folder = temp.Folder();
  if (folder.empty() || fileName.empty() || fileName.find('/') != std::string::npos) return {};
  const std::string path = folder + "/" + fileName;
  if (!WriteFileBytes(path, bytes)) return {};
  temp.Add(path);
  return path;
}

}  // namespace qvl
