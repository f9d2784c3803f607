// The interactive batch of the main window: the selected pictures open one at a time in an
// image window with the batch profile; Next saves the result under its batch name and opens the
// following picture, Skip moves on without saving, Stop ends the run. A web run queues each
// result for upload instead and waits for the queue at its end.
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTimer>

#include "batch/ResultName.h"
#include "engine/ProfileFile.h"
#include "sharing/Upload.h"
#include "sharing/UploadQueue.h"
#include "shell/CompressionPanels.h"
#include "shell/LogForm.h"
#include "shell/MainForm.h"
#include "shell/MainThreadCalls.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"
#include "shell/SaveToWebForm.h"

namespace qvl {

namespace {

// Commands that the run hides, and those it only switches off (their availability rules ask
// whether a run is active).
constexpr const char* kHiddenDuringRun[] = {"FileOpenAction", "FileSaveAction", "FileSaveAsAction",
                                            "FileSaveToWebAction", "FileCloseAction"};
constexpr const char* kShownDuringRun[] = {"FileIBPNextAction", "FileIBPSkipAction",
                                           "FileIBPStopAction"};
constexpr char kTerminateQuestion[] = "Would you like to terminate batch processing?";

QStringList ToQStringList(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list.append(ToQString(line));
  return list;
}

}  // namespace

void TMainForm::StartInteractiveBatch() {
  SetInterfaceMode(kModeCompression);
  ibpActive_ = true;
  ibpPosition_ = 0;
  ibpQueuedImages_ = 0;
  if (uploads_) uploads_->ClearResults();
  UpdateCommands();
  InteractiveBatchNext(false);
}

void TMainForm::ApplyInteractiveBatchState() {
  for (const char* name : kHiddenDuringRun) Action(name)->setVisible(!ibpActive_);
  for (const char* name : kShownDuringRun) Action(name)->setVisible(ibpActive_);
}

void TMainForm::InteractiveBatchNext(bool fromUser) {
  if (!ibpActive_) return;
  TImageForm* form = ActiveImage();
  if (form != nullptr && ibpPosition_ > 0) {
    if (form->Busy() || form->Closing() || form->JustOpened()) return;
    if (fromUser) {
      if (!form->HasReadyResult() || !form->Image().HasJPEG()) return;
      if (ibpOptions_.ToWeb) {
        QueueInteractiveUpload(*form);
      } else if (!form->Save(form->BatchDestination())) {
        // A result that could not be written keeps its window, so that nothing is lost unseen.
        return;
      }
    }
    form->AskToSave = false;
    if (QWidget* frame = form->parentWidget()) frame->close();
  }
  ++ibpPosition_;
  if (ibpPosition_ > ibpFiles_.size()) {
    EndInteractiveBatch();
    return;
  }
  const QString source = ibpFiles_[ibpPosition_ - 1];
  const std::string result = BuildResultName(ToStdString(source), ibpOptions_);
  AdvanceNumerals(ibpOptions_);
  TImageForm* opened = OpenImageFile(source);
  if (opened == nullptr) return;  // the idle pass moves on to the following picture
  opened->AskToSave = false;
  if (QWidget* frame = opened->parentWidget()) frame->showMaximized();
  // Loading chose the initial zoom for the window's size before it was maximised.
  opened->SetBatchDestination(ToQString(result));
  try {
    LoadProfile(opened->Image(), ToPath(ToQString(ibpOptions_.ProfileFile)));
  } catch (const std::exception& error) {
    ShowWarning(this, QString::fromStdString(error.what()));
  }
  opened->SetForceNow();
  opened->MarkChanged(true);
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
}

void TMainForm::InteractiveBatchStop() {
  if (!ibpActive_) return;
  if (TImageForm* form = ActiveImage()) {
    form->AskToSave = false;
    if (QWidget* frame = form->parentWidget()) frame->close();
  }
  EndInteractiveBatch();
}

void TMainForm::EndInteractiveBatch() {
  ibpActive_ = false;
  ibpPosition_ = 0;
  UpdateCommands();
  if (uploads_ && (uploads_->Count() > 0 || (ibpOptions_.ToWeb && uploads_->SuccessCount() > 0)))
    WaitForInteractiveUploads();
}

void TMainForm::AskToEndAfterUploadFailure(const std::string& errorLine) {
  if (!ibpActive_ || ImageForms().isEmpty()) return;
  const QString text = ToQString(errorLine + "\r\n" + kTerminateQuestion);
  const bool stop = QMessageBox::question(this, QString::fromLatin1(kProgramTitle), text,
                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  // The run may have ended while the question was up.
  if (stop && ibpActive_) InteractiveBatchStop();
}

void TMainForm::QueueInteractiveUpload(const TImageForm& form) {
  if (!uploads_) {
    uploads_ = std::make_unique<TUploadQueue>(SharingConnectionFrom(settings_.Options),
                                              QtMainThreadInvoker(this));
    uploads_->OnUserID = [this](const std::string& userID) { StoreSharingUserID(userID); };
    // Asked after the queue's handler has returned: a question inside it would hold back the
    // queue's next upload, which the end of the run may then wait for.
    uploads_->OnFailure = [this](const std::string& errorLine) {
      QTimer::singleShot(0, this, [this, errorLine] { AskToEndAfterUploadFailure(errorLine); });
    };
  }
  // The first upload of the run uses the account and gallery chosen before it.
  if (ibpQueuedImages_ == 0) uploads_->SetAccount(ibpOptions_.WebUserID, ibpOptions_.WebGallery);
  const std::span<const std::uint8_t> bytes = form.Image().Data()->Bytes;
  uploads_->Add(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                ToStdString(form.FileName()));
  ++ibpQueuedImages_;
}

void TMainForm::WaitForInteractiveUploads() {
  TSaveToWebForm::TSetup setup;
  setup.Connection = SharingConnectionFrom(settings_.Options);
  setup.UserID = settings_.Options.SharingUserID;
  setup.Queue = uploads_.get();
  setup.QueueImages = ibpQueuedImages_;
  setup.ShowErrors = [this](const std::string&, const std::vector<std::string>& lines) {
    TLogForm log(this, ToQStringList(lines), uploads_->SuccessCount());
    log.exec();
  };
  TSaveToWebForm window(TSaveToWebForm::kModeWaitQueue, std::move(setup), this);
  window.exec();
}

void TMainForm::CloseUploadQueue() {
  if (!uploads_) return;
  uploads_->Close();
  ProcessEventsUntil([this] { return uploads_->Idle(); });
  uploads_.reset();
}

// The idle pass's part: a run waiting for the windows to close starts once none is left, and a
// run whose picture window went away (closed, or its picture failed to load) opens the next.
void TMainForm::InteractiveBatchIdle() {
  if (!ibpActive_ || !ImageForms().isEmpty()) return;
  if (ibpPosition_ < 0) {
    StartInteractiveBatch();
  } else if (ibpPosition_ > 0) {
    InteractiveBatchNext(false);
  }
}

}  // namespace qvl
