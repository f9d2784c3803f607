// TSelectionTool: an image window's selection tool. It draws rectangles, ellipses and polygons
// with the mouse on either view at any zoom into the window image's unit list (through
// TSelectionDrawing), outlines every unit on both views, and deletes, hides and shows them.
#pragma once

#include <QCursor>
#include <QPoint>
#include <cstdint>

#include "engine/SelectionDrawing.h"

class QMouseEvent;
class QPainter;

namespace qvl {

class TEnhScrollBox;
class TImageForm;

class TSelectionTool {
 public:
  // Works on `form`'s image and views; the form outlives the tool.
  explicit TSelectionTool(TImageForm& form);

  // The shape of new units: kSelRectangle, kSelEllipse or kSelPolygon.
  int Shape() const { return shape_; }
  void SetShape(int shape);
  // The mouse cursor of the current shape.
  QCursor Cursor() const;

  // Hidden units are not drawn; they still count for compression.
  bool Hidden() const { return hidden_; }
  void SetHidden(bool hidden);

  bool Drawing() const { return drawing_.Drawing(); }
  // The last right press went to the tool (it finished a polygon or came while drawing), so the
  // window's menu stays closed for it.
  bool BlocksImageMenu() const { return menuBlocked_; }

  // Mouse use on one of the form's views (positions in the view's own coordinates).
  void Press(TEnhScrollBox* view, const QMouseEvent& event);
  void Move(TEnhScrollBox* view, const QMouseEvent& event);
  void Release(TEnhScrollBox* view, const QMouseEvent& event);
  // Removes the unit being drawn (when the tool is put away).
  void CancelDrawing();

  // Delete last, Delete all: a removal counts as a change while selective compression is on.
  void DeleteLast();
  void DeleteAll();

  // Outlines the units on `view` (nothing while hidden); `painter` paints its viewport.
  void Paint(const TEnhScrollBox& view, QPainter& painter) const;

 private:
  int ViewNumber(const TEnhScrollBox* view) const;
  // The picture coordinate under a position of `view`.
  TSelPoint PictureCoordinate(const TEnhScrollBox& view, QPoint position) const;
  // Finishes the unit being drawn at `point`; a kept unit counts as a change.
  void Finish(TSelPoint point);
  // Counts an edit of the units as a change when selective compression is on.
  void CountChange();
  void Repaint() const;

  TImageForm& form_;
  TSelectionDrawing drawing_;
  int shape_ = kSelRectangle;
  bool hidden_ = false;
  bool menuBlocked_ = false;
};

}  // namespace qvl
