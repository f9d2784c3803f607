/*
 * Computes the five prefilters pixel by pixel for a band of rows, as the slow oracle the tests
 * compare against. ReferencePrefilter builds the neighbourhood offsets once. For every pixel to be
 * filtered it gathers per-channel histograms, per-channel sums and a luma histogram over mirrored
 * coordinates, then applies the formula of the chosen filter. The helpers keep no state;
 * LumaTables supplies the shared luma lookup.
 */
#include "imaging/PrefilterReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace qvl::test {

namespace {

int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

// Reflection about the edge with the edge pixel repeated, stopping at the far edge.
int Mirror(int i, int n) {
  // In a row of 5, index -1 maps to 0 and -6 to 4. The min and max keep radii wider than the
  // picture inside it: index 9 gives max(4 - 4, 0) = 0.
  if (i < 0) return std::min(-i - 1, n - 1);
  if (i >= n) return std::max(n - 1 - (i - n), 0);
  return i;
}

struct TOffset {
  int Dx, Dy;
};

std::vector<TOffset> Neighbourhood(int radius) {
  std::vector<TOffset> offsets;
  // Radius 1 takes the full 3x3 square, because limit 2 admits the corners; larger radii take a
  // disc, e.g. 13 offsets at radius 2.
  const int limit = radius == 1 ? 2 : radius * radius;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy <= limit) offsets.push_back({dx, dy});
    }
  }
  return offsets;
}

// Walks down from 255 until k samples are counted: eight 100s and one 50 with k = 4 give 100.
// Returns 0 when fewer than k samples are present.
int KthLargest(const std::array<int, 256>& histogram, int k) {
  int count = 0;
  for (int v = 255; v >= 0; --v) {
    count += histogram[static_cast<std::size_t>(v)];
    if (count >= k) return v;
  }
  return 0;
}

int KthSmallest(const std::array<int, 256>& histogram, int k) {
  int count = 0;
  for (int v = 0; v < 256; ++v) {
    count += histogram[static_cast<std::size_t>(v)];
    if (count >= k) return v;
  }
  return 0;
}

int Luma(const std::uint8_t* p) {
  const TLumaTables& t = LumaTables();
  // Byte 0 is blue and byte 2 red. The sum indexes a 256-entry histogram, so the table values must
  // keep it below 256.
  return t.B[p[0]] + t.G[p[1]] + t.R[p[2]];
}

}  // namespace

void ReferencePrefilter(const TBitmap& source, int first, int count, int filterNo, int radius,
                        int level, const TMonoBitmap* mask, std::uint8_t maskValue,
                        bool copyUnfiltered, TBitmap& work) {
  const int r = std::clamp(radius, 1, 32);
  const std::vector<TOffset> hood = Neighbourhood(r);
  const int n = static_cast<int>(hood.size());
  const int k = std::max(1, Round(n / 2.0));
  const int lumaRank = std::max(1, Round(n * 50 / 100.0));
  // The reciprocal is held at float precision and widened at each use, so the means carry that
  // rounding.
  const float invN = static_cast<float>(1.0 / n);
  const int width = source.Width(), height = source.Height();

  for (int y = first; y < first + count; ++y) {
    std::uint8_t* out = work.ScanLine(y - first);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* px = source.ScanLine(y) + 3 * x;
      std::uint8_t* o = out + 3 * x;
      // Without a mask every pixel is filtered. With one, for bits of 0 or 1, maskValue 0 filters
      // set bits and an odd maskValue filters clear ones. Unfiltered pixels are copied or left as
      // work had them.
      const bool filtered = mask == nullptr || (mask->Bit(x, y) ^ (maskValue & 1)) != 0;
      if (!filtered) {
        if (copyUnfiltered) std::memcpy(o, px, 3);
        continue;
      }
      std::array<std::array<int, 256>, 3> hist{};
      std::array<int, 256> lumaHist{};
      std::array<long, 3> sum{};
      for (const TOffset& d : hood) {
        const std::uint8_t* q =
            source.ScanLine(Mirror(y + d.Dy, height)) + 3 * Mirror(x + d.Dx, width);
        for (int c = 0; c < 3; ++c) {
          ++hist[static_cast<std::size_t>(c)][q[c]];
          sum[static_cast<std::size_t>(c)] += q[c];
        }
        ++lumaHist[static_cast<std::size_t>(Luma(q))];
      }
      switch (filterNo) {
        case 1: {
          // Strength is built in three pieces: level 10 gives 0.3, 50 gives 0.5 and 100 gives 0.8
          // of the way from the pixel to the neighbourhood mean.
          const double a = level <= 10   ? 0.03 * level
                           : level <= 50 ? (30 + 0.5 * (level - 10)) / 100
                                         : (50 + 0.6 * (level - 50)) / 100;
          for (int c = 0; c < 3; ++c)
            o[c] = static_cast<std::uint8_t>(
                Round(px[c] + (sum[c] * static_cast<double>(invN) - px[c]) * a));
          break;
        }
        case 2: {
          const double s = level / 100.0;
          // m is one more than the median luma. A pixel of luma 50 with m = 101 at level 50 gets f
          // = 1.4902, so a channel of 50 becomes 75.
          const int m = 1 + KthSmallest(lumaHist, lumaRank);
          const double f = 1 + (static_cast<double>(m) / (Luma(px) + 1) - 1) * s;
          for (int c = 0; c < 3; ++c)
            o[c] = static_cast<std::uint8_t>(std::min(255, Round(px[c] * f)));
          break;
        }
        case 3: {
          // The threshold is 50 at level 50, 150 at level 70 and 850 at level 100.
          const int t = level <= 50   ? level
                        : level <= 70 ? 5 * (level - 50) + 50
                                      : Round((level - 70) * 700.0 / 30) + 150;
          int v[3];
          int distance = 0;
          for (int c = 0; c < 3; ++c) {
            v[c] = KthLargest(hist[static_cast<std::size_t>(c)], k);
            const int total = px[c] + v[c];
            // Each channel's gap to its median is weighted by 300 over their sum. For 103 against
            // 100 that is round(3 × 1.478) = 4, and three channels make 12. The pixel takes the
            // medians only when the total is within t.
            const float weight = total == 0 ? 0.0f : 300.0f / static_cast<float>(total);
            distance += Round(std::abs(px[c] - v[c]) * static_cast<double>(weight));
          }
          for (int c = 0; c < 3; ++c)
            o[c] = static_cast<std::uint8_t>(distance <= t ? v[c] : px[c]);
          break;
        }
        case 4: {
          const double s = level / 100.0;
          for (int c = 0; c < 3; ++c) {
            const int v = KthLargest(hist[static_cast<std::size_t>(c)], k);
            o[c] = static_cast<std::uint8_t>(Round(px[c] + (v - px[c]) * s));
          }
          break;
        }
        case 5: {
          // w is the share of the difference from the mean that is kept. It is 1 at radius 1 level
          // 0, 0.2 at larger radii level 0, and 0 at level 100.
          const double w = r == 1 ? (100 - level) / 100.0 : (20 - 0.2 * level) / 100;
          for (int c = 0; c < 3; ++c) {
            const double mean = sum[c] * static_cast<double>(invN);
            o[c] = static_cast<std::uint8_t>(Round(mean + (px[c] - mean) * w));
          }
          break;
        }
        // An unknown filter number leaves the pixels to be filtered as work had them.
        default:
          break;
      }
    }
  }
}

}  // namespace qvl::test
