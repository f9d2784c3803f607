// The geometry panels of the correction toolbar: the rotation buttons, the crop panel's aspect
// list, units and width and height fields, and the red-eye panel's radius slider and enlarged
// preview box, in which a click marks an eye. The crop and red-eye panels work on the image
// window they are given; the toolbar's Apply applies them.
#pragma once

#include <QPointer>
#include <QWidget>

#include "shell/ImageForm.h"

class QAction;
class QComboBox;
class QLineEdit;
class QSlider;

namespace qvl {

// The three turns of the picture as buttons carrying the rotation commands.
class TRotatePanel : public QWidget {
  Q_OBJECT
 public:
  TRotatePanel(QAction* clockwise, QAction* counterClockwise, QAction* half, QWidget* parent);
};

class TCropPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TCropPanel(QWidget* parent = nullptr);

  // The window whose crop frame the panel edits (null: none); fills the controls from it.
  void SetForm(TImageForm* form);
  // Shows the frame's size, leaving a field being typed in as typed (red when it differs).
  void Fill();

  QComboBox* AspectBox;
  QComboBox* UnitsBox;
  QLineEdit* WidthEdit;
  QLineEdit* HeightEdit;

 private:
  void SizeTyped(QLineEdit* edit, bool width);
  void ShowValue(QLineEdit* edit, double value);
  TCropState* State() const;

  QPointer<TImageForm> form_;
  bool filling_ = false;
};

// The enlarged part of the picture around the red-eye preview box; a click marks an eye there.
class TRedEyePreview : public QWidget {
  Q_OBJECT
 public:
  explicit TRedEyePreview(QWidget* parent = nullptr);
  void SetForm(TImageForm* form) {
    form_ = form;
    update();
  }

 signals:
  // A click at picture point (x, y).
  void Clicked(int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPointer<TImageForm> form_;
};

class TRedEyePanel : public QWidget {
  Q_OBJECT
 public:
  explicit TRedEyePanel(QWidget* parent = nullptr);

  void SetForm(TImageForm* form);
  // The radius the slider gives: 24 minus its position (1..23).
  int Radius() const;
  void SetRadius(int radius);

  QSlider* RadiusSlider;
  TRedEyePreview* Preview;

 signals:
  // The current mark took a new radius, which is the one to remember.
  void RadiusChanged(int radius);

 private:
  QPointer<TImageForm> form_;
};

}  // namespace qvl
