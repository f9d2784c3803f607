/*
 * Builds 3-byte-per-pixel test pictures in memory: each generator makes a TBitmap of the given
 * size and row order, then fills it row by row through ScanLine or pixel by pixel through
 * SetPixel, storing blue, green, red. The seeded generators draw from mt19937, so one seed always
 * yields one picture. MeanLevel averages every channel byte.
 */
#include "support/TestPictures.h"

#include <cmath>
#include <random>

namespace qvl::test {

namespace {

void SetPixel(TBitmap& bitmap, int x, int y, std::uint32_t color) {
  std::uint8_t* p = PixelAddr(bitmap, x, y);
  // Colours are 0x00BBGGRR, so for 0x000000FF (red) this writes 0 to blue and 255 to red.
  p[0] = static_cast<std::uint8_t>(color >> 16);  // blue
  p[1] = static_cast<std::uint8_t>(color >> 8);   // green
  p[2] = static_cast<std::uint8_t>(color);        // red
}

std::uint8_t Clamp(double v) {
  // Clamps before rounding, so 300 gives 255 and -5 gives 0 instead of wrapping.
  return static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
}

}  // namespace

TBitmap MakePhotoLike(int width, int height, std::uint32_t seed, TBitmap::RowOrder order) {
  TBitmap bitmap(width, height, order);
  std::mt19937 rng(seed);
  // A standard deviation of 4 levels adds grain on top of the gradients.
  std::normal_distribution<double> noise(0.0, 4.0);
  const double w = std::max(width, 1), h = std::max(height, 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // u and v run from 0 up to just under 1 across the picture.
      const double u = x / w, v = y / h;
      const double r = 128 + 100 * std::sin(6.0 * u + 2.0 * v) + noise(rng);
      const double g = 110 + 90 * std::cos(4.0 * v - 3.0 * u) + noise(rng);
      const double b = 100 + 80 * std::sin(9.0 * u * v + 1.0) + noise(rng);
      row[3 * x + 0] = Clamp(b);
      row[3 * x + 1] = Clamp(g);
      row[3 * x + 2] = Clamp(r);
    }
  }
  return bitmap;
}

TBitmap MakeNoise(int width, int height, std::uint32_t seed, TBitmap::RowOrder order) {
  TBitmap bitmap(width, height, order);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    // The shift keeps the top 8 of the 32 random bits; there is one draw per byte.
    for (int x = 0; x < 3 * width; ++x) row[x] = static_cast<std::uint8_t>(rng() >> 24);
  }
  return bitmap;
}

TBitmap MakeCheckerboard(int width, int height, int cell, std::uint32_t colorA,
                         std::uint32_t colorB, TBitmap::RowOrder order) {
  TBitmap bitmap(width, height, order);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Cell coordinates decide the colour: with cell 8, pixel (9,3) lies in cell (1,0), an odd
      // sum, so colorB.
      SetPixel(bitmap, x, y, ((x / cell + y / cell) % 2 == 0) ? colorA : colorB);
    }
  }
  return bitmap;
}

TBitmap MakeFlat(int width, int height, std::uint32_t color, TBitmap::RowOrder order) {
  TBitmap bitmap(width, height, order);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) SetPixel(bitmap, x, y, color);
  }
  return bitmap;
}

double MeanLevel(const TBitmap& bitmap) {
  double sum = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    // Only the 3 * width pixel bytes of each row are summed.
    for (int q = 0; q < 3 * bitmap.Width(); ++q) sum += row[q];
  }
  return sum / (3.0 * bitmap.Width() * bitmap.Height());
}

}  // namespace qvl::test
