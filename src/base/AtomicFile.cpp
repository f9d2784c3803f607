#include "base/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "base/Error.h"
#include "base/ScopeGuard.h"

namespace qvl {

namespace {

constexpr std::string_view kTemporaryPrefix = ".qvl", kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 12;

bool AllOf(std::string_view text, const char* characters) {
  return !text.empty() && text.find_first_not_of(characters) == std::string_view::npos;
}

[[noreturn]] void ThrowWriteError(const std::filesystem::path& path, int error) {
  throw EQvlError("Cannot write the file \"" + path.string() + "\": " + std::strerror(error));
}

// The open file loses every permission bit that the file it is going to replace lacks.
void NarrowToReplacedFile(int fd, const std::filesystem::path& path) {
  struct stat replaced {
  }, created{};
  if (::stat(path.c_str(), &replaced) != 0 || ::fstat(fd, &created) != 0) return;
  const mode_t narrowed = created.st_mode & replaced.st_mode & 0777;
  if (narrowed != (created.st_mode & 0777)) ::fchmod(fd, narrowed);
}

// A short hidden name beside the target, whatever the target's own length, that no listing of
// pictures or profiles picks up; it carries the writer's process id, so that a later run can
// tell one left by a killed process.
std::filesystem::path TemporaryName(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(kTemporaryPrefix);
  std::uint64_t bits = random();
  for (std::size_t i = 0; i < kTemporaryDigits; ++i, bits >>= 4) name.push_back(kHex[bits & 15]);
  name.append(".").append(std::to_string(::getpid())).append(kTemporarySuffix);
  return path.parent_path() / name;
}

// The ".qvl" name with its twelve hex digits, the suffix removed; false for any other name.
bool HasTemporaryStem(std::string_view& name) {
  if (!name.ends_with(kTemporarySuffix)) return false;
  name.remove_suffix(kTemporarySuffix.size());
  return name.starts_with(kTemporaryPrefix) &&
         name.size() >= kTemporaryPrefix.size() + kTemporaryDigits &&
         AllOf(name.substr(kTemporaryPrefix.size(), kTemporaryDigits), "0123456789abcdef");
}

// The id of the process that writes a temporary file of today's form; none for other names.
std::optional<pid_t> TemporaryFileWriter(std::string_view name) {
  if (!HasTemporaryStem(name)) return std::nullopt;
  name.remove_prefix(kTemporaryPrefix.size() + kTemporaryDigits);
  if (!name.starts_with('.') || !AllOf(name.substr(1), "0123456789")) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// False only when no process has the id `pid` any more.
bool ProcessMayLive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Opens a new temporary file with `mode` less the umask, narrowed to the permissions of an
// existing file at `path`.
int CreateTemporary(const std::filesystem::path& path, mode_t mode, std::filesystem::path& temp) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    temp = TemporaryName(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      NarrowToReplacedFile(fd, path);
      return fd;
    }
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

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms permissions) {
  std::filesystem::path temp;
  const int fd = CreateTemporary(path, static_cast<mode_t>(permissions) & 0777, temp);
  TScopeGuard removeTemporary([&temp] { ::unlink(temp.c_str()); });
  int error = WriteAllAndSync(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ThrowWriteError(path, error);
  removeTemporary.Dismiss();
  SyncFolder(path.parent_path());
}

bool IsTemporaryFileName(std::string_view name) {
  if (TemporaryFileWriter(name)) return true;
  std::string_view stem = name;
  if (HasTemporaryStem(stem) && stem.size() == kTemporaryPrefix.size() + kTemporaryDigits)
    return true;
  if (!name.ends_with(kTemporarySuffix)) return false;
  name.remove_suffix(kTemporarySuffix.size());
  // Earlier versions: "." + the target's name + "." + up to nine digits.
  const std::size_t dot = name.rfind('.');
  return name.starts_with('.') && dot != std::string_view::npos && dot > 1 &&
         name.size() - dot - 1 <= 9 && AllOf(name.substr(dot + 1), "0123456789");
}

int RemoveStaleTemporaryFiles(const std::filesystem::path& folder) {
  int removed = 0;
  std::error_code error;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::optional<pid_t> writer = TemporaryFileWriter(it->path().filename().string());
    if (!writer || *writer == ::getpid() || ProcessMayLive(*writer)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::getuid())
      continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace qvl
