#include "base/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "base/Error.h"
#include "base/ScopeGuard.h"

namespace qvl {

namespace {

[[noreturn]] void ThrowWriteError(const std::filesystem::path& path, int error) {
  throw EQvlError("Cannot write the file \"" + path.string() + "\": " + std::strerror(error));
}

// A hidden name beside the target that no listing of ".qvp" or ".jpg" files picks up.
std::filesystem::path TemporaryName(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(".");
  name.append(path.filename().string()).append(".");
  name.append(std::to_string(random() % 1000000000)).append(".tmp");
  return path.parent_path() / name;
}

// Opens a new temporary file; the mode lets the umask decide its permissions, as for any file.
int CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temp) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    temp = TemporaryName(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) ThrowWriteError(path, errno);
  }
  ThrowWriteError(path, EEXIST);
}

// 0 on success, else the errno of the failing step.
int WriteAllAndSync(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename is done; only its durability is at stake
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp;
  const int fd = CreateTemporary(path, temp);
  TScopeGuard removeTemporary([&temp] { ::unlink(temp.c_str()); });
  int error = WriteAllAndSync(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ThrowWriteError(path, error);
  removeTemporary.Dismiss();
  SyncFolder(path.parent_path());
}

}  // namespace qvl
