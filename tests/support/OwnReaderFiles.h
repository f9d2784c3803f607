// Files for the picture readers of our own: Photoshop documents made at test time by
// ImageMagick's convert (the real one, /usr/bin/convert), and Paint Shop Pro and Autodesk
// Animator files written byte by byte from the formats' documented layouts.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl::test {

// Runs /usr/bin/convert with `args` (an argument list, no shell); true when it exits with 0.
bool RunConvert(const std::vector<std::string>& args);

// Writes `bitmap`, with the opacities in `alpha` (one a pixel, rows top down) when it is not
// empty, as `path` through convert, with `options` between the source and the file (convert
// takes the format from the file name). True when convert succeeded.
bool WriteWithConvert(const std::filesystem::path& path, const TBitmap& bitmap,
                      const std::vector<std::uint8_t>& alpha,
                      const std::vector<std::string>& options);

// Each pixel of `bitmap` laid over white with the opacity in `alpha`.
TBitmap OverWhite(const TBitmap& bitmap, const std::vector<std::uint8_t>& alpha);

struct TPSPOptions {
  int Depth = 24;                   // 24: red, green and blue; 8: the green channel as index
  std::uint16_t Compression = 0;    // 0 none, 1 run-length, 2 LZ77
  bool PaddedRows = false;          // stored rows padded to 4 bytes
  bool Palette = false;             // with Depth 8: entry i is red i, green 255 - i, blue i / 2
  std::vector<std::uint8_t> Alpha;  // a transparency mask when not empty
  bool CompositeBitmaps = false;    // channels marked as a composite's rather than an image's
};

// A Paint Shop Pro file of version 7 whose composite image bank holds a JPEG thumbnail first,
// then the bitmap as the full composite image.
std::vector<std::uint8_t> PSPFile(const TBitmap& bitmap, const TPSPOptions& options);
// The colour of index `i` in the palette of PSPFile (blue, green, red).
std::array<std::uint8_t, 3> PSPPaletteEntry(int i);

// An Autodesk Animator picture: its header, `palette` (256 red, green, blue triples) and one
// index a pixel.
std::vector<std::uint8_t> AutodeskFile(int width, int height,
                                       const std::vector<std::uint8_t>& palette,
                                       const std::vector<std::uint8_t>& indexes);

// An Animator picture of every palette entry in a pattern, its palette of 6-bit levels (as
// Animator keeps them) or of 8-bit ones, and the pixels it shows.
struct TAutodeskPicture {
  std::vector<std::uint8_t> File;
  TBitmap Expected;
};
TAutodeskPicture AutodeskPicture(int width, int height, bool sixBitPalette);

}  // namespace qvl::test
