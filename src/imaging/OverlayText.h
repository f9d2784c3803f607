// OverlayText: measures and draws the text of watermarks in monochrome with FreeType, the
// font found through fontconfig by family name and style, so that a family the system lacks
// falls back to fontconfig's nearest choice. Sizes are points at 96 dots per inch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/MonoBitmap.h"

namespace qvl {

enum : std::uint8_t { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8 };

struct TOverlayFont {
  std::string Name;
  std::int32_t Size = 96;  // points
  std::uint8_t Style = 0;  // kFontBold | kFontItalic | kFontUnderline | kFontStrikeOut
};

// Em height in pixels of a font size in points at 96 dots per inch (at least 1).
int FontPixelSize(std::int32_t points);

// One opened font. Not shared between threads; each layout opens its own.
class TTextRasterizer {
 public:
  // Throws std::runtime_error when fontconfig finds no usable font file.
  explicit TTextRasterizer(const TOverlayFont& font);
  ~TTextRasterizer();
  TTextRasterizer(const TTextRasterizer&) = delete;
  TTextRasterizer& operator=(const TTextRasterizer&) = delete;

  // Height of a line cell: the font's ascent plus descent.
  int LineHeight() const;
  // Width of a line (UTF-8): the sum of the glyph advances.
  int TextWidth(std::string_view text);
  // Draws a line with the top of its cell at (x, y): glyph pixels, and the underline and
  // strike-out bars when the style asks for them, get bit 0; clipped to the target.
  void DrawLine(std::string_view text, int x, int y, TMonoBitmap& target);
  // The font file fontconfig chose.
  const std::string& FontFile() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace qvl
