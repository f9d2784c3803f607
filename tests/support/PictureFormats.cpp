/*
 * Builds picture files byte by byte: a PNG from RGB rows wrapped in stored zlib blocks and
 * checksummed chunks, a TIFF from a fixed ten-entry directory followed by the bits-per-sample
 * array and one strip, and also a GIF, a BMP header and a JPEG with its last scan repeated.
 * RGBRows turns the bitmap into top-down red, green, blue bytes for both PNG and TIFF, adding
 * PNG's per-row filter byte when asked. The Claiming variants pass any width and height to the
 * same writers with data that does not match, so the header promises more than the file holds.
 */
#include "support/PictureFormats.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "support/ByteWriter.h"

namespace qvl::test {

namespace {

using TBytes = std::vector<std::uint8_t>;

// --- PNG ------------------------------------------------------------------------------------

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  // The table for the reflected CRC-32 that PNG chunks use, built once on the first call; each
  // entry is one byte's remainder after eight shift-and-xor steps.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The CRC starts at all ones and is inverted at the end, as PNG's CRC requires.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Adler-32 of the uncompressed data, which closes the zlib stream. Both sums are reduced modulo
// 65521 after every byte, so each stays below 2^16 and b << 16 | a packs them; for the single byte
// 1, a = 2 and b = 2, giving 0x00020002.
std::uint32_t Adler32(const TBytes& data) {
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// The CRC covers the four type bytes and the data but not the length, which is why start is taken
// after the length is written.
void PutChunk(TBytes& out, const char* type, const TBytes& data) {
  PutBE32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBE32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) blocks.
TBytes StoredZlib(const TBytes& raw) {
  // A stored block's length field is 16 bits, so longer data is split; 70000 bytes become blocks
  // of 65535 and 4465.
  constexpr std::size_t kMaxBlock = 65535;
  TBytes out = {0x78, 0x01};
  std::size_t pos = 0;
  // A do-while, so that empty data still yields one final block of length 0, which PNGClaiming
  // relies on.
  do {
    const std::size_t length = std::min(kMaxBlock, raw.size() - pos);
    // The block header byte: bit 0 marks the final block, and the type bits stay 0, meaning
    // stored.
    out.push_back(pos + length == raw.size() ? 1 : 0);
    PutLE16(out, static_cast<std::uint32_t>(length));
    // LEN is followed by its one's complement NLEN; for length 5, NLEN is 0xFFFA.
    PutLE16(out, static_cast<std::uint32_t>(~length & 0xFFFF));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
               raw.begin() + static_cast<std::ptrdiff_t>(pos + length));
    pos += length;
  } while (pos < raw.size());
  PutBE32(out, Adler32(raw));
  return out;
}

TBytes PNGWithData(std::uint32_t width, std::uint32_t height, const TBytes& raw) {
  TBytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  TBytes header;
  PutBE32(header, width);
  PutBE32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", StoredZlib(raw));
  PutChunk(out, "IEND", {});
  return out;
}

// --- TIFF -----------------------------------------------------------------------------------

enum : std::uint16_t { kShort = 3, kLong = 4 };

struct TTiffEntry {
  std::uint16_t Tag, Type;
  std::uint32_t Count, Value;
};

TBytes TIFFWithStrip(std::uint32_t width, std::uint32_t height, const TBytes& strip) {
  constexpr std::uint32_t kEntries = 10;
  // The directory starts at 8 and holds a 2-byte count, 10 entries of 12 bytes and a 4-byte
  // next-directory offset, so the three BitsPerSample shorts start at 134. Being 6 bytes long,
  // they put the strip at 140.
  constexpr std::uint32_t kBitsOffset = 8 + 2 + kEntries * 12 + 4;
  constexpr std::uint32_t kStripOffset = kBitsOffset + 6;
  // Values are stored inside the entries; only BitsPerSample, with three shorts, does not fit in
  // four bytes and so points at kBitsOffset. RowsPerStrip equals the height, which makes the whole
  // image one strip.
  const TTiffEntry entries[kEntries] = {
      {256, kLong, 1, width},        {257, kLong, 1, height},
      {258, kShort, 3, kBitsOffset}, {259, kShort, 1, 1},  // no compression
      {262, kShort, 1, 2},                                 // RGB
      {273, kLong, 1, kStripOffset}, {277, kShort, 1, 3},
      {278, kLong, 1, height},       {279, kLong, 1, static_cast<std::uint32_t>(strip.size())},
      {284, kShort, 1, 1},  // chunky
  };
  TBytes out = {'I', 'I', 42, 0};
  PutLE32(out, 8);
  PutLE16(out, kEntries);
  for (const TTiffEntry& e : entries) {
    PutLE16(out, e.Tag);
    PutLE16(out, e.Type);
    PutLE32(out, e.Count);
    PutLE32(out, e.Value);  // a single SHORT sits in the low half, little-endian
  }
  PutLE32(out, 0);  // no next directory
  // The three 8-bit sample sizes that entry 258 points at, written right after the directory so
  // that they land at kBitsOffset.
  for (int c = 0; c < 3; ++c) PutLE16(out, 8);
  out.insert(out.end(), strip.begin(), strip.end());
  return out;
}

// Rows top-down, RGB; each row preceded by a zero filter byte (PNG) when asked.
TBytes RGBRows(const TBitmap& bitmap, bool filterBytes) {
  TBytes raw;
  for (int y = 0; y < bitmap.Height(); ++y) {
    if (filterBytes) raw.push_back(0);
    const std::uint8_t* p = bitmap.ScanLine(y);
    // Reverses each pixel's bytes into red, green, blue order.
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) raw.insert(raw.end(), {p[2], p[1], p[0]});
  }
  return raw;
}

}  // namespace

std::vector<std::uint8_t> PNGFile(const TBitmap& bitmap) {
  return PNGWithData(static_cast<std::uint32_t>(bitmap.Width()),
                     static_cast<std::uint32_t>(bitmap.Height()), RGBRows(bitmap, true));
}

std::vector<std::uint8_t> PNGClaiming(std::uint32_t width, std::uint32_t height) {
  // Empty raw data: the IDAT holds one empty final stored block, whatever the header claims.
  return PNGWithData(width, height, {});
}

std::vector<std::uint8_t> TIFFFile(const TBitmap& bitmap) {
  return TIFFWithStrip(static_cast<std::uint32_t>(bitmap.Width()),
                       static_cast<std::uint32_t>(bitmap.Height()), RGBRows(bitmap, false));
}

std::vector<std::uint8_t> TIFFClaiming(std::uint32_t width, std::uint32_t height) {
  // Sixteen zero bytes as the strip; StripByteCounts says 16, whatever width and height claim.
  return TIFFWithStrip(width, height, TBytes(16, 0));
}

std::vector<std::uint8_t> RedGIF() {
  // GIF89a, 2 x 2, a two-colour table (red, black), every pixel index 0.
  return {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0xF0, 0x00, 0x00, 0xFF, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
          0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x3B};
}

std::vector<std::uint8_t> BMPHeader(std::uint32_t width, std::uint32_t height) {
  // Each BMP row is padded to a multiple of four bytes, so width 5 gives 15 bytes rounded up to
  // 16. The sum is done in 64 bits so that a huge claimed size does not wrap.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
  const std::uint64_t imageBytes = rowBytes * height;
  TBytes out = {'B', 'M'};
  // File size and image size are clamped to 0xFFFFFFFF because their fields are 32 bits wide and
  // the claimed picture may be larger.
  PutLE32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(54 + imageBytes, 0xFFFFFFFFu)));
  PutLE32(out, 0);
  // The pixel data offset is 54, the 14-byte file header plus the 40-byte info header whose size
  // is written next.
  PutLE32(out, 54);
  PutLE32(out, 40);
  PutLE32(out, width);
  // A positive height means the rows are bottom-up.
  PutLE32(out, height);
  PutLE16(out, 1);   // planes
  PutLE16(out, 24);  // bits per pixel
  PutLE32(out, 0);   // no compression
  PutLE32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(imageBytes, 0xFFFFFFFFu)));
  PutLE32(out, 3780);
  PutLE32(out, 3780);
  PutLE32(out, 0);
  PutLE32(out, 0);
  return out;
}

std::vector<std::uint8_t> WithRepeatedLastScan(const std::vector<std::uint8_t>& jpeg, int extra) {
  const std::uint8_t sos[] = {0xFF, 0xDA};
  // find_end locates the last SOS marker; the copied scan runs from it up to, but not including,
  // the closing EOI.
  const auto last = std::find_end(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos));
  if (last == jpeg.end() || jpeg.size() < 4 || jpeg[jpeg.size() - 2] != 0xFF ||
      jpeg.back() != 0xD9) {
    throw std::runtime_error("not a JPEG ending in a scan and EOI");
  }
  const TBytes scan(last, jpeg.end() - 2);
  TBytes out(jpeg.begin(), jpeg.end() - 2);
  // Each copy repeats the SOS header and its entropy-coded data; an extra of 0 or less leaves the
  // file unchanged.
  for (int i = 0; i < extra; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace qvl::test
