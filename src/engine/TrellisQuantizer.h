// TrellisQuantizer: rate-distortion optimised quantization. For every block it re-decides the
// AC values the plain quantizer chose, minimising bits + lambda * distortion over the run-length
// and Huffman cost of the block's symbols (a shortest path over the block's nonzero positions),
// with symbol costs taken from Huffman code lengths.
#pragma once

#include <array>
#include <cstdint>

#include "engine/HuffmanTables.h"

namespace qvl {

// Distortion weights of a pass: bits traded per unit of squared error, the error measured in
// quantizer steps. At high rates a uniform quantizer's slope is 2 ln 2 * D per bit with
// D = 1/12, i.e. 6 / ln 2 = 8.66; measured against the perceptual score at equal file size,
// luma does best at twice that and chroma far above it (the score weighs chroma errors more
// than their few bits), so chroma values are seldom given up.
inline constexpr float kLumaTrellisLambda = 17.3f;
inline constexpr float kChromaTrellisLambda = 139.0f;

class TTrellisQuantizer {
 public:
  // `acCodes`: the AC codes the block's symbols are priced by; a symbol without a code costs
  // more than any coded one. `lambda` weighs distortion against bits.
  TTrellisQuantizer(const THuffmanCodes& acCodes, float lambda);

  // Prices the symbols by `acCodes` from now on.
  void UseCodes(const THuffmanCodes& acCodes);

  // `block` holds the plain quantized values of `dct` (ISLOW output, natural order) for the
  // table whose divisors are `divisors` (1 / (8 Q)). Each nonzero AC value may keep its value,
  // move one step towards zero or become zero; the DC value is never changed, nor does a zero
  // become nonzero. With `counts`, adds the block's final AC symbols (run/size, ZRL, EOB) to
  // them.
  void OptimizeBlock(const std::int16_t* dct, const float* divisors, std::int16_t* block,
                     TSymbolCounts* counts = nullptr) const;

 private:
  struct TRates {
    // Bits of `run` zeros then a value of `size` bits: the ZRL symbols, the run/size symbol and
    // the value's own bits, for runs 0..62.
    std::array<std::array<float, 64>, 16> RunThenValue{};
    // The least of RunThenValue[size][r] over r >= run.
    std::array<std::array<float, 64>, 16> CheapestRunFrom{};
    float EndOfBlock = 0;
  };
  TRates rates_{};
  float lambda_;
};

}  // namespace qvl
