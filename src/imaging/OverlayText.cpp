#include "imaging/OverlayText.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace qvl {

namespace {

constexpr int kScreenDPI = 96;
constexpr int kPointsPerInch = 72;
constexpr int kMaxPixelSize = 8192;  // keeps one glyph's bitmap within a few megabytes
constexpr char32_t kReplacement = 0xFFFD;

// Code points of UTF-8 text; a malformed sequence gives one replacement character per byte.
std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    } else if (lead >= 0xE0) {
      extra = lead <= 0xEF ? 2 : -1;
      cp = lead & 0x0F;
    } else if (lead >= 0xC2) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0x80) {
      extra = -1;
    }
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (ok && extra > 0 &&
        ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Font units scaled to whole pixels for an em of `pixels`.
int ScaleUnits(long units, int pixels, int unitsPerEm) {
  return RoundHalfEven(static_cast<double>(units) * pixels / std::max(unitsPerEm, 1));
}

// The font configuration of watermark text, loaded on first use and released at exit (a
// leak checker then sees fontconfig's memory returned). Matching with it is thread-safe.
FcConfig* FontConfig() {
  struct THolder {
    FcConfig* Config = FcInitLoadConfigAndFonts();
    ~THolder() {
      if (Config != nullptr) FcConfigDestroy(Config);
    }
  };
  static const THolder holder;
  if (holder.Config == nullptr) throw std::runtime_error("Cannot load the font configuration");
  return holder.Config;
}

struct TFontChoice {
  std::string File;
  int Index = 0;
  bool Embolden = false;  // bold asked for, the chosen face is not bold
  bool Oblique = false;   // italic asked for, the chosen face is upright
};

TFontChoice ChooseFont(const TOverlayFont& font, int pixels) {
  FcConfig* config = FontConfig();
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) throw std::runtime_error("Cannot look up fonts");
  if (!font.Name.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.Name.c_str()));
  }
  const bool bold = (font.Style & kFontBold) != 0;
  const bool italic = (font.Style & kFontItalic) != 0;
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixels);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) throw std::runtime_error("No font found for \"" + font.Name + "\"");

  TFontChoice choice;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
    choice.File = reinterpret_cast<const char*>(file);
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &choice.Index);
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  FcPatternDestroy(match);
  if (choice.File.empty()) throw std::runtime_error("No font found for \"" + font.Name + "\"");
  choice.Embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
  choice.Oblique = italic && slant == FC_SLANT_ROMAN;
  return choice;
}

}  // namespace

int FontPixelSize(std::int32_t points) {
  // The platform's MulDiv: rounded half away from zero.
  const long long p = std::llabs(static_cast<long long>(points));
  const long long pixels = (p * kScreenDPI + kPointsPerInch / 2) / kPointsPerInch;
  return static_cast<int>(std::clamp<long long>(pixels, 1, kMaxPixelSize));
}

struct TTextRasterizer::TImpl {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  TFontChoice Choice;
  std::uint8_t Style = 0;
  int Ascent = 0, Descent = 0;
  int UnderlineOffset = 0, UnderlineThickness = 1;  // offset below the baseline
  int StrikeOffset = 0, StrikeThickness = 1;        // offset above the baseline

  ~TImpl() {
    if (Face != nullptr) FT_Done_Face(Face);
    if (Library != nullptr) FT_Done_FreeType(Library);
  }

  void ReadMetrics(int pixels) {
    const int upem = Face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      // The cell height of the platform's text output: the font's Windows ascent and descent.
      Ascent = ScaleUnits(os2->usWinAscent, pixels, upem);
      Descent = ScaleUnits(os2->usWinDescent, pixels, upem);
      StrikeOffset = ScaleUnits(os2->yStrikeoutPosition, pixels, upem);
      StrikeThickness = std::max(1, ScaleUnits(os2->yStrikeoutSize, pixels, upem));
    } else {
      Ascent = static_cast<int>((Face->size->metrics.ascender + 63) >> 6);
      Descent = static_cast<int>((-Face->size->metrics.descender + 63) >> 6);
      StrikeOffset = Ascent / 3;
    }
    if (FT_IS_SCALABLE(Face)) {
      UnderlineOffset = ScaleUnits(-Face->underline_position, pixels, upem);
      UnderlineThickness = std::max(1, ScaleUnits(Face->underline_thickness, pixels, upem));
      if (os2 == nullptr) StrikeThickness = UnderlineThickness;
    } else {
      UnderlineOffset = std::max(1, Descent / 2);
    }
  }

  // Loads the glyph of `cp` into the face's slot, with synthetic bold or slant applied.
  bool LoadGlyph(char32_t cp) {
    const FT_UInt index = FT_Get_Char_Index(Face, cp);
    if (FT_Load_Glyph(Face, index, FT_LOAD_TARGET_MONO) != 0) return false;
    if (Choice.Oblique) FT_GlyphSlot_Oblique(Face->glyph);
    if (Choice.Embolden) FT_GlyphSlot_Embolden(Face->glyph);
    return true;
  }

  static int Advance(const FT_GlyphSlot slot) {
    return static_cast<int>((slot->advance.x + 32) >> 6);
  }
};

TTextRasterizer::TTextRasterizer(const TOverlayFont& font) : impl_(std::make_unique<TImpl>()) {
  const int pixels = FontPixelSize(font.Size);
  impl_->Choice = ChooseFont(font, pixels);
  impl_->Style = font.Style;
  if (FT_Init_FreeType(&impl_->Library) != 0)
    throw std::runtime_error("Cannot start the font engine");
  if (FT_New_Face(impl_->Library, impl_->Choice.File.c_str(), impl_->Choice.Index, &impl_->Face) !=
      0) {
    throw std::runtime_error("Cannot open the font file " + impl_->Choice.File);
  }
  if (FT_Set_Pixel_Sizes(impl_->Face, 0, static_cast<FT_UInt>(pixels)) != 0) {
    throw std::runtime_error("The font " + impl_->Choice.File + " has no size " +
                             std::to_string(pixels));
  }
  impl_->ReadMetrics(pixels);
}

TTextRasterizer::~TTextRasterizer() = default;

int TTextRasterizer::LineHeight() const { return impl_->Ascent + impl_->Descent; }

const std::string& TTextRasterizer::FontFile() const { return impl_->Choice.File; }

int TTextRasterizer::TextWidth(std::string_view text) {
  int width = 0;
  for (const char32_t cp : DecodeUtf8(text)) {
    if (impl_->LoadGlyph(cp)) width += TImpl::Advance(impl_->Face->glyph);
  }
  return width;
}

namespace {

// Clears the target bits under the set bits of a rendered monochrome glyph whose top-left
// pixel lands at (left, top); only the part inside the target is visited.
void DrawGlyphBitmap(const FT_Bitmap& bm, int left, int top, TMonoBitmap& target) {
  const int rows = static_cast<int>(bm.rows);
  const int columns = static_cast<int>(bm.width);
  const int firstRow = std::max(0, -top), endRow = std::min(rows, target.Height() - top);
  const int firstCol = std::max(0, -left), endCol = std::min(columns, target.Width() - left);
  for (int row = firstRow; row < endRow; ++row) {
    const unsigned char* bits = bm.buffer + static_cast<long>(row) * bm.pitch;
    for (int col = firstCol; col < endCol; ++col) {
      if ((bits[col >> 3] & (0x80 >> (col & 7))) != 0) target.SetBit(left + col, top + row, 0);
    }
  }
}

// True when the loaded outline glyph at pen position `pen` may touch the target. A glyph
// wholly outside it is never rendered, so text that runs far beyond the picture costs only
// its measuring.
bool GlyphMayShow(const FT_GlyphSlot slot, int pen, int baseline, const TMonoBitmap& target) {
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  const long left = pen + (box.xMin >> 6) - 1, right = pen + ((box.xMax + 63) >> 6) + 1;
  const long top = baseline - ((box.yMax + 63) >> 6) - 1, bottom = baseline - (box.yMin >> 6) + 1;
  return right >= 0 && left < target.Width() && bottom >= 0 && top < target.Height();
}

}  // namespace

void TTextRasterizer::DrawLine(std::string_view text, int x, int y, TMonoBitmap& target) {
  const int baseline = y + impl_->Ascent;
  int pen = x;
  for (const char32_t cp : DecodeUtf8(text)) {
    if (!impl_->LoadGlyph(cp)) continue;
    const FT_GlyphSlot slot = impl_->Face->glyph;
    if (GlyphMayShow(slot, pen, baseline, target) &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 &&
        slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      DrawGlyphBitmap(slot->bitmap, pen + slot->bitmap_left, baseline - slot->bitmap_top, target);
    }
    pen += TImpl::Advance(slot);
  }
  const int width = pen - x;
  if ((impl_->Style & kFontUnderline) != 0) {
    const int top = baseline + impl_->UnderlineOffset - impl_->UnderlineThickness / 2;
    target.FillRect({x, top, x + width, top + impl_->UnderlineThickness}, 0);
  }
  if ((impl_->Style & kFontStrikeOut) != 0) {
    const int top = baseline - impl_->StrikeOffset - impl_->StrikeThickness / 2;
    target.FillRect({x, top, x + width, top + impl_->StrikeThickness}, 0);
  }
}

}  // namespace qvl
