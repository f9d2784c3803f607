#include "shell/About.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/MessageBoxes.h"

namespace qvl {

TAboutForm::TAboutForm(QWidget* owner, bool splash) : QDialog(owner) {
  setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(kProgramTitle));
  if (splash) setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  auto* title = new QLabel(QString::fromLatin1(kProgramTitle), this);
  QFont big = title->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  title->setFont(big);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* text = new QLabel(QStringLiteral("Pictures into JPEG files under fine control.\n"
                                         "Version 0.1.0"),
                          this);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  if (!splash) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
  }
}

}  // namespace qvl
