/*
 * Keeps the modifier list of a picture in one vector whose slot 0 is the live preview and slots
 * 1..Count() the recorded entries, newest first, and performs entries on registered bitmaps. Every
 * addition goes through InsertAtFront, so a new entry takes index 1 and older ones shift up. In
 * normal mode the working source and result must be registered before ApplyModifier performs kinds
 * 1..7.
 */
#include "imaging/ModifyImage.h"

#include <stdexcept>
#include <utility>

#include "imaging/Corrections.h"
#include "imaging/Geometry.h"

namespace qvl {

void TModifyImage::InsertAtFront(const TModifyEntry& entry) {
  // Position 1, not 0, keeps the preview slot first; this relies on the vector never being empty,
  // which the constructor, Clear and SetEntries each keep.
  entries_.insert(entries_.begin() + 1, entry);
}

void TModifyImage::AddModifier(std::uint8_t kind, std::int32_t first, std::int32_t second,
                               std::int32_t third, bool applied, bool uniqueOnly) {
  // With uniqueOnly, any existing entry of the kind makes the call a no-op, before the resample
  // and rotation rules below.
  if (uniqueOnly && FindModifier(kind) != 0) return;
  // Only one resample entry is kept: the older one is dropped and the new one goes to the front.
  if (kind == kModResample) {
    if (const int old = FindModifier(kModResample); old != 0) DeleteModifier(old);
  }
  // A second rotation is not added: it is folded into the existing rotation entry, which keeps its
  // position and Applied flag, and that entry is deleted when the composed value comes out as 0.
  if (kind == kModRotate) {
    if (const int old = FindModifier(kModRotate); old != 0) {
      TModifyEntry& entry = Entry(old);
      entry.Value1 = ComposeRotation(entry.Value1, first);
      if (entry.Value1 == 0) DeleteModifier(old);
      return;
    }
  }
  // Reached only on the paths that insert a new entry; the merged-rotation path returns before it.
  Preview().Applied = 1;
  TModifyEntry entry;
  entry.ModifyType = kind;
  entry.Value1 = first;
  entry.Value2 = second;
  entry.Value3 = third;
  entry.Applied = applied ? 1 : 0;
  InsertAtFront(entry);
}

void TModifyImage::PushPreview() {
  TModifyEntry entry = Preview();
  entry.Applied = 1;
  InsertAtFront(entry);
  // The preview slot is reset to all zeros once its copy is in the list.
  Preview() = TModifyEntry{};
}

void TModifyImage::DeleteModifier(int i) {
  // Index 0, the preview, and indices past the end are ignored.
  if (i < 1 || i > Count()) return;
  entries_.erase(entries_.begin() + i);
}

void TModifyImage::Clear() { entries_.assign(1, TModifyEntry{}); }

void TModifyImage::SetEntries(const std::vector<TModifyEntry>& newestFirst) {
  entries_.resize(1);
  entries_.insert(entries_.end(), newestFirst.begin(), newestFirst.end());
}

// Scans from index 1, so the result is the most recent entry of the kind; 0 means none, since the
// preview slot is never searched.
int TModifyImage::FindModifier(std::uint8_t kind) const {
  for (int i = 1; i <= Count(); ++i) {
    if (Entry(i).ModifyType == kind) return i;
  }
  return 0;
}

void TModifyImage::MarkAllApplied() {
  for (int i = 1; i <= Count(); ++i) Entry(i).Applied = 1;
}

void TModifyImage::ClearPreviewValues() {
  Preview().Value1 = Preview().Value2 = Preview().Value3 = 0;
}

bool TModifyImage::HasPending() const {
  for (int i = 1; i <= Count(); ++i) {
    if (Entry(i).Applied == 0) return true;
  }
  return false;
}

// True for an empty list as well.
bool TModifyImage::OnlyRotations() const {
  for (int i = 1; i <= Count(); ++i) {
    if (Entry(i).ModifyType != kModRotate) return false;
  }
  return true;
}

bool TModifyImage::HasNonRotationWithApplied(bool applied) const {
  for (int i = 1; i <= Count(); ++i) {
    const TModifyEntry& e = Entry(i);
    if (e.ModifyType != kModRotate && (e.Applied != 0) == applied) return true;
  }
  return false;
}

void TModifyImage::SetLossless(bool lossless, TLosslessRotate rotate) {
  lossless_ = lossless;
  losslessRotate_ = std::move(rotate);
}

void TModifyImage::ApplyModifier(int i) {
  // Index 0 is accepted and performs the preview entry.
  if (i < 0 || i > Count()) throw std::out_of_range("Modifier index out of range");
  TModifyEntry& entry = Entry(i);
  // In lossless mode only a rotation with an installed callback acts; every other kind is just
  // marked applied.
  if (lossless_) {
    if (entry.ModifyType == kModRotate && losslessRotate_) losslessRotate_(entry);
  } else {
    Perform(entry);
  }
  entry.Applied = 1;
}

void TModifyImage::Perform(const TModifyEntry& entry) {
  const std::uint8_t kind = entry.ModifyType;
  // Returns before the registration check, so kinds 0 and 8..10 never throw here.
  if (kind < kModBrightness || kind > kModRotate) return;  // resample, crop, red eyes, quick resize
  if (source_ == nullptr || result_ == nullptr) {
    throw std::logic_error("No working source or result registered");
  }
  const TBitmap& src = *source_;
  TBitmap& dst = *result_;
  if (kind == kModRotate) {
    dst = RotateBitmap(DescribeBitmap(src), entry.Value1);
    return;
  }
  // A separate result of another size is replaced by an empty bitmap shaped like the source before
  // correcting; a result that is the source itself is written in place.
  if (&src != &dst && (dst.Width() != src.Width() || dst.Height() != src.Height())) {
    dst = CloneEmpty(src);
  }
  // Every correction is safe in place (sharpness keeps its neighbour rows ahead of the rows
  // it writes, contrast reads its statistics first), so the result may be the source itself.
  switch (kind) {
    case kModBrightness:
      CorrectBrightness(src, dst, entry.Value1);
      break;
    case kModColorLevels:
      CorrectColorLevels(src, dst, entry.Value1, entry.Value2, entry.Value3);
      break;
    case kModSaturation:
      CorrectSaturation(src, dst, entry.Value1);
      break;
    case kModTemperature:
      CorrectTemperature(src, dst, entry.Value1);
      break;
    case kModSharpness:
      CorrectSharpness(src, dst, entry.Value1);
      break;
    case kModContrast:
      CorrectContrast(src, dst, entry.Value1);
      break;
    default:
      break;
  }
}

}  // namespace qvl
