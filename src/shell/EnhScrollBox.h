// TEnhScrollBox: one scrolling view of an image window. It shows a picture at the window's zoom,
// paints only its visible part (stretched without smoothing) and reports scrolling and mouse
// use to the window, which keeps the source and result views in step.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>

class QPainter;

namespace qvl {

class TEnhScrollBox : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TEnhScrollBox(QWidget* parent = nullptr);

  // The picture shown (not owned; nullptr shows nothing) and its size on screen.
  void SetPicture(const QImage* picture);
  void SetContentSize(QSize size);
  QSize ContentSize() const { return contentSize_; }

  QPoint ScrollPosition() const;
  void SetScrollPosition(QPoint position);
  // The point of the picture at the middle of the view, as fractions of its size (0.5 when
  // there is nothing to show), and scrolling so that such a point is in the middle.
  QPointF CentreFraction() const;
  void CentreOn(QPointF fraction);

 signals:
  void Scrolled(QPoint position);
  // Mouse use over the view; positions are in the view's own (viewport) coordinates.
  void MousePressed(QMouseEvent* event);
  void MouseMoved(QMouseEvent* event);
  void MouseReleased(QMouseEvent* event);
  // The picture was painted; `painter` (on the viewport) may draw over it.
  void PaintedOver(QPainter& painter);
  // The wheel turned with Ctrl held: `steps` zoom steps, positive to zoom in.
  void ZoomWheel(int steps);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void UpdateScrollRanges();

  const QImage* picture_ = nullptr;
  QSize contentSize_;
  int wheelTurn_ = 0;  // Ctrl+wheel turn not yet taken as a zoom step (eighths of a degree)
};

}  // namespace qvl
