/*
 * Turns a JPEG profile into text for display. ProfileOptionRows builds the name/value rows for a
 * given match mask, and ProfileSummaryLine builds one line from the profile's own match mask. Both
 * only read the profile and share the helpers in the anonymous namespace: Format for printf-style
 * text, Level to show a quality as 101 minus it, and the caption lookups. Rows come out in a fixed
 * order. Each row appears only when its mask bit is set and, when the mode bit is set, only if the
 * compression mode allows it.
 */
#include "engine/ProfileSummary.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "imaging/ModifyImage.h"
#include "imaging/ResizeRequest.h"

namespace qvl {

namespace {

// Bits tested in KeepJPEGDataMask for the EXIF and comment rows; MarkerList reports the bits 2 to
// 15 that lie between them.
constexpr std::uint32_t kMaskKeepExif = 0x2;
constexpr std::uint32_t kMaskKeepComment = 0x10000;

// Output is cut to 159 characters by the buffer size given to vsnprintf, so longer texts are
// truncated. The format attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  std::array<char, 160> text{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  return text.data();
}

// Positive values get a plus sign, zero and negatives do not: 5 gives "+5", 0 gives "0" and -3
// gives "-3".
std::string Signed(int value) { return Format("%s%d", value > 0 ? "+" : "", value); }

// Quality 100 shows as level 1 and quality 50 as level 51.
int Level(std::uint8_t quality) { return 101 - quality; }

// Any mode other than Original or Lossless is captioned as Free.
const char* ModeName(std::uint8_t mode) {
  switch (mode) {
    case kModeOriginal:
      return "Original";
    case kModeLossless:
      return "Lossless";
    default:
      return "Free";
  }
}

// The prefilter captions by number 1..5; empty for another number.
std::string FilterName(std::int32_t filter) {
  constexpr std::array<const char*, 5> kNames = {"Unsharp Masking", "Luma Equalizing",
                                                 "Noise Removing", "Range Equalizing", "Smoothing"};
  return filter >= 1 && filter <= 5 ? kNames[static_cast<std::size_t>(filter - 1)] : "";
}

std::string RotationName(std::int32_t value) {
  constexpr std::array<const char*, 4> kNames = {"No", "clockwise by 90°",
                                                 "counter-clockwise by 90°", "by 180°"};
  // Values 0..3 index the table, so 2 gives "counter-clockwise by 90°" and 0 gives "No".
  return value >= 0 && value <= 3 ? kNames[static_cast<std::size_t>(value)] : "";
}

// The caption of a modification kind that has a row of its own; empty for the others.
std::string ModificationName(std::uint8_t kind) {
  switch (kind) {
    case kModBrightness:
      return "Brightness";
    case kModColorLevels:
      return "Color Levels";
    case kModSaturation:
      return "Saturation";
    case kModTemperature:
      return "Temperature";
    case kModSharpness:
      return "Sharpness";
    case kModContrast:
      return "Contrast";
    case kModCrop:
      return "Crop";
    case kModRedEyes:
      return "Red Eyes";
    default:
      return "";
  }
}

// Color levels show all three values, so 5, -3 and 0 give "+5 R  -3 G  0 B". Kinds numbered above
// kModRotate show only "Yes", and the rest show Value1 with its sign.
std::string ModificationValue(const TModifyEntry& entry) {
  if (entry.ModifyType == kModColorLevels) {
    return Signed(entry.Value1) + " R  " + Signed(entry.Value2) + " G  " + Signed(entry.Value3) +
           " B";
  }
  if (entry.ModifyType > kModRotate) return "Yes";
  return Signed(entry.Value1);
}

// When inverted, each band is shown as 50 minus its stored value, so 10 reads 40 and -20 reads 70.
// Only the first five bands are printed.
std::string Bands(const TEqualizerBands& bands, bool inverted) {
  std::array<int, kEqualizerBands> shown{};
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = inverted ? 50 - bands[i] : bands[i];
  return Format("%d | %d | %d | %d | %d", shown[0], shown[1], shown[2], shown[3], shown[4]);
}

// The count is taken from the second element only when the first is positive; otherwise the count
// is 0.
std::int32_t SelectionCount(const TJPEGProfile& profile) {
  return profile.SelectionData[0] > 0 ? profile.SelectionData[1] : 0;
}

// The rows of the two filter settings of one area.
void AddFilterRows(std::vector<TProfileRow>& rows, const std::string& prefix,
                   const TProfileArea& area) {
  // FilterName is empty when ActiveFilter is outside 1..5. Both callers add these rows only when
  // the filter is positive.
  rows.push_back({prefix + "Filter", FilterName(area.ActiveFilter)});
  rows.push_back({prefix + "Filter parameters",
                  Format("%d (%s: %d)", area.FilterValue, "Radius", area.FilterRadius)});
}

// Lists the bit numbers 2 to 15 of keepMask that are set (kept true) or clear (kept false),
// separated by commas. With bits 2 and 5 set, the kept list is "2,5".
std::string MarkerList(std::int32_t keepMask, bool kept) {
  std::string numbers;
  for (int marker = 2; marker <= 15; ++marker) {
    if (((keepMask >> marker) & 1) != (kept ? 1 : 0)) continue;
    if (!numbers.empty()) numbers += ",";
    numbers += std::to_string(marker);
  }
  return numbers;
}

}  // namespace

std::vector<TProfileRow> ProfileOptionRows(const TJPEGProfile& p, std::uint32_t mask) {
  const auto bit = [mask](std::uint32_t b) { return (mask & b) != 0; };
  // When the mode is not part of the mask it hides nothing: notLossless and freeOnly are then both
  // true, whatever CompressionMode holds.
  const bool modeShown = bit(kMatchMode);
  const bool notLossless = !(modeShown && p.CompressionMode == kModeLossless);
  const bool freeOnly = !(modeShown && p.CompressionMode != kModeFree);
  // Any positive target marks the level and equalizer rows as relative through the suffix.
  const bool targetSet =
      bit(kMatchTarget) && (p.ComprRatio > 0 || p.TargetFileSize > 0 || p.TargetQuality > 0);
  const std::string suffix = targetSet ? " (relative)" : "";
  std::vector<TProfileRow> rows;

  if (modeShown) rows.push_back({"Compression Mode", ModeName(p.CompressionMode)});
  if (bit(kMatchResize) && notLossless) {
    // A width and height of 0 mean no resize; any sum of 1 or more shows Yes.
    rows.push_back({"Resize", p.Resize.Width + p.Resize.Height >= 1 ? "Yes" : "No"});
  }
  if (targetSet && freeOnly) {
    // Only one target is shown, in this order: quality score, then ratio, then file size.
    // targetSet ensures that one of the three is positive, so the last branch has a positive file
    // size.
    if (p.TargetQuality > 0) {
      rows.push_back({"Target Quality Score", Format("%d", p.TargetQuality)});
    } else if (p.ComprRatio > 0) {
      rows.push_back({"Target Compression Ratio", Format("1 : %3.2f", double{p.ComprRatio})});
    } else {
      rows.push_back({"Target File Size", Format("%d %s", p.TargetFileSize, "Kbytes")});
    }
  }
  const bool rotations = bit(kMatchRotation) && p.NumModifiers >= 1;
  if (rotations || p.DoAutoRotate != 0) {
    std::string name;
    // Later rotate entries overwrite earlier ones, so the last one names the turn. With
    // auto-rotation on, the row reads "Auto" or, for example, "Auto & by 180°".
    for (int i = 0; rotations && i < p.NumModifiers; ++i) {
      if (p.Modifiers[static_cast<std::size_t>(i)].ModifyType == kModRotate)
        name = RotationName(p.Modifiers[static_cast<std::size_t>(i)].Value1);
    }
    if (p.DoAutoRotate != 0) name = name.empty() ? "Auto" : "Auto & " + name;
    rows.push_back({"Rotate", name});
  }
  if (bit(kMatchModifications)) {
    // Modifications are listed from the last entry to the first. Kinds without a caption, rotation
    // among them, add no row.
    for (int i = p.NumModifiers - 1; i >= 0; --i) {
      const TModifyEntry& entry = p.Modifiers[static_cast<std::size_t>(i)];
      const std::string name = ModificationName(entry.ModifyType);
      if (!name.empty()) rows.push_back({name, ModificationValue(entry)});
    }
  }
  if (bit(kMatchFilter) && notLossless && p.Base.ActiveFilter > 0) AddFilterRows(rows, "", p.Base);
  if (bit(kMatchOverlays) && notLossless && p.NumOverlays > 0)
    rows.push_back({"Watermarks, #", std::to_string(p.NumOverlays)});
  if (notLossless)
    rows.push_back({"Equalizer control", p.EqualizerFullControl != 0 ? "Full" : "Adjustment"});
  if (bit(kMatchLevels) && freeOnly) {
    // Under full equalizer control the luma level row is left out and only chroma is shown.
    if (p.EqualizerFullControl == 0)
      rows.push_back({"Luma Compression Level", std::to_string(Level(p.Base.LumQuality)) + suffix});
    rows.push_back(
        {"Chroma Compression Level", std::to_string(Level(p.Base.ChromQuality)) + suffix});
  }
  if (bit(kMatchEqualizer) && notLossless) {
    // With full control and no target, the bands are shown inverted (50 minus each value);
    // otherwise they are shown as stored.
    const bool asStored = p.EqualizerFullControl == 0 || targetSet;
    rows.push_back(
        {"Detail Quality Equalizer", Bands(p.Base.QualityEqualizerBand, !asStored) + suffix});
  }
  if (bit(kMatchSelections) && notLossless)
    rows.push_back({"Selections, #", std::to_string(SelectionCount(p))});
  // selectiveOff stays false when the selective bit is clear, so the selective equalizer and
  // filter rows below are then decided by their own bits alone.
  bool selectiveOff = false;
  if (bit(kMatchSelective) && notLossless) {
    selectiveOff = p.SelectiveCompression == 0;
    rows.push_back({"Selective Compression", selectiveOff ? "No" : "Yes"});
    if (!selectiveOff && freeOnly) {
      rows.push_back({"Sel. Luma Compression Level", std::to_string(Level(p.Selected.LumQuality))});
      rows.push_back(
          {"Sel. Chroma Compression Level", std::to_string(Level(p.Selected.ChromQuality))});
    }
  }
  if (bit(kMatchSelEqualizer) && freeOnly && !selectiveOff)
    rows.push_back(
        {"Sel. Detail Quality Equalizer", Bands(p.Selected.QualityEqualizerBand, false)});
  if (bit(kMatchSelFilter) && notLossless && !selectiveOff && p.Selected.ActiveFilter > 0)
    AddFilterRows(rows, "Sel. ", p.Selected);
  if (bit(kMatchPrecision) && freeOnly) {
    constexpr std::array<const char*, 3> kPrecisions = {"Normal", "High", "Low"};
    // Precision values above 2 show as "Low", the last caption.
    rows.push_back({"Precision", kPrecisions[std::min<std::size_t>(p.Precision, 2)]});
  }
  if (bit(kMatchGrayscale) && notLossless)
    rows.push_back({"Colors", p.Grayscale != 0 ? "Grayscale" : "True color"});
  if (bit(kMatchProgressive) && notLossless)
    rows.push_back({"Progressive", p.ProgressiveEncoding != 0 ? "Yes" : "No"});
  // The optimization row shares the progressive bit and appears only when the optimization is on.
  if (bit(kMatchProgressive) && notLossless && p.RateDistortionOptimization != 0)
    rows.push_back({"Rate-distortion optimization", "Yes"});

  // The EXIF, comment and APPn rows are added under every mask.
  const std::int32_t keep = p.KeepJPEGDataMask;
  rows.push_back({"EXIF Data", (keep & kMaskKeepExif) != 0 ? "Keep" : "Remove"});
  const bool ownComment = bit(kMatchComment) && !p.Comments.empty();
  const bool keepComments = (keep & kMaskKeepComment) != 0;
  std::string comment = keepComments ? "Keep" : "Remove";
  // An own comment counts only under the comment bit and when it is not empty. It is added to kept
  // comments, or it replaces comments that are removed.
  if (ownComment) comment = keepComments ? "Keep, add own comment" : "Replace by own comment";
  rows.push_back({"Text Comment", comment});
  if (ownComment) rows.push_back({"Own Text Comment", "\"" + p.Comments + "\""});
  std::string markers;
  // With bits 2 and 3 set and the rest clear, markers reads "Keep: 2,3  Remove:
  // 4,5,6,7,8,9,10,11,12,13,14,15". When every marker is kept, the text ends in the two separating
  // spaces.
  if (const std::string kept = MarkerList(keep, true); !kept.empty())
    markers = "Keep: " + kept + "  ";
  if (const std::string removed = MarkerList(keep, false); !removed.empty())
    markers += "Remove: " + removed;
  rows.push_back({"JPEG metadata (APPn)", markers});
  if (bit(kMatchResolution)) {
    rows.push_back({"Horizontal Resolution, dpi", std::to_string(p.Resize.HorzDPI)});
    rows.push_back({"Vertical Resolution, dpi", std::to_string(p.Resize.VertDPI)});
  }
  // A restart interval of 0 gives no row.
  if (bit(kMatchRestart) && p.RestartInterval != 0)
    rows.push_back({"Restart Interval", std::to_string(p.RestartInterval)});
  return rows;
}

std::string ProfileSummaryLine(const TJPEGProfile& p) {
  // Unlike ProfileOptionRows, this function uses the profile's own match mask.
  const std::uint32_t mask = p.MatchMask;
  const bool modeSet = (mask & kMatchMode) != 0;
  std::string line;
  // A non-Free mode under the mode bit replaces the levels and suppresses the target part, so
  // Lossless gives "Lossless" followed only by the resize part.
  if (modeSet && p.CompressionMode != kModeFree) {
    line = ModeName(p.CompressionMode);
  } else if ((mask & kMatchLevels) != 0) {
    line = Format("Levels %d | %d", Level(p.Base.LumQuality), Level(p.Base.ChromQuality));
  } else {
    line = "Levels unchanged";
  }
  if (!(modeSet && p.CompressionMode != kModeFree) && (mask & kMatchTarget) != 0) {
    // Targets are tried in the same order as the rows: score, then ratio, then size. With none
    // positive, nothing is added.
    if (p.TargetQuality > 0) {
      line += Format(", target score %d", p.TargetQuality);
    } else if (p.ComprRatio > 0) {
      line += Format(", target 1 : %.2f", double{p.ComprRatio});
    } else if (p.TargetFileSize > 0) {
      line += Format(", target %d KB", p.TargetFileSize);
    }
  }
  const TResizeRecord& r = p.Resize;
  // Without the resize bit the line ends here. With the bit set but width and height both 0, it
  // ends with ", no resize".
  if ((mask & kMatchResize) == 0) return line;
  if (r.Width + r.Height < 1) return line + ", no resize";
  constexpr std::array<const char*, 3> kUnits = {" px", " %", " in"};
  // A side of 0 or less reads "auto". The unit is held to 0..2, so negative units show px and
  // units above 2 show in. A width of 800 in unit 0 and a height of 0 give "800 px x auto".
  const auto side = [&kUnits](std::int32_t value, std::int32_t unit) {
    return value > 0
               ? std::to_string(value) +
                     kUnits[std::min<std::size_t>(static_cast<std::size_t>(std::max(unit, 0)), 2)]
               : std::string("auto");
  };
  return line + (r.Purpose == kPurposeThumbnail ? ", thumbnail " : ", resize ") +
         side(r.Width, r.WUnits) + " x " + side(r.Height, r.HUnits);
}

}  // namespace qvl
