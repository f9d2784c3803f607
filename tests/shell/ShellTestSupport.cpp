#include "shell/ShellTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <cstdlib>
#include <memory>
#include <thread>

#include "settings/SettingsStore.h"
#include "shell/CommandIcons.h"
#include "support/TempDir.h"

namespace qvl::test {

namespace {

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
  if (QApplication::instance() != nullptr) return;
  Folder() = std::make_unique<TempDir>();
  const std::filesystem::path config = Folder()->Path() / "config";
  const std::filesystem::path runtime = Folder()->Path() / "runtime";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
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
  for (const auto& [name, value] : values) store->setValue(name, value);
  store->sync();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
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
  QString text;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    text = box->text();
  } else if (auto* label = modal->findChild<QLabel*>(QStringLiteral("MessageLabel"))) {
    text = label->text();
  }
  for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
    if (button->text().remove(QLatin1Char('&')) == button_) {
      texts_.append(text);
      button->click();
      return;
    }
  }
}

}  // namespace qvl::test
