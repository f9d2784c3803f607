/*
 * Finds, by bisection over one offset added to every quality level, the smallest JPEG whose
 * Ssimulacra2 score reaches a target. CompressToQuality drives it: QualityOffsetRange and
 * FirstQualityOffset bound and seed the offset, and BisectQuality calls back for each probe. Each
 * probe builds its profile with QualityCandidate, runs a real compression pass, decodes it with
 * DecodeResultPixels and scores it; KeptQualityProbe then picks the result. TQualityProgress takes
 * over the image's progress handler for the search, so all probes report as one running
 * percentage.
 */
#include "engine/QualitySearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "base/Rounding.h"
#include "engine/JPEGImage.h"
#include "engine/JPEGReader.h"
#include "imaging/Ssimulacra2.h"

namespace qvl {

namespace {

constexpr int kLevelMin = 1, kLevelMax = 100;
constexpr int kBandMin = -50, kBandMax = 50;
constexpr int kBandLevel = 50;  // a band's value plus this is its level in full control
constexpr int kReadRows = 16;

// A level the search moves: its value and its range.
struct TMovedLevel {
  int Value, Lowest, Highest;
};

std::vector<TMovedLevel> MovedLevels(const TJPEGProfile& p) {
  std::vector<TMovedLevel> levels;
  if (p.EqualizerFullControl != 0) {
    for (const std::int8_t band : p.Base.QualityEqualizerBand)
      levels.push_back({band + kBandLevel, kBandMin + kBandLevel, kBandMax + kBandLevel});
  } else {
    levels.push_back({p.Base.LumQuality, kLevelMin, kLevelMax});
  }
  if (p.Grayscale == 0) levels.push_back({p.Base.ChromQuality, kLevelMin, kLevelMax});
  return levels;
}

std::uint8_t MovedQuality(int level, int offset) {
  return static_cast<std::uint8_t>(std::clamp(level + offset, kLevelMin, kLevelMax));
}

// In full control this is the bands' mean, rounded half to even, as a level: bands 10, 10, 11, 11,
// 10 sum to 52, and the mean 10.4 rounds to 10, giving level 60.
int LumaLevel(const TJPEGProfile& p) {
  if (p.EqualizerFullControl == 0) return p.Base.LumQuality;
  int sum = 0;
  for (const std::int8_t band : p.Base.QualityEqualizerBand) sum += band;
  return RoundHalfEven(static_cast<double>(sum) / kEqualizerBands) + kBandLevel;
}

// An estimate of the probe count, used only to spread progress. For range -49..50 the span is 100,
// log2 is 6.6, so 2 + 6 = 8 probes; the estimate is capped by the iteration limit, taken as at
// least 1.
int ExpectedProbes(TOffsetRange range, int limit) {
  const int span = range.Highest - range.Lowest + 1;
  const int bisection = 2 + static_cast<int>(std::floor(std::log2(std::max(span, 1))));
  return std::clamp(bisection, 1, std::max(limit, 1));
}

// Progress of a quality search: each probe's pass fills the first half of the probe's share
// and its scoring the second; the image's own handler gets the overall percentage. The image's
// handler is put back when the search ends.
class TQualityProgress {
 public:
  // Moves the image's handler out and installs one that captures this, which is why copying is
  // deleted. The destructor puts the handler back on every exit from the search, including throws.
  TQualityProgress(TJPEGImage& image, int expectedProbes)
      : image_(image), outer_(std::move(image.OnProgress)), expected_(expectedProbes) {
    image_.OnProgress = [this](TJPEGImage& sender, TProgressStage stage, int percent) {
      Forward(sender, stage, percent);
    };
  }
  ~TQualityProgress() { image_.OnProgress = std::move(outer_); }
  TQualityProgress(const TQualityProgress&) = delete;
  TQualityProgress& operator=(const TQualityProgress&) = delete;

  void StartProbe(int probe) {
    probe_ = probe;
    scoring_ = false;
  }
  void StartScoring() { scoring_ = true; }
  void Finish() {
    if (outer_) outer_(image_, TProgressStage::Ending, 100);
  }

 private:
  void Forward(TJPEGImage& sender, TProgressStage stage, int percent) {
    if (!outer_) return;
    // A pass that fails reports its end at 0: that goes out as it is.
    if (stage == TProgressStage::Ending && percent == 0) {
      outer_(sender, stage, 0);
      return;
    }
    // Within a probe the pass covers 0..50 and scoring 50..100. With 8 expected probes, probe 3
    // scoring at 40 % gives local 70 and overall (200 + 70) / 8 = 33. The cap at 99 leaves 100 to
    // Finish and also holds when the probes outnumber the estimate.
    const double local = scoring_ ? 50 + percent * 0.5 : percent * 0.5;
    const int overall = std::min(99, static_cast<int>(((probe_ - 1) * 100.0 + local) / expected_));
    // Only the very first start goes out as Starting; later passes' starts become Running, and a
    // repeat of the last percentage is dropped.
    const bool first = stage == TProgressStage::Starting && probe_ == 1 && !scoring_;
    if (!first && overall == last_) return;
    last_ = overall;
    outer_(sender, first ? TProgressStage::Starting : TProgressStage::Running, overall);
  }

  TJPEGImage& image_;
  TJPEGImage::ProgressHandler outer_;
  int expected_;
  int probe_ = 1;
  bool scoring_ = false;
  int last_ = -1;
};

}  // namespace

// Each level's bounds minus its value give its own offsets, and the union is taken, so at the
// extremes some levels sit clamped at a bound. Luma 80 and chroma 40 give -79..20 and -39..60, so
// the range is -79..60.
TOffsetRange QualityOffsetRange(const TJPEGProfile& requested) {
  const std::vector<TMovedLevel> levels = MovedLevels(requested);
  TOffsetRange range{levels.front().Lowest - levels.front().Value,
                     levels.front().Highest - levels.front().Value};
  for (const TMovedLevel& level : levels) {
    range.Lowest = std::min(range.Lowest, level.Lowest - level.Value);
    range.Highest = std::max(range.Highest, level.Highest - level.Value);
  }
  return range;
}

TJPEGProfile QualityCandidate(const TJPEGProfile& requested, int offset) {
  TJPEGProfile p = requested;
  if (p.EqualizerFullControl != 0) {
    for (std::int8_t& band : p.Base.QualityEqualizerBand)
      band = static_cast<std::int8_t>(std::clamp(band + offset, kBandMin, kBandMax));
  } else {
    p.Base.LumQuality = MovedQuality(p.Base.LumQuality, offset);
  }
  if (p.Grayscale == 0) p.Base.ChromQuality = MovedQuality(p.Base.ChromQuality, offset);
  return p;
}

int FirstQualityOffset(const TJPEGProfile& requested, std::int32_t target) {
  const TOffsetRange range = QualityOffsetRange(requested);
  // A target of 85 with luma level 75 gives offset 10, which is then clamped into the range.
  return std::clamp(static_cast<int>(target) - LumaLevel(requested), range.Lowest, range.Highest);
}

std::vector<TQualityProbe> BisectQuality(TOffsetRange range, int first, double target, int limit,
                                         const std::function<TQualityProbe(int offset)>& probe) {
  std::vector<TQualityProbe> probes;
  int missing = range.Lowest - 1;    // the highest offset known to miss the target
  int reaching = range.Highest + 1;  // the lowest offset known to reach it
  int next = std::clamp(first, range.Lowest, range.Highest);
  while (static_cast<int>(probes.size()) < std::max(limit, 1)) {
    const TQualityProbe& p = probes.emplace_back(probe(next));
    // A pass that produced nothing ends the search; its probe stays in the list, and
    // KeptQualityProbe skips it.
    if (p.Bytes == 0) break;
    (p.Score >= target ? reaching : missing) = next;
    // Both sentinels start outside the range, so at this point reaching is the lowest reaching
    // offset, or Highest + 1 when none reached. A first probe at Highest that misses ends the
    // search after one probe.
    if (reaching - missing <= 1) break;
    // The midpoint lies strictly between the two bounds, so no offset is probed twice. With
    // missing -50 and reaching 10, next is -20.
    next = missing + (reaching - missing) / 2;
  }
  return probes;
}

std::optional<TQualityProbe> KeptQualityProbe(const std::vector<TQualityProbe>& probes,
                                              double target) {
  std::optional<TQualityProbe> kept;
  for (const TQualityProbe& p : probes) {
    if (p.Bytes == 0) continue;
    if (!kept) {
      kept = p;
      continue;
    }
    // A probe that reaches always beats one that misses. Ties among reaching probes go to fewer
    // bytes, then the lower offset; among missing probes, to the higher score, then fewer bytes.
    // An exact tie keeps the earlier probe.
    const bool reaches = p.Score >= target, keptReaches = kept->Score >= target;
    bool better = false;
    if (reaches != keptReaches) {
      better = reaches;
    } else if (reaches) {
      better = p.Bytes < kept->Bytes || (p.Bytes == kept->Bytes && p.Offset < kept->Offset);
    } else {
      better = p.Score > kept->Score || (p.Score == kept->Score && p.Bytes < kept->Bytes);
    }
    if (better) kept = p;
  }
  return kept;
}

TBitmap DecodeResultPixels(const std::vector<std::uint8_t>& bytes) {
  TJPEGReader reader(bytes.data(), bytes.size());
  reader.Start(TDecodeOptions{});
  TBitmap pixels = TBitmap::Unfilled(reader.OutputWidth(), reader.OutputHeight());
  std::array<std::uint8_t*, kReadRows> rows{};
  // Reads at most kReadRows scan lines per call straight into the bitmap; a call that returns no
  // rows throws, so a stream that ends early cannot loop forever.
  for (int done = 0; done < pixels.Height();) {
    const int count = std::min(kReadRows, pixels.Height() - done);
    for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = pixels.ScanLine(done + i);
    const int read = reader.ReadRows(rows.data(), count);
    if (read <= 0) throw EQvlError("The result could not be decoded whole");
    done += read;
  }
  reader.Finish();
  return pixels;
}

void TJPEGImage::CompressToQuality() {
  const TJPEGProfile requested = GetProfile(*this);
  // Keeps the previous result so that an Abort can restore it; every other outcome replaces data_.
  const std::shared_ptr<TJPEGData> held = data_;
  const double target = std::clamp(TargetQuality, kMinTargetQuality, kMaxTargetQuality);
  const TOffsetRange range = QualityOffsetRange(requested);
  // The search state is reset here, and each probe then counts itself in IterationNumber.
  Searching = false;
  AchievedScore.reset();
  IterationNumber = 0;
  TQualityProgress progress(*this, ExpectedProbes(range, IterationLimit));
  try {
    const TBitmap& picture = PictureToCompress();
    if (picture.Empty()) {
      // An empty picture yields an empty result and returns before LastProfile is set or Finish is
      // reported.
      data_ = std::make_shared<TJPEGData>();
      return;
    }
    // The reference and the DCT cache are built once and reused by every probe.
    const TSsimulacra2Reference reference(picture);
    TDCTCache cache;  // every candidate shares the picture's DCT output
    std::map<int, std::shared_ptr<TJPEGData>> results;  // by offset
    const std::vector<TQualityProbe> probes = BisectQuality(
        range, FirstQualityOffset(requested, TargetQuality), target, IterationLimit,
        [&](int offset) {
          progress.StartProbe(++IterationNumber);
          CurrentProfile = QualityCandidate(requested, offset);
          TQualityProbe probe{offset, 0, 0};
          // A failed pass, or one with no JPEG, returns Bytes 0, which stops the bisection.
          if (!CompressPass(&cache) || !HasJPEG()) return probe;
          // Each pass replaces data_, so every result is kept here by offset for the one chosen
          // afterwards.
          results[offset] = data_;
          probe.Bytes = data_->Bytes.size();
          progress.StartScoring();
          // The score's progress fraction is reported as a percentage, which falls in the scoring
          // half of the probe.
          probe.Score = reference.Score(DecodeResultPixels(data_->Bytes), [this](double f) {
            ReportProgress(TProgressStage::Running, RoundHalfEven(f * 100));
          });
          return probe;
        });
    const std::optional<TQualityProbe> kept = KeptQualityProbe(probes, target);
    if (kept) {
      // The last probe need not be the kept one, so both data_ and CurrentProfile are set back to
      // the kept offset.
      data_ = results.at(kept->Offset);
      CurrentProfile = QualityCandidate(requested, kept->Offset);
      AchievedScore = kept->Score;
    } else {
      // No probe produced a file: the result is empty, and AchievedScore stays unset.
      data_ = std::make_shared<TJPEGData>();
    }
    LastProfile = requested;
    progress.Finish();
  } catch (const Abort&) {
    data_ = held;
    throw;
  } catch (const std::exception& error) {
    data_ = std::make_shared<TJPEGData>();
    LastError = error.what();
  }
}

}  // namespace qvl
