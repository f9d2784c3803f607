/*
 * Turns the image's picture into JPEG bytes and keeps the settings, target values and metadata
 * that drive that work. Compress either starts a target search or runs one CompressPass. A pass
 * plans the frame, tables and markers in PlanPass and runs the DCT of every block row through
 * TransformPass, optionally through a DCT cache shared between search passes. Each row is then
 * quantized in QuantizeBlockRow and handed to the writer, and a new shared TJPEGData replaces
 * data_ only after the writer finishes. PassSize runs the same plan and quantization but only
 * counts bytes, split over worker parts.
 */
#include "engine/JPEGImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "base/WorkerPool.h"
#include "engine/EncodedSize.h"
#include "engine/EncoderRows.h"
#include "engine/ForwardDCT.h"
#include "engine/JPEGDecode.h"
#include "engine/JPEGWriter.h"
#include "engine/OverlayPictures.h"
#include "engine/PassPlan.h"
#include "engine/QuantTables.h"
#include "engine/TargetSearch.h"

namespace qvl {

namespace {

// Pixel count above which ChooseOriginalSampling may subsample chroma for a picture that was not a
// JPEG; kFewColors is the other half of that test.
constexpr int kLargePicturePixels = 16383;
constexpr int kFewColors = 256;
constexpr unsigned kMaxRestartInterval = 65535;  // the DRI segment holds 16 bits
// Rows of a used-up bitmap are given back in bands of about this size.
constexpr int kDiscardBytes = 1 << 20;

// Precision 0 gives luma 2x2 with chroma 1x1, precision 1 gives every component 1x1, and precision
// 2 gives luma 1x1 with chroma 2x2. Any other value keeps `current`. GetPrecision reads these
// patterns back from the horizontal factors.
std::array<TSampling, 3> SamplingForPrecision(int precision,
                                              const std::array<TSampling, 3>& current) {
  switch (precision) {
    case 0:
      return {TSampling{2, 2}, TSampling{1, 1}, TSampling{1, 1}};
    case 1:
      return {TSampling{1, 1}, TSampling{1, 1}, TSampling{1, 1}};
    case 2:
      return {TSampling{1, 1}, TSampling{2, 2}, TSampling{2, 2}};
    default:
      return current;
  }
}

// Progress of one pass: our transform stage counts as the first pass, libjpeg's passes follow.
class TPassProgress {
 public:
  // With an active prefilter the transform's share is fixed, at 0.85 for a progressive file and
  // 0.94 for a sequential one. Otherwise firstPassShare_ stays 0 and FirstShare splits the bar
  // evenly by pass count.
  TPassProgress(TJPEGImage& image, bool prefilterActive, bool progressive, int expectedLibPasses)
      : reporter_(image), libPasses_(expectedLibPasses) {
    if (prefilterActive) firstPassShare_ = progressive ? 0.85 : 0.94;
  }

  // Fills only the first share, so halfway through the transform with a share of 0.5 it reports
  // 0.25. total is clamped to 1 so that an empty frame does not divide by zero.
  void Transform(int done, int total) {
    reporter_.Report(FirstShare() * done / std::max(total, 1));
  }

  // Each call replaces the expected pass count with libjpeg's own total, so the even split follows
  // the real passes. Example: no prefilter, total 2, done 1, counter 50 of 100. Then libFraction
  // is 1.5/2 = 0.75 and FirstShare is 1/3, so the report is 1/3 + 2/3 * 0.75 = 0.83.
  void Library(long counter, long limit, int done, int total) {
    libPasses_ = std::max(total, 1);
    const double libFraction =
        (done + static_cast<double>(counter) / std::max(limit, 1L)) / libPasses_;
    reporter_.Report(FirstShare() + (1.0 - FirstShare()) * libFraction);
  }

 private:
  // Without a fixed share the transform counts as one pass among 1 + libPasses_. One sequential
  // library pass gives 0.5, and the 20 passes expected for a colour progressive file give 1/21.
  double FirstShare() const {
    return firstPassShare_ > 0 ? firstPassShare_ : 1.0 / (1 + libPasses_);
  }

  TLibraryProgressReporter reporter_;
  int libPasses_;
  double firstPassShare_ = 0;
};

// libjpeg's passes as it counts them: two per progressive scan, one for a sequential file
// (whose optimal tables come from our own statistics).
int ExpectedLibraryPasses(bool progressive, int components) {
  // Only an estimate for the first reports; Library corrects it once libjpeg reports its own
  // total.
  if (progressive) return 2 * (components == 1 ? 6 : 10);  // simple progression scripts
  return 1;
}

}  // namespace

// data_ is never null, because the constructor, SetJPEGData and Assign(TBitmap) always give it a
// holder. Width, Height and ResultRatio therefore dereference it without a check.
TJPEGImage::TJPEGImage() : data_(std::make_shared<TJPEGData>()) {}

TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::SetSourceBitmap(const TBitmap* bitmap) {
  // A new source bitmap invalidates the cached colour count, where -1 means not yet counted.
  sourceBitmap_ = bitmap;
  colorCount_ = -1;
}

const TBitmap& TJPEGImage::PictureToCompress() const {
  // An empty outside bitmap falls back to the working bitmap, so a caller can empty its source
  // without clearing the pointer.
  return sourceBitmap_ != nullptr && !sourceBitmap_->Empty() ? *sourceBitmap_ : bitmap_;
}

int TJPEGImage::CountColors() {
  if (colorCount_ < 0) colorCount_ = qvl::CountColors(PictureToCompress());
  return colorCount_;
}

void TJPEGImage::SetJPEGData(std::shared_ptr<TJPEGData> data) {
  // A null holder is replaced by an empty one, which keeps data_ non-null.
  data_ = data ? std::move(data) : std::make_shared<TJPEGData>();
}

// The order is the decoded working bitmap, then the outside bitmap, then the JPEG. At scale 0 the
// holder's size is used directly; at a reduced scale ProbeSize reads the scaled size from the
// header.
int TJPEGImage::Width() const {
  if (!bitmap_.Empty()) return bitmap_.Width();
  if (sourceBitmap_ != nullptr && !sourceBitmap_->Empty()) return sourceBitmap_->Width();
  if (scale_ == 0) return data_->Width;
  int width = 0, height = 0;
  ProbeSize(width, height);
  return width;
}

int TJPEGImage::Height() const {
  if (!bitmap_.Empty()) return bitmap_.Height();
  if (sourceBitmap_ != nullptr && !sourceBitmap_->Empty()) return sourceBitmap_->Height();
  if (scale_ == 0) return data_->Height;
  int width = 0, height = 0;
  ProbeSize(width, height);
  return height;
}

// The size follows the picture, so both setters always throw EQvlError.
void TJPEGImage::SetWidth(int) { throw EQvlError("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int) { throw EQvlError("Cannot change the size of a JPEG image"); }

// Only a ratio target derives the size: kilobytes = width * height * 3 / (ratio * 1024), rounded
// by RoundHalfEven. Example: 1000x1000 at ratio 30 gives 3000000/30720 = 97.66, so TargetSize
// becomes 98.
void TJPEGImage::SetTargetRatio(float ratio) {
  TargetRatio = ratio;
  if (ratio > 0 && TargetKind == kTargetRatio) {
    TargetSize = RoundHalfEven(static_cast<double>(Width()) * Height() * 3 / (ratio * 1024.0));
  }
}

void TJPEGImage::SetTargetSize(std::int32_t kilobytes) {
  TargetSize = kilobytes;
  // SetTargetRatio recomputes TargetSize only for the ratio kind, so with a size target the given
  // kilobytes stay while TargetRatio follows them.
  if (kilobytes > 0) SetTargetRatio(SizeTargetRatio(Width(), Height(), kilobytes));
}

void TJPEGImage::SetPrecision(int precision) {
  Sampling = SamplingForPrecision(precision, Sampling);
}

int TJPEGImage::GetPrecision() const {
  // Grey-scale output or a grey-scale source reads as 0. Otherwise the luma and first chroma
  // horizontal factors pick 1 (both 1) or 2 (luma 1, chroma 2). Every other pattern, including the
  // 2x2 luma default, reads as 0.
  if (Grayscale != 0 || SourceGrayscale) return 0;
  if (Sampling[0].H == 1 && Sampling[1].H == 1) return 1;
  if (Sampling[0].H == 1 && Sampling[1].H == 2) return 2;
  return 0;
}

// The overlay is sized to the image's current Width and Height.
void TJPEGImage::AddOverlay() { OverlayList.push_back(CreateOverlay(Width(), Height())); }

void TJPEGImage::DeleteOverlay(int index) {
  // An out-of-range index is ignored.
  if (index < 0 || index >= static_cast<int>(OverlayList.size())) return;
  OverlayList.erase(OverlayList.begin() + index);
}

namespace {

// Each puts one group of an area back to the defaults of a new image; true when it changed.
bool ResetLevels(TAreaSettings& area) {
  // A default-constructed TAreaSettings supplies both the values to compare with and the values to
  // restore.
  const TAreaSettings defaults;
  const bool changed =
      area.LumQuality != defaults.LumQuality || area.ChromQuality != defaults.ChromQuality;
  area.LumQuality = defaults.LumQuality;
  area.ChromQuality = defaults.ChromQuality;
  return changed;
}

bool ResetEqualizer(TAreaSettings& area) {
  const bool changed = area.QualityEqualizerBand != TEqualizerBands{};
  area.QualityEqualizerBand = {};
  return changed;
}

// Counts as a change only when a prefilter was active.
bool ResetPrefilter(TAreaSettings& area) {
  // Restores the active filter, every strength and the radius. It reports a change only when a
  // filter was active, so strengths edited while no filter was active reset silently.
  const TAreaSettings defaults;
  const bool changed = area.ActiveFilter > 0;
  area.ActiveFilter = defaults.ActiveFilter;
  area.FilterValues = defaults.FilterValues;
  area.FilterRadius = defaults.FilterRadius;
  return changed;
}

}  // namespace

bool TJPEGImage::ResetPart(TResetPart part) {
  switch (part) {
    case kResetBaseLevels:
      return ResetLevels(Base);
    case kResetSelLevels: {
      const bool thresholdChanged = SelThreshold != kDefaultSelThreshold;
      SelThreshold = kDefaultSelThreshold;
      // ResetLevels is the left operand of ||, so it always runs, and the threshold was compared
      // before being overwritten.
      return ResetLevels(Selected) || thresholdChanged;
    }
    case kResetBaseEqualizer:
      return ResetEqualizer(Base);
    case kResetSelEqualizer:
      return ResetEqualizer(Selected);
    case kResetBasePrefilter:
      return ResetPrefilter(Base);
    case kResetSelPrefilter:
      return ResetPrefilter(Selected);
    case kResetOverlays:
      OverlayList.clear();
      return false;
    default:
      return false;
  }
}

// Lossless survives only for a JPEG source without non-rotation modifications; otherwise the mode
// falls back to Original and a reason bit is added. Both checks run, so both bits can be set at
// once. ModeReasons only accumulates here. NewProfileApplied is cleared on every call, whatever
// the mode.
void TJPEGImage::ResolveMode() {
  if (CompressionMode == kModeLossless) {
    if (!SourceIsJPEG) {
      CompressionMode = kModeOriginal;
      ModeReasons |= kReasonNotJPEG;
    } else {
      if (Modifications.HasNonRotationWithApplied(false)) {
        CompressionMode = kModeOriginal;
        ModeReasons |= kReasonPendingModifications;
      }
      if (Modifications.HasNonRotationWithApplied(true)) {
        CompressionMode = kModeOriginal;
        ModeReasons |= kReasonModifiedPixels;
      }
    }
  }
  NewProfileApplied = false;
}

// The partial copy takes the marker texts, density and EXIF orientation. `all` adds the encoder
// state and the source tables, and then turns ReadMarkers off.
void TJPEGImage::CopyMetadataFrom(const TJPEGImage& other, bool all) {
  MarkerTexts = other.MarkerTexts;
  DensityUnit = other.DensityUnit;
  XDensity = other.XDensity;
  YDensity = other.YDensity;
  ExifOrientation = other.ExifOrientation;
  if (!all) return;
  RestartInterval = other.RestartInterval;
  Grayscale = other.Grayscale;
  SourceGrayscale = other.SourceGrayscale;
  ProgressiveEncoding = other.ProgressiveEncoding;
  Sampling = other.Sampling;
  KeepJPEGDataMask = other.KeepJPEGDataMask;
  SourceQuantTables = other.SourceQuantTables;
  ReadMarkers = false;
}

void TJPEGImage::LinkSource(TJPEGImage& source) {
  // The keep mask is saved around the full copy so the source's mask does not replace this
  // image's.
  const std::int32_t keepMask = KeepJPEGDataMask;
  CopyMetadataFrom(source, true);
  KeepJPEGDataMask = keepMask;
  SourceImage = &source;
  SourceIsJPEG = true;
}

bool TJPEGImage::HasExif() const { return HasExifData(MarkerTexts); }

// Blanks the profile fields, drops pending modifications and the colour count, and turns
// ReadMarkers back on, so a newly assigned picture starts clean.
void TJPEGImage::ResetAfterAssign() {
  TJPEGProfile& p = CurrentProfile;
  p.CompressionMode = 0;
  p.Base = {};
  p.ComprRatio = 0;
  p.TargetFileSize = 0;
  p.Grayscale = p.ProgressiveEncoding = p.Precision = 0;
  p.RestartInterval = 0;
  p.EqualizerFullControl = 0;
  ReadMarkers = true;
  Modifications.Clear();
  colorCount_ = -1;
}

void TJPEGImage::Assign(const TJPEGImage& source) {
  // Shares the holder pointer, so Equals is true for both images afterwards, while the bitmap is
  // cloned.
  data_ = source.data_;
  bitmap_ = source.bitmap_.Clone();
  ResetAfterAssign();
}

void TJPEGImage::Assign(TBitmap bitmap) {
  data_ = std::make_shared<TJPEGData>();
  bitmap_ = std::move(bitmap);
  ResetAfterAssign();
}

// Compares holders, not bytes: two holders with identical bytes compare unequal.
bool TJPEGImage::Equals(const TJPEGImage& other) const { return data_ == other.data_; }

void TJPEGImage::LoadCurrentProfile() { CurrentProfile = GetProfile(*this); }

// The abort check comes first, so a cancel is seen even without OnProgress. While searching, the
// pass percent is mapped into the search's range by SearchProgress, and a value equal to the last
// one sent is dropped.
void TJPEGImage::ReportProgress(TProgressStage stage, int percent) {
  if (abortRequested_) throw Abort();
  if (Searching) {
    percent = SearchProgress(searchProgressPass_, IterationLimit, percent);
    if (percent == lastSearchPercent_) return;
    lastSearchPercent_ = percent;
  }
  if (OnProgress) OnProgress(*this, stage, percent);
}

// A target applies only in Free mode, and the target paths return before the LastProfile and ratio
// updates below. Abort is rethrown with the old bytes kept, since CompressPass replaces data_ only
// at its end. Any other failure leaves an empty holder and the message in LastError. The closing
// SetTargetRatio takes the value ShownRatio shows.
void TJPEGImage::Compress() {
  LastError.clear();
  AchievedScore.reset();
  if (TargetOn && CompressionMode == kModeFree) {
    if (TargetKind == kTargetQuality) {
      CompressToQuality();
    } else {
      CompressToTarget();
    }
    return;
  }
  Searching = false;
  LoadCurrentProfile();
  try {
    CompressPass();
  } catch (const Abort&) {
    throw;
  } catch (const std::exception& error) {
    LastError = error.what();
    data_ = std::make_shared<TJPEGData>();
  }
  LastProfile = CurrentProfile;
  SetTargetRatio(static_cast<float>(ShownRatio()));
}

// Computed from the holder's own size: 1000x1000 in 100000 bytes gives 3000000/100000 = 30.
float TJPEGImage::ResultRatio() const {
  if (!HasJPEG()) return 0;
  return static_cast<float>(3.0 * data_->Width * data_->Height) /
         static_cast<float>(data_->Bytes.size());
}

// Uses the picture being compressed rather than the held bytes, so a search can price a pass
// before data_ changes.
float TJPEGImage::RatioOf(std::size_t bytes) const {
  const TBitmap& picture = PictureToCompress();
  return static_cast<float>(3.0 * picture.Width() * picture.Height()) / static_cast<float>(bytes);
}

std::int32_t TJPEGImage::TargetValue() const {
  if (TargetKind == kTargetQuality) return TargetQuality;
  return TargetKind == kTargetRatio ? RoundHalfEven(TargetRatio) : TargetSize;
}

// Rounds to tens above 50, to fives above 8, and otherwise to whole numbers of at least 1.
// Examples: 63 becomes 6 * 10 = 60, 37.4 becomes RoundHalfEven(7.48) = 7, then 35, and 0.4 becomes
// 1.
std::int32_t TJPEGImage::ShownRatio() const {
  if (TargetOn) return TargetValue();
  if (!HasJPEG()) return 20;
  const double x = ResultRatio();
  if (x > 50) return RoundHalfEven(x * 0.1) * 10;
  if (x > 8) return RoundHalfEven(x * 0.2) * 5;
  return std::max(RoundHalfEven(x), 1);
}

void TJPEGImage::JPEGNeeded() {
  if (!HasJPEG()) Compress();
}

void TJPEGImage::SaveToStream(std::vector<std::uint8_t>& out) {
  JPEGNeeded();
  if (HasJPEG()) out.insert(out.end(), data_->Bytes.begin(), data_->Bytes.end());
}

// Sampling of the pass in the Original mode: the source JPEG's pattern, or for a picture that
// was not a JPEG full chroma unless it is large and has many colours.
void TJPEGImage::ChooseOriginalSampling() {
  // Example: a 200x100 picture (20000 pixels) with 1000 colours gets precision 0. The same picture
  // with 200 colours, or any 100x100 picture, gets precision 1.
  if (SourceImage != nullptr) {
    SetPrecision(SourceImage->GetPrecision());
    return;
  }
  const TBitmap& picture = PictureToCompress();
  const bool large = static_cast<long>(picture.Width()) * picture.Height() > kLargePicturePixels;
  // CountColors is reached only for a large picture because of &&, so small pictures skip the
  // colour scan.
  SetPrecision(large && CountColors() > kFewColors ? 0 : 1);
}

// Luma uses table slot 0 and every chroma component uses slot 1. With selective compression each
// block's map byte picks the selected tables; without it no map is read. The trellis then reworks
// the row from the raw DCT values and the slot divisors, on the same `out` the plain quantization
// filled.
void QuantizeBlockRow(TPassPlan& plan, const TSelectiveMaps& selection, int component, int blockRow,
                      const std::int16_t* dct, std::int16_t* out) {
  const int slot = component == 0 ? 0 : 1;
  const int blocks =
      plan.Settings.Frame.Components[static_cast<std::size_t>(component)].WidthInBlocks;
  const std::uint8_t* map = plan.Selective ? selection.MapRow(component, blockRow) : nullptr;
  for (int b = 0; b < blocks; ++b) {
    plan.Quantizer.QuantizeBlock(slot, dct + kDCTBlockSize * b, plan.Selective,
                                 map != nullptr && map[b] != 0, out + kDCTBlockSize * b);
  }
  if (plan.Trellis) {
    plan.Trellis->OptimizeBlockRow(component, blockRow, dct, plan.Quantizer.Divisors(slot).data(),
                                   out, blocks);
  }
}

// The Original mode resets Sampling before the frame geometry reads it. Only the first two slots
// are checked and copied, matching QuantizeBlockRow's two slots, so a grey-scale frame copies slot
// 0 only. UpdateExif runs before the marker segments are built from MarkerTexts. JFIF is left out
// only when EXIF is present and kept.
TPassPlan TJPEGImage::PlanPass(const TBitmap& picture) {
  TJPEGProfile& profile = CurrentProfile;
  const TTableSet tables = BuildTableSet(profile, SourceIsJPEG, SourceQuantTables);
  TPassPlan plan{TJPEGWriteSettings{}, TQuantizer(tables), false, false, std::nullopt};
  CheckDCTMethod(kDCTMethodISlow);
  if (profile.CompressionMode == kModeOriginal) ChooseOriginalSampling();

  TJPEGWriteSettings& settings = plan.Settings;
  settings.Frame =
      ComputeFrameGeometry(picture.Width(), picture.Height(), profile.Grayscale != 0, Sampling);
  settings.Progressive = profile.ProgressiveEncoding != 0;
  settings.OptimizeCoding = OptimizeCoding;
  // Sequential tables come from our own statistics, counted while each block row is fresh.
  settings.TablesFromStatistics = OptimizeCoding && !settings.Progressive;
  settings.RestartInterval = std::min(profile.RestartInterval, kMaxRestartInterval);
  settings.DensityUnit = DensityUnit;
  settings.XDensity = static_cast<std::uint16_t>(XDensity);
  settings.YDensity = static_cast<std::uint16_t>(YDensity);
  settings.WriteJFIF = !(HasExif() && (KeepJPEGDataMask & kKeepExifBit) != 0);
  const int componentCount = static_cast<int>(settings.Frame.Components.size());
  // Per-block choice of tables for the drawn areas (only in Free mode).
  plan.Selective = profile.SelectiveCompression != 0 && profile.CompressionMode == kModeFree;
  for (int slot = 0; slot < std::min(componentCount, 2); ++slot) {
    plan.Quantizer.CheckSlot(slot, plan.Selective);
    settings.Tables[static_cast<std::size_t>(slot)] = *tables.Slots[static_cast<std::size_t>(slot)];
  }
  UpdateExif(picture.Width(), picture.Height());
  settings.Markers = BuildMarkerSegments(MarkerTexts, KeepJPEGDataMask, Comments);
  // Only the base area's active filter sets the fixed progress share, and a strength of 0 counts
  // as inactive.
  plan.PrefilterActive = Base.FilterStrength(Base.ActiveFilter) != 0;
  if (profile.RateDistortionOptimization != 0)
    plan.Trellis.emplace(componentCount, settings.OptimizeCoding, kLumaTrellisLambda,
                         kChromaTrellisLambda);
  return plan;
}

// Without a cache, each block row goes to `sink` as soon as it is transformed. With a cache, the
// DCT is rebuilt only when it is invalid or holds another geometry. The cached rows are then
// replayed component by component, with an abort check before each row.
void TJPEGImage::TransformPass(const TBitmap& picture, const TFrameGeometry& frame,
                               TDCTCache* cache, const TBlockRowSink& sink,
                               const TRowProgress& progress) {
  PrepareSelection(*this, frame);
  PrepareOverlays(*this, picture.Width(), picture.Height());
  TEncoderRows rows(*this, picture);
  // A bitmap the pass uses up gives back the rows before each requested one, which the
  // transform has converted already, a few at a time.
  const bool discard = consumingBitmap_ && &picture == &bitmap_ && !rows.ReadsAround();
  // Rows per band: with a 4000-byte stride, 1048576/4000 = 262 rows. The stride is clamped to 1 so
  // that division by zero cannot happen.
  const int discardStep = std::max(1, kDiscardBytes / std::max(bitmap_.Stride(), 1));
  int kept = 0;  // the first row whose memory is still held
  const TRowSource source = [&](int y) {
    // Only rows before the requested one are freed, once at least a band of them has piled up.
    if (discard && y - kept >= discardStep) {
      bitmap_.DiscardRows(kept, y - kept);
      kept = y;
    }
    return rows.Row(y);
  };
  if (cache == nullptr) {
    RunForwardTransform(frame, source, sink, progress);
    return;
  }
  if (!cache->Valid() || !SameGeometry(cache->Frame(), frame)) {
    // Rows straight from the picture can be read in bands at once; filtered or overlaid rows
    // come from one producer in order.
    const TPrefilterPlan filters = PlanPrefilters(CurrentProfile);
    const bool plainRows = OverlayList.empty() && !filters.Main && !filters.Selected;
    const TRowSource pictureRows = [&picture](int y) { return picture.ScanLine(y); };
    cache->Build(
        frame, plainRows ? WorkParts() : 1, [&] { return plainRows ? pictureRows : source; },
        progress);
  }
  if (!sink) return;
  for (int c = 0; c < static_cast<int>(frame.Components.size()); ++c) {
    for (int r = 0; r < frame.Components[static_cast<std::size_t>(c)].HeightInBlocks; ++r) {
      if (abortRequested_.load(std::memory_order_relaxed)) throw Abort();
      sink(c, r, cache->BlockRow(c, r));
    }
  }
}

bool TJPEGImage::CompressPass(TDCTCache* cache) {
  EncoderMessages.clear();
  const TBitmap& picture = PictureToCompress();
  if (picture.Empty()) return false;
  if (CompressionMode == kModeLossless) {
    return CompressLosslessPass();
  }
  TPassPlan plan = PlanPass(picture);
  const TJPEGWriteSettings& settings = plan.Settings;
  const TFrameGeometry& frame = settings.Frame;
  const int width = picture.Width(), height = picture.Height();
  // Only a pass that reads the picture once, without a cache, may use it up.
  const bool consume = ConsumeBitmap && !Searching && cache == nullptr && &picture == &bitmap_;
  // Runs on success right after the transform, before the writer finishes, and on any throw. A
  // consuming pass therefore always leaves the bitmap empty and the flag cleared.
  const auto usedUp = [this] {
    if (consumingBitmap_) bitmap_ = TBitmap();
    consumingBitmap_ = false;
  };
  TPassProgress progress(
      *this, plan.PrefilterActive, settings.Progressive,
      ExpectedLibraryPasses(settings.Progressive, static_cast<int>(frame.Components.size())));
  // An abort requested earlier throws here, outside the try and before consumingBitmap_ is set, so
  // the bitmap stays intact.
  ReportProgress(TProgressStage::Starting, 0);
  try {
    consumingBitmap_ = consume;
    TJPEGWriter writer(settings, [&progress](long counter, long limit, int done, int total) {
      progress.Library(counter, limit, done, total);
    });
    std::optional<TEncodedSize> statistics;
    // Each row is counted right after it is quantized, so the sequential tables are ready before
    // Finish without a second walk over the coefficients.
    if (settings.TablesFromStatistics) {
      statistics.emplace(frame, false, true, settings.RestartInterval, false);
    }
    const int imcuCount = frame.IMCURowCount();
    TransformPass(
        picture, frame, cache,
        [&](int c, int blockRow, const std::int16_t* dct) {
          // The writer holds the coefficient buffer, and each row is quantized straight into it.
          std::int16_t* out = writer.BlockRow(c, blockRow);
          QuantizeBlockRow(plan, Selection, c, blockRow, dct, out);
          if (statistics) statistics->AddBlockRow(c, blockRow, out);
        },
        [&progress, imcuCount](int done) { progress.Transform(done, imcuCount); });
    usedUp();
    if (statistics) writer.SetHuffmanTables(statistics->SequentialTables());

    // data_ changes only after Finish and Warnings return, so a throw leaves the previous holder,
    // and every image sharing it, untouched.
    auto result = std::make_shared<TJPEGData>();
    result->Bytes = writer.Finish();
    result->Width = width;
    result->Height = height;
    result->Grayscale = frame.Components.size() == 1;
    EncoderMessages = writer.Warnings();
    data_ = std::move(result);
  } catch (...) {
    usedUp();
    // OnProgress is called directly so that the Ending notice still goes out after an abort, which
    // ReportProgress would turn into another throw.
    if (OnProgress) OnProgress(*this, TProgressStage::Ending, 0);
    throw;
  }
  ReportProgress(TProgressStage::Ending, 100);
  return true;
}

std::size_t TJPEGImage::PassSize(TPassCache& cache) {
  const TBitmap& picture = PictureToCompress();
  if (picture.Empty()) return 0;
  TPassPlan plan = PlanPass(picture);
  const TJPEGWriteSettings& settings = plan.Settings;
  const TFrameGeometry& frame = settings.Frame;
  // SettingsChecked is set only after the writer is built, so a check that throws is repeated on
  // the next call.
  if (!cache.SettingsChecked) {
    // libjpeg's own checks of the frame and options, as the first real pass would make them.
    TJPEGWriter check(settings, {});
    cache.SettingsChecked = true;
  }
  // The counter and its memory are rebuilt only when the geometry, progression, coding option or
  // restart interval changes.
  if (!cache.Sizes || !cache.Sizes->Fits(frame, settings.Progressive, settings.OptimizeCoding,
                                         settings.RestartInterval)) {
    cache.Sizes = std::make_shared<TEncodedSize>(
        frame, settings.Progressive, settings.OptimizeCoding, settings.RestartInterval, true);
  }
  TEncodedSize& counted = *cache.Sizes;
  // The trellis prices each block row from the rows before it, so it counts in one part.
  counted.Reset(CurrentProfile.RateDistortionOptimization != 0 ? 1 : WorkParts());
  // With zero expected passes and no prefilter, FirstShare is 1/(1+0) = 1, so the transform fills
  // the whole bar. Library is never called here.
  TPassProgress progress(*this, plan.PrefilterActive, settings.Progressive, 0);
  const int imcuCount = frame.IMCURowCount();
  const TRowProgress rowProgress = [&progress, imcuCount](int done) {
    progress.Transform(done, imcuCount);
  };
  TransformPass(picture, frame, &cache.DCT, {}, rowProgress);
  // Each part takes its own range of iMCU rows and re-quantizes them from the cached DCT values
  // into a private row buffer. In one iMCU a component covers V block rows, clipped at its height.
  // Example: with V = 2 and 5 block rows, iMCU 2 covers only row 4.
  const auto countPart = [&](int part) {
    int first = 0, end = 0;
    counted.PartRows(part, first, end);
    std::vector<std::int16_t> row;  // one quantized block row, counted while it is in cache
    for (int imcu = first; imcu < end; ++imcu) {
      if (abortRequested_) throw Abort();
      for (int c = 0; c < static_cast<int>(frame.Components.size()); ++c) {
        const TComponentGeometry& comp = frame.Components[static_cast<std::size_t>(c)];
        row.resize(static_cast<std::size_t>(comp.WidthInBlocks) * kDCTBlockSize);
        const int rowEnd = std::min((imcu + 1) * comp.V, comp.HeightInBlocks);
        for (int r = imcu * comp.V; r < rowEnd; ++r) {
          QuantizeBlockRow(plan, Selection, c, r, cache.DCT.BlockRow(c, r), row.data());
          counted.AddBlockRow(c, r, row.data());
        }
      }
    }
  };
  // A single part runs on the calling thread without the worker pool.
  if (counted.Parts() > 1) {
    RunTasks(counted.Parts(), countPart);
  } else {
    countPart(0);
  }
  // The file size comes from the settings and the counts alone, and no bytes are written.
  return EncodedFileSize(settings, counted);
}

}  // namespace qvl
