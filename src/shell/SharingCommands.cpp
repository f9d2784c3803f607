// The main window's commands that pass a result on: the upload window (Save to Web), mail
// through the user's mail program, the menu of programs that open JPEG files (System Menu), and
// dragging the result out of its image window as a JPEG file.
#include <QCursor>
#include <QDesktopServices>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>

#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "sharing/MailMessage.h"
#include "sharing/OpenWith.h"
#include "sharing/StartProgram.h"
#include "sharing/Upload.h"
#include "shell/ImageForm.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"
#include "shell/SaveToWebForm.h"

namespace qvl {

namespace {

// The MIME type used both for the programs listed in the open-with menu and for the raw data
// offered when dragging.
constexpr char kJpegType[] = "image/jpeg";
constexpr int kDragPictureSize = 96;
// Value the shared outcome holds until the waiting thread stores the program's status.
constexpr int kProgramRunning = std::numeric_limits<int>::min();
constexpr int kProgramPollMs = 200;

// The span points into the image's own data, so it is valid only while that data is unchanged; no
// data gives an empty span.
std::span<const std::uint8_t> ResultBytes(const TImageForm& form) {
  const auto& data = form.Image().Data();
  if (!data) return {};
  return data->Bytes;
}

QUrl TargetUrl(const std::string& target) {
  const QString text = ToQString(target);
  // Only mailto targets are parsed as URLs; anything else is taken as a local file path.
  return text.startsWith(QLatin1String("mailto:")) ? QUrl(text, QUrl::StrictMode)
                                                   : QUrl::fromLocalFile(text);
}

// Starts the mail program's compose window; its failure, known when it has ended, is a warning.
// The program may outlive this window (a mail program run in the foreground), so it is waited
// for on a thread of its own that touches nothing but the shared outcome, which a timer of the
// owner reads.
void RunMailProgram(QWidget* owner, const std::vector<std::string>& arguments) {
  const pid_t child = StartProgram(arguments);
  // A program that could not be started is reported at once, and no thread or timer is made.
  if (child < 0) {
    ShowWarning(owner, QString::fromLatin1(kUnableToSendMail));
    return;
  }
  // Shared by the detached thread and the timer's lambda, so it stays alive for whichever of them
  // finishes last.
  auto outcome = std::make_shared<std::atomic<int>>(kProgramRunning);
  std::thread([child, outcome] { outcome->store(WaitForProgram(child)); }).detach();
  // Parented to the owner, so it goes away with the window even if the program never ends.
  auto* poll = new QTimer(owner);
  QObject::connect(poll, &QTimer::timeout, owner, [owner, poll, outcome] {
    const int status = outcome->load();
    if (status == kProgramRunning) return;
    // The timer stops polling once a status is in; a nonzero status means the program failed.
    poll->deleteLater();
    if (status != 0) ShowWarning(owner, QString::fromLatin1(kUnableToSendMail));
  });
  poll->start(kProgramPollMs);
}

}  // namespace

void TMainForm::StoreSharingUserID(const std::string& userID) {
  // Cut to the longest allowed length before being kept both in the options in memory and in the
  // store.
  std::string kept = userID.substr(0, kMaxSharingUserIDLength);
  settings_.Options.SharingUserID = kept;
  WriteStringSetting(*store_, settingkey::SharingUserID, kept);
  // Written to disk at once rather than whenever the store is next flushed.
  store_->sync();
}

TImageForm* TMainForm::ResultToPassOn() {
  TImageForm* form = ActiveImage();
  // No result is passed on when there is no active image, when it has no compressed bytes, or when
  // ConfirmLastResult declines.
  if (form == nullptr || ResultBytes(*form).empty() || !form->ConfirmLastResult()) return nullptr;
  return form;
}

std::string TMainForm::WriteResultCopy(TImageForm& form) {
  // Writes the result bytes to a temporary file named after the image's file name and returns its
  // path; an empty path means the write failed.
  return WriteTempCopy(tempFiles_, AttachmentName(ToStdString(form.FileName())), ResultBytes(form));
}

void TMainForm::FileSaveToWeb() {
  // A guarded pointer, because the image window may be closed while the modal upload window runs,
  // leaving this null.
  QPointer<TImageForm> form = ActiveImage();
  if (form == nullptr || ResultBytes(*form).empty()) return;
  TSaveToWebForm::TSetup setup;
  setup.Connection = SharingConnectionFrom(settings_.Options);
  setup.UserID = settings_.Options.SharingUserID;
  setup.StoreUserID = [this](const std::string& userID) { StoreSharingUserID(userID); };
  const std::span<const std::uint8_t> bytes = ResultBytes(*form);
  // The upload gets its own copy of the bytes, so it does not depend on the image window staying
  // open.
  setup.Image.assign(bytes.begin(), bytes.end());
  TSaveToWebForm window(TSaveToWebForm::kModeUpload, std::move(setup), this);
  window.exec();
  // An upload that was not followed by "Cancel" counts as saving the result.
  if (window.Success() && settings_.Options.CloseAfterSaving && form != nullptr) {
    // Marked saved first so that closing its frame does not treat the result as unsaved.
    form->MarkSaved();
    if (QWidget* frame = form->parentWidget()) frame->close();
  }
}

void TMainForm::FileMail() {
  TImageForm* form = ResultToPassOn();
  if (form == nullptr) return;
  // PrepareMail decides, from the configured mail method, whether to run a program, open a target,
  // or do nothing with an optional warning.
  const TMailHandOff handOff = PrepareMail(
      settings_.Options.EmailMethod, ToStdString(form->FileName()), ResultBytes(*form), tempFiles_);
  switch (handOff.Action) {
    case TMailHandOff::kNothing:
      if (!handOff.Warning.empty()) ShowWarning(this, ToQString(handOff.Warning));
      break;
    case TMailHandOff::kRunProgram:
      RunMailProgram(this, handOff.Arguments);
      break;
    case TMailHandOff::kOpen:
      if (!QDesktopServices::openUrl(TargetUrl(handOff.Target))) {
        ShowWarning(this, QString::fromLatin1(kUnableToSendMail));
      }
      break;
  }
}

void TMainForm::FileSysMenu() {
  TImageForm* form = ResultToPassOn();
  if (form == nullptr) return;
  // A copy that cannot be written shows no menu.
  const std::string path = WriteResultCopy(*form);
  if (!path.empty()) ShowOpenWithMenu(path, QCursor::pos());
}

void TMainForm::ShowOpenWithMenu(const std::string& path, const QPoint& at) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("OpenWithMenu"));
  // One entry per program that handles JPEG files, with the default one in bold.
  for (const TOpenWithProgram& program : ProgramsForType(kJpegType)) {
    QAction* item = menu.addAction(QIcon::fromTheme(ToQString(program.IconName)),
                                   QStringLiteral("Open with %1").arg(ToQString(program.Name)));
    if (program.IsDefault) {
      QFont font = item->font();
      font.setBold(true);
      item->setFont(font);
    }
    // The program ID and path are captured by value because the menu and its list are gone by the
    // time a chosen item runs; the error text is discarded.
    connect(item, &QAction::triggered, this, [id = program.ID, path] {
      std::string ignored;
      OpenWithProgram(id, path, ignored);
    });
  }
  // The separator only appears when there are program entries above it.
  if (!menu.isEmpty()) menu.addSeparator();
  const QString file = ToQString(path);
  connect(menu.addAction(QIcon::fromTheme(QStringLiteral("system-run")),
                         QStringLiteral("Open with other application…")),
          &QAction::triggered, this, [this, file] {
            // The file chooser starts in /usr/bin; cancelling it gives an empty name and starts
            // nothing.
            const QString program = QFileDialog::getOpenFileName(
                this, QStringLiteral("Open with other application"), QStringLiteral("/usr/bin"));
            if (!program.isEmpty() && !QProcess::startDetached(program, {file})) {
              ShowWarning(this, QStringLiteral("Cannot start ") + program);
            }
          });
  connect(menu.addAction(QIcon::fromTheme(QStringLiteral("system-file-manager")),
                         QStringLiteral("Show in file manager")),
          &QAction::triggered, this, [file] {
            // Opens the folder that holds the copy, not the copy itself.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
          });
  menu.exec(at);
}

void TMainForm::DragResultOut(TImageForm& form) {
  // The file URL serves targets that accept files; the same bytes are also offered as image/jpeg
  // data for targets that take the image directly.
  const std::string path = WriteResultCopy(form);
  if (path.empty()) return;
  const std::span<const std::uint8_t> bytes = ResultBytes(form);
  auto* dragged = new QMimeData;
  dragged->setUrls({QUrl::fromLocalFile(ToQString(path))});
  dragged->setData(QString::fromLatin1(kJpegType),
                   QByteArray(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size())));
  // The drag is parented to the image window, which deletes it along with the window.
  auto* drag = new QDrag(&form);
  drag->setMimeData(dragged);
  const QImage& picture = form.ResultPicture();
  if (!picture.isNull()) {
    // The preview fits inside a 96-pixel square with its aspect ratio kept.
    drag->setPixmap(QPixmap::fromImage(picture.scaled(
        kDragPictureSize, kDragPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  // Blocks until the drop or cancel; the result of the drop is not used.
  drag->exec(Qt::CopyAction);
}

}  // namespace qvl
