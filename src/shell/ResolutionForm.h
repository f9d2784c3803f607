// TResolutionForm: the "Change Resolution" window, which edits a picture's output resolution in
// dots per inch (the density written into the result) and whether a profile saved from the
// picture carries it.
#pragma once

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace qvl {

class TResolutionForm : public QDialog {
  Q_OBJECT
 public:
  // Resolutions are limited to 1..32000; `profileFlag` is whether they belong to the profile.
  TResolutionForm(int horzDPI, int vertDPI, bool profileFlag, QWidget* owner);

  int HorzDPI() const;
  int VertDPI() const;
  bool ProfileFlag() const;

  QSpinBox* HorzEdit;
  QSpinBox* VertEdit;
  QCheckBox* EqualCheck;    // "Horizontal and vertical values are equal"
  QCheckBox* ProfileCheck;  // "Default values to be applied with this Compression Profile"

 private:
  void CopyValue(QSpinBox* from, QSpinBox* to);
};

}  // namespace qvl
