// GrLib: the 24-bit bitmap every image routine works on, its descriptor, and the small
// toolkit shared by the image-processing code (luma and factor tables, basic bitmap routines).
// Pixels are blue, green, red; rows are padded to 4 bytes; rows may lie bottom-up in memory,
// so loops address row y as Row0 + y * Step with a signed Step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvl {

inline constexpr std::uint8_t kPixelFormat24 = 24;

// Bytes per row of a 24-bit bitmap of `width` pixels, padded to a multiple of four.
constexpr int RowBytes24(int width) { return (width * 3 + 3) & ~3; }

// An owned 24-bit bitmap. A new bitmap is white. Copying copies the pixels.
class TBitmap {
 public:
  enum class RowOrder { TopDown, BottomUp };

  TBitmap() = default;
  // Throws std::invalid_argument for a negative size; a zero side gives an empty bitmap.
  TBitmap(int width, int height, RowOrder order = RowOrder::TopDown);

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

 private:
  std::uint8_t* RowPtr(int y) const;

  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  RowOrder order_ = RowOrder::TopDown;
  std::vector<std::uint8_t> pixels_;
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

inline std::uint8_t* RowAddr(const BitmapDesc& desc, int y) {
  return desc.Row0 + static_cast<std::ptrdiff_t>(y) * desc.Step;
}
inline std::uint8_t* PixelAddr(const BitmapDesc& desc, int x, int y) {
  return RowAddr(desc, y) + 3 * static_cast<std::ptrdiff_t>(x);
}
inline std::uint8_t* PixelAddr(TBitmap& bitmap, int x, int y) {
  return bitmap.ScanLine(y) + 3 * static_cast<std::ptrdiff_t>(x);
}

}  // namespace qvl
