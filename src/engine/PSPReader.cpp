// The Paint Shop Pro reader: the full-size composite image that files of version 6 and later
// keep in their composite image bank, at 8 bits (palette or grey) or 24 bits (red, green and
// blue channels), its transparency mask laid over white; channels stored raw, run-length or
// LZ77 (zlib) coded. Layers are not composed here. Multi-byte numbers are little-endian.
#include <zlib.h>

#include <cstring>
#include <optional>

#include "engine/ByteCursor.h"
#include "engine/PictureLimits.h"
#include "engine/PictureReaders.h"

namespace qvl {

namespace {

// "Paint Shop Pro Image File", a line feed and an end-of-file byte, then zeros to 32 bytes.
constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";
constexpr std::size_t kSignatureBytes = 32;
constexpr std::uint16_t kFirstMajorWithChunkSizes = 4;  // version 6; version 5 is major 3

enum TBlockId : std::uint16_t {
  kPaletteBlock = 2,
  kChannelBlock = 5,
  kCompositeImageBlock = 9,
  kCompositeBankBlock = 16,
  kCompositeAttributesBlock = 17,
};

enum TCompression : std::uint16_t { kUncompressed = 0, kRunLength = 1, kLZ77 = 2 };
// What a channel holds: a composite image's channels are marked as an image's or as a
// composite's, by the version that wrote them.
enum TBitmapType : std::uint16_t {
  kImageBitmap = 0,
  kTransparencyMask = 1,
  kCompositeBitmap = 8,
  kCompositeTransparencyMask = 9,
};
enum TChannelType : std::uint16_t { kCompositeChannel = 0, kRed = 1, kGreen = 2, kBlue = 3 };
constexpr std::uint16_t kFullComposite = 0;  // the other composite images are thumbnails
constexpr std::uint32_t kMaxPaletteEntries = 256;
// The composite's planes: grey or index (or red), green, blue, transparency.
constexpr int kMaxPlanes = 4;
constexpr int kTransparencyPlane = 3;

struct TBlock {
  std::uint16_t Id;
  TByteCursor Data;
};

struct TCompositeAttributes {
  std::uint32_t Width = 0, Height = 0;
  std::uint16_t Depth = 0, Compression = 0, Type = 0;
};

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
  throw EQvlError("The Paint Shop Pro file \"" + name + "\" " + what);
}

// The next block: its header ("~BK", a zero byte, the block's number, its length; version 5
// has one more length before it), and its data as a cursor that `in` moves past.
TBlock NextBlock(TByteCursor& in, std::uint16_t major) {
  if (std::memcmp(in.Take(4), "~BK\0", 4) != 0) in.Fail();
  const std::uint16_t id = in.LE16();
  if (major < kFirstMajorWithChunkSizes) in.Skip(4);
  const std::uint32_t length = in.LE32();
  return {id, in.Section(length)};
}

// The information chunk that opens a block's data: its first number is its length, itself
// included. Later versions append fields, which the cursor's end leaves aside.
TByteCursor Chunk(TByteCursor& block) {
  const std::uint32_t length = block.LE32();
  if (length < 4) block.Fail();
  return block.Section(length - 4);
}

TCompositeAttributes ReadAttributes(TByteCursor block) {
  TByteCursor chunk = Chunk(block);
  TCompositeAttributes attributes;
  attributes.Width = chunk.LE32();
  attributes.Height = chunk.LE32();
  attributes.Depth = chunk.LE16();
  attributes.Compression = chunk.LE16();
  chunk.Skip(2 + 4);  // plane count, colour count
  attributes.Type = chunk.LE16();
  return attributes;
}

// Paint Shop Pro's run-length code: a count above 128 repeats the next byte (count - 128)
// times, any other count copies that many bytes. False when the runs do not fill `out`.
bool UnpackRuns(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                std::size_t outSize) {
  std::size_t i = 0, o = 0;
  while (o < outSize) {
    if (i >= inSize) return false;
    const std::size_t count = in[i++];
    if (count > 128) {
      if (i >= inSize || count - 128 > outSize - o) return false;
      std::memset(out + o, in[i++], count - 128);
      o += count - 128;
    } else {
      if (count > inSize - i || count > outSize - o) return false;
      std::memcpy(out + o, in + i, count);
      i += count;
      o += count;
    }
  }
  return true;
}

// One channel's pixels, width x height bytes. Its stored rows may be padded to 4 bytes, which
// the uncompressed length tells.
std::vector<std::uint8_t> ReadChannel(TByteCursor block, const TCompositeAttributes& attributes,
                                      std::uint16_t& bitmapType, std::uint16_t& channelType) {
  TByteCursor chunk = Chunk(block);
  const std::uint32_t packedBytes = chunk.LE32();
  const std::uint32_t bytes = chunk.LE32();
  bitmapType = chunk.LE16();
  channelType = chunk.LE16();
  const std::size_t width = attributes.Width, height = attributes.Height;
  const std::size_t paddedWidth = (width + 3) / 4 * 4;
  std::size_t rowBytes = 0;
  if (bytes == width * height) rowBytes = width;
  if (bytes == paddedWidth * height) rowBytes = paddedWidth;
  if (rowBytes == 0) block.Fail();
  const std::uint8_t* packed = block.Take(packedBytes);

  std::vector<std::uint8_t> stored(bytes);
  switch (attributes.Compression) {
    case kUncompressed:
      if (packedBytes < bytes) block.Fail();
      std::memcpy(stored.data(), packed, bytes);
      break;
    case kRunLength:
      if (!UnpackRuns(packed, packedBytes, stored.data(), bytes)) block.Fail();
      break;
    default: {  // kLZ77, the one other code ReadPSP lets through
      uLongf unpacked = bytes;
      if (uncompress(stored.data(), &unpacked, packed, packedBytes) != Z_OK || unpacked != bytes)
        block.Fail();
      break;
    }
  }
  if (rowBytes == width) return stored;
  std::vector<std::uint8_t> plane(width * height);
  for (std::size_t y = 0; y < height; ++y)
    std::memcpy(plane.data() + y * width, stored.data() + y * rowBytes, width);
  return plane;
}

// The composite image block's palette (BGR triples) and planes.
struct TComposite {
  std::vector<std::uint8_t> Palette;
  std::vector<std::uint8_t> Planes[kMaxPlanes];
};

TComposite ReadComposite(TByteCursor block, const TCompositeAttributes& attributes,
                         std::uint16_t major) {
  TComposite composite;
  (void)Chunk(block);  // bitmap and channel counts: the channel blocks say what they hold
  while (block.Remaining() > 0) {
    TBlock sub = NextBlock(block, major);
    if (sub.Id == kPaletteBlock) {
      TByteCursor chunk = Chunk(sub.Data);
      const std::uint32_t entries = chunk.LE32();
      if (entries > kMaxPaletteEntries) sub.Data.Fail();
      const std::uint8_t* quads = sub.Data.Take(4 * std::uint64_t{entries});
      composite.Palette.assign(3 * kMaxPaletteEntries, 0);
      for (std::uint32_t i = 0; i < entries; ++i)
        std::memcpy(&composite.Palette[3 * i], quads + 4 * i, 3);
    } else if (sub.Id == kChannelBlock) {
      std::uint16_t bitmapType = 0, channelType = 0;
      std::vector<std::uint8_t> plane = ReadChannel(sub.Data, attributes, bitmapType, channelType);
      if (bitmapType == kTransparencyMask || bitmapType == kCompositeTransparencyMask) {
        composite.Planes[kTransparencyPlane] = std::move(plane);
      } else if ((bitmapType == kImageBitmap || bitmapType == kCompositeBitmap) &&
                 channelType <= kBlue) {
        composite.Planes[channelType == kCompositeChannel ? 0 : channelType - kRed] =
            std::move(plane);
      }
    }
  }
  return composite;
}

void CompositeToBitmap(const TComposite& composite, const TCompositeAttributes& attributes,
                       TBitmap& bitmap) {
  const std::size_t width = attributes.Width;
  const std::vector<std::uint8_t>& alpha = composite.Planes[kTransparencyPlane];
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * width;
    const std::uint8_t* first = composite.Planes[0].data() + start;
    std::uint8_t* row = bitmap.ScanLine(y);
    for (std::size_t x = 0; x < width; ++x, row += 3) {
      if (attributes.Depth == 24) {
        row[0] = composite.Planes[2][start + x];
        row[1] = composite.Planes[1][start + x];
        row[2] = first[x];
      } else if (!composite.Palette.empty()) {
        std::memcpy(row, &composite.Palette[3 * first[x]], 3);
      } else {
        row[0] = row[1] = row[2] = first[x];
      }
      if (!alpha.empty()) {
        for (int c = 0; c < 3; ++c) row[c] = OverWhite(row[c], alpha[start + x]);
      }
    }
  }
}

}  // namespace

bool LooksLikePSP(const std::uint8_t* data, std::size_t size) {
  return size >= kSignatureBytes && std::memcmp(data, kSignature, sizeof kSignature - 1) == 0;
}

TReadPicture ReadPSP(const std::uint8_t* data, std::size_t size, std::uint64_t budget,
                     const std::string& name) {
  TByteCursor in(data, size, "The Paint Shop Pro file \"" + name + "\" is truncated or damaged");
  if (std::memcmp(in.Take(kSignatureBytes), kSignature, sizeof kSignature - 1) != 0)
    Refuse(name, "is not a Paint Shop Pro file");
  const std::uint16_t major = in.LE16();
  in.Skip(2);  // minor version
  if (major < kFirstMajorWithChunkSizes)
    Refuse(name, "is of version 5, which keeps no composite image");

  // The composite image bank: attribute blocks and image blocks, the n-th image described by
  // the n-th attribute block.
  std::vector<TCompositeAttributes> attributes;
  std::vector<std::optional<TByteCursor>> images;
  while (in.Remaining() > 0) {
    TBlock block = NextBlock(in, major);
    if (block.Id != kCompositeBankBlock) continue;
    (void)Chunk(block.Data);  // the image count: the blocks that follow are counted instead
    while (block.Data.Remaining() > 0) {
      TBlock sub = NextBlock(block.Data, major);
      if (sub.Id == kCompositeAttributesBlock) attributes.push_back(ReadAttributes(sub.Data));
      if (sub.Id == kCompositeImageBlock) images.emplace_back(sub.Data);
      if (sub.Id != kCompositeAttributesBlock && sub.Id != kCompositeImageBlock)
        images.emplace_back(std::nullopt);  // a JPEG-coded thumbnail
    }
    break;
  }
  std::size_t chosen = 0;
  while (chosen < attributes.size() &&
         !(attributes[chosen].Type == kFullComposite && chosen < images.size() && images[chosen]))
    ++chosen;
  if (chosen == attributes.size()) Refuse(name, "holds no composite image");

  const TCompositeAttributes& composite = attributes[chosen];
  if (composite.Width == 0 || composite.Height == 0 || composite.Width > 0x7FFFFFFF ||
      composite.Height > 0x7FFFFFFF) {
    Refuse(name, "declares a composite image of " + std::to_string(composite.Width) + " x " +
                     std::to_string(composite.Height) + " pixels");
  }
  if (composite.Depth != 8 && composite.Depth != 24)
    Refuse(name, "has a composite image of " + std::to_string(composite.Depth) +
                     " bits per pixel, which is not read");
  if (composite.Compression > kLZ77)
    Refuse(name, "has a composite image coded in a way that is not read");
  // The bitmap (rows padded to 4 bytes), the planes and one channel as stored (the same).
  const std::int64_t paddedWidth = (std::int64_t{composite.Width} + 3) / 4 * 4;
  CheckPictureMemory(composite.Width, composite.Height,
                     PixelBytes(paddedWidth, composite.Height, 3 + kMaxPlanes + 1), budget, name);

  const TComposite planes = ReadComposite(*images[chosen], composite, major);
  const int needed = composite.Depth == 24 ? 3 : 1;
  for (int p = 0; p < needed; ++p) {
    if (planes.Planes[p].empty()) Refuse(name, "lacks a channel of its composite image");
  }
  TReadPicture read;
  read.Bitmap =
      TBitmap::Unfilled(static_cast<int>(composite.Width), static_cast<int>(composite.Height));
  CompositeToBitmap(planes, composite, read.Bitmap);
  read.BitsPerPixel = composite.Depth;
  return read;
}

}  // namespace qvl
