// TViewPair: the two views of an image window — the source picture and its result — shown at
// one zoom, laid out by the window's arrangement (side by side, one above the other, or the
// result alone) and always scrolled to the same place.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>

class QWidget;

namespace qvl {

class TEnhScrollBox;

enum TArrangement : int { kArrangeHorizontal = 0, kArrangeVertical = 1, kArrangeResultOnly = 2 };

class TViewPair : public QObject {
  Q_OBJECT
 public:
  // The views are made as children of `window`.
  explicit TViewPair(QWidget* window);

  TEnhScrollBox* Source() const { return source_; }
  TEnhScrollBox* Result() const { return result_; }
  // The view shown in every arrangement: the result view when it is alone, else the source.
  TEnhScrollBox* Main() const;

  // The pictures shown; a null `result` leaves the result view empty. `size` is the source
  // picture's own size, which both views show at the zoom.
  void Show(const QImage* source, const QImage* result, QSize size);
  // Lays the views out in `area` (the window's client area above its status bar).
  void Place(QRect area);

  int Arrangement() const { return arrangement_; }
  // Changes the arrangement, keeping the middle of the picture in view.
  void SetArrangement(int arrangement);

  int Zoom() const { return zoom_; }
  // Sets the zoom in percent (at least 1), keeping the middle of the view where it was.
  void SetZoom(int zoom);
  // Sets the zoom and brings `centre` (fractions of the picture) to the middle of both views.
  void SetZoomAround(int zoom, QPointF centre);
  // The next zoom step up or down, within the zoom limits.
  void ZoomIn();
  void ZoomOut();
  // The zoom at which a picture of `size` fits the main view.
  int FitZoomFor(QSize size) const;
  // Scrolls both views so that `fraction` of the picture is in their middle.
  void CentreOn(QPointF fraction);
  // Scrolls the other view to the place `from` shows.
  void Sync(TEnhScrollBox* from);

 signals:
  // The zoom was set (also to the value it had).
  void ZoomChanged(int zoom);

 private:
  void UpdateContentSizes();

  TEnhScrollBox* source_;
  TEnhScrollBox* result_;
  QRect area_;
  QSize pictureSize_;
  bool resultShown_ = false;
  int zoom_ = 100;
  int arrangement_ = kArrangeHorizontal;
};

}  // namespace qvl
