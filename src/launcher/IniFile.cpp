/*
 * Reads and rewrites the launcher's text files with POSIX calls. ReadTextFile takes only a regular
 * file no larger than kMaxIniFileBytes. ReplaceFile writes a temporary file beside the target and
 * renames it over the target. EditIniFile joins these around WithIniValue. For a settings-store
 * file, EditIniFile first takes a lock file by exclusive creation, retrying until kLockWait has
 * passed and removing locks judged abandoned, and keeps it until the edit is written or given up.
 */
#include "IniFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace vantrel {

namespace {

// The store's lock counts as abandoned after this long, as the store itself judges it.
constexpr auto kStaleLockAge = std::chrono::seconds(30);
// The whole time a lock is waited for before the edit fails, and the pause between two tries.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// Owns one descriptor; -1 means none, and the destructor closes only a valid one.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  // Marks the descriptor as closed before closing it, so the destructor never closes it a second
  // time, and reports whether close succeeded.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Loops because write may take fewer bytes than asked. An interrupted call is retried, and a call
// that writes zero bytes counts as failure so the loop cannot spin.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string HostName() {
  char name[256] = {};
  // One byte of the zero-filled buffer is kept back, so the name always ends in a terminator even
  // when it is cut short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// What the store's lock file holds: the owner's process id, program name and host, one a line.
std::string LockContents() {
  std::error_code error;
  const std::string program =
      std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
  return std::to_string(::getpid()) + "\n" + program + "\n" + HostName() + "\n";
}

// A lock left by a process of this host that no longer runs, or older than kStaleLockAge.
bool IsStaleLock(const std::filesystem::path& lock) {
  struct stat info {};
  if (::stat(lock.c_str(), &info) != 0) return false;
  const auto age = std::chrono::system_clock::now() -
                   std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
  if (age > kStaleLockAge) return true;
  const std::optional<std::string> text = ReadTextFile(lock);
  if (!text) return false;
  const std::size_t first = text->find('\n');
  const std::size_t second = first == std::string::npos ? first : text->find('\n', first + 1);
  const std::size_t third = second == std::string::npos ? second : text->find('\n', second + 1);
  // The host is the third line. A lock from another host is kept unless it is old, because its
  // process id cannot be checked from here.
  if (third == std::string::npos || text->substr(second + 1, third - second - 1) != HostName()) {
    return false;
  }
  const long pid = std::strtol(text->c_str(), nullptr, 10);
  // Signal 0 only tests whether the process exists. ESRCH means no process has that id; any other
  // failure, such as EPERM, keeps the lock.
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Holds the settings store's lock file for its life.
class TStoreLock {
 public:
  explicit TStoreLock(std::filesystem::path path) : path_(std::move(path)) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (!TryCreate()) {
      // Any error other than an existing file, or a passed deadline, leaves Held() false.
      if (errno != EEXIST || std::chrono::steady_clock::now() > deadline) return;
      // A stale lock is removed and creation is retried at once, without the pause.
      if (IsStaleLock(path_)) {
        ::unlink(path_.c_str());
      } else {
        std::this_thread::sleep_for(kLockRetry);
      }
    }
    held_ = true;
  }
  ~TStoreLock() {
    if (held_) ::unlink(path_.c_str());
  }
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;
  bool Held() const { return held_; }

 private:
  bool TryCreate() {
    // O_EXCL makes creation fail with EEXIST while another holder's file exists, which is what
    // makes this file a lock.
    TFd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Get() < 0) return false;
    // A lock whose contents could not be written is removed. errno becomes EIO so that the
    // constructor stops instead of waiting as it does for EEXIST.
    if (!WriteAll(fd.Get(), LockContents()) || !fd.Close()) {
      ::unlink(path_.c_str());
      errno = EIO;
      return false;
    }
    return true;
  }

  std::filesystem::path path_;
  bool held_ = false;
};

}  // namespace

std::optional<std::string> ReadTextFile(const std::filesystem::path& path) {
  // Opened without waiting for a writer, so that a FIFO in the file's place is refused below
  // instead of blocking for good.
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // A missing file reads as empty text, so editing a missing file creates it.
  if (fd.Get() < 0) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kMaxIniFileBytes) {
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxIniFileBytes) return std::nullopt;  // the file grew while being read
  }
}

bool ReplaceFile(const std::filesystem::path& path, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return false;
  std::string temporary = path.string() + ".XXXXXX";
  // mkostemp fills in the XXXXXX with a unique suffix in the target's folder, so the rename stays
  // on one file system.
  TFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) return false;
  struct stat old {};
  // When the old file cannot be stat'ed, the temporary keeps mkostemp's permissions. The data is
  // flushed and the descriptor closed before the rename, so the rename happens only after a full
  // write.
  const bool ok =
      (::stat(path.c_str(), &old) != 0 || ::fchmod(fd.Get(), old.st_mode & 07777) == 0) &&
      WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0 && fd.Close() &&
      ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

bool EditIniFile(const std::filesystem::path& path, TIniDialect dialect, std::string_view section,
                 std::string_view key, const std::optional<std::string>& value) {
  std::error_code missing;
  // Removing a key from a file known not to exist succeeds without creating anything. An error
  // while checking goes on to the normal path.
  if (!value && !std::filesystem::exists(path, missing) && !missing) return true;
  std::optional<TStoreLock> lock;
  if (dialect == TIniDialect::SettingsStore) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return false;
    // The lock lives in the optional until return, covering the read, the edit and the replace.
    lock.emplace(path.string() + ".lock");
    if (!lock->Held()) return false;
  }
  const std::optional<std::string> text = ReadTextFile(path);
  if (!text) return false;
  const std::string edited = WithIniValue(*text, dialect, section, key, value);
  return edited == *text || ReplaceFile(path, edited);
}

}  // namespace vantrel
