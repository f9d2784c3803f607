/*
 * Runs the red-eye step on a pair of views. Begin clones the source into result_, wraps that copy
 * in a QImage for painting, and creates a TRedEyeList over the source and the copy; End releases
 * them in reverse order. Mouse presses and drags are mapped from view to picture pixels to move
 * the preview box. Every change repaints both views and calls Changed when it is set.
 */
#include "shell/RedEyeTool.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "shell/EnhScrollBox.h"
#include "shell/QtConversions.h"
#include "shell/ViewPair.h"

namespace qvl {

void TRedEyeTool::Begin(const TBitmap& source) {
  result_ = source.Clone();
  // picture_ shows result_'s own pixels, so End clears picture_ before result_.
  picture_ = BitmapView(result_);
  eyes_ = std::make_unique<TRedEyeList>(source, result_);
  centre_ = QPoint(source.Width() / 2, source.Height() / 2);
  dragging_ = false;
  Repaint();
  if (Changed) Changed();
}

void TRedEyeTool::End() {
  eyes_.reset();
  picture_ = QImage();
  result_ = TBitmap();
  dragging_ = false;
  Repaint();
}

const std::vector<TRedEye>& TRedEyeTool::Marks() const {
  static const std::vector<TRedEye> none;
  return eyes_ ? eyes_->Eyes() : none;
}

TRect TRedEyeTool::PreviewRect() const {
  const int w = std::min(kPreviewSide, result_.Width());
  const int h = std::min(kPreviewSide, result_.Height());
  // Clamping keeps the box inside the picture: on a 200-pixel-wide picture with the centre at x
  // 10, w is 80 and left is clamp(-30, 0, 120) = 0.
  const int left = std::clamp(centre_.x() - w / 2, 0, result_.Width() - w);
  const int top = std::clamp(centre_.y() - h / 2, 0, result_.Height() - h);
  return {left, top, left + w, top + h};
}

void TRedEyeTool::CentrePreview(QPoint picturePoint) {
  centre_ = picturePoint;
  Repaint();
  if (Changed) Changed();
}

bool TRedEyeTool::AddMark(int x, int y, int radius) {
  if (!eyes_ || !eyes_->AddRedEye(x, y, radius)) return false;
  Repaint();
  if (Changed) Changed();
  return true;
}

bool TRedEyeTool::SetRadius(int radius) {
  if (!eyes_ || !eyes_->SetRedEyeRadius(radius, PreviewRect())) return false;
  Repaint();
  if (Changed) Changed();
  return true;
}

bool TRedEyeTool::DeleteMarks(bool all) {
  if (!HasMarks()) return false;
  do {
    // Removes the newest mark; with all set it repeats until the list is empty, otherwise it runs
    // once.
    eyes_->DeleteRedEye(static_cast<int>(eyes_->Eyes().size()) - 1);
  } while (all && !eyes_->Eyes().empty());
  Repaint();
  if (Changed) Changed();
  return true;
}

QPoint TRedEyeTool::PicturePoint(const TEnhScrollBox* view, QPoint viewPoint) const {
  const QPoint content = viewPoint + view->ScrollPosition();
  // Zoom is a percentage: at 200 a content point of 101 maps to 50.5, which rounds half to even to
  // 50.
  const double scale = 100.0 / views_.Zoom();
  return {RoundHalfEven(content.x() * scale), RoundHalfEven(content.y() * scale)};
}

void TRedEyeTool::Press(TEnhScrollBox* view, const QMouseEvent& event) {
  if (!Active() || event.button() != Qt::LeftButton) return;
  dragging_ = true;
  CentrePreview(PicturePoint(view, event.position().toPoint()));
}

void TRedEyeTool::Move(TEnhScrollBox* view, const QMouseEvent& event) {
  if (dragging_) CentrePreview(PicturePoint(view, event.position().toPoint()));
}

void TRedEyeTool::Paint(QPainter& painter) const {
  if (!Active()) return;
  painter.save();
  QPen pen(Qt::yellow);
  pen.setCosmetic(true);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const TRedEye& eye : Marks()) {
    // The half-pixel offsets centre the circle on the marked pixel and let it enclose that pixel's
    // edge.
    painter.drawEllipse(QPointF(eye.X + 0.5, eye.Y + 0.5), eye.R + 0.5, eye.R + 0.5);
  }
  const TRect box = PreviewRect();
  pen.setColor(Qt::white);
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawRect(QRectF(box.Left, box.Top, box.Width(), box.Height()));
  painter.restore();
}

void TRedEyeTool::Repaint() const {
  views_.Source()->viewport()->update();
  views_.Result()->viewport()->update();
}

}  // namespace qvl
