// Files for the batch tests: source pictures in the formats a batch meets (written through
// GraphicsMagick), profile files, file dates and folder listings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl::test {

// Writes `bitmap` in the format of the path's extension (".bmp", ".png", ".tif", ".webp", ...),
// with `iccProfile` as its colour profile when one is given.
void WritePictureFile(const std::filesystem::path& path, const TBitmap& bitmap,
                      const std::string& iccProfile = {});

// Writes a profile file of the current version: the header and version lines, then `lines`, each
// ended by CR LF.
void WriteProfileFile(const std::filesystem::path& path, const std::vector<std::string>& lines);

// A fixed past date for sources (seconds since 1970), so that a kept date cannot be mistaken for
// the time of writing.
inline constexpr std::int64_t kPastDate = 1083827289;  // 2004-05-06 07:08:09 UTC
void SetModified(const std::filesystem::path& path, std::int64_t seconds);
// Whole seconds of the last-write time.
std::int64_t ModifiedSeconds(const std::filesystem::path& path);

// Every file below `folder` as a path relative to it, sorted (temporary files included, so a
// leftover shows).
std::vector<std::string> FilesBelow(const std::filesystem::path& folder);

// Width and height of a JPEG file's frame; fails the current test when it is not a JPEG.
struct TJPEGFacts {
  int Width = 0, Height = 0, Components = 0;
  bool Progressive = false;
  std::vector<std::string> Comments;  // COM segments
};
TJPEGFacts ReadJPEGFacts(const std::filesystem::path& path);

}  // namespace qvl::test
