// Support for the window tests: one QApplication (offscreen) whose settings and instance socket
// live in a private temporary folder, waiting while events run, and answering message boxes
// the way a user would.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <vector>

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

// The message a modal window shows: a message box's text, or the text of the window's
// "MessageLabel" (empty when it has neither).
QString ModalText(QWidget* window);

// Clicks the button of `window` whose caption (without "&") is `caption`, from the event queue,
// so that a window the click opens does not block the caller; a failure when there is none.
void ClickLater(QWidget* window, const QString& caption);

// Calls `act` once for each modal window that appears, from the event loop, also when a window
// becomes the active one again after a window shown over it has closed. `act` answers through
// ClickLater so that a window its click opens does not block the driver.
class TModalDriver : public QObject {
 public:
  explicit TModalDriver(std::function<void(QWidget*)> act);

 private:
  void Poll();

  std::function<void(QWidget*)> act_;
  std::vector<QPointer<QWidget>> seen_;
  QTimer timer_;
};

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
