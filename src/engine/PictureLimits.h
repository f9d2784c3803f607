// PictureLimits: what reading one picture may cost, so that a small hostile file never takes the
// machine: one memory budget for every reader (a setting, passed down as a plain number), the
// number of scans a JPEG may have, and the refusals that name the file and the limit.
#pragma once

#include <cstdint>
#include <initializer_list>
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

// The most bytes of APPn and comment segments a JPEG may carry. The largest that a picture
// needs is a colour profile split over APP2 segments, which the format holds to 255 segments
// of 64 KB; everything else a camera or an editor writes (EXIF, XMP, thumbnails) is far
// smaller. A hostile file carries hundreds of megabytes of them, each copied several times.
inline constexpr std::uint64_t kMaxJPEGMarkerBytes = 16 * kBytesPerMegabyte;

// What the encoding pass of a batch holds for each pixel of the picture it compresses beyond
// the picture itself: the quantized coefficients of a 4:4:4 picture (6 bytes a pixel) and the
// size tables and result that a pass builds from them.
inline constexpr int kEncodingBytesPerPixel = 8;

// The budget in bytes for a setting of `megabytes`; a value below 1 gives the default.
std::uint64_t PictureMemoryBytes(std::int64_t megabytes);

// Bytes of width x height pixels of `bytesPerPixel` bytes (saturating; 0 for an empty size).
std::uint64_t PixelBytes(std::int64_t width, std::int64_t height, int bytesPerPixel);

// The sum of `parts`, saturating at the largest value instead of wrapping.
std::uint64_t SaturatingSum(std::initializer_list<std::uint64_t> parts);

// What the encoding pass of a batch holds beyond the picture (kEncodingBytesPerPixel a pixel).
std::uint64_t EncodingBytes(std::int64_t width, std::int64_t height);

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

// Refuses a JPEG whose APPn and comment segments take more than kMaxJPEGMarkerBytes.
void CheckJPEGMarkerBytes(std::uint64_t bytes, const std::string& name = {});

// Refuses a Huffman-coded JPEG whose entropy-coded data (`dataBytes`) is too short to fill its
// declared width x height: every 8 x 8 block of every component (`blocks`) takes at least one
// bit. Such a file would be decoded to a picture of that size made almost only of filler.
void CheckJPEGDataFillsPicture(std::int64_t width, std::int64_t height, std::uint64_t blocks,
                               std::uint64_t dataBytes, const std::string& name = {});

// The refusal of a JPEG with more than kMaxJPEGScans scans.
[[noreturn]] void RefuseScanCount(const std::string& name);
// Its message, for the libjpeg glue that cannot throw.
std::string ScanCountMessage(const std::string& name);

}  // namespace qvl
