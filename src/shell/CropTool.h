// TCropTool: the crop frame on an image window's result view in the Correction mode: the
// shaded outside and the frame's outline, the pointer zones with their sizing cursors, and the
// drags and double-click that move or size the frame (the frame's rules are TCropState's).
#pragma once

#include <QPoint>
#include <functional>

#include "imaging/Geometry.h"

class QMouseEvent;
class QPainter;

namespace qvl {

class TEnhScrollBox;
class TViewPair;

class TCropTool {
 public:
  explicit TCropTool(TViewPair& views) : views_(views) {}

  // Starts a frame on a W x H picture; ends it again.
  void Begin(int pictureW, int pictureH, int horzDPI, int vertDPI, const TCropMemory& memory);
  void End();
  bool Active() const { return active_; }
  TCropState& State() { return state_; }
  const TCropState& State() const { return state_; }

  // Mouse use on `view` (only the result view acts). A left press picks the zone that the
  // drag keeps until the release; a double-click stretches a fixed-aspect frame.
  void Press(TEnhScrollBox* view, const QMouseEvent& event);
  void Move(TEnhScrollBox* view, const QMouseEvent& event);
  void Release();
  void DoubleClick(TEnhScrollBox* view);
  // Shades the picture outside the frame and draws its outline; `painter` maps picture pixels.
  void Paint(QPainter& painter) const;

  // Repaints the frame after the panel changed it.
  void Repaint() const;

  // Called after every change of the frame (the panel shows its size).
  std::function<void()> Changed;

 private:
  QPoint PicturePoint(const TEnhScrollBox* view, QPoint viewPoint) const;
  void ShowCursor(TEnhScrollBox* view, QPoint picturePoint) const;

  TViewPair& views_;
  TCropState state_;
  bool active_ = false;
  bool dragging_ = false;
  TCropZone zone_ = TCropZone::Inside;
  QPoint last_;  // the picture point of the last drag step
};

}  // namespace qvl
