// Overlays: layout of picture and text watermarks (positions, clipping, alignment, real
// FreeType text through fontconfig), row blending (opacity, transparency, stacking), the
// flag rules of layout and loading, and the panel's value mappings.
#include "imaging/Overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/OverlayText.h"
#include "support/PictureFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using TRow = std::vector<std::uint8_t>;

// The row is a byte copy of a one-pixel-high flat picture, three bytes per pixel, so rows can be
// compared with == and memcmp.
TRow FlatRow(int width, std::uint32_t colour) {
  const TBitmap b = test::MakeFlat(width, 1, colour);
  return TRow(b.ScanLine(0), b.ScanLine(0) + 3 * width);
}

// A picture overlay laid out for width x height from a picture handed over as already decoded.
TOverlay PictureOverlay(const TBitmap& picture, int width, int height, std::uint8_t hpos,
                        std::uint8_t vpos, std::int32_t opacity = 100) {
  // The picture is handed over as already decoded, so PrepareOverlay needs no loader. The two
  // flags ask for a new layout and a picture reload.
  TOverlay o;
  o.Kind = kOverlayPicture;
  o.HPos = hpos;
  o.VPos = vpos;
  o.Opacity = opacity;
  o.FileName = "decoded.ppm";
  o.PendingPicture =
      std::make_shared<const TOverlayPicture>(TOverlayPicture{picture.Clone(), "Portable Pixmap"});
  o.Flags = kOverlayAppearanceChanged | kOverlayReloadPicture;
  PrepareOverlay(o, width, height, nullptr);
  return o;
}

TOverlay TextOverlay(std::vector<std::string> lines, int width, int height, std::uint8_t alignment,
                     std::int32_t size = 24, std::uint8_t style = 0) {
  TOverlay o;
  o.Lines = std::move(lines);
  o.Alignment = alignment;
  o.FontSize = size;
  o.FontStyle = style;
  o.FontName = "DejaVu Sans";
  PrepareOverlay(o, width, height, nullptr);
  return o;
}

struct TBox {
  // Left and Top start very large so std::min takes the first black pixel; Right -1 marks a box
  // that found nothing.
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;  // inclusive; Right < 0: empty
  int Count = 0;
};

// Black pixels of the mask inside rows top..bottom-1.
TBox BlackBox(const TMonoBitmap& mask, int top, int bottom) {
  TBox box;
  // The row range is clamped to the mask. A bit of 0 is black, meaning covered by the overlay.
  for (int y = std::max(top, 0); y < std::min(bottom, mask.Height()); ++y) {
    for (int x = 0; x < mask.Width(); ++x) {
      if (mask.Bit(x, y) != 0) continue;
      box.Left = std::min(box.Left, x);
      box.Right = std::max(box.Right, x);
      box.Top = std::min(box.Top, y);
      box.Bottom = std::max(box.Bottom, y);
      ++box.Count;
    }
  }
  return box;
}

// Rows of the mask with a black run at least `length` long.
std::vector<int> RowsWithRun(const TMonoBitmap& mask, int length) {
  std::vector<int> rows;
  for (int y = 0; y < mask.Height(); ++y) {
    int run = 0, best = 0;
    for (int x = 0; x < mask.Width(); ++x) {
      // A set bit ends the current run; best keeps the longest run in the row.
      run = mask.Bit(x, y) == 0 ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best >= length) rows.push_back(y);
  }
  return rows;
}

// --- Creation and layout of pictures --------------------------------------------------------

TEST(Overlay, CreateOverlayHasTheDefaults) {
  const std::unique_ptr<TOverlay> o = CreateOverlay(30, 20);
  EXPECT_EQ(o->Kind, kOverlayText);
  // A fresh overlay asks only for an appearance layout, and its mask already has the size passed
  // in.
  EXPECT_EQ(o->Flags, kOverlayAppearanceChanged);
  EXPECT_EQ(o->HPos, 50);
  EXPECT_EQ(o->VPos, 50);
  EXPECT_EQ(o->Opacity, 100);
  EXPECT_EQ(o->Lines, std::vector<std::string>{"Sample"});
  EXPECT_EQ(o->FontName, "Verdana");
  EXPECT_EQ(o->FontSize, 96);
  EXPECT_EQ(o->FontStyle, kFontBold);
  EXPECT_EQ(o->FontColor, 0xFFFFFF);
  EXPECT_EQ(o->Alignment, kAlignRight);
  EXPECT_EQ(o->TranspColor, 0xFFFFFF);
  EXPECT_EQ(o->Tolerance, 25);
  EXPECT_EQ(o->Mask.Width(), 30);
  EXPECT_EQ(o->Mask.Height(), 20);
}

TEST(Overlay, PicturePositions) {
  struct TCase {
    int Width, Height, PicW, PicH, HPos, VPos, X, Y;
  };
  // Each offset is the position percentage of the free space, rounded half to even. For example,
  // 33% of 40 - 10 = 30 is 9.9, giving 10, and 67% of 30 - 6 = 24 is 16.08, giving 16. A picture
  // larger than the target gives negative free space: 50% of 40 - 50 is -5.
  const TCase cases[] = {
      {40, 30, 10, 6, 0, 0, 0, 0},     {40, 30, 10, 6, 100, 100, 30, 24},
      {40, 30, 10, 6, 50, 50, 15, 12}, {40, 30, 10, 6, 33, 67, 10, 16},  // 9.9 and 16.08
      {45, 30, 40, 6, 50, 0, 2, 0},    {47, 30, 40, 6, 50, 0, 4, 0},     // ties 2.5, 3.5 to even
      {40, 30, 50, 6, 50, 50, -5, 12}, {40, 30, 10, 40, 0, 100, 0, -10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " picture " +
                 std::to_string(c.PicW) + "x" + std::to_string(c.PicH) + " at " +
                 std::to_string(c.HPos) + "," + std::to_string(c.VPos));
    const TOverlay o =
        PictureOverlay(test::MakeNoise(c.PicW, c.PicH, 2), c.Width, c.Height,
                       static_cast<std::uint8_t>(c.HPos), static_cast<std::uint8_t>(c.VPos));
    EXPECT_EQ(o.X, c.X);
    EXPECT_EQ(o.Y, c.Y);
    EXPECT_EQ(o.ContentW, c.PicW);
    EXPECT_EQ(o.ContentH, c.PicH);
  }
}

// Content wider than the picture, centred: both sides are cut and each pixel of the row takes
// the picture pixel that lands on it.
TEST(Overlay, WidePictureIsClippedOnBothSides) {
  const TBitmap picture = test::MakeNoise(50, 4, 3, TBitmap::RowOrder::BottomUp);
  // Half of 40 - 50 is -5 across, and half of 10 - 4 is 3 down.
  const TOverlay o = PictureOverlay(picture, 40, 10, 50, 50);
  ASSERT_EQ(o.X, -5);
  ASSERT_EQ(o.Y, 3);
  TRow out = FlatRow(40, 0x808080);
  const TRow in = out;
  for (int y = 0; y < 10; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    const bool covered = y >= 3 && y < 7;
    out = FlatRow(40, 0x123456);
    // BlendOverlayRow reads `in`, writes `out` for row y of a row `width` pixels wide, and returns
    // whether the overlay covers that row.
    ASSERT_EQ(BlendOverlayRow(o, out.data(), in.data(), y, 40), covered);
    if (!covered) {
      EXPECT_EQ(out, FlatRow(40, 0x123456)) << "an untouched row is not written";
      continue;
    }
    // With X at -5, output column 0 takes picture column 5, and output row y takes picture row y -
    // 3.
    EXPECT_EQ(std::memcmp(out.data(), picture.ScanLine(y - 3) + 3 * 5, 3 * 40), 0);
  }
}

TEST(Overlay, PictureWhollyOutsideTheRowTouchesNothing) {
  TOverlay o = PictureOverlay(test::MakeNoise(6, 6, 1), 40, 10, 0, 0);
  // A 6-wide picture at X 40 starts past the last column, and at X -6 it ends at column -1. At X
  // -5 it still covers column 0.
  o.X = 40;  // as if laid out beyond the right edge
  TRow row = FlatRow(40, 0x101010);
  EXPECT_FALSE(BlendOverlayRow(o, row.data(), row.data(), 2, 40));
  o.X = -6;
  EXPECT_FALSE(BlendOverlayRow(o, row.data(), row.data(), 2, 40));
  o.X = -5;
  EXPECT_TRUE(BlendOverlayRow(o, row.data(), row.data(), 2, 40));
}

// --- Blending ---------------------------------------------------------------------------------

TEST(Overlay, OpacityBlendsWithSinglePrecisionAndTiesToEven) {
  struct TCase {
    std::int32_t Opacity;
    std::uint8_t Below, Colour, Expected;
  };
  // An opacity outside 0..100, of either sign, acts as full, as the -100 and 250 cases show. At
  // 50, 0 under 255 gives 127.5, which rounds to 128, and 3 under 6 gives 4.5, which ties to 4.
  const TCase cases[] = {
      {0, 37, 250, 37},  {100, 37, 250, 250}, {-100, 37, 250, 250}, {250, 37, 250, 250},
      {50, 0, 255, 128}, {50, 1, 254, 128},   {50, 2, 5, 4},        {50, 3, 6, 4},
      {30, 0, 15, 5},  // 0.3f is a little above 0.3: 4.5000002 rounds up
      {30, 0, 10, 3},    {75, 200, 0, 50},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("opacity " + std::to_string(c.Opacity) + ", " + std::to_string(c.Below) +
                 " under " + std::to_string(c.Colour));
    // The 3 x 3 picture at 0, 0 fills the whole 3 x 3 target, so row 1 is fully covered.
    const TOverlay o =
        PictureOverlay(test::MakeFlat(3, 3, c.Colour * 0x010101u), 3, 3, 0, 0, c.Opacity);
    TRow row = FlatRow(3, c.Below * 0x010101u);
    ASSERT_TRUE(BlendOverlayRow(o, row.data(), row.data(), 1, 3));
    EXPECT_EQ(row, FlatRow(3, c.Expected * 0x010101u));
  }
}

TEST(Overlay, TwoOverlappingOverlaysStackInListOrder) {
  // 4 x 4 centred in 8 x 8 lands at X 2, covering columns 2 to 5.
  const TOverlay red = PictureOverlay(test::MakeFlat(4, 4, 0x0000FF), 8, 8, 50, 50);
  const TOverlay blue = PictureOverlay(test::MakeFlat(4, 4, 0xFF0000), 8, 8, 50, 50, 50);
  const TRow in = FlatRow(8, 0x00FF00);
  TRow out(in.size());
  ASSERT_TRUE(BlendOverlayRow(red, out.data(), in.data(), 3, 8));
  // The second blend reads and writes `out` in place, so it mixes blue over the red already
  // written.
  ASSERT_TRUE(BlendOverlayRow(blue, out.data(), out.data(), 3, 8));
  // Covered columns 2..5: blue half over red (0 + 127.5 -> 128, 255 - 127.5 -> 128).
  const std::uint8_t expected[3] = {128, 0, 128};
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    if (x >= 2 && x < 6) {
      EXPECT_EQ(std::memcmp(out.data() + 3 * x, expected, 3), 0);
    } else {
      EXPECT_EQ(std::memcmp(out.data() + 3 * x, in.data() + 3 * x, 3), 0);
    }
  }
}

// --- Transparency ----------------------------------------------------------------------------

TEST(Overlay, TransparencyDistanceAndThreshold) {
  struct TCase {
    std::uint32_t Pixel;
    int Threshold;
    int Transparent;
  };
  // Against white: a channel 9 below adds (81 + 15) div 96 = 1, 8 below adds 0, far off 85.
  const TCase cases[] = {
      {0xFFFFFF, 0, 0},   {0xFFFFFF, 1, 1},  {0xF6FFFF, 1, 0},
      {0xF6FFFF, 2, 1},   {0xF7F7F7, 1, 1},  {0x000000, 255, 0},
      {0x000000, 256, 1}, {0x00FFFF, 85, 0}, {0x00FFFF, 86, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("pixel " + std::to_string(c.Pixel) + ", threshold " + std::to_string(c.Threshold));
    TMonoBitmap mask;
    // BuildTranspMask gives a mask as large as the picture, with bit 1 where the pixel's distance
    // from the transparent colour is below the threshold. Distance 0 at threshold 0 is therefore
    // opaque.
    BuildTranspMask(test::MakeFlat(9, 2, c.Pixel), mask, 0xFFFFFF, c.Threshold);
    ASSERT_EQ(mask.Width(), 9);
    ASSERT_EQ(mask.Height(), 2);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(mask.Bit(x, 1), c.Transparent);
  }
}

TEST(Overlay, TransparentPicturePixelsLeaveTheRowAlone) {
  // A white picture with a black 2x2 square at (1, 1); white is transparent.
  TBitmap picture = test::MakeFlat(4, 4, 0xFFFFFF);
  // Six bytes from offset 3 blacken pixels 1 and 2 of rows 1 and 2.
  for (int y = 1; y < 3; ++y) std::memset(picture.ScanLine(y) + 3, 0, 6);
  for (const int tolerance : {0, 25}) {
    SCOPED_TRACE("tolerance " + std::to_string(tolerance));
    TOverlay o;
    o.Kind = kOverlayPicture;
    o.UseTranspColor = 1;
    o.Tolerance = tolerance;
    o.HPos = o.VPos = 0;
    o.FileName = "p.ppm";
    o.PendingPicture =
        std::make_shared<const TOverlayPicture>(TOverlayPicture{picture.Clone(), "PPM"});
    o.Flags = kOverlayReloadPicture;
    // The 4 x 4 picture at 0, 0 in a 6 x 4 target covers columns 0 to 3 and leaves columns 4 and 5
    // alone.
    PrepareOverlay(o, 6, 4, nullptr);
    TRow row = FlatRow(6, 0x406080);
    ASSERT_TRUE(BlendOverlayRow(o, row.data(), row.data(), 1, 6));
    TRow expected = FlatRow(6, 0x406080);
    // The black pixels 1 and 2 always show. The white pixels 0 and 3 are transparent at tolerance
    // 25 and keep the row.
    std::memset(expected.data() + 3, 0, 6);
    if (tolerance == 0) {  // nothing transparent: the white corners of the picture show
      std::memset(expected.data(), 0xFF, 3);
      std::memset(expected.data() + 9, 0xFF, 3);
    }
    EXPECT_EQ(row, expected);
  }
}

// --- Text ------------------------------------------------------------------------------------

TEST(OverlayText, PointsAreConvertedAt96DotsPerInch) {
  // Points are converted as points * 96 / 72, rounded: 8 gives 10.67, so 11. A negative size
  // counts by its magnitude, and the result is at least 1.
  EXPECT_EQ(FontPixelSize(72), 96);
  EXPECT_EQ(FontPixelSize(96), 128);
  EXPECT_EQ(FontPixelSize(8), 11);   // 10.67
  EXPECT_EQ(FontPixelSize(10), 13);  // 13.33
  EXPECT_EQ(FontPixelSize(-12), 16);
  EXPECT_EQ(FontPixelSize(0), 1);

  // A capital H of a 72-point font is about 0.73 em, 70 pixels, tall.
  const TOverlay o = TextOverlay({"H"}, 200, 200, kAlignLeft, 72);
  const TBox box = BlackBox(o.Mask, 0, 200);
  EXPECT_NEAR(box.Bottom - box.Top + 1, 70, 3);
}

TEST(OverlayText, LayoutPlacesTheLinesAndTheirHeights) {
  const TOverlay one = TextOverlay({"Sample"}, 300, 100, kAlignLeft);
  const TOverlay three = TextOverlay({"Sample", "", "x"}, 300, 100, kAlignLeft);
  // Each line, even an empty one, takes one line height, so three lines are three times as tall as
  // one. The expected X and Y show the content centred in the target.
  EXPECT_GT(one.ContentH, FontPixelSize(24));
  EXPECT_EQ(three.ContentH, 3 * one.ContentH);
  EXPECT_EQ(three.ContentW, one.ContentW);
  EXPECT_EQ(one.X, static_cast<int>(RoundRatio(300 - one.ContentW, 2)));
  EXPECT_EQ(one.Y, static_cast<int>(RoundRatio(100 - one.ContentH, 2)));
  const TBox box = BlackBox(one.Mask, 0, 100);
  EXPECT_GE(box.Left, one.X);
  EXPECT_LE(box.Right, one.X + one.ContentW);
  EXPECT_GE(box.Top, one.Y);
  EXPECT_LE(box.Bottom, one.Y + one.ContentH);
  EXPECT_TRUE(BlackBox(three.Mask, three.Y + one.ContentH, three.Y + 2 * one.ContentH).Right < 0)
      << "the empty middle line draws nothing";
}

TEST(OverlayText, TwoLinesFollowTheAlignmentOneLineIgnoresIt) {
  const int w = 300, h = 120;
  const TOverlay right = TextOverlay({"ab", "abcdef"}, w, h, kAlignRight);
  const TOverlay left = TextOverlay({"ab", "abcdef"}, w, h, kAlignLeft);
  const TOverlay centre = TextOverlay({"ab", "abcdef"}, w, h, kAlignCenter);
  // The two-line content is split in half to get each line's rows.
  const int line = right.ContentH / 2;
  const auto lineBox = [line](const TOverlay& o, int i) {
    return BlackBox(o.Mask, o.Y + i * line, o.Y + (i + 1) * line);
  };
  // Glyph side bearings differ by a pixel or two; the gap between the lines' widths is far more.
  const int tolerance = 3;
  EXPECT_NEAR(lineBox(right, 0).Right, lineBox(right, 1).Right, tolerance);
  EXPECT_GT(lineBox(right, 0).Left, lineBox(right, 1).Left + 20);
  EXPECT_NEAR(lineBox(left, 0).Left, lineBox(left, 1).Left, tolerance);
  EXPECT_LT(lineBox(left, 0).Right + 20, lineBox(left, 1).Right);
  EXPECT_NEAR(lineBox(centre, 0).Left + lineBox(centre, 0).Right,
              lineBox(centre, 1).Left + lineBox(centre, 1).Right, 2 * tolerance);
  // The widest line fills the content width, so it starts at X whatever the alignment; only
  // narrower lines are shifted.
  EXPECT_EQ(lineBox(right, 1).Left, lineBox(left, 1).Left)
      << "the wider line starts at X either way";

  const TOverlay oneRight = TextOverlay({"abcdef"}, w, h, kAlignRight);
  const TOverlay oneLeft = TextOverlay({"abcdef"}, w, h, kAlignLeft);
  const TOverlay oneCentre = TextOverlay({"abcdef"}, w, h, kAlignCenter);
  // A single line spans the whole content width, so the alignment has nothing to shift.
  EXPECT_TRUE(oneRight.Mask == oneLeft.Mask);
  EXPECT_TRUE(oneCentre.Mask == oneLeft.Mask);
}

TEST(OverlayText, StylesChangeTheGlyphs) {
  const int w = 300, h = 80;
  const TOverlay regular = TextOverlay({"Sample"}, w, h, kAlignLeft, 24, 0);
  const TOverlay bold = TextOverlay({"Sample"}, w, h, kAlignLeft, 24, kFontBold);
  const TOverlay italic = TextOverlay({"Sample"}, w, h, kAlignLeft, 24, kFontItalic);
  const TOverlay underline = TextOverlay({"Sample"}, w, h, kAlignLeft, 24, kFontUnderline);
  const TOverlay strike = TextOverlay({"Sample"}, w, h, kAlignLeft, 24, kFontStrikeOut);
  // Bold must give at least a fifth more black pixels than regular.
  EXPECT_GT(BlackBox(bold.Mask, 0, h).Count, BlackBox(regular.Mask, 0, h).Count * 6 / 5);
  EXPECT_FALSE(italic.Mask == regular.Mask);

  // A bar runs the whole line width: below the baseline for underline, mid-height for strike-out.
  const int run = regular.ContentW * 95 / 100;
  EXPECT_TRUE(RowsWithRun(regular.Mask, run).empty());
  const std::vector<int> under = RowsWithRun(underline.Mask, run);
  const std::vector<int> struck = RowsWithRun(strike.Mask, run);
  ASSERT_FALSE(under.empty());
  ASSERT_FALSE(struck.empty());
  const int top = regular.Y, cell = regular.ContentH;
  // The underline lies in the lowest quarter of the line cell, allowing 2 pixels of slack, and the
  // strike-out lies in the middle half.
  EXPECT_GT(under.front(), top + cell * 3 / 4 - 2);
  EXPECT_LT(under.back(), top + cell);
  EXPECT_GT(struck.front(), top + cell / 4);
  EXPECT_LT(struck.back(), top + cell * 3 / 4);
}

TEST(OverlayText, MissingFontFallsBackThroughFontconfig) {
  const TOverlay fallback = [] {
    TOverlay o;
    o.FontName = "No Such Font Qvl";
    o.FontSize = 24;
    PrepareOverlay(o, 300, 80, nullptr);
    return o;
  }();
  EXPECT_GT(BlackBox(fallback.Mask, 0, 80).Count, 100);
  // TTextRasterizer takes the font name, size and style; FontFile names the file that fontconfig
  // chose instead.
  TTextRasterizer font({"No Such Font Qvl", 24, 0});
  EXPECT_TRUE(std::filesystem::exists(font.FontFile())) << font.FontFile();
}

TEST(OverlayText, TextBlendsTheFontColourOverGlyphPixelsOnly) {
  TOverlay o = TextOverlay({"Sample"}, 200, 60, kAlignLeft);
  o.FontColor = 0x0000FF;  // red
  // The middle row of the text crosses the glyphs.
  const int y = o.Y + o.ContentH / 2;
  const TRow in = FlatRow(200, 0x808080);
  TRow out(in.size());
  ASSERT_TRUE(BlendOverlayRow(o, out.data(), in.data(), y, 200));
  int glyphPixels = 0;
  for (int x = 0; x < 200; ++x) {
    const std::uint8_t* p = out.data() + 3 * x;
    if (o.Mask.Bit(x, y) == 0) {
      ++glyphPixels;
      // The red colour in the low byte lands in byte 2 of the blue, green, red pixel, and glyph
      // pixels take it fully.
      EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 255) << "column " << x;
    } else {
      EXPECT_EQ(std::memcmp(p, in.data() + 3 * x, 3), 0) << "column " << x;
    }
  }
  EXPECT_GT(glyphPixels, 5);
  // The row just above the content is not covered, so nothing is blended.
  EXPECT_FALSE(BlendOverlayRow(o, out.data(), in.data(), o.Y - 1, 200));
}

TEST(OverlayText, ALineIsClippedOnEverySideAsIfDrawnOnALargerTarget) {
  TTextRasterizer font({"DejaVu Sans", 40, kFontUnderline});
  const std::string text = "WAVY glyphs";
  TMonoBitmap large(600, 200);
  // DrawLine places the text with its origin at (100, 50) in the large target. Each window below
  // draws the same line with that origin shifted by the window's corner, and must match the
  // matching crop of the large drawing.
  font.DrawLine(text, 100, 50, large);
  // Windows of the large target that cut glyphs on the left, top, right and bottom.
  const struct {
    int X, Y, W, H;
  } windows[] = {{110, 55, 120, 30}, {90, 40, 500, 20}, {300, 70, 60, 50}, {0, 0, 600, 200}};
  for (const auto& w : windows) {
    SCOPED_TRACE(std::to_string(w.X) + "," + std::to_string(w.Y));
    TMonoBitmap small(w.W, w.H);
    font.DrawLine(text, 100 - w.X, 50 - w.Y, small);
    int differences = 0;
    for (int y = 0; y < w.H; ++y) {
      for (int x = 0; x < w.W; ++x) differences += small.Bit(x, y) != large.Bit(w.X + x, w.Y + y);
    }
    EXPECT_EQ(differences, 0);
  }
}

TEST(OverlayText, TextAndFontSizeBeyondTheLimitsAreRefused) {
  // The refusal messages give the limit as 1000, for text characters and for font points.
  const std::string longest(kMaxOverlayTextChars, 'x');
  const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::int32_t Size;
    const char* Refusal;  // nullptr: laid out
  };
  const TCase cases[] = {
      {"the longest text", {longest}, 24, nullptr},
      {"characters, not bytes, count",
       {std::string(kMaxOverlayTextChars / 3, 'x'), euro + euro},
       24,
       nullptr},
      {"one character more over two lines",
       {longest.substr(1), "ab"},
       24,
       "The watermark text is too long: 1001 characters (the limit is 1000)"},
      {"20,000 characters",
       {std::string(20000, 'W')},
       96,
       "The watermark text is too long: 20000 characters (the limit is 1000)"},
      {"the largest font", {"Big"}, kMaxOverlayFontSize, nullptr},
      {"the largest font, negative", {"Big"}, -kMaxOverlayFontSize, nullptr},
      {"a larger font",
       {"Big"},
       kMaxOverlayFontSize + 1,
       "The watermark font size 1001 is too large (the limit is 1000 points)"},
      {"a huge negative font",
       {"Big"},
       -6000,
       "The watermark font size -6000 is too large (the limit is 1000 points)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOverlay o;
    o.Lines = c.Lines;
    o.FontSize = c.Size;
    o.FontName = "DejaVu Sans";
    if (c.Refusal == nullptr) {
      // The size limit applies to the magnitude: -1000 is accepted and -6000 is refused.
      EXPECT_NO_THROW(PrepareOverlay(o, 400, 300, nullptr));
      continue;
    }
    // A refusal comes out of PrepareOverlay as a runtime_error carrying the message.
    try {
      PrepareOverlay(o, 400, 300, nullptr);
      ADD_FAILURE() << "laid out";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.Refusal);
    }
  }
}

TEST(OverlayText, NoLinesBlendsNothing) {
  // With no lines there is no content, so no row is covered.
  const TOverlay o = TextOverlay({}, 50, 20, kAlignLeft);
  TRow row = FlatRow(50, 0x333333);
  for (int y = 0; y < 20; ++y) EXPECT_FALSE(BlendOverlayRow(o, row.data(), row.data(), y, 50));
}

// --- Flags and loading -------------------------------------------------------------------------

TEST(OverlayFlags, LayoutRunsOnlyWhenFlaggedOrResized) {
  TOverlay o = PictureOverlay(test::MakeNoise(4, 4, 1), 20, 20, 0, 0);
  // PictureOverlay's layout cleared every flag.
  ASSERT_EQ(o.Flags, 0);
  o.HPos = 100;
  PrepareOverlay(o, 20, 20, nullptr);
  EXPECT_EQ(o.X, 0) << "no flag, same size: nothing is laid out again";
  o.Flags = kOverlayPositionChanged;
  PrepareOverlay(o, 20, 20, nullptr);
  // 100% of 20 - 4 gives 16, and the layout clears the flag again.
  EXPECT_EQ(o.X, 16);
  EXPECT_EQ(o.Flags, 0);
  PrepareOverlay(o, 30, 10, nullptr);
  EXPECT_EQ(o.Mask.Width(), 30);
  // At 30 x 10 the mask is resized and X becomes 30 - 4 = 26, with no flag set.
  EXPECT_EQ(o.X, 26) << "a new picture size lays the overlay out again";
  EXPECT_EQ(o.ImageW, 30);
}

TEST(OverlayFlags, LoadingThroughTheLoaderSetsTheDescription) {
  test::TempDir dir;
  const std::filesystem::path file = dir.Path() / "mark.ppm";
  const TBitmap picture = test::MakeNoise(7, 5, 9);
  test::WritePPM(file, picture);
  int calls = 0;
  // The loader returns the decoded picture with a type name, which goes into the description.
  const TOverlayPictureLoader loader = [&calls](const std::string& path) {
    ++calls;
    return TOverlayPicture{test::ReadPPM(path), "Portable Pixmap"};
  };
  TOverlay o;
  o.Kind = kOverlayPicture;
  o.FileName = file.string();
  o.Flags = kOverlayReloadPicture;
  PrepareOverlay(o, 40, 30, loader);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(o.Flags, 0);
  EXPECT_TRUE(o.Picture == picture);
  EXPECT_EQ(o.Description,
            "File Name: " + file.string() + " \r\nType: Portable Pixmap\r\nDimensions: 7 x 5");
  o.Flags = kOverlayAppearanceChanged;
  PrepareOverlay(o, 40, 30, loader);
  // An appearance change lays the picture out again from the copy it already holds.
  EXPECT_EQ(calls, 1) << "only the reload flag reads the file";
}

TEST(OverlayFlags, UnreadablePictureKeepsTheLoadersMessage) {
  test::TempDir dir;
  const std::string missing = (dir.Path() / "gone.ppm").string();
  const TOverlayPictureLoader loader = [](const std::string& path) {
    return TOverlayPicture{test::ReadPPM(path), "Portable Pixmap"};
  };
  TOverlay o;
  o.Kind = kOverlayPicture;
  o.FileName = missing;
  o.Description = "old";
  o.Flags = kOverlayReloadPicture;
  try {
    PrepareOverlay(o, 40, 30, loader);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read picture file " + missing);
  }
  // The flags stay set after the failure, so the following PrepareOverlay tries again.
  EXPECT_EQ(o.Flags, 5);
  // The old description is cleared rather than kept.
  EXPECT_TRUE(o.Description.empty());
  test::WritePPM(missing, test::MakeNoise(3, 3, 1));
  PrepareOverlay(o, 40, 30, loader);
  EXPECT_EQ(o.Flags, 0) << "the next layout tries again";
  EXPECT_EQ(o.ContentW, 3);
}

TEST(OverlayFlags, PendingPictureIsUsedOnceInsteadOfTheFile) {
  int calls = 0;
  const TOverlayPictureLoader loader = [&calls](const std::string&) {
    ++calls;
    return TOverlayPicture{test::MakeFlat(2, 2, 0), "Other"};
  };
  TOverlay o;
  o.Kind = kOverlayPicture;
  // ChooseOverlayPicture lays the overlay out at once from the pending picture, without the
  // loader, and then drops it.
  ChooseOverlayPicture(
      o, "chosen.png",
      std::make_shared<const TOverlayPicture>(TOverlayPicture{test::MakeNoise(6, 4, 2), "PNG"}), 40,
      30, loader);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(o.ContentW, 6);
  EXPECT_EQ(o.Description, "File Name: chosen.png \r\nType: PNG\r\nDimensions: 6 x 4");
  EXPECT_FALSE(o.PendingPicture);
  o.Flags = kOverlayReloadPicture;
  PrepareOverlay(o, 40, 30, loader);
  EXPECT_EQ(calls, 1) << "the pending picture was dropped after its use";
  EXPECT_EQ(o.ContentW, 2);
}

// --- Panel values ------------------------------------------------------------------------------

TEST(OverlayPanel, PositionPresets) {
  struct TCase {
    int HPos, VPos, Index;
  };
  // The nine presets run row by row: index = 3 * (VPos / 50) + HPos / 50 for positions of 0, 50 or
  // 100. Any other pair gives 9.
  const TCase cases[] = {{0, 0, 0},     {50, 0, 1},   {100, 0, 2}, {0, 50, 3},
                         {50, 50, 4},   {100, 50, 5}, {0, 100, 6}, {50, 100, 7},
                         {100, 100, 8}, {49, 50, 9},  {0, 1, 9}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.HPos) + "," + std::to_string(c.VPos));
    EXPECT_EQ(
        OverlayPositionIndex(static_cast<std::uint8_t>(c.HPos), static_cast<std::uint8_t>(c.VPos)),
        c.Index);
  }
  TOverlay o;
  o.Flags = 0;
  // Preset 8 sets both positions to 100, flags a position change and returns true.
  EXPECT_TRUE(ChooseOverlayPosition(o, 8));
  EXPECT_EQ(o.HPos, 100);
  EXPECT_EQ(o.VPos, 100);
  EXPECT_EQ(o.Flags, kOverlayPositionChanged);
  o.Flags = 0;
  // kOverlayPositionDefined changes nothing and returns false.
  EXPECT_FALSE(ChooseOverlayPosition(o, kOverlayPositionDefined));
  EXPECT_EQ(o.HPos, 100);
  EXPECT_EQ(o.Flags, 0);
}

TEST(OverlayPanel, ToleranceSlider) {
  struct TCase {
    int Position;
    std::int32_t Tolerance;
  };
  // The slider maps one to one up to 50 and then rises faster, reaching 250 at 100. Positions
  // below 0 give 0, and positions above 100 give 250.
  const TCase cases[] = {{0, 0},    {25, 25},   {50, 50},   {51, 52}, {80, 110},
                         {81, 117}, {100, 250}, {120, 250}, {-3, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.Position));
    EXPECT_EQ(ToleranceFromSlider(c.Position), c.Tolerance);
    if (c.Position >= 0 && c.Position <= 100) {
      // Inside 0..100, SliderFromTolerance undoes ToleranceFromSlider exactly.
      EXPECT_EQ(SliderFromTolerance(c.Tolerance), c.Position);
    }
  }
  EXPECT_EQ(SliderFromTolerance(53), 51);  // between 52 (51) and 54 (52): the nearer
  // A tolerance above the slider's range gives the last position.
  EXPECT_EQ(SliderFromTolerance(1000), 100);
}

}  // namespace
}  // namespace qvl
