/*
 * Builds an uncompressed 24-bit BMP file in memory from a bitmap. A zero-filled buffer takes both
 * headers and the padded rows, header fields are written little-endian, then each bitmap row is
 * copied into place, row y landing at file row height-1-y; fields left unwritten, such as
 * compression, stay zero.
 */
#include "imaging/BitmapFile.h"

#include <cstring>

namespace qvl {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr std::int32_t kPixelsPerMetreAt96Dpi = 3780;

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  // Low half first, so 0x00010036 is stored as bytes 36 00 01 00.
  Put16(out, at, value & 0xFFFF);
  Put16(out, at + 2, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> EncodeBMP(const TBitmap& bitmap) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const std::size_t rowBytes = static_cast<std::size_t>(RowBytes24(width));
  const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(height);
  const std::size_t offset = kFileHeaderSize + kInfoHeaderSize;
  std::vector<std::uint8_t> out(offset + pixelBytes, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, static_cast<std::uint32_t>(out.size()));
  Put32(out, 10, static_cast<std::uint32_t>(offset));
  Put32(out, 14, kInfoHeaderSize);
  Put32(out, 18, static_cast<std::uint32_t>(width));
  Put32(out, 22, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
  Put16(out, 26, 1);                                   // planes
  Put16(out, 28, 24);                                  // bits per pixel
  Put32(out, 34, static_cast<std::uint32_t>(pixelBytes));
  Put32(out, 38, kPixelsPerMetreAt96Dpi);
  Put32(out, 42, kPixelsPerMetreAt96Dpi);
  for (int y = 0; y < height; ++y) {
    // Copies width*3 bytes per row, so padding stays zero: width 5 copies 15 bytes into a 16-byte
    // row.
    std::memcpy(out.data() + offset + rowBytes * static_cast<std::size_t>(height - 1 - y),
                bitmap.ScanLine(y), static_cast<std::size_t>(width) * 3);
  }
  return out;
}

}  // namespace qvl
