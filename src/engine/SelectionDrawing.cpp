/*
 * Turns mouse input into selection units and converts view and pixel positions into selection
 * coordinates. For one unit, LeftDown, MoveTo and Finish come in that order. LeftDown appends an
 * unfinished unit, MoveTo updates its end, and Finish completes it or deletes it when
 * KeepsSelection rejects it; a polygon instead takes a vertex on each further LeftDown. The
 * unfinished unit is always the last one in units_, and drawing_ together with its Complete flag
 * decides whether input still goes to it.
 */
#include "engine/SelectionDrawing.h"

#include <algorithm>
#include <cstdlib>

#include "base/Rounding.h"
#include "engine/SelectiveMaps.h"

namespace qvl {

namespace {

constexpr int kPercent = 100;
constexpr std::size_t kFirstPolygonRoom = 8;
// How many picture sizes beyond the picture a coordinate may lie.
constexpr std::int64_t kFarSizes = 4;

}  // namespace

// View position 150 at zoom 200 % is pixel 75; a zoom below 1 is taken as 1.
int ViewToPicturePixel(int viewPosition, int zoom) {
  return static_cast<int>(
      RoundRatio(static_cast<std::int64_t>(viewPosition) * kPercent, std::max(zoom, 1)));
}

// Scaled in 64 bits and clamped to four picture sizes on either side, so distant positions cannot
// overflow the int32 result.
std::int32_t PixelToSelection(int pixel, int size) {
  const std::int64_t coordinate =
      RoundRatio(static_cast<std::int64_t>(pixel) * kSelectionScale, std::max(size, 1));
  const std::int64_t far = kFarSizes * kSelectionScale;
  return static_cast<std::int32_t>(std::clamp(coordinate, -far, kSelectionScale + far));
}

bool KeepsSelection(const TSelUnit& unit, int width, int height) {
  if (unit.Kind == kSelPolygon) return unit.Points.size() >= 2;
  const int dx = SelectionPixel(unit.EndX, width) - SelectionPixel(unit.BegX, width);
  const int dy = SelectionPixel(unit.EndY, height) - SelectionPixel(unit.BegY, height);
  // Absolute sizes are compared, so a drag in any direction counts, and both sides must strictly
  // exceed the minimum.
  return std::abs(dx) > kMinSelectionPixels && std::abs(dy) > kMinSelectionPixels;
}

bool TSelectionDrawing::Drawing() const {
  return drawing_ && units_.Count() > 0 && units_.Last().Complete == 0;
}

void TSelectionDrawing::LeftDown(std::uint8_t shape, TSelPoint point, int view) {
  if (Drawing() && units_.Last().Kind == kSelPolygon) {
    TSelUnit& polygon = units_.Last();
    polygon.Points.push_back(point);
    if (polygon.Points.size() >= 2) polygon.Started = 1;
    return;
  }
  // Any unfinished unit is removed before a new one starts.
  Cancel();
  TSelUnit unit;
  unit.Kind = shape;
  unit.BegX = point.X;
  unit.BegY = point.Y;
  if (shape == kSelPolygon) {
    unit.Points.reserve(kFirstPolygonRoom);
    unit.Points.push_back(point);
  }
  units_.Add(unit);
  drawing_ = true;
  view_ = view;
}

bool TSelectionDrawing::MoveTo(TSelPoint point) {
  if (!Drawing()) return false;
  TSelUnit& unit = units_.Last();
  unit.PrevEndX = unit.EndX;
  unit.PrevEndY = unit.EndY;
  unit.EndX = point.X;
  unit.EndY = point.Y;
  unit.Moved = 1;
  return true;
}

TSelFinish TSelectionDrawing::Finish(TSelPoint point, int width, int height) {
  if (!Drawing()) {
    drawing_ = false;
    return TSelFinish::Nothing;
  }
  drawing_ = false;
  TSelUnit& unit = units_.Last();
  unit.Complete = 1;
  unit.EndX = point.X;
  unit.EndY = point.Y;
  if (!KeepsSelection(unit, width, height)) {
    units_.Delete(units_.Count() - 1);
    return TSelFinish::Discarded;
  }
  if (unit.Kind == kSelPolygon) {
    // KeepsSelection counted the points before this release point was appended, so a polygon needs
    // at least two clicks to be kept.
    unit.Points.push_back(point);
    unit.Started = 1;
  }
  return TSelFinish::Kept;
}

void TSelectionDrawing::Cancel() {
  if (Drawing()) units_.Delete(units_.Count() - 1);
  drawing_ = false;
}

bool TSelectionDrawing::DeleteLast() {
  if (units_.Count() == 0) return false;
  units_.Delete(units_.Count() - 1);
  drawing_ = false;
  return true;
}

bool TSelectionDrawing::DeleteAll() {
  if (units_.Count() == 0) return false;
  units_.Clear();
  drawing_ = false;
  return true;
}

}  // namespace qvl
