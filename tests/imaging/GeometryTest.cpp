// Geometry: quarter-turn rotation, the crop frame (aspect, size entry, units, dragging,
// applying) and red-eye removal.
#include "imaging/Geometry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "imaging/BitmapAssert.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::SameBitmap;

// --- Rotation -----------------------------------------------------------------------------

TEST(RotateBitmap, EveryPixelGoesWhereTheCodeSays) {
  for (const auto order : {TBitmap::RowOrder::TopDown, TBitmap::RowOrder::BottomUp}) {
    TBitmap src = test::MakeNoise(37, 70, 3, order);  // larger than one tile, odd sizes
    const int w = src.Width(), h = src.Height();
    // The expected target positions are: code 1 sends (x, y) to (h-1-y, x), a clockwise turn; code
    // 2 sends it to (y, w-1-x); code 3 mirrors both axes; code 0 leaves it in place. Only codes 1
    // and 2 swap width and height.
    for (const int code : {0, 1, 2, 3}) {
      SCOPED_TRACE(code);
      const TBitmap out = RotateBitmap(DescribeBitmap(src), code);
      const bool quarter = code == 1 || code == 2;
      ASSERT_EQ(out.Width(), quarter ? h : w);
      ASSERT_EQ(out.Height(), quarter ? w : h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int tx = x, ty = y;
          if (code == 1) tx = h - 1 - y, ty = x;
          if (code == 2) tx = y, ty = w - 1 - x;
          if (code == 3) tx = w - 1 - x, ty = h - 1 - y;
          for (int ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(out.ScanLine(ty)[3 * tx + ch], src.ScanLine(y)[3 * x + ch]) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(RotateBitmap, ClockwiseMovesTopLeftToTopRight) {
  TBitmap src(640, 480);
  PixelAddr(src, 0, 0)[2] = 0;  // cyan marker at the top-left
  // Clockwise, the marker at (0, 0) moves to column 479 of row 0, while the new top-left pixel
  // keeps red 255. Code 4 is refused, and an empty bitmap rotates to an empty one.
  const TBitmap out = RotateBitmap(DescribeBitmap(src), kRotateClockwise);
  EXPECT_EQ(out.Width(), 480);
  EXPECT_EQ(out.Height(), 640);
  EXPECT_EQ(out.ScanLine(0)[3 * 479 + 2], 0);
  EXPECT_EQ(out.ScanLine(0)[2], 255);
  EXPECT_THROW(RotateBitmap(DescribeBitmap(src), 4), std::invalid_argument);
  EXPECT_TRUE(RotateBitmap(DescribeBitmap(TBitmap()), 1).Empty());
}

// --- Crop ---------------------------------------------------------------------------------

TCropMemory Memory(int aspect, int w, int h) { return TCropMemory{aspect, w, h}; }

TEST(Crop, AspectPresets) {
  const struct {
    int index;
    const char* name;
    float ratio;
  } cases[] = {
      {0, "Free, not fixed", 0.0f},
      {1, "Use Photo Ratio", 1.5f},  // of a 300 x 200 picture
      {2, "  1 : 1   | square |", 1.0f},
      {5, "16 : 9   | widescreen |", 1.777778f},
      {7, "Metric Paper Size | A,B,C series, 7:5 | ", 1.41f},
      {12, "Metric Paper Size | | Portrait", 0.70922f},
      {13, "", 0.0f},
      {-1, "", 0.0f},
  };
  // Ratios are compared exactly as floats. Index 1 takes the picture's own 300 / 200, and both
  // index 13 and index -1 give an empty name and ratio 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_STREQ(CropAspectName(c.index), c.name);
    EXPECT_EQ(CropAspectRatio(c.index, 300, 200), c.ratio);
  }
}

TEST(Crop, BeginCropFromTheRememberedSettings) {
  const struct {
    const char* name;
    TCropMemory memory;
    int pictureW, pictureH;
    TRect rect;
  } cases[] = {
      {"3:2 at half size", Memory(3, 50, 50), 640, 480, {160, 134, 480, 347}},
      {"4:3 matches the picture and shrinks", Memory(4, 50, 50), 640, 480, {176, 132, 464, 348}},
      {"photo ratio never shrinks", Memory(1, 50, 50), 640, 480, {160, 120, 480, 360}},
      {"pixels", Memory(0, 300, 100), 640, 480, {170, 190, 470, 290}},
      {"whole picture is halved", Memory(0, 640, 480), 640, 480, {160, 120, 480, 360}},
      {"larger than the picture", Memory(0, 5000, 5000), 640, 480, {160, 120, 480, 360}},
      {"portrait preset", Memory(9, 50, 50), 640, 480, {200, 80, 440, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCropState crop;
    crop.BeginCrop(c.pictureW, c.pictureH, 72, 72, c.memory);
    EXPECT_EQ(crop.Rect(), c.rect);
    EXPECT_EQ(crop.Aspect(), c.memory.CropAspect);
  }
}

TEST(Crop, SquareAspectAroundAWideFrameMovesInside) {
  const struct {
    const char* name;
    int dy;  // where the 300 x 100 frame was dragged first
    TRect rect;
  } cases[] = {
      {"centred", 0, {170, 90, 470, 390}},
      {"against the top", -1000, {170, 0, 470, 300}},
      {"against the bottom", 1000, {170, 180, 470, 480}},
  };
  // Switching to square grows the 300 x 100 frame to 300 x 300 about its centre, then pushes it
  // inside the picture. Against the top, the centre at 50 would span -100..200, so the frame moves
  // to 0..300; against the bottom it becomes 180..480.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCropState crop;
    crop.BeginCrop(640, 480, 72, 72, Memory(0, 300, 100));
    crop.Drag(TCropZone::Inside, 0, c.dy);
    crop.SetCropAspect(2);
    EXPECT_EQ(crop.Rect(), c.rect);
  }
}

TEST(Crop, SizeEntryWithoutAspect) {
  const struct {
    const char* name;
    double w, h;
    int rectW, rectH;
  } cases[] = {
      {"five pixels wide is raised to eight", 5, 50, 8, 50},
      {"both sides too large shrink together", 200, 400, 50, 100},
      {"one side too large is clamped", 200, 50, 100, 50},
      {"fits", 30, 70, 30, 70},
  };
  // The minimum side is 8 pixels. When both sides are too large, 200 x 400 keeps its 1:2
  // proportion and fits as 50 x 100; when only one is, just that side is clamped to 100.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCropState crop;
    crop.BeginCrop(100, 100, 72, 72, Memory(0, 40, 40));
    crop.SetCropWidth(c.w);
    crop.SetCropHeight(c.h);
    EXPECT_EQ(crop.Rect().Width(), c.rectW);
    EXPECT_EQ(crop.Rect().Height(), c.rectH);
    // The frame stays inside and centred on the old centre where it can.
    EXPECT_GE(crop.Rect().Left, 0);
    EXPECT_LE(crop.Rect().Right, 100);
    // The integer centre may shift by one pixel when the width is odd.
    EXPECT_NEAR((crop.Rect().Left + crop.Rect().Right) / 2, 50, 1);
  }
}

TEST(Crop, SizeEntryWithAspect) {
  TCropState crop;
  crop.BeginCrop(640, 480, 72, 72, Memory(3, 50, 50));  // 3:2
  const struct {
    bool width;
    double value;
    int rectW, rectH;
  } steps[] = {
      {true, 300, 300, 200}, {false, 400, 600, 400},
      {true, 900, 640, 427},  // 900 x 600 fitted by 640/900
      {true, 3, 12, 8},       // 3 x 2 grown by max(8/3, 8/2)
      {true, 0, 12, 8},       // ignored
  };
  // Each step starts from the previous frame, and the 3:2 aspect derives the other side from the
  // value entered.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.value);
    if (s.width) {
      crop.SetCropWidth(s.value);
    } else {
      crop.SetCropHeight(s.value);
    }
    EXPECT_EQ(crop.Rect().Width(), s.rectW);
    EXPECT_EQ(crop.Rect().Height(), s.rectH);
  }
}

TEST(Crop, PhysicalUnits) {
  TCropState crop;
  // The horizontal resolution is 300 dpi and the vertical 200 dpi, so each side converts with its
  // own resolution.
  crop.BeginCrop(3000, 2000, 300, 200, Memory(0, 100, 100));
  crop.SetCropUnits(kCropInches);
  crop.SetCropWidth(1.5);  // 150 hundredths at 300 dpi
  EXPECT_EQ(crop.Rect().Width(), 450);
  EXPECT_EQ(crop.StoredWidth(), 150);
  EXPECT_EQ(crop.DisplayText(crop.DisplayWidth()), "1.50");
  crop.SetCropHeight(2);  // at 200 dpi
  EXPECT_EQ(crop.Rect().Height(), 400);

  // The 450-pixel width is 1.5 inches, which is 3.81 cm. It is shown with one decimal and stored
  // in hundredths as 381. Setting 2.54 cm, one inch, gives 300 pixels.
  crop.SetCropUnits(kCropCm);
  EXPECT_EQ(crop.DisplayText(crop.DisplayWidth()), "3.8");  // 3.81 cm
  EXPECT_EQ(crop.StoredWidth(), 381);
  crop.SetCropWidth(2.54);
  EXPECT_EQ(crop.Rect().Width(), 300);

  // Millimetres also show one decimal, and pixels show none.
  crop.SetCropUnits(kCropMm);
  EXPECT_EQ(crop.DisplayText(crop.DisplayWidth()), "25.4");
  crop.SetCropUnits(kCropPixels);
  EXPECT_EQ(crop.DisplayText(crop.DisplayWidth()), "300");

  // No resolution: physical units count 96 dots per inch instead of dividing by zero.
  TCropState noDpi;
  noDpi.BeginCrop(1000, 1000, 0, 0, Memory(0, 100, 100));
  noDpi.SetCropUnits(kCropInches);
  noDpi.SetCropWidth(2);
  // 2 inches at 96 dpi gives 192 pixels.
  EXPECT_EQ(noDpi.Rect().Width(), 192);
}

TEST(Crop, DraggingCornersSidesAndInside) {
  const struct {
    const char* name;
    int aspect;
    TCropZone zone;
    int dx, dy;
    bool changes;
    TRect rect;
  } cases[] = {
      // Free frame starts at (100, 100, 300, 200) on 640 x 480.
      {"move inside", 0, TCropZone::Inside, 10, -20, true, {110, 80, 310, 180}},
      {"move slides along the edge", 0, TCropZone::Inside, -500, 30, true, {0, 130, 200, 230}},
      {"top-left grows", 0, TCropZone::TopLeft, -10, -5, true, {90, 95, 300, 200}},
      {"top-left mixed step ignored", 0, TCropZone::TopLeft, -10, 5, false, {100, 100, 300, 200}},
      {"top-right grows", 0, TCropZone::TopRight, 10, -5, true, {100, 95, 310, 200}},
      {"bottom-left mixed step ignored",
       0,
       TCropZone::BottomLeft,
       10,
       5,
       false,
       {100, 100, 300, 200}},
      {"bottom side", 0, TCropZone::Bottom, 7, 20, true, {100, 100, 300, 220}},
      {"left side without dx ignored", 0, TCropZone::Left, 0, 20, false, {100, 100, 300, 200}},
      {"too small refused", 0, TCropZone::Right, -193, 0, false, {100, 100, 300, 200}},
      {"outside refused", 0, TCropZone::Top, 0, -101, false, {100, 100, 300, 200}},
      // With the picture's own ratio, 4:3, on a 200 x 150 frame at (100, 100).
      {"corner with aspect > 1", 1, TCropZone::BottomRight, 40, 0, true, {100, 100, 340, 280}},
      {"side with aspect", 1, TCropZone::Bottom, 0, 30, true, {80, 100, 320, 280}},
      {"left side with aspect", 1, TCropZone::Left, -40, 0, true, {60, 85, 300, 265}},
  };
  // The free frame is centred at (220, 190, 420, 290), and the inside drag brings it to (100, 100,
  // 300, 200).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCropState crop;
    if (c.aspect == 0) {
      crop.BeginCrop(640, 480, 72, 72, Memory(0, 200, 100));
      crop.Drag(TCropZone::Inside, -120, -90);  // to (100, 100, 300, 200)
    } else {
      crop.BeginCrop(640, 480, 72, 72, Memory(0, 200, 150));
      crop.Drag(TCropZone::Inside, -120, -65);  // to (100, 100, 300, 250)
      crop.SetCropAspect(c.aspect);             // 4:3 keeps 200 x 150
    }
    // Corner drags need dx and dy to agree in growing or shrinking, and side drags ignore the
    // other axis. A step that would leave the picture, or make a side shorter than 8 pixels (200 -
    // 193 = 7), returns false and leaves the frame unchanged. Under 4:3, dragging a side by 40 or
    // 30 resizes the other side about its centre (240 x 180), while a corner keeps the opposite
    // corner fixed.
    EXPECT_EQ(crop.Drag(c.zone, c.dx, c.dy), c.changes);
    EXPECT_EQ(crop.Rect(), c.rect);
  }
}

TEST(Crop, PointerZonesAroundTheFrame) {
  const TRect frame{100, 100, 300, 200};
  const struct {
    int x, y;
    bool hit;
    TCropZone zone;
  } cases[] = {
      {200, 150, true, TCropZone::Inside},      {107, 107, true, TCropZone::Inside},
      {100, 100, true, TCropZone::TopLeft},     {94, 106, true, TCropZone::TopLeft},
      {306, 94, true, TCropZone::TopRight},     {100, 200, true, TCropZone::BottomLeft},
      {303, 197, true, TCropZone::BottomRight}, {200, 95, true, TCropZone::Top},
      {200, 206, true, TCropZone::Bottom},      {96, 150, true, TCropZone::Left},
      {305, 150, true, TCropZone::Right},       {93, 150, false, TCropZone::Inside},
      {200, 207, false, TCropZone::Inside},     {50, 50, false, TCropZone::Inside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    TCropZone zone = TCropZone::Inside;
    // The margin is inclusive: points 6 pixels off an edge, or 6 off a corner on both axes, still
    // hit, but 7 pixels off misses. A point more than the margin inside the frame counts as
    // Inside.
    ASSERT_EQ(CropZoneAt(frame, c.x, c.y, 6, zone), c.hit);
    if (c.hit) {
      EXPECT_EQ(zone, c.zone);
    }
  }
  // The margin is 300 / zoom picture pixels: 6 at 50 %, 1 at 300 %.
  EXPECT_EQ(CropZoneMargin(50), 6);
  EXPECT_EQ(CropZoneMargin(300), 1);
  EXPECT_EQ(CropZoneMargin(100), 3);
}

TEST(Crop, StretchApplyAndRemember) {
  TCropState crop;
  crop.BeginCrop(640, 480, 72, 72, Memory(3, 50, 50));
  // 640 / 1.5 = 426.67, which rounds to 427 rows. They are centred, starting at row 27.
  crop.StretchToPicture();  // 3:2 spans the width
  EXPECT_EQ(crop.Rect(), (TRect{0, 27, 640, 454}));

  const TBitmap picture = test::MakeNoise(640, 480, 5, TBitmap::RowOrder::BottomUp);
  const TBitmap cut = crop.ApplyCrop(picture);
  ASSERT_EQ(cut.Width(), 640);
  ASSERT_EQ(cut.Height(), 427);
  // The cut's first row is picture row 27 and its last is row 453, in a bottom-up picture.
  EXPECT_EQ(cut.ScanLine(0)[7], picture.ScanLine(27)[7]);
  EXPECT_EQ(cut.ScanLine(426)[3 * 639], picture.ScanLine(453)[3 * 639]);

  const TCropMemory remembered = crop.Remembered();
  EXPECT_EQ(remembered.CropAspect, 3);
  EXPECT_EQ(remembered.CropWidth, 100);
  // A preset frame is remembered as percentages of the picture, while a free frame keeps the pixel
  // sizes it was begun with.
  EXPECT_EQ(remembered.CropHeight, 89);  // 427 / 480

  TCropState free;
  free.BeginCrop(640, 480, 72, 72, Memory(0, 123, 45));
  EXPECT_EQ(free.Remembered().CropWidth, 123);
  EXPECT_EQ(free.Remembered().CropHeight, 45);
}

// --- Red eyes -----------------------------------------------------------------------------

TEST(RedEye, PixelRule) {
  const struct {
    const char* name;
    int r, g, b;
    int er, eg, eb;
  } cases[] = {
      {"pure red turns dark grey", 255, 0, 0, 37, 37, 37},
      {"skin tone loses a tenth of its red", 200, 150, 120, 180, 150, 120},
      {"dark pixel stays", 10, 10, 10, 10, 10, 10},
      {"strongly red pixel turns dark", 200, 100, 90, 63, 63, 63},
      {"reddish pixel turns its grey", 200, 130, 100, 148, 148, 148},
      {"neutral pixel stays", 120, 120, 120, 120, 120, 120},
      {"black stays", 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pixel is stored in blue, green, red order, which is why the expected red value is
    // checked at index 2.
    std::uint8_t p[3] = {std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r)};
    RedEyePixel(p);
    EXPECT_EQ(p[2], c.er);
    EXPECT_EQ(p[1], c.eg);
    EXPECT_EQ(p[0], c.eb);
  }
}

// The result expected after correcting eye (x, y, r) on `source`.
TBitmap ExpectedEye(const TBitmap& source, int x, int y, int r) {
  TBitmap out = source.Clone();
  // The correction covers the bounding square clipped to the picture, but only pixels strictly
  // closer than r. A pixel exactly r away, such as (14, 12) for the eye at (10, 12) with r = 4,
  // stays unchanged.
  for (int py = y - r; py <= y + r; ++py) {
    for (int px = x - r; px <= x + r; ++px) {
      if (px < 0 || py < 0 || px >= source.Width() || py >= source.Height()) continue;
      if ((px - x) * (px - x) + (py - y) * (py - y) < r * r) RedEyePixel(PixelAddr(out, px, py));
    }
  }
  return out;
}

TEST(RedEye, AddCorrectsInsideTheCircleOnly) {
  const TBitmap source = test::MakeFlat(40, 30, 0x1010E0);  // red 224
  TBitmap result = source.Clone();
  TRedEyeList eyes(source, result);
  // x = 40 equals the width, so this eye is refused, as is a negative x.
  EXPECT_FALSE(eyes.AddRedEye(40, 5, 4));
  EXPECT_FALSE(eyes.AddRedEye(-1, 5, 4));
  EXPECT_TRUE(eyes.AddRedEye(10, 12, 4));
  EXPECT_TRUE(SameBitmap(result, ExpectedEye(source, 10, 12, 4)));
  EXPECT_NE(result.ScanLine(12)[3 * 10 + 2], 224);  // the centre changed
  EXPECT_EQ(result.ScanLine(12)[3 * 14 + 2], 224);  // the circle's edge did not
  // An eye at the picture's corner is clipped.
  EXPECT_TRUE(eyes.AddRedEye(39, 29, 4));
  EXPECT_EQ(eyes.Eyes().size(), 2u);
  EXPECT_TRUE(SameBitmap(result, ExpectedEye(ExpectedEye(source, 10, 12, 4), 39, 29, 4)));
  // A large radius reaches the first eye: that slot is reused.
  EXPECT_TRUE(eyes.AddRedEye(0, 0, 23));
  EXPECT_EQ(eyes.Eyes().size(), 2u);
}

TEST(RedEye, NearbyClickReusesTheEyeAndMovesItLast) {
  const TBitmap source = test::MakePhotoLike(60, 40, 6);
  TBitmap result = source.Clone();
  TRedEyeList eyes(source, result);
  eyes.AddRedEye(10, 10, 3);
  eyes.AddRedEye(45, 30, 3);
  // The distance is about 4.5 pixels, within 2 * 3.
  eyes.AddRedEye(14, 12, 3);  // within 2r of the first eye
  ASSERT_EQ(eyes.Eyes().size(), 2u);
  EXPECT_EQ(eyes.Eyes()[0], (TRedEye{45, 30, 3}));
  EXPECT_EQ(eyes.Eyes()[1], (TRedEye{14, 12, 3}));
  // The first eye's square was restored before the new one was corrected.
  const TBitmap expected = ExpectedEye(ExpectedEye(source, 45, 30, 3), 14, 12, 3);
  EXPECT_TRUE(SameBitmap(result, expected));

  // Removing the last eye restores its area, leaving only the correction at (45, 30).
  eyes.RemoveRedEye(1);
  EXPECT_TRUE(SameBitmap(result, ExpectedEye(source, 45, 30, 3)));
}

TEST(RedEye, RadiusChangesOnlyInsideTheView) {
  const TBitmap source = test::MakeFlat(50, 50, 0x2020D0);
  TBitmap result = source.Clone();
  TRedEyeList eyes(source, result);
  // The radius applies to the last eye, and only when its centre lies inside the given view
  // rectangle.
  EXPECT_FALSE(eyes.SetRedEyeRadius(5, TRect{0, 0, 50, 50}));  // no eye yet
  eyes.AddRedEye(25, 25, 3);
  EXPECT_FALSE(eyes.SetRedEyeRadius(8, TRect{0, 0, 20, 20}));
  EXPECT_EQ(eyes.Eyes().back().R, 3);
  EXPECT_TRUE(eyes.SetRedEyeRadius(8, TRect{20, 20, 40, 40}));
  EXPECT_EQ(eyes.Eyes().back().R, 8);
  // The area is redone from the source with the new radius, so the earlier radius-3 pass is not
  // applied twice. A radius of 99 is capped at kRedEyeMaxRadius.
  EXPECT_TRUE(SameBitmap(result, ExpectedEye(source, 25, 25, 8)));
  EXPECT_TRUE(eyes.SetRedEyeRadius(99, TRect{20, 20, 40, 40}));
  EXPECT_EQ(eyes.Eyes().back().R, kRedEyeMaxRadius);
  eyes.Clear();
  EXPECT_TRUE(eyes.Eyes().empty());
}

TEST(RedEye, SourceAndResultMustMatch) {
  const TBitmap source(10, 10);
  TBitmap result(10, 11);
  // The result is one row taller than the source.
  EXPECT_THROW((TRedEyeList{source, result}), std::invalid_argument);
}

}  // namespace
}  // namespace qvl
