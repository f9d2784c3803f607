/*
 * Writes picture files for reader tests. It builds Paint Shop Pro files block by block, Autodesk
 * Animator files with a known palette and the bitmap they should decode to, and other files by
 * running the convert program on raw pixels. The PSP writer nests data as Block (a tagged, sized
 * block) around Chunk (a self-sized field list), with channel data packed by PackRuns or Deflated
 * as TPSPOptions asks. OverWhite and PSPPaletteEntry give tests the colours a reader should
 * produce.
 */
#include "support/OwnReaderFiles.h"

#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "support/ByteWriter.h"

extern char** environ;

namespace qvl::test {

namespace {

using TBytes = std::vector<std::uint8_t>;

void Append(TBytes& out, const TBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// --- Paint Shop Pro -------------------------------------------------------------------------

// A block of version 6 and later: "~BK", a zero byte, its number, its length, its data.
TBytes Block(std::uint16_t id, const TBytes& data) {
  // Four signature bytes, a 2-byte id and a 4-byte length, all little-endian, make a 10-byte
  // header, so an empty block is just that header.
  TBytes out = {'~', 'B', 'K', 0};
  PutLE16(out, id);
  PutLE32(out, static_cast<std::uint32_t>(data.size()));
  Append(out, data);
  return out;
}

// An information chunk: its length (itself included), then its fields.
TBytes Chunk(const TBytes& fields) {
  TBytes out;
  out.reserve(4 + fields.size());
  // The length counts its own 4 bytes: 12 bytes of fields give a stored length of 16.
  PutLE32(out, static_cast<std::uint32_t>(fields.size() + 4));
  Append(out, fields);
  return out;
}

// Runs of Paint Shop Pro's code: repeats of 3 or more as (128 + count, byte), the rest as
// literal runs of at most 128 bytes.
TBytes PackRuns(const TBytes& raw) {
  TBytes out;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t repeat = 1;
    while (i + repeat < raw.size() && raw[i + repeat] == raw[i] && repeat < 127) ++repeat;
    if (repeat >= 3) {
      out.push_back(static_cast<std::uint8_t>(128 + repeat));
      out.push_back(raw[i]);
      i += repeat;
      continue;
    }
    // Here repeat is 1 or 2, so each literal run holds one or two bytes: {1, 1, 2} gives 2, 1, 1
    // and then 1, 2.
    const std::size_t count =
        std::min<std::size_t>(raw.size() - i, std::min<std::size_t>(repeat, 128));
    out.push_back(static_cast<std::uint8_t>(count));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(i),
               raw.begin() + static_cast<std::ptrdiff_t>(i + count));
    i += count;
  }
  return out;
}

TBytes Deflated(const TBytes& raw) {
  // compressBound is the worst-case size; the vector is then cut to what compress2 at level 9
  // actually wrote.
  uLongf size = compressBound(raw.size());
  TBytes out(size);
  compress2(out.data(), &size, raw.data(), raw.size(), 9);
  out.resize(size);
  return out;
}

// A channel block holding `plane` (width bytes a row) coded as the options say.
TBytes ChannelBlock(const TBytes& plane, int width, int height, std::uint16_t bitmapType,
                    std::uint16_t channelType, const TPSPOptions& options) {
  // Padded rows are rounded up to a multiple of 4 bytes: width 5 stores 8 bytes a row, the last 3
  // of them zero.
  const std::size_t rowBytes =
      options.PaddedRows ? (static_cast<std::size_t>(width) + 3) / 4 * 4 : width;
  TBytes stored(rowBytes * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    std::memcpy(stored.data() + static_cast<std::size_t>(y) * rowBytes,
                plane.data() + static_cast<std::size_t>(y) * width,
                static_cast<std::size_t>(width));
  }
  const TBytes packed = options.Compression == 1   ? PackRuns(stored)
                        : options.Compression == 2 ? Deflated(stored)
                                                   : stored;
  // The chunk gives the packed and unpacked sizes, then the bitmap and channel types. The packed
  // bytes follow it inside block 5.
  TBytes fields;
  PutLE32(fields, static_cast<std::uint32_t>(packed.size()));
  PutLE32(fields, static_cast<std::uint32_t>(stored.size()));
  PutLE16(fields, bitmapType);
  PutLE16(fields, channelType);
  TBytes data = Chunk(fields);
  Append(data, packed);
  return Block(5, data);
}

TBytes AttributesBlock(int width, int height, int depth, std::uint16_t compression,
                       std::uint16_t type) {
  TBytes fields;
  PutLE32(fields, static_cast<std::uint32_t>(width));
  PutLE32(fields, static_cast<std::uint32_t>(height));
  PutLE16(fields, static_cast<std::uint32_t>(depth));
  PutLE16(fields, compression);
  // 24-bit pictures have 3 planes and 1 << 24 colours; other depths have 1 plane and 256.
  PutLE16(fields, depth == 24 ? 3 : 1);
  PutLE32(fields, depth == 24 ? 1u << 24 : 256);
  PutLE16(fields, type);
  return Block(17, Chunk(fields));
}

TBytes Plane(const TBitmap& bitmap, int channel) {
  TBytes plane;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    // channel indexes the bitmap's B, G, R bytes: 0 is blue, 1 green, 2 red.
    for (int x = 0; x < bitmap.Width(); ++x) plane.push_back(row[3 * x + channel]);
  }
  return plane;
}

// The bitmap's pixels as raw red, green, blue bytes, with a fourth byte from `alpha` when it is
// not empty: what convert reads as "rgb:" or "rgba:".
TBytes RawRGB(const TBitmap& bitmap, const TBytes& alpha) {
  TBytes raw;
  std::size_t i = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, ++i) {
      // The bitmap is B, G, R, so the bytes are reversed. alpha is indexed in the same row-major
      // order and needs width * height entries when given.
      raw.insert(raw.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
      if (!alpha.empty()) raw.push_back(alpha[i]);
    }
  }
  return raw;
}

}  // namespace

bool RunConvert(const std::vector<std::string>& args) {
  static const char kConvert[] = "/usr/bin/convert";
  std::vector<char*> argv{const_cast<char*>(kConvert)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kConvert, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Returns true only when convert exits normally with status 0. A spawn failure, a signal or any
  // other status gives false.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteWithConvert(const std::filesystem::path& path, const TBitmap& bitmap,
                      const std::vector<std::uint8_t>& alpha,
                      const std::vector<std::string>& options) {
  // The raw pixels go to a file beside the output, named by appending .raw, and that file is
  // removed after convert runs.
  const std::filesystem::path raw = path.string() + ".raw";
  const TBytes pixels = RawRGB(bitmap, alpha);
  {
    std::ofstream file(raw, std::ios::binary);
    file.write(reinterpret_cast<const char*>(pixels.data()),
               static_cast<std::streamsize>(pixels.size()));
    if (!file) return false;
  }
  // Options come after the raw input, so convert applies them to it before writing `path`. For
  // example, a 4 x 3 bitmap gives -size 4x3 -depth 8 rgb:<path>.raw.
  std::vector<std::string> args{
      "-size", std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()), "-depth",
      "8", (alpha.empty() ? "rgb:" : "rgba:") + raw.string()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path.string());
  const bool written = RunConvert(args);
  std::filesystem::remove(raw);
  return written;
}

TBitmap OverWhite(const TBitmap& bitmap, const std::vector<std::uint8_t>& alpha) {
  TBitmap out = bitmap.Clone();
  std::size_t i = 0;
  for (int y = 0; y < out.Height(); ++y) {
    std::uint8_t* row = out.ScanLine(y);
    for (int x = 0; x < out.Width(); ++x, ++i) {
      for (int c = 0; c < 3; ++c) {
        // Blends over white with rounding: colour 0 at alpha 128 gives (0 + 255 * 127 + 127) / 255
        // = 127.
        row[3 * x + c] = static_cast<std::uint8_t>(
            (row[3 * x + c] * alpha[i] + 255 * (255 - alpha[i]) + 127) / 255);
      }
    }
  }
  return out;
}

std::array<std::uint8_t, 3> PSPPaletteEntry(int i) {
  // Entry 10 is {5, 245, 10}. PSPFile writes the three values in this order as the first three
  // bytes of a palette entry.
  return {static_cast<std::uint8_t>(i / 2), static_cast<std::uint8_t>(255 - i),
          static_cast<std::uint8_t>(i)};
}

std::vector<std::uint8_t> PSPFile(const TBitmap& bitmap, const TPSPOptions& options) {
  const int width = bitmap.Width(), height = bitmap.Height();
  TBytes file(32, 0);
  const char signature[] = "Paint Shop Pro Image File\n\x1a";
  std::memcpy(file.data(), signature, sizeof signature - 1);
  PutLE16(file, 5);  // version 7
  PutLE16(file, 0);

  // General image attributes: what the composite is drawn from; not needed to read it.
  TBytes general;
  PutLE32(general, static_cast<std::uint32_t>(width));
  PutLE32(general, static_cast<std::uint32_t>(height));
  general.insert(general.end(), 8, 0);  // resolution (a double)
  general.push_back(1);                 // per inch
  PutLE16(general, options.Compression);
  PutLE16(general, static_cast<std::uint32_t>(options.Depth));
  PutLE16(general, options.Depth == 24 ? 3 : 1);
  PutLE32(general, options.Depth == 24 ? 1u << 24 : 256);
  general.push_back(options.Depth == 8 && !options.Palette ? 1 : 0);  // greyscale
  PutLE32(general, 0);
  PutLE32(general, 0);  // active layer
  PutLE16(general, 1);  // layer count
  PutLE32(general, 1);  // graphic contents: raster
  Append(file, Block(0, Chunk(general)));

  TBytes composite;
  const bool alpha = !options.Alpha.empty();
  TBytes counts;
  PutLE16(counts, alpha ? 2 : 1);
  // The counts are the bitmap count (1, or 2 with a mask) and the channel count (3 or 1, plus 1
  // for alpha).
  PutLE16(counts, static_cast<std::uint32_t>((options.Depth == 24 ? 3 : 1) + (alpha ? 1 : 0)));
  composite = Chunk(counts);
  if (options.Palette) {
    TBytes entries;
    PutLE32(entries, 256);
    TBytes palette = Chunk(entries);
    for (int i = 0; i < 256; ++i) {
      const std::array<std::uint8_t, 3> bgr = PSPPaletteEntry(i);
      palette.insert(palette.end(), {bgr[0], bgr[1], bgr[2], 0});
    }
    Append(composite, Block(2, palette));
  }
  // Bitmap types: an image's (0) and its transparency mask (1), or a composite's (8, 9).
  const std::uint16_t image = options.CompositeBitmaps ? 8 : 0;
  if (options.Depth == 24) {
    // Channel types 1, 2, 3 take red, green, blue, since 3 - channel picks byte 2, 1, 0 of each
    // pixel. Other depths store the green byte as the only channel.
    for (int channel = 1; channel <= 3; ++channel)
      Append(composite, ChannelBlock(Plane(bitmap, 3 - channel), width, height, image,
                                     static_cast<std::uint16_t>(channel), options));
  } else {
    Append(composite, ChannelBlock(Plane(bitmap, 1), width, height, image, 0, options));
  }
  // The mask's bitmap type is the image's plus one: 1, or 9 for composite bitmaps.
  if (alpha) Append(composite, ChannelBlock(options.Alpha, width, height, image + 1, 0, options));

  TBytes bankCount;
  PutLE32(bankCount, 2);
  // Block 16 holds a count chunk of 2, the attributes of a 4 x 4 thumbnail and of the full
  // composite, block 18, and the composite's channel blocks in block 9.
  TBytes bank = Chunk(bankCount);
  Append(bank, AttributesBlock(4, 4, 24, 3, 1));  // a JPEG-coded thumbnail
  Append(bank, AttributesBlock(width, height, options.Depth, options.Compression, 0));
  Append(bank, Block(18, TBytes(40, 0xFF)));
  Append(bank, Block(9, composite));
  Append(file, Block(16, bank));
  return file;
}

// --- Autodesk Animator ----------------------------------------------------------------------

std::vector<std::uint8_t> AutodeskFile(int width, int height,
                                       const std::vector<std::uint8_t>& palette,
                                       const std::vector<std::uint8_t>& indexes) {
  TBytes file;
  PutLE16(file, 0x9119);
  PutLE16(file, static_cast<std::uint32_t>(width));
  PutLE16(file, static_cast<std::uint32_t>(height));
  PutLE16(file, 0);  // x and y on the screen
  PutLE16(file, 0);
  file.push_back(8);  // bits per pixel
  file.push_back(0);  // uncompressed
  // The header is 32 bytes; the 768-byte palette and then one index byte per pixel follow it.
  PutLE32(file, static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height));
  file.insert(file.end(), 16, 0);
  Append(file, palette);
  Append(file, indexes);
  return file;
}

TAutodeskPicture AutodeskPicture(int width, int height, bool sixBitPalette) {
  TBytes palette(768);
  for (int i = 0; i < 256; ++i) {
    // Palette levels run 0..63. Eight-bit palettes store level * 4 + 3, so 63 becomes 255 and 0
    // becomes 3.
    const int levels[3] = {i % 64, (i * 5) % 64, 63 - i % 64};
    for (int c = 0; c < 3; ++c)
      palette[3 * i + c] = static_cast<std::uint8_t>(sixBitPalette ? levels[c] : levels[c] * 4 + 3);
  }
  TBytes indexes;
  TBitmap expected(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = expected.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const int index = (x * 11 + y * 3) % 256;
      indexes.push_back(static_cast<std::uint8_t>(index));
      for (int c = 0; c < 3; ++c) {
        // The palette is R, G, B and the bitmap B, G, R, hence 2 - c. Six-bit levels are scaled
        // with rounding; for example, 32 gives (32 * 255 + 31) / 63 = 130.
        const int level = palette[3 * index + 2 - c];
        row[3 * x + c] = static_cast<std::uint8_t>(sixBitPalette ? (level * 255 + 31) / 63 : level);
      }
    }
  }
  return {AutodeskFile(width, height, palette, indexes), std::move(expected)};
}

}  // namespace qvl::test
