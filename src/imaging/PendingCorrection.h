// PendingCorrection: the rules of the correction a window previews before it is applied — the
// correction panel's choice list and the modifier kinds it gives, how a panel's sliders edit the
// preview entry, when the preview is worth applying, and which entry of the list a window
// performs next on its source picture before it compresses.
#pragma once

#include <array>

#include "imaging/ModifyImage.h"

namespace qvl {

// The correction panel's choice list, in order: entry i chooses modifier kind i + 1.
inline constexpr std::array<const char*, 10> kCorrectionChoices = {
    "Brightness", "Color Levels", "Saturation", "Temperature", "Sharpness",
    "Contrast",   "Rotate",       "Crop",       "Red Eyes",    "Quick Resize"};
inline constexpr int kCorrectionMin = -100;
inline constexpr int kCorrectionMax = 100;

// Kinds 1..6: the colour and tone corrections that a panel of sliders sets.
constexpr bool IsToneCorrection(int kind) { return kind >= kModBrightness && kind <= kModContrast; }
// How many of Value1..Value3 the kind's sliders set: three for colour levels, one otherwise.
constexpr int CorrectionValueCount(int kind) { return kind == kModColorLevels ? 3 : 1; }

// Value `index` (0..2 for Value1..Value3) of an entry.
int CorrectionValue(const TModifyEntry& entry, int index);

// Choosing a correction: the preview entry takes `kind` and its values are cleared. Returns
// whether the previewed picture changes by it (the preview had an effect before).
bool ChooseCorrection(TModifyImage& list, int kind);

// A slider moved: value `index` of the preview entry becomes `value`, limited to -100..100.
// Returns whether that differs from what the preview held (the move counts as a change).
bool EditCorrectionValue(TModifyImage& list, int index, int value);

// Whether the preview entry holds a tone correction with a value other than 0: a correction
// that Apply can take into the list.
bool PreviewPending(const TModifyEntry& preview);

// Crop and red-eye entries act only through their tools on a picture in its window: pending
// ones (from a profile, say) are taken off the list, and the window opens the tools instead.
struct TDeferredTools {
  bool Crop = false;
  bool RedEyes = false;
  bool Any() const { return Crop || RedEyes; }
};
TDeferredTools TakeDeferredTools(TModifyImage& list);

// The index of the oldest list entry not yet applied (a tone correction, a rotation, a
// resample or a quick resize), which a window performs on its source picture before it
// compresses; 0 when there is none. Call TakeDeferredTools first.
int NextPendingModification(const TModifyImage& list);

}  // namespace qvl
