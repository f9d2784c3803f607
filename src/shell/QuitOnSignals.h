// QuitOnSignals: a termination request (SIGTERM, SIGINT, SIGHUP) ends the application's event
// loop instead of the process, so that what the windows own is given back as at any other end:
// the temporary copies in the private temporary folder are deleted with their folder.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace qvl {

// While an object lives, those signals quit QCoreApplication's loop (a second one, while the
// first is being handled, ends the process as the default action does). One object at a time,
// made on the main thread after the application object.
class TQuitOnSignals : public QObject {
 public:
  TQuitOnSignals();
  ~TQuitOnSignals() override;
  TQuitOnSignals(const TQuitOnSignals&) = delete;
  TQuitOnSignals& operator=(const TQuitOnSignals&) = delete;

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qvl
