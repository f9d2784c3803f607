/*
 * Lays out watermark overlays, text or picture, into a 1-bit mask the size of the image, where bit
 * 0 marks the pixels the overlay covers, and blends image rows through that mask. An overlay is
 * built by CreateOverlay or RestoreOverlay, changed through FromRecord, ChooseOverlayPicture or
 * ChooseOverlayPosition, which raise Flags, and laid out by PrepareOverlay whenever a flag is
 * raised or the image size changed. BlendOverlayRow then reads only the laid-out mask, position
 * and content size. Records carry the text as one string with CRLF between lines.
 */
#include "imaging/Overlays.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "imaging/OverlayText.h"

namespace qvl {

namespace {

// Equals ToleranceFromSlider at slider position 100 (7 * 100 - 450).
constexpr int kMaxTolerance = 250;

// Channel bytes of a colour 0x00BBGGRR in pixel order (blue, green, red).
std::array<int, 3> ColourChannels(std::int32_t colour) {
  // Example: 0x000000FF, pure red, gives {0, 0, 255}.
  const auto c = static_cast<std::uint32_t>(colour);
  return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
          static_cast<int>(c & 0xFF)};
}

// round(x + g * (c - x)) - x for g = min(|opacity|, 100) / 100 in single precision, indexed by
// the parity of x (which decides exact ties) and c - x + 255. The product of a float and a
// 9-bit integer is exact in double, so this equals the rounding of the exact expression.
class TBlendTable {
 public:
  explicit TBlendTable(std::int32_t opacity) {
    // A negative opacity counts as its magnitude, and anything past 100 counts as 100.
    const float g = static_cast<float>(std::min<std::int64_t>(std::llabs(opacity), 100)) / 100.0f;
    for (int parity = 0; parity < 2; ++parity) {
      for (int d = -255; d <= 255; ++d) {
        // Only the parity of x matters because shifting by an even integer does not change which
        // way a half-even tie rounds. Example at opacity 50: x = 2, c = 3 gives 2.5 and stays 2,
        // while x = 3, c = 4 gives 3.5 and rounds to 4.
        delta_[parity][d + 255] =
            static_cast<std::int16_t>(RoundHalfEven(parity + static_cast<double>(g) * d) - parity);
      }
    }
  }
  std::uint8_t operator()(int x, int c) const {
    // For byte inputs c - x + 255 spans 0..510, the whole table.
    return static_cast<std::uint8_t>(x + delta_[x & 1][c - x + 255]);
  }

 private:
  std::int16_t delta_[2][511];
};

// X or Y of content of `size` in a free length at `percent` (0..100): round(free * p / 100).
std::int32_t PlaceContent(int length, int size, int percent) {
  // Example: length 1000 and size 200 at 50 percent give 400; content wider than the length gets a
  // negative coordinate.
  return static_cast<std::int32_t>(
      RoundRatio(static_cast<std::int64_t>(length - size) * percent, 100));
}

void LoadOverlayPictureFile(TOverlay& overlay, const TOverlayPictureLoader& loader) {
  try {
    // A pending picture may be shared with other overlays and is copied; one read here moves in.
    const std::shared_ptr<const TOverlayPicture> pending = std::move(overlay.PendingPicture);
    overlay.PendingPicture.reset();
    TOverlayPicture read;
    if (!pending) {
      if (!loader) throw std::runtime_error("No picture reader for " + overlay.FileName);
      read = loader(overlay.FileName);
    }
    const TOverlayPicture& picture = pending ? *pending : read;
    overlay.Description = OverlayPictureDescription(
        overlay.FileName, picture.TypeName, picture.Bitmap.Width(), picture.Bitmap.Height());
    // A shared pending bitmap is cloned so the overlay holds its own pixels; a freshly read one is
    // moved in.
    overlay.Picture = pending ? pending->Bitmap.Clone() : std::move(read.Bitmap);
    // Assigning rather than ORing clears the reload request once the picture is in.
    overlay.Flags = kOverlayAppearanceChanged;
  } catch (...) {
    // On any failure the reload flag stays raised and the description is emptied, so the next
    // PrepareOverlay tries the file again.
    overlay.Flags = kOverlayAppearanceChanged | kOverlayReloadPicture;
    overlay.Description.clear();
    throw;
  }
}

// Characters (UTF-8 code points) of all lines.
std::size_t CharacterCount(const std::vector<std::string>& lines) {
  std::size_t count = 0;
  for (const std::string& line : lines) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): a two-byte character
    // counts as one.
    for (const char c : line) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

void CheckTextLimits(const TOverlay& o) {
  const std::size_t characters = CharacterCount(o.Lines);
  if (characters > kMaxOverlayTextChars) {
    throw std::runtime_error("The watermark text is too long: " + std::to_string(characters) +
                             " characters (the limit is " + std::to_string(kMaxOverlayTextChars) +
                             ")");
  }
  // Negative sizes are allowed, so both signs are bounded.
  if (o.FontSize > kMaxOverlayFontSize || o.FontSize < -kMaxOverlayFontSize) {
    throw std::runtime_error("The watermark font size " + std::to_string(o.FontSize) +
                             " is too large (the limit is " + std::to_string(kMaxOverlayFontSize) +
                             " points)");
  }
}

void LayOutText(TOverlay& o, int width, int height) {
  o.ContentW = o.ContentH = 0;
  // Without lines no font is opened; the empty content is still placed as a point on the image.
  if (o.Lines.empty()) {
    o.X = PlaceContent(width, 0, o.HPos);
    o.Y = PlaceContent(height, 0, o.VPos);
    return;
  }
  CheckTextLimits(o);
  // An exception from opening the font leaves PrepareOverlay's flags raised, so the layout is
  // tried again on the next call.
  TTextRasterizer font({o.FontName, o.FontSize, o.FontStyle});
  std::vector<int> widths;
  widths.reserve(o.Lines.size());
  for (const std::string& line : o.Lines) widths.push_back(font.TextWidth(line));
  const int lineHeight = font.LineHeight();
  // Lines is not empty here, so max_element has an element to read.
  o.ContentW = *std::max_element(widths.begin(), widths.end());
  o.ContentH = static_cast<std::int32_t>(o.Lines.size()) * lineHeight;
  o.X = PlaceContent(width, o.ContentW, o.HPos);
  o.Y = PlaceContent(height, o.ContentH, o.VPos);
  // A single line is placed at X whatever the alignment.
  const bool aligned = o.Lines.size() >= 2;
  for (std::size_t i = 0; i < o.Lines.size(); ++i) {
    int x = o.X;
    // Centring uses integer division: widths 100 and 95 shift the shorter line right by 2.
    if (aligned && o.Alignment == kAlignCenter) x += (o.ContentW - widths[i]) / 2;
    if (aligned && o.Alignment == kAlignRight) x += o.ContentW - widths[i];
    // Lines stack down from Y at whole line heights; glyph pixels clear bits of the mask.
    font.DrawLine(o.Lines[i], x, o.Y + static_cast<int>(i) * lineHeight, o.Mask);
  }
}

void LayOutPicture(TOverlay& o, int width, int height, bool appearanceChanged) {
  o.ContentW = o.Picture.Width();
  o.ContentH = o.Picture.Height();
  o.X = PlaceContent(width, o.ContentW, o.HPos);
  o.Y = PlaceContent(height, o.ContentH, o.VPos);
  // The whole content box is marked covered first; FillRect clips it to the mask.
  o.Mask.FillRect({o.X, o.Y, o.X + o.ContentW, o.Y + o.ContentH}, 0);
  if (o.Picture.Empty() || o.UseTranspColor == 0) return;
  // The transparency mask is rebuilt when it does not match the picture size or the appearance
  // changed, and reused otherwise.
  const bool fresh = o.TranspMask.Width() != o.ContentW || o.TranspMask.Height() != o.ContentH;
  if (fresh || appearanceChanged)
    BuildTranspMask(o.Picture, o.TranspMask, o.TranspColor, o.Tolerance);
  // Draw copies both values, so transparent pixels (bit 1) uncover their place in the box and the
  // rest stay covered.
  o.Mask.Draw(o.TranspMask, o.X, o.Y);
}

// Rows outside the content or the mask, and content wholly beside the row, are not touched.
bool CoversRow(const TOverlay& o, int y, int width) {
  if (y < o.Y || y >= o.Y + o.ContentH) return false;
  // The width check keeps the row loops within the mask row; a row outside the mask is skipped.
  if (y < 0 || y >= o.Mask.Height() || width > o.Mask.Width()) return false;
  // Content lying wholly left of 0 or right of the row width touches no pixel.
  return o.X + o.ContentW > 0 && o.X < width;
}

}  // namespace

// The mask, picture, layout results and flags are not part of the record.
TOverlayRecord TOverlay::ToRecord() const {
  TOverlayRecord r;
  r.OverlayType = Kind;
  r.OverlayHPos = HPos;
  r.OverlayVPos = VPos;
  r.OverlayOpacity = Opacity;
  r.OverlayText = JoinLines(Lines);
  r.OverlayFontName = FontName;
  r.OverlayFontSize = FontSize;
  r.OverlayFontColor = FontColor;
  r.OverlayFontStyle = FontStyle;
  r.OverlayFontCharset = FontCharset;
  r.OverlayTextAlignment = Alignment;
  r.OverlayImageFileName = FileName;
  r.OverlayUseTranspColor = UseTranspColor;
  r.OverlayTranspColor = TranspColor;
  r.OverlayToleranceLevel = Tolerance;
  r.Description = Description;
  return r;
}

void TOverlay::FromRecord(const TOverlayRecord& r, bool reloadPicture) {
  Kind = r.OverlayType;
  HPos = r.OverlayHPos;
  VPos = r.OverlayVPos;
  Opacity = r.OverlayOpacity;
  Lines = SplitLines(r.OverlayText);
  FontName = r.OverlayFontName;
  FontSize = r.OverlayFontSize;
  FontColor = r.OverlayFontColor;
  FontStyle = r.OverlayFontStyle;
  FontCharset = r.OverlayFontCharset;
  Alignment = r.OverlayTextAlignment;
  FileName = r.OverlayImageFileName;
  UseTranspColor = r.OverlayUseTranspColor;
  TranspColor = r.OverlayTranspColor;
  Tolerance = r.OverlayToleranceLevel;
  Description = r.Description;
  // ORed into the existing flags, so a reload or position change already raised is kept.
  Flags |= kOverlayAppearanceChanged;
  if (reloadPicture) Flags |= kOverlayReloadPicture;
}

std::unique_ptr<TOverlay> CreateOverlay(int width, int height) {
  auto overlay = std::make_unique<TOverlay>();
  overlay->ImageW = width;
  overlay->ImageH = height;
  // The mask starts white, covering nothing, at the image size PrepareOverlay later compares
  // against.
  overlay->Mask = TMonoBitmap(width, height);
  return overlay;
}

TOverlayState SaveOverlayState(const TOverlay& overlay) {
  TOverlayState state{overlay.ToRecord(), nullptr};
  // An empty picture is saved as a null pointer, which RestoreOverlay takes as a request to read
  // the file again.
  if (!overlay.Picture.Empty())
    state.Picture = std::make_shared<const TBitmap>(overlay.Picture.Clone());
  return state;
}

std::unique_ptr<TOverlay> RestoreOverlay(const TOverlayState& state, int width, int height) {
  std::unique_ptr<TOverlay> overlay = CreateOverlay(width, height);
  const bool pictureKind = state.Record.OverlayType == kOverlayPicture;
  // The file is reread only for a picture overlay saved without its bitmap but with a file name; a
  // saved bitmap is used instead.
  const bool reload = pictureKind && !state.Picture && !state.Record.OverlayImageFileName.empty();
  overlay->FromRecord(state.Record, reload);
  if (state.Picture) overlay->Picture = state.Picture->Clone();
  return overlay;
}

void PrepareOverlay(TOverlay& overlay, int width, int height, const TOverlayPictureLoader& loader) {
  // A mask of another size would not match the rows; lay out again even without a flag.
  const bool resized = overlay.Mask.Width() != width || overlay.Mask.Height() != height;
  // Nothing to do when no flag is raised and the mask already has the image size.
  if (overlay.Flags == 0 && !resized) return;
  overlay.Mask.Resize(width, height);
  overlay.ImageW = width;
  overlay.ImageH = height;
  // Only a picture overlay reads its file: a text overlay's stale file name is never opened.
  if (overlay.Kind == kOverlayPicture && (overlay.Flags & kOverlayReloadPicture) != 0 &&
      !overlay.FileName.empty()) {
    // Loaded before layout, since LayOutPicture takes the content size from the picture; an
    // exception leaves Flags nonzero for a later retry.
    LoadOverlayPictureFile(overlay, loader);
  }
  // The mask is reset to white before every layout, so nothing from the previous position
  // survives.
  overlay.Mask.Fill(1);
  if (overlay.Kind == kOverlayText) {
    LayOutText(overlay, width, height);
  } else {
    LayOutPicture(overlay, width, height, (overlay.Flags & kOverlayAppearanceChanged) != 0);
  }
  // Reached only when loading and layout both succeeded.
  overlay.Flags = 0;
}

bool BlendOverlayRow(const TOverlay& o, std::uint8_t* out, const std::uint8_t* in, int y,
                     int width) {
  // A picture laid out for another picture than the one it holds has nothing valid to show.
  const bool picture = o.Kind != kOverlayText;
  // Both false returns happen before anything is written to out.
  if (picture &&
      (o.Picture.Empty() || o.Picture.Width() != o.ContentW || o.Picture.Height() != o.ContentH)) {
    return false;
  }
  if (!CoversRow(o, y, width)) return false;
  // Built per call from the opacity, so a change of Opacity needs no new layout.
  const TBlendTable blend(o.Opacity);
  const std::uint8_t* mask = o.Mask.Row(y);
  if (!picture) {
    const std::array<int, 3> c = ColourChannels(o.FontColor);
    // Text rows run over the full width: uncovered pixels are copied from in unless out is the
    // same buffer, and covered ones move toward the font colour by the opacity.
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = in + 3 * x;
      std::uint8_t* q = out + 3 * x;
      if (TMonoBitmap::RowBit(mask, x) != 0) {
        if (q != p) std::memcpy(q, p, 3);
      } else {
        q[0] = blend(p[0], c[0]);
        q[1] = blend(p[1], c[1]);
        q[2] = blend(p[2], c[2]);
      }
    }
    return true;
  }
  // memmove because out and in may overlap; the whole row is copied before the covered columns are
  // blended over it.
  if (out != in) std::memmove(out, in, 3 * static_cast<std::size_t>(width));
  // CoversRow keeps y - o.Y within 0..ContentH - 1, which the size check above ties to the
  // picture's rows.
  const std::uint8_t* pictureRow = o.Picture.ScanLine(y - o.Y);
  // Only columns inside both the content box and the row are visited, so x - o.X is a valid
  // picture column.
  const int x0 = std::max(o.X, 0), x1 = std::min(o.X + o.ContentW, width);
  for (int x = x0; x < x1; ++x) {
    if (TMonoBitmap::RowBit(mask, x) != 0) continue;
    const std::uint8_t* s = pictureRow + 3 * (x - o.X);
    std::uint8_t* q = out + 3 * x;
    q[0] = blend(q[0], s[0]);
    q[1] = blend(q[1], s[1]);
    q[2] = blend(q[2], s[2]);
  }
  return true;
}

void BuildTranspMask(const TBitmap& picture, TMonoBitmap& tmask, std::int32_t colour,
                     int threshold) {
  tmask.Resize(picture.Width(), picture.Height());
  const std::array<int, 3> c = ColourChannels(colour);
  std::array<std::array<int, 256>, 3> d;
  for (std::size_t ch = 0; ch < 3; ++ch) {
    for (int v = 0; v < 256; ++v)
      d[ch][static_cast<std::size_t>(v)] = (std::min((v - c[ch]) * (v - c[ch]), 8192) + 15) / 96;
  }
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* p = picture.ScanLine(y);
    std::uint8_t* bits = tmask.Row(y);
    // The row is zeroed first, padding included, so only pixels below the threshold become
    // transparent; a threshold of 0 leaves none.
    std::memset(bits, 0, static_cast<std::size_t>(tmask.Stride()));
    for (int x = 0; x < picture.Width(); ++x, p += 3) {
      // Strictly below the threshold: even at the largest tolerance, 250, a pixel whose three
      // costs reach 85 each (255) stays opaque.
      if (d[0][p[0]] + d[1][p[1]] + d[2][p[2]] < threshold)
        bits[x >> 3] = static_cast<std::uint8_t>(bits[x >> 3] | (0x80 >> (x & 7)));
    }
  }
}

std::string OverlayPictureDescription(const std::string& fileName, const std::string& typeName,
                                      int width, int height) {
  return "File Name: " + fileName + " \r\nType: " + typeName +
         "\r\nDimensions: " + std::to_string(width) + " x " + std::to_string(height);
}

void ChooseOverlayPicture(TOverlay& overlay, const std::string& fileName,
                          std::shared_ptr<const TOverlayPicture> decoded, int width, int height,
                          const TOverlayPictureLoader& loader) {
  overlay.FileName = fileName;
  overlay.PendingPicture = std::move(decoded);
  // With decoded set, the load uses the pending picture instead of calling the loader; with it
  // null the loader reads the file.
  overlay.Flags |= kOverlayReloadPicture;
  // Laid out at once, so errors from reading or layout reach the caller here.
  PrepareOverlay(overlay, width, height, loader);
}

int OverlayPositionIndex(std::uint8_t hpos, std::uint8_t vpos) {
  for (std::size_t i = 0; i < kOverlayPositionPresets.size(); ++i) {
    if (kOverlayPositionPresets[i].HPos == hpos && kOverlayPositionPresets[i].VPos == vpos)
      return static_cast<int>(i);
  }
  // No preset matches both positions.
  return kOverlayPositionDefined;
}

bool ChooseOverlayPosition(TOverlay& overlay, int index) {
  // An index outside the presets changes nothing.
  if (index < 0 || index >= static_cast<int>(kOverlayPositionPresets.size())) return false;
  overlay.HPos = kOverlayPositionPresets[static_cast<std::size_t>(index)].HPos;
  overlay.VPos = kOverlayPositionPresets[static_cast<std::size_t>(index)].VPos;
  overlay.Flags |= kOverlayPositionChanged;
  return true;
}

std::int32_t ToleranceFromSlider(int position) {
  const int p = std::clamp(position, 0, 100);
  // Piecewise linear and increasing: 0..50 map to themselves, 51..80 to 52..110, and 81..100 to
  // 117..250.
  if (p <= 50) return p;
  if (p <= 80) return 2 * p - 50;
  return 7 * p - 450;
}

int SliderFromTolerance(std::int32_t tolerance) {
  // Clamped into the slider's range 0..250 before the search.
  const std::int32_t t = std::clamp(tolerance, 0, kMaxTolerance);
  int best = 0;
  for (int p = 1; p <= 100; ++p) {
    // Strict less-than keeps the lower position on a tie: tolerance 51 lies between 50 (p = 50)
    // and 52 (p = 51) and gives 50, while tolerance 114 gives 81, since 117 is nearer than 110.
    if (std::abs(ToleranceFromSlider(p) - t) < std::abs(ToleranceFromSlider(best) - t)) best = p;
  }
  return best;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // CRLF goes between lines and none after the last, the form SplitLines reads back.
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // An empty text gives no lines, and a trailing CRLF adds no empty line: "a\r\n" splits into one
  // line, "a\r\n\r\nb" into three.
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace qvl
