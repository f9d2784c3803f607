/*
 * Lets the user draw selection units on either view of an image window and outlines them on both
 * views. Mouse presses, moves and releases are turned into selection coordinates (scroll offset,
 * then zoom, then picture size) and passed to a TSelectionDrawing that edits the image's SelUnits
 * list. A unit started on one view is drawn only from that view until it ends. Before a new unit
 * is started or a unit is deleted, the form's running compression is stopped, because it reads the
 * same list. A kept or deleted unit marks the image changed only while selective compression is
 * on. Paint maps each unit back to view coordinates for the current zoom and scroll.
 */
#include "shell/SelectionTool.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <array>

#include "engine/SelectiveMaps.h"
#include "shell/EnhScrollBox.h"
#include "shell/ImageForm.h"

// The cursor drawings are compiled into the program; a static library registers them on use.
static void RegisterSelectionCursors() { Q_INIT_RESOURCE(SelectionCursors); }

namespace qvl {

namespace {

constexpr int kCursorSize = 32;
// Hot spot in the 32-pixel cursor picture.
constexpr QPoint kCursorHotSpot(9, 9);  // the middle of the cross in the drawings
// Numbers that TSelectionDrawing keeps as the view a unit is being drawn on.
constexpr int kSourceView = 0;
constexpr int kResultView = 1;

const QCursor& ShapeCursor(int shape) {
  // Built once, on the first call, after the embedded resources are registered; a picture that
  // fails to load falls back to the standard cross cursor.
  static const std::array<QCursor, 3> cursors = [] {
    RegisterSelectionCursors();
    const auto make = [](const char* file) {
      const QPixmap picture = QIcon(QString::fromLatin1(file)).pixmap(kCursorSize, kCursorSize);
      return picture.isNull() ? QCursor(Qt::CrossCursor)
                              : QCursor(picture, kCursorHotSpot.x(), kCursorHotSpot.y());
    };
    return std::array<QCursor, 3>{make(":/cursors/selection-rectangle.svg"),
                                  make(":/cursors/selection-ellipse.svg"),
                                  make(":/cursors/selection-polygon.svg")};
  }();
  // Out-of-range shape numbers take the nearest cursor instead of reading past the array.
  return cursors[static_cast<std::size_t>(std::clamp(shape, 0, 2))];
}

// Draws one unit's outline with the painter's pen; `at` turns a coordinate pair into a point of
// the view. A unit being drawn shows once its end has moved; an open polygon ends in the
// rubber band to its current end.
template <class ToView>
void DrawOutline(QPainter& painter, const TSelUnit& unit, ToView at) {
  const bool complete = unit.Complete != 0;
  if (unit.Kind == kSelPolygon) {
    QPolygonF outline;
    // Points already placed; a complete polygon closes back to its first point, and an open one
    // stays a polyline.
    for (const TSelPoint& point : unit.Points) outline << at(point.X, point.Y);
    if (complete) {
      painter.drawPolygon(outline);
      return;
    }
    if (unit.Moved != 0) outline << at(unit.EndX, unit.EndY);
    painter.drawPolyline(outline);
    return;
  }
  // A rectangle or ellipse whose end has not yet moved is still a single point, so nothing is
  // drawn.
  if (!complete && unit.Moved == 0) return;
  // Normalised so that a drag up or to the left still gives a positive width and height.
  const QRectF corners = QRectF(at(unit.BegX, unit.BegY), at(unit.EndX, unit.EndY)).normalized();
  if (unit.Kind == kSelRectangle) {
    painter.drawRect(corners);
  } else if (unit.Kind == kSelEllipse) {
    painter.drawEllipse(corners);
  }
}

}  // namespace

// drawing_ holds onto the image's unit list, so that list must outlive the tool, as the form does.
TSelectionTool::TSelectionTool(TImageForm& form) : form_(form), drawing_(form.Image().SelUnits) {}

void TSelectionTool::SetShape(int shape) {
  shape_ = std::clamp(shape, static_cast<int>(kSelRectangle), static_cast<int>(kSelPolygon));
  // The views show the tool's cursor only while the selection tool is active; otherwise only the
  // shape is remembered.
  if (form_.Tool() != kToolSelection) return;
  form_.Views().Source()->viewport()->setCursor(Cursor());
  form_.Views().Result()->viewport()->setCursor(Cursor());
}

QCursor TSelectionTool::Cursor() const { return ShapeCursor(shape_); }

void TSelectionTool::SetHidden(bool hidden) {
  hidden_ = hidden;
  Repaint();
}

int TSelectionTool::ViewNumber(const TEnhScrollBox* view) const {
  return view == form_.Views().Result() ? kResultView : kSourceView;
}

TSelPoint TSelectionTool::PictureCoordinate(const TEnhScrollBox& view, QPoint position) const {
  // Adds the scroll offset to turn viewport pixels into content pixels, then removes the zoom and
  // maps to the picture's selection range.
  const QPoint content = position + view.ScrollPosition();
  const int zoom = form_.Views().Zoom();
  const TBitmap& picture = form_.SourceBitmap();
  return {PixelToSelection(ViewToPicturePixel(content.x(), zoom), picture.Width()),
          PixelToSelection(ViewToPicturePixel(content.y(), zoom), picture.Height())};
}

void TSelectionTool::Press(TEnhScrollBox* view, const QMouseEvent& event) {
  const bool drawing = drawing_.Drawing();
  // Set on every press, so a right press while drawing, including one that finishes a polygon,
  // keeps the image menu closed.
  menuBlocked_ = drawing && event.button() == Qt::RightButton;
  // While a unit is open, presses on the other view are ignored.
  if (drawing && ViewNumber(view) != drawing_.View()) return;
  // A new unit changes the list a running compression reads; none starts while one is drawn.
  if (!drawing && event.button() == Qt::LeftButton) form_.StopForEdit();
  const TSelPoint point = PictureCoordinate(*view, event.position().toPoint());
  if (event.button() == Qt::LeftButton) {
    drawing_.LeftDown(static_cast<std::uint8_t>(shape_), point, ViewNumber(view));
    Repaint();
  } else if (menuBlocked_ && form_.Image().SelUnits.Last().Kind == kSelPolygon) {
    Finish(point);
  }
}

void TSelectionTool::Move(TEnhScrollBox* view, const QMouseEvent& event) {
  if (!drawing_.Drawing() || ViewNumber(view) != drawing_.View()) return;
  const bool polygon = form_.Image().SelUnits.Last().Kind == kSelPolygon;
  // A polygon follows the mouse with no button held (its rubber band); rectangles and ellipses
  // only change during a left drag.
  if (!polygon && (event.buttons() & Qt::LeftButton) == 0) return;
  drawing_.MoveTo(PictureCoordinate(*view, event.position().toPoint()));
  Repaint();
}

void TSelectionTool::Release(TEnhScrollBox* view, const QMouseEvent& event) {
  if (event.button() != Qt::LeftButton || !drawing_.Drawing() ||
      ViewNumber(view) != drawing_.View() || form_.Image().SelUnits.Last().Kind == kSelPolygon)
    return;
  Finish(PictureCoordinate(*view, event.position().toPoint()));
}

void TSelectionTool::Finish(TSelPoint point) {
  const TBitmap& picture = form_.SourceBitmap();
  // Only a unit the drawing keeps counts as a change.
  if (drawing_.Finish(point, picture.Width(), picture.Height()) == TSelFinish::Kept) CountChange();
  Repaint();
}

void TSelectionTool::CancelDrawing() {
  if (!drawing_.Drawing()) return;
  drawing_.Cancel();
  Repaint();
}

void TSelectionTool::DeleteLast() {
  form_.StopForEdit();
  if (drawing_.DeleteLast()) CountChange();
  Repaint();
}

void TSelectionTool::DeleteAll() {
  form_.StopForEdit();
  if (drawing_.DeleteAll()) CountChange();
  Repaint();
}

void TSelectionTool::CountChange() {
  // Edits to units change the saved file only when it is compressed selectively.
  if (form_.Image().SelectiveCompression != 0) form_.MarkChanged(true);
}

void TSelectionTool::Repaint() const {
  form_.Views().Source()->viewport()->update();
  form_.Views().Result()->viewport()->update();
}

void TSelectionTool::Paint(const TEnhScrollBox& view, QPainter& painter) const {
  const TSelUnitList& units = form_.Image().SelUnits;
  if (hidden_ || units.Count() == 0) return;
  const TBitmap& picture = form_.SourceBitmap();
  // Zoom is a percentage; 200 gives a scale of 2.0.
  const double scale = form_.Views().Zoom() / 100.0;
  const QPointF offset = QPointF(view.ScrollPosition());
  // Maps a selection coordinate to a viewport point, for example picture pixel 10 at zoom 200
  // becomes 20, and with the view scrolled by 15 it lands at 5.
  const auto at = [&](std::int32_t x, std::int32_t y) {
    return QPointF(SelectionPixel(x, picture.Width()) * scale,
                   SelectionPixel(y, picture.Height()) * scale) -
           offset;
  };
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  // A white line under a black dashed one shows on every picture.
  for (const QPen& pen : {QPen(Qt::white, 0), QPen(Qt::black, 0, Qt::DashLine)}) {
    painter.setPen(pen);
    for (const TSelUnit& unit : units) DrawOutline(painter, unit, at);
  }
  painter.restore();
}

}  // namespace qvl
