/*
 * Implements the 1-bit bitmap and the shape fills that draw on it. Every pixel write uses the same
 * mask arithmetic, bit x of a row living in byte x >> 3 under mask 0x80 >> (x & 7). Shape
 * coordinates are widened to long long and clipped per span or per pixel, so the parts of a shape
 * outside the bitmap are skipped rather than indexed.
 */
#include "imaging/MonoBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qvl {

namespace {

// Rows are rounded up to whole 32-bit words: width 1 gives 4 bytes, width 33 gives 8.
constexpr int MonoStride(int width) { return ((width + 31) / 32) * 4; }

// Sets bits x0..x1-1 of one row (0 <= x0 <= x1 <= width).
void FillRowBits(std::uint8_t* row, int x0, int x1, int bit) {
  for (int x = x0; x < x1; ++x) {
    // Example: x = 10 is byte 1 under mask 0x20.
    const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (x & 7));
    if (bit != 0) {
      row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | m);
    } else {
      row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] & ~m);
    }
  }
}

// Clipped horizontal span of row y, both ends inclusive.
void FillSpan(TMonoBitmap& bitmap, int y, long long x0, long long x1, int bit) {
  if (y < 0 || y >= bitmap.Height()) return;
  // Clipping happens in long long, so span ends far outside the int range from the ellipse or
  // polygon code are cut to the bitmap before the cast.
  const long long a = std::max<long long>(x0, 0);
  const long long b = std::min<long long>(x1, bitmap.Width() - 1LL);
  if (a > b) return;
  FillRowBits(bitmap.Row(y), static_cast<int>(a), static_cast<int>(b) + 1, bit);
}

void SetClipped(TMonoBitmap& bitmap, long long x, long long y, int bit) {
  if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height()) return;
  bitmap.SetBit(static_cast<int>(x), static_cast<int>(y), bit);
}

// Bresenham line with both end points.
void DrawLine(TMonoBitmap& bitmap, TPoint a, TPoint b, int bit) {
  // Deltas and the error term are long long, so end points at the extremes of int32 do not
  // overflow; each pixel is clipped on its own, so a line crossing the bitmap draws only its
  // visible part.
  long long x = a.X, y = a.Y;
  const long long dx = std::llabs(static_cast<long long>(b.X) - a.X);
  const long long dy = -std::llabs(static_cast<long long>(b.Y) - a.Y);
  const int sx = a.X < b.X ? 1 : -1;
  const int sy = a.Y < b.Y ? 1 : -1;
  long long err = dx + dy;
  for (;;) {
    SetClipped(bitmap, x, y, bit);
    if (x == b.X && y == b.Y) return;
    const long long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

TMonoBitmap::TMonoBitmap(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("Invalid bitmap size");
  // A zero width or height leaves the default empty bitmap, so 5 x 0 becomes 0 x 0 with no
  // storage.
  if (width == 0 || height == 0) return;
  width_ = width;
  height_ = height;
  stride_ = MonoStride(width);
  // 0xFF makes every pixel white, padding bits included.
  bits_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), 0xFF);
}

void TMonoBitmap::SetBit(int x, int y, int bit) { FillRowBits(Row(y), x, x + 1, bit); }

void TMonoBitmap::Resize(int width, int height) {
  // The same size keeps the pixels; any other size discards them for a new white bitmap.
  if (width != width_ || height != height_) *this = TMonoBitmap(width, height);
}

// Writes whole bytes, so the row padding takes the same value as the pixels.
void TMonoBitmap::Fill(int bit) { std::fill(bits_.begin(), bits_.end(), bit != 0 ? 0xFF : 0x00); }

void TMonoBitmap::FillRect(const TRect& rect, int bit) {
  const TRect r = ClipRect(rect, width_, height_);
  if (r.IsEmpty()) return;
  for (int y = r.Top; y < r.Bottom; ++y) FillRowBits(Row(y), r.Left, r.Right, bit);
}

// Both colours of src are copied, so white source pixels overwrite black target pixels as well as
// the reverse.
void TMonoBitmap::Draw(const TMonoBitmap& src, int x, int y) {
  const TRect r = ClipRect({x, y, x + src.Width(), y + src.Height()}, width_, height_);
  for (int ty = r.Top; ty < r.Bottom; ++ty) {
    const std::uint8_t* from = src.Row(ty - y);
    std::uint8_t* to = Row(ty);
    for (int tx = r.Left; tx < r.Right; ++tx) {
      const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (tx & 7));
      if (RowBit(from, tx - x) != 0) {
        to[tx >> 3] = static_cast<std::uint8_t>(to[tx >> 3] | m);
      } else {
        to[tx >> 3] = static_cast<std::uint8_t>(to[tx >> 3] & ~m);
      }
    }
  }
}

void FillRectangleShape(TMonoBitmap& bitmap, int x1, int y1, int x2, int y2, int bit) {
  // Corners are normalised, then filled with exclusive right and bottom edges: (5, 5, 2, 8) fills
  // columns 2..4 and rows 5..7.
  bitmap.FillRect({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}, bit);
}

void FillEllipseShape(TMonoBitmap& bitmap, int x1, int y1, int x2, int y2, int bit) {
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  // A box with no width or height draws nothing.
  if (right <= left || bottom <= top) return;
  // The ellipse through the centres of the outermost pixels of the box.
  const double cx = (left + right - 1) * 0.5, cy = (top + bottom - 1) * 0.5;
  // Example: a single-pixel box gives a = b = 0, so h = a = 0 and the span is just the pixel at
  // left.
  const double a = (right - left - 1) * 0.5, b = (bottom - top - 1) * 0.5;
  const int y0 = std::max(top, 0), yEnd = std::min(bottom, bitmap.Height());
  for (int y = y0; y < yEnd; ++y) {
    // The widest part of the ellipse within this row's height, so the outline stays closed
    // where the curve is steep.
    const double near = std::max(std::fabs(y - cy) - 0.5, 0.0);
    // h is the half width at the row's edge nearest the centre, and the span takes every column x
    // with |x - cx| <= h + 0.5; in a 4 x 4 box row 0 has near = 1.0, h about 1.118, and fills
    // columns 0..3.
    const double h = b > 0 ? a * std::sqrt(std::max(0.0, 1.0 - (near / b) * (near / b))) : a;
    FillSpan(bitmap, y, static_cast<long long>(std::ceil(cx - h - 0.5)),
             static_cast<long long>(std::floor(cx + h + 0.5)), bit);
  }
}

void FillPolygonShape(TMonoBitmap& bitmap, const std::vector<TPoint>& points, int bit) {
  if (points.empty()) return;
  const std::size_t n = points.size();
  std::int32_t minY = points[0].Y, maxY = points[0].Y;
  for (const TPoint& p : points) {
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
  // Interior: even-odd crossings of each row of pixel centres; an edge counts for the rows
  // in [its lower y, its upper y), so shared vertices are counted once.
  std::vector<double> crossings;
  // Only rows between the lowest and highest vertex that lie inside the bitmap are scanned.
  const int yBegin = std::max<std::int32_t>(minY, 0);
  const int yEnd = std::min<std::int32_t>(maxY, bitmap.Height() - 1);
  for (int y = yBegin; y <= yEnd; ++y) {
    crossings.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const TPoint& p = points[i];
      const TPoint& q = points[(i + 1) % n];
      // Horizontal edges give no crossing; the outline pass draws them.
      if (p.Y == q.Y) continue;
      const TPoint& lo = p.Y < q.Y ? p : q;
      const TPoint& hi = p.Y < q.Y ? q : p;
      if (y < lo.Y || y >= hi.Y) continue;
      // Computed in double, so a crossing can fall between pixels; the fill below rounds its ends
      // inward with ceil and floor.
      crossings.push_back(lo.X + static_cast<double>(y - lo.Y) * (hi.X - lo.X) / (hi.Y - lo.Y));
    }
    std::sort(crossings.begin(), crossings.end());
    // Crossings pair up as enter and leave, and an odd leftover is not filled. Example: for the
    // square (0,0), (4,0), (4,4), (0,4), row 2 crosses at 0 and 4 and fills 0..4, while row 4 has
    // no crossing because both vertical edges end there, and the outline supplies it.
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      FillSpan(bitmap, y, static_cast<long long>(std::ceil(crossings[k])),
               static_cast<long long>(std::floor(crossings[k + 1])), bit);
    }
  }
  // Outline.
  for (std::size_t i = 0; i < n; ++i) DrawLine(bitmap, points[i], points[(i + 1) % n], bit);
}

}  // namespace qvl
