// FileDate: the dates of a source file as the loader records them, and giving a written result
// the source's last-write date (the "Keep original file date" option).
#pragma once

#include <chrono>
#include <filesystem>

namespace qvl {

using TFileTime = std::chrono::system_clock::time_point;

struct TFileTimes {
  TFileTime Creation{};  // birth time where the file system records one, else the last write
  TFileTime LastWrite{};
};

// The file's times; false (times left as they were) when the file cannot be examined.
bool ReadFileTimes(const std::filesystem::path& path, TFileTimes& times);

// Sets the file's last-write time to `lastWrite` in whole seconds (the access time is left as
// it is). Throws std::system_error when the file system refuses.
void KeepSourceFileDate(const std::filesystem::path& result, TFileTime lastWrite);

}  // namespace qvl
