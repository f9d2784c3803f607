/*
 * Keeps the resize window's state as width and height texts in one unit (pixels, percent or
 * inches) and converts those texts to and from pixels with the source size and resolution. When
 * the aspect is kept, editing one side rewrites the other from the source aspect ratio. Finish
 * turns the state into a stored request, and LoadStored reads one back. The quick-resize helpers
 * build a thumbnail request from a list entry or a typed size.
 */
#include "imaging/ResizeFormRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/Rounding.h"

namespace qvl {

namespace {

// Menu order; ResizeMethodText falls back to the first entry for a method not listed.
constexpr std::array<TResizeMethodItem, 8> kMethodItems = {{
    {"Bicubic HQ VF", kMethodBicubicHQ},
    {"B-Spline", kMethodBSpline},
    {"Bell", kMethodBell},
    {"Mitchell", kMethodMitchell},
    {"Box", kMethodBox},
    {"Triangle", kMethodTriangle},
    {"Hermite", kMethodHermite},
    {"Lanczos3", kMethodLanczos3},
}};

// Entry i pairs with kQuickResizeItems[i]; QuickResizeListSize reads entry index-1.
constexpr std::array<int, kQuickResizeEntries> kQuickResizeSizes = {1600, 1280, 1024, 800, 640, 320,
                                                                    160,  128,  100,  96,  32};
constexpr std::array<const char*, kQuickResizeEntries> kQuickResizeItems = {
    "1600   | 21' monitor |",
    "1280   | 19' monitor |",
    "1024   | 17' monitor |",
    "  800   | websites, forums, e-mail |",
    "  640   | websites, forums, e-mail |",
    "  320   | websites, forums, e-mail |",
    "  160   | large thumbnail |",
    "  128   | large icon |",
    "  100   | avatar |",
    "    96   | thumbnail picture |",
    "    32   | small icon |",
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number of pixels or percent, clamped to the fields' range.
int WholeValue(std::string_view text) {
  // The cast truncates, so "12.7" gives 12; text SideValue rejects gives 0.
  return static_cast<int>(std::clamp(SideValue(text), 0.0, double{kMaxSideValue}));
}

std::string InchText(double inches) {
  char buffer[32];
  // Always two decimals, so 0.5 prints as "0.50".
  std::snprintf(buffer, sizeof buffer, "%.2f", inches);
  return buffer;
}

}  // namespace

std::span<const TResizeMethodItem> ResizeMethodItems() { return kMethodItems; }

const char* ResizeMethodText(int method) {
  for (const TResizeMethodItem& item : kMethodItems) {
    if (item.Method == method) return item.Text;
  }
  return kMethodItems[0].Text;
}

// --- Sides ---

double SideValue(std::string_view text) {
  // strtod needs a terminated string, which a string_view does not guarantee.
  const std::string copy(text);
  if (copy.empty()) return 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The whole text must parse, so "12px", infinities, NaN and negatives all read as 0.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0) return 0;
  return value;
}

int SideToPixels(std::string_view text, int unit, int size, int dpi) {
  const double value = SideValue(text);
  double pixels = value;
  // For example, "50" percent of 1920 gives 960 and "2.5" inches at 300 dpi gives 750. Any unit
  // other than percent or inches is read as whole pixels. The 1e9 cap keeps the rounded value
  // within int.
  if (unit == kUnitPercent) {
    pixels = value * size / 100;
  } else if (unit == kUnitInches) {
    pixels = value * dpi;
  } else {
    pixels = std::trunc(value);
  }
  return RoundHalfEven(std::min(pixels, 1e9));
}

std::string SideFromPixels(int pixels, int unit, int size, int dpi) {
  if (unit == kUnitPercent) {
    // An empty text means no percent or inch form exists, as with a zero size or dpi.
    if (size < 1) return {};
    return std::to_string(RoundHalfEven(static_cast<double>(pixels) * 100 / size));
  }
  if (unit == kUnitInches) {
    if (dpi < 1) return {};
    const double inches = static_cast<double>(pixels) / dpi;
    // Four significant digits, written with two decimals; 10000 inches and more have no such
    // form.
    if (inches >= 10000) return {};
    // For example, 123.456 inches uses scale 10, becomes 123.5 and prints as "123.50".
    const double scale = inches < 10 ? 1000 : inches < 100 ? 100 : inches < 1000 ? 10 : 1;
    return InchText(std::nearbyint(inches * scale) / scale);
  }
  return std::to_string(pixels);
}

// Keeps digits and, for inches, only the first dot, so "1.2.3" becomes "1.23". Whole-number units
// are reparsed, so "0a12" becomes "12" and large values are clamped.
std::string CleanSideText(std::string_view text, int unit) {
  std::string clean;
  bool separator = false;
  for (char c : text) {
    if (IsDigit(c)) {
      clean += c;
    } else if (c == '.' && unit == kUnitInches && !separator) {
      clean += c;
      separator = true;
    }
  }
  if (unit != kUnitInches && !clean.empty()) return std::to_string(WholeValue(clean));
  return clean;
}

std::string StepSideText(std::string_view text, int unit, int direction) {
  if (unit == kUnitInches) {
    // The whole tenths, a small allowance keeping 2.3 from reading as 22.999... tenths.
    const double tenths = std::trunc(SideValue(text) * 10 + 1e-6) + direction;
    return InchText(std::max(tenths, 0.0) / 10);
  }
  return std::to_string(std::clamp(WholeValue(text) + direction, 0, kMaxSideValue));
}

// --- The window's state ---

TResizeFormModel::TResizeFormModel(int srcW, int srcH, int horzDPI, int vertDPI)
    : srcW_(srcW),
      srcH_(srcH),
      aspect_(static_cast<float>(static_cast<double>(srcW) / std::max(srcH, 1))),
      horzDPI_(std::clamp(horzDPI, kMinDPI, kMaxDPI)),
      vertDPI_(std::clamp(vertDPI, kMinDPI, kMaxDPI)) {
  LoadOriginal();
}

// Back to the source size in pixels, with aspect kept, HQ method, fidelity 256 and no edited side.
void TResizeFormModel::LoadOriginal() {
  purpose_ = kPurposeResized;
  keepAspect_ = true;
  Method = kMethodBicubicHQ;
  Fidelity = 256;
  unit_ = kUnitPixels;
  edited_ = kMasterNeither;
  widthText_ = std::to_string(srcW_);
  heightText_ = std::to_string(srcH_);
}

// Each stored field is range-checked, and a thumbnail forces kept aspect and pixels. The texts
// start at the source size, and a positive stored side replaces its text. Inch sides are stored in
// thousandths, so 2500 reads as "2.50".
void TResizeFormModel::LoadStored(const TResizeRecord& stored) {
  purpose_ = stored.Purpose == kPurposeThumbnail ? kPurposeThumbnail : kPurposeResized;
  keepAspect_ = stored.Aspect != 0 || purpose_ == kPurposeThumbnail;
  Method = stored.Method >= 0 && stored.Method < kMethodCount ? stored.Method : kMethodBicubicHQ;
  Fidelity = std::clamp(stored.Fidelity, 0, 256);
  unit_ = purpose_ == kPurposeThumbnail ? kUnitPixels : std::clamp(stored.WUnits, 0, 2);
  widthText_ = SideFromPixels(srcW_, unit_, srcW_, horzDPI_);
  heightText_ = SideFromPixels(srcH_, unit_, srcH_, vertDPI_);
  const auto storedSide = [this](int value) {
    return unit_ == kUnitInches ? InchText(value / 1000.0) : std::to_string(value);
  };
  if (stored.Width > 0) widthText_ = storedSide(stored.Width);
  if (stored.Height > 0) heightText_ = storedSide(stored.Height);
  edited_ = kMasterNeither;
  // Height is tested first, so when both are zero the width counts as edited. A zero side is the
  // one Finish stored as following, and it is recomputed here.
  if (stored.Height == 0) {
    edited_ = kMasterWidth;
    if (Follows()) FollowFromWidth();
  } else if (stored.Width == 0) {
    edited_ = kMasterHeight;
    if (Follows()) FollowFromHeight();
  }
}

void TResizeFormModel::SetWidthText(std::string_view text) {
  widthText_ = std::string(text);
  edited_ = kMasterWidth;
  if (Follows()) FollowFromWidth();
}

void TResizeFormModel::SetHeightText(std::string_view text) {
  heightText_ = std::string(text);
  edited_ = kMasterHeight;
  if (Follows()) FollowFromHeight();
}

void TResizeFormModel::FollowFromWidth() {
  // For example, a 1600x1200 source with width 800 gives 800 / 1.3333 = 600.
  const int height = RoundHalfEven(WidthPixels() / static_cast<double>(aspect_));
  heightText_ = SideFromPixels(height, unit_, srcH_, vertDPI_);
}

void TResizeFormModel::FollowFromHeight() {
  const int width = RoundHalfEven(HeightPixels() * static_cast<double>(aspect_));
  widthText_ = SideFromPixels(width, unit_, srcW_, horzDPI_);
}

void TResizeFormModel::SetUnit(int unit) {
  if (purpose_ == kPurposeThumbnail) unit = kUnitPixels;
  unit = std::clamp(unit, 0, 2);
  if (unit == unit_) return;
  // Pixels are read under the old unit before switching; after that the texts would be read in the
  // wrong unit.
  const int width = WidthPixels();
  const int height = HeightPixels();
  unit_ = unit;
  widthText_ = SideFromPixels(width, unit_, srcW_, horzDPI_);
  heightText_ = SideFromPixels(height, unit_, srcH_, vertDPI_);
}

void TResizeFormModel::SetPurpose(int purpose) {
  purpose_ = purpose == kPurposeThumbnail ? kPurposeThumbnail : kPurposeResized;
  // A thumbnail turns the current sides into a pixel box and locks the aspect; switching back to
  // resized leaves unit and texts as they are.
  if (purpose_ == kPurposeThumbnail) {
    // The box both sides must fit into, in pixels.
    const int width = WidthPixels();
    const int height = HeightPixels();
    unit_ = kUnitPixels;
    widthText_ = std::to_string(width);
    heightText_ = std::to_string(height);
    keepAspect_ = true;
  }
}

void TResizeFormModel::SetKeepAspect(bool keep) {
  if (purpose_ == kPurposeThumbnail) return;
  keepAspect_ = keep;
}

void TResizeFormModel::SetResolution(int horzDPI, int vertDPI) {
  // Pixels are taken under the old resolution. Only inch texts depend on dpi, so pixel and percent
  // texts stay unchanged.
  const int width = WidthPixels();
  const int height = HeightPixels();
  horzDPI_ = std::clamp(horzDPI, kMinDPI, kMaxDPI);
  vertDPI_ = std::clamp(vertDPI, kMinDPI, kMaxDPI);
  if (unit_ != kUnitInches) return;
  widthText_ = SideFromPixels(width, unit_, srcW_, horzDPI_);
  heightText_ = SideFromPixels(height, unit_, srcH_, vertDPI_);
}

TMasterSide TResizeFormModel::MasterSide() const {
  // Sides are independent when the aspect is free, in percent, or for a thumbnail; otherwise the
  // last edited side leads, possibly neither.
  if (!keepAspect_ || unit_ == kUnitPercent || purpose_ == kPurposeThumbnail) return kMasterBoth;
  return edited_;
}

int TResizeFormModel::SideField(std::string_view text) const {
  // Inches are stored as thousandths after a cap of 1e6 inches, so "2.5" becomes 2500.
  if (unit_ == kUnitInches) return RoundHalfEven(std::min(SideValue(text), 1e6) * 1000);
  return WholeValue(text);
}

TResizeOutcome TResizeFormModel::Finish(TResizeRecord& request) const {
  const int width = WidthPixels();
  const int height = HeightPixels();
  // TooSmall is tested before Unchanged, and `request` is written only for the Request outcome.
  if (width < kMinResizeSide || height < kMinResizeSide) return TResizeOutcome::TooSmall;
  if (width == srcW_ && height == srcH_) return TResizeOutcome::Unchanged;
  request = TResizeRecord{};
  request.Purpose = purpose_;
  request.Aspect = keepAspect_ ? 1 : 0;
  request.Method = Method;
  request.Fidelity = Fidelity;
  request.WUnits = request.HUnits = unit_;
  request.Width = SideField(widthText_);
  request.Height = SideField(heightText_);
  const TMasterSide master = MasterSide();
  // The following side is stored as 0 so that LoadStored recomputes it from the leading side.
  if (Follows() && master == kMasterWidth) request.Height = 0;
  if (Follows() && master == kMasterHeight) request.Width = 0;
  request.HorzDPI = horzDPI_;
  request.VertDPI = vertDPI_;
  return TResizeOutcome::Request;
}

// --- Quick resize ---

std::span<const char* const> QuickResizeItems() { return kQuickResizeItems; }

int QuickResizeListSize(int index) {
  // The index is one-based; anything outside the list falls back to the default entry.
  if (index < 1 || index > kQuickResizeEntries) index = kQuickResizeDefaultIndex;
  return kQuickResizeSizes[static_cast<std::size_t>(index - 1)];
}

int QuickResizeTypedSize(std::string_view text) {
  // At most four digits, so stoi cannot overflow; "01600" and signed or spaced text give 0.
  if (text.empty() || text.size() > 4) return 0;
  if (!std::all_of(text.begin(), text.end(), IsDigit)) return 0;
  return std::stoi(std::string(text));
}

bool QuickResizeApplies(int maxSize, bool typed, int width, int height) {
  // Only typed sizes must reach the minimum side. The request applies only when the picture is
  // larger than maxSize on some side.
  if (maxSize < 1 || (typed && maxSize < kMinResizeSide)) return false;
  return maxSize < width || maxSize < height;
}

TResizeRecord QuickResizeRequest(int maxSize, const TResizeRecord& previous) {
  // A maxSize-square pixel box with HQ settings; only the resolution is taken from the previous
  // request.
  TResizeRecord request;
  request.Purpose = kPurposeThumbnail;
  request.Width = request.Height = maxSize;
  request.WUnits = request.HUnits = kUnitPixels;
  request.Aspect = 1;
  request.Method = kMethodBicubicHQ;
  request.Fidelity = 256;
  request.HorzDPI = previous.HorzDPI;
  request.VertDPI = previous.VertDPI;
  return request;
}

}  // namespace qvl
