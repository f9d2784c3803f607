/*
 * Runs the crop frame on the result view, with the frame's rules left to TCropState. Begin resets
 * the state and starts a frame; End stops it and restores the cursor. Mouse positions arrive in
 * viewport coordinates and PicturePoint turns them into picture pixels from the scroll position
 * and the zoom percentage. Press picks the zone under the pointer; each Move hands the
 * picture-pixel step since the last one to TCropState::Drag. Every change repaints the viewport,
 * where Paint shades the outside, and calls Changed. Input while inactive or from the source view
 * is ignored.
 */
#include "shell/CropTool.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "shell/EnhScrollBox.h"
#include "shell/ViewPair.h"

namespace qvl {

namespace {

// Black at alpha 128 of 255: half-transparent, so the picture stays visible outside the frame.
constexpr QColor kShade(0, 0, 0, 128);

Qt::CursorShape CursorOf(TCropZone zone) {
  switch (zone) {
    case TCropZone::Inside:
      return Qt::SizeAllCursor;
    case TCropZone::TopLeft:
    case TCropZone::BottomRight:
      return Qt::SizeFDiagCursor;
    case TCropZone::TopRight:
    case TCropZone::BottomLeft:
      return Qt::SizeBDiagCursor;
    case TCropZone::Top:
    case TCropZone::Bottom:
      return Qt::SizeVerCursor;
    case TCropZone::Left:
    case TCropZone::Right:
      return Qt::SizeHorCursor;
  }
  // Reached only for a value outside the listed zones.
  return Qt::ArrowCursor;
}

QRect ToQRect(const TRect& r) { return {r.Left, r.Top, r.Width(), r.Height()}; }

}  // namespace

void TCropTool::Begin(int pictureW, int pictureH, int horzDPI, int vertDPI,
                      const TCropMemory& memory) {
  // A fresh state, so nothing of the previous frame carries over before BeginCrop.
  state_ = TCropState();
  state_.BeginCrop(pictureW, pictureH, horzDPI, vertDPI, memory);
  active_ = true;
  dragging_ = false;
  Repaint();
  // Lets the panel show the new frame's size straight away.
  if (Changed) Changed();
}

void TCropTool::End() {
  active_ = false;
  dragging_ = false;
  views_.Result()->viewport()->unsetCursor();
  Repaint();
}

QPoint TCropTool::PicturePoint(const TEnhScrollBox* view, QPoint viewPoint) const {
  const QPoint content = viewPoint + view->ScrollPosition();
  // Zoom is a percentage: at zoom 200, view x 50 scrolled by 150 is content x 200, and 200 × 0.5
  // gives picture x 100.
  const double scale = 100.0 / views_.Zoom();
  return {RoundHalfEven(content.x() * scale), RoundHalfEven(content.y() * scale)};
}

void TCropTool::ShowCursor(TEnhScrollBox* view, QPoint point) const {
  TCropZone zone = TCropZone::Inside;
  // The grab margin comes from the zoom; a point in no zone shows the arrow.
  const bool hit =
      CropZoneAt(state_.Rect(), point.x(), point.y(), CropZoneMargin(views_.Zoom()), zone);
  view->viewport()->setCursor(hit ? CursorOf(zone) : Qt::ArrowCursor);
}

void TCropTool::Press(TEnhScrollBox* view, const QMouseEvent& event) {
  if (!active_ || view != views_.Result() || event.button() != Qt::LeftButton) return;
  const QPoint point = PicturePoint(view, event.position().toPoint());
  // A press outside every zone starts no drag; zone_ stays fixed until the release.
  dragging_ = CropZoneAt(state_.Rect(), point.x(), point.y(), CropZoneMargin(views_.Zoom()), zone_);
  last_ = point;
}

void TCropTool::Move(TEnhScrollBox* view, const QMouseEvent& event) {
  if (!active_ || view != views_.Result()) return;
  const QPoint point = PicturePoint(view, event.position().toPoint());
  if (!dragging_) {
    ShowCursor(view, point);
    return;
  }
  const QPoint step = point - last_;
  // At high zoom several pointer moves fall on one picture pixel and give a zero step.
  if (step.isNull()) return;
  const TRect before = state_.Rect();
  const bool changed = state_.Drag(zone_, step.x(), step.y());
  // A sizing step that is refused is dropped; a move slides along the edges, so the pointer
  // keeps its hold on the frame where the frame stopped.
  if (zone_ != TCropZone::Inside) {
    last_ = point;
  } else if (changed) {
    // Example: last_ x 80, pointer at 100, but the frame moves only 5 before an edge: last_
    // becomes 85, so a move to 110 asks for a step of 25.
    last_ += QPoint(state_.Rect().Left - before.Left, state_.Rect().Top - before.Top);
  }
  if (!changed) return;
  Repaint();
  if (Changed) Changed();
}

void TCropTool::Release() { dragging_ = false; }

void TCropTool::DoubleClick(TEnhScrollBox* view) {
  // A frame without a fixed aspect (Aspect 0) is left as it is.
  if (!active_ || view != views_.Result() || state_.Aspect() == 0) return;
  state_.StretchToPicture();
  Repaint();
  if (Changed) Changed();
}

void TCropTool::Paint(QPainter& painter) const {
  if (!active_) return;
  const QRect frame = ToQRect(state_.Rect());
  // Content size back in picture pixels; the +1 keeps the shade from stopping short when the
  // division rounds down, e.g. content 401 at zoom 200 gives 200 + 1.
  const QRect picture(0, 0, views_.Result()->ContentSize().width() * 100 / views_.Zoom() + 1,
                      views_.Result()->ContentSize().height() * 100 / views_.Zoom() + 1);
  painter.save();
  const QRegion outside = QRegion(picture).subtracted(QRegion(frame));
  for (const QRect& part : outside) painter.fillRect(part, kShade);
  QPen pen(Qt::white);
  // A cosmetic pen stays one device pixel wide whatever the painter's scale.
  pen.setCosmetic(true);
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Pulling the far edges in by 0.001 keeps the right and bottom lines on the frame's last pixel
  // instead of the one beyond.
  painter.drawRect(QRectF(frame).adjusted(0, 0, -0.001, -0.001));
  painter.restore();
}

void TCropTool::Repaint() const { views_.Result()->viewport()->update(); }

}  // namespace qvl
