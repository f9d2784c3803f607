// The tools an image window's views are used with: the move tool drags the picture, the zoom
// tool zooms towards a point while a mouse button is held. Each takes the mouse events of
// either view and acts on both through the window's TViewPair.
#pragma once

#include <QPoint>
#include <Qt>

class QMouseEvent;

namespace qvl {

class TEnhScrollBox;
class TViewPair;

// The crop and red-eye tools act in the Correction mode (CropTool, RedEyeTool).
enum TTool : int {
  kToolMove = 1,
  kToolZoom = 2,
  kToolSelection = 3,
  kToolCrop = 4,
  kToolRedEye = 5
};

// Dragging with the left button scrolls both views by two thirds of the mouse's way; three of
// every four moves scroll, the fourth lets the painting catch up.
class TMoveTool {
 public:
  explicit TMoveTool(TViewPair& views) : views_(views) {}

  // `direction` is ImageBrowseDirection: 1 scrolls with the mouse (the picture moves against
  // it), -1 lets the picture follow the mouse.
  void Press(TEnhScrollBox* view, const QMouseEvent& event, int direction);
  void Move(TEnhScrollBox* view, const QMouseEvent& event);
  void Release(TEnhScrollBox* view, const QMouseEvent& event);

 private:
  TViewPair& views_;
  bool dragging_ = false;
  QPoint point_;
  int direction_ = 1;
  int moves_ = 0;
};

// Holding the left button zooms in, the right one out, by 2 % per clock tick; each tick also
// moves the middle of the view 12 % of the way towards the point under the mouse.
class TZoomTool {
 public:
  explicit TZoomTool(TViewPair& views) : views_(views) {}

  void Press(TEnhScrollBox* view, const QMouseEvent& event);
  void Move(TEnhScrollBox* view, const QMouseEvent& event);
  // Releasing the button that started the zoom stops it.
  void Release(const QMouseEvent& event);
  // One step of the animation (the clock's tick).
  void Advance();
  bool Animating() const { return step_ != 0; }
  void Stop() { step_ = 0; }

 private:
  TViewPair& views_;
  int step_ = 0;  // +2, -2, or 0 while idle
  QPoint point_;  // in the coordinates of `view_`
  Qt::MouseButton button_ = Qt::NoButton;
  TEnhScrollBox* view_ = nullptr;
};

}  // namespace qvl
