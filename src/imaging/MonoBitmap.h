// TMonoBitmap: the 1-bit bitmaps of the image code (selection mask, overlay masks,
// transparency masks) and the filled shapes drawn on them. Bit 1 is white, bit 0 black;
// pixels are packed most significant bit first, rows top-down and padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl {

class TMonoBitmap {
 public:
  TMonoBitmap() = default;
  // A white bitmap; throws std::invalid_argument for a negative size.
  TMonoBitmap(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Bytes per row (padded to a multiple of 4).
  int Stride() const { return stride_; }

  std::uint8_t* Row(int y) { return bits_.data() + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* Row(int y) const {
    return bits_.data() + static_cast<std::size_t>(y) * stride_;
  }

  int Bit(int x, int y) const { return RowBit(Row(y), x); }
  void SetBit(int x, int y, int bit);

  // Makes the bitmap width x height (white) when its size differs; keeps it otherwise.
  void Resize(int width, int height);
  void Fill(int bit);
  // Sets the pixels of `rect` (Right and Bottom exclusive), clipped to the bitmap.
  void FillRect(const TRect& rect, int bit);
  // Copies every bit of `src` to (x, y) + its position, clipped to this bitmap.
  void Draw(const TMonoBitmap& src, int x, int y);

  bool operator==(const TMonoBitmap&) const = default;

  static int RowBit(const std::uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  std::vector<std::uint8_t> bits_;
};

// Filled shapes with their outline, as a one-pixel pen draws them, clipped to the bitmap.
// Rectangle and ellipse take two opposite corners in any order; their right and bottom
// edges are exclusive (the box covers min..max-1 in each direction).
void FillRectangleShape(TMonoBitmap& bitmap, int x1, int y1, int x2, int y2, int bit);
// The ellipse inscribed in the box: a pixel belongs to it when its centre lies inside or on
// the ellipse through the box's outer edges; every row and column of the box gets pixels.
void FillEllipseShape(TMonoBitmap& bitmap, int x1, int y1, int x2, int y2, int bit);
struct TPoint {
  std::int32_t X = 0, Y = 0;
};
// The closed polygon through `points` in order: the interior under the alternate (even-odd)
// rule, sampled at pixel centres, plus the one-pixel outline through every edge.
void FillPolygonShape(TMonoBitmap& bitmap, const std::vector<TPoint>& points, int bit);

}  // namespace qvl
