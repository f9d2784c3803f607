// The Autodesk Animator reader: CEL and PIC pictures of 8 bits a pixel. A 32-byte header (the
// magic number 0x9119, width, height, x and y offsets, bits per pixel, compression, the pixel
// data's size, 16 reserved bytes), a palette of 256 red, green and blue triples, then the
// pixels, one index a pixel, row by row from the top. Multi-byte numbers are little-endian.
#include <algorithm>
#include <cstring>

#include "engine/ByteCursor.h"
#include "engine/PictureLimits.h"
#include "engine/PictureReaders.h"

namespace qvl {

namespace {

constexpr std::uint16_t kMagic = 0x9119;
constexpr std::size_t kHeaderBytes = 32;
constexpr std::uint8_t kBitsPerPixel = 8;  // the only depth and compression the format has
constexpr std::uint8_t kUncompressed = 0;
constexpr int kPaletteEntries = 256;
// Animator's palettes hold the display's 6-bit levels (0..63); later files may hold 8-bit ones.
constexpr int kMaxSixBitLevel = 63;

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
  throw EQvlError("The Autodesk picture \"" + name + "\" " + what);
}

// The palette as BGR triples at 8 bits: 6-bit levels are spread over 0..255.
std::vector<std::uint8_t> BGRPalette(const std::uint8_t* rgb) {
  const bool sixBit = std::all_of(rgb, rgb + 3 * kPaletteEntries,
                                  [](std::uint8_t level) { return level <= kMaxSixBitLevel; });
  std::vector<std::uint8_t> bgr(3 * kPaletteEntries);
  for (int i = 0; i < kPaletteEntries; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int level = rgb[3 * i + 2 - c];
      bgr[3 * i + c] = static_cast<std::uint8_t>(
          sixBit ? (level * 255 + kMaxSixBitLevel / 2) / kMaxSixBitLevel : level);
    }
  }
  return bgr;
}

}  // namespace

bool LooksLikeAutodesk(const std::uint8_t* data, std::size_t size) {
  return size >= kHeaderBytes && (data[0] | data[1] << 8) == kMagic && data[10] == kBitsPerPixel &&
         data[11] == kUncompressed;
}

TReadPicture ReadAutodesk(const std::uint8_t* data, std::size_t size, std::uint64_t budget,
                          const std::string& name) {
  TByteCursor in(data, size, "The Autodesk picture \"" + name + "\" is truncated or damaged");
  if (in.LE16() != kMagic) Refuse(name, "is not an Autodesk Animator picture");
  const int width = in.LE16();
  const int height = in.LE16();
  in.Skip(4);  // the position on the screen
  const std::uint8_t depth = in.U8();
  const std::uint8_t compression = in.U8();
  const std::uint32_t dataSize = in.LE32();
  in.Skip(16);
  if (width == 0 || height == 0)
    Refuse(name, "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  if (depth != kBitsPerPixel || compression != kUncompressed)
    Refuse(name, "is not of 8 uncompressed bits a pixel");
  if (dataSize != static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height))
    Refuse(name, "declares a pixel data size that does not match its width and height");
  CheckPictureMemory(width, height, PixelBytes(width, height, 3), budget, name);

  const std::vector<std::uint8_t> palette = BGRPalette(in.Take(3 * kPaletteEntries));
  const std::uint8_t* indexes = in.Take(dataSize);
  TReadPicture read;
  read.Bitmap = TBitmap::Unfilled(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* index =
        indexes + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::uint8_t* row = read.Bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, row += 3) std::memcpy(row, &palette[3 * index[x]], 3);
  }
  read.BitsPerPixel = kBitsPerPixel;
  return read;
}

}  // namespace qvl
