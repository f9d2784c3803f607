/*
 * A modal dialog that takes a photo sharing ID or the address of its control page. The OK button
 * is enabled only while the field holds text. Accepting trims the text and parses it. A parsed ID
 * is kept for ID() and the dialog closes; when parsing yields an empty string, a warning shows and
 * the dialog stays open.
 */
#include "shell/EnterIDForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "sharing/SharingAnswers.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"

namespace qvl {

TEnterIDForm::TEnterIDForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EnterIDForm"));
  setWindowTitle(QStringLiteral("Photo Sharing ID"));
  auto* text = new QLabel(
      QStringLiteral("Please enter your Photo Sharing ID, or the URL of your control page on "
                     "Tolvenard's Photo Sharing service. You can open your control page in your "
                     "Internet browser, then copy/paste its URL (address)."),
      this);
  text->setWordWrap(true);
  IDEdit = new QLineEdit(this);
  IDEdit->setObjectName(QStringLiteral("IDEdit"));
  IDEdit->setMinimumWidth(340);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("ID/URL:"), IDEdit);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  OKBtn = buttons->button(QDialogButtonBox::Ok);
  OKBtn->setText(QStringLiteral("OK"));
  // Disabled at first because the field starts empty; the textChanged connection below enables it
  // as soon as any character, even a space, is typed.
  OKBtn->setEnabled(false);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
  connect(IDEdit, &QLineEdit::textChanged, this,
          [this](const QString& typed) { OKBtn->setEnabled(!typed.isEmpty()); });
  // Goes to this class's accept override, so the text is checked before the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &TEnterIDForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setFixedWidth(420);
}

void TEnterIDForm::accept() {
  if (IDEdit->text().isEmpty()) return;
  const std::string id = ParseSharingID(ToStdString(IDEdit->text().trimmed()));
  if (id.empty()) {
    ShowWarning(this, QString::fromLatin1(kInvalidSharingID));
    return;
  }
  id_ = id;
  QDialog::accept();
}

}  // namespace qvl
