/*
 * Builds the program's message windows. ShowCheckMessage wraps the optional QSettings and passes
 * it, with valueName and a callback, to the ShowCheckMessage overload that takes a settings
 * source. The callback runs a TInfoCBoxForm modally and reports both the pressed answer and the
 * check box. The form stacks an optional standard icon, the wrapped message, the check box and a
 * row of buttons, each of which records its answer before closing.
 */
#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "base/Rounding.h"
#include "settings/SettingsStore.h"

namespace qvl {

namespace {

// Any other icon kind, such as NoIcon, gives a null icon, and the form then leaves out the icon
// label.
QIcon StandardIcon(QMessageBox::Icon icon) {
  QStyle* style = QApplication::style();
  switch (icon) {
    case QMessageBox::Information:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case QMessageBox::Warning:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case QMessageBox::Critical:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case QMessageBox::Question:
      return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    default:
      return {};
  }
}

}  // namespace

void ShowWarning(QWidget* owner, const QString& text) {
  QMessageBox::warning(owner, QString::fromLatin1(kProgramTitle), text);
}

int CheckMessageWidth(int width, int pointSize) {
  // 360 at 10 points gives 360 + 0.12 * 720 = 446.4, rounded to 446. At 8 points the width is
  // unchanged, and smaller fonts shrink it: 6 points gives 273.6, rounded to 274.
  return RoundHalfEven(width + 0.12 * (width * (pointSize - 8)));
}

TInfoCBoxForm::TInfoCBoxForm(QWidget* owner, const QString& text, TCheckButtons buttons,
                             QMessageBox::Icon icon, int width)
    : QDialog(owner), answer_(buttons == kButtonsOK ? kAnswerOK : kAnswerCancel) {
  setWindowTitle(QString::fromLatin1(kProgramTitle));
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  const QIcon symbol = StandardIcon(icon);
  if (!symbol.isNull()) {
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(symbol.pixmap(32, 32));
    iconLabel->setAlignment(Qt::AlignTop);
    row->addWidget(iconLabel);
  }
  auto* message = new QLabel(text, this);
  message->setObjectName(QStringLiteral("MessageLabel"));
  message->setWordWrap(true);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(message, 1);
  layout->addLayout(row);
  check_ = new QCheckBox(QStringLiteral("  Don't show this message again"), this);
  layout->addWidget(check_);

  auto* box = new QDialogButtonBox(this);
  // Only the single "&OK" is centred.
  box->setCenterButtons(buttons == kButtonsOK);
  switch (buttons) {
    case kButtonsOK:
      AddButton(box, QStringLiteral("&OK"), kAnswerOK, true);
      break;
    case kButtonsOKCancel:
      AddButton(box, QStringLiteral("&OK"), kAnswerOK, true);
      AddButton(box, QStringLiteral("&Cancel"), kAnswerCancel, false);
      break;
    case kButtonsYesNoCancel:
      AddButton(box, QStringLiteral("&Yes"), kAnswerYes, true);
      AddButton(box, QStringLiteral("&No"), kAnswerNo, false);
      AddButton(box, QStringLiteral("&Cancel"), kAnswerCancel, false);
      break;
    case kButtonsYesNo:
      AddButton(box, QStringLiteral("&Yes"), kAnswerYes, true);
      AddButton(box, QStringLiteral("&No"), kAnswerNo, false);
      break;
  }
  layout->addWidget(box);
  // The application font's point size scales the designed width through CheckMessageWidth.
  setMinimumWidth(CheckMessageWidth(width, QApplication::font().pointSize()));
}

void TInfoCBoxForm::AddButton(QDialogButtonBox* box, const QString& caption, int answer,
                              bool isDefault) {
  // ActionRole buttons do not close the box through its accepted or rejected signals. Each
  // button's own handler sets answer_ and then calls accept().
  QPushButton* button = box->addButton(caption, QDialogButtonBox::ActionRole);
  button->setDefault(isDefault);
  connect(button, &QPushButton::clicked, this, [this, answer] {
    answer_ = answer;
    accept();
  });
}

bool TInfoCBoxForm::DontShowAgain() const { return check_->isChecked(); }

int ShowCheckMessage(QWidget* owner, QSettings* store, const QString& text, TCheckButtons buttons,
                     QMessageBox::Icon icon, std::string_view valueName, int width) {
  // With a null store the settings stay default-constructed.
  TSettingsSource settings;
  if (store != nullptr) settings = TSettingsSource(*store);
  return ShowCheckMessage(settings, valueName, [&](bool& dontShowAgain) {
    // The form is built inside the callback, so it exists only while it is shown.
    TInfoCBoxForm form(owner, text, buttons, icon, width);
    form.exec();
    dontShowAgain = form.DontShowAgain();
    return form.Answer();
  });
}

}  // namespace qvl
