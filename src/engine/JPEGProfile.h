// TJPEGProfile: one complete, flat set of compression settings (levels, equalizer, target,
// prefilters, output options, selective compression, metadata, resize, modifications,
// watermarks and selections), moved to and from an image under a match mask.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/SelectionUnits.h"
#include "imaging/ModifyImage.h"
#include "imaging/Overlays.h"
#include "imaging/ResampleProc.h"

namespace qvl {

class TJPEGImage;

enum TCompressionMode : std::uint8_t { kModeFree = 0, kModeOriginal = 1, kModeLossless = 2 };

inline constexpr int kEqualizerBands = 5;
inline constexpr int kMaxModifiers = 128;
inline constexpr int kMaxProfileOverlays = 16;
inline constexpr int kMaxProfileNameLength = 64;

// Match mask bits: which parts of a profile are applied and compared.
enum : std::uint32_t {
  kMatchLevels = 0x1,
  kMatchEqualizer = 0x2,
  kMatchTarget = 0x4,
  kMatchFilter = 0x8,
  kMatchGrayscale = 0x10,
  kMatchProgressive = 0x20,
  kMatchPrecision = 0x40,
  kMatchRestart = 0x80,
  kMatchComment = 0x100,
  kMatchSelective = 0x200,
  kMatchSelEqualizer = 0x400,
  kMatchSelFilter = 0x800,
  kMatchSelections = 0x1000,
  kMatchResize = 0x2000,
  kMatchResolution = 0x4000,
  kMatchOverlays = 0x8000,
  kMatchRotation = 0x10000,
  kMatchModifications = 0x20000,
  kMatchMode = 0x100000,
  kDefaultMatchMask = 0x001FBF7F,
};

using TEqualizerBands = std::array<std::int8_t, kEqualizerBands>;

// The two areas that carry their own levels, equaliser and prefilter: the picture outside the
// drawn areas (Base), and the drawn areas while selective compression is on (Selected).
enum class TArea : int { Base = 0, Selected = 1 };

// One area's settings as a profile stores them: the strength of the active prefilter only.
struct TProfileArea {
  std::uint8_t LumQuality = 0;
  std::uint8_t ChromQuality = 0;
  TEqualizerBands QualityEqualizerBand{};
  std::int32_t ActiveFilter = 0;  // 1..5; 0 none
  std::uint8_t FilterValue = 0;
  std::int32_t FilterRadius = 0;
};

struct TJPEGProfile {
  std::uint8_t CompressionMode = kModeFree;
  TProfileArea Base;
  TProfileArea Selected;
  float ComprRatio = 0;
  std::int32_t TargetFileSize = 0;     // kilobytes of 1,024 bytes
  std::int32_t TargetQuality = 0;      // the score a quality target reaches (1..100); 0: none
  std::uint8_t ScaleDownToTarget = 0;  // 1: scale down a picture a size target cannot fit
  std::uint8_t Grayscale = 0;
  std::uint8_t ProgressiveEncoding = 0;
  std::uint8_t Precision = 0;
  std::uint32_t RestartInterval = 0;
  std::uint8_t EqualizerFullControl = 0;
  std::uint8_t RateDistortionOptimization = 0;  // 1: trellis quantization
  std::uint8_t SelectiveCompression = 0;
  std::uint8_t SelThreshold = 0;
  std::int32_t KeepJPEGDataMask = 0;
  std::string Comments;
  TResizeRecord Resize;  // HorzDPI/VertDPI hold the output resolution
  std::uint8_t DoAutoRotate = 0;
  std::uint8_t ExactRotation = 0;  // 1: turns keep partial edge blocks by re-encoding
  std::int32_t NumModifiers = 0;
  std::array<TModifyEntry, kMaxModifiers> Modifiers{};
  std::int32_t NumOverlays = 0;
  std::array<TOverlayRecord, kMaxProfileOverlays> Overlays{};
  std::string ProfileName;
  std::uint32_t MatchMask = 0;
  std::uint32_t ManualSet = 0;
  TSelectionData SelectionData{};

  TProfileArea& Area(TArea area) { return area == TArea::Selected ? Selected : Base; }
  const TProfileArea& Area(TArea area) const { return area == TArea::Selected ? Selected : Base; }
};

// Image to profile: every setting of the image.
TJPEGProfile GetProfile(const TJPEGImage& image);
// Profile to image, the parts selected by the profile's MatchMask; marks the image as having
// a newly applied profile.
void ApplyProfile(TJPEGImage& image, const TJPEGProfile& profile);
// Takes back a profile that was made from the image's own settings and then edited (the profile
// window edits which parts apply, not the modifications): as ApplyProfile, except that the image
// keeps its modification list, which the profile only copies and would otherwise add again.
void ApplyEditedProfile(TJPEGImage& image, const TJPEGProfile& profile);
// True when every part selected by b's MatchMask is equal in both, and KeepJPEGDataMask is equal.
bool ProfileMatches(const TJPEGProfile& a, const TJPEGProfile& b);

}  // namespace qvl
