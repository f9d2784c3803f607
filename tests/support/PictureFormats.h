// Picture files of other formats written byte by byte (PNG, TIFF, GIF, BMP), so that loader
// tests need no image library to make them and can give a header any size it likes, and JPEG
// files rebuilt with extra scans. Nothing here decodes anything.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl::test {

// A PNG (8-bit RGB, stored deflate blocks) holding the bitmap's pixels.
std::vector<std::uint8_t> PNGFile(const TBitmap& bitmap);
// A PNG whose header claims width x height but whose image data holds a single empty block:
// a reader that trusts the header before allocating is caught by it.
std::vector<std::uint8_t> PNGClaiming(std::uint32_t width, std::uint32_t height);

// An uncompressed 8-bit RGB TIFF (one strip) holding the bitmap's pixels.
std::vector<std::uint8_t> TIFFFile(const TBitmap& bitmap);
// A TIFF whose directory claims width x height; its one strip holds a few bytes.
std::vector<std::uint8_t> TIFFClaiming(std::uint32_t width, std::uint32_t height);

// A 2 x 2 red GIF.
std::vector<std::uint8_t> RedGIF();

// The 54-byte header of a 24-bit BMP of width x height (bottom-up, no pixels follow).
std::vector<std::uint8_t> BMPHeader(std::uint32_t width, std::uint32_t height);

// An icon file holding the bitmap as one 32-bit image (a BMP without its file header, rows
// bottom-up, then an all-clear mask), as icon editors write them.
std::vector<std::uint8_t> ICOFile(const TBitmap& bitmap);

// The JPEG with `bytes` (rounded up to whole segments) of APP1 segments after its SOI marker, as a
// file that carries far more metadata than any picture needs.
std::vector<std::uint8_t> WithMetadataBytes(const std::vector<std::uint8_t>& jpeg,
                                            std::size_t bytes);

// The JPEG with its last scan repeated `extra` more times before EOI: a progressive file with
// many (almost) empty scans, as a hostile file has them.
std::vector<std::uint8_t> WithRepeatedLastScan(const std::vector<std::uint8_t>& jpeg, int extra);

}  // namespace qvl::test
