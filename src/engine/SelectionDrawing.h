// SelectionDrawing: how the user draws selection units with the mouse, free of any window.
// View positions become picture coordinates in millionths; a press starts a unit (or adds a
// polygon point), moves pull its end, and the finishing event keeps it or, when too small,
// removes it again from the image's unit list.
#pragma once

#include <cstdint>

#include "engine/SelectionUnits.h"

namespace qvl {

// Coordinates count millionths of the picture's width and height.
inline constexpr std::int32_t kSelectionScale = 1000000;

// The picture pixel under position `viewPosition` of a view's content at `zoom` percent:
// round(viewPosition * 100 / zoom), ties to even. `zoom` is at least 1.
int ViewToPicturePixel(int viewPosition, int zoom);

// The coordinate of picture pixel `pixel` along a side of `size` pixels (at least 1):
// round(pixel * 10^6 / size), ties to even. A pixel far outside the picture is taken as one
// four picture sizes away, so that every coordinate stays well inside 32 bits.
std::int32_t PixelToSelection(int pixel, int size);

// A rectangle or ellipse is kept when its corners lie more than this many picture pixels apart
// in both directions; a polygon when it has at least two points before the finishing one.
inline constexpr int kMinSelectionPixels = 2;

// Whether a finished unit is large enough to keep in a picture of width x height pixels.
bool KeepsSelection(const TSelUnit& unit, int width, int height);

// What finishing the unit being drawn did.
enum class TSelFinish { Nothing, Kept, Discarded };

// The drawing state of one image window over its image's unit list (which must outlive it).
// The unit being drawn is always the last one of the list and is not complete.
class TSelectionDrawing {
 public:
  explicit TSelectionDrawing(TSelUnitList& units) : units_(units) {}

  // Whether a unit is being drawn, and the view (a number of the caller's) it is drawn in.
  // A list replaced from elsewhere (a profile) ends the drawing.
  bool Drawing() const;
  int View() const { return view_; }

  // Left button down at `point`: while a polygon is being drawn the point is added to it (two
  // points make it started); otherwise a new unit of `shape` begins there in `view`.
  void LeftDown(std::uint8_t shape, TSelPoint point, int view);
  // The mouse moved to `point` while drawing: the previous end takes the end, the end the
  // point. False when nothing is being drawn.
  bool MoveTo(TSelPoint point);
  // Finishes the unit being drawn at `point` in a picture of width x height pixels: it becomes
  // complete with its end there (a polygon also takes the point as its last point) and is kept
  // when KeepsSelection allows, else removed from the list.
  TSelFinish Finish(TSelPoint point, int width, int height);
  // Removes the unit being drawn, if any.
  void Cancel();

  // Removes the last unit (ending the drawing when it was the one being drawn); false when
  // the list was empty.
  bool DeleteLast();
  // Removes every unit; false when the list was empty.
  bool DeleteAll();

 private:
  TSelUnitList& units_;
  bool drawing_ = false;
  int view_ = 0;
};

}  // namespace qvl
