/*
 * Starts the windowed program in one of two ways. The interactive start makes the arguments full
 * paths and offers them to a running instance, returning at once if that instance takes them.
 * Otherwise it loads the picture readers, creates the Qt application, warns about a low colour
 * depth, may show the splash, and runs the main form's event loop. The batch-window start builds
 * the same application but never shows the main form or runs an event loop; it only calls the
 * form's batch command. In both starts, the application's name, icon and command icons are set
 * once the QApplication exists.
 */
#include "startup/InteractiveStart.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSettings>
#include <memory>

#include "engine/PictureLoader.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "shell/About.h"
#include "shell/CommandIcons.h"
#include "shell/InstanceHandOver.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"
#include "shell/QuitOnSignals.h"

namespace qvl {

namespace {

constexpr int kFewestGoodColourBits = 15;
constexpr char kFewColours[] =
    "Current graphics mode cannot display a great number of colors to view images properly.   We "
    "recommend you to "
    "change the 16 bit (Hi-Color) or 24(32) bit (True Color) graphics mode.";

// The arguments after the program name; paths are made full here, because the running instance
// that may receive them does not share this process's working folder.
QStringList ProgramArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    // Addresses pass through as written, since QFileInfo would treat them as relative paths and
    // put the working folder in front.
    const bool address = argument.startsWith(QStringLiteral("http:"), Qt::CaseInsensitive) ||
                         argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive);
    arguments.append(address ? argument : QFileInfo(argument).absoluteFilePath());
  }
  return arguments;
}

void WarnAboutFewColours(QSettings* store) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen reported, 24 bits are assumed, so no warning is shown.
  const int depth = screen != nullptr ? screen->depth() : 24;
  // Only depths from 1 to 14 warn: 16 or 32 bits pass, 8 bits warns, and an unknown depth of 0
  // passes.
  if (depth < 1 || depth >= kFewestGoodColourBits) return;
  ShowCheckMessage(nullptr, store, QString::fromLatin1(kFewColours), kButtonsOK,
                   QMessageBox::Information, settingkey::ClrMes);
}

void StartApplicationLooks() {
  QApplication::setApplicationName(QString::fromLatin1(kProgramTitle));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/quenvale.png")));
  // The command icons are chosen to match a dark or a light palette.
  SetUpCommandIcons(ShippedIconsFolder(), IsDarkPalette(QApplication::palette()));
}

}  // namespace

bool IsBatchWindowStart(int argc, char** argv) {
  // The bytes must match exactly, so "./" or " ." start the interactive program instead.
  return argc > 1 && QByteArray(argv[1]) == QByteArrayLiteral(".");
}

int RunBatchWindowStart(int argc, char** argv) {
  InitializePictureReaders(argv[0]);
  QApplication application(argc, argv);
  const TQuitOnSignals quitOnSignals;
  StartApplicationLooks();
  QStringList files;
  QStringList folders;
  // Scanning starts at index 2, past the program name and the "."; a name that is neither a file
  // nor a folder is dropped without a message.
  for (int i = 2; i < argc; ++i) {
    const QFileInfo entry(QString::fromLocal8Bit(argv[i]));
    if (entry.isFile()) files.append(entry.absoluteFilePath());
    if (entry.isDir()) folders.append(entry.absoluteFilePath());
  }
  TMainForm form;
  // Without files the selection dialog opens in the first folder named.
  if (files.isEmpty() && !folders.isEmpty()) form.SetOpenFolder(folders.first());
  form.FileBatchProc(files, true);
  // The status is 0 whatever the batch did.
  return 0;
}

int RunInteractiveStart(int argc, char** argv) {
  const QStringList arguments = ProgramArguments(argc, argv);
  // With no arguments no hand-over is tried, so a bare start opens its own window.
  if (!arguments.isEmpty() && HandOverToRunningInstance(arguments)) return 0;

  InitializePictureReaders(argv[0]);
  QApplication application(argc, argv);
  const TQuitOnSignals quitOnSignals;
  StartApplicationLooks();

  const std::unique_ptr<QSettings> store = OpenSettingsStore();
  WarnAboutFewColours(store.get());
  std::unique_ptr<TAboutForm> splash;
  if (ReadBoolSetting(*store, settingkey::DisplaySplash, true)) {
    splash = std::make_unique<TAboutForm>(nullptr, true);
    splash->show();
    // Lets the splash paint before the main form is built, because no event loop runs until exec.
    QApplication::processEvents();
  }
  // The splash is declared before the form, so it is destroyed after it and the pointer stays
  // valid for the form's whole life; it is null when the splash is turned off.
  TMainForm form(arguments, splash.get());
  form.show();
  return QApplication::exec();
}

}  // namespace qvl
