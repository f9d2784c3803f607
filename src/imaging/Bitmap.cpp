/*
 * Keeps 24-bit pixels in one buffer of rows padded to RowBytes24, stored top-down or bottom-up.
 * RowPtr turns a row counted from the top into its place in memory, whatever the storage order.
 * New bitmaps come all white, Unfilled ones have only white padding, and a move leaves the source
 * empty. Beside the class sit tables built once on first use: per-channel luma weights, and
 * fixed-point factor rows whose index maps to a factor through FactorOfRow and back through
 * FactorRow. The routines after the class copy, darken, blend and count colours over the width * 3
 * pixel bytes of each row only.
 */
#include "imaging/Bitmap.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace qvl {

// Every byte is set to 0xFF, padding included, so a new bitmap is white.
TBitmap::TBitmap(int width, int height, RowOrder order) : order_(order) {
  Allocate(width, height);
  std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0xFF});
}

// The source is left 0 x 0, top-down and with no storage, so its RowPtr gives nullptr.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      order_(std::exchange(other.order_, RowOrder::TopDown)),
      pixels_(std::move(other.pixels_)) {
  other.pixels_.clear();
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this == &other) return *this;
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  stride_ = std::exchange(other.stride_, 0);
  order_ = std::exchange(other.order_, RowOrder::TopDown);
  pixels_ = std::move(other.pixels_);
  other.pixels_.clear();
  return *this;
}

// Copies the whole buffer, padding included, so the copy keeps the same stride and row order.
TBitmap TBitmap::Clone() const {
  TBitmap copy = Unfilled(width_, height_, order_);
  std::copy(pixels_.begin(), pixels_.end(), copy.pixels_.begin());
  return copy;
}

// Only the padding past width * 3 in each row is set; the pixel bytes are left for the caller to
// write.
TBitmap TBitmap::Unfilled(int width, int height, RowOrder order) {
  TBitmap bitmap;
  bitmap.order_ = order;
  bitmap.Allocate(width, height);
  const std::size_t pixelBytes = static_cast<std::size_t>(bitmap.width_) * 3;
  for (int y = 0; y < bitmap.height_; ++y) {
    std::uint8_t* row = bitmap.pixels_.data() + static_cast<std::size_t>(y) * bitmap.stride_;
    std::fill(row + pixelBytes, row + bitmap.stride_, std::uint8_t{0xFF});
  }
  return bitmap;
}

// A negative size throws. A zero width or height returns before setting the size or storage, so
// the bitmap stays empty.
void TBitmap::Allocate(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Invalid bitmap size");
  if (width == 0 || height == 0) return;
  width_ = width;
  height_ = height;
  stride_ = RowBytes24(width);
  pixels_.resize(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height));
}

// For bottom-up storage, row y lies at height - 1 - y; with height 4, row 0 is the last row in
// memory.
std::uint8_t* TBitmap::RowPtr(int y) const {
  if (pixels_.empty()) return nullptr;
  const int row = order_ == RowOrder::TopDown ? y : height_ - 1 - y;
  // Rows are handed out writable from a const bitmap only through the const overloads.
  return const_cast<std::uint8_t*>(pixels_.data()) + static_cast<std::ptrdiff_t>(row) * stride_;
}

// The range is trimmed to the bitmap: with height 10, first 8 and count 5, only 2 rows are
// discarded. Bottom-up, they start at memory row 10 - 8 - 2 = 0.
void TBitmap::DiscardRows(int first, int count) {
  first = std::max(first, 0);
  count = std::min(count, height_ - first);
  if (count <= 0) return;
  // The rows' memory runs from the lowest-addressed one of them.
  const int lowest = order_ == RowOrder::TopDown ? first : height_ - first - count;
  DiscardPages(pixels_.data() + static_cast<std::ptrdiff_t>(lowest) * stride_,
               static_cast<std::size_t>(count) * static_cast<std::size_t>(stride_));
}

// Only the width * 3 pixel bytes of each row are compared, so padding and the stored row order
// never make two bitmaps differ.
bool TBitmap::operator==(const TBitmap& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y) {
    if (std::memcmp(ScanLine(y), other.ScanLine(y), rowBytes) != 0) return false;
  }
  return true;
}

BitmapDesc DescribeBitmap(TBitmap& bitmap) {
  BitmapDesc desc;
  desc.Width = bitmap.Width();
  desc.Height = bitmap.Height();
  desc.Row0 = bitmap.Row0();
  desc.Step = bitmap.Step();
  desc.Format = kPixelFormat24;
  return desc;
}

BitmapDesc DescribeBitmap(const TBitmap& bitmap) {
  // The descriptor type has one pointer kind; the caller's const promise keeps it read-only.
  return DescribeBitmap(const_cast<TBitmap&>(bitmap));
}

// --- Tables -------------------------------------------------------------------------------

namespace {

// Each weight times v is rounded half to even. At v = 255 this gives 76, 150 and 29, which sum to
// 255, so the byte copies cannot overflow.
TLumaTables BuildLumaTables() {
  constexpr float kWr = 0.299f, kWg = 0.587f, kWb = 0.114f;
  TLumaTables t;
  for (int v = 0; v < 256; ++v) {
    t.IntR[v] = RoundHalfEven(v * static_cast<double>(kWr));
    t.IntG[v] = RoundHalfEven(v * static_cast<double>(kWg));
    t.IntB[v] = RoundHalfEven(v * static_cast<double>(kWb));
    t.R[v] = static_cast<std::uint8_t>(t.IntR[v]);
    t.G[v] = static_cast<std::uint8_t>(t.IntG[v]);
    t.B[v] = static_cast<std::uint8_t>(t.IntB[v]);
  }
  return t;
}

using TFactorRows = std::array<std::array<std::int32_t, 256>, kFactorRows>;

// Each entry is v * f in fixed point with 8 fraction bits: row 150 has f = 1.5, so v = 100 gives
// 38400.
void FillFactorTable(TFactorRows& rows) {
  for (int row = 0; row < kFactorRows; ++row) {
    const double f = FactorOfRow(row);
    for (int v = 0; v < 256; ++v) rows[row][v] = RoundHalfEven(v * 256.0 * f);
  }
}

}  // namespace

const TLumaTables& LumaTables() {
  static const TLumaTables tables = BuildLumaTables();
  return tables;
}

// Rows 0..200 step by 0.01 up to 2, 201..280 by 0.1 up to 10, and 281..290 by 1 up to 20. Rows
// 291..296 step by 5 from 25 to 50, and 297..301 by 10 from 60 to 100. Row 302 gives 127 and any
// later row 255.
double FactorOfRow(int row) {
  if (row <= 200) return row * 0.01;
  if (row <= 280) return (row - 200) * 0.1 + 2;
  if (row <= 290) return row - 270;
  if (row <= 296) return 25 + 5 * (row - 291);
  if (row <= 301) return 60 + 10 * (row - 297);
  return row == 302 ? 127 : 255;
}

// Inverts FactorOfRow to the nearest row; negative or NaN input gives row 0. For f = 3.14, 31 +
// 180 = 211, whose factor is 3.1. For f = 40, 4 + 290 = 294, which gives back 40. For f = 112, 6 +
// 296 is held to 301.
int FactorRow(double f) {
  if (!(f >= 0)) return 0;
  if (f <= 2.05) return std::min(RoundHalfEven(100 * f), 200);
  if (f <= 10.5) return std::min(RoundHalfEven(10 * f) + 180, 280);
  if (f <= 22.5) return std::min(RoundHalfEven(f) + 270, 290);
  if (f <= 55) return std::min(RoundHalfEven((f - 20) * 0.2) + 290, 296);
  if (f <= 112) return std::min(RoundHalfEven((f - 50) * 0.1) + 296, 301);
  if (f > 255.0 * 127) return kFactorRows - 1;  // keeps the conversion below in range
  return std::min(RoundHalfEven(f / 127) + 301, kFactorRows - 1);
}

// `row` must lie in 0..kFactorRows - 1; it is used without a check.
const std::int32_t* FactorTableRow(int row) {
  // Static storage (311 KB) filled once; the guarded initialisation makes it thread-safe.
  static TFactorRows rows;
  static const bool filled = (FillFactorTable(rows), true);
  (void)filled;
  return rows[static_cast<std::size_t>(row)].data();
}

// --- Bitmap routines ----------------------------------------------------------------------

TBitmap CloneEmpty(const TBitmap& bitmap) {
  // Takes the source's size and row order but not its pixels; the result is white.
  return TBitmap(bitmap.Width(), bitmap.Height(), bitmap.Order());
}

TBitmap NewBitmap24(const TBitmap& bitmap) { return TBitmap(bitmap.Width(), bitmap.Height()); }

// The rectangle's edges count as inclusive here: Left 10 and Right 19 give a width of 10.
TBitmap NewBitmapForRect(const BitmapDesc& /*desc: every bitmap here is 24-bit*/,
                         const TRect& rect) {
  return TBitmap(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1);
}

namespace {

void RequireSameSize(const TBitmap& a, const TBitmap& b, const char* what) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    throw std::invalid_argument(std::string(what) + ": bitmaps differ in size");
  }
}

}  // namespace

// Sizes must match, but row orders need not, as each row is addressed from the top; padding is
// left untouched.
void CopyPixels(const TBitmap& src, TBitmap& dst) {
  RequireSameSize(src, dst, "CopyPixels");
  if (&src == &dst) return;
  const std::size_t rowBytes = static_cast<std::size_t>(src.Width()) * 3;
  for (int y = 0; y < src.Height(); ++y) std::memcpy(dst.ScanLine(y), src.ScanLine(y), rowBytes);
}

// Each edge is held to 0..width or 0..height. DarkenRect then treats Right and Bottom as
// exclusive.
TRect ClipRect(const TRect& rect, int width, int height) {
  TRect r;
  r.Left = std::clamp(rect.Left, 0, width);
  r.Right = std::clamp(rect.Right, 0, width);
  r.Top = std::clamp(rect.Top, 0, height);
  r.Bottom = std::clamp(rect.Bottom, 0, height);
  return r;
}

// Halves each channel byte, rounding down, in columns Left..Right - 1 and rows Top..Bottom - 1.
void DarkenRect(TBitmap& bitmap, const TRect& rect) {
  const TRect r = ClipRect(rect, bitmap);
  if (r.IsEmpty()) return;
  const std::size_t first = 3 * static_cast<std::size_t>(r.Left);
  const std::size_t last = 3 * static_cast<std::size_t>(r.Right);
  for (int y = r.Top; y < r.Bottom; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (std::size_t i = first; i < last; ++i) row[i] = static_cast<std::uint8_t>(row[i] >> 1);
  }
}

// The magnitude of `percent`, capped at 100, is out's weight: each byte becomes src + round(p *
// (out - src) / 100). With p = 30, src 10 and out 20, the result is 13.
void BlendInto(TBitmap& out, const TBitmap& src, int percent) {
  RequireSameSize(out, src, "BlendInto");
  // BlendByte(s, o) - s depends only on d = o - s and the parity of s (through the tie).
  std::array<std::array<std::int16_t, 511>, 2> delta;
  for (int parity = 0; parity < 2; ++parity) {
    for (int d = -255; d <= 255; ++d) {
      delta[parity][d + 255] = static_cast<std::int16_t>(
          RoundRatio(100 * parity + std::min(std::abs(percent), 100) * d, 100) - parity);
    }
  }
  const std::size_t rowBytes = static_cast<std::size_t>(src.Width()) * 3;
  for (int y = 0; y < src.Height(); ++y) {
    const std::uint8_t* s = src.ScanLine(y);
    std::uint8_t* o = out.ScanLine(y);
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int sv = s[i];
      o[i] = static_cast<std::uint8_t>(sv + delta[sv & 1][o[i] - sv + 255]);
    }
  }
}

// Counts distinct colours by keying on bytes 2 and 1 of each pixel and setting byte 0's bit in
// that pair's set. The total is the sum of set bits.
int CountColors(const TBitmap& bitmap) {
  // One 256-bit set of blue values per (red, green) pair, made when the pair first occurs.
  using TBlueSet = std::array<std::uint64_t, 4>;
  std::vector<std::int32_t> setOf(65536, -1);
  std::vector<TBlueSet> sets;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
      std::int32_t& index = setOf[static_cast<std::size_t>(p[2]) << 8 | p[1]];
      if (index < 0) {
        index = static_cast<std::int32_t>(sets.size());
        sets.push_back(TBlueSet{});
      }
      // The top two bits pick the word and the low six the bit: 200 sets bit 8 of word 3.
      sets[static_cast<std::size_t>(index)][p[0] >> 6] |= std::uint64_t{1} << (p[0] & 63);
    }
  }
  int count = 0;
  for (const TBlueSet& set : sets) {
    for (const std::uint64_t word : set) count += std::popcount(word);
  }
  return count;
}

}  // namespace qvl
