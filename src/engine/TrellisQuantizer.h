// TrellisQuantizer: rate-distortion optimised quantization. For every block it re-decides the
// AC values the plain quantizer chose, minimising bits + lambda * distortion over the run-length
// and Huffman cost of the block's symbols (a shortest path over the block's nonzero positions),
// with symbol costs taken from the code lengths of a first statistics pass.
#pragma once

#include <array>
#include <cstdint>

#include "engine/HuffmanTables.h"

namespace qvl {

// Distortion weight of the default strength: bits traded per unit of squared error, the error
// measured in quantizer steps. At high rates a uniform quantizer's slope is 2 ln 2 * D per bit
// with D = 1/12, so 6 / ln 2 keeps the pass at the operating point of its tables.
inline constexpr float kDefaultTrellisLambda = 8.66f;

class TTrellisQuantizer {
 public:
  // `codes`: the AC codes of the luma (0) and chroma (1) table. A symbol without a code costs
  // more than any coded one. `lambda` weighs distortion against bits.
  TTrellisQuantizer(const std::array<THuffmanCodes, 2>& acCodes, float lambda);

  // `block` holds the plain quantized values of `dct` (ISLOW output, natural order) for the
  // table whose divisors are `divisors` (1 / (8 Q)). Each nonzero AC value may keep its value,
  // move one step towards zero or become zero; the DC value is never changed, nor does a zero
  // become nonzero. `table` is 0 for luma, 1 for chroma.
  void OptimizeBlock(int table, const std::int16_t* dct, const float* divisors,
                     std::int16_t* block) const;

 private:
  struct TRates {
    // Bits of `run` zeros then a value of `size` bits: the ZRL symbols, the run/size symbol and
    // the value's own bits, for runs 0..62.
    std::array<std::array<float, 64>, 16> RunThenValue{};
    float EndOfBlock = 0;
  };
  std::array<TRates, 2> rates_{};
  float lambda_;
};

}  // namespace qvl
