/*
 * Helpers for JPEG tests: reading and writing files, splicing marker segments after SOI, building
 * Exif data with Exiv2, making reference JPEGs through ReferenceCompress with fixed tables, and
 * damaging files by truncation, bit flips, a changed frame size or a cut inside a scan. SegmentsOf
 * walks the markers from SOI up to EOI, and WithFrameSize and CutMidScan use it to find what they
 * change. The bitmap helpers rotate, crop and compare pictures stored at three bytes a pixel.
 */
#include "support/SourceFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <exiv2/exiv2.hpp>

#include "support/JPEGTestTools.h"
#include "support/TestPictures.h"

namespace qvl::test {

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  // The extra parentheses stop this from being parsed as a function declaration.
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> WithSegments(const std::vector<std::uint8_t>& jpeg,
                                       const std::vector<TMarkerSegment>& segments,
                                       bool dropExisting) {
  // Keeps SOI, the first two bytes, and puts the new segments straight after it.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  for (const TMarkerSegment& s : segments) {
    // The length field counts its own two bytes but not the marker, so 10 data bytes give 12,
    // written high byte first.
    const std::size_t length = s.Data.size() + 2;
    out.insert(out.end(),
               {0xFF, static_cast<std::uint8_t>(s.Code), static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length)});
    out.insert(out.end(), s.Data.begin(), s.Data.end());
  }
  std::size_t pos = 2;
  // With dropExisting, skips the APPn and COM segments that directly follow SOI. The first other
  // marker, a non-marker byte or a truncated header stops the skip, and everything from there on
  // is kept.
  while (dropExisting && pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const int code = jpeg[pos + 1];
    if (!((code >= 0xE0 && code <= 0xEF) || code == 0xFE)) break;
    pos += 2 + (static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos), jpeg.end());
  return out;
}

std::string MakeExifText(const TExifFields& fields) {
  Exiv2::ExifData data;
  // Make is always set. The other fields are added only when non-zero or non-empty, so a zero in
  // TExifFields means the tag is left out.
  data["Exif.Image.Make"] = std::string("Quenvale Test");
  if (!fields.Model.empty()) data["Exif.Image.Model"] = fields.Model;
  if (fields.Orientation != 0)
    data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(fields.Orientation);
  if (fields.ResolutionUnit != 0)
    data["Exif.Image.ResolutionUnit"] = static_cast<std::uint16_t>(fields.ResolutionUnit);
  // YResolution is written only together with XResolution, and PixelYDimension only together with
  // PixelXDimension.
  if (fields.XResolution != 0) {
    data["Exif.Image.XResolution"] =
        Exiv2::URational(static_cast<std::uint32_t>(fields.XResolution), 1);
    data["Exif.Image.YResolution"] =
        Exiv2::URational(static_cast<std::uint32_t>(fields.YResolution), 1);
  }
  if (fields.PixelWidth != 0) {
    data["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(fields.PixelWidth);
    data["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(fields.PixelHeight);
  }
  data["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
  data["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, data);
  // The APP1 payload: the six-byte Exif identifier, whose length is given explicitly because it
  // ends in zero bytes, followed by the big-endian TIFF structure.
  std::string text("Exif\0\0", 6);
  text.append(reinterpret_cast<const char*>(blob.data()), blob.size());
  return text;
}

namespace {

// libjpeg's standard tables at quality 75 and the given sampling.
TReferenceOptions Quality75Options(int lumaH, int lumaV) {
  static constexpr std::uint16_t kLuma[64] = {
      8,  6,  5,  8,  12, 20, 26, 31, 6,  6,  7,  10, 13, 29, 30, 28, 7,  7,  8,  12, 20, 29,
      35, 28, 7,  9,  11, 15, 26, 44, 40, 31, 9,  11, 19, 28, 34, 55, 52, 39, 12, 18, 28, 32,
      41, 52, 57, 46, 25, 32, 39, 44, 52, 61, 60, 51, 36, 46, 48, 49, 56, 50, 52, 50};
  static constexpr std::uint16_t kChroma[64] = {
      9,  9,  12, 24, 50, 50, 50, 50, 9,  11, 13, 33, 50, 50, 50, 50, 12, 13, 28, 50, 50, 50,
      50, 50, 24, 33, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50,
      50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
  TReferenceOptions options;
  std::copy(std::begin(kLuma), std::end(kLuma), options.Tables[0].begin());
  std::copy(std::begin(kChroma), std::end(kChroma), options.Tables[1].begin());
  options.Sampling = {lumaH, lumaV, 1, 1, 1, 1};
  return options;
}

}  // namespace

std::vector<TSegmentAt> SegmentsOf(const std::vector<std::uint8_t>& jpeg) {
  std::vector<TSegmentAt> segments;
  std::size_t pos = 2;
  // Stops at EOI, at a byte that is not a marker, or when fewer than four bytes remain for a
  // marker and its length.
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xD9) {
    TSegmentAt s;
    s.Code = jpeg[pos + 1];
    s.Offset = pos;
    s.End = pos + 2 + (static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    pos = s.End;
    // After SOS the entropy-coded data runs until a marker that is neither a stuffed 0xFF00 nor a
    // restart marker 0xD0 to 0xD7. DataEnd is set where it stops, and pos moves there so that the
    // next segment is read from that marker.
    if (s.Code == 0xDA) {
      while (pos + 1 < jpeg.size() &&
             !(jpeg[pos] == 0xFF && jpeg[pos + 1] != 0 && (jpeg[pos + 1] & 0xF8) != 0xD0))
        ++pos;
      s.DataEnd = std::min(pos, jpeg.size());
    }
    segments.push_back(s);
  }
  return segments;
}

std::vector<std::uint8_t> MakeJPEG(int width, int height, int lumaH, int lumaV, bool grayscale,
                                   TReferenceColor color) {
  TReferenceOptions options = Quality75Options(lumaH, lumaV);
  options.Grayscale = grayscale;
  options.Color = color;
  return ReferenceCompress(MakePhotoLike(width, height, 11), options);
}

std::vector<std::uint8_t> MakeProgressiveJPEG(int width, int height) {
  TReferenceOptions options = Quality75Options(2, 2);
  options.Progressive = true;
  return ReferenceCompress(MakePhotoLike(width, height, 11), options);
}

std::vector<std::uint8_t> Truncated(const std::vector<std::uint8_t>& bytes, std::size_t size) {
  // A size beyond the data fails the test but still returns the whole input instead of reading
  // past its end.
  EXPECT_LE(size, bytes.size());
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size()))};
}

std::vector<std::uint8_t> WithFlippedBits(std::vector<std::uint8_t> bytes, int flips,
                                          std::mt19937& random, std::size_t span) {
  // span limits the flips to the first span bytes, and 0 means the whole buffer; an empty buffer
  // gets no flips.
  const std::size_t size = span == 0 ? bytes.size() : std::min(span, bytes.size());
  for (int flip = 0; flip < flips && size > 0; ++flip)
    bytes[random() % size] ^= static_cast<std::uint8_t>(1u << (random() % 8));
  return bytes;
}

std::vector<std::uint8_t> WithFrameSize(const std::vector<std::uint8_t>& jpeg, int width,
                                        int height) {
  std::vector<std::uint8_t> out = jpeg;
  for (const TSegmentAt& s : SegmentsOf(jpeg)) {
    // SOF markers are 0xC0 to 0xCF, except DHT (0xC4), JPG (0xC8) and DAC (0xCC).
    const bool frame =
        s.Code >= 0xC0 && s.Code <= 0xCF && s.Code != 0xC4 && s.Code != 0xC8 && s.Code != 0xCC;
    if (!frame) continue;
    // Height sits at offset 5 from the marker, after FF, the code, two length bytes and the
    // precision byte, and width follows it. Only the first frame header is changed.
    out[s.Offset + 5] = static_cast<std::uint8_t>(height >> 8);
    out[s.Offset + 6] = static_cast<std::uint8_t>(height);
    out[s.Offset + 7] = static_cast<std::uint8_t>(width >> 8);
    out[s.Offset + 8] = static_cast<std::uint8_t>(width);
    return out;
  }
  ADD_FAILURE() << "no frame header";
  return out;
}

std::vector<std::uint8_t> CutMidScan(const std::vector<std::uint8_t>& jpeg, int scan) {
  int index = 0;
  for (const TSegmentAt& s : SegmentsOf(jpeg)) {
    // scan counts SOS segments from 0, and index advances only on SOS markers.
    if (s.Code != 0xDA || index++ != scan) continue;
    EXPECT_GT(s.DataEnd, s.End + 1) << "scan " << scan << " holds no data";
    // Cuts halfway between the end of the scan header and the end of its data; with 100 data bytes
    // after End, the result keeps End + 50 bytes.
    return Truncated(jpeg, s.End + (s.DataEnd - s.End) / 2);
  }
  ADD_FAILURE() << "the JPEG has " << index << " scans, not " << scan + 1;
  return jpeg;
}

TBitmap Rotate(const TBitmap& bitmap, int rotation) {
  const int w = bitmap.Width(), h = bitmap.Height();
  // Rotations 1 and 2 are quarter turns that swap width and height, 3 is a half turn, and any
  // other value copies the bitmap unchanged.
  const bool quarter = rotation == 1 || rotation == 2;
  TBitmap out(quarter ? h : w, quarter ? w : h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      int nx = x, ny = y;
      // Rotation 1 turns clockwise: the top-left pixel (0, 0) goes to (h - 1, 0), the top-right
      // corner of the output. Rotation 2 sends it to the bottom-left corner instead.
      if (rotation == 1) nx = h - 1 - y, ny = x;
      if (rotation == 2) nx = y, ny = w - 1 - x;
      if (rotation == 3) nx = w - 1 - x, ny = h - 1 - y;
      std::copy_n(row + 3 * x, 3, out.ScanLine(ny) + 3 * nx);
    }
  }
  return out;
}

TBitmap Crop(const TBitmap& bitmap, int width, int height) {
  TBitmap out(width, height);
  // Takes the top-left width x height, which must lie within the bitmap.
  for (int y = 0; y < height; ++y) std::copy_n(bitmap.ScanLine(y), 3 * width, out.ScanLine(y));
  return out;
}

// Both bitmaps must be the same size; the result is the largest difference in any single channel.
int MaxDifference(const TBitmap& a, const TBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int i = 0; i < 3 * a.Width(); ++i)
      worst = std::max(worst, std::abs(a.ScanLine(y)[i] - b.ScanLine(y)[i]));
  }
  return worst;
}

double MeanDifference(const TBitmap& a, const TBitmap& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int i = 0; i < 3 * a.Width(); ++i) sum += std::abs(a.ScanLine(y)[i] - b.ScanLine(y)[i]);
  }
  // Averaged over every channel of every pixel, so the result lies between 0 and 255.
  return sum / (3.0 * a.Width() * a.Height());
}

}  // namespace qvl::test
