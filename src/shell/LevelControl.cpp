/*
 * Builds a labelled slider with a number field and two auto-repeating arrow buttons. The arrows
 * only change the slider's value, and the slider's valueChanged signal is the single place that
 * updates the number field and re-emits ValueChanged. A drag, an arrow click and SetValue
 * therefore all take the same path and stay in step. The layout and the direction of the arrows
 * are chosen from the orientation, so that each arrow moves the handle the way it points.
 */
#include "shell/LevelControl.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

namespace qvl {

namespace {

// Auto-repeat makes a held button keep sending clicked, so holding an arrow keeps stepping the
// slider one unit per repeat.
QToolButton* MakeArrow(Qt::ArrowType arrow, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  button->setAutoRaise(true);
  button->setFixedSize(16, 16);
  return button;
}

}  // namespace

// The slider gets its range and start value before the valueChanged connection is made, so no
// ValueChanged is emitted during construction. The number field is therefore filled from `value`
// directly.
TLevelControl::TLevelControl(const QString& caption, int minimum, int maximum, int value,
                             Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), slider_(new QSlider(orientation, this)), number_(new QLabel(this)) {
  slider_->setRange(minimum, maximum);
  slider_->setValue(value);
  // A click in the groove or Page Up/Down moves the slider by 10, against the arrows' 1.
  slider_->setPageStep(10);
  number_->setFrameShape(QFrame::StyledPanel);
  number_->setAlignment(Qt::AlignCenter);
  number_->setMinimumWidth(30);
  number_->setText(QString::number(value));
  const bool horizontal = orientation == Qt::Horizontal;
  // Upright sliders have their minimum at the top, so the arrows move them the way they point.
  if (!horizontal) {
    slider_->setInvertedAppearance(true);
    slider_->setInvertedControls(true);
  }
  QToolButton* down = MakeArrow(horizontal ? Qt::LeftArrow : Qt::DownArrow, this);
  QToolButton* up = MakeArrow(horizontal ? Qt::RightArrow : Qt::UpArrow, this);
  // An upright slider is inverted, so adding moves its handle down. Example, range 0..100 at 40:
  // horizontal, the left arrow gives 39 and the right arrow 41; upright, the down arrow gives 41
  // and the up arrow 39.
  const int step = horizontal ? 1 : -1;
  connect(down, &QToolButton::clicked, this,
          [this, step] { slider_->setValue(slider_->value() - step); });
  connect(up, &QToolButton::clicked, this,
          [this, step] { slider_->setValue(slider_->value() + step); });
  // Every change of position passes through here, whether it comes from a drag, an arrow or
  // SetValue. This keeps the number field equal to the slider's position.
  connect(slider_, &QSlider::valueChanged, this, [this](int position) {
    number_->setText(QString::number(position));
    emit ValueChanged(position);
  });

  auto* label = new QLabel(caption, this);
  if (horizontal) {
    // Horizontal order: caption, then the slider taking the spare width, then the number, the left
    // arrow and the right arrow.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(slider_, 1);
    layout->addWidget(number_);
    layout->addWidget(down);
    layout->addWidget(up);
  } else {
    // Upright, the up arrow sits above the slider and the down arrow below it, each at the end it
    // moves the handle toward. The number goes on top and the caption at the bottom.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(number_, 0, Qt::AlignHCenter);
    layout->addWidget(up, 0, Qt::AlignHCenter);
    layout->addWidget(slider_, 1, Qt::AlignHCenter);
    layout->addWidget(down, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
  }
}

int TLevelControl::Value() const { return slider_->value(); }

// QSlider clamps the value to its range and emits valueChanged only when the position actually
// changes. Setting the current value again, or a value beyond the range that clamps to the current
// one, emits nothing.
void TLevelControl::SetValue(int value) { slider_->setValue(value); }

// Holds the text written by the last valueChanged, or the start value when the slider has not
// moved.
QString TLevelControl::NumberText() const { return number_->text(); }

}  // namespace qvl
