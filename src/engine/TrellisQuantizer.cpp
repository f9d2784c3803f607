#include "engine/TrellisQuantizer.h"

#include <bit>
#include <cstdlib>
#include <limits>

#include "engine/QuantTables.h"

namespace qvl {

namespace {

// A symbol the first pass never saw has no code; choosing it must stay possible (the final
// tables are built from the final statistics) but costs more than any real code.
constexpr float kUncodedSymbolBits = 20.0f;
constexpr int kEOB = 0x00;
constexpr int kZRL = 0xF0;
constexpr int kLastAC = 63;

int MagnitudeBits(int value) {
  return static_cast<int>(std::bit_width(static_cast<unsigned>(std::abs(value))));
}

}  // namespace

TTrellisQuantizer::TTrellisQuantizer(const std::array<THuffmanCodes, 2>& acCodes, float lambda)
    : lambda_(lambda) {
  for (std::size_t t = 0; t < 2; ++t) {
    const auto symbolBits = [&acCodes, t](int symbol) {
      const std::uint8_t length = acCodes[t].Length[static_cast<std::size_t>(symbol)];
      return length != 0 ? static_cast<float>(length) : kUncodedSymbolBits;
    };
    TRates& rates = rates_[t];
    for (int size = 1; size < 16; ++size) {
      for (int run = 0; run < 64; ++run) {
        rates.RunThenValue[static_cast<std::size_t>(size)][static_cast<std::size_t>(run)] =
            static_cast<float>(run / 16) * symbolBits(kZRL) + symbolBits(((run % 16) << 4) | size) +
            static_cast<float>(size);
      }
    }
    rates.EndOfBlock = symbolBits(kEOB);
  }
}

void TTrellisQuantizer::OptimizeBlock(int table, const std::int16_t* dct, const float* divisors,
                                      std::int16_t* block) const {
  const TRates& rates = rates_[static_cast<std::size_t>(table)];
  // Zigzag positions 1..63: the coefficient in quantizer steps, and the summed distortion of
  // zeroing every coefficient up to each position.
  std::array<float, 64> steps{};
  std::array<float, 64> zeroCost{};  // zeroCost[k]: lambda * sum of t^2 over positions 1..k
  std::array<int, 64> nonzero{};     // positions with a nonzero plain value, in order
  int count = 0;
  for (int k = 1; k <= kLastAC; ++k) {
    const int n = kZigzagToNatural[static_cast<std::size_t>(k)];
    const float t = static_cast<float>(dct[n]) * divisors[n];
    steps[static_cast<std::size_t>(k)] = t;
    zeroCost[static_cast<std::size_t>(k)] =
        zeroCost[static_cast<std::size_t>(k - 1)] + lambda_ * t * t;
    if (block[n] != 0) nonzero[static_cast<std::size_t>(count++)] = k;
  }
  if (count == 0) return;

  // Node 0 is the start (after DC); node i + 1 ends a path whose last nonzero value sits at
  // nonzero[i]. cost: best bits + lambda * distortion up to and including that position;
  // base: cost less the zeroing distortion up to that position, which every later step adds.
  std::array<float, 65> cost{};
  std::array<float, 65> base{};
  std::array<int, 65> from{};
  std::array<std::int16_t, 65> value{};
  std::array<int, 65> position{};
  position[0] = 0;
  for (int i = 0; i < count; ++i) {
    const int k = nonzero[static_cast<std::size_t>(i)];
    const int n = kZigzagToNatural[static_cast<std::size_t>(k)];
    const float t = steps[static_cast<std::size_t>(k)];
    const int plain = block[n];
    const int smaller = plain > 0 ? plain - 1 : plain + 1;
    float best = std::numeric_limits<float>::max();
    int bestFrom = 0;
    std::int16_t bestValue = 0;
    for (int candidate : {plain, smaller}) {
      if (candidate == 0) continue;
      const std::array<float, 64>& step =
          rates.RunThenValue[static_cast<std::size_t>(MagnitudeBits(candidate))];
      const float error = t - static_cast<float>(candidate);
      const float own = zeroCost[static_cast<std::size_t>(k - 1)] + lambda_ * error * error;
      for (int j = 0; j <= i; ++j) {
        const int run = k - position[static_cast<std::size_t>(j)] - 1;
        const float c =
            base[static_cast<std::size_t>(j)] + step[static_cast<std::size_t>(run)] + own;
        if (c < best) {
          best = c;
          bestFrom = j;
          bestValue = static_cast<std::int16_t>(candidate);
        }
      }
    }
    cost[static_cast<std::size_t>(i + 1)] = best;
    base[static_cast<std::size_t>(i + 1)] = best - zeroCost[static_cast<std::size_t>(k)];
    from[static_cast<std::size_t>(i + 1)] = bestFrom;
    value[static_cast<std::size_t>(i + 1)] = bestValue;
    position[static_cast<std::size_t>(i + 1)] = k;
  }

  // The block ends after node j: the rest is zero, closed by an end-of-block unless j sits at
  // the last position.
  float best = std::numeric_limits<float>::max();
  int last = 0;
  for (int j = 0; j <= count; ++j) {
    const int pj = position[static_cast<std::size_t>(j)];
    const float c = cost[static_cast<std::size_t>(j)] + zeroCost[kLastAC] -
                    zeroCost[static_cast<std::size_t>(pj)] +
                    (pj < kLastAC ? rates.EndOfBlock : 0.0f);
    if (c < best) {
      best = c;
      last = j;
    }
  }
  for (int i = 0; i < count; ++i) {
    block[kZigzagToNatural[static_cast<std::size_t>(nonzero[static_cast<std::size_t>(i)])]] = 0;
  }
  for (int j = last; j != 0; j = from[static_cast<std::size_t>(j)]) {
    block[kZigzagToNatural[static_cast<std::size_t>(position[static_cast<std::size_t>(j)])]] =
        value[static_cast<std::size_t>(j)];
  }
}

}  // namespace qvl
