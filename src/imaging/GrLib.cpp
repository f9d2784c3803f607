/*
 * Implements the owned 24-bit bitmap: white rows padded to four bytes, row addressing for either
 * row order, pixel-wise comparison, and the descriptor that inner loops receive.
 */
#include "imaging/GrLib.h"

#include <cstring>
#include <stdexcept>

namespace qvl {

TBitmap::TBitmap(int width, int height, RowOrder order) : order_(order) {
  if (width < 0 || height < 0) throw std::invalid_argument("Invalid bitmap size");
  // A zero side leaves width, height and stride at 0, so Empty() holds and RowPtr returns nullptr.
  if (width == 0 || height == 0) return;
  width_ = width;
  height_ = height;
  stride_ = RowBytes24(width);
  pixels_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), 0xFF);
}

std::uint8_t* TBitmap::RowPtr(int y) const {
  if (pixels_.empty()) return nullptr;
  // Bottom-up rows keep row 0 last in memory: with height 4, y 0 maps to stored row 3.
  const int row = order_ == RowOrder::TopDown ? y : height_ - 1 - y;
  // Rows are handed out writable from a const bitmap only through the const overloads.
  return const_cast<std::uint8_t*>(pixels_.data()) + static_cast<std::ptrdiff_t>(row) * stride_;
}

bool TBitmap::operator==(const TBitmap& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  // Only width * 3 bytes per row are compared, so padding bytes and row order do not affect
  // equality.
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

}  // namespace qvl
