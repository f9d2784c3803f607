// TLevelControl: the slider control of the compression panels — a slider with a caption, a
// read-only number field showing its position and two arrow buttons that move it by one.
#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace qvl {

class TLevelControl : public QWidget {
  Q_OBJECT
 public:
  TLevelControl(const QString& caption, int minimum, int maximum, int value,
                Qt::Orientation orientation, QWidget* parent = nullptr);

  QSlider* Slider() const { return slider_; }
  int Value() const;
  // Moves the slider; a different position emits ValueChanged as a user move does.
  void SetValue(int value);
  // The number shown beside the slider (its position).
  QString NumberText() const;

 signals:
  void ValueChanged(int value);

 private:
  QSlider* slider_;
  QLabel* number_;
};

}  // namespace qvl
