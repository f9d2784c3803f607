// Rate-distortion optimised quantization: the trellis against an exhaustive search over the
// same choices, its limits (DC, signs, zeros), and whole passes with it on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "engine/JPEGImage.h"
#include "engine/QuantTables.h"
#include "engine/TrellisQuantizer.h"
#include "imaging/Ssimulacra2.h"
#include "support/AreaUnits.h"
#include "support/JPEGTestTools.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// One block for the trellis: DCT output (8 times the coefficients), the divisors of its table
// and the plain quantizer's values.
struct TBlock {
  // Values in natural order, as OptimizeBlock reads them; index 0 is DC. Each holds the
  // coefficient scaled by 8, so one quantizer step of table value q spans 8 * q.
  std::array<std::int16_t, 64> Dct{};
  // Reciprocals 1 / (8 * q), so Dct[n] * Divisors[n] is the value in quantizer steps, unrounded.
  std::array<float, 64> Divisors{};
  // Dct times Divisors rounded to the nearest step: the starting block that the trellis may shrink
  // and the exhaustive search varies.
  std::array<std::int16_t, 64> Plain{};
};

// `nonzero` AC positions (zigzag) picked at random, each with a value that quantizes to
// 1..`maxSteps` steps of either sign; the rest of the block is small enough to quantize to 0.
TBlock RandomBlock(std::mt19937& rng, int nonzero, int maxSteps) {
  TBlock b;
  // Zigzag positions 1..63 only, so DC is never among the picked values; `nonzero` must lie in
  // 0..63.
  std::vector<int> positions(63);
  for (int k = 0; k < 63; ++k) positions[static_cast<std::size_t>(k)] = k + 1;
  std::shuffle(positions.begin(), positions.end(), rng);
  positions.resize(static_cast<std::size_t>(nonzero));
  // A fraction within ±0.45 of a step keeps every value away from the half-step tie, so its plain
  // rounding is never in doubt.
  std::uniform_real_distribution<float> fraction(-0.45f, 0.45f);
  std::uniform_int_distribution<int> steps(1, maxSteps);
  for (std::size_t n = 0; n < 64; ++n) {
    // Every position first gets background noise under half a step; with q = 16 the divisor is
    // 1/128 and the noise is at most about ±57.6, which rounds to 0 steps.
    const float q = kStdLuminanceQuantTable[n];
    b.Divisors[n] = static_cast<float>(1.0 / (8.0 * q));
    b.Dct[n] = static_cast<std::int16_t>(std::lround(fraction(rng) * 8 * q));
  }
  // A large fixed DC that the tests later check is left unchanged.
  b.Dct[0] = 2000;
  for (int k : positions) {
    // The shuffled zigzag index is mapped to the natural index that the arrays use.
    const std::size_t n = kZigzagToNatural[static_cast<std::size_t>(k)];
    const float sign = (rng() & 1) != 0 ? 1.0f : -1.0f;
    // For example, 3 steps plus a fraction of 0.2 with q = 10 gives 3.2 * 80 = 256, whose plain
    // value is 3 (or -3 with a negative sign).
    b.Dct[n] = static_cast<std::int16_t>(std::lround(
        sign * (static_cast<float>(steps(rng)) + fraction(rng)) * 8 * kStdLuminanceQuantTable[n]));
  }
  // Plain is derived from the rounded Dct with the same product that Cost uses, so both agree on
  // the unrounded target.
  for (std::size_t n = 0; n < 64; ++n)
    b.Plain[n] = static_cast<std::int16_t>(std::nearbyint(b.Dct[n] * b.Divisors[n]));
  return b;
}

// Magnitude category: the bit length of |v|, so 0 gives 0, 1 gives 1, 3 gives 2, and both 4 and -5
// give 3.
int Size(int v) {
  int s = 0;
  for (int a = std::abs(v); a != 0; a >>= 1) ++s;
  return s;
}

// Bits of the block's AC run-length symbols under `codes` plus lambda times the squared error
// in quantizer steps: what the trellis minimises, counted the plain way.
double Cost(const std::array<std::int16_t, 64>& v, const TBlock& b, const THuffmanCodes& codes,
            double lambda) {
  double bits = 0, error = 0;
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const std::size_t n = kZigzagToNatural[static_cast<std::size_t>(k)];
    // The unrounded target in steps; the error is summed over every AC position, zeros included.
    const double t = static_cast<double>(b.Dct[n]) * b.Divisors[n];
    error += (t - v[n]) * (t - v[n]);
    if (v[n] == 0) {
      ++run;
      continue;
    }
    // Each full 16 zeros before a value costs one ZRL symbol (0xF0); a run of 20 costs one ZRL and
    // leaves a run of 4.
    for (; run > 15; run -= 16) bits += codes.Length[0xF0];
    // The symbol holds the run in the high nibble and the size in the low one, plus Size extra
    // amplitude bits; run 4 with value -3 is symbol 0x42 plus 2 bits.
    bits += codes.Length[static_cast<std::size_t>((run << 4) | Size(v[n]))] + Size(v[n]);
    run = 0;
  }
  // Trailing zeros cost one EOB (0x00); when position 63 is nonzero the run is 0 and no EOB is
  // counted.
  if (run > 0) bits += codes.Length[0x00];
  // DC contributes neither bits nor error, because the loop starts at position 1.
  return bits + lambda * error;
}

// The cheapest block among every choice the trellis may make (each nonzero value kept, one step
// towards zero, or zero).
double ExhaustiveBest(const TBlock& b, const THuffmanCodes& codes, double lambda) {
  // Only positions whose plain value is nonzero are varied; every other position keeps its plain
  // value.
  std::vector<std::size_t> nonzero;
  for (int k = 1; k < 64; ++k) {
    const std::size_t n = kZigzagToNatural[static_cast<std::size_t>(k)];
    if (b.Plain[n] != 0) nonzero.push_back(n);
  }
  double best = std::numeric_limits<double>::max();
  int combinations = 1;
  // The search has 3 to the power of the nonzero count choices, so it grows fast: 7 values already
  // give 2187 blocks.
  for (std::size_t i = 0; i < nonzero.size(); ++i) combinations *= 3;
  for (int c = 0; c < combinations; ++c) {
    std::array<std::int16_t, 64> v = b.Plain;
    // c is read as base-3 digits, one per varied position: 0 keeps, 1 moves one step towards zero,
    // 2 zeroes. With two positions, c = 5 zeroes the first and shrinks the second.
    int digits = c;
    for (std::size_t n : nonzero) {
      const int choice = digits % 3;
      digits /= 3;
      const int plain = v[n];
      // For a plain value of ±1 the smaller value is 0, so choices 1 and 2 give the same block;
      // repeats only cost time.
      const int smaller = plain > 0 ? plain - 1 : plain + 1;
      v[n] = static_cast<std::int16_t>(choice == 0 ? plain : choice == 1 ? smaller : 0);
    }
    best = std::min(best, Cost(v, b, codes, lambda));
  }
  return best;
}

// Built once, on the first call, and shared by every test: the standard AC table of class index 0.
const THuffmanCodes& LumaACCodes() {
  static const THuffmanCodes codes = DeriveHuffmanCodes(StandardHuffmanTable(THuffmanClass::AC, 0));
  return codes;
}

TEST(TrellisQuantizerTest, FindsTheCheapestBlockAnExhaustiveSearchFinds) {
  struct TCase {
    const char* Name;
    int Nonzero, MaxSteps;
    float Lambda;
  };
  const TCase cases[] = {{"few small values", 3, 2, kLumaTrellisLambda},
                         {"many values, long runs", 7, 4, kLumaTrellisLambda},
                         {"large values", 5, 40, kLumaTrellisLambda},
                         {"bits weigh more", 6, 3, 1.0f},
                         {"distortion weighs more", 6, 3, 60.0f}};
  // A fixed seed makes the random blocks the same on every run.
  std::mt19937 rng(20261213);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // One quantizer per case, holding that case's lambda.
    const TTrellisQuantizer tuned(LumaACCodes(), c.Lambda);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      const TBlock b = RandomBlock(rng, c.Nonzero, c.MaxSteps);
      std::array<std::int16_t, 64> v = b.Plain;
      // OptimizeBlock rewrites v in place, starting from the plain values.
      tuned.OptimizeBlock(b.Dct.data(), b.Divisors.data(), v.data());
      // Costs are compared rather than values, so a different block of equal cost still passes.
      EXPECT_NEAR(Cost(v, b, LumaACCodes(), c.Lambda), ExhaustiveBest(b, LumaACCodes(), c.Lambda),
                  1e-3);
    }
  }
}

TEST(TrellisQuantizerTest, OnlyShrinksACValuesAndLeavesDCAndZerosAlone) {
  std::mt19937 rng(7);
  struct TCase {
    const char* Name;
    float Lambda;
  };
  for (const TCase& c :
       {TCase{"default", kLumaTrellisLambda}, TCase{"bits only", 0.0f}, TCase{"weak", 0.5f}}) {
    SCOPED_TRACE(c.Name);
    const TTrellisQuantizer trellis(LumaACCodes(), c.Lambda);
    for (int round = 0; round < 50; ++round) {
      const TBlock b = RandomBlock(rng, 12, 30);
      std::array<std::int16_t, 64> v = b.Plain;
      trellis.OptimizeBlock(b.Dct.data(), b.Divisors.data(), v.data());
      // DC must come back exactly as it went in.
      EXPECT_EQ(v[0], b.Plain[0]);
      for (std::size_t n = 1; n < 64; ++n) {
        EXPECT_LE(std::abs(v[n]), std::abs(b.Plain[n])) << n;
        // A product of zero or more means the same sign or a zero; together with the check above,
        // each value only moves towards zero.
        EXPECT_GE(v[n] * b.Plain[n], 0) << n;  // no sign flips
      }
    }
  }
}

TEST(TrellisQuantizerTest, StrengthRunsFromAllZeroToThePlainValues) {
  std::mt19937 rng(99);
  // With lambda 0 only bits count, and the test expects every AC value gone.
  const TTrellisQuantizer bitsOnly(LumaACCodes(), 0.0f);
  // With a huge lambda the error dominates, and the test expects the plain values unchanged.
  const TTrellisQuantizer distortionOnly(LumaACCodes(), 1e9f);
  for (int round = 0; round < 30; ++round) {
    const TBlock b = RandomBlock(rng, 10, 6);
    std::array<std::int16_t, 64> cheapest = b.Plain, closest = b.Plain;
    bitsOnly.OptimizeBlock(b.Dct.data(), b.Divisors.data(), cheapest.data());
    distortionOnly.OptimizeBlock(b.Dct.data(), b.Divisors.data(), closest.data());
    // Starting at begin() + 1 skips DC, which keeps its value.
    EXPECT_TRUE(std::all_of(cheapest.begin() + 1, cheapest.end(), [](int v) { return v == 0; }));
    EXPECT_EQ(closest, b.Plain);
  }
}

// The symbols the trellis adds for the blocks it leaves are the ones a coder counts in them.
TEST(TrellisQuantizerTest, CountsTheSymbolsOfTheBlocksItLeaves) {
  std::mt19937 rng(41);
  const TTrellisQuantizer trellis(LumaACCodes(), kLumaTrellisLambda);
  // The trellis adds into counted through its fourth argument across all rounds; expected is
  // recounted here from each result. Both start at zero.
  TSymbolCounts counted{}, expected{};
  for (int round = 0; round < 200; ++round) {
    // Long runs (ZRL), blocks ending at the last position, and blocks without AC values.
    TBlock b = RandomBlock(rng, round % 7 == 0 ? 0 : 1 + round % 12, 1 + round % 40);
    // Every fifth round puts three steps at natural position 63, which is also the last zigzag
    // position. Plain is set by hand because RandomBlock does not recompute it.
    if (round % 5 == 0) {
      b.Dct[63] = static_cast<std::int16_t>(8 * 99 * 3);
      b.Plain[63] = 3;
    }
    std::array<std::int16_t, 64> v = b.Plain;
    trellis.OptimizeBlock(b.Dct.data(), b.Divisors.data(), v.data(), &counted);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      const int value = v[kZigzagToNatural[static_cast<std::size_t>(k)]];
      if (value == 0) {
        ++run;
        continue;
      }
      // The same ZRL, symbol and EOB rules as Cost.
      for (; run > 15; run -= 16) ++expected[0xF0];
      ++expected[static_cast<std::size_t>((run << 4) | Size(value))];
      run = 0;
    }
    if (run > 0) ++expected[0x00];
  }
  EXPECT_EQ(counted, expected);
  // This makes sure the long-run path was exercised at least once.
  EXPECT_GT(expected[0xF0], 0);
}

// --- Whole passes

TBitmap Fixture() {
  // The whole fixture file is read into memory and decoded into pixels.
  std::ifstream in(test::TestDataFile("flower_q85_422_760x508.jpg"), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  return test::DecodePixels(bytes);
}

// A failed pass yields empty Bytes and a Score of 0.
struct TPassResult {
  std::vector<std::uint8_t> Bytes;
  double Score = 0;
};

// The same image is reused: each call sets both qualities and the optimisation flag, then
// compresses again. The score compares the decoded result with the original, and higher is better.
TPassResult Pass(TJPEGImage& image, const TBitmap& original, int level, bool rdo) {
  image.Base.LumQuality = image.Base.ChromQuality = static_cast<std::uint8_t>(level);
  image.RateDistortionOptimization = rdo ? 1 : 0;
  image.Compress();
  EXPECT_TRUE(image.HasJPEG()) << image.LastError;
  // On failure the zero score lets a caller's search loop continue instead of stopping.
  if (!image.HasJPEG()) return {};
  return {image.Data()->Bytes, Ssimulacra2(original, test::DecodePixels(image.Data()->Bytes))};
}

// At the plain pass's score, the optimised pass (at the lowest level that reaches that score)
// makes a smaller file.
TEST(RateDistortionPass, SmallerFileAtAScoreNoWorse) {
  const TBitmap original = Fixture();
  TJPEGImage image;
  image.Assign(original.Clone());
  for (int level : {50, 75}) {
    SCOPED_TRACE(level);
    const TPassResult plain = Pass(image, original, level, false);
    TPassResult optimised;
    // The level is raised from the plain pass's level until the optimised score reaches the plain
    // score. If RDO at 50 scores lower, 51 is tried, and so on up to 100.
    for (int l = level; l <= 100 && optimised.Score < plain.Score; ++l)
      optimised = Pass(image, original, l, true);
    // Fails when even level 100 does not reach the plain score.
    ASSERT_GE(optimised.Score, plain.Score);
    EXPECT_LT(optimised.Bytes.size(), plain.Bytes.size());
  }
}

TEST(RateDistortionPass, OffGivesTheSameBytesAsBeforeAndOnChangesOnlyWhatItMay) {
  struct TCase {
    const char* Name;
    int Precision;
    bool Progressive, Selective;
  };
  // Precision 0 gives 4:2:0 and 1 gives 4:4:4, as the case names say.
  const TCase cases[] = {{"sequential 4:2:0", 0, false, false},
                         {"progressive 4:4:4", 1, true, false},
                         {"selective", 0, false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both images are set up identically, so only the optimisation flag tells them apart.
    const auto setUp = [&c](TJPEGImage& image) {
      image.Assign(test::MakePhotoLike(203, 151, 9));
      image.SetPrecision(c.Precision);
      image.ProgressiveEncoding = c.Progressive ? 1 : 0;
      image.Base.LumQuality = image.Base.ChromQuality = 60;
      if (c.Selective) {
        // A rectangle in millionths of the picture, with higher qualities inside.
        image.SelUnits.Add(test::AreaUnit(100000, 100000, 600000, 700000));
        image.SelectiveCompression = 1;
        image.Selected.LumQuality = image.Selected.ChromQuality = 95;
      }
    };
    TJPEGImage fresh, toggled;
    setUp(fresh);
    setUp(toggled);
    fresh.Compress();
    // Turning it on and then off again on the same image checks that the optimised pass leaves
    // nothing behind that changes a later plain pass.
    toggled.RateDistortionOptimization = 1;
    toggled.Compress();
    ASSERT_TRUE(toggled.HasJPEG()) << toggled.LastError;
    const std::vector<std::uint8_t> optimised = toggled.Data()->Bytes;
    toggled.RateDistortionOptimization = 0;
    toggled.Compress();
    EXPECT_EQ(toggled.Data()->Bytes, fresh.Data()->Bytes);
    EXPECT_LT(optimised.size(), fresh.Data()->Bytes.size());

    // Same frame and tables; each value kept or moved towards zero, DC untouched.
    const test::TDecodedJPEG a = test::ReadCoefficients(fresh.Data()->Bytes);
    const test::TDecodedJPEG b = test::ReadCoefficients(optimised);
    ASSERT_EQ(a.Components.size(), b.Components.size());
    EXPECT_EQ(a.Tables, b.Tables);
    EXPECT_EQ(b.Progressive, c.Progressive);
    int changed = 0;
    for (std::size_t comp = 0; comp < a.Components.size(); ++comp) {
      const std::vector<std::int16_t>& pa = a.Components[comp].Coefficients;
      const std::vector<std::int16_t>& pb = b.Components[comp].Coefficients;
      ASSERT_EQ(pa.size(), pb.size());
      for (std::size_t i = 0; i < pa.size(); ++i) {
        // Each block's 64 values begin with its DC.
        if (i % 64 == 0) {
          ASSERT_EQ(pa[i], pb[i]) << "DC of block " << i / 64;
          continue;
        }
        ASSERT_LE(std::abs(pb[i]), std::abs(pa[i]));
        // A product of zero or more means no sign flip.
        ASSERT_GE(pa[i] * pb[i], 0);
        changed += pa[i] != pb[i] ? 1 : 0;
      }
    }
    // At least one coefficient must actually have moved.
    EXPECT_GT(changed, 0);
  }
}

// The sequential optimised file carries the optimal tables of its own coefficients: the tables
// come from the final values, not from the first round's statistics.
TEST(RateDistortionPass, SequentialFileCarriesTheTablesOfItsOwnValues) {
  TJPEGImage image;
  image.Assign(test::MakePhotoLike(160, 120, 2));
  image.Base.LumQuality = image.Base.ChromQuality = 70;
  image.RateDistortionOptimization = 1;
  image.Compress();
  ASSERT_TRUE(image.HasJPEG()) << image.LastError;
  // Equal bytes after recoding with the library's tables means the recode changes nothing.
  EXPECT_EQ(image.Data()->Bytes, test::RecodeWithLibraryTables(image.Data()->Bytes));
}

}  // namespace
}  // namespace qvl
