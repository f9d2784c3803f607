/*
 * Moves compression settings between a TJPEGImage and a TJPEGProfile record, and decides whether
 * two profiles match. GetProfile captures every group of settings. ApplyProfile copies back only
 * the groups whose bits are set in the profile's MatchMask, plus a few fields that it always
 * copies. ProfileMatches compares only the groups selected by the second profile's mask, and
 * KeepJPEGDataMask always. The helpers split an area into quality levels and a prefilter and
 * handle targets, overlays, modification lists and the per-group comparisons. ApplyEditedProfile
 * applies a profile while leaving the image's modification list alone.
 */
#include "engine/JPEGProfile.h"

#include <algorithm>
#include <vector>

#include "engine/JPEGImage.h"

namespace qvl {

namespace {

// An area as a profile stores it: the strength of the active prefilter only.
TProfileArea ProfileArea(const TAreaSettings& area) {
  TProfileArea p;
  p.LumQuality = area.LumQuality;
  p.ChromQuality = area.ChromQuality;
  p.QualityEqualizerBand = area.QualityEqualizerBand;
  p.ActiveFilter = area.ActiveFilter;
  p.FilterValue = area.FilterStrength(area.ActiveFilter);
  p.FilterRadius = area.FilterRadius;
  return p;
}

// Only the two qualities are set here; the equalizer band and the prefilter are applied under
// their own mask bits.
void ApplyLevels(TAreaSettings& area, const TProfileArea& p) {
  area.LumQuality = p.LumQuality;
  area.ChromQuality = p.ChromQuality;
}

// The profile's strength goes to its active prefilter; the other prefilters keep theirs.
void ApplyPrefilter(TAreaSettings& area, const TProfileArea& p) {
  area.ActiveFilter = p.ActiveFilter;
  // ActiveFilter is 1-based: 2 writes FilterValues[1]. Zero or an out-of-range value still becomes
  // ActiveFilter but leaves every strength as it was.
  if (p.ActiveFilter >= 1 && p.ActiveFilter <= kFilterCount)
    area.FilterValues[static_cast<std::size_t>(p.ActiveFilter - 1)] = p.FilterValue;
  area.FilterRadius = p.FilterRadius;
}

// The equalizer band is not compared here; EqualizersMatch covers it.
bool LevelsMatch(const TProfileArea& a, const TProfileArea& b) {
  return a.LumQuality == b.LumQuality && a.ChromQuality == b.ChromQuality;
}

// Strength and radius count only while a prefilter is active.
bool PrefiltersMatch(const TProfileArea& a, const TProfileArea& b) {
  if (a.ActiveFilter != b.ActiveFilter) return false;
  return a.ActiveFilter <= 0 ||
         (a.FilterValue == b.FilterValue && a.FilterRadius == b.FilterRadius);
}

// Rotation entries follow kMatchRotation, and every other type follows kMatchModifications.
bool Selected(std::uint32_t mask, const TModifyEntry& entry) {
  const std::uint32_t bit = entry.ModifyType == kModRotate ? kMatchRotation : kMatchModifications;
  return (mask & bit) != 0;
}

void ApplyTarget(TJPEGImage& image, const TJPEGProfile& profile) {
  // Any positive field turns the target on; when all three are zero, TargetKind and the old values
  // stay but are unused.
  image.TargetOn =
      profile.ComprRatio > 0 || profile.TargetFileSize > 0 || profile.TargetQuality > 0;
  // When several are set, quality wins over ratio and ratio wins over size.
  if (profile.TargetQuality > 0) {
    image.TargetKind = kTargetQuality;
    image.TargetQuality = std::clamp(profile.TargetQuality, kMinTargetQuality, kMaxTargetQuality);
  } else if (profile.ComprRatio > 0) {
    image.TargetKind = kTargetRatio;
    image.SetTargetRatio(profile.ComprRatio);
  } else if (profile.TargetFileSize > 0) {
    image.TargetKind = kTargetSize;
    image.SetTargetSize(profile.TargetFileSize);
  }
  // Copied even when no target is on.
  image.ScaleDownToTarget = profile.ScaleDownToTarget;
}

// Existing overlays are overwritten in place when the counts agree; otherwise the list is
// made anew. A picture must be read again when it is new, or when its file name changed.
void ApplyOverlays(TJPEGImage& image, const TJPEGProfile& profile) {
  // For example, NumOverlays -3 gives no overlays, and a value above kMaxProfileOverlays gives
  // kMaxProfileOverlays of them.
  const int count = std::clamp(profile.NumOverlays, 0, kMaxProfileOverlays);
  const bool recreate = static_cast<int>(image.OverlayList.size()) != count;
  if (recreate) {
    // Overlays are deleted from the last one back, so each index passed to DeleteOverlay is still
    // valid.
    while (!image.OverlayList.empty())
      image.DeleteOverlay(static_cast<int>(image.OverlayList.size()) - 1);
    for (int i = 0; i < count; ++i) image.AddOverlay();
  }
  for (int i = 0; i < count; ++i) {
    const TOverlayRecord& record = profile.Overlays[static_cast<std::size_t>(i)];
    TOverlay& overlay = *image.OverlayList[static_cast<std::size_t>(i)];
    const bool isPicture = record.OverlayType == kOverlayPicture;
    // After a rebuild every picture overlay is read. In place, only a slot that already held a
    // picture under a different file name is read again.
    const bool reload = recreate ? isPicture
                                 : isPicture && overlay.Kind == kOverlayPicture &&
                                       overlay.FileName != record.OverlayImageFileName;
    overlay.FromRecord(record, reload);
  }
}

void ApplyModifications(TJPEGImage& image, const TJPEGProfile& profile) {
  const std::uint32_t mask = profile.MatchMask;
  const int count = std::clamp(profile.NumModifiers, 0, kMaxModifiers);
  TModifyImage& list = image.Modifications;
  // A list that already has entries is extended rather than replaced: selected entries are added
  // from the profile's last to its first.
  if (list.Count() > 0) {
    for (int i = count - 1; i >= 0; --i) {
      const TModifyEntry& e = profile.Modifiers[static_cast<std::size_t>(i)];
      if (Selected(mask, e))
        list.AddModifier(e.ModifyType, e.Value1, e.Value2, e.Value3, false, false);
    }
    return;
  }
  // Rebuilt in profile order: the profile's first entry becomes the most recent one (index 1).
  std::vector<TModifyEntry> selected;
  for (int i = 0; i < count; ++i) {
    const TModifyEntry& e = profile.Modifiers[static_cast<std::size_t>(i)];
    if (Selected(mask, e)) selected.push_back(e);
  }
  // Applied is cleared on every entry taken in.
  for (TModifyEntry& entry : selected) entry.Applied = 0;
  list.SetEntries(selected);
}

// The bands are read under the full-control switch, so that counts with them.
bool EqualizersMatch(const TJPEGProfile& a, const TJPEGProfile& b, TArea area) {
  return a.Area(area).QualityEqualizerBand == b.Area(area).QualityEqualizerBand &&
         a.EqualizerFullControl == b.EqualizerFullControl;
}

bool SelectionsMatch(const TSelectionData& a, const TSelectionData& b) {
  if (a[0] != b[0]) return false;
  // Element 0 holds the count of used elements. With a[0] = 3, elements 1 to 3 are compared, and
  // with 0 only the counts are compared.
  const int used = std::clamp(a[0], 0, kSelectionDataSize - 1);
  return std::equal(a.begin() + 1, a.begin() + 1 + used, b.begin() + 1);
}

// Only the first rotation of a profile is returned; RotationsMatch ignores any later one.
const TModifyEntry* FirstRotation(const TJPEGProfile& p) {
  for (int i = 0; i < std::clamp(p.NumModifiers, 0, kMaxModifiers); ++i) {
    if (p.Modifiers[static_cast<std::size_t>(i)].ModifyType == kModRotate) {
      return &p.Modifiers[static_cast<std::size_t>(i)];
    }
  }
  return nullptr;
}

std::vector<TModifyEntry> ModifierList(const TJPEGProfile& p, bool skipRotations) {
  std::vector<TModifyEntry> list;
  for (int i = 0; i < std::clamp(p.NumModifiers, 0, kMaxModifiers); ++i) {
    const TModifyEntry& e = p.Modifiers[static_cast<std::size_t>(i)];
    if (!skipRotations || e.ModifyType != kModRotate) list.push_back(e);
  }
  return list;
}

bool RotationsMatch(const TJPEGProfile& a, const TJPEGProfile& b) {
  const TModifyEntry* ra = FirstRotation(a);
  const TModifyEntry* rb = FirstRotation(b);
  if ((ra == nullptr) != (rb == nullptr)) return false;
  // Applied is compared too; GetProfile stores 0 there.
  return ra == nullptr || (ra->Value1 == rb->Value1 && ra->Applied == rb->Applied);
}

bool OverlaysMatch(const TJPEGProfile& a, const TJPEGProfile& b) {
  if (a.NumOverlays != b.NumOverlays) return false;
  const int count = std::clamp(a.NumOverlays, 0, kMaxProfileOverlays);
  return std::equal(a.Overlays.begin(), a.Overlays.begin() + count, b.Overlays.begin());
}

}  // namespace

// Always fills every group, whatever the image's MatchMask says.
TJPEGProfile GetProfile(const TJPEGImage& image) {
  TJPEGProfile p;
  p.CompressionMode = image.CompressionMode;
  p.Base = ProfileArea(image.Base);
  // Only the active kind's value is stored, and any kind other than quality or ratio is stored as
  // a file size; the other two fields stay as `p` was built.
  if (image.TargetOn) {
    if (image.TargetKind == kTargetQuality) {
      p.TargetQuality = image.TargetQuality;
    } else if (image.TargetKind == kTargetRatio) {
      p.ComprRatio = image.TargetRatio;
    } else {
      p.TargetFileSize = image.TargetSize;
    }
  }
  p.ScaleDownToTarget = image.ScaleDownToTarget;
  p.Grayscale = image.Grayscale;
  p.ProgressiveEncoding = image.ProgressiveEncoding;
  p.Precision = static_cast<std::uint8_t>(image.GetPrecision());
  p.RestartInterval = image.RestartInterval;
  p.EqualizerFullControl = image.EqualizerFullControl;
  p.RateDistortionOptimization = image.RateDistortionOptimization;
  p.SelectiveCompression = image.SelectiveCompression;
  p.Selected = ProfileArea(image.Selected);
  p.SelThreshold = image.SelThreshold;
  p.KeepJPEGDataMask = image.KeepJPEGDataMask;
  p.Comments = image.Comments;
  p.Resize = image.ResizeRequest;
  // The DPI comes from the image's density, not from its resize request.
  p.Resize.HorzDPI = image.XDensity;
  p.Resize.VertDPI = image.YDensity;
  // The rotation flags are read from the source image when there is one, since that object decodes
  // the JPEG.
  p.DoAutoRotate =
      image.SourceImage != nullptr ? image.SourceImage->DoAutoRotate : image.DoAutoRotate;
  p.ExactRotation =
      image.SourceImage != nullptr ? image.SourceImage->ExactRotation : image.ExactRotation;

  const TModifyImage& mods = image.Modifications;
  p.NumModifiers = std::min(mods.Count(), kMaxModifiers);
  for (int i = 0; i < p.NumModifiers; ++i) {
    // Entries are 1-based in TModifyImage, and only the first kMaxModifiers are stored.
    TModifyEntry entry = mods.Entry(i + 1);
    entry.Applied = 0;
    p.Modifiers[static_cast<std::size_t>(i)] = entry;
  }
  p.NumOverlays = std::min(static_cast<int>(image.OverlayList.size()), kMaxProfileOverlays);
  for (int i = 0; i < p.NumOverlays; ++i) {
    p.Overlays[static_cast<std::size_t>(i)] =
        image.OverlayList[static_cast<std::size_t>(i)]->ToRecord();
  }
  p.ProfileName = image.ProfileName.substr(0, kMaxProfileNameLength);
  p.MatchMask = image.MatchMask;
  p.ManualSet = image.ManualSet;
  EncodeSelections(image.SelUnits, p.SelectionData);
  return p;
}

void ApplyProfile(TJPEGImage& image, const TJPEGProfile& p) {
  const std::uint32_t m = p.MatchMask;
  if (m & kMatchLevels) {
    image.CompressionMode = p.CompressionMode;
    ApplyLevels(image.Base, p.Base);
  }
  if (m & kMatchEqualizer) image.Base.QualityEqualizerBand = p.Base.QualityEqualizerBand;
  // The full-control switch is taken with any of the four groups that read the equalizer bands.
  if (m & (kMatchLevels | kMatchEqualizer | kMatchSelective | kMatchSelEqualizer)) {
    image.EqualizerFullControl = p.EqualizerFullControl;
  }
  if (m & kMatchTarget) ApplyTarget(image, p);
  if (m & kMatchFilter) ApplyPrefilter(image.Base, p.Base);
  // A profile can only turn grayscale on, never off: it is applied only while the image is not
  // grayscale and the source is not grayscale.
  if ((m & kMatchGrayscale) && image.Grayscale == 0 && !image.SourceGrayscale) {
    image.Grayscale = p.Grayscale;
  }
  if (m & kMatchProgressive) {
    image.ProgressiveEncoding = p.ProgressiveEncoding;
    image.RateDistortionOptimization = p.RateDistortionOptimization;
  }
  // This checks the mode after kMatchLevels may have just set it, so the order of these two steps
  // matters.
  if ((m & kMatchPrecision) && image.CompressionMode == kModeFree) image.SetPrecision(p.Precision);
  if (m & kMatchRestart) image.RestartInterval = p.RestartInterval;
  if (m & kMatchComment) image.Comments = p.Comments;
  if (m & kMatchSelective) {
    image.SelectiveCompression = p.SelectiveCompression;
    ApplyLevels(image.Selected, p.Selected);
    image.SelThreshold = p.SelThreshold;
  }
  if (m & kMatchSelEqualizer) image.Selected.QualityEqualizerBand = p.Selected.QualityEqualizerBand;
  if (m & kMatchSelFilter) ApplyPrefilter(image.Selected, p.Selected);
  // Existing selections are kept when the profile's element 1 is zero.
  if ((m & kMatchSelections) && p.SelectionData[1] > 0) {
    image.SelUnits.Clear();
    DecodeSelections(p.SelectionData, image.SelUnits);
  }
  if (m & kMatchResize) image.ResizeRequest = p.Resize;
  if (m & kMatchResolution) {
    image.XDensity = p.Resize.HorzDPI;
    image.YDensity = p.Resize.VertDPI;
  }
  if (m & kMatchOverlays) ApplyOverlays(image, p);
  // This runs whenever either bit is set; Selected then filters each entry by its own bit.
  if (m & (kMatchRotation | kMatchModifications)) ApplyModifications(image, p);

  // These fields are copied whatever the mask holds.
  image.ProfileName = p.ProfileName;
  image.MatchMask = p.MatchMask;
  image.ManualSet = p.ManualSet;
  image.KeepJPEGDataMask = p.KeepJPEGDataMask;
  image.DoAutoRotate = p.DoAutoRotate;
  image.ExactRotation = p.ExactRotation;
  image.NewProfileApplied = true;
}

void ApplyEditedProfile(TJPEGImage& image, const TJPEGProfile& profile) {
  TJPEGProfile withoutModifications = profile;
  // With a count of 0, ApplyModifications adds nothing to a non-empty list and gives an empty list
  // an empty set, so the image's modifications stay as they were.
  withoutModifications.NumModifiers = 0;
  ApplyProfile(image, withoutModifications);
}

bool ProfileMatches(const TJPEGProfile& a, const TJPEGProfile& b) {
  // Only `b`'s mask decides which groups are compared.
  const std::uint32_t m = b.MatchMask;
  if (a.KeepJPEGDataMask != b.KeepJPEGDataMask) return false;
  if ((m & kMatchLevels) &&
      (!LevelsMatch(a.Base, b.Base) || a.EqualizerFullControl != b.EqualizerFullControl)) {
    return false;
  }
  if ((m & kMatchEqualizer) && !EqualizersMatch(a, b, TArea::Base)) return false;
  if ((m & kMatchTarget) &&
      (a.ComprRatio != b.ComprRatio || a.TargetFileSize != b.TargetFileSize ||
       a.TargetQuality != b.TargetQuality || a.ScaleDownToTarget != b.ScaleDownToTarget)) {
    return false;
  }
  if ((m & kMatchFilter) && !PrefiltersMatch(a.Base, b.Base)) return false;
  if ((m & kMatchGrayscale) && a.Grayscale != b.Grayscale) return false;
  if ((m & kMatchProgressive) && (a.ProgressiveEncoding != b.ProgressiveEncoding ||
                                  a.RateDistortionOptimization != b.RateDistortionOptimization))
    return false;
  if ((m & kMatchPrecision) && a.Precision != b.Precision) return false;
  if ((m & kMatchRestart) && a.RestartInterval != b.RestartInterval) return false;
  if ((m & kMatchComment) && a.Comments != b.Comments) return false;
  if (m & kMatchSelective) {
    if (a.SelectiveCompression != b.SelectiveCompression) return false;
    // The selected area's levels, threshold and switch count only while selective compression is
    // on.
    if (a.SelectiveCompression &&
        (!LevelsMatch(a.Selected, b.Selected) || a.SelThreshold != b.SelThreshold ||
         a.EqualizerFullControl != b.EqualizerFullControl)) {
      return false;
    }
  }
  if ((m & kMatchSelEqualizer) && !EqualizersMatch(a, b, TArea::Selected)) return false;
  if ((m & kMatchSelFilter) && !PrefiltersMatch(a.Selected, b.Selected)) return false;
  if ((m & kMatchSelections) && !SelectionsMatch(a.SelectionData, b.SelectionData)) return false;
  if (m & kMatchResize) {
    const TResizeRecord &ra = a.Resize, &rb = b.Resize;
    if (ra.Purpose != rb.Purpose || ra.Width != rb.Width || ra.Height != rb.Height ||
        ra.WUnits != rb.WUnits || ra.HUnits != rb.HUnits || ra.Aspect != rb.Aspect) {
      return false;
    }
  }
  if ((m & kMatchResolution) &&
      (a.Resize.HorzDPI != b.Resize.HorzDPI || a.Resize.VertDPI != b.Resize.VertDPI)) {
    return false;
  }
  if ((m & kMatchOverlays) && !OverlaysMatch(a, b)) return false;
  if ((m & kMatchRotation) && !RotationsMatch(a, b)) return false;
  // With kMatchRotation clear, rotations are left out of the list comparison; with it set, they
  // are compared here as well as by RotationsMatch.
  if ((m & kMatchModifications) &&
      ModifierList(a, !(m & kMatchRotation)) != ModifierList(b, !(m & kMatchRotation))) {
    return false;
  }
  // Mode is compared under its own kMatchMode bit, while ApplyProfile sets it under kMatchLevels.
  if ((m & kMatchMode) && a.CompressionMode != b.CompressionMode) return false;
  return true;
}

}  // namespace qvl
