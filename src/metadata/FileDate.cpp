/*
 * Reads a file's last-write and birth times through statx and sets a result's modification time
 * from a system_clock time point. FromTimestamp turns statx second and nanosecond pairs into that
 * time point. KeepSourceFileDate floors the time point back to whole seconds before writing it.
 */
#include "metadata/FileDate.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace qvl {

namespace {

TFileTime FromTimestamp(std::int64_t seconds, std::uint32_t nanoseconds) {
  return TFileTime(std::chrono::duration_cast<TFileTime::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

}  // namespace

bool ReadFileTimes(const std::filesystem::path& path, TFileTimes& times) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &info) != 0) return false;
  times.LastWrite = FromTimestamp(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
  // The kernel reports in stx_mask which fields it filled. A birth time can be asked for and still
  // be absent, and reading it then would give the epoch.
  times.Creation = (info.stx_mask & STATX_BTIME) != 0
                       ? FromTimestamp(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                       : times.LastWrite;
  return true;
}

void KeepSourceFileDate(const std::filesystem::path& result, TFileTime lastWrite) {
  // floor rounds toward the past: -1.5 s becomes -2, where a plain count would give -1.
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(lastWrite.time_since_epoch()).count();
  // The first entry is the access time, left unchanged by UTIME_OMIT. The second sets the
  // modification time with zero nanoseconds.
  const timespec stamps[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (utimensat(AT_FDCWD, result.c_str(), stamps, 0) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "Cannot set the date of " + result.string());
  }
}

}  // namespace qvl
