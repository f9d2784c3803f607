// ComprPanelRules: how each control of the compression panels edits a TJPEGImage — the slider
// positions of levels and bands, which edits count as a user change, what grey-scale output
// and full control do to other parameters, and which panels take input — free of any window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/JPEGImage.h"

namespace qvl {

// Level sliders run 1..100 and show the compression level, 101 minus the quality.
constexpr int LevelPosition(int quality) { return 101 - quality; }
constexpr std::uint8_t LevelQuality(int position) {
  return static_cast<std::uint8_t>(101 - position);
}
// Equaliser sliders run 0..100 with 50 in the middle; a band is 50 minus the position.
constexpr int BandPosition(int band) { return 50 - band; }
constexpr std::int8_t BandValue(int position) { return static_cast<std::int8_t>(50 - position); }

// The level, equaliser and prefilter controls edit one area (TArea: the panels' "Base" and
// "Selected" tabs, in this order), and show TJPEGImage::Area(area).

// --- Edits. Each stores the control's new value in the image and returns whether that value
// differs from what the image held: whether the edit counts as a user change.
bool EditLumaLevel(TJPEGImage& image, TArea area, int position);
bool EditChromaLevel(TJPEGImage& image, TArea area, int position);
bool EditThreshold(TJPEGImage& image, int position);
bool EditEqualizerBand(TJPEGImage& image, TArea area, int band, int position);
bool EditSelective(TJPEGImage& image, bool on);
bool EditProgressive(TJPEGImage& image, bool on);
// Rate-distortion optimised quantization on or off.
bool EditRateDistortion(TJPEGImage& image, bool on);
// Grey-scale output remembers the precision the image had in `keptPrecision`; colour output
// brings it back. Setting the state the image already has changes nothing.
bool EditGrayscale(TJPEGImage& image, bool on, int& keptPrecision);
// Adjustment (off) or full control (on) of the luma level by the equaliser; either clears both
// equaliser sets.
bool EditFullControl(TJPEGImage& image, bool on);
// Precision 0 normal, 1 high, 2 low.
bool EditPrecision(TJPEGImage& image, int precision);

// --- Target value
bool EditHoldTarget(TJPEGImage& image, bool on);
// The target field's text as a value: rounded (halves to even) and at least 1; nullopt when
// the text is not a number.
std::optional<std::int32_t> TargetFieldValue(std::string_view text);
// Stores `value` as the target ratio, size or score (held within 1..100), by the image's target
// unit. It counts only while the target is held.
bool EditTargetValue(TJPEGImage& image, std::int32_t value);
// Sets the target unit (kTarget…). A size and a ratio are two views of one target; a score is
// another target: going to or from it counts while the target is held.
bool EditTargetUnit(TJPEGImage& image, std::uint8_t kind);

// --- Prefilters (numbers 1..5; 0 is none)
// The active prefilter after button `number` was pressed down, or released.
int PrefilterAfterButton(int active, int number, bool down);
// Makes `number` the area's active prefilter. It counts when the filtering changes: turning on
// one whose strength is above 0, switching between two whose strengths are not both 0, or
// turning off one whose strength is above 0.
bool EditActivePrefilter(TJPEGImage& image, TArea area, int number);
// A prefilter's strength counts only while that prefilter is the active one.
bool EditPrefilterStrength(TJPEGImage& image, TArea area, int number, int strength);
// The radius counts only while the area has an active prefilter.
bool EditPrefilterRadius(TJPEGImage& image, TArea area, int radius);

// --- Which controls take input
// Luma levels are off while the equaliser has full control; chroma levels while output is grey.
bool LumaLevelsEnabled(const TJPEGImage& image);
bool ChromaLevelsEnabled(const TJPEGImage& image);

struct TPanelStates {
  bool Tabs = false;  // the area tabs of both panels
  bool Base = false;  // base levels and the target
  bool Equalizer = false;
  bool Selected = false;  // selected-area levels and threshold
  bool Prefilters = false;
  bool Target = false;  // the target field and its unit
};
// The panels for `image` in the Compression (true) or Correction interface mode, with the
// area tab shown.
TPanelStates PanelStates(const TJPEGImage& image, bool compressionMode, TArea tab);

}  // namespace qvl
