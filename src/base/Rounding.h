// Rounding as the program uses it everywhere: "round" is to the nearest integer with halves to
// even (the default floating-point rounding mode); "div" is C++'s truncating division.
#pragma once

#include <cmath>
#include <cstdint>

namespace qvl {

// Nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline std::int32_t RoundHalfEven(double value) {
  return static_cast<std::int32_t>(std::nearbyint(value));
}

// num / den rounded to nearest with halves to even, exactly (den > 0).
constexpr std::int64_t RoundRatio(std::int64_t num, std::int64_t den) {
  std::int64_t q = num / den;
  std::int64_t r = num % den;
  if (r < 0) {  // make the remainder non-negative so q is the floor
    r += den;
    --q;
  }
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) ++q;
  return q;
}

// RoundHalfEven for vectorised float loops, valid for |x| < 2^22: adding 1.5 x 2^23 leaves no
// fraction bits, so the default rounding mode does the rounding. Needs strict IEEE float
// semantics: no -ffast-math, no contraction of a preceding multiply into an FMA (build the
// caller with -ffp-contract=off).
[[gnu::always_inline]] inline float RoundHalfEvenSmall(float x) {
  constexpr float kRoundBias = 12582912.0f;
  return (x + kRoundBias) - kRoundBias;
}

// The same for doubles, valid for |x| < 2^51.
[[gnu::always_inline]] inline double RoundHalfEvenSmall(double x) {
  constexpr double kRoundBias = 6755399441055744.0;
  return (x + kRoundBias) - kRoundBias;
}

}  // namespace qvl
