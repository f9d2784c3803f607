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
constexpr int kMinSide = 8;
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

// One float plane, rows contiguous.
struct TPlane {
  int W = 0, H = 0;
  std::vector<float> Data;

  TPlane() = default;
  TPlane(int w, int h) : W(w), H(h), Data(static_cast<std::size_t>(w) * h) {}
  // Makes the plane w x h, keeping its memory when the size is already that; the values are
  // whatever they were (every user overwrites them all).
  void Resize(int w, int h) {
    if (W == w && H == h) return;
    W = w;
    H = h;
    Data.resize(static_cast<std::size_t>(w) * h);
  }
  float* Row(int y) { return Data.data() + static_cast<std::size_t>(y) * W; }
  const float* Row(int y) const { return Data.data() + static_cast<std::size_t>(y) * W; }
};

using TPlanes3 = std::array<TPlane, 3>;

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

// Linear R, G, B planes of a BGR bitmap.
void LinearPlanes(const TBitmap& bitmap, TPlanes3& out) {
  const std::array<float, 256>& lut = LinearTable();
  for (TPlane& plane : out) plane.Resize(bitmap.Width(), bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* bgr = bitmap.ScanLine(y);
    float* r = out[0].Row(y);
    float* g = out[1].Row(y);
    float* b = out[2].Row(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      b[x] = lut[bgr[3 * x]];
      g[x] = lut[bgr[3 * x + 1]];
      r[x] = lut[bgr[3 * x + 2]];
    }
  }
}

// Half size (rounded up), each sample the mean of its 2x2 cell, edge samples repeated.
void Downsample(const TPlane& in, TPlane& out) {
  out.Resize((in.W + 1) / 2, (in.H + 1) / 2);
  for (int y = 0; y < out.H; ++y) {
    const float* r0 = in.Row(2 * y);
    const float* r1 = in.Row(std::min(2 * y + 1, in.H - 1));
    float* o = out.Row(y);
    for (int x = 0; x < out.W; ++x) {
      const int x1 = std::min(2 * x + 1, in.W - 1);
      o[x] = 0.25f * (r0[2 * x] + r0[x1] + r1[2 * x] + r1[x1]);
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
// plus 0.42, Y plus 0.01, B replaced by B - Y plus 0.55. Overwrites the planes.
void ToPositiveXYB(TPlanes3& planes) {
  constexpr float kBias = 0.0037930732552754493f;
  const float cbrtBias = CubeRoot(kBias);
  constexpr float m00 = 0.30f, m02 = 0.078f, m01 = 1.0f - m02 - m00;
  constexpr float m10 = 0.23f, m12 = 0.078f, m11 = 1.0f - m12 - m10;
  constexpr float m20 = 0.24342268924547819f, m21 = 0.20476744424496821f, m22 = 1.0f - m20 - m21;
  for (int y = 0; y < planes[0].H; ++y) {
    float* __restrict r = planes[0].Row(y);
    float* __restrict g = planes[1].Row(y);
    float* __restrict b = planes[2].Row(y);
    for (int x = 0; x < planes[0].W; ++x) {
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

// Separable Gaussian blur (sigma 1.5, 11 taps). Near the edges the taps that fall outside are
// left out and the remaining ones renormalised.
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

  void Run(const TPlane& in, TPlane& out) {
    temp_.Resize(in.W, in.H);
    out.Resize(in.W, in.H);
    for (int y = 0; y < in.H; ++y) Horizontal(in.Row(y), in.W, temp_.Row(y));
    for (int y = 0; y < in.H; ++y) Vertical(y, out.Row(y));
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

  void Vertical(int y, float* __restrict out) const {
    const int lo = std::max(y - kBlurRadius, 0), hi = std::min(y + kBlurRadius, temp_.H - 1);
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
  TPlane temp_;
};

void Multiply(const TPlane& a, const TPlane& b, TPlane& out) {
  out.Resize(a.W, a.H);
  const float* __restrict pa = a.Data.data();
  const float* __restrict pb = b.Data.data();
  float* __restrict po = out.Data.data();
  for (std::size_t i = 0; i < a.Data.size(); ++i) po[i] = pa[i] * pb[i];
}

double Fourth(double v) {
  v *= v;
  return v * v;
}

// The six pooled errors of one channel at one scale: SSIM error, artefact and lost detail,
// each as 1-norm and 4-norm, in that order per norm.
struct TChannelErrors {
  std::array<double, 2> Ssim{}, Artifact{}, DetailLost{};
};

// The distorted side's blurred statistics of one channel, and a product plane.
struct TDistortedMaps {
  TPlane Mu2, S22, S12, Product;
};

// One channel of the original at one scale: its XYB plane, the plane blurred (its local mean)
// and its square blurred.
struct TReferenceChannel {
  TPlane Plane, Mu, Square;
};

TChannelErrors PoolChannel(const TReferenceChannel& ref, const TPlane& b, TDistortedMaps& m,
                           TGaussianBlur& blur) {
  const TPlane& a = ref.Plane;
  blur.Run(b, m.Mu2);
  Multiply(b, b, m.Product);
  blur.Run(m.Product, m.S22);
  Multiply(a, b, m.Product);
  blur.Run(m.Product, m.S12);

  std::array<double, 6> sums{};
  for (int y = 0; y < a.H; ++y) {
    const float *ra = a.Row(y), *rb = b.Row(y), *mu1 = ref.Mu.Row(y), *mu2 = m.Mu2.Row(y);
    const float *s11 = ref.Square.Row(y), *s22 = m.S22.Row(y), *s12 = m.S12.Row(y);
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
  const double perPixel = 1.0 / (static_cast<double>(a.W) * a.H);
  TChannelErrors e;
  for (std::size_t i = 0; i < 3; ++i) {
    const double mean = sums[2 * i] * perPixel;
    const double norm4 = std::sqrt(std::sqrt(sums[2 * i + 1] * perPixel));
    std::array<double, 2>& target = i == 0 ? e.Ssim : i == 1 ? e.Artifact : e.DetailLost;
    target = {mean, norm4};
  }
  return e;
}

// Weighted sum of the pooled errors mapped to the score scale.
double ScoreFromError(double error) {
  error *= 0.9562382616834844;
  error = 2.326765642916932 * error - 0.020884521182843837 * error * error +
          6.248496625763138e-05 * error * error * error;
  return error > 0 ? 100.0 - 10.0 * std::pow(error, 0.6276336467831387) : 100.0;
}

// The linear planes of the next scale, taken before `planes` become XYB; none after the last.
void NextScale(const TPlanes3& planes, int scale, TPlanes3& next) {
  if (scale + 1 < kScales) {
    for (std::size_t c = 0; c < 3; ++c) Downsample(planes[c], next[c]);
  }
}

bool ScaleTooSmall(const TPlanes3& planes) {
  return planes[0].W < kMinSide || planes[0].H < kMinSide;
}

}  // namespace

struct TSsimulacra2Reference::TScale {
  std::array<TReferenceChannel, 3> Channels;
};

// The distorted side's planes, kept from one score to the next so that their memory is taken
// (and touched) once.
struct TSsimulacra2Reference::TScratch {
  std::vector<TPlanes3> Linear;  // the distorted picture at each scale, linear light, then XYB
  TGaussianBlur Blur;
  TDistortedMaps Maps;
};

TSsimulacra2Reference::TSsimulacra2Reference(const TBitmap& original)
    : width_(original.Width()), height_(original.Height()) {
  if (width_ < kMinSide || height_ < kMinSide)
    throw std::invalid_argument("The pictures to compare must be at least 8x8 pixels");
  TPlanes3 linear;
  LinearPlanes(original, linear);
  TGaussianBlur blur;
  TPlane product;
  for (int scale = 0; scale < kScales && !ScaleTooSmall(linear); ++scale) {
    TPlanes3 next;
    NextScale(linear, scale, next);
    ToPositiveXYB(linear);
    TScale& level = scales_.emplace_back();
    for (std::size_t c = 0; c < 3; ++c) {
      TReferenceChannel& channel = level.Channels[c];
      channel.Plane = std::move(linear[c]);
      blur.Run(channel.Plane, channel.Mu);
      Multiply(channel.Plane, channel.Plane, product);
      blur.Run(product, channel.Square);
    }
    linear = std::move(next);
  }
  scratch_ = std::make_unique<TScratch>();
}

TSsimulacra2Reference::~TSsimulacra2Reference() = default;

double TSsimulacra2Reference::Score(const TBitmap& distorted,
                                    const std::function<void(double)>& step) const {
  if (distorted.Width() != width_ || distorted.Height() != height_)
    throw std::invalid_argument("The pictures to compare differ in size");
  TScratch& work = *scratch_;
  work.Linear.resize(scales_.size());
  LinearPlanes(distorted, work.Linear[0]);
  double error = 0;
  const auto pieces = static_cast<double>(3 * scales_.size());
  for (std::size_t scale = 0; scale < scales_.size(); ++scale) {
    TPlanes3& linear = work.Linear[scale];
    if (scale + 1 < scales_.size())
      NextScale(linear, static_cast<int>(scale), work.Linear[scale + 1]);
    ToPositiveXYB(linear);
    for (std::size_t c = 0; c < 3; ++c) {
      if (step) step(static_cast<double>(3 * scale + c) / pieces);
      const TChannelErrors e =
          PoolChannel(scales_[scale].Channels[c], linear[c], work.Maps, work.Blur);
      for (std::size_t n = 0; n < 2; ++n) {
        const std::size_t i = ((c * kScales + scale) * 2 + n) * 3;
        error += kWeights[i] * std::fabs(e.Ssim[n]) + kWeights[i + 1] * std::fabs(e.Artifact[n]) +
                 kWeights[i + 2] * std::fabs(e.DetailLost[n]);
      }
    }
  }
  return ScoreFromError(error);
}

double Ssimulacra2(const TBitmap& original, const TBitmap& distorted) {
  if (original.Width() != distorted.Width() || original.Height() != distorted.Height())
    throw std::invalid_argument("The pictures to compare differ in size");
  return TSsimulacra2Reference(original).Score(distorted);
}

}  // namespace qvl
