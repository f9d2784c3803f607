// TJPEGImage: the central image object. It holds a picture as a 24-bit bitmap and as JPEG
// bytes, every compression setting, the marker texts, overlays, modifications and selection
// units, and turns the bitmap into JPEG bytes through our own quantization stage.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/Orientation.h"
#include "engine/ForwardTransform.h"
#include "engine/JPEGProfile.h"
#include "engine/PictureLimits.h"
#include "engine/SelectionUnits.h"
#include "engine/SelectiveMaps.h"
#include "imaging/Bitmap.h"
#include "imaging/ModifyImage.h"
#include "imaging/Overlays.h"
#include "imaging/ResampleProc.h"
#include "metadata/Markers.h"

namespace qvl {

// The compressed result, shared by several images (reference counted through shared_ptr).
struct TJPEGData {
  std::vector<std::uint8_t> Bytes;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool Grayscale = false;
};

enum class TProgressStage { Starting, Running, Ending };

// The target kinds: a file size, a compression ratio, or a quality score (the smallest file
// whose Ssimulacra2 score reaches the value).
enum : std::uint8_t { kTargetSize = 0, kTargetRatio = 1, kTargetQuality = 2 };
inline constexpr std::int32_t kDefaultTargetQuality = 70;
inline constexpr std::int32_t kMinTargetQuality = 1;
inline constexpr std::int32_t kMaxTargetQuality = 100;

// The groups of settings TJPEGImage::ResetPart puts back to their defaults.
enum TResetPart : std::uint8_t {
  kResetBaseLevels = 0,
  kResetSelLevels = 1,
  kResetBaseEqualizer = 2,
  kResetSelEqualizer = 3,
  kResetBasePrefilter = 4,
  kResetSelPrefilter = 5,
  kResetOverlays = 6,
};

// Why ResolveMode gave up the Lossless mode: the bits of TJPEGImage::ModeReasons.
enum : std::uint32_t {
  kReasonNotJPEG = 1u << 0,               // the source is not a JPEG
  kReasonModifiedPixels = 1u << 1,        // a modification other than a turn changed the pixels
  kReasonPendingModifications = 1u << 2,  // one waits that the mode cannot do
};

inline constexpr int kFilterCount = 5;

// One area's settings (TArea) as an image holds them: every prefilter keeps its own strength,
// so switching between them loses none.
struct TAreaSettings {
  std::uint8_t LumQuality = 50;
  std::uint8_t ChromQuality = 50;
  TEqualizerBands QualityEqualizerBand{};
  std::int32_t ActiveFilter = 0;  // 1..5; 0 none
  std::array<std::uint8_t, kFilterCount> FilterValues{50, 50, 50, 50, 50};
  std::int32_t FilterRadius = 5;

  // The strength of prefilter `number` (1..5; 0 for any other number).
  std::uint8_t FilterStrength(int number) const {
    return number >= 1 && number <= kFilterCount
               ? FilterValues[static_cast<std::size_t>(number - 1)]
               : 0;
  }
};

class TJPEGReader;
struct TJPEGHeader;
struct TPassPlan;

class TEncodedSize;

// What the passes of one target search share: the picture's DCT output, whether libjpeg
// accepted the settings, and the size counter with its memory.
struct TPassCache {
  TDCTCache DCT;
  bool SettingsChecked = false;
  std::shared_ptr<TEncodedSize> Sizes;
};

// Threads: one at a time; only RequestAbort may be called from another thread. A window's
// background job works on its own snapshot (JobSnapshot.h), never on the window's image.
class TJPEGImage {
 public:
  using ProgressHandler = std::function<void(TJPEGImage& sender, TProgressStage, int percent)>;

  TJPEGImage();
  ~TJPEGImage();
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // --- Compression settings (the fields of a profile) ---
  std::uint8_t CompressionMode = kModeFree;
  TAreaSettings Base;
  TAreaSettings Selected;
  TAreaSettings& Area(TArea area) { return area == TArea::Selected ? Selected : Base; }
  const TAreaSettings& Area(TArea area) const { return area == TArea::Selected ? Selected : Base; }
  std::uint8_t Grayscale = 0;
  std::uint8_t ProgressiveEncoding = 0;
  std::uint32_t RestartInterval = 0;
  std::uint8_t EqualizerFullControl = 0;
  // 1: each block's values chosen for the fewest bits at the least distortion (trellis).
  std::uint8_t RateDistortionOptimization = 0;
  std::uint8_t SelectiveCompression = 0;
  static constexpr std::uint8_t kDefaultSelThreshold = 50;
  std::uint8_t SelThreshold = kDefaultSelThreshold;
  std::int32_t KeepJPEGDataMask = kDefaultKeepMask;
  std::string Comments;  // the user's own comment
  TResizeRecord ResizeRequest;
  std::uint8_t DoAutoRotate = 0;
  // 1: a quarter or half turn of JPEG data whose edge blocks cannot be turned (a partial MCU)
  // decodes, turns and re-encodes the picture with its own tables, keeping every pixel, instead
  // of trimming those blocks; the result is then not lossless.
  std::uint8_t ExactRotation = 0;
  std::string ProfileName;
  std::uint32_t MatchMask = kDefaultMatchMask;
  std::uint32_t ManualSet = 0;

  // --- Target (searched by the target control) ---
  bool TargetOn = false;
  std::uint8_t TargetKind = kTargetSize;
  float TargetRatio = 50.0f;
  std::int32_t TargetSize = 100;  // kilobytes
  // 1: a size target that even the smallest levels miss scales the picture down until it fits.
  std::uint8_t ScaleDownToTarget = 0;
  std::int32_t TargetQuality =
      kDefaultTargetQuality;  // the Ssimulacra2 score a quality target reaches (1..100)
  // The score of the result a quality search kept (below TargetQuality when none reached it);
  // none after any other compression.
  std::optional<double> AchievedScore;
  std::int32_t IterationLimit = 10;
  std::int32_t TolerancePercent = 5;
  std::int32_t IterationNumber = 0;
  bool Searching = false;
  float AchievedRatio = 0;
  // R := ratio; with a ratio target the size follows from the picture size.
  void SetTargetRatio(float ratio);
  // Size := kilobytes; the ratio becomes the whole-number ratio of that size.
  void SetTargetSize(std::int32_t kilobytes);

  // --- Encoder settings that are not part of a profile ---
  bool OptimizeCoding = true;
  std::array<TSampling, 3> Sampling{TSampling{2, 2}, TSampling{1, 1}, TSampling{1, 1}};
  std::uint8_t DensityUnit = 1;
  std::int32_t XDensity = 96;
  std::int32_t YDensity = 96;

  // --- Source facts for the Original and Lossless modes ---
  TJPEGImage* SourceImage = nullptr;  // the decoded source JPEG (not owned)
  bool SourceIsJPEG = false;
  std::vector<std::uint8_t> SourceQuantTables;  // 64-byte tables, natural order
  bool SourceGrayscale = false;
  // The orientation still pending on the held bytes, from their EXIF block (1..8); after an
  // auto-rotation at most a left-right mirror (2) is left.
  TExifOrientation ExifOrientation = TExifOrientation::Upright;
  std::uint32_t ModeReasons = 0;  // kReason… bits accumulated by ResolveMode
  bool NewProfileApplied = false;

  // --- Metadata ---
  TMarkerTexts MarkerTexts;
  bool ReadMarkers = true;

  // --- Owned parts ---
  std::vector<std::unique_ptr<TOverlay>> OverlayList;
  TModifyImage Modifications;
  TSelUnitList SelUnits;
  TSelectiveMaps Selection;  // mask and block maps of the last pass with selective compression
  std::vector<std::string> EncoderMessages;  // warnings of the last pass
  std::string LastError;  // why the last Compress produced no bytes (empty after success)
  // What the maker of a result should be told of it: a target that could not be reached, a
  // picture scaled down to reach one, edge blocks trimmed by a lossless turn or a turn that
  // re-encoded. The steps add to it; the caller clears it when it starts on another picture.
  std::vector<std::string> ResultNotes;
  TJPEGProfile CurrentProfile;  // settings of the pass that runs now
  TJPEGProfile LastProfile;     // settings requested for the bytes now held

  ProgressHandler OnProgress;

  // --- Bitmaps ---
  TBitmap& Bitmap() { return bitmap_; }
  const TBitmap& Bitmap() const { return bitmap_; }
  // An outside bitmap compressed instead of the working bitmap while it is not empty.
  void SetSourceBitmap(const TBitmap* bitmap);
  const TBitmap* SourceBitmap() const { return sourceBitmap_; }
  int CountColors();  // cached distinct-colour count of the picture to be compressed
  // Set by a caller that needs the working bitmap no more once it is compressed (the batch):
  // a pass outside a target search that reads the working bitmap gives each row's memory back
  // as soon as the row is transformed (unless a prefilter reads around it), and leaves the
  // bitmap empty, whether it succeeds or fails. The bytes it makes are the same.
  bool ConsumeBitmap = false;

  // --- JPEG bytes ---
  const std::shared_ptr<TJPEGData>& Data() const { return data_; }
  bool HasJPEG() const { return data_ && !data_->Bytes.empty(); }
  std::size_t CompressedSize() const { return HasJPEG() ? data_->Bytes.size() : 0; }
  // Replaces the held bytes with a fresh holder (used by the decoder side and tests).
  void SetJPEGData(std::shared_ptr<TJPEGData> data);

  // Compresses under the current settings. A cancel raises Abort and leaves the held bytes;
  // any other failure is not raised: the image is left without JPEG bytes and LastError says why.
  void Compress();
  void JPEGNeeded();
  // Writes the held JPEG bytes (compressing first when there are none).
  void SaveToStream(std::vector<std::uint8_t>& out);

  // One compression pass from CurrentProfile. Abort and errors propagate; on either the held
  // bytes are unchanged. `cache` may be given to reuse the DCT output between passes.
  // Returns false when there was no picture, so nothing was produced.
  bool CompressPass(TDCTCache* cache = nullptr);
  // The byte count CompressPass(&cache.DCT) would produce from CurrentProfile, found without
  // entropy coding (0 when there is no picture). Fills the DCT cache when it does not hold
  // this picture's frame. The quantization and counting are split over WorkParts() parts on
  // the worker pool; the count does not depend on the number of parts. Abort and errors
  // (a helper thread's too) propagate as from a pass.
  std::size_t PassSize(TPassCache& cache);
  // The target search: passes with varied levels until the result is close to the target.
  void CompressToTarget();
  // The quality target: the smallest result whose score against the picture compressed reaches
  // TargetQuality, or, when none does, the best-scoring one (QualitySearch.h).
  void CompressToQuality();
  // Ratio shown for the image: the target value, 20 without JPEG bytes, else the achieved
  // ratio rounded to a readable step.
  std::int32_t ShownRatio() const;
  // The target field's value by TargetKind: the ratio (rounded), the kilobytes or the score.
  std::int32_t TargetValue() const;
  // Ratio of the held result: picture bytes at 24 bits over JPEG bytes (0 without bytes).
  float ResultRatio() const;
  // Ratio a result of `bytes` bytes (above 0) of the picture being compressed would have.
  float RatioOf(std::size_t bytes) const;

  // Cancel: makes the running pass raise Abort at its next block row, and a running decode
  // stop at its next rows.
  void RequestAbort() { abortRequested_ = true; }
  void ClearAbort() { abortRequested_ = false; }
  bool AbortRequested() const { return abortRequested_; }

  // Shares the source's JPEG bytes and copies its bitmap.
  void Assign(const TJPEGImage& source);
  // Takes the picture, without JPEG bytes (a caller that keeps its own passes a Clone()).
  void Assign(TBitmap bitmap);
  bool Equals(const TJPEGImage& other) const;
  void SetWidth(int width);
  void SetHeight(int height);
  int Width() const;
  int Height() const;

  void SetPrecision(int precision);
  int GetPrecision() const;
  void AddOverlay();
  void DeleteOverlay(int index);
  // Puts one group back to its defaults; true when anything changed (overlays: never).
  bool ResetPart(TResetPart part);
  void ResolveMode();
  void CopyMetadataFrom(const TJPEGImage& other, bool all);
  // Makes this image the result of the decoded JPEG `source`: takes the source's metadata and
  // encoder state (CopyMetadataFrom with `all`, but this image's keep mask stays), and the
  // Original and Lossless modes read the source's bytes. `source` must outlive the link.
  void LinkSource(TJPEGImage& source);
  // True when marker text 1 holds EXIF data.
  bool HasExif() const;

  // Loads CurrentProfile from the image's own fields (done at the start of Compress).
  void LoadCurrentProfile();

  // Reports progress to OnProgress, raising Abort first when a cancel was requested.
  void ReportProgress(TProgressStage stage, int percent);

  // --- Decoding (JPEGDecode.cpp) ---
  bool BlockSmoothing = true;
  // Set by a window that must reuse the decoded bitmap as it is: Decode then returns it.
  bool KeepBitmap = false;
  // A cancelled decode makes the rows it left white; a caller that drops the picture on a cancel
  // turns this off, so that a stop does not first write the rest of a large picture.
  bool WhitenCancelledRows = true;
  // The memory budget of the readers (PictureLimits.h): a picture whose pixels, or whose
  // coefficients where the reader holds them all, would take more is refused before decoding.
  std::uint64_t MaxPictureBytes = kDefaultMaxPictureBytes;
  std::vector<std::string> DecoderMessages;  // warnings of the last decode
  // Why the last decode could not use the source's colour profile (the picture is whole).
  std::vector<std::string> ColourMessages;

  // Takes a fresh holder with every byte from the stream's position to its end and reads the
  // header (size, grey-scale, progressive). A stream that is not JPEG raises the library's
  // message and leaves the new holder with the bytes but without size.
  void LoadFromStream(std::istream& stream);
  void LoadFromBytes(std::vector<std::uint8_t> bytes);
  // Stored form: a 32-bit little-endian byte count, then the bytes (count 0 without JPEG).
  void WriteStored(std::ostream& stream) const;
  void ReadStored(std::istream& stream);
  // The bitmap, decoded from the JPEG bytes first unless KeepBitmap holds a decoded one;
  // nullptr without JPEG bytes. A cancel stops quietly with the rows decoded so far.
  TBitmap* Decode();
  // Output size of the JPEG at the current scale, read from the header only.
  void ProbeSize(int& width, int& height) const;
  // 0 full size, 1 half, 2 quarter, 3 eighth: drops the decoded bitmap.
  void SetScale(int scale);
  int Scale() const { return scale_; }

  // --- Lossless re-encoding and EXIF (JPEGLossless.cpp, JPEGMetadata.cpp) ---
  // The Lossless pass: the source JPEG's coefficients re-written (sequential, its colour
  // space, sampling and tables) with this image's markers, density and coding options.
  bool CompressLosslessPass();
  // Rewrites the EXIF block (marker text 1) for a result of width x height; does nothing
  // without EXIF data or when the block cannot be parsed.
  void UpdateExif(int width, int height);

 private:
  const TBitmap& PictureToCompress() const;
  void ResetAfterAssign();
  void ChooseOriginalSampling();
  // One target search from the requested levels (or the previous final ones, for a close
  // request) and the pass of the levels it keeps; no bytes when a pass produced nothing.
  void SearchAndCompress(const TJPEGProfile& requested, const TJPEGProfile& previousFinal);
  TPassPlan PlanPass(const TBitmap& picture);
  // The front end of a pass: the drawn areas' maps, the overlays laid out, and the DCT of every
  // block, straight into `sink` or through `cache` (filled when it holds another frame; an
  // empty `sink` then only fills it).
  void TransformPass(const TBitmap& picture, const TFrameGeometry& frame, TDCTCache* cache,
                     const TBlockRowSink& sink, const TRowProgress& progress);

  TBitmap bitmap_;
  const TBitmap* sourceBitmap_ = nullptr;
  std::shared_ptr<TJPEGData> data_;
  int colorCount_ = -1;
  int lastSearchPercent_ = -1;
  int searchProgressPass_ = 0;    // the pass whose share of the search progress reports fill
  bool consumingBitmap_ = false;  // the running pass uses up the working bitmap (ConsumeBitmap)
  std::atomic<bool> abortRequested_{false};

  // Decoder side (JPEGDecode.cpp, JPEGMetadata.cpp).
  void SetUpDecoder(TJPEGReader& reader);
  void TakeSourceMetadata(const TJPEGHeader& header);
  void NormalizeDensity();
  void AutoRotate();
  int scale_ = 0;
  // ProbeSize's answer, valid for the holder and scale it was read for.
  mutable std::weak_ptr<const TJPEGData> probedHolder_;
  mutable int probedScale_ = -1;
  mutable int probedWidth_ = 0;
  mutable int probedHeight_ = 0;
};

}  // namespace qvl
