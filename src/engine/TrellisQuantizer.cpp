#include "engine/TrellisQuantizer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

#include "engine/QuantTables.h"

namespace qvl {

namespace {

// A symbol the pricing codes lack (one not seen yet) must stay possible, as the file's tables
// are built from the final symbols, but costs more than any real code.
constexpr float kUncodedSymbolBits = 20.0f;
constexpr int kEOB = 0x00;
constexpr int kZRL = 0xF0;
constexpr int kBlockSize = 64;
constexpr int kLastAC = 63;
constexpr std::size_t kNodes = 65;  // the start and up to 63 nonzero AC values (and one spare)

int MagnitudeBits(int value) {
  return static_cast<int>(std::bit_width(static_cast<unsigned>(std::abs(value))));
}

}  // namespace

TTrellisQuantizer::TTrellisQuantizer(const THuffmanCodes& acCodes, float lambda) : lambda_(lambda) {
  UseCodes(acCodes);
}

void TTrellisQuantizer::UseCodes(const THuffmanCodes& acCodes) {
  const auto symbolBits = [&acCodes](int symbol) {
    const std::uint8_t length = acCodes.Length[static_cast<std::size_t>(symbol)];
    return length != 0 ? static_cast<float>(length) : kUncodedSymbolBits;
  };
  for (std::size_t size = 1; size < 16; ++size) {
    float cheapest = std::numeric_limits<float>::max();
    for (std::size_t run = 64; run-- > 0;) {
      const float bits = static_cast<float>(run / 16) * symbolBits(kZRL) +
                         symbolBits(static_cast<int>(((run % 16) << 4) | size)) +
                         static_cast<float>(size);
      rates_.RunThenValue[size][run] = bits;
      cheapest = std::min(cheapest, bits);
      rates_.CheapestRunFrom[size][run] = cheapest;
    }
  }
  rates_.EndOfBlock = symbolBits(kEOB);
}

void TTrellisQuantizer::OptimizeBlock(const std::int16_t* dct, const float* divisors,
                                      std::int16_t* block, TSymbolCounts* counts) const {
  // Many blocks of a picture hold no AC value at all.
  int any = 0;
  for (int n = 1; n < kBlockSize; ++n) any |= block[n];
  if (any == 0) {
    if (counts != nullptr) ++(*counts)[kEOB];
    return;
  }

  // Node 0 is the start (the DC); node i > 0 is the i-th nonzero plain value in zigzag order,
  // at position[i]. A value the plain quantizer made zero is zero on every path, so its
  // distortion is the same for every choice and is left out.
  std::array<int, kNodes> position;
  position[0] = 0;
  int count = 0;
  for (int k = 1; k <= kLastAC; ++k) {
    position[static_cast<std::size_t>(count + 1)] = k;
    count += block[kZigzagToNatural[static_cast<std::size_t>(k)]] != 0 ? 1 : 0;
  }

  // For a path whose last nonzero value is node i: cost, its bits + lambda * distortion up to
  // that position; zeroed, lambda * the squared values of nodes 1..i (their distortion when
  // all are zero); base = cost - zeroed, to which every later step adds its own zeroing.
  std::array<float, kNodes> cost;
  std::array<float, kNodes> zeroed;
  std::array<float, kNodes> base;
  std::array<float, kNodes> lowestBase;  // the least base over nodes 0..i
  std::array<int, kNodes> from;
  std::array<std::int16_t, kNodes> value;
  cost[0] = zeroed[0] = base[0] = lowestBase[0] = 0;
  from[0] = 0;
  for (std::size_t i = 1; i <= static_cast<std::size_t>(count); ++i) {
    const int k = position[i];
    const std::size_t n = kZigzagToNatural[static_cast<std::size_t>(k)];
    const float t = static_cast<float>(dct[n]) * divisors[n];
    zeroed[i] = zeroed[i - 1] + lambda_ * t * t;
    const int plain = block[n];
    // One step towards zero costs the same bits unless it shortens the value's size, so only
    // then can it beat the nearer plain value (zero is a path of its own).
    const int smaller = plain > 0 ? plain - 1 : plain + 1;
    const bool shorter = smaller != 0 && MagnitudeBits(smaller) < MagnitudeBits(plain);
    float best = std::numeric_limits<float>::max();
    int bestFrom = 0;
    std::int16_t bestValue = 0;
    for (int candidate : {plain, smaller}) {
      if (candidate == smaller && !shorter) continue;
      const std::size_t size = static_cast<std::size_t>(MagnitudeBits(candidate));
      const std::array<float, 64>& step = rates_.RunThenValue[size];
      const std::array<float, 64>& cheapestFrom = rates_.CheapestRunFrom[size];
      const float error = t - static_cast<float>(candidate);
      const float own = zeroed[i - 1] + lambda_ * error * error;
      // Latest predecessor first: going back, no node j or earlier can cost less than the
      // least base so far plus the cheapest symbol of at least this run.
      for (std::size_t j = i; j-- > 0;) {
        const std::size_t run = static_cast<std::size_t>(k - position[j] - 1);
        if (lowestBase[j] + cheapestFrom[run] + own >= best) break;
        const float c = base[j] + step[run] + own;
        if (c < best) {
          best = c;
          bestFrom = static_cast<int>(j);
          bestValue = static_cast<std::int16_t>(candidate);
        }
      }
    }
    cost[i] = best;
    base[i] = best - zeroed[i];
    lowestBase[i] = std::min(lowestBase[i - 1], base[i]);
    from[i] = bestFrom;
    value[i] = bestValue;
  }

  // The block ends after node j: the rest is zero, closed by an end-of-block unless j sits at
  // the last position.
  float best = std::numeric_limits<float>::max();
  std::size_t end = 0;
  for (std::size_t j = 0; j <= static_cast<std::size_t>(count); ++j) {
    const float c = base[j] + (position[j] < kLastAC ? rates_.EndOfBlock : 0.0f);
    if (c < best) {
      best = c;
      end = j;
    }
  }
  for (std::size_t i = 1; i <= static_cast<std::size_t>(count); ++i)
    block[kZigzagToNatural[static_cast<std::size_t>(position[i])]] = 0;
  if (counts != nullptr && position[end] < kLastAC) ++(*counts)[kEOB];
  for (std::size_t j = end; j != 0; j = static_cast<std::size_t>(from[j])) {
    block[kZigzagToNatural[static_cast<std::size_t>(position[j])]] = value[j];
    if (counts == nullptr) continue;
    // The symbol of this value: the zeros since the previous one on the path, then its size.
    int run = position[j] - position[static_cast<std::size_t>(from[j])] - 1;
    (*counts)[kZRL] += run / 16;
    run %= 16;
    ++(*counts)[static_cast<std::size_t>((run << 4) | MagnitudeBits(value[j]))];
  }
}

}  // namespace qvl
