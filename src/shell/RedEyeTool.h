// TRedEyeTool: red-eye removal on an image window in the Correction mode. It keeps a corrected
// copy of the source picture that the result view shows, the marks clicked on it (the rules
// are TRedEyeList's), and the preview box: the part of the picture that the red-eye panel shows
// enlarged, moved by pressing or dragging on the picture.
#pragma once

#include <QImage>
#include <QPoint>
#include <functional>
#include <memory>

#include "imaging/Geometry.h"

class QMouseEvent;
class QPainter;

namespace qvl {

class TEnhScrollBox;
class TViewPair;

class TRedEyeTool {
 public:
  // The preview box's side in picture pixels and its enlargement in the panel.
  static constexpr int kPreviewSide = 80;
  static constexpr int kPreviewScale = 2;

  explicit TRedEyeTool(TViewPair& views) : views_(views) {}

  // Starts on `source`, which must stay in place until End; the box starts in its middle.
  void Begin(const TBitmap& source);
  void End();
  bool Active() const { return eyes_ != nullptr; }
  bool HasMarks() const { return Active() && !eyes_->Eyes().empty(); }
  const std::vector<TRedEye>& Marks() const;
  // The corrected copy and its view for painting.
  const TBitmap& Result() const { return result_; }
  const QImage& Picture() const { return picture_; }

  // The box in picture pixels, kept inside the picture.
  TRect PreviewRect() const;
  void CentrePreview(QPoint picturePoint);
  // A click in the preview box at picture point (x, y): a mark with `radius` (see
  // TRedEyeList::AddRedEye); false for a point outside the picture.
  bool AddMark(int x, int y, int radius);
  // The radius slider moved: changes the current mark when it lies in the box.
  bool SetRadius(int radius);
  // Delete and Delete All: the last mark, or every mark, taken back; false without marks.
  bool DeleteMarks(bool all);

  // Pressing or dragging with the left button on either view moves the box there.
  void Press(TEnhScrollBox* view, const QMouseEvent& event);
  void Move(TEnhScrollBox* view, const QMouseEvent& event);
  void Release() { dragging_ = false; }
  // Outlines the marks and the box; `painter` maps picture pixels.
  void Paint(QPainter& painter) const;

  // Called after the box moved or a mark changed.
  std::function<void()> Changed;

 private:
  QPoint PicturePoint(const TEnhScrollBox* view, QPoint viewPoint) const;
  void Repaint() const;

  TViewPair& views_;
  TBitmap result_;
  QImage picture_;
  std::unique_ptr<TRedEyeList> eyes_;
  QPoint centre_;
  bool dragging_ = false;
};

}  // namespace qvl
