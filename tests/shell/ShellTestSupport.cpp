/*
 * Sets up one offscreen QApplication for the window tests, with XDG_CONFIG_HOME and
 * XDG_RUNTIME_DIR pointing into a temporary folder that lasts for the whole process, and provides
 * helpers that reset the settings store, run the event loop for a time or until a condition holds,
 * and answer modal windows. EnsureApplication has to run before any settings or widget is touched;
 * SessionFolder and ResetSettings call it themselves. TModalAnswerer and TModalDriver poll the
 * active modal widget every 20 ms from a QTimer, so they act only while an event loop runs, for
 * example inside a dialog's exec or in WaitUntil and Pump.
 */
#include "shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

#include "settings/SettingsStore.h"
#include "shell/CommandIcons.h"
#include "support/TempDir.h"

namespace qvl::test {

namespace {

// A function-local static, so the folder is created on the first EnsureApplication and lasts until
// the process ends, after every test.
std::unique_ptr<TempDir>& Folder() {
  static std::unique_ptr<TempDir> folder;
  return folder;
}

}  // namespace

const std::filesystem::path& SessionFolder() {
  EnsureApplication();
  return Folder()->Path();
}

void EnsureApplication() {
  // An existing application means the environment is already set up, so each process gets one
  // folder and one application.
  if (QApplication::instance() != nullptr) return;
  Folder() = std::make_unique<TempDir>();
  const std::filesystem::path config = Folder()->Path() / "config";
  const std::filesystem::path runtime = Folder()->Path() / "runtime";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(runtime);
  // Qt expects the runtime directory to be accessible to its owner only.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The last argument 0 keeps a platform the caller has already chosen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Static because QApplication keeps using argc and argv for as long as it lives; argv ends with
  // a null entry.
  static int argc = 1;
  static char name[] = "qvl-shell-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  // The command pictures come from the source tree's icons, as the program finds them beside it.
  SetUpCommandIcons(QStringLiteral(QVL_SHARE_DIR "/icons"), false);
}

void ResetSettings(const std::vector<std::pair<QString, QString>>& values) {
  EnsureApplication();
  const std::unique_ptr<QSettings> store = OpenSettingsStore();
  store->clear();
  // The help offer made on closing the main window stays away unless a test asks for it.
  store->setValue(QStringLiteral("HelpOffer"), QStringLiteral("1"));
  // The windows keep the sizes the tests give them rather than starting maximised.
  store->setValue(QStringLiteral("MainFormMaximized"), QStringLiteral("0"));
  // The given pairs are written after the defaults, so a test can override HelpOffer or
  // MainFormMaximized.
  for (const auto& [name, value] : values) store->setValue(name, value);
  // Writes the values out before the store is destroyed, so a window created afterwards reads
  // them.
  store->sync();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // The condition is checked before the clock, so a condition that already holds returns true even
  // with a timeout of 0.
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    // Handles events for up to 5 ms and then sleeps 1 ms, so the loop does not spin; polling
    // timers such as the answerers' fire here.
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Pump(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TModalAnswerer::TModalAnswerer(QString button) : button_(std::move(button)) {
  connect(&timer_, &QTimer::timeout, this, &TModalAnswerer::Poll);
  timer_.start(20);
}

void TModalAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible()) return;
  for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
    // Mnemonic ampersands are removed, so "&Yes" matches "Yes".
    if (button->text().remove(QLatin1Char('&')) == button_) {
      // The text is read before the click, because the click closes the window.
      texts_.append(ModalText(modal));
      button->click();
      return;
    }
  }
}

QString ModalText(QWidget* window) {
  if (auto* box = qobject_cast<QMessageBox*>(window)) return box->text();
  if (auto* label = window->findChild<QLabel*>(QStringLiteral("MessageLabel")))
    return label->text();
  return {};
}

void ClickLater(QWidget* window, const QString& caption) {
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (button->text().remove(QLatin1Char('&')) == caption) {
      // Queued, so the click runs on a later pass of the event loop and the caller returns before
      // any modal window it opens blocks.
      QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
      return;
    }
  }
  // A non-fatal failure: the test goes on and is reported as failed.
  ADD_FAILURE() << "no button " << caption.toStdString();
}

TModalDriver::TModalDriver(std::function<void(QWidget*)> act) : act_(std::move(act)) {
  connect(&timer_, &QTimer::timeout, this, &TModalDriver::Poll);
  timer_.start(20);
}

void TModalDriver::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible()) return;
  // Entries for destroyed windows turn null and are dropped, so the list holds only live windows.
  std::erase_if(seen_, [](const QPointer<QWidget>& window) { return window.isNull(); });
  if (std::ranges::any_of(seen_, [modal](const QPointer<QWidget>& w) { return w == modal; }))
    return;
  // Recorded before `act_` runs, so if `act_` runs the event loop and Poll fires again, the same
  // window is not handled twice.
  seen_.emplace_back(modal);
  act_(modal);
}

}  // namespace qvl::test
