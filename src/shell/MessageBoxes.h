// MessageBoxes: the program's messages — its title, the task-modal warning, and the message
// window with the check box "Don't show this message again" (TInfoCBoxForm) that
// ShowCheckMessage shows unless the user ticked the box before.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <string_view>

class QCheckBox;
class QDialogButtonBox;
class QSettings;

namespace qvl {

// The caption of every message and of the main window.
inline constexpr char kProgramTitle[] = "Quenvale";
// Shown when work cannot start or ends without a usable result.
inline constexpr char kNotEnoughResources[] =
    "There are not enough free resources in the system to proceed the current operation. ";

// A task-modal warning titled with the program's title.
void ShowWarning(QWidget* owner, const QString& text);

// Button sets: 0 one centred "&OK"; 1 "&OK" and "&Cancel"; 3 "&Yes", "&No" and "&Cancel";
// 4 "&Yes" and "&No".
enum TCheckButtons : int {
  kButtonsOK = 0,
  kButtonsOKCancel = 1,
  kButtonsYesNoCancel = 3,
  kButtonsYesNo = 4
};

class TInfoCBoxForm : public QDialog {
  Q_OBJECT
 public:
  // `width` is the designed width at an 8-point system font; it grows with larger fonts.
  TInfoCBoxForm(QWidget* owner, const QString& text, TCheckButtons buttons, QMessageBox::Icon icon,
                int width);

  // The pressed button as a TMessageAnswer (Cancel when the window was closed otherwise).
  int Answer() const { return answer_; }
  bool DontShowAgain() const;

 private:
  void AddButton(QDialogButtonBox* box, const QString& caption, int answer, bool isDefault);

  QCheckBox* check_ = nullptr;
  int answer_;
};

// Shows `text` in a TInfoCBoxForm unless `valueName` in the store says not to, stores the check
// box under `valueName`, and returns the pressed button (kAnswerNone when not shown). A null
// store shows the message every time and stores nothing.
int ShowCheckMessage(QWidget* owner, QSettings* store, const QString& text, TCheckButtons buttons,
                     QMessageBox::Icon icon, std::string_view valueName, int width = 360);

// The width the window takes for `width` at the system font size `pointSize`:
// width + 0.12 * width * (pointSize - 8), rounded.
int CheckMessageWidth(int width, int pointSize);

}  // namespace qvl
