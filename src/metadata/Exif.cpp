/*
 * Reads, rewrites and shows the EXIF block held in a marker text ahead of its first separator, and
 * sets the orientation inside a JPEG file directly. Parse checks the header with HasExifData, then
 * gives Exiv2 the TIFF bytes after the six-byte header; ReadExifFacts, RewriteExif and
 * ExifDisplayTexts each start from it. RewriteExif encodes again and splices the new TIFF between
 * the old header and whatever followed the first segment. MarkOrientationInJPEG walks the JPEG
 * segments itself and overwrites two bytes in place. Exiv2's logging is muted process-wide before
 * the first parse.
 */
#include "metadata/Exif.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

#include <exiv2/exiv2.hpp>

#include "metadata/Markers.h"

namespace qvl {

namespace {

// "Exif\0\0" (any case of the first four letters, as HasExifData accepts) precedes the TIFF data.
constexpr std::size_t kExifHeaderBytes = 6;

// Pairs the label shown in the information window with the Exiv2 key it is read from.
struct TExifField {
  const char* Label;
  const char* Key;
};

// The information window's properties, in its order, with the Exiv2 key of each field.
constexpr TExifField kDisplayFields[] = {
    {"Width", "Exif.Photo.PixelXDimension"},
    {"Height", "Exif.Photo.PixelYDimension"},
    {"Horizontal Resolution", "Exif.Image.XResolution"},
    {"Vertical Resolution", "Exif.Image.YResolution"},
    {"Resolution Unit", "Exif.Image.ResolutionUnit"},
    {"Orientation", "Exif.Image.Orientation"},
    {"Exposure Time", "Exif.Photo.ExposureTime"},
    {"Exposure Program", "Exif.Photo.ExposureProgram"},
    {"Exposure Mode", "Exif.Photo.ExposureMode"},
    {"Metering Mode", "Exif.Photo.MeteringMode"},
    {"Light Source", "Exif.Photo.LightSource"},
    {"Flash", "Exif.Photo.Flash"},
    {"Focal Length", "Exif.Photo.FocalLength"},
    {"FNumber", "Exif.Photo.FNumber"},
    {"Date/time (device)", "Exif.Image.DateTime"},
    {"Device/Camera Model", "Exif.Image.Model"},
    {"Device Manufacturer", "Exif.Image.Make"},
};

// Exiv2 reports damaged data on stderr unless told otherwise; our callers handle failures.
void QuietExiv2() {
  // call_once mutes the log level, which is process-wide, a single time, even when threads parse
  // at the same moment.
  static std::once_flag once;
  std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// The EXIF segment of a marker text: the text up to its first separator (later APP1 segments,
// XMP for example, follow it there).
std::string_view FirstSegment(const std::string& app1) {
  // With no separator, find yields npos and the whole text is the segment.
  return std::string_view(app1).substr(0, app1.find(kMarkerSeparator));
}

bool IsExifSegment(std::string_view segment) {
  TMarkerTexts texts;
  // Only the first eight bytes are handed over, so the check sees the header and no more of the
  // segment.
  texts[1] = std::string(segment.substr(0, 8));
  return HasExifData(texts);
}

// Parses the segment; false when it is not EXIF data Exiv2 understands.
bool Parse(std::string_view segment, Exiv2::ExifData& data, Exiv2::ByteOrder& order) {
  // The header check runs before Exiv2 sees any bytes.
  if (!IsExifSegment(segment)) return false;
  QuietExiv2();
  try {
    const auto* tiff = reinterpret_cast<const Exiv2::byte*>(segment.data() + kExifHeaderBytes);
    // The byte order found is kept so that RewriteExif encodes in the same order; invalidByteOrder
    // means Exiv2 could not read the TIFF header.
    order = Exiv2::ExifParser::decode(
        data, tiff, static_cast<std::uint32_t>(segment.size() - kExifHeaderBytes));
    return order != Exiv2::invalidByteOrder;
  } catch (...) {
    return false;
  }
}

const Exiv2::Exifdatum* Find(const Exiv2::ExifData& data, const char* key) {
  const auto it = data.findKey(Exiv2::ExifKey(key));
  // A datum with no values counts as absent, so the callers' toRational(0) and toLong(0) always
  // have an element to read.
  if (it == data.end() || it->count() == 0) return nullptr;
  return &*it;
}

double PositiveRational(const Exiv2::Exifdatum& datum) {
  const Exiv2::Rational r = datum.toRational(0);
  // A zero denominator, a non-finite result or a value of zero or below all give 0; 300/1 gives
  // 300.
  if (r.second == 0) return 0;
  const double value = static_cast<double>(r.first) / r.second;
  return std::isfinite(value) && value > 0 ? value : 0;
}

// The bytes 0x12 0x34 read as 0x3412 in little-endian order and as 0x1234 in big-endian order.
std::uint16_t ReadU16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t ReadU32(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint32_t>(ReadU16(p, true) |
                                             static_cast<std::uint32_t>(ReadU16(p + 2, true)) << 16)
                : static_cast<std::uint32_t>(static_cast<std::uint32_t>(ReadU16(p, false)) << 16 |
                                             ReadU16(p + 2, false));
}

// Sets tag 0x0112 (a SHORT in IFD0) of the TIFF structure at `tiff` to `orientation`.
bool SetTiffOrientation(std::uint8_t* tiff, std::size_t size, TExifOrientation orientation) {
  constexpr std::uint16_t kOrientationTag = 0x0112;
  constexpr std::uint16_t kShortType = 3;
  // Eight bytes hold the byte-order mark, the number 42 and the offset of IFD0.
  if (size < 8) return false;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return false;
  if (ReadU16(tiff + 2, little) != 42) return false;
  const std::size_t ifd = ReadU32(tiff + 4, little);
  // This check only ensures that IFD0's two-byte entry count fits; each entry is bounds-checked on
  // its own in the loop.
  if (ifd > size - 2) return false;
  const std::size_t count = ReadU16(tiff + ifd, little);
  for (std::size_t i = 0; i < count; ++i) {
    // Entries follow the count, 12 bytes each: tag, type, value count, then a four-byte value
    // field.
    const std::size_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > size) return false;
    if (ReadU16(tiff + entry, little) != kOrientationTag) continue;
    // Only a SHORT with at least one value is changed. A SHORT sits at the start of the value
    // field, so orientation 6 becomes 06 00 in little-endian order and 00 06 in big-endian order.
    if (ReadU16(tiff + entry + 2, little) != kShortType || ReadU32(tiff + entry + 4, little) == 0)
      return false;
    const auto value = static_cast<std::uint8_t>(orientation);
    tiff[entry + 8] = little ? value : 0;
    tiff[entry + 9] = little ? 0 : value;
    return true;
  }
  // If IFD0 has no orientation tag, nothing is added and the result is false.
  return false;
}

}  // namespace

std::optional<TExifFacts> ReadExifFacts(const std::string& app1) {
  Exiv2::ExifData data;
  Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
  if (!Parse(FirstSegment(app1), data, order)) return std::nullopt;
  try {
    TExifFacts facts;
    const Exiv2::Exifdatum* x = Find(data, "Exif.Image.XResolution");
    const Exiv2::Exifdatum* y = Find(data, "Exif.Image.YResolution");
    // Both resolutions are needed; with only one, HasResolution stays false and both values stay
    // 0.
    if (x != nullptr && y != nullptr) {
      facts.HasResolution = true;
      facts.XResolution = PositiveRational(*x);
      facts.YResolution = PositiveRational(*y);
    }
    if (const Exiv2::Exifdatum* unit = Find(data, "Exif.Image.ResolutionUnit")) {
      facts.ResolutionUnit = static_cast<int>(unit->toLong(0));
    }
    if (const Exiv2::Exifdatum* orientation = Find(data, "Exif.Image.Orientation")) {
      facts.Orientation = ExifOrientationOf(orientation->toLong(0));
    }
    return facts;
  } catch (...) {
    return std::nullopt;
  }
}

bool RewriteExif(std::string& app1, const TExifUpdate& update) {
  const std::string_view segment = FirstSegment(app1);
  Exiv2::ExifData data;
  Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
  if (!Parse(segment, data, order)) return false;
  try {
    // Negative inputs clamp to 0; a density of 96 is written as 96/1.
    auto rational = [](int value) {
      return Exiv2::URational(static_cast<std::uint32_t>(std::max(value, 0)), 1);
    };
    auto count = [](int value) { return static_cast<std::uint32_t>(std::max(value, 0)); };
    // JFIF unit 1 (per inch) becomes EXIF unit 2 (inch).
    data["Exif.Image.ResolutionUnit"] = static_cast<std::uint16_t>(update.DensityUnit + 1);
    data["Exif.Image.XResolution"] = rational(update.XDensity);
    data["Exif.Image.YResolution"] = rational(update.YDensity);
    data["Exif.Image.ImageWidth"] = count(update.Width);
    data["Exif.Image.ImageLength"] = count(update.Height);
    data["Exif.Photo.PixelXDimension"] = count(update.Width);
    data["Exif.Photo.PixelYDimension"] = count(update.Height);
    data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(update.Orientation);

    // The original TIFF is copied because a non-intrusive encode writes into this buffer, whereas
    // an intrusive encode fills `blob` instead.
    std::vector<Exiv2::byte> tiff(segment.begin() + kExifHeaderBytes, segment.end());
    Exiv2::Blob blob;
    const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
        blob, tiff.data(), static_cast<std::uint32_t>(tiff.size()), order, data);
    const Exiv2::byte* written = method == Exiv2::wmNonIntrusive ? tiff.data() : blob.data();
    const std::size_t writtenSize = method == Exiv2::wmNonIntrusive ? tiff.size() : blob.size();
    // The six header bytes plus the TIFF must fit into 65,533 bytes, or nothing is changed.
    if (writtenSize == 0 || kExifHeaderBytes + writtenSize > kMaxApp1Bytes) return false;
    // The result keeps the original header bytes, then the new TIFF, then the rest of `app1` from
    // its first separator on.
    std::string result(segment.substr(0, kExifHeaderBytes));
    result.append(reinterpret_cast<const char*>(written), writtenSize);
    result.append(app1, segment.size(), std::string::npos);
    // `app1` is replaced only here, so every earlier return leaves it untouched.
    app1 = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

std::vector<TExifProperty> ExifDisplayTexts(const std::string& app1) {
  Exiv2::ExifData data;
  Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
  if (!Parse(FirstSegment(app1), data, order)) return {};
  std::vector<TExifProperty> properties;
  for (const TExifField& field : kDisplayFields) {
    // Each field starts with an empty value, so an absent field is still listed and the list has
    // one entry per field.
    TExifProperty property{field.Label, {}, field.Key};
    try {
      if (const Exiv2::Exifdatum* datum = Find(data, field.Key))
        property.Value = datum->print(&data);
    } catch (...) {
      property.Value.clear();  // a field Exiv2 cannot print shows as absent
    }
    properties.push_back(std::move(property));
  }
  return properties;
}

bool MarkOrientationInJPEG(std::vector<std::uint8_t>& jpeg, TExifOrientation orientation) {
  constexpr std::uint8_t kApp1 = 0xE1, kStartOfScan = 0xDA, kEndOfImage = 0xD9;
  // The file must begin with the start-of-image marker 0xFF 0xD8.
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  std::size_t pos = 2;
  // Each segment header takes four bytes: the 0xFF, the marker and a two-byte length.
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) return false;
    const std::uint8_t marker = jpeg[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // Reaching the scan or the end of the image means no APP1 came before the image data.
    if (marker == kStartOfScan || marker == kEndOfImage) return false;
    // The big-endian length counts itself but not the marker: a length of 16 gives 14 data bytes,
    // and the next segment starts at pos + 18.
    const std::size_t length = ReadU16(&jpeg[pos + 2], false);
    if (length < 2 || pos + 2 + length > jpeg.size()) return false;
    if (marker == kApp1) {
      std::uint8_t* data = &jpeg[pos + 4];
      const std::size_t size = length - 2;
      const std::string_view head(reinterpret_cast<const char*>(data),
                                  std::min<std::size_t>(size, 8));
      // A first APP1 that is not EXIF ends the search; a later APP1 is not examined.
      if (size < 8 || !IsExifSegment(head)) return false;  // only the first APP1 counts as EXIF
      // The TIFF structure starts after the six-byte "Exif\0\0" header.
      return SetTiffOrientation(data + kExifHeaderBytes, size - kExifHeaderBytes, orientation);
    }
    pos += 2 + length;
  }
  return false;
}

}  // namespace qvl
