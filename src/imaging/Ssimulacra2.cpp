#include "imaging/Ssimulacra2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qvl {

namespace {

constexpr int kScales = 6;
constexpr int kMinSide = kScoreMinSide;
constexpr int kBlurRadius = 5;
constexpr double kBlurSigma = 1.5;
constexpr float kC2 = 0.0009f;

// The published pooling weights: for each XYB channel, each scale and each norm (1-norm,
// 4-norm), the weights of the SSIM error, the artefact (ringing) map and the lost-detail
// (blurring) map.
// clang-format off
constexpr std::array<double, 108> kWeights = {
    0.0, 0.0007376606707406586, 0.0,
    0.0, 0.0007793481682867309, 0.0,
    0.0, 0.0004371155730107379, 0.0,
    1.1041726426657346, 0.00066284834129271, 0.00015231632783718752,
    0.0, 0.0016406437456599754, 0.0,
    1.8422455520539298, 11.441172603757666, 0.0,
    0.0007989109436015163, 0.000176816438078653, 0.0,
    1.8787594979546387, 10.94906990605142, 0.0,
    0.0007289346991508072, 0.9677937080626833, 0.0,
    0.00014003424285435884, 0.9981766977854967, 0.00031949755934435053,
    0.0004550992113792063, 0.0, 0.0,
    0.0013648766163243398, 0.0, 0.0,
    0.0, 0.0, 0.0,
    7.466890328078848, 0.0, 17.445833984131262,
    0.0006235601634041466, 0.0, 0.0,
    6.683678146179332, 0.00037724407979611296, 1.027889937768264,
    225.20515300849274, 0.0, 0.0,
    19.213238186143016, 0.0011401524586618361, 0.001237755635509985,
    176.39317598450694, 0.0, 0.0,
    24.43300999870476, 0.28520802612117757, 0.0004485436923833408,
    0.0, 0.0, 0.0,
    34.77906344483772, 44.835625328877896, 0.0,
    0.0, 0.0, 0.0,
    0.0, 0.0, 0.0,
    0.0, 0.0008680556573291698, 0.0,
    0.0, 0.0, 0.0,
    0.0, 0.0005313191874358747, 0.0,
    0.00016533814161379112, 0.0, 0.0,
    0.0, 0.0, 0.0,
    0.0004179171803251336, 0.0017290828234722833, 0.0,
    0.0020827005846636437, 0.0, 0.0,
    8.826982764996862, 23.19243343998926, 0.0,
    95.1080498811086, 0.9863978034400682, 0.9834382792465353,
    0.0012286405048278493, 171.2667255897307, 0.9807858872435379,
    0.0, 0.0, 0.0,
    0.0005130064588990679, 0.0, 0.00010854057858411537};
// clang-format on

// Rows First .. First + Count - 1 of a plane W samples wide, held contiguously: a whole plane
// when First is 0 and Count its height.
struct TRows {
  int W = 0, First = 0, Count = 0;
  std::vector<float> Data;

  // Makes the rows w wide and first .. first + count - 1, keeping the memory when it is large
  // enough; the values are whatever they were (every user overwrites them all).
  void Reset(int w, int first, int count) {
    W = w;
    First = first;
    Count = count;
    Data.resize(static_cast<std::size_t>(w) * count);
  }
  float* Row(int y) { return Data.data() + static_cast<std::size_t>(y - First) * W; }
  const float* Row(int y) const { return Data.data() + static_cast<std::size_t>(y - First) * W; }
};

using TRows3 = std::array<TRows, 3>;

// sRGB transfer curve, 8-bit code to linear light 0..1.
const std::array<float, 256>& LinearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      t[static_cast<std::size_t>(i)] =
          static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

// The rows first .. first + count - 1 of a picture in linear light, at one scale: read from
// the 8-bit picture itself at the first scale, from planes kept whole at the others.
class TLinearSource {
 public:
  explicit TLinearSource(const TBitmap& bitmap) : bitmap_(&bitmap) {}
  explicit TLinearSource(const TRows3& planes) : planes_(&planes) {}

  void Read(int first, int count, TRows3& out) const {
    const int w = planes_ ? (*planes_)[0].W : bitmap_->Width();
    for (TRows& rows : out) rows.Reset(w, first, count);
    for (int y = first; y < first + count; ++y) {
      if (planes_) {
        for (std::size_t c = 0; c < 3; ++c) std::copy_n((*planes_)[c].Row(y), w, out[c].Row(y));
      } else {
        ReadBitmapRow(y, out);
      }
    }
  }

 private:
  void ReadBitmapRow(int y, TRows3& out) const {
    const std::array<float, 256>& lut = LinearTable();
    const std::uint8_t* bgr = bitmap_->ScanLine(y);
    float* r = out[0].Row(y);
    float* g = out[1].Row(y);
    float* b = out[2].Row(y);
    for (int x = 0; x < bitmap_->Width(); ++x) {
      b[x] = lut[bgr[3 * x]];
      g[x] = lut[bgr[3 * x + 1]];
      r[x] = lut[bgr[3 * x + 2]];
    }
  }

  const TBitmap* bitmap_ = nullptr;
  const TRows3* planes_ = nullptr;
};

// Rows y0 .. y1 - 1 (y0 even) of the next, half-size scale (rounded up) of a picture `height`
// rows high: each sample the mean of its 2x2 cell, edge samples repeated. `in` holds the rows.
void DownsampleRows(const TRows3& in, int y0, int y1, int height, TRows3& next) {
  for (std::size_t c = 0; c < 3; ++c) {
    const TRows& plane = in[c];
    const int w = (plane.W + 1) / 2;
    for (int y = y0 / 2; 2 * y < y1; ++y) {
      const float* r0 = plane.Row(2 * y);
      const float* r1 = plane.Row(std::min(2 * y + 1, height - 1));
      float* o = next[c].Row(y);
      for (int x = 0; x < w; ++x) {
        const int x1 = std::min(2 * x + 1, plane.W - 1);
        o[x] = 0.25f * (r0[2 * x] + r0[x1] + r1[2 * x] + r1[x1]);
      }
    }
  }
}

// The cube root of v (above 0) to float precision: a first guess from the bits of v, then two
// Halley steps in double, each of which triples the correct digits (5 % off, then 1e-4, then
// far below a float's step). The library's cube root takes several times as long.
inline float CubeRoot(float v) {
  constexpr std::uint32_t kGuessBias = 709958130;  // (127 - 127 / 3 - 0.033) * 2^23
  const double x = v;
  double y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) / 3 + kGuessBias);
  for (int step = 0; step < 2; ++step) {
    const double y3 = y * y * y;
    y *= (y3 + 2 * x) / (2 * y3 + x);
  }
  return static_cast<float>(y);
}

// Linear RGB to XYB (opsin absorbance, cube root) shifted to positive values: X scaled by 14
// plus 0.42, Y plus 0.01, B replaced by B - Y plus 0.55. Overwrites the rows.
void ToPositiveXYB(TRows3& rows) {
  constexpr float kBias = 0.0037930732552754493f;
  const float cbrtBias = CubeRoot(kBias);
  constexpr float m00 = 0.30f, m02 = 0.078f, m01 = 1.0f - m02 - m00;
  constexpr float m10 = 0.23f, m12 = 0.078f, m11 = 1.0f - m12 - m10;
  constexpr float m20 = 0.24342268924547819f, m21 = 0.20476744424496821f, m22 = 1.0f - m20 - m21;
  for (int y = rows[0].First; y < rows[0].First + rows[0].Count; ++y) {
    float* __restrict r = rows[0].Row(y);
    float* __restrict g = rows[1].Row(y);
    float* __restrict b = rows[2].Row(y);
    for (int x = 0; x < rows[0].W; ++x) {
      // The bias keeps every sum above 0 (the linear values are 0..1).
      const float l = CubeRoot(m00 * r[x] + m01 * g[x] + m02 * b[x] + kBias);
      const float m = CubeRoot(m10 * r[x] + m11 * g[x] + m12 * b[x] + kBias);
      const float s = CubeRoot(m20 * r[x] + m21 * g[x] + m22 * b[x] + kBias);
      const float lx = l - cbrtBias, my = m - cbrtBias, sb = s - cbrtBias;
      const float xx = 0.5f * (lx - my), yy = 0.5f * (lx + my);
      r[x] = xx * 14.0f + 0.42f;
      g[x] = yy + 0.01f;
      b[x] = (sb - yy) + 0.55f;
    }
  }
}

// A band of output rows y0 .. y1 - 1 of a scale `height` rows high, and the rows around it that
// the blur reads (its halo, within the picture).
struct TBand {
  int Y0 = 0, Y1 = 0, Height = 0;
  int First() const { return std::max(Y0 - kBlurRadius, 0); }
  int Count() const { return std::min(Y1 + kBlurRadius, Height) - First(); }
};

// Separable Gaussian blur (sigma 1.5, 11 taps). Near the picture's edges the taps that fall
// outside are left out and the remaining ones renormalised.
class TGaussianBlur {
 public:
  TGaussianBlur() {
    for (int k = -kBlurRadius; k <= kBlurRadius; ++k)
      kernel_[static_cast<std::size_t>(k + kBlurRadius)] =
          static_cast<float>(std::exp(-0.5 * k * k / (kBlurSigma * kBlurSigma)));
    float total = 0;
    for (const float k : kernel_) total += k;
    for (float& k : kernel_) k /= total;
  }

  // The band's rows of `in` blurred; `in` holds the band with its halo.
  void Run(const TRows& in, const TBand& band, TRows& out) {
    temp_.Reset(in.W, in.First, in.Count);
    out.Reset(in.W, band.Y0, band.Y1 - band.Y0);
    for (int y = in.First; y < in.First + in.Count; ++y) Horizontal(in.Row(y), in.W, temp_.Row(y));
    for (int y = band.Y0; y < band.Y1; ++y) Vertical(y, band.Height, out.Row(y));
  }

 private:
  void Horizontal(const float* __restrict in, int w, float* __restrict out) const {
    for (int x = kBlurRadius; x < w - kBlurRadius; ++x) {
      float sum = 0;
      for (int k = 0; k <= 2 * kBlurRadius; ++k)
        sum += kernel_[static_cast<std::size_t>(k)] * in[x - kBlurRadius + k];
      out[x] = sum;
    }
    for (int x = 0; x < w; ++x) {
      if (x == kBlurRadius && w - kBlurRadius > x) x = w - kBlurRadius;
      const int lo = std::max(x - kBlurRadius, 0), hi = std::min(x + kBlurRadius, w - 1);
      float sum = 0, weight = 0;
      for (int i = lo; i <= hi; ++i) {
        const float k = kernel_[static_cast<std::size_t>(i - x + kBlurRadius)];
        sum += k * in[i];
        weight += k;
      }
      out[x] = sum / weight;
    }
  }

  void Vertical(int y, int height, float* __restrict out) const {
    const int lo = std::max(y - kBlurRadius, 0), hi = std::min(y + kBlurRadius, height - 1);
    float weight = 0;
    for (int i = lo; i <= hi; ++i) weight += kernel_[static_cast<std::size_t>(i - y + kBlurRadius)];
    const float norm = 1.0f / weight;
    const int w = temp_.W;
    std::fill(out, out + w, 0.0f);
    for (int i = lo; i <= hi; ++i) {
      const float k = kernel_[static_cast<std::size_t>(i - y + kBlurRadius)] * norm;
      const float* __restrict in = temp_.Row(i);
      for (int x = 0; x < w; ++x) out[x] += k * in[x];
    }
  }

  std::array<float, 2 * kBlurRadius + 1> kernel_{};
  TRows temp_;
};

void Multiply(const TRows& a, const TRows& b, TRows& out) {
  out.Reset(a.W, a.First, a.Count);
  const float* __restrict pa = a.Data.data();
  const float* __restrict pb = b.Data.data();
  float* __restrict po = out.Data.data();
  for (std::size_t i = 0; i < a.Data.size(); ++i) po[i] = pa[i] * pb[i];
}

double Fourth(double v) {
  v *= v;
  return v * v;
}

// The sums of one channel at one scale, over the rows pooled so far in order: SSIM error,
// artefact and lost detail, each plain and to the fourth power.
using TChannelSums = std::array<double, 6>;

// The pooled errors of one channel at one scale: SSIM error, artefact and lost detail, each as
// 1-norm and 4-norm, in that order per norm.
struct TChannelErrors {
  std::array<double, 2> Ssim{}, Artifact{}, DetailLost{};
};

TChannelErrors ChannelErrors(const TChannelSums& sums, int width, int height) {
  const double perPixel = 1.0 / (static_cast<double>(width) * height);
  TChannelErrors e;
  for (std::size_t i = 0; i < 3; ++i) {
    const double mean = sums[2 * i] * perPixel;
    const double norm4 = std::sqrt(std::sqrt(sums[2 * i + 1] * perPixel));
    std::array<double, 2>& target = i == 0 ? e.Ssim : i == 1 ? e.Artifact : e.DetailLost;
    target = {mean, norm4};
  }
  return e;
}

// The working rows of one band of one channel: both pictures' local means, squares and their
// product blurred, and a product.
struct TBandMaps {
  TRows Mu1, S11, Mu2, S22, S12, Product;
};

// Adds the band's rows of one channel (`a` the original, `b` the distorted, both with the halo)
// to `sums`, row after row.
void PoolBand(const TRows& a, const TRows& b, const TBand& band, TBandMaps& m, TGaussianBlur& blur,
              TChannelSums& sums) {
  blur.Run(a, band, m.Mu1);
  Multiply(a, a, m.Product);
  blur.Run(m.Product, band, m.S11);
  blur.Run(b, band, m.Mu2);
  Multiply(b, b, m.Product);
  blur.Run(m.Product, band, m.S22);
  Multiply(a, b, m.Product);
  blur.Run(m.Product, band, m.S12);

  for (int y = band.Y0; y < band.Y1; ++y) {
    const float *ra = a.Row(y), *rb = b.Row(y), *mu1 = m.Mu1.Row(y), *mu2 = m.Mu2.Row(y);
    const float *s11 = m.S11.Row(y), *s22 = m.S22.Row(y), *s12 = m.S12.Row(y);
    for (int x = 0; x < a.W; ++x) {
      const float diff = mu1[x] - mu2[x];
      const float numM = 1.0f - diff * diff;
      const float numS = 2 * (s12[x] - mu1[x] * mu2[x]) + kC2;
      const float denS = (s11[x] - mu1[x] * mu1[x]) + (s22[x] - mu2[x] * mu2[x]) + kC2;
      const double d = std::max(1.0 - static_cast<double>(numM * numS / denS), 0.0);
      sums[0] += d;
      sums[1] += Fourth(d);
      const double edge =
          (1.0 + std::fabs(rb[x] - mu2[x])) / (1.0 + std::fabs(ra[x] - mu1[x])) - 1.0;
      const double artifact = std::max(edge, 0.0), lost = std::max(-edge, 0.0);
      sums[2] += artifact;
      sums[3] += Fourth(artifact);
      sums[4] += lost;
      sums[5] += Fourth(lost);
    }
  }
}

// Weighted sum of the pooled errors mapped to the score scale.
double ScoreFromError(double error) {
  error *= 0.9562382616834844;
  error = 2.326765642916932 * error - 0.020884521182843837 * error * error +
          6.248496625763138e-05 * error * error * error;
  return error > 0 ? 100.0 - 10.0 * std::pow(error, 0.6276336467831387) : 100.0;
}

// Width and height of each scale the score has: the picture's, then each half the one before
// (rounded up), while both sides keep 8 samples, at most six.
std::vector<std::array<int, 2>> ScaleSizes(int width, int height) {
  std::vector<std::array<int, 2>> sizes;
  while (static_cast<int>(sizes.size()) < kScales && width >= kMinSide && height >= kMinSide) {
    sizes.push_back({width, height});
    width = (width + 1) / 2;
    height = (height + 1) / 2;
  }
  return sizes;
}

// The rows of a band taken at a time: an even number, so that each band makes whole rows of
// the next scale, and few enough that a band's working rows stay in the processor's caches.
constexpr int kBandRows = 32;

// Calls visit(band) for the bands of a scale `height` rows high, top to bottom.
template <typename Visit>
void ForEachBand(int height, Visit&& visit) {
  for (int y0 = 0; y0 < height; y0 += kBandRows)
    visit(TBand{y0, std::min(y0 + kBandRows, height), height});
}

}  // namespace

struct TSsimulacra2Reference::TScaled {
  std::vector<TRows3> Planes;  // linear light, whole
};

// The working rows of a score, kept from one score to the next so that their memory is taken
// (and touched) once.
struct TSsimulacra2Reference::TScratch {
  TRows3 Original, Distorted;  // a band with its halo, linear light, then XYB
  TGaussianBlur Blur;
  TBandMaps Maps;
  std::array<TRows3, 2> Next;  // the distorted picture at the next scale, and at the one after
};

TSsimulacra2Reference::TSsimulacra2Reference(const TBitmap& original) : original_(original) {
  if (original_.Width() < kMinSide || original_.Height() < kMinSide)
    throw std::invalid_argument("The pictures to compare must be at least 8x8 pixels");
  sizes_ = ScaleSizes(original_.Width(), original_.Height());
  scratch_ = std::make_unique<TScratch>();
  scaled_ = std::make_unique<TScaled>();
  std::vector<TRows3>& planes = scaled_->Planes;
  planes.resize(sizes_.size() - 1);
  for (std::size_t s = 0; s + 1 < sizes_.size(); ++s) {
    const auto [w, h] = sizes_[s];
    for (TRows& plane : planes[s]) plane.Reset((w + 1) / 2, 0, (h + 1) / 2);
    const TLinearSource source = s == 0 ? TLinearSource(original_) : TLinearSource(planes[s - 1]);
    ForEachBand(h, [&](const TBand& band) {
      source.Read(band.Y0, band.Y1 - band.Y0, scratch_->Original);
      DownsampleRows(scratch_->Original, band.Y0, band.Y1, h, planes[s]);
    });
  }
}

TSsimulacra2Reference::~TSsimulacra2Reference() = default;

double TSsimulacra2Reference::Score(const TBitmap& distorted,
                                    const std::function<void(double)>& step) const {
  if (distorted.Width() != original_.Width() || distorted.Height() != original_.Height())
    throw std::invalid_argument("The pictures to compare differ in size");
  TScratch& work = *scratch_;
  // A band's share of the work: the scales after the first hold a quarter of the rows' samples
  // each time.
  double done = 0;
  const double total = static_cast<double>(original_.Width()) * original_.Height() * 4.0 / 3.0;
  double error = 0;
  for (std::size_t s = 0; s < sizes_.size(); ++s) {
    const auto [w, h] = sizes_[s];
    const TLinearSource original =
        s == 0 ? TLinearSource(original_) : TLinearSource(scaled_->Planes[s - 1]);
    const TLinearSource distortedRows =
        s == 0 ? TLinearSource(distorted) : TLinearSource(work.Next[(s - 1) % 2]);
    TRows3& next = work.Next[s % 2];
    if (s + 1 < sizes_.size()) {
      for (TRows& plane : next) plane.Reset((w + 1) / 2, 0, (h + 1) / 2);
    }
    std::array<TChannelSums, 3> sums{};
    const bool last = s + 1 == sizes_.size();
    // Each channel's sums take its rows in order, as whole planes would.
    ForEachBand(h, [&](const TBand& band) {
      if (step) step(done / total);
      original.Read(band.First(), band.Count(), work.Original);
      ToPositiveXYB(work.Original);
      distortedRows.Read(band.First(), band.Count(), work.Distorted);
      if (!last) DownsampleRows(work.Distorted, band.Y0, band.Y1, h, next);
      ToPositiveXYB(work.Distorted);
      for (std::size_t c = 0; c < 3; ++c)
        PoolBand(work.Original[c], work.Distorted[c], band, work.Maps, work.Blur, sums[c]);
      done += static_cast<double>(w) * (band.Y1 - band.Y0);
    });
    for (std::size_t c = 0; c < 3; ++c) {
      const TChannelErrors e = ChannelErrors(sums[c], w, h);
      for (std::size_t n = 0; n < 2; ++n) {
        const std::size_t i = ((c * kScales + s) * 2 + n) * 3;
        error += kWeights[i] * std::fabs(e.Ssim[n]) + kWeights[i + 1] * std::fabs(e.Artifact[n]) +
                 kWeights[i + 2] * std::fabs(e.DetailLost[n]);
      }
    }
  }
  return ScoreFromError(error);
}

std::uint64_t Ssimulacra2WorkingBytes(int width, int height) {
  const auto w = static_cast<std::uint64_t>(std::max(width, 0));
  const auto h = static_cast<std::uint64_t>(std::max(height, 0));
  // Three float planes a side, each scale a quarter of the one before: a third of the samples.
  const std::uint64_t scales = 2 * 3 * sizeof(float) * ((w + 1) / 2) * ((h + 1) / 2) * 4 / 3;
  // Both sides' three planes, six maps and the blur's rows, with the halo.
  const std::uint64_t band = (6 + 7) * sizeof(float) * w * (kBandRows + 2 * kBlurRadius);
  return scales + band;
}

double Ssimulacra2(const TBitmap& original, const TBitmap& distorted) {
  if (original.Width() != distorted.Width() || original.Height() != distorted.Height())
    throw std::invalid_argument("The pictures to compare differ in size");
  return TSsimulacra2Reference(original).Score(distorted);
}

}  // namespace qvl
