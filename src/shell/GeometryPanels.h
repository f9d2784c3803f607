// The panels of the crop frame and of red-eye removal: the crop panel's aspect list, units and
// width and height fields, and the red-eye panel's radius slider and enlarged preview box, in
// which a click marks an eye. Each works on the image window it is given.
#pragma once

#include <QPointer>
#include <QWidget>

#include "shell/ImageForm.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace qvl {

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
  QPushButton* ApplyBtn;

 signals:
  void ApplyRequested();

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
  QPushButton* ApplyBtn;

 signals:
  void ApplyRequested();
  // The current mark took a new radius, which is the one to remember.
  void RadiusChanged(int radius);

 private:
  QPointer<TImageForm> form_;
};

}  // namespace qvl
