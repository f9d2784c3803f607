/*
 * Builds the integrity-marks window, where a check switches restart markers on and a spin box
 * gives their interval in compression blocks. The spin box is enabled only while the check is on.
 * A single number carries both settings: an incoming interval of 0 means off, and Interval returns
 * 0 whenever the check is cleared.
 */
#include "shell/RestartMarkersDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "base/HelpTopics.h"
#include "shell/HelpPages.h"

namespace qvl {

TIntMarksForm::TIntMarksForm(std::uint32_t interval, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Integrity marks"));
  InsertCheck = new QCheckBox(QStringLiteral("Insert integrity marks"), this);
  IntervalEdit = new QSpinBox(this);
  IntervalEdit->setRange(1, kMaxInterval);
  // A nonzero interval above kMaxInterval is shown as 9999, so 20000 becomes 9999. An interval of
  // 0 shows kDefaultInterval, 24, so checking the box later offers a usable value instead of the
  // spin box minimum.
  IntervalEdit->setValue(interval > 0
                             ? static_cast<int>(std::min<std::uint32_t>(interval, kMaxInterval))
                             : kDefaultInterval);
  InsertCheck->setChecked(interval > 0);
  IntervalEdit->setEnabled(interval > 0);
  // The spin box follows the check directly, so its enabled state always matches after the initial
  // setting.
  connect(InsertCheck, &QCheckBox::toggled, IntervalEdit, &QWidget::setEnabled);

  auto* text = new QLabel(
      QStringLiteral(
          "Integrity marks allow the decompression to be resumed if image will be damaged. You can "
          "specify the interval (in compression blocks) between integrity marks . NOTE: Smaller "
          "interval means more marks to be inserted in the image and the greater file size. "),
      this);
  text->setWordWrap(true);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Interval:"), IntervalEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QPushButton* help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpIntegrityMarks); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(InsertCheck);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

std::uint32_t TIntMarksForm::Interval() const {
  // When unchecked, the spin box keeps its value but it is not reported: the window stands for "no
  // marks".
  return InsertCheck->isChecked() ? static_cast<std::uint32_t>(IntervalEdit->value()) : 0;
}

}  // namespace qvl
