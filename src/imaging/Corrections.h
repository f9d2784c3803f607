// Corrections: the colour and tone corrections that modifier kinds 1..6 perform (brightness,
// colour levels, saturation, temperature, sharpness, contrast). Each is one table-driven pass
// from `src` into `dst`, which must have the same size; dst may be src itself.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/Bitmap.h"

namespace qvl {

// Maps red, green and blue through T[v] = min(255, round(v * (1 + p/100))), the factor in
// single precision (results below 0 give 0).
void ScaleChannels(const TBitmap& src, TBitmap& dst, int pR, int pG, int pB);

// Kind 1: per-channel scaling by (level div 2) percent.
void CorrectBrightness(const TBitmap& src, TBitmap& dst, int level);
// Kind 2: per-channel scaling by the three levels.
void CorrectColorLevels(const TBitmap& src, TBitmap& dst, int red, int green, int blue);
// Kind 3: each channel x becomes x + round(level * (x - Y) / 100), Y the pixel's luma,
// clamped to 0..255; -100 gives grey.
void CorrectSaturation(const TBitmap& src, TBitmap& dst, int level);
// Kind 4: red scaled by round(level * 0.1) percent, blue by -round(level * 0.25) percent.
void CorrectTemperature(const TBitmap& src, TBitmap& dst, int level);
// Kind 5: 3x3 convolution, sharpening with strength level div 2 for level >= 0, blurring
// with strength -level otherwise; edge pixels repeat. Strength 0 reproduces the picture.
void CorrectSharpness(const TBitmap& src, TBitmap& dst, int level);
// Kind 6: level >= 0 equalizes the luma histogram (random dithering between levels) and
// blends the result with src by min(level, 100) percent; level < 0 moves every pixel's luma
// a share |level div 2| / 100 of the way toward the median luma, keeping its hue.
void CorrectContrast(const TBitmap& src, TBitmap& dst, int level);

// The contrast-up pass with the 256 uniform numbers in [0, 1) given, one per luma value.
void ContrastUp(const TBitmap& src, TBitmap& dst, int level,
                const std::array<double, 256>& uniforms);
void ContrastDown(const TBitmap& src, TBitmap& dst, int level);

}  // namespace qvl
