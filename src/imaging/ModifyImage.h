// ModifyImage: the ordered list of picture modifications (corrections, rotation, crop, red
// eyes, resampling) that an image records as parameters so profiles and batches can replay them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl {

enum TModifyKind : std::uint8_t {
  kModResample = 0,
  kModBrightness = 1,
  kModColorLevels = 2,
  kModSaturation = 3,
  kModTemperature = 4,
  kModSharpness = 5,
  kModContrast = 6,
  kModRotate = 7,
  kModCrop = 8,
  kModRedEyes = 9,
  kModQuickResize = 10,
};

struct TModifyEntry {
  std::int32_t Value1 = 0;
  std::int32_t Value2 = 0;
  std::int32_t Value3 = 0;
  std::int32_t Value4 = 0;  // kept in memory only
  std::uint8_t ModifyType = 0;
  std::uint8_t Applied = 0;

  bool operator==(const TModifyEntry&) const = default;
};

// Index 0 is the live preview entry; 1..Count() the list, 1 the most recent, Count() the oldest.
class TModifyImage {
 public:
  TModifyImage() : entries_(1) {}

  int Count() const { return static_cast<int>(entries_.size()) - 1; }
  TModifyEntry& Entry(int i) { return entries_[static_cast<std::size_t>(i)]; }
  const TModifyEntry& Entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }
  TModifyEntry& Preview() { return entries_[0]; }

  void AddModifier(std::uint8_t kind, std::int32_t first, std::int32_t second, std::int32_t third,
                   bool applied, bool uniqueOnly);
  void PushPreview();
  void DeleteModifier(int i);
  // Removes every entry 1..Count() and zeroes the preview entry.
  void Clear();
  // Replaces entries 1..Count() by `newestFirst` (its first element becomes index 1); the
  // preview entry is kept.
  void SetEntries(const std::vector<TModifyEntry>& newestFirst);
  int FindModifier(std::uint8_t kind) const;
  void MarkAllApplied();
  void ClearPreviewValues();
  bool HasPending() const;
  bool OnlyRotations() const;
  bool HasNonRotationWithApplied(bool applied) const;

  // --- Performing entries ---
  // The bitmap the corrections read: the current result in batch work, the source picture
  // as loaded while a window previews. Not owned; may be the result itself.
  void SetWorkingSource(const TBitmap* source) { source_ = source; }
  // The bitmap every performed entry writes. Not owned.
  void SetResult(TBitmap* result) { result_ = result; }
  // In Lossless mode only rotations act, through `rotate`, which the engine installs: it
  // transforms the compressed data without loss and replaces the result bitmap.
  using TLosslessRotate = std::function<void(const TModifyEntry& rotation)>;
  void SetLossless(bool lossless, TLosslessRotate rotate = {});

  // Performs entry i (0 = the preview entry) on the result and sets its Applied. Kinds 1..6
  // correct the working source into the result (sized like the source), kind 7 makes the
  // result the rotated working source; kinds 0 and 8..10 act elsewhere and are only marked.
  // Throws std::out_of_range for an index outside 0..Count() and std::logic_error when no
  // source or result is registered; an error leaves Applied at 0.
  void ApplyModifier(int i);

 private:
  void InsertAtFront(const TModifyEntry& entry);
  void Perform(const TModifyEntry& entry);

  std::vector<TModifyEntry> entries_;
  const TBitmap* source_ = nullptr;
  TBitmap* result_ = nullptr;
  bool lossless_ = false;
  TLosslessRotate losslessRotate_;
};

}  // namespace qvl
