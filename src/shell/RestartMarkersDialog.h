// The integrity-marks window: whether the result carries restart markers and at which
// interval, in compression blocks, so that a damaged file can be decoded again after the damage.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QSpinBox;

namespace qvl {

class TIntMarksForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDefaultInterval = 24;
  static constexpr int kMaxInterval = 9999;

  // `interval` is the image's restart interval; 0 means no marks.
  explicit TIntMarksForm(std::uint32_t interval, QWidget* parent = nullptr);

  // The interval the window stands for: 0 when "Insert integrity marks" is unchecked.
  std::uint32_t Interval() const;

  QCheckBox* InsertCheck;
  QSpinBox* IntervalEdit;
};

}  // namespace qvl
