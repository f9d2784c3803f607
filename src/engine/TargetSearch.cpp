#include "engine/TargetSearch.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/JPEGImage.h"

namespace qvl {

namespace {

constexpr int kBandMin = -50, kBandMax = 50;

int ClampQuality(int q) { return std::clamp(q, 1, 100); }

int BandAverage(const TEqualizerBands& bands) {
  return RoundHalfEven((bands[0] + bands[1] + bands[2]) / 3.0);
}

bool LowBandsAtEnds(const TEqualizerBands& bands) {
  for (int k = 0; k < 3; ++k) {
    if (bands[k] != kBandMin && bands[k] != kBandMax) return false;
  }
  return true;
}

void AddToBands(std::array<int, kEqualizerBands>& bands, int step) {
  for (int& b : bands) b += step;
}

std::array<int, kEqualizerBands> BandsOf(const TJPEGProfile& p) {
  std::array<int, kEqualizerBands> bands{};
  for (int k = 0; k < kEqualizerBands; ++k) bands[k] = p.Base.QualityEqualizerBand[k];
  return bands;
}

void StoreLevels(TJPEGProfile& p, int lum, int chrom,
                 const std::array<int, kEqualizerBands>& bands) {
  p.Base.LumQuality = static_cast<std::uint8_t>(ClampQuality(lum));
  p.Base.ChromQuality = static_cast<std::uint8_t>(ClampQuality(chrom));
  for (int k = 0; k < kEqualizerBands; ++k) {
    p.Base.QualityEqualizerBand[k] =
        static_cast<std::int8_t>(std::clamp(bands[k], kBandMin, kBandMax));
  }
}

// A step that would carry a level near its end by more than 8 is cut to 65 %.
void Damp(int& level, int& step) {
  if ((level < 12 && step < -8) || (level > 92 && step > 8)) {
    const int damped = RoundHalfEven(step * 0.65);
    level = level - step + damped;
    step = damped;
  }
}

// Clamps `level` into lo..hi and changes `step` by the same amount.
void ClampWithStep(int& level, int& step, int lo, int hi) {
  const int clamped = std::clamp(level, lo, std::max(lo, hi));
  step += clamped - level;
  level = clamped;
}

int ScaledStep(int previous, double factor, int dir) {
  return RoundHalfEven(std::fabs(previous * factor)) * dir;
}

void AdjustLevelsAndBands(TJPEGProfile& p, TSearchState& s, int dir, double factor) {
  int lum = p.Base.LumQuality, chrom = p.Base.ChromQuality;
  std::array<int, kEqualizerBands> bands = BandsOf(p);
  if (s.FirstAdjust) {
    s.StepL = 4 * dir;
  } else {
    if (s.PrevDir != dir && s.StepL != 0) {
      if (s.PrevDir >= 0) {
        s.LumHi = lum - 1;
        s.ChromHi = chrom - 1;
      } else {
        s.LumLo = lum + 1;
        s.ChromLo = chrom + 1;
      }
    }
    s.StepL = ScaledStep(s.StepL, factor, dir);
    // A band step, once started, keeps following the search in every later adjustment.
    if (s.StepB != 0) {
      s.StepB = ScaledStep(s.StepB, factor, dir);
    } else if (s.StepL == 0) {
      s.StepB = 3 * dir;
    }
  }
  s.StepC = s.StepL;
  lum += s.StepL;
  chrom += s.StepC;
  if (s.StepB != 0) {
    s.Saturated = LowBandsAtEnds(p.Base.QualityEqualizerBand);
    AddToBands(bands, s.StepB);
  }
  ClampWithStep(lum, s.StepL, s.LumLo, s.LumHi);
  ClampWithStep(chrom, s.StepC, s.ChromLo, s.ChromHi);
  Damp(lum, s.StepL);
  Damp(chrom, s.StepC);
  StoreLevels(p, lum, chrom, bands);
}

// Full control: the bands drive luma, the chroma quality drives chroma.
void AdjustFullControl(TJPEGProfile& p, TSearchState& s, int dir, double factor) {
  int chrom = p.Base.ChromQuality;
  std::array<int, kEqualizerBands> bands = BandsOf(p);
  if (s.FirstAdjust) {
    s.StepL = s.StepC = 4 * dir;
  } else {
    s.StepL = ScaledStep(s.StepL, factor, dir);
    s.StepC = ScaledStep(s.StepC, factor, dir);
  }
  s.Saturated = LowBandsAtEnds(p.Base.QualityEqualizerBand) && (chrom == 1 || chrom == 100);
  AddToBands(bands, s.StepL);
  chrom += s.StepC;
  const int before = RoundHalfEven((bands[0] + bands[1] + bands[2]) / 3.0);
  for (int& b : bands) b = std::clamp(b, kBandMin, kBandMax);
  const int after = RoundHalfEven((bands[0] + bands[1] + bands[2]) / 3.0);
  s.StepL += after - before;
  if ((after < -38 && s.StepL < -8) || (after > 42 && s.StepL > 8)) {
    const int damped = RoundHalfEven(s.StepL * 0.65);
    AddToBands(bands, damped - s.StepL);
    s.StepL = damped;
  }
  ClampWithStep(chrom, s.StepC, 1, 100);
  Damp(chrom, s.StepC);
  StoreLevels(p, p.Base.LumQuality, chrom, bands);
}

}  // namespace

float SizeTargetRatio(int width, int height, std::int32_t kilobytes) {
  return static_cast<float>(
      RoundHalfEven(static_cast<double>(width) * height * 3 / (kilobytes * 1024.0)));
}

int SearchProgress(int n, int M, int p) {
  const int c = RoundHalfEven(M * 0.67);
  if (c >= 1 && n <= c) return static_cast<int>(((n - 1.0) / c + p * 0.01 / c) * 90);
  if (M - c <= 0) return p;
  return static_cast<int>(((n - c - 1.0) / (M - c) + p * 0.01 / (M - c)) * 10) + 90;
}

bool IsCloseRequest(const TJPEGProfile& p, const TJPEGProfile& last) {
  if (last.ComprRatio == 0) return false;
  if (std::fabs(p.ComprRatio - last.ComprRatio) > 0.2f * p.ComprRatio) return false;
  if (std::abs(p.Base.LumQuality - last.Base.LumQuality) > 20) return false;
  if (std::abs(p.Base.ChromQuality - last.Base.ChromQuality) > 20) return false;
  if (p.Grayscale != last.Grayscale || p.EqualizerFullControl != last.EqualizerFullControl ||
      p.Precision != last.Precision) {
    return false;
  }
  if (p.EqualizerFullControl) {
    const int f = std::max(BandAverage(p.Base.QualityEqualizerBand), 1);
    for (int k = 0; k < 3; ++k) {
      if (std::abs(last.Base.QualityEqualizerBand[k] - f) > 10) return false;
    }
  }
  return true;
}

void InitialLevels(TJPEGProfile& p) {
  int lum = p.Base.LumQuality, chrom = p.Base.ChromQuality;
  std::array<int, kEqualizerBands> bands = BandsOf(p);
  if (!p.EqualizerFullControl) {
    const int lo = std::max(lum + RoundHalfEven((chrom - lum) * 0.25), 1);
    const int b = lum + RoundHalfEven((chrom - lum) * 0.3);
    const int newLum = RoundHalfEven(static_cast<double>(b) * lum / lo);
    chrom = RoundHalfEven(static_cast<double>(b) * chrom / lo);
    lum = newLum;
  } else {
    const int a = RoundHalfEven((bands[0] + bands[1] + bands[2] + 150) / 3.0);
    for (int& band : bands)
      band = RoundHalfEven(static_cast<double>(a) * (band + 50) / std::max(a, 1)) - 50;
    chrom = RoundHalfEven(static_cast<double>(a) * chrom / std::max(a, 1));
  }
  StoreLevels(p, lum, chrom, bands);
}

void AdjustLevels(TJPEGProfile& p, TSearchState& s, float achieved, float previous, float target) {
  const int dir = achieved >= target ? 1 : -1;
  if (s.FirstAdjust) s.PrevDir = dir;
  if (achieved == previous) previous -= 0.01f;
  const double error = std::fabs(target - achieved);
  const double factor = std::min(error / std::fabs(achieved - previous), 5.0);
  if (p.EqualizerFullControl) {
    AdjustFullControl(p, s, dir, factor);
  } else {
    AdjustLevelsAndBands(p, s, dir, factor);
  }
  s.PrevDir = dir;
  s.FirstAdjust = false;
}

bool SearchDone(int i, int limit, const TSearchState& state, float achieved, float target,
                float tolerance) {
  const float error = std::fabs(target - achieved);
  if (i == limit) return true;
  if (state.StepL == 0 && state.StepC == 0 && state.Saturated) return true;
  if (achieved > target && error < tolerance) return true;
  if (error >= tolerance) return false;
  // Inside the tolerance but above the target size: improve only in the early iterations.
  return i > limit - 4;
}

namespace {

// The pass a search keeps: the largest result at or below the target size, or, while there is
// none, the smallest result above it. Of equal results the later one.
class TKeptPass {
 public:
  void Consider(const TJPEGProfile& levels, std::size_t bytes, bool atOrBelowTarget) {
    const bool better = !levels_.has_value() || (atOrBelowTarget && !below_) ||
                        (atOrBelowTarget == below_ && (below_ ? bytes >= bytes_ : bytes <= bytes_));
    if (!better) return;
    levels_ = levels;
    bytes_ = bytes;
    below_ = atOrBelowTarget;
  }
  const std::optional<TJPEGProfile>& Levels() const { return levels_; }

 private:
  std::optional<TJPEGProfile> levels_;
  std::size_t bytes_ = 0;
  bool below_ = false;
};

}  // namespace

std::optional<TJPEGProfile> SearchLevels(TJPEGImage& image,
                                         const std::function<std::size_t()>& passSize) {
  const float target = image.TargetRatio;
  const float tolerance = image.TolerancePercent * target * 0.01f;
  TSearchState state;
  TKeptPass kept;
  float achieved = 0, previous = 0;
  image.IterationNumber = 0;
  for (int i = 0;;) {
    if (i == 0) {
      InitialLevels(image.CurrentProfile);
    } else {
      AdjustLevels(image.CurrentProfile, state, achieved, previous, target);
    }
    ++i;
    if (state.StepL != 0 || state.StepC != 0 || state.StepB != 0 || i == 1) {
      ++image.IterationNumber;
      const std::size_t bytes = passSize();
      if (bytes == 0) return std::nullopt;
      previous = achieved;
      achieved = image.RatioOf(bytes);
      kept.Consider(image.CurrentProfile, bytes, achieved >= target);
    }
    if (SearchDone(i, image.IterationLimit, state, achieved, target, tolerance)) break;
  }
  return kept.Levels();
}

void TJPEGImage::CompressToTarget() {
  // A size target is the size of the file as written, so its ratio follows the picture as it is
  // compressed: a resize since the target was set (a profile's, or the user's) changes it.
  const TBitmap& picture = PictureToCompress();
  if (TargetKind == kTargetSize && TargetSize > 0 && !picture.Empty()) {
    TargetRatio = SizeTargetRatio(picture.Width(), picture.Height(), TargetSize);
  } else if (TargetRatio == 0) {
    SetTargetSize(TargetSize);
  }
  const TJPEGProfile requested = GetProfile(*this);
  const TJPEGProfile previousFinal = CurrentProfile;
  const std::shared_ptr<TJPEGData> kept = data_;
  Searching = true;
  lastSearchPercent_ = -1;

  CurrentProfile = requested;
  if (IsCloseRequest(requested, LastProfile)) {
    CurrentProfile.Base.LumQuality = previousFinal.Base.LumQuality;
    CurrentProfile.Base.ChromQuality = previousFinal.Base.ChromQuality;
    if (requested.EqualizerFullControl)
      CurrentProfile.Base.QualityEqualizerBand = previousFinal.Base.QualityEqualizerBand;
  }

  try {
    // Every candidate is sized from one DCT computation without being entropy-coded; only
    // the levels kept are coded, as the search's last pass.
    TPassCache cache;
    const std::optional<TJPEGProfile> levels = SearchLevels(*this, [this, &cache] {
      searchProgressPass_ = IterationNumber;
      const std::size_t bytes = PassSize(cache);
      ReportProgress(TProgressStage::Running, 100);
      return bytes;
    });
    cache.Sizes.reset();  // the last pass needs the DCT output only
    if (levels.has_value()) {
      CurrentProfile = *levels;
      searchProgressPass_ = IterationLimit;
      CompressPass(&cache.DCT);
    } else {
      data_ = std::make_shared<TJPEGData>();
    }
    LastProfile = requested;
  } catch (const Abort&) {
    data_ = kept;
    Searching = false;
    throw;
  } catch (const std::exception& error) {
    data_ = kept;
    LastError = error.what();
  }
  Searching = false;
}

}  // namespace qvl
