// Drawing selection units with the mouse, without a window: view positions to picture pixels
// and millionths, the size rule that keeps or discards a finished unit, polygons built point by
// point, and deleting while a unit is being drawn.
#include "engine/SelectionDrawing.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/SelectiveMaps.h"

namespace qvl {
namespace {

// A point of a picture of `size` x `size` pixels given in pixels.
TSelPoint At(int x, int y, int size) {
  return {PixelToSelection(x, size), PixelToSelection(y, size)};
}

TEST(SelectionDrawingTest, ViewPositionsBecomePicturePixelsAndMillionths) {
  struct TCase {
    int View, Zoom, Pixel;
  };
  const std::vector<TCase> pixels = {
      {150, 50, 300}, {101, 200, 50},  // 50.5 rounds to the even 50
      {103, 200, 52},                  // 51.5 rounds to the even 52
      {7, 300, 2},    {-9, 300, -3},  {0, 1, 0}, {13, 1, 1300},
  };
  for (const TCase& c : pixels) {
    SCOPED_TRACE(testing::Message() << c.View << " at " << c.Zoom << " %");
    EXPECT_EQ(ViewToPicturePixel(c.View, c.Zoom), c.Pixel);
  }
  struct TCoordinate {
    int Pixel, Size;
    std::int32_t Coordinate;
  };
  const std::vector<TCoordinate> coordinates = {
      {1, 3, 333333},        {2, 3, 666667},          {3, 3, 1000000},
      {-5, 100, -50000},     {1, 8, 125000},          {1, 16, 62500},  // exact
      {1, 2000000, 0},       {3, 2000000, 2},                          // 0.5 and 1.5 round to even
      {100000, 10, 5000000}, {-100000, 10, -4000000},  // kept four picture sizes away
  };
  for (const TCoordinate& c : coordinates) {
    SCOPED_TRACE(testing::Message() << c.Pixel << " of " << c.Size);
    EXPECT_EQ(PixelToSelection(c.Pixel, c.Size), c.Coordinate);
    // Back to pixels the coordinate gives the pixel again, wherever it is not held back.
    if (c.Coordinate > -4000000 && c.Coordinate < 5000000 && c.Size < 1000) {
      EXPECT_EQ(SelectionPixel(c.Coordinate, c.Size), c.Pixel);
    }
  }
}

TEST(SelectionDrawingTest, FinishedRectanglesAndEllipsesAreKeptOnlyWhenLargeEnough) {
  constexpr int kSize = 100;
  struct TCase {
    std::uint8_t Shape;
    int X1, Y1, X2, Y2;
    bool Kept;
  };
  const std::vector<TCase> cases = {
      {kSelRectangle, 10, 10, 12, 60, false},  // 2 by 50
      {kSelRectangle, 10, 10, 60, 12, false},  // 50 by 2
      {kSelRectangle, 10, 10, 13, 13, true},   // 3 by 3
      {kSelRectangle, 13, 13, 10, 10, true},   // drawn up and to the left
      {kSelRectangle, 40, 40, 40, 40, false},  // a click
      {kSelEllipse, 10, 10, 12, 60, false},
      {kSelEllipse, 90, 90, 130, 140, true},  // across the picture's corner
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.Shape) << ": " << c.X1 << "," << c.Y1 << " - " << c.X2 << "," << c.Y2);
    TSelUnitList units;
    TSelectionDrawing drawing(units);
    drawing.LeftDown(c.Shape, At(c.X1, c.Y1, kSize), 1);
    ASSERT_TRUE(drawing.Drawing());
    EXPECT_EQ(drawing.View(), 1);
    EXPECT_TRUE(drawing.MoveTo(At((c.X1 + c.X2) / 2, c.Y2, kSize)));
    const TSelFinish finish = drawing.Finish(At(c.X2, c.Y2, kSize), kSize, kSize);
    EXPECT_FALSE(drawing.Drawing());
    EXPECT_EQ(finish, c.Kept ? TSelFinish::Kept : TSelFinish::Discarded);
    ASSERT_EQ(units.Count(), c.Kept ? 1 : 0);
    if (!c.Kept) continue;
    const TSelUnit& unit = units.Last();
    EXPECT_EQ(unit.Kind, c.Shape);
    EXPECT_EQ(unit.Complete, 1);
    EXPECT_EQ(SelectionPixel(unit.BegX, kSize), c.X1);
    EXPECT_EQ(SelectionPixel(unit.EndY, kSize), c.Y2);
    EXPECT_TRUE(unit.Points.empty());
  }
}

TEST(SelectionDrawingTest, PolygonsGrowByClicksAndTakeTheFinishingPoint) {
  constexpr int kSize = 64;
  struct TCase {
    const char* Name;
    std::vector<TSelPoint> Clicks;
    std::size_t Points;  // after finishing; 0 when discarded
  };
  const std::vector<TCase> cases = {
      {"one click", {At(5, 5, kSize)}, 0},
      {"two clicks", {At(5, 5, kSize), At(40, 8, kSize)}, 3},
      {"four clicks", {At(5, 5, kSize), At(40, 8, kSize), At(50, 50, kSize), At(8, 60, kSize)}, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSelUnitList units;
    TSelectionDrawing drawing(units);
    for (const TSelPoint& click : c.Clicks) {
      drawing.LeftDown(kSelPolygon, click, 0);
      drawing.MoveTo({click.X + 1000, click.Y + 1000});
    }
    ASSERT_EQ(units.Count(), 1);  // the clicks after the first add points to one unit
    EXPECT_EQ(units.Last().Started, c.Clicks.size() >= 2 ? 1 : 0);
    EXPECT_EQ(units.Last().PrevEndX,
              c.Clicks.size() >= 2 ? c.Clicks[c.Clicks.size() - 2].X + 1000 : 0);
    const TSelPoint finish = At(30, 30, kSize);
    EXPECT_EQ(drawing.Finish(finish, kSize, kSize),
              c.Points > 0 ? TSelFinish::Kept : TSelFinish::Discarded);
    ASSERT_EQ(units.Count(), c.Points > 0 ? 1 : 0);
    if (c.Points == 0) continue;
    const TSelUnit& polygon = units.Last();
    ASSERT_EQ(polygon.Points.size(), c.Points);
    EXPECT_EQ(polygon.Points.front(), c.Clicks.front());
    EXPECT_EQ(polygon.Points.back(), finish);
    EXPECT_EQ(polygon.Complete, 1);
    // The mask closes it back to its first point: its area is filled, not just its outline.
    const TMonoBitmap mask = RenderSelectionMask(units, kSize, kSize);
    EXPECT_EQ(mask.Bit(20, 12), 0);
  }
}

TEST(SelectionDrawingTest, DeletingEndsTheDrawingOfTheLastUnit) {
  constexpr int kSize = 100;
  TSelUnitList units;
  TSelectionDrawing drawing(units);
  drawing.LeftDown(kSelRectangle, At(10, 10, kSize), 0);
  drawing.Finish(At(50, 50, kSize), kSize, kSize);
  drawing.LeftDown(kSelPolygon, At(60, 60, kSize), 0);
  ASSERT_TRUE(drawing.Drawing());
  ASSERT_EQ(units.Count(), 2);

  EXPECT_TRUE(drawing.DeleteLast());  // the polygon being drawn
  EXPECT_FALSE(drawing.Drawing());
  ASSERT_EQ(units.Count(), 1);
  EXPECT_EQ(units.Last().Kind, kSelRectangle);
  // A stray finishing event after the delete changes nothing.
  EXPECT_EQ(drawing.Finish(At(90, 90, kSize), kSize, kSize), TSelFinish::Nothing);
  EXPECT_EQ(units.Count(), 1);

  // A list replaced from elsewhere while a unit is drawn: the drawing ends, the new units stay.
  drawing.LeftDown(kSelEllipse, At(1, 1, kSize), 0);
  TSelUnitList replacement;
  TSelUnit loaded = units.Items(0);
  units = replacement;
  units.Add(loaded);
  EXPECT_FALSE(drawing.Drawing());
  EXPECT_FALSE(drawing.MoveTo(At(2, 2, kSize)));
  EXPECT_EQ(drawing.Finish(At(80, 80, kSize), kSize, kSize), TSelFinish::Nothing);
  EXPECT_EQ(units.Count(), 1);

  EXPECT_TRUE(drawing.DeleteAll());
  EXPECT_EQ(units.Count(), 0);
  EXPECT_FALSE(drawing.DeleteLast());
  EXPECT_FALSE(drawing.DeleteAll());
}

}  // namespace
}  // namespace qvl
