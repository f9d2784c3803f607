// Source-file helpers for the loader, decoder and metadata tests: file bytes, APPn and COM
// segments spliced into a JPEG, EXIF blocks made with Exiv2, generated and damaged JPEGs, and
// reference per-pixel turns, crops and differences to check decoded pictures against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "metadata/Markers.h"
#include "support/JPEGTestTools.h"

namespace qvl::test {

// A marker segment's place in a JPEG's bytes.
struct TSegmentAt {
  int Code = 0;
  std::size_t Offset = 0;   // of the 0xFF that starts the marker
  std::size_t End = 0;      // just past the segment (for SOS: where its entropy-coded data starts)
  std::size_t DataEnd = 0;  // SOS only: where the next marker starts
};

// The marker segments up to EOI or the end of the bytes, stepping over entropy-coded data
// (stuffed zero bytes and restart markers belong to it).
std::vector<TSegmentAt> SegmentsOf(const std::vector<std::uint8_t>& jpeg);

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

// A photo-like picture compressed by libjpeg (quality-75 tables, the given luma sampling and
// colour coding).
std::vector<std::uint8_t> MakeJPEG(int width, int height, int lumaH = 2, int lumaV = 2,
                                   bool grayscale = false,
                                   TReferenceColor color = TReferenceColor::YCbCr);
// The same picture as a progressive JPEG (4:2:0, libjpeg's standard scan script).
std::vector<std::uint8_t> MakeProgressiveJPEG(int width, int height);

// Damaged copies, as a broken transfer or a hostile sender leaves a file. Each fails the current
// test when the JPEG lacks the part it changes.
// The first `size` bytes.
std::vector<std::uint8_t> Truncated(const std::vector<std::uint8_t>& bytes, std::size_t size);
// The frame header claims width x height; the scans are left as they are.
std::vector<std::uint8_t> WithFrameSize(const std::vector<std::uint8_t>& jpeg, int width,
                                        int height);
// Cut halfway through the entropy-coded data of scan number `scan` (0-based).
std::vector<std::uint8_t> CutMidScan(const std::vector<std::uint8_t>& jpeg, int scan);
// One random bit flipped in each of `flips` random bytes (a byte may be drawn twice) among the
// first `span` bytes (all of them when 0).
std::vector<std::uint8_t> WithFlippedBits(std::vector<std::uint8_t> bytes, int flips,
                                          std::mt19937& random, std::size_t span = 0);

// Reference turns: 1 a quarter turn clockwise, 2 counter-clockwise, 3 a half turn.
TBitmap Rotate(const TBitmap& bitmap, int rotation);
// The top-left width x height part.
TBitmap Crop(const TBitmap& bitmap, int width, int height);
// Largest and mean absolute byte difference of two bitmaps of equal size.
int MaxDifference(const TBitmap& a, const TBitmap& b);
double MeanDifference(const TBitmap& a, const TBitmap& b);

}  // namespace qvl::test
