// HEIF (HEVC and AV1 coded) and WebP files made at test time: libheif's own encoders write the
// HEIF ones, with an orientation and a colour profile when asked; GraphicsMagick's writer the
// WebP ones. Nothing is kept on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl::test {

enum class THeifCoding { HEVC, AV1 };

// The bitmap as a HEIF file of the given coding, near-lossless; `orientation` (the EXIF values
// 1..8) becomes the file's own rotation and mirror boxes, `iccProfile` its colour profile.
std::vector<std::uint8_t> HEIFFile(const TBitmap& bitmap, THeifCoding coding, int orientation = 1,
                                   const std::string& iccProfile = {});

// The bitmap as a lossless WebP file with `iccProfile` when one is given, and EXIF data giving
// `orientation` when it is not 1.
std::vector<std::uint8_t> WebPFile(const TBitmap& bitmap, const std::string& iccProfile = {},
                                   int orientation = 1);

// The bitmap as a file GraphicsMagick writes in its format `magick` ("JXL", "TGA", ...).
std::vector<std::uint8_t> MagickFile(const TBitmap& bitmap, const char* magick);

// The first box of a HEIF file ("ftyp"): a file that says it is HEIF and holds no image.
std::vector<std::uint8_t> HEIFWithoutImage(const std::vector<std::uint8_t>& heif);

}  // namespace qvl::test
