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

std::uint8_t& LumaField(TJPEGImage& image, TArea area) {
  return area == TArea::Selected ? image.SelLumQuality : image.LumQuality;
}

std::uint8_t& ChromaField(TJPEGImage& image, TArea area) {
  return area == TArea::Selected ? image.SelChromQuality : image.ChromQuality;
}

TEqualizerBands& Bands(TJPEGImage& image, TArea area) {
  return area == TArea::Selected ? image.SelQualityEqualizerBand : image.QualityEqualizerBand;
}

// The prefilter values of one area.
struct TAreaFilter {
  std::int32_t& Active;
  std::array<std::uint8_t, kFilterCount>& Strengths;
  std::int32_t& Radius;

  int StrengthOf(int number) const {
    return number >= 1 && number <= kFilterCount ? Strengths[static_cast<std::size_t>(number - 1)]
                                                 : 0;
  }
};

TAreaFilter AreaFilter(TJPEGImage& image, TArea area) {
  if (area == TArea::Selected) {
    return {image.SelActiveFilter, image.SelFilterValues, image.SelFilterRadius};
  }
  return {image.ActiveFilter, image.FilterValues, image.FilterRadius};
}

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

const TEqualizerBands& EqualizerBands(const TJPEGImage& image, TArea area) {
  return area == TArea::Selected ? image.SelQualityEqualizerBand : image.QualityEqualizerBand;
}

const std::array<std::uint8_t, kFilterCount>& PrefilterStrengths(const TJPEGImage& image,
                                                                 TArea area) {
  return area == TArea::Selected ? image.SelFilterValues : image.FilterValues;
}

int PrefilterRadius(const TJPEGImage& image, TArea area) {
  return area == TArea::Selected ? image.SelFilterRadius : image.FilterRadius;
}

bool EditLumaLevel(TJPEGImage& image, TArea area, int position) {
  return Store(LumaField(image, area), LevelQuality(position));
}

bool EditChromaLevel(TJPEGImage& image, TArea area, int position) {
  return Store(ChromaField(image, area), LevelQuality(position));
}

bool EditThreshold(TJPEGImage& image, int position) { return Store(image.SelThreshold, position); }

bool EditEqualizerBand(TJPEGImage& image, TArea area, int band, int position) {
  return Store(Bands(image, area)[static_cast<std::size_t>(band)], BandValue(position));
}

bool EditSelective(TJPEGImage& image, bool on) { return StoreFlag(image.SelectiveCompression, on); }

bool EditProgressive(TJPEGImage& image, bool on) {
  return StoreFlag(image.ProgressiveEncoding, on);
}

bool EditRateDistortion(TJPEGImage& image, bool on) {
  return StoreFlag(image.RateDistortionOptimization, on);
}

bool EditGrayscale(TJPEGImage& image, bool on, int& keptPrecision) {
  if ((image.Grayscale != 0) == on) return false;
  if (on) keptPrecision = image.GetPrecision();
  image.Grayscale = on ? 1 : 0;
  if (!on) image.SetPrecision(keptPrecision);
  return true;
}

bool EditFullControl(TJPEGImage& image, bool on) {
  const bool differs = StoreFlag(image.EqualizerFullControl, on);
  image.QualityEqualizerBand = {};
  image.SelQualityEqualizerBand = {};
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
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(number)) {
    return std::nullopt;
  }
  constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
  return RoundHalfEven(std::clamp(number, 1.0, kLargest));
}

bool EditTargetValue(TJPEGImage& image, std::int32_t value) {
  if (image.TargetKind == kTargetQuality)
    value = std::clamp(value, kMinTargetQuality, kMaxTargetQuality);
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
  const bool otherTarget = (image.TargetKind == kTargetQuality) != (kind == kTargetQuality);
  image.TargetKind = kind;
  return image.TargetOn && otherTarget;
}

int ActivePrefilter(const TJPEGImage& image, TArea area) {
  return area == TArea::Selected ? image.SelActiveFilter : image.ActiveFilter;
}

int PrefilterAfterButton(int active, int number, bool down) {
  if (down) return number;
  return active == number ? 0 : active;
}

bool EditActivePrefilter(TJPEGImage& image, TArea area, int number) {
  const TAreaFilter filter = AreaFilter(image, area);
  const int current = filter.Active;
  filter.Active = number;
  if (current == number) return false;
  if (current == 0) return filter.StrengthOf(number) > 0;
  if (number == 0) return filter.StrengthOf(current) > 0;
  return filter.StrengthOf(current) != 0 || filter.StrengthOf(number) != 0;
}

bool EditPrefilterStrength(TJPEGImage& image, TArea area, int number, int strength) {
  const TAreaFilter filter = AreaFilter(image, area);
  const bool differs = Store(filter.Strengths[static_cast<std::size_t>(number - 1)], strength);
  return differs && filter.Active == number;
}

bool EditPrefilterRadius(TJPEGImage& image, TArea area, int radius) {
  const TAreaFilter filter = AreaFilter(image, area);
  const bool differs = Store(filter.Radius, radius);
  return differs && filter.Active != 0;
}

bool LumaLevelsEnabled(const TJPEGImage& image) { return image.EqualizerFullControl == 0; }

bool ChromaLevelsEnabled(const TJPEGImage& image) { return image.Grayscale == 0; }

TPanelStates PanelStates(const TJPEGImage& image, bool compressionMode, TArea tab) {
  const bool free = image.CompressionMode == kModeFree;
  const bool selective = image.SelectiveCompression != 0;
  TPanelStates states;
  states.Tabs = states.Base = compressionMode && free;
  states.Equalizer = states.Base && (tab == TArea::Base || selective);
  states.Selected = selective && free;
  states.Prefilters = compressionMode && image.CompressionMode != kModeLossless;
  states.Target = states.Base && image.TargetOn;
  return states;
}

}  // namespace qvl
