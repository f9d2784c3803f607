/*
 * Mouse handling for the move and zoom tools, fed with the Press, Move and Release events of
 * either view. The move tool scrolls the pressed view and then syncs the other through the
 * TViewPair. The zoom tool only records the pressed view, the button and the latest pointer
 * position in Press and Move. Its Advance, called on each clock tick while Animating is true,
 * zooms both views and pulls their centre towards the pointer.
 */
#include "shell/ViewTools.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "base/Rounding.h"
#include "shell/EnhScrollBox.h"
#include "shell/ViewPair.h"
#include "shell/ZoomSteps.h"

namespace qvl {

namespace {

// Dividing the mouse's travel by 1.5 scrolls two thirds of it.
constexpr double kMoveSlowdown = 1.5;
constexpr int kZoomStep = 2;
constexpr double kZoomPull = 0.12;

}  // namespace

void TMoveTool::Press(TEnhScrollBox* view, const QMouseEvent& event, int direction) {
  if (event.button() != Qt::LeftButton) return;
  dragging_ = true;
  point_ = event.position().toPoint();
  direction_ = direction < 0 ? -1 : 1;
  moves_ = 0;
  view->viewport()->setCursor(Qt::ClosedHandCursor);
}

void TMoveTool::Move(TEnhScrollBox* view, const QMouseEvent& event) {
  if (!dragging_) return;
  // Events 4, 8, 12 and so on return early without updating point_, so the motion they carried is
  // counted in the next scrolling event.
  if (++moves_ % 4 == 0) return;
  const QPoint point = event.position().toPoint();
  // Example: a 9 px move right gives 9 / 1.5 = 6, scrolling +6, or -6 with direction -1.
  const QPoint scroll(RoundHalfEven((point.x() - point_.x()) / kMoveSlowdown) * direction_,
                      RoundHalfEven((point.y() - point_.y()) / kMoveSlowdown) * direction_);
  view->SetScrollPosition(view->ScrollPosition() + scroll);
  views_.Sync(view);
  // With direction -1 and that 9 px move, scroll is -6, so point_ lands 6 px past the mouse and
  // the next delta is counted 6 px short.
  point_ = direction_ < 0 ? point - scroll : point;
}

void TMoveTool::Release(TEnhScrollBox* view, const QMouseEvent& event) {
  if (!dragging_ || event.button() != Qt::LeftButton) return;
  dragging_ = false;
  view->viewport()->setCursor(Qt::OpenHandCursor);
}

void TZoomTool::Press(TEnhScrollBox* view, const QMouseEvent& event) {
  if (event.button() != Qt::LeftButton && event.button() != Qt::RightButton) return;
  step_ = event.button() == Qt::LeftButton ? kZoomStep : -kZoomStep;
  button_ = event.button();
  point_ = event.position().toPoint();
  view_ = view;
}

void TZoomTool::Move(TEnhScrollBox* view, const QMouseEvent& event) {
  // Moves over the other view are ignored because point_ must stay in the coordinates of the
  // pressed view.
  if (step_ != 0 && view == view_) point_ = event.position().toPoint();
}

void TZoomTool::Release(const QMouseEvent& event) {
  // Releasing the other button leaves the animation running.
  if (step_ != 0 && event.button() == button_) step_ = 0;
}

void TZoomTool::Advance() {
  if (step_ == 0 || view_ == nullptr) return;
  const int zoom = std::clamp(views_.Zoom() + step_, kMinZoom, kMaxZoom);
  const QSize content = view_->ContentSize();
  const QPointF centre = view_->CentreFraction();
  QPointF target = centre;
  // An empty content size leaves the target at the centre, which avoids a division by zero.
  if (!content.isEmpty()) {
    // Scroll position plus pointer gives the pointer in content pixels. Example: scroll (200, 0),
    // pointer (100, 50) and content 1000x500 give the fraction (0.3, 0.1).
    const QPoint at = view_->ScrollPosition() + point_;
    target = QPointF(static_cast<double>(at.x()) / content.width(),
                     static_cast<double>(at.y()) / content.height());
  }
  // Example: centre 0.5 and target 0.3 move to 0.5 - 0.2 * 0.12 = 0.476.
  const QPointF moved = centre + (target - centre) * kZoomPull;
  // At a zoom limit the zoom stays the same but the view is still re-centred, so the pull towards
  // the pointer goes on.
  if (zoom != views_.Zoom()) {
    views_.SetZoomAround(zoom, moved);
  } else {
    views_.CentreOn(moved);
  }
}

}  // namespace qvl
