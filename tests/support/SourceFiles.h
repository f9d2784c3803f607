// Source-file helpers for the loader, decoder and metadata tests: file bytes, splicing APPn and
// COM segments into a JPEG, EXIF blocks made with Exiv2, and reference pixel operations
// (straightforward per-pixel turns, crops and differences) to check decoded pictures against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/GrLib.h"
#include "metadata/Markers.h"

namespace qvl::test {

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The JPEG with `segments` inserted right after SOI; with `dropExisting` its own APPn and COM
// segments are removed first.
std::vector<std::uint8_t> WithSegments(const std::vector<std::uint8_t>& jpeg,
                                       const std::vector<TMarkerSegment>& segments,
                                       bool dropExisting);

struct TExifFields {
  int Orientation = 0;                   // 0: no orientation tag
  int ResolutionUnit = 0;                // 0: no unit tag
  int XResolution = 0, YResolution = 0;  // 0: no resolution tags
  int PixelWidth = 0, PixelHeight = 0;   // 0: no size tags
  std::string Model;                     // empty: no model tag
};

// APP1 data "Exif\0\0" + TIFF structure written by Exiv2 (big-endian).
std::string MakeExifText(const TExifFields& fields);

// A photo-like picture compressed by libjpeg (quality-75 tables, the given luma sampling).
std::vector<std::uint8_t> MakeJPEG(int width, int height, int lumaH = 2, int lumaV = 2,
                                   bool grayscale = false);

// Reference turns: 1 a quarter turn clockwise, 2 counter-clockwise, 3 a half turn.
TBitmap Rotate(const TBitmap& bitmap, int rotation);
// The top-left width x height part.
TBitmap Crop(const TBitmap& bitmap, int width, int height);
// Largest and mean absolute byte difference of two bitmaps of equal size.
int MaxDifference(const TBitmap& a, const TBitmap& b);
double MeanDifference(const TBitmap& a, const TBitmap& b);

}  // namespace qvl::test
