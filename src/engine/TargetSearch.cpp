#include "engine/TargetSearch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/JPEGImage.h"
#include "engine/QuantTables.h"
#include "imaging/ResampleProc.h"

namespace qvl {

namespace {

constexpr int kBandMin = -50, kBandMax = 50;

int ClampQuality(int q) { return std::clamp(q, 1, 100); }

int BandAverage(const TEqualizerBands& bands) {
  return RoundHalfEven((bands[0] + bands[1] + bands[2]) / 3.0);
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
  std::size_t Bytes() const { return bytes_; }
  bool Fits() const { return levels_.has_value() && below_; }

 private:
  std::optional<TJPEGProfile> levels_;
  std::size_t bytes_ = 0;
  bool below_ = false;
};

}  // namespace

TLevelLadder::TLevelLadder(const TJPEGProfile& start) : start_(start) {
  const auto [low, high] = std::minmax_element(start.Base.QualityEqualizerBand.begin(),
                                               start.Base.QualityEqualizerBand.end());
  const bool bands = start.EqualizerFullControl != 0;
  lumaDown_ = bands ? kBandMin - *high : 1 - start.Base.LumQuality;
  lumaUp_ = bands ? kBandMax - *low : 100 - start.Base.LumQuality;
  chromaDown_ = 1 - start.Base.ChromQuality;
  chromaUp_ = 100 - start.Base.ChromQuality;
  const bool grey = start.Grayscale != 0;
  lowest_ = grey ? lumaDown_ : lumaDown_ + chromaDown_;
  highest_ = grey ? lumaUp_ : lumaUp_ + chromaUp_;
}

TLevelLadder::TShift TLevelLadder::ShiftAt(int step) const {
  if (start_.Grayscale != 0) return {step, step};
  if (step >= 0) {
    return {std::min(lumaUp_, std::max((step + 1) / 2, step - chromaUp_)),
            std::min(chromaUp_, std::max(step / 2, step - lumaUp_))};
  }
  const int down = -step;
  return {-std::min(-lumaDown_, std::max(down / 2, down + chromaDown_)),
          -std::min(-chromaDown_, std::max((down + 1) / 2, down + lumaDown_))};
}

TJPEGProfile TLevelLadder::At(int step) const {
  const TShift shift = ShiftAt(step);
  TJPEGProfile p = start_;
  std::array<int, kEqualizerBands> bands = BandsOf(start_);
  int lum = start_.Base.LumQuality;
  if (start_.EqualizerFullControl != 0) {
    for (int& b : bands) b += shift.Luma;
  } else {
    lum += shift.Luma;
  }
  StoreLevels(p, lum, start_.Base.ChromQuality + shift.Chroma, bands);
  return p;
}

std::size_t TargetBytes(const TJPEGImage& image) {
  if (image.TargetKind == kTargetSize && image.TargetSize > 0)
    return static_cast<std::size_t>(image.TargetSize) * 1024;
  if (image.TargetRatio <= 0) return 0;
  const double pictureBytes = static_cast<double>(image.RatioOf(1));
  return static_cast<std::size_t>(pictureBytes / image.TargetRatio);
}

double TargetShortfallPercent(int tolerancePercent) { return std::clamp(tolerancePercent, 0, 3); }

namespace {

// A search should land near the middle of the accepted band, so a pass that lands there by
// interpolation ends it.
constexpr double kAimInBand = 0.5;
// The size of a file grows about as the power 1.1 of the inverse quality scale, so the
// logarithm of the size is close to a line over the logarithm of the scale (Position); later
// steps measure the slope.
constexpr double kLevelSlope = 1.1;
// Bands 1 to 4 raised by one lower their table entries by about 1.3 % (the logarithm of the
// scale by 0.013).
constexpr double kBandEntryShift = 0.013;
// Two results on one side of the target whose sizes differ by much less than the row's slope
// says are too close to extrapolate from: the row's slope is used instead.
constexpr double kLeastSlopeShare = 0.3;
// How much further each extrapolation from the same side reaches than the one before.
constexpr double kReach = 0.5;
// Only a ladder whose sizes do not grow with the levels could take more passes than this.
constexpr int kMaxPasses = 32;

// A row of steps the search moves on: the profile of each step, and where it stands on a scale
// over which the logarithm of the size grows about as a straight line.
struct TStepRow {
  int Lowest = 0, Highest = 0;
  std::function<TJPEGProfile(int)> At;
  std::function<double(int)> Position;
  double Slope = 1;  // the expected growth of the size's logarithm per unit of Position
};

// The steps tried so far, as the bracket around the target: the highest step known at or
// below it and the lowest step known above it (one beyond the row while none is known).
class TBracket {
 public:
  explicit TBracket(const TStepRow& row)
      : row_(row), below_{row.Lowest - 1, 0, 0}, above_{row.Highest + 1, 0, 0} {}

  // Records a pass of `bytes` at `step`, which lies inside the bracket.
  void Add(int step, std::size_t bytes, bool fits) {
    const TPoint point{step, row_.Position(step), std::log(static_cast<double>(bytes))};
    (fits ? below_ : above_) = point;
    (fits ? knowsBelow_ : knowsAbove_) = true;
    sameSide_ = fits == lastFits_ ? sameSide_ + 1 : 1;
    lastFits_ = fits;
    older_ = last_;
    last_ = point;
    ++count_;
  }
  bool Closed() const { return above_.Step - below_.Step <= 1; }
  bool KnowsBothSides() const { return knowsBelow_ && knowsAbove_; }
  int Below() const { return below_.Step; }
  double SlopeAcross() const { return Slope(below_, above_); }

  // The next step to try, strictly inside the bracket: where the logarithm of the size, drawn
  // as a line over the position through the two results around the target (or the last two,
  // or the last one with the row's slope), meets the aim; halfway across the bracket when one
  // side has moved three times in a row, so that a bent size curve cannot slow it down.
  int Next(double lnAim) const {
    const int low = below_.Step + 1, high = above_.Step - 1;
    if (sameSide_ >= 3 && KnowsBothSides()) return low + (high - low) / 2;
    if (KnowsBothSides()) return NearestStep(Across(below_, above_, lnAim), low, high);
    double guess = 0;
    if (count_ >= 2 && Slope(older_, last_) > row_.Slope * kLeastSlopeShare) {
      guess = Across(older_, last_, lnAim);
    } else {
      guess = last_.X + (lnAim - last_.LnBytes) / row_.Slope;
    }
    // A side that keeps moving reaches further each time, so that a bent size curve is
    // crossed soon.
    guess = last_.X + (guess - last_.X) * (1 + kReach * (sameSide_ - 1));
    return NearestStep(guess, low, high);
  }

 private:
  struct TPoint {
    int Step;
    double X, LnBytes;
  };
  static double Slope(const TPoint& a, const TPoint& b) {
    return a.X == b.X ? 0 : (b.LnBytes - a.LnBytes) / (b.X - a.X);
  }
  static double Across(const TPoint& a, const TPoint& b, double lnAim) {
    return a.X + (lnAim - a.LnBytes) * (b.X - a.X) / (b.LnBytes - a.LnBytes);
  }
  // The step of low..high whose position is nearest to `x` (positions grow with the step).
  int NearestStep(double x, int low, int high) const {
    int first = low, last = high;
    while (first < last) {
      const int mid = first + (last - first) / 2;
      if (row_.Position(mid) < x) {
        first = mid + 1;
      } else {
        last = mid;
      }
    }
    if (first > low && x - row_.Position(first - 1) < row_.Position(first) - x) return first - 1;
    return first;
  }

  const TStepRow& row_;
  TPoint below_, above_;
  TPoint last_{0, 0, 0}, older_{0, 0, 0};
  bool knowsBelow_ = false, knowsAbove_ = false;
  bool lastFits_ = false;
  int sameSide_ = 0, count_ = 0;
};

// What one row's search found.
struct TRowEnd {
  bool Produced = true;  // false: a pass produced nothing
  bool Gap = false;      // two neighbouring steps hold the target between them, unlanded
  int Below = 0;         // the highest step at or below the target then
  double Slope = 0;      // the growth of the size's logarithm across that gap, per position
};

// The bounds of the accepted band and the aim inside it, in bytes.
struct TBand {
  std::size_t Target = 0;
  double Least = 0, LnAim = 0;
};

// Searches one row from `start`; `seed` (when not below the row) is a step already known to fit
// with `seedBytes`. Every pass goes to `kept`.
TRowEnd SearchRow(TJPEGImage& image, const std::function<std::size_t()>& passSize,
                  const TStepRow& row, int start, const TBand& band, TKeptPass& kept,
                  int seed = INT_MIN, std::size_t seedBytes = 0) {
  TBracket bracket(row);
  if (seed >= row.Lowest) bracket.Add(seed, seedBytes, true);
  int step = std::clamp(start, row.Lowest, row.Highest);
  while (image.IterationNumber < kMaxPasses) {
    if (seed >= row.Lowest && bracket.Closed()) break;
    image.CurrentProfile = row.At(step);
    ++image.IterationNumber;
    const std::size_t bytes = passSize();
    if (bytes == 0) return {false};
    const bool fits = bytes <= band.Target;
    kept.Consider(image.CurrentProfile, bytes, fits);
    if (fits && bytes >= band.Least) return {};  // landed
    bracket.Add(step, bytes, fits);
    if (bracket.Closed()) break;
    step = bracket.Next(band.LnAim);
  }
  TRowEnd end;
  end.Gap = bracket.KnowsBothSides() && bracket.Closed();
  end.Below = bracket.Below();
  if (end.Gap) end.Slope = bracket.SlopeAcross();
  return end;
}

// The logarithm of the inverse quality scale of a level (1..100), or of the bands' average.
double ScalePosition(int level, TTableKind kind) {
  return -std::log(std::max(QualityScale(level, kind), 1));
}

TStepRow LevelRow(const TLevelLadder& ladder) {
  TStepRow row;
  row.Lowest = ladder.Lowest();
  row.Highest = ladder.Highest();
  row.At = [&ladder](int step) { return ladder.At(step); };
  row.Position = [&ladder](int step) {
    const TJPEGProfile p = ladder.At(step);
    const int luma = p.EqualizerFullControl != 0
                         ? std::clamp(BandAverage(p.Base.QualityEqualizerBand) + 50, 1, 100)
                         : p.Base.LumQuality;
    const double lumaPosition = ScalePosition(luma, TTableKind::Luma);
    if (p.Grayscale != 0) return lumaPosition;
    return (2 * lumaPosition + ScalePosition(p.Base.ChromQuality, TTableKind::Chroma)) / 3;
  };
  row.Slope = kLevelSlope;
  return row;
}

// The fine row across a luma step: the chroma level of `levels` raised step by step up to 100,
// luma left as it is. A chroma level moves the size by far less than a luma level.
TStepRow ChromaRow(const TJPEGProfile& levels) {
  TStepRow row;
  row.Highest = 100 - levels.Base.ChromQuality;
  row.At = [levels](int step) {
    TJPEGProfile p = levels;
    p.Base.ChromQuality = static_cast<std::uint8_t>(ClampQuality(p.Base.ChromQuality + step));
    return p;
  };
  const int chroma = levels.Base.ChromQuality;
  row.Position = [chroma](int step) {
    return ScalePosition(ClampQuality(chroma + step), TTableKind::Chroma) / 3;
  };
  row.Slope = kLevelSlope;
  return row;
}

// The fine row between two neighbouring levels: the luma bands of `levels` above the DC band
// raised one at a time, the highest frequencies first, so that step 4 raises all four by one
// (each held to 50); each step moves a few table entries, far fewer than a level does. The DC
// band stays: its entry alone moves the size as much as a level. Positions are on the level
// row's scale, where `slope` was measured.
TStepRow BandRow(const TJPEGProfile& levels, double slope) {
  constexpr int kFineBands = kEqualizerBands - 1;
  TStepRow row;
  const int lowestBand = *std::min_element(levels.Base.QualityEqualizerBand.begin() + 1,
                                           levels.Base.QualityEqualizerBand.end());
  row.Highest = kFineBands * (kBandMax - lowestBand);
  row.At = [levels](int step) {
    TJPEGProfile p = levels;
    for (int k = 1; k < kEqualizerBands; ++k) {
      std::int8_t& band = p.Base.QualityEqualizerBand[k];
      band = static_cast<std::int8_t>(std::min(band + (step + k - 1) / kFineBands, kBandMax));
    }
    return p;
  };
  row.Position = [](int step) { return kBandEntryShift * step / kFineBands; };
  row.Slope = slope > 0 ? slope : kLevelSlope;
  return row;
}

}  // namespace

std::optional<TJPEGProfile> SearchLevels(TJPEGImage& image,
                                         const std::function<std::size_t()>& passSize) {
  TBand band;
  band.Target = TargetBytes(image);
  band.Least = band.Target * (1 - TargetShortfallPercent(image.TolerancePercent) * 0.01);
  band.LnAim = std::log(std::max(1.0, band.Target - (band.Target - band.Least) * kAimInBand));
  InitialLevels(image.CurrentProfile);
  const TLevelLadder ladder(image.CurrentProfile);
  TKeptPass kept;
  image.IterationNumber = 0;
  const TRowEnd levels = SearchRow(image, passSize, LevelRow(ladder), 0, band, kept);
  if (!levels.Produced) return std::nullopt;
  // Two neighbouring steps hold the target between them: a luma step is crossed by raising
  // chroma alone; a chroma step (or a grey picture's step, or a gap the chroma row left) by
  // raising the luma bands; with full control the bands are the luma levels already.
  if (!levels.Gap) return kept.Levels();
  const bool lumaStep =
      ladder.At(levels.Below + 1).Base.ChromQuality == ladder.At(levels.Below).Base.ChromQuality;
  for (const bool chroma : {true, false}) {
    if (!kept.Fits() || kept.Bytes() >= band.Least) break;
    const TJPEGProfile below = *kept.Levels();
    if (chroma && (!lumaStep || below.Grayscale != 0)) continue;
    if (!chroma && below.EqualizerFullControl != 0) break;
    const TStepRow row = chroma ? ChromaRow(below) : BandRow(below, levels.Slope);
    const double shift = (band.LnAim - std::log(static_cast<double>(kept.Bytes()))) / row.Slope;
    int start = 1;
    while (start < row.Highest && row.Position(start) - row.Position(0) < shift) ++start;
    if (!SearchRow(image, passSize, row, start, band, kept, 0, kept.Bytes()).Produced)
      return std::nullopt;
  }
  return kept.Levels();
}

namespace {

// A picture scaled down for a size target it could not reach is first tried at this share of
// the side lengths the smallest result's size suggests, so that it mostly fits at once.
constexpr double kScaleMargin = 0.98;
constexpr int kMaxScalings = 4;
constexpr double kScalePrecision = 1.02;  // of the side lengths
// Method 3 averages areas when it reduces; the fidelity of a profile's resize by default.
constexpr int kScaleFidelity = 256;

std::string TargetMissedNote(std::size_t bytes, std::size_t target) {
  char text[200];
  std::snprintf(text, sizeof text,
                "The target of %zu bytes could not be reached: the smallest result has %zu "
                "bytes, %.1f %% above it",
                target, bytes,
                (static_cast<double>(bytes) / static_cast<double>(target) - 1) * 100);
  return text;
}

std::string ScaledNote(const TBitmap& from, const TBitmap& to) {
  return "The picture was scaled down from " + std::to_string(from.Width()) + " x " +
         std::to_string(from.Height()) + " to " + std::to_string(to.Width()) + " x " +
         std::to_string(to.Height()) + " pixels to reach the size target";
}

// The picture scaled by the side factor `factor` (below 1), at least 1 pixel on a side.
TBitmap ScaledDown(const TBitmap& picture, double factor) {
  const int width = std::max(1, static_cast<int>(picture.Width() * factor));
  const int height = std::max(1, static_cast<int>(picture.Height() * factor));
  TBitmap scaled(width, height);
  ResampleBitmap(picture, scaled, kMethodBicubicHQ, kScaleFidelity);
  return scaled;
}

}  // namespace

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

  try {
    SearchAndCompress(requested, previousFinal);
    const std::size_t target = TargetBytes(*this);
    if (ScaleDownToTarget != 0 && TargetKind == kTargetSize && HasJPEG() &&
        CompressedSize() > target) {
      // The largest scale (within 2 %) whose smallest levels fit, found by passes at those
      // levels only; then the search runs on the picture at that scale.
      TJPEGProfile smallest = requested;
      InitialLevels(smallest);
      const TLevelLadder ladder(smallest);
      smallest = ladder.At(ladder.Lowest());
      const TBitmap* outside = sourceBitmap_;
      TBitmap own;
      if (outside == nullptr || outside->Empty()) own = std::move(bitmap_);
      const TBitmap& original = own.Empty() ? *outside : own;
      sourceBitmap_ = nullptr;
      const auto fits = [&](double factor, std::size_t& bytes) {
        bitmap_ = ScaledDown(original, factor);
        colorCount_ = -1;
        CurrentProfile = smallest;
        TPassCache cache;
        bytes = PassSize(cache);
        return bytes <= target;
      };
      double low = 0, high = 1;
      std::size_t bytes = CompressedSize();
      for (int i = 0; i < kMaxScalings && low == 0; ++i) {
        const double factor = high * kScaleMargin *
                              std::sqrt(static_cast<double>(target) / static_cast<double>(bytes));
        (fits(factor, bytes) ? low : high) = factor;
      }
      while (low > 0 && high / low > kScalePrecision) {
        const double middle = std::sqrt(low * high);
        (fits(middle, bytes) ? low : high) = middle;
      }
      if (low > 0) {
        bitmap_ = ScaledDown(original, low);
        ResultNotes.push_back(ScaledNote(original, bitmap_));
        TargetRatio = SizeTargetRatio(bitmap_.Width(), bitmap_.Height(), TargetSize);
        SearchAndCompress(requested, previousFinal);
      } else {
        // No scale fitted: the picture stays as it was.
        bitmap_ = std::move(own);
        sourceBitmap_ = outside;
      }
    }
    if (HasJPEG() && CompressedSize() > target)
      ResultNotes.push_back(TargetMissedNote(CompressedSize(), target));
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

void TJPEGImage::SearchAndCompress(const TJPEGProfile& requested,
                                   const TJPEGProfile& previousFinal) {
  CurrentProfile = requested;
  if (IsCloseRequest(requested, LastProfile)) {
    CurrentProfile.Base.LumQuality = previousFinal.Base.LumQuality;
    CurrentProfile.Base.ChromQuality = previousFinal.Base.ChromQuality;
    if (requested.EqualizerFullControl)
      CurrentProfile.Base.QualityEqualizerBand = previousFinal.Base.QualityEqualizerBand;
  }
  // Every candidate is sized from one DCT computation without being entropy-coded; only the
  // levels kept are coded, as the search's last pass.
  TPassCache cache;
  const std::optional<TJPEGProfile> levels = SearchLevels(*this, [this, &cache] {
    searchProgressPass_ = std::min(IterationNumber, IterationLimit);
    const std::size_t bytes = PassSize(cache);
    ReportProgress(TProgressStage::Running, 100);
    return bytes;
  });
  cache.Sizes.reset();  // the last pass needs the DCT output only
  if (!levels.has_value()) {
    data_ = std::make_shared<TJPEGData>();
    return;
  }
  CurrentProfile = *levels;
  searchProgressPass_ = IterationLimit;
  CompressPass(&cache.DCT);
}

}  // namespace qvl
