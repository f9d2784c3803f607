/*
 * Shows a picture in a scroll area without a child widget: the content is only a size set from
 * outside, and the scroll bar ranges come from that size and the viewport's. paintEvent maps the
 * visible part of the content back to picture pixels and draws just that part. Scrolling, mouse
 * use and Ctrl+wheel turns leave as signals, and PaintedOver lets the receiver draw over the
 * picture with the same painter.
 */
#include "shell/EnhScrollBox.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace qvl {

TEnhScrollBox::TEnhScrollBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Tracking gives valueChanged while a thumb is dragged, so the view scrolls live.
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
  // Move events without a pressed button arrive too; TCropTool needs them to show zone cursors.
  viewport()->setMouseTracking(true);
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
}

void TEnhScrollBox::SetPicture(const QImage* picture) {
  picture_ = picture;
  viewport()->update();
}

void TEnhScrollBox::SetContentSize(QSize size) {
  contentSize_ = size;
  UpdateScrollRanges();
  viewport()->update();
}

void TEnhScrollBox::UpdateScrollRanges() {
  const QSize view = viewport()->size();
  // Content 1000 wide in a 600-wide view gives 0..400; content narrower than the view gives 0..0.
  horizontalScrollBar()->setRange(0, std::max(0, contentSize_.width() - view.width()));
  verticalScrollBar()->setRange(0, std::max(0, contentSize_.height() - view.height()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setPageStep(view.height());
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
}

QPoint TEnhScrollBox::ScrollPosition() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void TEnhScrollBox::SetScrollPosition(QPoint position) {
  horizontalScrollBar()->setValue(position.x());
  verticalScrollBar()->setValue(position.y());
}

QPointF TEnhScrollBox::CentreFraction() const {
  if (contentSize_.isEmpty()) return {0.5, 0.5};
  const QSize view = viewport()->size();
  // Clamped for a view larger than the content: content 300, view 600 at scroll 0 gives 300,
  // fraction 1.0.
  const double x = std::min(contentSize_.width(), ScrollPosition().x() + view.width() / 2);
  const double y = std::min(contentSize_.height(), ScrollPosition().y() + view.height() / 2);
  return {x / contentSize_.width(), y / contentSize_.height()};
}

void TEnhScrollBox::CentreOn(QPointF fraction) {
  const QSize view = viewport()->size();
  // Fraction 0.5 of content 1000 in a 600-wide view gives scroll 200; the scroll bars clamp
  // results outside their range.
  SetScrollPosition(QPoint(
      static_cast<int>(std::lround(fraction.x() * contentSize_.width() - view.width() / 2.0)),
      static_cast<int>(std::lround(fraction.y() * contentSize_.height() - view.height() / 2.0))));
}

void TEnhScrollBox::paintEvent(QPaintEvent*) {
  // In these cases PaintedOver is not emitted either, so nothing is drawn over the view.
  if (picture_ == nullptr || picture_->isNull() || contentSize_.isEmpty()) return;
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QPoint scroll = ScrollPosition();
  // The visible part of the content, and the matching part of the picture.
  const QRect visible = QRect(scroll, viewport()->size()) & QRect(QPoint(0, 0), contentSize_);
  if (visible.isEmpty()) return;
  const double sx = static_cast<double>(picture_->width()) / contentSize_.width();
  const double sy = static_cast<double>(picture_->height()) / contentSize_.height();
  // Picture 500 wide shown 1000 wide (zoom 200) gives sx 0.5: visible x 200 width 600 takes source
  // x 100 width 300.
  const QRectF source(visible.x() * sx, visible.y() * sy, visible.width() * sx,
                      visible.height() * sy);
  // Moved back by the scroll offset into viewport coordinates.
  painter.drawImage(QRectF(visible.translated(-scroll)), *picture_, source);
  emit PaintedOver(painter);
}

void TEnhScrollBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
}

// dx and dy are not used: paint reads the scroll bars itself, so the whole viewport is repainted.
void TEnhScrollBox::scrollContentsBy(int, int) {
  viewport()->update();
  emit Scrolled(ScrollPosition());
}

// The base handlers are not called; the window acts on these events through the signals.
void TEnhScrollBox::mousePressEvent(QMouseEvent* event) { emit MousePressed(event); }
void TEnhScrollBox::mouseMoveEvent(QMouseEvent* event) { emit MouseMoved(event); }
void TEnhScrollBox::mouseReleaseEvent(QMouseEvent* event) { emit MouseReleased(event); }

void TEnhScrollBox::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    // Without Ctrl the wheel scrolls as usual.
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // One zoom step per notch (120 eighths of a degree); fine-grained wheels add up to a notch.
  constexpr int kNotch = 120;
  wheelTurn_ += event->angleDelta().y();
  // Integer division truncates toward zero: three turns of 40 make one step with 0 left; a turn of
  // -150 makes -1 with -30 left.
  const int steps = wheelTurn_ / kNotch;
  wheelTurn_ -= steps * kNotch;
  if (steps != 0) emit ZoomWheel(steps);
  // Accepted, so the zoom turn does not also reach the parent.
  event->accept();
}

}  // namespace qvl
