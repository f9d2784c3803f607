// Generated test pictures: deterministic gradients, checkerboards and seeded noise at any
// size and in either row order, so tests need no binary fixtures.
#pragma once

#include <cstdint>

#include "imaging/Bitmap.h"

namespace qvl::test {

// Smooth colour gradients with a little seeded noise: photo-like, compresses like a photo.
TBitmap MakePhotoLike(int width, int height, std::uint32_t seed = 1,
                      TBitmap::RowOrder order = TBitmap::RowOrder::TopDown);
// Uniformly random bytes: the hardest case for an encoder.
TBitmap MakeNoise(int width, int height, std::uint32_t seed = 1,
                  TBitmap::RowOrder order = TBitmap::RowOrder::TopDown);
// Squares of `cell` pixels alternating between two colours (0x00BBGGRR).
TBitmap MakeCheckerboard(int width, int height, int cell, std::uint32_t colorA,
                         std::uint32_t colorB,
                         TBitmap::RowOrder order = TBitmap::RowOrder::TopDown);
// Every pixel the same colour (0x00BBGGRR).
TBitmap MakeFlat(int width, int height, std::uint32_t color,
                 TBitmap::RowOrder order = TBitmap::RowOrder::TopDown);

// The mean of every channel value of the picture (0 to 255).
double MeanLevel(const TBitmap& bitmap);

}  // namespace qvl::test
