/*
 * Keeps the preview entry of a TModifyImage and finds its pending list entries. Choosing a
 * correction resets the preview and slider edits clamp into it; list scans run from the last entry
 * down to index 1.
 */
#include "imaging/PendingCorrection.h"

#include <algorithm>

namespace qvl {

namespace {

// Index 0 and 1 pick Value1 and Value2; any other index falls to Value3.
std::int32_t& ValueRef(TModifyEntry& entry, int index) {
  return index == 0 ? entry.Value1 : index == 1 ? entry.Value2 : entry.Value3;
}

}  // namespace

int CorrectionValue(const TModifyEntry& entry, int index) {
  return index == 0 ? entry.Value1 : index == 1 ? entry.Value2 : entry.Value3;
}

bool ChooseCorrection(TModifyImage& list, int kind) {
  // Read before the values are cleared, which would erase the effect being reported.
  const bool hadEffect = PreviewPending(list.Preview());
  list.ClearPreviewValues();
  list.Preview().ModifyType = static_cast<std::uint8_t>(kind);
  list.Preview().Applied = 0;
  return hadEffect;
}

bool EditCorrectionValue(TModifyImage& list, int index, int value) {
  std::int32_t& stored = ValueRef(list.Preview(), index);
  // A slider at 150 stores 100 and reports a change only if 100 was not already held.
  const std::int32_t limited = std::clamp(value, kCorrectionMin, kCorrectionMax);
  const bool differs = stored != limited;
  stored = limited;
  return differs;
}

bool PreviewPending(const TModifyEntry& preview) {
  if (!IsToneCorrection(preview.ModifyType)) return false;
  for (int i = 0; i < CorrectionValueCount(preview.ModifyType); ++i) {
    if (CorrectionValue(preview, i) != 0) return true;
  }
  return false;
}

TDeferredTools TakeDeferredTools(TModifyImage& list) {
  TDeferredTools found;
  // Walking downward keeps the indices not yet visited valid when DeleteModifier removes entry i.
  for (int i = list.Count(); i >= 1; --i) {
    const TModifyEntry& entry = list.Entry(i);
    if (entry.Applied != 0) continue;
    if (entry.ModifyType == kModCrop) {
      found.Crop = true;
    } else if (entry.ModifyType == kModRedEyes) {
      found.RedEyes = true;
    } else {
      continue;
    }
    list.DeleteModifier(i);
  }
  return found;
}

int NextPendingModification(const TModifyImage& list) {
  // Returns the highest-indexed unapplied entry; 0 when the list is empty or fully applied.
  for (int i = list.Count(); i >= 1; --i) {
    if (list.Entry(i).Applied == 0) return i;
  }
  return 0;
}

}  // namespace qvl
