// libjpeg's accurate integer forward DCT (JDCT_ISLOW: Loeffler-Ligtenberg-Moschytz, 13-bit
// constants, 2 extra pass bits), bit-identical to jpeg_fdct_islow after the level shift,
// vectorised for the encoder's hot path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Simd.h"

namespace qvl {

// libjpeg's J_DCT_METHOD value of the only accepted method.
inline constexpr int kDCTMethodISlow = 0;

// Throws EQvlError with libjpeg's "Requested feature was omitted at compile time" unless
// method is kDCTMethodISlow.
void CheckDCTMethod(int method);

// One block: samples[r * stride + c] for r, c in 0..7 (0..255, level-shifted by -128 here).
// out receives 64 coefficients in natural order, 8 times the true coefficients.
void ForwardDCTBlock(const std::uint8_t* samples, std::ptrdiff_t stride, std::int16_t* out);

// `blocks` consecutive blocks of an 8-row strip: rows[r] is the r-th sample row of the strip
// and must hold 8 * blocks samples. Block b's 64 coefficients go to out + 64 * b.
void ForwardDCTRow(const std::uint8_t* const rows[8], int blocks, std::int16_t* out);

// The two kernels behind ForwardDCTRow, which picks one once per process; named for tests and
// benchmarks. ForwardDCTRowAVX2 may only be called when CpuHasAvx2() is true.
void ForwardDCTRowAVX2(const std::uint8_t* const rows[8], int blocks, std::int16_t* out);
void ForwardDCTRowScalar(const std::uint8_t* const rows[8], int blocks, std::int16_t* out);

}  // namespace qvl
