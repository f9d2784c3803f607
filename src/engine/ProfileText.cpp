/*
 * Saves a JPEG profile as name/value text and reads it back into a profile. WriteProfileText
 * writes the title lines and the version, then the sections in a fixed order: main, resampling,
 * selective, rotation flags, overlays, modifications and selections. ReadProfileText reads the
 * same keys back through TNameValueLines, with clamping and defaults. The shared key tables, the
 * level conversion and the line-break escaping keep both directions in step, so a key changed on
 * one side must change on the other. Reading fills a copy of the caller's profile and applies the
 * version upgrades last.
 */
#include "engine/ProfileText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "base/NameValueLines.h"
#include "engine/JPEGImage.h"

namespace qvl {

namespace {

// Keys of the profile file. Numbered keys append the 1-based entry number; a polygon point's key
// is SelUnitPnt, the point number, X or Y, then the unit number.
namespace profilekey {
inline constexpr char Version[] = "Version";
inline constexpr char MatchMask[] = "MatchMask";
inline constexpr char ManualSet[] = "ManualSet";
inline constexpr char KeepJPEGDataMask[] = "KeepJPEGDataMask";
inline constexpr char CompressionMode[] = "CompressionMode";
inline constexpr char LumCompressionLevel[] = "LumCompressionLevel";
inline constexpr char ChromCompressionLevel[] = "ChromCompressionLevel";
inline constexpr char ComprRatio[] = "ComprRatio";
inline constexpr char TargetFileSize[] = "TargetFileSize";
inline constexpr char TargetQuality[] = "TargetQuality";
inline constexpr char ScaleDownToTarget[] = "ScaleDownToTarget";
inline constexpr char QualityEqualizerBand[] = "QualityEqualizerBand";
inline constexpr char ActiveFilter[] = "ActiveFilter";
inline constexpr char FilterValue[] = "FilterValue";
inline constexpr char FilterRadius[] = "FilterRadius";
inline constexpr char Grayscale[] = "Grayscale";
inline constexpr char ProgressiveEncoding[] = "ProgressiveEncoding";
inline constexpr char Precision[] = "Precision";
inline constexpr char RestartInterval[] = "RestartInterval";
inline constexpr char RateDistortionOptimization[] = "RateDistortionOptimization";
inline constexpr char EqualizerFullControl[] = "EqualizerFullControl";
inline constexpr char Comments[] = "Comments";
inline constexpr char ResamplingPurpose[] = "ResamplingPurpose";
inline constexpr char ResamplingWidth[] = "ResamplingWidth";
inline constexpr char ResamplingHeight[] = "ResamplingHeight";
inline constexpr char ResamplingWUnits[] = "ResamplingWUnits";
inline constexpr char ResamplingHUnits[] = "ResamplingHUnits";
inline constexpr char ResamplingMethod[] = "ResamplingMethod";
inline constexpr char ResamplingFidLevel[] = "ResamplingFidLevel";
inline constexpr char ResolutionHorzDPI[] = "ResolutionHorzDPI";
inline constexpr char ResolutionVertDPI[] = "ResolutionVertDPI";
inline constexpr char SelectiveCompression[] = "SelectiveCompression";
inline constexpr char SelLumCompressionLevel[] = "SelLumCompressionLevel";
inline constexpr char SelChromCompressionLevel[] = "SelChromCompressionLevel";
inline constexpr char SelThreshold[] = "SelThreshold";
inline constexpr char SelQualityEqualizerBand[] = "SelQualityEqualizerBand";
inline constexpr char SelActiveFilter[] = "SelActiveFilter";
inline constexpr char SelFilterValue[] = "SelFilterValue";
inline constexpr char SelFilterRadius[] = "SelFilterRadius";
inline constexpr char DoAutoRotate[] = "DoAutoRotate";
inline constexpr char ExactRotation[] = "ExactRotation";
inline constexpr char NumOverlays[] = "NumOverlays";
inline constexpr char OverlayType[] = "OverlayType";
inline constexpr char OverlayHPos[] = "OverlayHPos";
inline constexpr char OverlayVPos[] = "OverlayVPos";
inline constexpr char OverlayOpacity[] = "OverlayOpacity";
inline constexpr char OverlayText[] = "OverlayText";
inline constexpr char OverlayFontName[] = "OverlayFontName";
inline constexpr char OverlayFontSize[] = "OverlayFontSize";
inline constexpr char OverlayFontColor[] = "OverlayFontColor";
inline constexpr char OverlayFontStyle[] = "OverlayFontStyle";
inline constexpr char OverlayFontCharset[] = "OverlayFontCharset";
inline constexpr char OverlayTextAlignment[] = "OverlayTextAlignment";
inline constexpr char OverlayImageFileName[] = "OverlayImageFileName";
inline constexpr char OverlayUseTranspColor[] = "OverlayUseTranspColor";
inline constexpr char OverlayTranspColor[] = "OverlayTranspColor";
inline constexpr char OverlayToleranceLevel[] = "OverlayToleranceLevel";
inline constexpr char NumModifiers[] = "NumModifiers";
inline constexpr char ModifyType[] = "ModifyType";
inline constexpr char Value1[] = "Value1_";
inline constexpr char Value2[] = "Value2_";
inline constexpr char Value3[] = "Value3_";
inline constexpr char NumSelUnits[] = "NumSelUnits";
inline constexpr char SelUnitKind[] = "SelUnitKind";
inline constexpr char SelUnitBegX[] = "SelUnitBegX";
inline constexpr char SelUnitBegY[] = "SelUnitBegY";
inline constexpr char SelUnitEndX[] = "SelUnitEndX";
inline constexpr char SelUnitEndY[] = "SelUnitEndY";
inline constexpr char SelUnitNumPoints[] = "SelUnitNumPoints";
inline constexpr char SelUnitPnt[] = "SelUnitPnt";
}  // namespace profilekey

namespace key = profilekey;

// Stands for one line break inside a text value.
inline constexpr std::string_view kLineBreakEscape = "*CRLF*";
// Version assumed for files without a Version key; such files get every upgrade step from version
// 3 on.
inline constexpr int kVersionWithoutKey = 3;
inline constexpr std::uint32_t kUpgradeV5MatchBits = 0x001F0100;  // comment, bits 16 to 20
// Highest modification kind accepted on reading; larger kinds are held to it.
inline constexpr int kMaxModifyType = kModQuickResize;
// Default font color and transparent color for overlays that lack those keys.
inline constexpr std::int32_t kWhite = 0xFFFFFF;

// Appends the entry number: ("OverlayType", 2) gives "OverlayType2", and Value1 with 3 gives
// "Value1_3".
std::string Numbered(std::string_view name, int n) { return std::string(name) + std::to_string(n); }

// The X of point 2 in unit 1 has the key "SelUnitPnt2X1".
std::string PointKey(int point, char axis, int unit) {
  return std::string(key::SelUnitPnt) + std::to_string(point) + axis + std::to_string(unit);
}

// Bounds are compared in 64 bits, so any 32-bit value read from a file and any bound fit before
// the result is narrowed back.
std::int32_t Clamp(std::int64_t value, std::int64_t low, std::int64_t high) {
  return static_cast<std::int32_t>(std::clamp(value, low, high));
}

// Files hold compression levels: 101 minus the quality.
std::int32_t QualityToLevel(std::uint8_t quality) { return 101 - quality; }
// Level 51 reads as quality 50. Level 0 would give 101 and is held to 100, and level 200 would
// give -99 and is held to 1, so the quality always lands in 1..100.
std::uint8_t LevelToQuality(std::int32_t level) {
  return static_cast<std::uint8_t>(Clamp(std::int64_t{101} - level, 1, 100));
}

// The ratio in thousandths, nearest with ties to even (the default rounding mode), saturated to
// the 32-bit range of the file's numbers.
std::int32_t RatioToFile(float ratio) {
  // A ratio of 1.5 is written as 1500, and ReadMain multiplies by 0.001 to get 1.5 back. A ratio
  // too large for 32 bits is written as the 32-bit maximum.
  const double thousandths = std::nearbyint(static_cast<double>(ratio) * 1000.0);
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::clamp(thousandths, kMin, kMax));
}

// A text value must stay on its line: CR LF, and a lone CR or LF, become "*CRLF*".
std::string EscapeLineBreaks(std::string_view text) {
  // A CR directly followed by LF counts as one break: "a\r\nb" and "a\nb" both become "a*CRLF*b",
  // while "\n\r" gives two markers.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out.push_back(c);
      continue;
    }
    out += kLineBreakEscape;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// Every marker becomes CR LF, so a text written with lone LFs reads back with CR LF breaks.
std::string UnescapeLineBreaks(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(kLineBreakEscape); at != std::string_view::npos;
       at = text.find(kLineBreakEscape, start)) {
    out.append(text.substr(start, at - start));
    out += "\r\n";
    start = at + kLineBreakEscape.size();
  }
  out.append(text.substr(start));
  return out;
}

// The comment as written: NULs removed, leading and trailing blanks and control characters cut.
std::string CleanComment(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\0') out.push_back(c);
  }
  // Bytes are compared as unsigned, so bytes 0x80 and above, such as UTF-8 sequences, count as
  // text and are kept.
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(out.begin(), out.end(), isBlank);
  const auto last = std::find_if_not(out.rbegin(), out.rend(), isBlank).base();
  // For an all-blank text, the forward search stops at end and the reverse one at begin, so first
  // lies past last; the check then returns an empty string.
  return first < last ? std::string(first, last) : std::string();
}

// Elements a unit takes in the selection data (a polygon's with its point count).
std::int64_t EncodedUnitLength(std::uint8_t kind, std::int64_t points) {
  // A rectangle or ellipse takes 5 elements. A polygon takes 2 plus 2 per point, so a triangle
  // takes 8. Any other kind takes 1.
  if (kind == kSelRectangle || kind == kSelEllipse) return 5;
  if (kind == kSelPolygon) return 2 + 2 * points;
  return 1;
}

// --- Writing ---

void WriteSectionHeader(TNameValueLines& out, const char* title) {
  // Each section title is framed by blank lines.
  out.AddLine("");
  out.AddLine(title);
  out.AddLine("");
}

void WriteBands(TNameValueLines& out, std::string_view name, const TEqualizerBands& bands) {
  // Bands are written under 1-based keys, so band 0 goes under QualityEqualizerBand1.
  for (int b = 0; b < kEqualizerBands; ++b) out.WriteInt(Numbered(name, b + 1), bands[b]);
}

// The keys one area's settings are stored under.
struct TAreaKeys {
  const char* LumLevel;
  const char* ChromLevel;
  const char* Bands;
  const char* ActiveFilter;
  const char* FilterValue;
  const char* FilterRadius;
};

// The main area and the selective area share the same write and read code through these two key
// tables.
constexpr TAreaKeys kBaseKeys{key::LumCompressionLevel,  key::ChromCompressionLevel,
                              key::QualityEqualizerBand, key::ActiveFilter,
                              key::FilterValue,          key::FilterRadius};
constexpr TAreaKeys kSelectedKeys{key::SelLumCompressionLevel,  key::SelChromCompressionLevel,
                                  key::SelQualityEqualizerBand, key::SelActiveFilter,
                                  key::SelFilterValue,          key::SelFilterRadius};

// An area is written in two parts: its levels, then (after the lines of the section that go
// between) its equaliser and prefilter.
void WriteAreaLevels(const TProfileArea& area, const TAreaKeys& keys, TNameValueLines& out) {
  out.WriteInt(keys.LumLevel, QualityToLevel(area.LumQuality));
  out.WriteInt(keys.ChromLevel, QualityToLevel(area.ChromQuality));
}

void WriteAreaFilters(const TProfileArea& area, const TAreaKeys& keys, TNameValueLines& out) {
  WriteBands(out, keys.Bands, area.QualityEqualizerBand);
  out.WriteInt(keys.ActiveFilter, area.ActiveFilter);
  out.WriteInt(keys.FilterValue, area.FilterValue);
  out.WriteInt(keys.FilterRadius, area.FilterRadius);
}

// Main keys are written in a fixed order: masks, mode, base levels, optional targets, base
// equaliser and filter, then the flags and the comment.
void WriteMain(const TJPEGProfile& p, TNameValueLines& out) {
  out.AddLine("[ Main ]");
  out.AddLine("");
  out.WriteInt(key::MatchMask, p.MatchMask);
  out.WriteInt(key::ManualSet, p.ManualSet);
  out.WriteInt(key::KeepJPEGDataMask, p.KeepJPEGDataMask);
  out.WriteInt(key::CompressionMode, p.CompressionMode);
  WriteAreaLevels(p.Base, kBaseKeys, out);
  // Ratio and file size are written only when positive; missing keys read back as 0, which means
  // no target.
  if (p.ComprRatio > 0) out.WriteInt(key::ComprRatio, RatioToFile(p.ComprRatio));
  if (p.TargetFileSize > 0) out.WriteInt(key::TargetFileSize, p.TargetFileSize);
  // Written only for a quality target: readers that do not know it see no target at all.
  if (p.TargetQuality > 0) out.WriteInt(key::TargetQuality, p.TargetQuality);
  // Written only when on: files without it, older ones too, keep the picture's size.
  if (p.ScaleDownToTarget != 0) out.WriteBool(key::ScaleDownToTarget, true);
  WriteAreaFilters(p.Base, kBaseKeys, out);
  out.WriteBool(key::Grayscale, p.Grayscale != 0);
  out.WriteBool(key::ProgressiveEncoding, p.ProgressiveEncoding != 0);
  out.WriteInt(key::Precision, p.Precision);
  out.WriteInt(key::RestartInterval, p.RestartInterval);
  out.WriteBool(key::EqualizerFullControl, p.EqualizerFullControl != 0);
  // Written only when on: files without it read as off, as older files do.
  if (p.RateDistortionOptimization != 0) out.WriteBool(key::RateDistortionOptimization, true);
  // The comment is cleaned before its breaks are escaped, so blanks and breaks at its ends are
  // dropped rather than written as markers.
  out.WriteString(key::Comments, EscapeLineBreaks(CleanComment(p.Comments)));
}

void WriteResampling(const TJPEGProfile& p, TNameValueLines& out) {
  WriteSectionHeader(out, "[ Resampling ]");
  // Resampling and resolution are always written, whatever the match mask; ReadResampling takes
  // the resolution only under the resolution bit.
  out.WriteInt(key::ResamplingPurpose, p.Resize.Purpose);
  out.WriteInt(key::ResamplingWidth, p.Resize.Width);
  out.WriteInt(key::ResamplingHeight, p.Resize.Height);
  out.WriteInt(key::ResamplingWUnits, p.Resize.WUnits);
  out.WriteInt(key::ResamplingHUnits, p.Resize.HUnits);
  out.WriteInt(key::ResamplingMethod, p.Resize.Method);
  out.WriteInt(key::ResamplingFidLevel, p.Resize.Fidelity);
  out.WriteInt(key::ResolutionHorzDPI, p.Resize.HorzDPI);
  out.WriteInt(key::ResolutionVertDPI, p.Resize.VertDPI);
}

void WriteSelective(const TJPEGProfile& p, TNameValueLines& out) {
  if (!p.SelectiveCompression) return;
  WriteSectionHeader(out, "[ Selective Compression ]");
  out.WriteBool(key::SelectiveCompression, true);
  WriteAreaLevels(p.Selected, kSelectedKeys, out);
  out.WriteInt(key::SelThreshold, p.SelThreshold);
  WriteAreaFilters(p.Selected, kSelectedKeys, out);
}

void WriteOverlay(const TOverlayRecord& o, int n, TNameValueLines& out) {
  out.WriteInt(Numbered(key::OverlayType, n), o.OverlayType);
  out.WriteInt(Numbered(key::OverlayHPos, n), o.OverlayHPos);
  out.WriteInt(Numbered(key::OverlayVPos, n), o.OverlayVPos);
  out.WriteInt(Numbered(key::OverlayOpacity, n), o.OverlayOpacity);
  // Only the fields of the overlay's own type are written; on reading, the numeric fields of the
  // other type fall back to defaults.
  if (o.OverlayType == kOverlayText) {
    out.WriteString(Numbered(key::OverlayText, n), EscapeLineBreaks(o.OverlayText));
    out.WriteString(Numbered(key::OverlayFontName, n), EscapeLineBreaks(o.OverlayFontName));
    out.WriteInt(Numbered(key::OverlayFontSize, n), o.OverlayFontSize);
    out.WriteInt(Numbered(key::OverlayFontColor, n), o.OverlayFontColor);
    out.WriteInt(Numbered(key::OverlayFontStyle, n), o.OverlayFontStyle);
    out.WriteInt(Numbered(key::OverlayFontCharset, n), o.OverlayFontCharset);
    out.WriteInt(Numbered(key::OverlayTextAlignment, n), o.OverlayTextAlignment);
  } else if (o.OverlayType == kOverlayPicture) {
    out.WriteString(Numbered(key::OverlayImageFileName, n),
                    EscapeLineBreaks(o.OverlayImageFileName));
    out.WriteBool(Numbered(key::OverlayUseTranspColor, n), o.OverlayUseTranspColor != 0);
    out.WriteInt(Numbered(key::OverlayTranspColor, n), o.OverlayTranspColor);
    out.WriteInt(Numbered(key::OverlayToleranceLevel, n), o.OverlayToleranceLevel);
  }
}

void WriteOverlays(const TJPEGProfile& p, TNameValueLines& out) {
  // The count is held to 0..kMaxProfileOverlays, so no entry beyond the array is written.
  // NumOverlays is written even when it is 0; only the header is skipped then.
  const int count = Clamp(p.NumOverlays, 0, kMaxProfileOverlays);
  if (count > 0) WriteSectionHeader(out, "[ Overlays ]");
  out.WriteInt(key::NumOverlays, count);
  for (int n = 1; n <= count; ++n) WriteOverlay(p.Overlays[n - 1], n, out);
}

void WriteModifiers(const TJPEGProfile& p, TNameValueLines& out) {
  // Same scheme as the overlays: the count is held to the array size, the header is written only
  // for a non-empty list, and the count is always written.
  const int count = Clamp(p.NumModifiers, 0, kMaxModifiers);
  if (count > 0) WriteSectionHeader(out, "[ Modifications ]");
  out.WriteInt(key::NumModifiers, count);
  for (int n = 1; n <= count; ++n) {
    const TModifyEntry& e = p.Modifiers[n - 1];
    out.WriteInt(Numbered(key::ModifyType, n), e.ModifyType);
    out.WriteInt(Numbered(key::Value1, n), e.Value1);
    out.WriteInt(Numbered(key::Value2, n), e.Value2);
    out.WriteInt(Numbered(key::Value3, n), e.Value3);
  }
}

void WriteSelections(const TJPEGProfile& p, TNameValueLines& out) {
  // Selections are kept packed in SelectionData and are decoded into units so that each unit can
  // be written under its own numbered keys. The header and the count are written even when there
  // are no units.
  WriteSectionHeader(out, "[ Selections ]");
  TSelUnitList units;
  DecodeSelections(p.SelectionData, units);
  out.WriteInt(key::NumSelUnits, units.Count());
  int u = 0;
  for (const TSelUnit& unit : units) {
    ++u;
    out.WriteInt(Numbered(key::SelUnitKind, u), unit.Kind);
    if (unit.Kind == kSelRectangle || unit.Kind == kSelEllipse) {
      out.WriteInt(Numbered(key::SelUnitBegX, u), unit.BegX);
      out.WriteInt(Numbered(key::SelUnitBegY, u), unit.BegY);
      out.WriteInt(Numbered(key::SelUnitEndX, u), unit.EndX);
      out.WriteInt(Numbered(key::SelUnitEndY, u), unit.EndY);
    } else if (unit.Kind == kSelPolygon) {
      // Points are numbered from 1 within each unit.
      out.WriteInt(Numbered(key::SelUnitNumPoints, u), static_cast<int>(unit.Points.size()));
      int point = 0;
      for (const TSelPoint& pt : unit.Points) {
        ++point;
        out.WriteInt(PointKey(point, 'X', u), pt.X);
        out.WriteInt(PointKey(point, 'Y', u), pt.Y);
      }
    }
  }
}

// --- Reading ---

void ReadBands(const TNameValueLines& in, std::string_view name, TEqualizerBands& bands) {
  for (int b = 0; b < kEqualizerBands; ++b) {
    // Missing bands read as 0, and stored values are held to -50..50 before they are narrowed to 8
    // bits.
    bands[b] = static_cast<std::int8_t>(Clamp(in.ReadInt(Numbered(name, b + 1), 0), -50, 50));
  }
}

std::uint8_t ReadFlag(const TNameValueLines& in, std::string_view name, bool fallback) {
  return in.ReadBool(name, fallback) ? 1 : 0;
}

void ReadArea(const TNameValueLines& in, const TAreaKeys& keys, TProfileArea& area) {
  // Missing levels default to 51, which is quality 50. A missing radius defaults to 3, and every
  // radius is held to 1..8.
  area.LumQuality = LevelToQuality(in.ReadInt(keys.LumLevel, 51));
  area.ChromQuality = LevelToQuality(in.ReadInt(keys.ChromLevel, 51));
  ReadBands(in, keys.Bands, area.QualityEqualizerBand);
  area.ActiveFilter = Clamp(in.ReadInt(keys.ActiveFilter, 0), 0, kFilterCount);
  area.FilterValue = static_cast<std::uint8_t>(Clamp(in.ReadInt(keys.FilterValue, 0), 0, 100));
  area.FilterRadius = Clamp(in.ReadInt(keys.FilterRadius, 3), 1, 8);
}

void ReadMain(const TNameValueLines& in, TJPEGProfile& p) {
  // MatchMask and KeepJPEGDataMask fall back to the values already in the profile; the other main
  // keys fall back to fixed defaults.
  p.MatchMask = in.ReadUInt(key::MatchMask, p.MatchMask);
  p.ManualSet = in.ReadUInt(key::ManualSet, 0);
  p.KeepJPEGDataMask = in.ReadInt(key::KeepJPEGDataMask, p.KeepJPEGDataMask);
  p.CompressionMode = static_cast<std::uint8_t>(Clamp(in.ReadInt(key::CompressionMode, 0), 0, 2));
  ReadArea(in, kBaseKeys, p.Base);
  // The stored ratio is in thousandths; 0 or a missing key gives a ratio of 0, which means no
  // ratio target.
  p.ComprRatio = static_cast<float>(in.ReadInt(key::ComprRatio, 0) * 0.001);
  p.TargetFileSize = in.ReadInt(key::TargetFileSize, 0);
  p.TargetQuality = Clamp(in.ReadInt(key::TargetQuality, 0), 0, 100);
  p.ScaleDownToTarget = ReadFlag(in, key::ScaleDownToTarget, false);
  p.Grayscale = ReadFlag(in, key::Grayscale, false);
  p.ProgressiveEncoding = ReadFlag(in, key::ProgressiveEncoding, false);
  p.Precision = static_cast<std::uint8_t>(in.ReadInt(key::Precision, 0));
  p.RestartInterval = in.ReadUInt(key::RestartInterval, 0);
  p.EqualizerFullControl = ReadFlag(in, key::EqualizerFullControl, false);
  p.RateDistortionOptimization = ReadFlag(in, key::RateDistortionOptimization, false);
  // On reading the comment is only unescaped, not cleaned.
  p.Comments = UnescapeLineBreaks(in.ReadString(key::Comments, ""));
}

void ReadResampling(const TNameValueLines& in, TJPEGProfile& p) {
  TResizeRecord& r = p.Resize;
  r.Purpose = Clamp(in.ReadInt(key::ResamplingPurpose, 0), 0, 1);
  r.Width = in.ReadInt(key::ResamplingWidth, 0);
  r.Height = in.ReadInt(key::ResamplingHeight, 0);
  r.WUnits = Clamp(in.ReadInt(key::ResamplingWUnits, 0), 0, 2);
  r.HUnits = Clamp(in.ReadInt(key::ResamplingHUnits, 0), 0, 2);
  r.Method = Clamp(in.ReadInt(key::ResamplingMethod, 0), 0, kMethodCount - 1);
  // A missing fidelity defaults to 256, the top of its range.
  r.Fidelity = Clamp(in.ReadInt(key::ResamplingFidLevel, 256), 0, 256);
  // Without the resolution bit the image keeps its own resolution.
  if (p.MatchMask & kMatchResolution) {
    // The bit is tested on the mask ReadMain has just read, so ReadMain must run first. DPI values
    // are held to 0..32000.
    r.HorzDPI = Clamp(in.ReadInt(key::ResolutionHorzDPI, 0), 0, 32000);
    r.VertDPI = Clamp(in.ReadInt(key::ResolutionVertDPI, 0), 0, 32000);
  }
}

// Without the flag nothing selective is read: the image's selective settings stay.
void ReadSelective(const TNameValueLines& in, TJPEGProfile& p) {
  if (!in.ReadBool(key::SelectiveCompression, false)) return;
  p.SelectiveCompression = 1;
  ReadArea(in, kSelectedKeys, p.Selected);
  // A missing threshold defaults to 50.
  p.SelThreshold = static_cast<std::uint8_t>(Clamp(in.ReadInt(key::SelThreshold, 50), 0, 100));
}

std::uint8_t ReadPercent(const TNameValueLines& in, const std::string& name,
                         std::int32_t fallback) {
  return static_cast<std::uint8_t>(Clamp(in.ReadInt(name, fallback), 0, 100));
}

std::uint8_t ReadLowByte(const TNameValueLines& in, const std::string& name) {
  // Only the low eight bits are kept, so 0x1FF reads as 0xFF.
  return static_cast<std::uint8_t>(in.ReadInt(name, 0) & 0xFF);
}

void ReadOverlay(const TNameValueLines& in, int n, TOverlayRecord& o) {
  o.OverlayType =
      static_cast<std::uint8_t>(Clamp(in.ReadInt(Numbered(key::OverlayType, n), 0), 0, 1));
  // Positions and opacity are percentages held to 0..100; opacity defaults to 100.
  o.OverlayHPos = ReadPercent(in, Numbered(key::OverlayHPos, n), 0);
  o.OverlayVPos = ReadPercent(in, Numbered(key::OverlayVPos, n), 0);
  o.OverlayOpacity = ReadPercent(in, Numbered(key::OverlayOpacity, n), 100);
  // Strings are read only for the overlay's own type, and the other type's strings keep what the
  // profile held before. The numeric fields of both types are always read, with their defaults.
  if (o.OverlayType == kOverlayText) {
    o.OverlayText = UnescapeLineBreaks(in.ReadString(Numbered(key::OverlayText, n), ""));
    o.OverlayFontName = UnescapeLineBreaks(in.ReadString(Numbered(key::OverlayFontName, n), ""));
  }
  o.OverlayFontSize = in.ReadInt(Numbered(key::OverlayFontSize, n), 48);
  o.OverlayFontColor = in.ReadInt(Numbered(key::OverlayFontColor, n), kWhite);
  o.OverlayFontStyle = ReadLowByte(in, Numbered(key::OverlayFontStyle, n));
  o.OverlayFontCharset = ReadLowByte(in, Numbered(key::OverlayFontCharset, n));
  o.OverlayTextAlignment = ReadLowByte(in, Numbered(key::OverlayTextAlignment, n));
  if (o.OverlayType == kOverlayPicture) {
    o.OverlayImageFileName =
        UnescapeLineBreaks(in.ReadString(Numbered(key::OverlayImageFileName, n), ""));
  }
  o.OverlayUseTranspColor = ReadFlag(in, Numbered(key::OverlayUseTranspColor, n), false);
  o.OverlayTranspColor = in.ReadInt(Numbered(key::OverlayTranspColor, n), kWhite);
  // A missing tolerance defaults to 30.
  o.OverlayToleranceLevel = ReadPercent(in, Numbered(key::OverlayToleranceLevel, n), 30);
}

void ReadOverlays(const TNameValueLines& in, TJPEGProfile& p) {
  p.NumOverlays = Clamp(in.ReadInt(key::NumOverlays, 0), 0, kMaxProfileOverlays);
  for (int n = 1; n <= p.NumOverlays; ++n) ReadOverlay(in, n, p.Overlays[n - 1]);
}

// Up to the profile's full 128 entries, so that no written modification is lost on reading.
void ReadModifiers(const TNameValueLines& in, TJPEGProfile& p) {
  p.NumModifiers = Clamp(in.ReadInt(key::NumModifiers, 0), 0, kMaxModifiers);
  for (int n = 1; n <= p.NumModifiers; ++n) {
    TModifyEntry& e = p.Modifiers[n - 1];
    e.ModifyType = static_cast<std::uint8_t>(
        Clamp(in.ReadInt(Numbered(key::ModifyType, n), 0), 0, kMaxModifyType));
    e.Value1 = Clamp(in.ReadInt(Numbered(key::Value1, n), 0), -100, 100);
    e.Value2 = Clamp(in.ReadInt(Numbered(key::Value2, n), 0), -100, 100);
    e.Value3 = Clamp(in.ReadInt(Numbered(key::Value3, n), 0), -100, 100);
    // Applied is reset to 0 for every entry read.
    e.Applied = 0;
  }
}

// Units are read while the selection data has room for them whole; the keys of a unit that
// would not fit are not read at all.
void ReadSelections(const TNameValueLines& in, TJPEGProfile& p) {
  // The loop stops at the number of units asked for or when the room is used up. Two elements of
  // the selection data are held back from the room.
  const std::int32_t wanted = in.ReadInt(key::NumSelUnits, 0);
  constexpr std::int64_t kRoom = kSelectionDataSize - 2;
  std::int64_t used = 0;
  TSelUnitList units;
  for (int u = 1; u <= wanted && used < kRoom; ++u) {
    TSelUnit unit;
    unit.Kind = static_cast<std::uint8_t>(in.ReadInt(Numbered(key::SelUnitKind, u), 0) & 0xFF);
    unit.Complete = 1;
    std::int64_t points = 0;
    if (unit.Kind == kSelPolygon) {
      // A negative point count reads as 0, so such a polygon takes 2 elements.
      points = std::max(in.ReadInt(Numbered(key::SelUnitNumPoints, u), 0), 0);
    }
    const std::int64_t length = EncodedUnitLength(unit.Kind, points);
    // A unit that would overrun the room ends reading here, even when a smaller unit after it
    // would still fit.
    if (used + length > kRoom) break;
    used += length;
    if (unit.Kind == kSelRectangle || unit.Kind == kSelEllipse) {
      // Missing coordinates read as -1.
      unit.BegX = in.ReadInt(Numbered(key::SelUnitBegX, u), -1);
      unit.BegY = in.ReadInt(Numbered(key::SelUnitBegY, u), -1);
      unit.EndX = in.ReadInt(Numbered(key::SelUnitEndX, u), -1);
      unit.EndY = in.ReadInt(Numbered(key::SelUnitEndY, u), -1);
    } else if (unit.Kind == kSelPolygon) {
      for (int point = 1; point <= points; ++point) {
        unit.Points.push_back(
            {in.ReadInt(PointKey(point, 'X', u), -1), in.ReadInt(PointKey(point, 'Y', u), -1)});
      }
    }
    units.Add(unit);
  }
  // Packs the gathered units back into the profile's selection data.
  EncodeSelections(units, p.SelectionData);
}

void UpgradeOlderVersion(int version, TJPEGProfile& p) {
  // Each step applies to every version at or below its number, so a version 3 file gets all three
  // steps.
  if (version <= 3) p.MatchMask |= kMatchOverlays;
  // A file of version 4 or older with both width and height set gets a single resample
  // modification in place of the modifications read.
  if (version <= 4 && p.Resize.Width != 0 && p.Resize.Height != 0) {
    p.NumModifiers = 1;
    p.Modifiers[0].ModifyType = kModResample;
  }
  if (version <= 5) {
    // Kind 4 (temperature) was inserted in version 6; the old kinds above 3 move up by one,
    // held to the highest kind there is.
    for (int i = 0; i < p.NumModifiers; ++i) {
      std::uint8_t& type = p.Modifiers[i].ModifyType;
      // Kind 5 becomes 6, kinds 0..3 stay as they are, and a kind already at the highest value
      // stays there.
      if (type > 3) type = static_cast<std::uint8_t>(std::min(type + 1, kMaxModifyType));
    }
    p.MatchMask |= kUpgradeV5MatchBits;
  }
}

}  // namespace

std::string WriteProfileText(const TJPEGProfile& profile) {
  TNameValueLines out;
  out.AddLine("[ Quenvale ]");
  out.AddLine("[ Compression Profile ]");
  out.AddLine("");
  // The title lines and the Version key come first, and the sections follow in the order
  // ReadProfileText reads them.
  out.WriteInt(key::Version, kProfileFileVersion);
  WriteMain(profile, out);
  WriteResampling(profile, out);
  WriteSelective(profile, out);
  // DoAutoRotate is always written, because files without it read as on.
  out.WriteBool(key::DoAutoRotate, profile.DoAutoRotate != 0);
  // Written only when on: files without it trim the edge blocks a turn cannot keep.
  if (profile.ExactRotation != 0) out.WriteBool(key::ExactRotation, true);
  WriteOverlays(profile, out);
  WriteModifiers(profile, out);
  WriteSelections(profile, out);
  return out.Text();
}

void ReadProfileText(const std::string& text, TJPEGProfile& profile) {
  const TNameValueLines in = TNameValueLines::Parse(text);
  // Working on a copy means the caller's profile is replaced in one step at the end. Keys missing
  // from the file either keep the profile's value or take a default, as each reader decides.
  TJPEGProfile read = profile;
  ReadMain(in, read);
  ReadResampling(in, read);
  ReadSelective(in, read);
  read.DoAutoRotate = ReadFlag(in, key::DoAutoRotate, true);
  read.ExactRotation = ReadFlag(in, key::ExactRotation, false);
  ReadOverlays(in, read);
  ReadModifiers(in, read);
  ReadSelections(in, read);
  // Upgrades run last because they change the mask, the resize and the modifications that were
  // just read. A file without a Version key is upgraded as version 3.
  UpgradeOlderVersion(in.ReadInt(key::Version, kVersionWithoutKey), read);
  profile = std::move(read);
}

}  // namespace qvl
