/*
 * Keeps the source and result scroll boxes at one zoom and one scroll position. Show stores the
 * picture size and UpdateContentSizes turns it, at the current zoom, into the size each view
 * scrolls over. Place splits the stored area by the arrangement. Each view's Scrolled signal runs
 * Sync, which copies its position to the other view. Arrangement and zoom changes first read the
 * main view's centre fraction, then resize, then restore that centre in both views.
 */
#include "shell/ViewPair.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "base/Rounding.h"
#include "shell/EnhScrollBox.h"
#include "shell/ZoomSteps.h"

namespace qvl {

namespace {

// Pixels left empty between the two views in the side-by-side and stacked arrangements.
constexpr int kViewGap = 10;

}  // namespace

TViewPair::TViewPair(QWidget* window)
    : QObject(window), source_(new TEnhScrollBox(window)), result_(new TEnhScrollBox(window)) {
  for (TEnhScrollBox* view : {source_, result_}) {
    // The lambda captures the view so Sync knows which of the two moved.
    connect(view, &TEnhScrollBox::Scrolled, this, [this, view] { Sync(view); });
  }
}

TEnhScrollBox* TViewPair::Main() const {
  return arrangement_ == kArrangeResultOnly ? result_ : source_;
}

void TViewPair::Show(const QImage* source, const QImage* result, QSize size) {
  source_->SetPicture(source);
  result_->SetPicture(result);
  resultShown_ = result != nullptr;
  pictureSize_ = size;
  UpdateContentSizes();
}

void TViewPair::UpdateContentSizes() {
  // Example: zoom 150 on a picture 801 wide gives 1201.5, which rounds half to even to 1202.
  const QSize size(RoundHalfEven(zoom_ * pictureSize_.width() / 100.0),
                   RoundHalfEven(zoom_ * pictureSize_.height() / 100.0));
  source_->SetContentSize(size);
  // Without a result the result view gets an empty size, so it has nothing to scroll.
  result_->SetContentSize(resultShown_ ? size : QSize());
}

void TViewPair::Place(QRect area) {
  area_ = area;
  const int width = area.width();
  const int height = area.height();
  source_->setVisible(arrangement_ != kArrangeResultOnly);
  switch (arrangement_) {
    case kArrangeHorizontal: {
      // Example: width 1011 gives (1001) / 2 = 500 per view, with the result at left + 510;
      // std::max keeps the width at 0 when the area is narrower than the gap.
      const int half = std::max(0, (width - kViewGap) / 2);
      source_->setGeometry(area.left(), area.top(), half, height);
      result_->setGeometry(area.left() + half + kViewGap, area.top(), half, height);
      break;
    }
    case kArrangeVertical: {
      const int half = std::max(0, (height - kViewGap) / 2);
      source_->setGeometry(area.left(), area.top(), width, half);
      result_->setGeometry(area.left(), area.top() + half + kViewGap, width, half);
      break;
    }
    // Only kArrangeResultOnly reaches here, since SetArrangement clamps the value; the result then
    // takes the whole area.
    default:
      result_->setGeometry(area);
      break;
  }
}

void TViewPair::SetArrangement(int arrangement) {
  // An out-of-range value such as 7 becomes result-only and a negative one becomes horizontal.
  arrangement_ = std::clamp(arrangement, static_cast<int>(kArrangeHorizontal),
                            static_cast<int>(kArrangeResultOnly));
  // The centre is read before Place and UpdateContentSizes change the geometry, so CentreOn can
  // restore it afterwards.
  const QPointF centre = Main()->CentreFraction();
  Place(area_);
  UpdateContentSizes();
  CentreOn(centre);
}

// Only the lower bound is applied here; ZoomIn, ZoomOut and the zoom tool keep to
// kMinZoom..kMaxZoom themselves.
void TViewPair::SetZoom(int zoom) { SetZoomAround(std::max(zoom, 1), Main()->CentreFraction()); }

void TViewPair::SetZoomAround(int zoom, QPointF centre) {
  zoom_ = zoom;
  UpdateContentSizes();
  CentreOn(centre);
  emit ZoomChanged(zoom_);
}

void TViewPair::ZoomIn() {
  // ZoomInStep can overshoot the limit: from 290 it gives 400, which std::min cuts to 300.
  if (CanZoomIn(zoom_)) SetZoom(std::min(ZoomInStep(zoom_), kMaxZoom));
}

void TViewPair::ZoomOut() {
  if (CanZoomOut(zoom_)) SetZoom(std::max(ZoomOutStep(zoom_), kMinZoom));
}

int TViewPair::FitZoomFor(QSize size) const {
  const QSize view = Main()->maximumViewportSize();
  return FitZoom(view.width(), view.height(), size.width(), size.height());
}

void TViewPair::CentreOn(QPointF fraction) {
  source_->CentreOn(fraction);
  result_->CentreOn(fraction);
}

void TViewPair::Sync(TEnhScrollBox* from) {
  TEnhScrollBox* other = from == source_ ? result_ : source_;
  // The comparison stops the exchange: if setting the other view reports a scroll back, the
  // positions already match and nothing more is set.
  if (other->ScrollPosition() != from->ScrollPosition()) {
    other->SetScrollPosition(from->ScrollPosition());
  }
}

}  // namespace qvl
