#include "imaging/Corrections.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "imaging/ImageStatistics.h"

namespace qvl {

namespace {

void RequireSameSize(const TBitmap& src, const TBitmap& dst) {
  if (src.Width() != dst.Width() || src.Height() != dst.Height()) {
    throw std::invalid_argument("Correction: source and result differ in size");
  }
}

using TByteTable = std::array<std::uint8_t, 256>;

// Maps every byte through the table of its channel. Safe in place.
QVL_TARGET_CLONES
void ApplyChannelTables(const TBitmap& src, TBitmap& dst, const TByteTable& tB,
                        const TByteTable& tG, const TByteTable& tR) {
  for (int y = 0; y < src.Height(); ++y) {
    const std::uint8_t* s = src.ScanLine(y);
    std::uint8_t* d = dst.ScanLine(y);
    for (int x = 0; x < src.Width(); ++x, s += 3, d += 3) {
      d[0] = tB[s[0]];
      d[1] = tG[s[1]];
      d[2] = tR[s[2]];
    }
  }
}

TByteTable ScaleTable(int percent) {
  const float factor = static_cast<float>(1.0 + percent / 100.0);
  TByteTable t;
  for (int v = 0; v < 256; ++v) {
    t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(
        std::clamp(RoundHalfEven(v * static_cast<double>(factor)), 0, 255));
  }
  return t;
}

// Output byte per (pixel luma, channel value): 256 rows of 256.
using TLumaMap = std::vector<std::uint8_t>;

// Maps every channel through the row of its pixel's luma. Safe in place.
QVL_TARGET_CLONES
void ApplyLumaMap(const TBitmap& src, TBitmap& dst, const TLumaMap& map) {
  const TLumaTables& t = LumaTables();
  const std::uint8_t* rows = map.data();
  for (int y = 0; y < src.Height(); ++y) {
    const std::uint8_t* s = src.ScanLine(y);
    std::uint8_t* d = dst.ScanLine(y);
    for (int x = 0; x < src.Width(); ++x, s += 3, d += 3) {
      const std::uint8_t* m = rows + 256 * static_cast<std::size_t>(PixelLuma(t, s));
      const std::uint8_t b = m[s[0]], g = m[s[1]], r = m[s[2]];
      d[0] = b;
      d[1] = g;
      d[2] = r;
    }
  }
}

// Each channel x becomes clamp(x + delta[x - Y], 0, 255), Y the pixel's luma (clamped for
// every level; for -100..0 it cannot leave 0..255 anyway). Safe in place.
QVL_TARGET_CLONES
void SaturatePixels(const TBitmap& src, TBitmap& dst, const std::int32_t* delta) {
  const TLumaTables& t = LumaTables();
  for (int y = 0; y < src.Height(); ++y) {
    const std::uint8_t* s = src.ScanLine(y);
    std::uint8_t* out = dst.ScanLine(y);
    for (int x = 0; x < src.Width(); ++x, s += 3, out += 3) {
      const int luma = PixelLuma(t, s);
      for (int ch = 0; ch < 3; ++ch) {
        out[ch] = static_cast<std::uint8_t>(std::clamp(s[ch] + delta[s[ch] - luma], 0, 255));
      }
    }
  }
}

// The luma map that puts each luma's channels through a factor-table row; rowOf[0] is unused
// (luma 0 takes luma 1's row).
TLumaMap FactorLumaMap(const std::array<int, 256>& rowOf) {
  TLumaMap map(256 * 256);
  for (int y = 0; y < 256; ++y) {
    const std::int32_t* row = FactorTableRow(rowOf[static_cast<std::size_t>(y == 0 ? 1 : y)]);
    for (int v = 0; v < 256; ++v) {
      map[256 * static_cast<std::size_t>(y) + static_cast<std::size_t>(v)] =
          ApplyFactor(row, static_cast<std::uint8_t>(v));
    }
  }
  return map;
}

// --- Sharpness ----------------------------------------------------------------------------

// 3x3 kernels, row by row; each sums to 1 and is symmetric, so the corner, edge and centre
// weights are all there is.
constexpr float kSharpen[9] = {-0.3f, -0.6f, -0.3f, -0.6f, 4.6f, -0.6f, -0.3f, -0.6f, -0.3f};
constexpr float kBlur[9] = {1 / 14.0f, 2 / 14.0f, 1 / 14.0f, 2 / 14.0f, 2 / 14.0f,
                            2 / 14.0f, 1 / 14.0f, 2 / 14.0f, 1 / 14.0f};

// Fixed-point product tables E_w[x] = round(x * 256 * w) for the corner, edge and centre
// weights of a kernel at strength s, interleaved so one index reaches all three.
struct TSharpEntry {
  std::int32_t Corner, Edge, Centre, Unused;
};
using TSharpTable = std::array<TSharpEntry, 256>;

TSharpTable BuildSharpTable(const float (&kernel)[9], int strength) {
  float weights[9];
  float offCentre = 0.0f;
  for (int i = 0; i < 9; ++i) {
    if (i == 4) continue;
    weights[i] = kernel[i] * static_cast<float>(strength) * 0.01f;
    offCentre += weights[i];
  }
  weights[4] = 1.0f - offCentre;
  TSharpTable t;
  for (int x = 0; x < 256; ++x) {
    t[static_cast<std::size_t>(x)] =
        TSharpEntry{RoundHalfEven(x * 256.0 * weights[0]), RoundHalfEven(x * 256.0 * weights[1]),
                    RoundHalfEven(x * 256.0 * weights[4]), 0};
  }
  return t;
}

// The table entries of one source row, each array padded by one repeated pixel on either
// side so that neighbours are plain offsets of -3 and +3.
struct TSharpRow {
  std::int32_t* Corner;
  std::int32_t* Edge;
  std::int32_t* Centre;
};

QVL_TARGET_CLONES
void LookUpRow(const TSharpTable& t, const std::uint8_t* s, std::size_t n, const TSharpRow& row) {
  std::int32_t* c = row.Corner + 3;
  std::int32_t* e = row.Edge + 3;
  std::int32_t* m = row.Centre + 3;
  for (std::size_t q = 0; q < n; ++q) {
    const TSharpEntry& entry = t[s[q]];
    c[q] = entry.Corner;
    e[q] = entry.Edge;
    m[q] = entry.Centre;
  }
  for (std::size_t ch = 0; ch < 3; ++ch) {
    for (std::int32_t* v : {row.Corner, row.Edge, row.Centre}) {
      v[ch] = v[3 + ch];
      v[n + 3 + ch] = v[n + ch];
    }
  }
}

// One output row: out = clamp(S, 0, 65535) >> 8 with S the nine entries around each byte.
QVL_TARGET_CLONES
void SumRow(const TSharpRow& up, const TSharpRow& mid, const TSharpRow& down,
            std::int32_t* cornerPair, std::uint8_t* out, std::size_t n) {
  for (std::size_t q = 0; q < n + 6; ++q) cornerPair[q] = up.Corner[q] + down.Corner[q];
  // Byte q of the row sits at q + 3 of the padded arrays; its left neighbour (same channel) at
  // q, its right one at q + 6. Indexes stay non-negative: an unsigned q - 3 would wrap.
  const std::int32_t* k = cornerPair;
  const std::int32_t* eu = up.Edge + 3;
  const std::int32_t* ed = down.Edge + 3;
  const std::int32_t* em = mid.Edge;
  const std::int32_t* cm = mid.Centre + 3;
  for (std::size_t q = 0; q < n; ++q) {
    const std::int32_t sum = cm[q] + em[q] + em[q + 6] + eu[q] + ed[q] + k[q] + k[q + 6];
    out[q] = static_cast<std::uint8_t>(std::clamp(sum, 0, 65535) >> 8);
  }
}

// Rows are looked up once into a ring of three, row y+1 just before row y is written, which
// also makes the pass safe in place.
void Convolve3x3(const TBitmap& src, TBitmap& dst, const TSharpTable& t) {
  const int height = src.Height();
  const std::size_t n = 3 * static_cast<std::size_t>(src.Width());
  const std::size_t padded = n + 6;
  // Three rows of three arrays, then the corner sums of the rows above and below.
  std::vector<std::int32_t> buffers(10 * padded);
  TSharpRow ring[3];
  for (std::size_t r = 0; r < 3; ++r) {
    std::int32_t* base = buffers.data() + 3 * r * padded;
    ring[r] = TSharpRow{base, base + padded, base + 2 * padded};
  }
  std::int32_t* cornerPair = buffers.data() + 9 * padded;
  LookUpRow(t, src.ScanLine(0), n, ring[0]);
  for (int y = 0; y < height; ++y) {
    // Row y+1 takes the slot of row y-2, which is no longer needed.
    if (y + 1 < height) LookUpRow(t, src.ScanLine(y + 1), n, ring[(y + 1) % 3]);
    SumRow(ring[(y > 0 ? y - 1 : 0) % 3], ring[y % 3], ring[(y + 1 < height ? y + 1 : y) % 3],
           cornerPair, dst.ScanLine(y), n);
  }
}

// --- Contrast -----------------------------------------------------------------------------

// One generator shared by every thread; 256 draws per pass, so the lock costs nothing.
std::array<double, 256> DrawUniforms() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::array<double, 256> u;
  const std::lock_guard<std::mutex> lock(mutex);
  for (double& v : u) v = uniform(generator);
  return u;
}

}  // namespace

void ScaleChannels(const TBitmap& src, TBitmap& dst, int pR, int pG, int pB) {
  RequireSameSize(src, dst);
  ApplyChannelTables(src, dst, ScaleTable(pB), ScaleTable(pG), ScaleTable(pR));
}

void CorrectBrightness(const TBitmap& src, TBitmap& dst, int level) {
  const int c = level / 2;
  ScaleChannels(src, dst, c, c, c);
}

void CorrectColorLevels(const TBitmap& src, TBitmap& dst, int red, int green, int blue) {
  ScaleChannels(src, dst, red, green, blue);
}

void CorrectTemperature(const TBitmap& src, TBitmap& dst, int level) {
  ScaleChannels(src, dst, RoundHalfEven(level * 0.1), 0, -RoundHalfEven(level * 0.25));
}

void CorrectSaturation(const TBitmap& src, TBitmap& dst, int level) {
  RequireSameSize(src, dst);
  // D[d] = round(level * d / 100) for d = x - Y in -255..255.
  std::array<std::int32_t, 511> d;
  for (int i = 0; i < 511; ++i) {
    d[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(RoundRatio(static_cast<std::int64_t>(level) * (i - 255), 100));
  }
  SaturatePixels(src, dst, d.data() + 255);
}

void CorrectSharpness(const TBitmap& src, TBitmap& dst, int level) {
  RequireSameSize(src, dst);
  if (src.Empty()) return;
  const bool sharpen = level >= 0;
  const int strength = sharpen ? level / 2 : -level;
  Convolve3x3(src, dst, BuildSharpTable(sharpen ? kSharpen : kBlur, strength));
}

void ContrastUp(const TBitmap& src, TBitmap& dst, int level,
                const std::array<double, 256>& uniforms) {
  RequireSameSize(src, dst);
  if (src.Empty()) return;
  const THistogram h = ComputeLumaHistogram(DescribeBitmap(src));
  const double n = h[kHistTotal];
  std::array<int, 256> rowOf{};
  std::int64_t below = 0;
  for (int y = 0; y < 256; ++y) {
    const double share =
        below / n + uniforms[static_cast<std::size_t>(y)] * h[static_cast<std::size_t>(y)] / n;
    const int mapped = std::clamp(RoundHalfEven(share * 256), 0, 255);
    if (y > 0) rowOf[static_cast<std::size_t>(y)] = FactorRow(static_cast<double>(mapped) / y);
    below += h[static_cast<std::size_t>(y)];
  }
  // Equalized value blended with the source, folded into one map.
  TLumaMap map = FactorLumaMap(rowOf);
  const int percent = std::min(level, 100);
  for (std::size_t i = 0; i < map.size(); ++i) {
    map[i] = BlendByte(static_cast<int>(i & 255), map[i], percent);
  }
  ApplyLumaMap(src, dst, map);
}

void ContrastDown(const TBitmap& src, TBitmap& dst, int level) {
  RequireSameSize(src, dst);
  if (src.Empty()) return;
  THistogram h = ComputeLumaHistogram(DescribeBitmap(src));
  SmoothAndRank(h, 0, 0);
  const int median = h[kHistMedian];
  const float s = static_cast<float>(std::abs(level / 2) / 100.0);
  std::array<int, 256> rowOf{};
  for (int y = 1; y < 256; ++y) {
    const float ratio = static_cast<float>(median) / static_cast<float>(y);
    float f = 1.0f;
    if (y < median) f = 1.0f + (ratio - 1.0f) * s;
    if (y > median) f = 1.0f - (1.0f - ratio) * s;
    rowOf[static_cast<std::size_t>(y)] = FactorRow(std::min(f, 10.0f));
  }
  ApplyLumaMap(src, dst, FactorLumaMap(rowOf));
}

void CorrectContrast(const TBitmap& src, TBitmap& dst, int level) {
  if (level >= 0) {
    ContrastUp(src, dst, level, DrawUniforms());
  } else {
    ContrastDown(src, dst, level);
  }
}

}  // namespace qvl
