// Bitmap: the 24-bit bitmap every image routine works on, its descriptor, and the small
// toolkit shared by the image-processing code (luma and factor tables, basic bitmap routines).
// Pixels are blue, green, red; rows are padded to 4 bytes; rows may lie bottom-up in memory,
// so loops address row y as Row0 + y * Step with a signed Step.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/LargeBuffer.h"
#include "base/Rounding.h"
#include "base/Simd.h"

namespace qvl {

inline constexpr std::uint8_t kPixelFormat24 = 24;

// Bytes per row of a 24-bit bitmap of `width` pixels, padded to a multiple of four.
constexpr int RowBytes24(int width) { return (width * 3 + 3) & ~3; }

// An owned 24-bit bitmap. A new bitmap is white. It moves but does not copy: a copy of the
// pixels is asked for with Clone(), so no picture is copied by accident. A bitmap moved from is
// empty.
class TBitmap {
 public:
  enum class RowOrder { TopDown, BottomUp };

  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;
  // A bitmap of the same size and row order holding the same pixels.
  TBitmap Clone() const;
  // Throws std::invalid_argument for a negative size; a zero side gives an empty bitmap.
  TBitmap(int width, int height, RowOrder order = RowOrder::TopDown);
  // A bitmap whose pixels are left as the memory held them (only the row padding is set), for
  // a caller that writes every row (a decoder): it saves filling memory about to be overwritten.
  static TBitmap Unfilled(int width, int height, RowOrder order = RowOrder::TopDown);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  RowOrder Order() const { return order_; }
  // Padded bytes per row (always positive).
  int Stride() const { return stride_; }
  // Signed byte distance from row 0 to row 1 (negative for bottom-up rows).
  int Step() const { return order_ == RowOrder::TopDown ? stride_ : -stride_; }

  std::uint8_t* Row0() { return RowPtr(0); }
  const std::uint8_t* Row0() const { return RowPtr(0); }
  std::uint8_t* ScanLine(int y) { return RowPtr(y); }
  const std::uint8_t* ScanLine(int y) const { return RowPtr(y); }

  // The whole pixel memory (lowest address first), for bulk copies and hashing.
  std::uint8_t* Bits() { return pixels_.data(); }
  const std::uint8_t* Bits() const { return pixels_.data(); }
  std::size_t SizeInBytes() const { return pixels_.size(); }

  bool operator==(const TBitmap& other) const;

  // Gives the memory of rows [first, first + count) back to the system, for a reader that is
  // done with them while it still reads later rows. Only whole memory pages inside those rows
  // go, so other rows keep their pixels; the given rows may read as zero afterwards.
  void DiscardRows(int first, int count);

 private:
  std::uint8_t* RowPtr(int y) const;
  void Allocate(int width, int height);

  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  RowOrder order_ = RowOrder::TopDown;
  TLargeVector<std::uint8_t> pixels_;
};

// Plain description of a bitmap handed to inner loops instead of the bitmap itself.
struct BitmapDesc {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t* Row0 = nullptr;
  std::int32_t Step = 0;
  std::uint8_t Format = kPixelFormat24;
};

BitmapDesc DescribeBitmap(TBitmap& bitmap);
// The descriptor of a bitmap that the caller only reads through it.
BitmapDesc DescribeBitmap(const TBitmap& bitmap);

inline std::uint8_t* RowAddr(const BitmapDesc& desc, int y) {
  return desc.Row0 + static_cast<std::ptrdiff_t>(y) * desc.Step;
}
inline std::uint8_t* PixelAddr(const BitmapDesc& desc, int x, int y) {
  return RowAddr(desc, y) + 3 * static_cast<std::ptrdiff_t>(x);
}
inline std::uint8_t* PixelAddr(TBitmap& bitmap, int x, int y) {
  return bitmap.ScanLine(y) + 3 * static_cast<std::ptrdiff_t>(x);
}

// --- Rectangles ---------------------------------------------------------------------------
// A rectangle in pixels. Most routines treat Right and Bottom as exclusive; NewBitmapForRect
// says when they are inclusive.
struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

// --- Luma tables --------------------------------------------------------------------------
// R[v] = round(v * 0.299), G[v] = round(v * 0.587), B[v] = round(v * 0.114) with the weights
// in single precision; their sum for any pixel is at most 255, so a pixel's luma
// R[r] + G[g] + B[b] is a byte. The integer copies serve the histogram routines.
struct TLumaTables {
  std::array<std::uint8_t, 256> R{}, G{}, B{};
  std::array<std::int32_t, 256> IntR{}, IntG{}, IntB{};
};

// Built on first use (thread-safe) and read-only afterwards.
const TLumaTables& LumaTables();

// Luma of the pixel at p (blue, green, red bytes).
inline std::uint8_t PixelLuma(const TLumaTables& t, const std::uint8_t* p) {
  return static_cast<std::uint8_t>(t.B[p[0]] + t.G[p[1]] + t.R[p[2]]);
}

// --- Factor table -------------------------------------------------------------------------
// 304 rows of 256 fixed-point products: entry [row][v] = round(v * 256 * factor(row)), the
// factors running 0.00..2.00 by 0.01, 2.1..10 by 0.1, 11..20, 25..50 by 5, 60..100 by 10, 127
// and 255. Applying a row to a byte gives min(255, entry >> 8).
inline constexpr int kFactorRows = 304;

double FactorOfRow(int row);
// The row for factor f >= 0 (a negative or NaN factor gives row 0).
int FactorRow(double f);
// Row `row` (0..kFactorRows-1) of the table, built on first use (thread-safe).
const std::int32_t* FactorTableRow(int row);

inline std::uint8_t ApplyFactor(const std::int32_t* row, std::uint8_t v) {
  const std::int32_t e = row[v] >> 8;
  return static_cast<std::uint8_t>(e > 255 ? 255 : e);
}

// --- Bitmap routines ----------------------------------------------------------------------
// Every bitmap created here starts white.

// Same width, height and row order as `bitmap`.
TBitmap CloneEmpty(const TBitmap& bitmap);
// Same width and height, rows top-down.
TBitmap NewBitmap24(const TBitmap& bitmap);
// A bitmap the size of `rect` with inclusive corners: (Right - Left + 1) x (Bottom - Top + 1).
// Throws std::invalid_argument when that size is negative.
TBitmap NewBitmapForRect(const BitmapDesc& desc, const TRect& rect);
// Copies every pixel of src into dst; throws std::invalid_argument when the sizes differ.
void CopyPixels(const TBitmap& src, TBitmap& dst);
// Each side clamped to 0..width (Left, Right) or 0..height (Top, Bottom).
TRect ClipRect(const TRect& rect, int width, int height);
inline TRect ClipRect(const TRect& rect, const TBitmap& bitmap) {
  return ClipRect(rect, bitmap.Width(), bitmap.Height());
}
// Halves every byte inside the rectangle (Right and Bottom exclusive) clipped to the bitmap.
void DarkenRect(TBitmap& bitmap, const TRect& rect);
// round(s + p/100 * (o - s)) with p = min(|percent|, 100), computed exactly.
inline std::uint8_t BlendByte(int s, int o, int percent) {
  const int p = percent < 0 ? (percent < -100 ? 100 : -percent) : (percent > 100 ? 100 : percent);
  return static_cast<std::uint8_t>(RoundRatio(100 * s + p * (o - s), 100));
}
// For every byte: out = round(s + p/100 * (o - s)), s the source byte, o the byte already in
// `out`, p = min(|percent|, 100); computed exactly. Throws std::invalid_argument when the
// sizes differ.
void BlendInto(TBitmap& out, const TBitmap& src, int percent);
// Number of distinct (red, green, blue) triples.
int CountColors(const TBitmap& bitmap);

}  // namespace qvl
