// Support for the window tests: one QApplication (offscreen) whose settings and instance socket
// live in a private temporary folder, waiting while events run, and answering message boxes
// the way a user would.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>

class QSettings;

namespace qvl::test {

// Creates the application on first use; XDG_CONFIG_HOME and XDG_RUNTIME_DIR point at a folder
// of this test process, and the command pictures are looked up in the source tree's icons.
void EnsureApplication();
// The private folder above.
const std::filesystem::path& SessionFolder();
// Empties the settings store, turns the help offer on closing off, then writes the given
// name=value pairs into it.
void ResetSettings(const std::vector<std::pair<QString, QString>>& values = {});

// Processes events until `done` holds or `timeoutMs` passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);
// Processes events for `ms` milliseconds.
void Pump(int ms);

// Runs `act` on the modal window of type T that the next step opens, then closes it (accepted
// unless `act` closed it). T is a dialog type.
template <class T>
void WhenShown(std::function<void(T&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    if (window == nullptr) return;
    timer->stop();
    timer->deleteLater();
    act(*window);
    if (window->isVisible()) static_cast<QDialog*>(window)->accept();
  });
  timer->start();
}

// Answers every modal window that appears by clicking the button whose text (without "&")
// is `button`, and remembers the texts the windows showed.
class TModalAnswerer : public QObject {
 public:
  explicit TModalAnswerer(QString button);
  const QStringList& Texts() const { return texts_; }
  int Count() const { return static_cast<int>(texts_.size()); }

 private:
  void Poll();

  QString button_;
  QStringList texts_;
  QTimer timer_;
};

}  // namespace qvl::test
