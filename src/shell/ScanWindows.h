// ScanWindows: the windows of the scanner commands: the source selection window, which lists
// the devices of the scanner layer, and the wait while one picture is acquired on a worker
// thread, which the user may cancel.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "scan/Scanner.h"

class QListWidget;

namespace qvl {

// "Select Source": one line per device; OK takes the marked one.
class TSelectSourceForm : public QDialog {
  Q_OBJECT
 public:
  // `current` is marked first when it is in the list, else the first device.
  TSelectSourceForm(std::vector<TScanDevice> devices, const std::string& current, QWidget* owner);

  // The device chosen with OK (the dialog must have been accepted); none for an empty list.
  std::optional<std::string> ChosenDevice() const;

 private:
  std::vector<TScanDevice> devices_;
  QListWidget* list_;
};

// Acquires one picture from `device` on a worker thread while a modal wait window is shown;
// its Cancel asks the scan to stop. Returns the picture; none when cancelled. Throws EQvlError
// with the scanner layer's message when the scan fails.
std::optional<TBitmap> AcquireWithWait(TScanner& scanner, const std::string& device,
                                       QWidget* owner);

}  // namespace qvl
