// PictureLimits: what reading one picture may cost, so that a small hostile file never takes the
// machine: one memory budget for every reader (a setting, passed down as a plain number), the
// number of scans a JPEG may have, and the refusals that name the file and the limit.
#pragma once

#include <cstdint>
#include <string>

#include "base/Error.h"

namespace qvl {

// A picture refused by one of these limits. A reader that recognised the file and refused it
// has the last word: no other reader is tried.
class EPictureLimit : public EQvlError {
 public:
  using EQvlError::EQvlError;
};

// The budget's unit in the settings store (MaxPictureMemory) is a megabyte of 2^20 bytes.
inline constexpr std::int32_t kDefaultMaxPictureMegabytes = 1024;
inline constexpr std::uint64_t kBytesPerMegabyte = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kDefaultMaxPictureBytes =
    kDefaultMaxPictureMegabytes * kBytesPerMegabyte;

// The most scans a JPEG file may have. The standard progression scripts write 10 scans for a
// colour picture and 6 for a grey one, and encoders that optimise their scripts stay within a
// few dozen; a hostile file repeats almost empty scans by the thousand, each one a full pass
// over every block of the picture, so that a small file decodes for many seconds.
inline constexpr int kMaxJPEGScans = 100;

// The budget in bytes for a setting of `megabytes`; a value below 1 gives the default.
std::uint64_t PictureMemoryBytes(std::int64_t megabytes);

// Bytes of width x height pixels of `bytesPerPixel` bytes (saturating; 0 for an empty size).
std::uint64_t PixelBytes(std::int64_t width, std::int64_t height, int bytesPerPixel);

// "<n> MB": whole megabytes, rounded up, so that a refused size never reads as within a limit.
std::string MegabytesText(std::uint64_t bytes);

// The checks below throw EPictureLimit.

// Refuses, before anything is allocated, a picture of width x height pixels whose reader
// would need `bytes` bytes when that exceeds `budget` (0: no limit). The message names the
// file when `name` is not empty, the size and the limit.
void CheckPictureMemory(std::int64_t width, std::int64_t height, std::uint64_t bytes,
                        std::uint64_t budget, const std::string& name = {});

// Refuses a file of `size` bytes that would be read whole when it exceeds `budget`.
void CheckFileSize(std::uint64_t size, std::uint64_t budget, const std::string& name);

// The refusal of a JPEG with more than kMaxJPEGScans scans.
[[noreturn]] void RefuseScanCount(const std::string& name);
// Its message, for the libjpeg glue that cannot throw.
std::string ScanCountMessage(const std::string& name);

}  // namespace qvl
