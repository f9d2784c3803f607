// BitmapFile: a 24-bit bitmap as the bytes of a Windows bitmap file (BMP), the form the image
// windows export a source picture in.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl {

// An uncompressed 24-bit BMP: the 14-byte file header, a 40-byte information header
// (96 dots per inch) and the rows bottom-up, each padded to 4 bytes.
std::vector<std::uint8_t> EncodeBMP(const TBitmap& bitmap);

}  // namespace qvl
