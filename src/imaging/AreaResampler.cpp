#include "imaging/AreaResampler.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qvl {

namespace {

// --- Area tables --------------------------------------------------------------------------

// One axis of area averaging: for each target pixel the run of source pixels it covers, as
// flat (source index, weight) contributions, and the nearest source sample.
struct TAreaAxis {
  std::vector<std::int32_t> First;    // per target: its first contribution
  std::vector<std::int32_t> Count;    // per target: number of contributions
  std::vector<std::int32_t> Source;   // per contribution: source index, clamped to the last
  std::vector<float> Weight;          // per contribution
  std::vector<std::int32_t> Nearest;  // per target, when a fidelity blend is needed
};

TAreaAxis BuildAreaAxis(int srcSize, int dstSize, bool withNearest) {
  const double r = static_cast<double>(dstSize) / srcSize;  // share of a target per source pixel
  const double c = static_cast<double>(srcSize) / dstSize;  // source pixels per target
  const std::size_t targets = static_cast<std::size_t>(dstSize);
  TAreaAxis axis;
  axis.First.resize(targets);
  axis.Count.assign(targets, 0);
  // Whether a target's last source pixel is used up, so the next target starts after it.
  std::vector<std::uint8_t> whole(targets, 0);
  axis.Weight.reserve(static_cast<std::size_t>(srcSize) + 2 * targets);

  if (r == 1.0) {
    std::fill(axis.Count.begin(), axis.Count.end(), 1);
    std::fill(whole.begin(), whole.end(), 1);
    axis.Weight.assign(targets, 1.0f);
  } else {
    axis.Count[0] = 1;
    axis.Weight.push_back(static_cast<float>(r));
    double m = 0;  // how much of the current source pixel is used up
    for (std::size_t L = 0; L < targets; ++L) {
      if (m > 0) {  // the partly used pixel left over from the previous target
        ++axis.Count[L];
        axis.Weight.push_back(static_cast<float>((1 - m) * r));
      }
      m += c;
      while (m >= 1.00005) {
        axis.Weight.push_back(static_cast<float>(r));
        ++axis.Count[L];
        m -= 1;
      }
      if (m <= 0.00005) m = 0;
      if (m != 0) {
        axis.Weight.back() = static_cast<float>(m * r);
      } else {
        whole[L] = 1;
      }
    }
  }

  axis.Source.resize(axis.Weight.size());
  std::int32_t cursor = 0;  // source index of the target's first contribution
  std::int32_t next = 0;    // its first contribution
  for (std::size_t L = 0; L < targets; ++L) {
    axis.First[L] = next;
    for (std::int32_t k = 0; k < axis.Count[L]; ++k) {
      axis.Source[static_cast<std::size_t>(next + k)] = std::min(cursor + k, srcSize - 1);
    }
    next += axis.Count[L];
    cursor += axis.Count[L] - 1 + whole[L];
  }

  if (withNearest) {
    axis.Nearest.resize(targets);
    for (std::size_t L = 0; L < targets; ++L) {
      axis.Nearest[L] =
          std::clamp(RoundHalfEven((static_cast<double>(L) + 0.49) * c), 0, srcSize - 1);
    }
  }
  return axis;
}

// sums[q] (+)= weight * row[q] in double precision; `first` starts the sums.
QVL_TARGET_CLONES
void AddWeightedRow(double* sums, const std::uint8_t* row, double weight, std::size_t n,
                    bool first) {
  if (first) {
    for (std::size_t q = 0; q < n; ++q) sums[q] = weight * row[q];
  } else {
    for (std::size_t q = 0; q < n; ++q) sums[q] += weight * row[q];
  }
}

// One target row of area averaging from the row's per-column vertical sums `col`; with
// nearestRow given, each channel is blended with the nearest source sample.
QVL_TARGET_CLONES
void AreaRow(const double* col, const TAreaAxis& ax, int width, const std::uint8_t* nearestRow,
             int fidelity, std::uint8_t* out) {
  for (int x = 0; x < width; ++x, out += 3) {
    const std::size_t first = static_cast<std::size_t>(ax.First[static_cast<std::size_t>(x)]);
    const std::size_t count = static_cast<std::size_t>(ax.Count[static_cast<std::size_t>(x)]);
    double sum[3] = {0, 0, 0};
    for (std::size_t k = first; k < first + count; ++k) {
      const double w = ax.Weight[k];
      const double* v = col + 3 * static_cast<std::size_t>(ax.Source[k]);
      sum[0] += w * v[0];
      sum[1] += w * v[1];
      sum[2] += w * v[2];
    }
    for (int ch = 0; ch < 3; ++ch) {
      const int avg = std::min(static_cast<int>(RoundHalfEvenSmall(sum[ch])), 255);
      if (nearestRow != nullptr) {
        const int n =
            nearestRow[3 * static_cast<std::size_t>(ax.Nearest[static_cast<std::size_t>(x)]) + ch];
        out[ch] = static_cast<std::uint8_t>(n - ((fidelity * (n - avg) + 128) >> 8));
      } else {
        out[ch] = static_cast<std::uint8_t>(avg);
      }
    }
  }
}

}  // namespace

bool AreaResample(const BitmapDesc& src, const BitmapDesc& dst, int fidelity,
                  const TResampleProgress& progress) {
  RequireBitmaps(src, dst);
  if (dst.Width > src.Width || dst.Height > src.Height) {
    throw std::invalid_argument("Area averaging cannot enlarge");
  }
  fidelity = std::clamp(fidelity, 0, 256);
  const bool blend = fidelity < 256;
  const TAreaAxis ax = BuildAreaAxis(src.Width, dst.Width, blend);
  const TAreaAxis ay = BuildAreaAxis(src.Height, dst.Height, blend);
  TThrottledProgress throttle(progress, std::chrono::milliseconds(100));

  const std::size_t srcRowBytes = static_cast<std::size_t>(src.Width) * 3;
  std::vector<double> column(srcRowBytes);  // one target row's vertical sums per source byte
  for (int y = 0; y < dst.Height; ++y) {
    // Vertical: weight the covered source rows into per-column sums.
    const std::size_t firstY = static_cast<std::size_t>(ay.First[static_cast<std::size_t>(y)]);
    const std::int32_t countY = ay.Count[static_cast<std::size_t>(y)];
    const double* col = column.data();
    for (std::int32_t k = 0; k < countY; ++k) {
      AddWeightedRow(column.data(), RowAddr(src, ay.Source[firstY + static_cast<std::size_t>(k)]),
                     ay.Weight[firstY + static_cast<std::size_t>(k)], srcRowBytes, k == 0);
    }

    // Horizontal: weight the covered columns, then blend with the nearest sample.
    const std::uint8_t* nearestRow =
        blend ? RowAddr(src, ay.Nearest[static_cast<std::size_t>(y)]) : nullptr;
    AreaRow(col, ax, dst.Width, nearestRow, fidelity, RowAddr(dst, y));
    if (y % 32 == 0 && throttle.Report(static_cast<double>(y) / dst.Height, false)) return false;
  }
  throttle.Report(1.0, true);  // the target is complete; a late abort changes nothing
  return true;
}

}  // namespace qvl
