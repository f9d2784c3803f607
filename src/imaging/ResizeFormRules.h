// ResizeFormRules: the rules of the resize window without its widgets (reading and writing a
// side in pixels, percent or inches, keeping the picture's proportions, loading a recently used
// request and building the request that OK hands over) and the quick resize's sizes and request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imaging/ResizeRequest.h"

namespace qvl {

// --- Methods: the window's list, in order, and the name a description shows.
struct TResizeMethodItem {
  const char* Text;
  std::int32_t Method;
};
std::span<const TResizeMethodItem> ResizeMethodItems();
// "B-Spline", "Lanczos3", ...; "Bicubic HQ VF" for method 3 and anything unknown.
const char* ResizeMethodText(int method);

// --- Sides. A side's text is a whole number in pixels and percent, and inches with decimals.
inline constexpr int kMaxSideValue = 10000;  // pixels and percent
inline constexpr int kMinResizeSide = 8;     // pixels, checked by OK
inline constexpr int kMinDPI = 1;
inline constexpr int kMaxDPI = 32000;

// The value of a side's text; text that is not a number counts as 0.
double SideValue(std::string_view text);
// A side in pixels: the value itself, round(value * size / 100) in percent, round(value * dpi)
// in inches.
int SideToPixels(std::string_view text, int unit, int size, int dpi);
// The text of a side of `pixels` in `unit`: percent round(pixels * 100 / size); inches
// pixels / dpi to four significant digits, with two decimals (empty when it cannot be shown).
std::string SideFromPixels(int pixels, int unit, int size, int dpi);
// What typing leaves in a side: digits only (at most kMaxSideValue) in pixels and percent;
// digits and the first "." in inches.
std::string CleanSideText(std::string_view text, int unit);
// One click of the up (+1) or down (-1) button: one unit within 0..kMaxSideValue, or a tenth of
// an inch from the whole tenths (not below 0).
std::string StepSideText(std::string_view text, int unit, int direction);

// Which side the other follows: the one the user edited last, none yet, or both (sides kept
// apart: aspect unchecked, percent or a thumbnail).
enum TMasterSide : int { kMasterWidth = 0, kMasterHeight = 1, kMasterNeither = 2, kMasterBoth = 3 };

// What OK does with the fields.
enum class TResizeOutcome { TooSmall, Unchanged, Request };

// The state of the resize window: the source's size and resolutions, the fields and choices.
// Edits keep the proportions as the window does; Finish builds the request.
class TResizeFormModel {
 public:
  TResizeFormModel(int srcW, int srcH, int horzDPI, int vertDPI);

  // The source's aspect: width / max(height, 1), in single precision.
  float Aspect() const { return aspect_; }
  int SourceWidth() const { return srcW_; }
  int SourceHeight() const { return srcH_; }

  // "Original options": a resized image of the source's size in pixels, aspect kept,
  // "Bicubic HQ VF" at full fidelity.
  void LoadOriginal();
  // A stored request: its purpose, aspect, method, fidelity and unit; sides of the source's
  // size replaced by its non-zero ones. A zero side follows the other when the aspect is kept.
  void LoadStored(const TResizeRecord& stored);

  // The user edits a side; the other follows when the aspect is kept for a resized image.
  void SetWidthText(std::string_view text);
  void SetHeightText(std::string_view text);
  // Both sides are read in pixels in the old unit and written in the new one. A thumbnail
  // stays in pixels.
  void SetUnit(int unit);
  // "Thumbnail" forces pixels and the aspect; "Resized Image" frees them again.
  void SetPurpose(int purpose);
  void SetKeepAspect(bool keep);
  // New resolutions (the resolution window); the inch fields keep their pixels.
  void SetResolution(int horzDPI, int vertDPI);

  int Method = kMethodBicubicHQ;
  int Fidelity = 256;

  const std::string& WidthText() const { return widthText_; }
  const std::string& HeightText() const { return heightText_; }
  int WidthPixels() const { return SideToPixels(widthText_, unit_, srcW_, horzDPI_); }
  int HeightPixels() const { return SideToPixels(heightText_, unit_, srcH_, vertDPI_); }
  int Unit() const { return unit_; }
  int Purpose() const { return purpose_; }
  bool KeepAspect() const { return keepAspect_; }
  int HorzDPI() const { return horzDPI_; }
  int VertDPI() const { return vertDPI_; }
  // The side whose label is underlined (both when the sides are independent).
  TMasterSide MasterSide() const;
  // Whether the unit and aspect controls may be changed (not for a thumbnail).
  bool UnitsFree() const { return purpose_ == kPurposeResized; }

  // OK: TooSmall when a side is below kMinResizeSide pixels, Unchanged when both equal the
  // source's size, else Request with `request` filled (the non-master side 0 when the aspect
  // is kept for a resized image; inches in thousandths).
  TResizeOutcome Finish(TResizeRecord& request) const;

 private:
  bool Follows() const { return keepAspect_ && purpose_ == kPurposeResized; }
  void FollowFromWidth();
  void FollowFromHeight();
  int SideField(std::string_view text) const;

  int srcW_;
  int srcH_;
  float aspect_;
  int horzDPI_;
  int vertDPI_;
  int unit_ = kUnitPixels;
  int purpose_ = kPurposeResized;
  bool keepAspect_ = true;
  TMasterSide edited_ = kMasterNeither;
  std::string widthText_;
  std::string heightText_;
};

// --- Quick resize
inline constexpr int kQuickResizeEntries = 11;
inline constexpr int kQuickResizeDefaultIndex = 4;  // 800 pixels
inline constexpr int kQuickResizeTypedFlag = 100;   // added to the stored index for a typed size
// The list's texts, in order (index 1..11 of the stored choice).
std::span<const char* const> QuickResizeItems();
// The maximum size of list entry `index` (1..11; others give the default entry's).
int QuickResizeListSize(int index);
// A typed size: a positive whole number of at most four digits, else 0 (shown red).
int QuickResizeTypedSize(std::string_view text);
// Whether a quick resize to `maxSize` reduces a width x height picture: the size (at least
// kMinResizeSide when typed) is below the width or the height.
bool QuickResizeApplies(int maxSize, bool typed, int width, int height);
// The thumbnail request of `maxSize` pixels ("Bicubic HQ VF", full fidelity); the resolutions
// come from `previous`.
TResizeRecord QuickResizeRequest(int maxSize, const TResizeRecord& previous);

}  // namespace qvl
