// Exif: what the program does with a source's EXIF block (marker text 1, "Exif\0\0" and a
// TIFF structure): reads its resolution and orientation, rewrites the fields a result changes,
// and gives the display texts of the information window. Exiv2 parses and writes the block;
// every failure leaves the caller's data as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Orientation.h"

namespace qvl {

// The largest APP1 data a JPEG segment can carry (65,535 minus the length field).
inline constexpr std::size_t kMaxApp1Bytes = 65533;

struct TExifFacts {
  bool HasResolution = false;  // both resolutions present
  double XResolution = 0, YResolution = 0;
  int ResolutionUnit = 2;  // EXIF coding: 1 none, 2 inch, 3 centimetre (2 when absent)
  TExifOrientation Orientation = TExifOrientation::Upright;  // upright when absent or unknown
};

// The facts of an EXIF text; nullopt when the text is not EXIF data that can be parsed.
std::optional<TExifFacts> ReadExifFacts(const std::string& app1);

struct TExifUpdate {
  int DensityUnit = 1;  // JFIF coding: 0 none, 1 per inch, 2 per centimetre
  int XDensity = 96, YDensity = 96;
  int Width = 0, Height = 0;
  TExifOrientation Orientation = TExifOrientation::Upright;
};

// Sets the resolution unit (density unit + 1), both resolutions, both size pairs and the
// orientation. Exiv2 writes the block as an APP1 of a compressed picture: IFD0 tags that
// EXIF leaves unrecorded there (ImageWidth, ImageLength) are dropped, PixelXDimension and
// PixelYDimension carry the size. Returns false, leaving `app1` unchanged, when the text
// cannot be parsed or the result would not fit one segment.
bool RewriteExif(std::string& app1, const TExifUpdate& update);

struct TExifProperty {
  std::string Property;  // the label shown
  std::string Value;     // Exiv2's display text; empty when the field is absent
  std::string Key;       // the Exiv2 key of the field looked up
};

// The seventeen properties of the information window, in its order; empty when the text
// cannot be parsed.
std::vector<TExifProperty> ExifDisplayTexts(const std::string& app1);

// Sets the orientation of the first EXIF block of a JPEG file to `orientation` where it is
// stored, leaving every other byte as it was. Used after the pixels were turned upright so that
// the file no longer asks viewers (or a later load) to turn them again, only to undo what is
// left (a mirror). False when there is nothing to set.
bool MarkOrientationInJPEG(std::vector<std::uint8_t>& jpeg, TExifOrientation orientation);

}  // namespace qvl
