#include "imaging/FilterResampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace qvl {

// --- Kernels ------------------------------------------------------------------------------

namespace {

float BSplineKernel(float x) {
  const float t = std::fabs(x);
  if (t < 1.0f) return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
  if (t < 2.0f) {
    const float u = 2.0f - t;
    return u * u * u / 6.0f;
  }
  return 0.0f;
}

float BellKernel(float x) {
  const float t = std::fabs(x);
  if (t < 0.5f) return 0.75f - t * t;
  if (t < 1.5f) {
    const float u = t - 1.5f;
    return 0.5f * u * u;
  }
  return 0.0f;
}

// The cubic with B = C = 1/3.
float MitchellKernel(float x) {
  const float t = std::fabs(x);
  const float t2 = t * t;
  if (t < 1.0f) return (7.0f * t * t2 - 12.0f * t2 + 16.0f / 3.0f) / 6.0f;
  if (t < 2.0f) return (-(7.0f / 3.0f) * t * t2 + 12.0f * t2 - 20.0f * t + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

float BoxKernel(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float TriangleKernel(float x) {
  const float t = std::fabs(x);
  return t < 1.0f ? 1.0f - t : 0.0f;
}

float HermiteKernel(float x) {
  const float t = std::fabs(x);
  return t < 1.0f ? (2.0f * t - 3.0f) * t * t + 1.0f : 0.0f;
}

float Sinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float px = std::numbers::pi_v<float> * x;
  return std::sin(px) / px;
}

float Lanczos3Kernel(float x) {
  const float t = std::fabs(x);
  return t < 3.0f ? Sinc(t) * Sinc(t / 3.0f) : 0.0f;
}

constexpr std::array<TResampleFilter, kResampleFilterCount> kFilters{{
    {"B-Spline", BSplineKernel, 2.0f},
    {"Bell", BellKernel, 1.5f},
    {"Mitchell", MitchellKernel, 2.0f},
    {"Box", BoxKernel, 0.5f},
    {"Triangle", TriangleKernel, 1.0f},
    {"Hermite", HermiteKernel, 1.0f},
    {"Lanczos3", Lanczos3Kernel, 3.0f},
}};

// Steps of the filter resampler; reports at most every 120 ms unless nearly done.
class TFilterProgress {
 public:
  TFilterProgress(const TResampleProgress& callback, double totalSteps)
      : throttle_(callback, std::chrono::milliseconds(120)), total_(totalSteps) {}

  void Advance(double steps) {
    done_ += steps;
    const double fraction = std::min(done_ / total_, 1.0);
    throttle_.Report(fraction, fraction >= 0.99);
  }
  // The last report, exactly 1.
  void Finish() { throttle_.Report(1.0, true); }

 private:
  TThrottledProgress throttle_;
  double total_;
  double done_ = 0;
};

// Clamps to 0..255 and rounds halves to even; written so loops over it vectorise.
inline std::uint8_t ClampRoundByte(float x) {
  const float c = std::min(std::max(x, 0.0f), 255.0f);
  return static_cast<std::uint8_t>(static_cast<int>(RoundHalfEvenSmall(c)));
}

// --- Contributor lists --------------------------------------------------------------------

// For each target pixel along one axis, Stride (index, weight) slots: the non-zero
// contributions in source order, padded with zero weights (which leave a running sum
// unchanged) so every target has the same number of slots.
struct TContributors {
  int Stride = 0;
  std::vector<std::int32_t> Index;
  std::vector<float> Weight;
  std::vector<std::int32_t> Sample;  // per target: the last contributor's source index
};

TContributors BuildContributors(int srcSize, int dstSize, const TResampleFilter& filter,
                                TFilterProgress& progress) {
  // Scale: a one-pixel source uses dst/src. A one-pixel target from a longer source would
  // make (dst-1)/(src-1) zero; it is defined as one sample of the whole line at its middle.
  const bool singleTarget = dstSize == 1 && srcSize > 1;
  float scale;
  if (srcSize == 1 || singleTarget) {
    scale = static_cast<float>(static_cast<double>(dstSize) / srcSize);
  } else {
    scale = static_cast<float>(static_cast<double>(dstSize - 1) / (srcSize - 1));
  }
  const bool enlarging = scale >= 1.0f;
  const float width = enlarging ? filter.Support : filter.Support / scale;
  const float fscale = 1.0f / scale;

  std::vector<std::vector<std::pair<std::int32_t, float>>> lists(static_cast<std::size_t>(dstSize));
  std::size_t stride = 1;
  for (int i = 0; i < dstSize; ++i) {
    const float center = singleTarget ? static_cast<float>(srcSize - 1) / 2.0f
                                      : static_cast<float>(i / static_cast<double>(scale));
    const int left = static_cast<int>(std::floor(static_cast<double>(center) - width));
    const int right = static_cast<int>(std::ceil(static_cast<double>(center) + width));
    auto& list = lists[static_cast<std::size_t>(i)];
    list.reserve(static_cast<std::size_t>(right - left + 1));
    for (int j = left; j <= right; ++j) {
      const float d = center - static_cast<float>(j);
      const float w = enlarging ? filter.Kernel(d) : filter.Kernel(d / fscale) / fscale;
      if (w == 0.0f) continue;
      list.emplace_back(ResampleMirrorIndex(j, srcSize), w);
    }
    stride = std::max(stride, list.size());
    progress.Advance(1);
  }

  TContributors c;
  c.Stride = static_cast<int>(stride);
  c.Index.assign(static_cast<std::size_t>(dstSize) * stride, 0);
  c.Weight.assign(static_cast<std::size_t>(dstSize) * stride, 0.0f);
  c.Sample.assign(static_cast<std::size_t>(dstSize), 0);
  for (int i = 0; i < dstSize; ++i) {
    const auto& list = lists[static_cast<std::size_t>(i)];
    const std::size_t base = static_cast<std::size_t>(i) * stride;
    // An empty list (every weight 0) samples the nearest pixel and sums to 0.
    const std::int32_t last =
        list.empty() ? std::clamp(RoundHalfEven(i / static_cast<double>(scale)), 0, srcSize - 1)
                     : list.back().first;
    for (std::size_t k = 0; k < stride; ++k) {
      c.Index[base + k] = k < list.size() ? list[k].first : last;
      c.Weight[base + k] = k < list.size() ? list[k].second : 0.0f;
    }
    c.Sample[static_cast<std::size_t>(i)] = last;
  }
  return c;
}

// --- Filter passes ------------------------------------------------------------------------

// Source rows are filtered eight at a time from a transposed float copy: for each source
// pixel and channel one vector holds that byte of the eight rows, so each contribution is
// three vector multiply-adds and every output keeps the contributors' order of summation.
constexpr int kRowBlock = 8;
using TRowLanes = float __attribute__((vector_size(4 * kRowBlock)));
using TRowInts = std::int32_t __attribute__((vector_size(4 * kRowBlock)));
// Storage of the transposed rows. The baseline instruction set gives the vector type only
// 16-byte alignment, while the AVX2 clone accesses it with aligned 32-byte moves; the
// struct makes every allocation honour the stricter one.
struct alignas(4 * kRowBlock) TLaneSlot {
  TRowLanes Lanes;
};

// ClampRoundByte on every lane. (Vectors pass by reference: by value their ABI would depend
// on the clone's instruction set.)
inline void ClampRoundLanes(const TRowLanes& sum, TRowInts& out) {
  const TRowLanes zero = {}, top = zero + 255.0f, rounder = zero + 12582912.0f;
  TRowLanes v = sum < zero ? zero : sum;
  v = v > top ? top : v;
  out = __builtin_convertvector((v + rounder) - rounder, TRowInts);
}

using TBytes16 = std::uint8_t __attribute__((vector_size(16)));
using TBytes8 = std::uint8_t __attribute__((vector_size(8)));
using TWords8 = std::uint16_t __attribute__((vector_size(16)));
using TQuads4 = std::uint32_t __attribute__((vector_size(16)));

// lanes[q][r] = rows[r][q] for q < n: sixteen bytes of the eight rows at a time are
// transposed by three rounds of interleaving (bytes, pairs, quadruples), then widened.
inline void TransposeRows(const std::uint8_t* const* rows, std::size_t n, TLaneSlot* lanes) {
  std::size_t q = 0;
  for (; q + 16 <= n; q += 16) {
    TBytes16 r[kRowBlock];
    for (int k = 0; k < kRowBlock; ++k) std::memcpy(&r[k], rows[k] + q, 16);
    TWords8 pairs[8];  // [2i]: rows 2i, 2i+1 of columns 0..7; [2i+1]: of columns 8..15
    for (int k = 0; k < 4; ++k) {
      const TBytes16 lo = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 16, 1, 17, 2, 18, 3,
                                                  19, 4, 20, 5, 21, 6, 22, 7, 23);
      const TBytes16 hi = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 8, 24, 9, 25, 10, 26, 11,
                                                  27, 12, 28, 13, 29, 14, 30, 15, 31);
      pairs[2 * k] = std::bit_cast<TWords8>(lo);
      pairs[2 * k + 1] = std::bit_cast<TWords8>(hi);
    }
    TQuads4 quads[8];  // [h]: rows 4h..4h+3 (h = 0, 1), columns 4c..4c+3 at [h + 2c]
    for (int h = 0; h < 2; ++h) {
      for (int half = 0; half < 2; ++half) {
        const TWords8& a = pairs[4 * h + half];
        const TWords8& b = pairs[4 * h + 2 + half];
        const TWords8 lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
        const TWords8 hi = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
        quads[h + 2 * (2 * half)] = std::bit_cast<TQuads4>(lo);
        quads[h + 2 * (2 * half + 1)] = std::bit_cast<TQuads4>(hi);
      }
    }
    for (int g = 0; g < 4; ++g) {  // columns 4g..4g+3
      const TQuads4 lo = __builtin_shufflevector(quads[2 * g], quads[2 * g + 1], 0, 4, 1, 5);
      const TQuads4 hi = __builtin_shufflevector(quads[2 * g], quads[2 * g + 1], 2, 6, 3, 7);
      for (int k = 0; k < 2; ++k) {
        const TBytes16 bytes = std::bit_cast<TBytes16>(k == 0 ? lo : hi);
        const TBytes8 first = __builtin_shufflevector(bytes, bytes, 0, 1, 2, 3, 4, 5, 6, 7);
        const TBytes8 second = __builtin_shufflevector(bytes, bytes, 8, 9, 10, 11, 12, 13, 14, 15);
        lanes[q + 4 * g + 2 * k].Lanes = __builtin_convertvector(first, TRowLanes);
        lanes[q + 4 * g + 2 * k + 1].Lanes = __builtin_convertvector(second, TRowLanes);
      }
    }
  }
  for (; q < n; ++q) {
    TRowLanes v;
    for (int k = 0; k < kRowBlock; ++k) v[k] = rows[k][q];
    lanes[q].Lanes = v;
  }
}

// Filters one block of up to eight source rows into the matching work rows. `lanes` holds
// 3 * srcW vectors of scratch.
QVL_TARGET_CLONES
void FilterRowBlock(const std::uint8_t* const* srcRows, std::uint8_t* const* workRows, int rows,
                    int srcW, int dstW, const TContributors& c, int fidelity, TLaneSlot* lanes) {
  const std::size_t stride = static_cast<std::size_t>(c.Stride);
  // Lanes of missing rows in the last block repeat its last row; their sums are not used.
  const std::uint8_t* lanesRows[kRowBlock];
  for (int r = 0; r < kRowBlock; ++r) lanesRows[r] = srcRows[std::min(r, rows - 1)];
  TransposeRows(lanesRows, 3 * static_cast<std::size_t>(srcW), lanes);
  for (int i = 0; i < dstW; ++i) {
    TRowLanes sum[3] = {};
    const std::int32_t* index = c.Index.data() + static_cast<std::size_t>(i) * stride;
    const float* weight = c.Weight.data() + static_cast<std::size_t>(i) * stride;
    for (std::size_t k = 0; k < stride; ++k) {
      const float w = weight[k];
      const TLaneSlot* v = lanes + 3 * static_cast<std::size_t>(index[k]);
      sum[0] += w * v[0].Lanes;
      sum[1] += w * v[1].Lanes;
      sum[2] += w * v[2].Lanes;
    }
    TRowInts value[3];
    for (int ch = 0; ch < 3; ++ch) ClampRoundLanes(sum[ch], value[ch]);
    const std::size_t offset = 3 * static_cast<std::size_t>(i);
    if (fidelity == 256) {  // the blend below gives the filtered value itself
      for (int r = 0; r < rows; ++r) {
        for (int ch = 0; ch < 3; ++ch)
          workRows[r][offset + ch] = static_cast<std::uint8_t>(value[ch][r]);
      }
      continue;
    }
    const std::size_t sampleOffset = 3 * static_cast<std::size_t>(c.Sample[i]);
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* sample = srcRows[r] + sampleOffset;
      for (int ch = 0; ch < 3; ++ch) {
        const int s = sample[ch];
        workRows[r][offset + ch] =
            static_cast<std::uint8_t>((s * 256 + (value[ch][r] - s) * fidelity + 127) >> 8);
      }
    }
  }
}

// The horizontal pass's rows that the vertical pass still needs. Instead of a whole
// dstW x srcH work bitmap they live in a ring: made eight at a time just before a target
// row reads them and dropped once no later target row does, so they are still in cache
// when the vertical pass reads them.
class TWorkRing {
 public:
  TWorkRing(const TBitmap& src, int dstW, const TContributors& columns, const TContributors& rows,
            int fidelity)
      : src_(src),
        dstW_(dstW),
        columns_(columns),
        fidelity_(fidelity),
        rowBytes_(3 * static_cast<std::size_t>(dstW)),
        lanes_(3 * static_cast<std::size_t>(src.Width())) {
    const std::size_t targets = rows.Sample.size();
    const std::size_t stride = static_cast<std::size_t>(rows.Stride);
    // Rows [keep, make] are held while target row y is made: keep is the lowest row that y or
    // a later target reads, make the highest that y or an earlier one reads.
    std::vector<int> keep(targets), make(targets);
    for (std::size_t y = 0; y < targets; ++y) {
      const auto [lo, hi] =
          std::minmax_element(rows.Index.begin() + static_cast<std::ptrdiff_t>(y * stride),
                              rows.Index.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
      keep[y] = *lo;
      make[y] = y > 0 ? std::max(make[y - 1], *hi) : *hi;
    }
    for (std::size_t y = targets - 1; y-- > 0;) keep[y] = std::min(keep[y], keep[y + 1]);
    int span = 1;
    for (std::size_t y = 0; y < targets; ++y) span = std::max(span, make[y] - keep[y] + 1);
    capacity_ = std::min(span + kRowBlock, src.Height());
    ring_.resize(static_cast<std::size_t>(capacity_) * rowBytes_);
  }

  // Makes every work row up to and including `last`.
  void MakeUpTo(int last, TFilterProgress& progress) {
    while (made_ <= last && made_ < src_.Height()) {
      const int rows = std::min(kRowBlock, src_.Height() - made_);
      const std::uint8_t* srcRows[kRowBlock];
      std::uint8_t* workRows[kRowBlock];
      for (int r = 0; r < rows; ++r) {
        srcRows[r] = src_.ScanLine(made_ + r);
        workRows[r] = Row(made_ + r);
      }
      FilterRowBlock(srcRows, workRows, rows, src_.Width(), dstW_, columns_, fidelity_,
                     lanes_.data());
      made_ += rows;
      progress.Advance(rows);
    }
  }

  std::uint8_t* Row(int index) {
    return ring_.data() + static_cast<std::size_t>(index % capacity_) * rowBytes_;
  }

 private:
  const TBitmap& src_;
  const int dstW_;
  const TContributors& columns_;
  const int fidelity_;
  const std::size_t rowBytes_;
  std::vector<TLaneSlot> lanes_;
  std::vector<std::uint8_t> ring_;
  int capacity_ = 1;
  int made_ = 0;
};

// One target row of the vertical pass from the work rows its contributors name; `acc` holds
// one float per byte of the row.
QVL_TARGET_CLONES
void FilterColumns(const std::uint8_t* const* rows, const float* weight, std::size_t stride,
                   float* acc, std::uint8_t* out, std::size_t rowBytes) {
  for (std::size_t q = 0; q < rowBytes; ++q) acc[q] = 0.0f;
  for (std::size_t k = 0; k < stride; ++k) {
    const float w = weight[k];
    if (w == 0.0f) continue;  // padding
    const std::uint8_t* v = rows[k];
    for (std::size_t q = 0; q < rowBytes; ++q) acc[q] += w * static_cast<float>(v[q]);
  }
  for (std::size_t q = 0; q < rowBytes; ++q) out[q] = ClampRoundByte(acc[q]);
}

void FilterPasses(const TBitmap& src, TBitmap& dst, const TContributors& columns,
                  const TContributors& rows, int fidelity, TFilterProgress& progress) {
  TWorkRing work(src, dst.Width(), columns, rows, fidelity);
  const std::size_t rowBytes = static_cast<std::size_t>(dst.Width()) * 3;
  const std::size_t stride = static_cast<std::size_t>(rows.Stride);
  const double stepsPerRow = static_cast<double>(dst.Width()) / dst.Height();
  std::vector<float> acc(rowBytes);
  std::vector<const std::uint8_t*> rowPtrs(stride);
  for (int y = 0; y < dst.Height(); ++y) {
    const std::int32_t* index = rows.Index.data() + static_cast<std::size_t>(y) * stride;
    work.MakeUpTo(*std::max_element(index, index + stride), progress);
    for (std::size_t k = 0; k < stride; ++k) rowPtrs[k] = work.Row(index[k]);
    FilterColumns(rowPtrs.data(), rows.Weight.data() + static_cast<std::size_t>(y) * stride, stride,
                  acc.data(), dst.ScanLine(y), rowBytes);
    progress.Advance(stepsPerRow);
  }
}

}  // namespace

const std::array<TResampleFilter, kResampleFilterCount>& ResampleFilters() { return kFilters; }

int ResampleMirrorIndex(int j, int size) {
  if (size <= 1) return 0;
  while (j < 0 || j >= size) j = j < 0 ? -j : 2 * size - 1 - j;
  return j;
}

void FilterResample(const TBitmap& src, TBitmap& dst, int filterNo,
                    const TResampleProgress& progress, int fidelity) {
  RequireBitmaps(DescribeBitmap(src), DescribeBitmap(dst));
  if (filterNo < 0 || filterNo >= kResampleFilterCount) {
    throw std::invalid_argument("Unknown resampling filter");
  }
  const TResampleFilter& filter = kFilters[static_cast<std::size_t>(filterNo)];
  fidelity = std::clamp(fidelity, 0, 256);
  const int srcW = src.Width(), srcH = src.Height();
  const int dstW = dst.Width(), dstH = dst.Height();
  TFilterProgress steps(progress, 2.0 * dstW + srcH + dstH);

  const TContributors columns = BuildContributors(srcW, dstW, filter, steps);
  const TContributors rows = BuildContributors(srcH, dstH, filter, steps);
  FilterPasses(src, dst, columns, rows, fidelity, steps);
  steps.Finish();
}

}  // namespace qvl
