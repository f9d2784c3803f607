/*
 * Builds the resolution window: two spin boxes limited to kMinDPI..kMaxDPI, a check that ties them
 * together, and a check for the profile flag. While the tie is on, each edit of one side is copied
 * to the other with the target's signals blocked, so the copy does not echo back. Turning the tie
 * on raises both sides to the larger value. The owner reads HorzDPI, VertDPI and ProfileFlag after
 * the window closes.
 */
#include "shell/ResolutionForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "imaging/ResizeFormRules.h"

namespace qvl {

namespace {

QSpinBox* MakeDPIEdit(int value, QWidget* parent) {
  auto* edit = new QSpinBox(parent);
  // The range is set before the value, so QSpinBox clamps an incoming resolution outside
  // kMinDPI..kMaxDPI to the nearest bound.
  edit->setRange(kMinDPI, kMaxDPI);
  edit->setSuffix(QStringLiteral(" DPI"));
  edit->setValue(value);
  return edit;
}

}  // namespace

TResolutionForm::TResolutionForm(int horzDPI, int vertDPI, bool profileFlag, QWidget* owner)
    : QDialog(owner),
      HorzEdit(MakeDPIEdit(horzDPI, this)),
      VertEdit(MakeDPIEdit(vertDPI, this)),
      EqualCheck(new QCheckBox(QStringLiteral("Horizontal and vertical values are equal"), this)),
      ProfileCheck(new QCheckBox(
          QStringLiteral("Default values to be applied with this Compression Profile"), this)) {
  setWindowTitle(QStringLiteral("Change Resolution"));
  // The tie starts on only when both values match after clamping: 300 and 300 turn it on, while
  // 300 and 72 leave it off.
  EqualCheck->setChecked(HorzEdit->value() == VertEdit->value());
  ProfileCheck->setChecked(profileFlag);

  auto* values = new QFormLayout;
  values->addRow(QStringLiteral("&Horizontal:"), HorzEdit);
  values->addRow(QStringLiteral("&Vertical:"), VertEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(values);
  layout->addWidget(EqualCheck);
  layout->addWidget(ProfileCheck);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(HorzEdit, &QSpinBox::valueChanged, this, [this] { CopyValue(HorzEdit, VertEdit); });
  connect(VertEdit, &QSpinBox::valueChanged, this, [this] { CopyValue(VertEdit, HorzEdit); });
  // Only switching the tie on changes values. For example, 72 and 300 both become 300. Switching
  // it off leaves both values as they are.
  connect(EqualCheck, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) return;
    const int larger = std::max(HorzEdit->value(), VertEdit->value());
    // With both edits blocked, CopyValue does not run for these two sets.
    const QSignalBlocker blockH(HorzEdit), blockV(VertEdit);
    HorzEdit->setValue(larger);
    VertEdit->setValue(larger);
  });
}

void TResolutionForm::CopyValue(QSpinBox* from, QSpinBox* to) {
  // With the tie off the two sides change independently.
  if (!EqualCheck->isChecked()) return;
  // Blocking `to` keeps its valueChanged from calling CopyValue back in the opposite direction.
  const QSignalBlocker block(to);
  to->setValue(from->value());
}

int TResolutionForm::HorzDPI() const { return HorzEdit->value(); }
int TResolutionForm::VertDPI() const { return VertEdit->value(); }
bool TResolutionForm::ProfileFlag() const { return ProfileCheck->isChecked(); }

}  // namespace qvl
