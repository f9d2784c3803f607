/*
 * Turns each compression-panel control into an edit of a TJPEGImage and reports whether the edit
 * counts as a user change. Several edits count only while their setting is in effect, such as a
 * prefilter's strength while it is active or a target value while it is held. PanelStates works
 * out which panels take input from the interface mode, the compression mode, selective compression
 * and the held target.
 */
#include "engine/ComprPanelRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/Rounding.h"
#include "engine/JPEGImage.h"

namespace qvl {

namespace {

// Stores `value` in `field` and tells whether it was different.
template <class Field, class Value>
bool Store(Field& field, Value value) {
  // Comparing after the cast means a value that narrows to what the field already holds reports no
  // change.
  const auto next = static_cast<Field>(value);
  const bool differs = field != next;
  field = next;
  return differs;
}

// Stores a 0/1 flag and tells whether it was on or off the other way.
bool StoreFlag(std::uint8_t& flag, bool on) {
  const bool differs = (flag != 0) != on;
  flag = on ? 1 : 0;
  return differs;
}

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool EditLumaLevel(TJPEGImage& image, TArea area, int position) {
  return Store(image.Area(area).LumQuality, LevelQuality(position));
}

bool EditChromaLevel(TJPEGImage& image, TArea area, int position) {
  return Store(image.Area(area).ChromQuality, LevelQuality(position));
}

bool EditThreshold(TJPEGImage& image, int position) { return Store(image.SelThreshold, position); }

bool EditEqualizerBand(TJPEGImage& image, TArea area, int band, int position) {
  return Store(image.Area(area).QualityEqualizerBand[static_cast<std::size_t>(band)],
               BandValue(position));
}

bool EditSelective(TJPEGImage& image, bool on) { return StoreFlag(image.SelectiveCompression, on); }

bool EditProgressive(TJPEGImage& image, bool on) {
  return StoreFlag(image.ProgressiveEncoding, on);
}

bool EditRateDistortion(TJPEGImage& image, bool on) {
  return StoreFlag(image.RateDistortionOptimization, on);
}

bool EditGrayscale(TJPEGImage& image, bool on, int& keptPrecision) {
  // An unchanged state returns early, so keptPrecision is not overwritten while the image is
  // already grey.
  if ((image.Grayscale != 0) == on) return false;
  // Precision is saved before switching to grey and put back only after Grayscale is cleared.
  if (on) keptPrecision = image.GetPrecision();
  image.Grayscale = on ? 1 : 0;
  if (!on) image.SetPrecision(keptPrecision);
  return true;
}

bool EditFullControl(TJPEGImage& image, bool on) {
  const bool differs = StoreFlag(image.EqualizerFullControl, on);
  // Both equaliser sets are cleared even when the flag did not change, yet that clearing alone
  // does not count as a change.
  image.Base.QualityEqualizerBand = {};
  image.Selected.QualityEqualizerBand = {};
  return differs;
}

bool EditPrecision(TJPEGImage& image, int precision) {
  const bool differs = image.GetPrecision() != precision;
  image.SetPrecision(precision);
  return differs;
}

bool EditHoldTarget(TJPEGImage& image, bool on) { return Store(image.TargetOn, on); }

std::optional<std::int32_t> TargetFieldValue(std::string_view text) {
  text = Trimmed(text);
  // A leading plus is stripped here because from_chars rejects it; e.g. " +12.5 " parses as 12.5
  // and rounds half to even to 12.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(number)) {
    return std::nullopt;
  }
  constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
  // Clamping before rounding keeps the result within int32: 0.4 becomes 1, and 1e12 becomes the
  // int32 maximum.
  return RoundHalfEven(std::clamp(number, 1.0, kLargest));
}

bool EditTargetValue(TJPEGImage& image, std::int32_t value) {
  if (image.TargetKind == kTargetQuality)
    value = std::clamp(value, kMinTargetQuality, kMaxTargetQuality);
  // The change is judged against the stored target before the write, and only while the target is
  // held.
  const bool differs = image.TargetOn && value != image.TargetValue();
  if (image.TargetKind == kTargetQuality) {
    image.TargetQuality = value;
  } else if (image.TargetKind == kTargetRatio) {
    image.SetTargetRatio(static_cast<float>(value));
  } else {
    image.SetTargetSize(value);
  }
  return differs;
}

bool EditTargetUnit(TJPEGImage& image, std::uint8_t kind) {
  // Size and ratio are one target, so only crossing to or from quality counts: ratio to size gives
  // false, and ratio to quality gives true while the target is held.
  const bool otherTarget = (image.TargetKind == kTargetQuality) != (kind == kTargetQuality);
  image.TargetKind = kind;
  return image.TargetOn && otherTarget;
}

int PrefilterAfterButton(int active, int number, bool down) {
  // Pressing a button selects it; releasing one clears the filter only if it was the active one,
  // e.g. active 3 with button 2 released stays 3.
  if (down) return number;
  return active == number ? 0 : active;
}

bool EditActivePrefilter(TJPEGImage& image, TArea area, int number) {
  TAreaSettings& settings = image.Area(area);
  // The new number is stored in every case, and the return weighs only strengths, so switching
  // between two zero-strength filters reports no change.
  const int current = settings.ActiveFilter;
  settings.ActiveFilter = number;
  if (current == number) return false;
  if (current == 0) return settings.FilterStrength(number) > 0;
  if (number == 0) return settings.FilterStrength(current) > 0;
  return settings.FilterStrength(current) != 0 || settings.FilterStrength(number) != 0;
}

bool EditPrefilterStrength(TJPEGImage& image, TArea area, int number, int strength) {
  TAreaSettings& settings = image.Area(area);
  const bool differs = Store(settings.FilterValues[static_cast<std::size_t>(number - 1)], strength);
  return differs && settings.ActiveFilter == number;
}

bool EditPrefilterRadius(TJPEGImage& image, TArea area, int radius) {
  TAreaSettings& settings = image.Area(area);
  const bool differs = Store(settings.FilterRadius, radius);
  return differs && settings.ActiveFilter != 0;
}

bool LumaLevelsEnabled(const TJPEGImage& image) { return image.EqualizerFullControl == 0; }

bool ChromaLevelsEnabled(const TJPEGImage& image) { return image.Grayscale == 0; }

TPanelStates PanelStates(const TJPEGImage& image, bool compressionMode, TArea tab) {
  const bool free = image.CompressionMode == kModeFree;
  const bool selective = image.SelectiveCompression != 0;
  TPanelStates states;
  // Tabs and Base need the Compression interface mode and the free compression mode; the equaliser
  // also needs the Base tab or selective compression.
  states.Tabs = states.Base = compressionMode && free;
  states.Equalizer = states.Base && (tab == TArea::Base || selective);
  states.Selected = selective && free;
  states.Prefilters = compressionMode && image.CompressionMode != kModeLossless;
  states.Target = states.Base && image.TargetOn;
  return states;
}

}  // namespace qvl
