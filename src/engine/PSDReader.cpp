// The Photoshop reader: the flattened composite that a Photoshop document (PSD, or PSB for
// large ones) keeps after its layers, in bitmap, grey, duotone (as grey), indexed, RGB and CMYK
// colours, at 1, 8 or 16 bits per channel, raw or PackBits-coded. The layers themselves are
// skipped. Multi-byte numbers are big-endian.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/ByteCursor.h"
#include "engine/ColourMatch.h"
#include "engine/PictureLimits.h"
#include "engine/PictureReaders.h"

namespace qvl {

namespace {

constexpr std::uint32_t kMaxSidePSD = 30000;   // the format's limits on width and height
constexpr std::uint32_t kMaxSidePSB = 300000;  // for the large document format
constexpr int kMaxChannels = 56;
constexpr std::uint16_t kResourceICCProfile = 1039;
constexpr std::uint16_t kResourceTransparentIndex = 1047;
constexpr std::size_t kPaletteBytes = 768;  // 256 reds, then 256 greens, then 256 blues

enum TColourMode : std::uint16_t {
  kBitmapMode = 0,
  kGreyMode = 1,
  kIndexedMode = 2,
  kRGBMode = 3,
  kCMYKMode = 4,
  kDuotoneMode = 8,
};

enum TCompression : std::uint16_t { kRaw = 0, kPackBits = 1 };

struct THeader {
  bool Large = false;  // PSB: longer section lengths and row counts
  int Channels = 0;
  int Width = 0, Height = 0;
  int Depth = 0;  // bits per channel
  std::uint16_t Mode = 0;
  int ColourChannels = 0;
};

struct TResources {
  std::string Profile;
  int TransparentIndex = -1;
};

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
  throw EQvlError("The Photoshop file \"" + name + "\" " + what);
}

std::string TruncatedMessage(const std::string& name) {
  return "The Photoshop file \"" + name + "\" is truncated or damaged";
}

// Colour channels of each mode read here; 0 for the modes that are refused.
int ColourChannelsOf(std::uint16_t mode) {
  switch (mode) {
    case kBitmapMode:
    case kGreyMode:
    case kIndexedMode:
    case kDuotoneMode:
      return 1;
    case kRGBMode:
      return 3;
    case kCMYKMode:
      return 4;
    default:
      return 0;
  }
}

THeader ReadHeader(TByteCursor& in, const std::string& name) {
  if (std::memcmp(in.Take(4), "8BPS", 4) != 0) Refuse(name, "is not a Photoshop file");
  THeader header;
  const std::uint16_t version = in.BE16();
  if (version != 1 && version != 2) Refuse(name, "has an unknown version");
  header.Large = version == 2;
  in.Skip(6);
  header.Channels = in.BE16();
  const std::uint32_t height = in.BE32();
  const std::uint32_t width = in.BE32();
  header.Depth = in.BE16();
  header.Mode = in.BE16();
  const std::uint32_t maxSide = header.Large ? kMaxSidePSB : kMaxSidePSD;
  if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
    Refuse(name, "declares " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels (the format allows 1 to " + std::to_string(maxSide) + ")");
  }
  header.Width = static_cast<int>(width);
  header.Height = static_cast<int>(height);
  if (header.Channels < 1 || header.Channels > kMaxChannels)
    Refuse(name, "declares " + std::to_string(header.Channels) + " channels");
  header.ColourChannels = ColourChannelsOf(header.Mode);
  if (header.ColourChannels == 0)
    Refuse(name, "holds colours of mode " + std::to_string(header.Mode) + ", which are not read");
  if (header.Channels < header.ColourChannels) Refuse(name, "has too few channels for its colours");
  const bool depthFits = header.Mode == kBitmapMode    ? header.Depth == 1
                         : header.Mode == kIndexedMode ? header.Depth == 8
                                                       : header.Depth == 8 || header.Depth == 16;
  if (!depthFits) {
    Refuse(name, "has " + std::to_string(header.Depth) +
                     " bits per channel, which are not read in its colour mode");
  }
  return header;
}

TResources ReadResources(TByteCursor section) {
  TResources resources;
  while (section.Remaining() > 0) {
    section.Skip(4);  // "8BIM"
    const std::uint16_t id = section.BE16();
    const std::uint8_t nameLength = section.U8();
    section.Skip(nameLength + (nameLength + 1) % 2u);  // the name, padded to an even length
    const std::uint32_t size = section.BE32();
    const std::uint8_t* data = section.Take(size);
    section.Skip(std::min<std::size_t>(size % 2, section.Remaining()));
    if (id == kResourceICCProfile) {
      resources.Profile.assign(reinterpret_cast<const char*>(data), size);
    } else if (id == kResourceTransparentIndex && size >= 2) {
      resources.TransparentIndex = data[0] << 8 | data[1];
    }
  }
  return resources;
}

// True when the layer section says that the composite's first channel after its colours is its
// transparency: its layer count is negative, in the layer information or, where documents of
// 16 bits per channel keep their layers, in an "Lr16" or "Lr32" block. Without that sign an
// extra channel is a saved selection, not transparency. A damaged section says nothing.
bool CompositeHasAlpha(TByteCursor section, bool large) {
  const int lengthBytes = large ? 8 : 4;
  if (!section.Has(lengthBytes)) return false;
  const std::uint64_t layerInfo = large ? section.BE64() : section.BE32();
  if (layerInfo >= 2) return section.Has(2) && static_cast<std::int16_t>(section.BE16()) < 0;
  if (!section.Has(layerInfo + 4)) return false;
  section.Skip(layerInfo);
  const std::uint32_t globalMask = section.BE32();
  if (!section.Has(globalMask)) return false;
  section.Skip(globalMask);
  // Tagged blocks: signature, key, length, data.
  while (section.Has(12)) {
    const std::uint8_t* signature = section.Take(4);
    if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0)
      return false;
    const std::string key(reinterpret_cast<const char*>(section.Take(4)), 4);
    const bool layers = key == "Lr16" || key == "Lr32" || key == "Layr";
    static constexpr std::array<const char*, 13> kLongKeys = {
        "LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
        "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
    const bool longLength =
        large && std::find(kLongKeys.begin(), kLongKeys.end(), key) != kLongKeys.end();
    if (longLength && !section.Has(8)) return false;
    const std::uint64_t length = longLength ? section.BE64() : section.BE32();
    if (layers)
      return length >= 2 && section.Has(2) && static_cast<std::int16_t>(section.BE16()) < 0;
    if (!section.Has(length)) return false;
    section.Skip(length);
  }
  return false;
}

// Unpacks one PackBits-coded row; false when its runs do not fill `out` exactly.
bool UnpackBits(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                std::size_t outSize) {
  std::size_t i = 0, o = 0;
  while (o < outSize) {
    if (i >= inSize) return false;
    const int n = static_cast<std::int8_t>(in[i++]);
    if (n >= 0) {
      const std::size_t count = static_cast<std::size_t>(n) + 1;
      if (count > inSize - i || count > outSize - o) return false;
      std::memcpy(out + o, in + i, count);
      i += count;
      o += count;
    } else if (n != -128) {
      const std::size_t count = static_cast<std::size_t>(1 - n);
      if (i >= inSize || count > outSize - o) return false;
      std::memset(out + o, in[i++], count);
      o += count;
    }
  }
  return true;
}

// One channel row of `width` pixels at `depth` bits as 8-bit values (bitmap mode: a set bit is
// black).
void RowToEightBits(const std::uint8_t* in, int depth, int width, std::uint8_t* out) {
  if (depth == 8) {
    std::memcpy(out, in, static_cast<std::size_t>(width));
  } else if (depth == 16) {
    for (int x = 0; x < width; ++x, in += 2) {
      const unsigned value = static_cast<unsigned>(in[0] << 8 | in[1]);
      out[x] = static_cast<std::uint8_t>((value * 255 + 32767) / 65535);
    }
  } else {
    for (int x = 0; x < width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 0 : 255;
  }
}

// The composite's first `planes` channels as 8-bit planes, one after another.
std::vector<std::uint8_t> ReadPlanes(TByteCursor& in, const THeader& header, int planes,
                                     const std::string& name) {
  const std::size_t width = static_cast<std::size_t>(header.Width);
  const std::size_t height = static_cast<std::size_t>(header.Height);
  const std::size_t rowBytes =
      header.Depth == 1 ? (width + 7) / 8 : width * static_cast<std::size_t>(header.Depth / 8);
  const std::uint16_t compression = in.BE16();
  if (compression != kRaw && compression != kPackBits)
    Refuse(name, "has a composite coded in a way that is not read");
  // Row lengths of every channel come first in a PackBits composite.
  std::vector<std::uint32_t> packedLengths;
  if (compression == kPackBits) {
    const int countBytes = header.Large ? 4 : 2;
    const std::uint64_t rows = static_cast<std::uint64_t>(header.Channels) * height;
    if (!in.Has(rows * static_cast<std::uint64_t>(countBytes))) in.Fail();
    packedLengths.resize(static_cast<std::size_t>(planes) * height);
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint32_t length = header.Large ? in.BE32() : in.BE16();
      if (r < packedLengths.size()) packedLengths[static_cast<std::size_t>(r)] = length;
    }
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(planes) * width * height);
  std::vector<std::uint8_t> unpacked(compression == kPackBits ? rowBytes : 0);
  std::uint8_t* target = out.data();
  for (std::size_t r = 0; r < static_cast<std::size_t>(planes) * height; ++r, target += width) {
    const std::uint8_t* row = nullptr;
    if (compression == kRaw) {
      row = in.Take(rowBytes);
    } else {
      const std::uint32_t length = packedLengths[r];
      if (!UnpackBits(in.Take(length), length, unpacked.data(), rowBytes)) in.Fail();
      row = unpacked.data();
    }
    RowToEightBits(row, header.Depth, header.Width, target);
  }
  return out;
}

// Photoshop stores a transparent composite already laid over white: every stored value is at
// least the white that shows through (255 - alpha; CMYK values are stored inverted, so white
// paper is 255 there too). Other writers store the colours as they are. True when the planes
// are laid over white (within one step for rounding).
bool LaidOverWhite(const std::uint8_t* planes, int colourChannels, std::size_t pixels) {
  const std::uint8_t* alpha = planes + static_cast<std::size_t>(colourChannels) * pixels;
  for (int c = 0; c < colourChannels; ++c) {
    const std::uint8_t* colour = planes + static_cast<std::size_t>(c) * pixels;
    for (std::size_t i = 0; i < pixels; ++i) {
      if (colour[i] + alpha[i] < 254) return false;
    }
  }
  return true;
}

// The CMYK conversion: through the document's profile when lcms2 takes it, else by formula.
// Photoshop stores inks inverted (255 is no ink).
TCmykRowConverter CmykConverter(const std::string& profile, std::vector<std::string>& messages) {
  if (!profile.empty()) {
    std::string refusal;
    TCmykRowConverter converter = MakeCmykConverter(profile, true, refusal);
    if (converter) return converter;
    messages.push_back("The colour profile was not used: " + refusal);
  }
  return [](const std::uint8_t* cmyk, std::uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
      const int black = cmyk[3];
      bgr[0] = static_cast<std::uint8_t>((cmyk[2] * black + 127) / 255);
      bgr[1] = static_cast<std::uint8_t>((cmyk[1] * black + 127) / 255);
      bgr[2] = static_cast<std::uint8_t>((cmyk[0] * black + 127) / 255);
    }
  };
}

// The palette of an indexed document as BGR triples, its transparent entry white.
std::vector<std::uint8_t> BGRPalette(const std::uint8_t* palette, int transparentIndex) {
  std::vector<std::uint8_t> bgr(3 * 256);
  for (int i = 0; i < 256; ++i) {
    const bool clear = i == transparentIndex;
    bgr[3 * i] = clear ? 255 : palette[512 + i];
    bgr[3 * i + 1] = clear ? 255 : palette[256 + i];
    bgr[3 * i + 2] = clear ? 255 : palette[i];
  }
  return bgr;
}

// The planes' colours as the bitmap's rows; with `alpha` (the plane after the colours), laid
// over white as the colours of other formats are, after their conversion to RGB.
void PlanesToBitmap(const std::uint8_t* planes, const THeader& header, bool alpha,
                    const std::uint8_t* palette, const TResources& resources, TReadPicture& read) {
  const int width = header.Width;
  const std::size_t pixels =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(header.Height);
  const std::vector<std::uint8_t> bgrPalette = header.Mode == kIndexedMode
                                                   ? BGRPalette(palette, resources.TransparentIndex)
                                                   : std::vector<std::uint8_t>();
  TCmykRowConverter cmyk;
  std::vector<std::uint8_t> cmykRow;
  if (header.Mode == kCMYKMode) {
    cmyk = CmykConverter(resources.Profile, read.ColourMessages);
    cmykRow.resize(4 * static_cast<std::size_t>(width));
  }
  for (int y = 0; y < header.Height; ++y) {
    const std::uint8_t* first =
        planes + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::uint8_t* row = read.Bitmap.ScanLine(y);
    switch (header.Mode) {
      case kRGBMode:
        for (int x = 0; x < width; ++x, row += 3) {
          row[0] = first[2 * pixels + x];
          row[1] = first[pixels + x];
          row[2] = first[x];
        }
        break;
      case kCMYKMode:
        for (int x = 0; x < width; ++x) {
          for (int c = 0; c < 4; ++c) cmykRow[4 * x + c] = first[c * pixels + x];
        }
        cmyk(cmykRow.data(), row, width);
        break;
      case kIndexedMode:
        for (int x = 0; x < width; ++x, row += 3) std::memcpy(row, &bgrPalette[3 * first[x]], 3);
        break;
      default:  // grey values
        for (int x = 0; x < width; ++x, row += 3) row[0] = row[1] = row[2] = first[x];
        break;
    }
    if (!alpha) continue;
    const std::uint8_t* opacity = first + static_cast<std::size_t>(header.ColourChannels) * pixels;
    row = read.Bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, row += 3) {
      for (int c = 0; c < 3; ++c) row[c] = OverWhite(row[c], opacity[x]);
    }
  }
}

}  // namespace

bool LooksLikePSD(const std::uint8_t* data, std::size_t size) {
  return size >= 6 && std::memcmp(data, "8BPS", 4) == 0 && data[4] == 0 &&
         (data[5] == 1 || data[5] == 2);
}

TReadPicture ReadPSD(const std::uint8_t* data, std::size_t size, std::uint64_t budget,
                     const std::string& name) {
  TByteCursor in(data, size, TruncatedMessage(name));
  const THeader header = ReadHeader(in, name);
  // The planes read (colours and transparency, one byte a pixel each) and the bitmap.
  const bool mayHaveAlpha = header.Channels > header.ColourChannels &&
                            header.Mode != kIndexedMode && header.Mode != kBitmapMode;
  const int planesMost = header.ColourChannels + (mayHaveAlpha ? 1 : 0);
  CheckPictureMemory(header.Width, header.Height,
                     PixelBytes(header.Width, header.Height, 3 + planesMost), budget, name);

  TByteCursor colourData = in.Section(in.BE32());
  const std::uint8_t* palette = nullptr;
  if (header.Mode == kIndexedMode) {
    if (!colourData.Has(kPaletteBytes)) colourData.Fail();
    palette = colourData.Take(kPaletteBytes);
  }
  const TResources resources = ReadResources(in.Section(in.BE32()));
  const std::uint64_t layerBytes = header.Large ? in.BE64() : in.BE32();
  const TByteCursor layers = in.Section(layerBytes);
  const bool alpha = mayHaveAlpha && CompositeHasAlpha(layers, header.Large);

  const int planes = header.ColourChannels + (alpha ? 1 : 0);
  const std::vector<std::uint8_t> planeBytes = ReadPlanes(in, header, planes, name);
  const std::size_t pixels =
      static_cast<std::size_t>(header.Width) * static_cast<std::size_t>(header.Height);
  const bool layOverWhite =
      alpha && !LaidOverWhite(planeBytes.data(), header.ColourChannels, pixels);

  TReadPicture read;
  read.Bitmap = TBitmap::Unfilled(header.Width, header.Height);
  PlanesToBitmap(planeBytes.data(), header, layOverWhite, palette, resources, read);
  read.BitsPerPixel = header.Mode == kBitmapMode    ? 1
                      : header.Mode == kIndexedMode ? 8
                                                    : planes * header.Depth;
  if (header.Mode != kCMYKMode) read.Profile = resources.Profile;
  return read;
}

}  // namespace qvl
