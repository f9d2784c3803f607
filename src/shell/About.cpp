/*
 * Builds the program's about dialog as a vertical stack: the program title in bold at twice the
 * normal point size, a short description line, and, in the framed mode only, the licence
 * paragraph, a rich-text table of the libraries used, and an OK button. In splash mode the dialog
 * is made a frameless splash screen that stays on top. It has no button, so it never closes itself
 * and must be closed by whoever shows it.
 */
#include "shell/About.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/MessageBoxes.h"

namespace qvl {

TAboutForm::TAboutForm(QWidget* owner, bool splash) : QDialog(owner) {
  setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(kProgramTitle));
  // Replaces every window flag, so the splash has no title bar and stays above other windows.
  if (splash) setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  auto* title = new QLabel(QString::fromLatin1(kProgramTitle), this);
  QFont big = title->font();
  // Doubles the inherited point size; for example, a 9 pt label font gives an 18 pt title.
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
  // Only the framed window carries the licence and library texts; the splash shows just the title
  // and the description.
  if (!splash) {
    auto* licence = new QLabel(
        QStringLiteral("%1 is free software: you may pass it on and change it under the terms "
                       "of the GNU General Public License, version 2 or (at your choice) any "
                       "later version. It comes with no warranty. The licence text is in the "
                       "file COPYING.")
            .arg(QString::fromLatin1(kProgramTitle)),
        this);
    // The object name lets the label be found by name among the dialog's children.
    licence->setObjectName(QStringLiteral("LicenceLabel"));
    licence->setWordWrap(true);
    layout->addWidget(licence);
    auto* libraries = new QLabel(
        QStringLiteral(
            "<p>Built with these libraries, each under its own licence:</p><table>"
            "<tr><td>Qt %1</td><td>LGPL-3.0</td></tr>"
            "<tr><td>libjpeg-turbo</td><td>IJG licence, BSD-3-Clause, Zlib</td></tr>"
            "<tr><td>GraphicsMagick</td><td>MIT and others (see its copyright file)</td></tr>"
            "<tr><td>libheif (HEIC and AVIF pictures)</td><td>LGPL-3.0</td></tr>"
            "<tr><td>Little CMS 2</td><td>MIT</td></tr>"
            "<tr><td>Exiv2</td><td>GPL-2.0-or-later</td></tr>"
            "<tr><td>libcurl</td><td>curl licence (MIT-style)</td></tr>"
            "<tr><td>GLib and GIO</td><td>LGPL-2.1-or-later</td></tr>"
            "<tr><td>FreeType</td><td>FreeType licence or GPL-2.0</td></tr>"
            "<tr><td>Fontconfig</td><td>MIT-style</td></tr>"
            "<tr><td>SANE</td><td>GPL-2.0 with the SANE exception</td></tr></table>")
            .arg(QString::fromLatin1(qVersion())),
        this);
    // Forces rich text so the paragraph and table tags are rendered rather than shown as text.
    libraries->setTextFormat(Qt::RichText);
    layout->addWidget(libraries);
  }
  if (!splash) {
    // accepted is wired to accept(), so OK ends exec() with QDialog::Accepted.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
  }
}

}  // namespace qvl
