// TAboutForm: the program's about window, also shown without a frame as the splash while the
// main window starts.
#pragma once

#include <QDialog>

namespace qvl {

class TAboutForm : public QDialog {
 public:
  // As a splash the window has no frame and no button and closes when the main window is ready.
  TAboutForm(QWidget* owner, bool splash);
};

}  // namespace qvl
