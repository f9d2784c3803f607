// The ISLOW forward DCT, every kernel, bit for bit against libjpeg's own jpeg_fdct_islow on
// extreme, structured and random blocks.
#include "engine/ForwardDCT.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <array>
#include <cmath>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <random>
#include <string>
#include <vector>

#include "engine/JPEGImage.h"

// Exported by libjpeg-turbo but declared only in its internal jdct.h. Its element type DCTELEM
// is short in SIMD builds (Debian's) and int otherwise; LibjpegElementIsShort checks which.
extern "C" void jpeg_fdct_islow(std::int16_t* data);

namespace qvl {
namespace {

using TSamples = std::array<std::uint8_t, 64>;
using TCoefs = std::array<std::int16_t, 64>;

TCoefs Libjpeg(const TSamples& samples) {
  // Twice the room needed: were DCTELEM int, the call would stay inside the buffer and the
  // element-type test would fail rather than memory be overwritten.
  alignas(16) std::int16_t data[128] = {};
  for (int k = 0; k < 64; ++k) data[k] = static_cast<std::int16_t>(samples[k] - 128);
  jpeg_fdct_islow(data);
  TCoefs out{};
  std::copy(data, data + 64, out.begin());
  return out;
}

using TRowKernel = void (*)(const std::uint8_t* const[8], int, std::int16_t*);

struct TKernel {
  const char* name;
  TRowKernel row;
};

std::vector<TKernel> Kernels() {
  std::vector<TKernel> k = {{"ForwardDCTRow", ForwardDCTRow},
                            {"ForwardDCTRowScalar", ForwardDCTRowScalar}};
  if (CpuHasAvx2()) {
    k.push_back({"ForwardDCTRowAVX2", ForwardDCTRowAVX2});
  } else {
    std::printf("note: no AVX2 on this CPU, ForwardDCTRowAVX2 not tested\n");
  }
  return k;
}

TCoefs RunKernel(const TKernel& kernel, const TSamples& samples) {
  const std::uint8_t* rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = samples.data() + 8 * r;
  TCoefs out{};
  kernel.row(rows, 1, out.data());
  return out;
}

TSamples Pattern(int (*f)(int r, int c)) {
  TSamples s{};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c)
      s[static_cast<std::size_t>(8 * r + c)] = static_cast<std::uint8_t>(f(r, c));
  }
  return s;
}

struct TNamedBlock {
  std::string name;
  TSamples samples;
};

// Flat blocks, checkerboards, stripes, ramps, and for every frequency (u, v) the 0/255 block
// that follows the sign of its basis function (the largest magnitude that coefficient can
// reach), both ways round.
std::vector<TNamedBlock> StructuredBlocks() {
  std::vector<TNamedBlock> blocks;
  for (int v : {0, 1, 127, 128, 129, 254, 255}) {
    TSamples s;
    s.fill(static_cast<std::uint8_t>(v));
    blocks.push_back({"flat " + std::to_string(v), s});
  }
  for (int cell : {1, 2, 4}) {
    for (bool invert : {false, true}) {
      TSamples s{};
      TSamples h{};
      TSamples w{};
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
          const bool on = (((r / cell) + (c / cell)) % 2 == 0) != invert;
          s[static_cast<std::size_t>(8 * r + c)] = on ? 255 : 0;
          h[static_cast<std::size_t>(8 * r + c)] = (((r / cell) % 2 == 0) != invert) ? 255 : 0;
          w[static_cast<std::size_t>(8 * r + c)] = (((c / cell) % 2 == 0) != invert) ? 255 : 0;
        }
      }
      const std::string suffix = std::to_string(cell) + (invert ? " inverted" : "");
      blocks.push_back({"checkerboard " + suffix, s});
      blocks.push_back({"horizontal stripes " + suffix, h});
      blocks.push_back({"vertical stripes " + suffix, w});
    }
  }
  blocks.push_back({"ramp across", Pattern([](int, int c) { return c * 36; })});
  blocks.push_back({"ramp down", Pattern([](int r, int) { return 255 - r * 36; })});
  blocks.push_back({"ramp diagonal", Pattern([](int r, int c) { return (r + c) * 18; })});
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      for (bool invert : {false, true}) {
        TSamples s{};
        for (int r = 0; r < 8; ++r) {
          for (int c = 0; c < 8; ++c) {
            const double basis =
                std::cos((2 * c + 1) * u * M_PI / 16) * std::cos((2 * r + 1) * v * M_PI / 16);
            s[static_cast<std::size_t>(8 * r + c)] = ((basis >= 0) != invert) ? 255 : 0;
          }
        }
        blocks.push_back({"extreme u " + std::to_string(u) + " v " + std::to_string(v) +
                              (invert ? " inverted" : ""),
                          s});
      }
    }
  }
  return blocks;
}

TEST(ForwardDCTTest, LibjpegElementIsShort) {
  // A flat block of 10: DC = 64 x (10 - 128), every AC 0. Read as int, the result is garbage.
  TSamples s;
  s.fill(10);
  const TCoefs c = Libjpeg(s);
  EXPECT_EQ(c[0], -7552);
  for (int k = 1; k < 64; ++k) ASSERT_EQ(c[k], 0) << k;
}

TEST(ForwardDCTTest, StructuredBlocksMatchLibjpeg) {
  for (const TKernel& kernel : Kernels()) {
    for (const TNamedBlock& block : StructuredBlocks()) {
      SCOPED_TRACE(std::string(kernel.name) + ", " + block.name);
      ASSERT_EQ(RunKernel(kernel, block.samples), Libjpeg(block.samples));
    }
  }
}

TEST(ForwardDCTTest, ExtremeBlocksReachTheDocumentedRange) {
  // The output is 8 x the true coefficient: DC spans -8192..8128, and the sign-of-basis blocks
  // drive AC magnitudes above 8000, so narrowing to 16 bits is exercised near its limits.
  TSamples zero{};
  TSamples full;
  full.fill(255);
  EXPECT_EQ(Libjpeg(zero)[0], -8192);
  EXPECT_EQ(Libjpeg(full)[0], 8128);
  int largest = 0;
  for (const TNamedBlock& block : StructuredBlocks()) {
    for (std::int16_t v : Libjpeg(block.samples))
      largest = std::max(largest, std::abs(static_cast<int>(v)));
  }
  EXPECT_GT(largest, 8000);
}

TEST(ForwardDCTTest, RandomBlocksMatchLibjpeg) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> any(0, 255);
  std::bernoulli_distribution coin;
  for (const TKernel& kernel : Kernels()) {
    SCOPED_TRACE(kernel.name);
    for (int i = 0; i < 20000; ++i) {
      TSamples s;
      const bool binary = i % 4 == 0;  // 0/255 only: the largest swings
      for (std::uint8_t& v : s)
        v = static_cast<std::uint8_t>(binary ? (coin(rng) ? 255 : 0) : any(rng));
      ASSERT_EQ(RunKernel(kernel, s), Libjpeg(s)) << "block " << i;
    }
  }
}

TEST(ForwardDCTTest, RowOfBlocksFromAStripWithAnyRowOrder) {
  // 37 blocks from a plane with padded rows, taken top-down and bottom-up (the rows array
  // need not be in memory order), against libjpeg block by block.
  constexpr int kBlocks = 37;
  constexpr int kStride = 8 * kBlocks + 13;
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(8 * kStride));
  for (std::uint8_t& v : plane) v = static_cast<std::uint8_t>(any(rng));
  for (bool bottomUp : {false, true}) {
    const std::uint8_t* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = plane.data() + (bottomUp ? 7 - r : r) * kStride;
    for (const TKernel& kernel : Kernels()) {
      SCOPED_TRACE(std::string(kernel.name) + (bottomUp ? ", bottom-up" : ", top-down"));
      std::vector<std::int16_t> out(64 * kBlocks + 64, 0x5555);
      kernel.row(rows, kBlocks, out.data());
      for (int b = 0; b < kBlocks; ++b) {
        TSamples s;
        for (int r = 0; r < 8; ++r) {
          for (int c = 0; c < 8; ++c) s[static_cast<std::size_t>(8 * r + c)] = rows[r][8 * b + c];
        }
        const TCoefs expected = Libjpeg(s);
        for (int k = 0; k < 64; ++k)
          ASSERT_EQ(out[static_cast<std::size_t>(64 * b + k)], expected[k]) << b;
      }
      for (int k = 0; k < 64; ++k)
        ASSERT_EQ(out[static_cast<std::size_t>(64 * kBlocks + k)], 0x5555);
    }
  }
}

TEST(ForwardDCTTest, SingleBlockWithStride) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> any(0, 255);
  constexpr std::ptrdiff_t kStride = 29;
  std::vector<std::uint8_t> plane(8 * kStride);
  for (std::uint8_t& v : plane) v = static_cast<std::uint8_t>(any(rng));
  for (std::ptrdiff_t x : {0, 3, 21}) {
    TSamples s;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c)
        s[static_cast<std::size_t>(8 * r + c)] =
            plane[static_cast<std::size_t>(r * kStride + x + c)];
    }
    TCoefs out{};
    ForwardDCTBlock(plane.data() + x, kStride, out.data());
    EXPECT_EQ(out, Libjpeg(s)) << x;
  }
  // Bottom-up: a negative stride from the last row.
  TCoefs up{};
  ForwardDCTBlock(plane.data() + 7 * kStride, -kStride, up.data());
  TSamples flipped;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c)
      flipped[static_cast<std::size_t>(8 * r + c)] =
          plane[static_cast<std::size_t>((7 - r) * kStride + c)];
  }
  EXPECT_EQ(up, Libjpeg(flipped));
}

TEST(ForwardDCTTest, OnlyTheAccurateIntegerMethodIsAccepted) {
  static_assert(kDCTMethodISlow == JDCT_ISLOW);
  EXPECT_NO_THROW(CheckDCTMethod(JDCT_ISLOW));
  for (int method : {static_cast<int>(JDCT_IFAST), static_cast<int>(JDCT_FLOAT)}) {
    try {
      CheckDCTMethod(method);
      ADD_FAILURE() << "method " << method << " accepted";
    } catch (const EQvlError& e) {
      EXPECT_STREQ(e.what(), "Requested feature was omitted at compile time");
    }
  }
}

}  // namespace
}  // namespace qvl
