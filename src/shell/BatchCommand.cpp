// The main window's "Batch Processing..." command: the selection of the sources, the options
// window, and the unattended runs with their progress windows and the end-of-run handler. The
// interactive mode is in InteractiveBatch.cpp.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTimer>
#include <memory>

#include "batch/BatchProcess.h"
#include "batch/BatchWindowRules.h"
#include "batch/ResultName.h"
#include "engine/ProfileFile.h"
#include "settings/SettingsStore.h"
#include "sharing/Upload.h"
#include "shell/BatchOptionsForm.h"
#include "shell/BatchProgressForm.h"
#include "shell/LogForm.h"
#include "shell/MainForm.h"
#include "shell/MainStatusBar.h"
#include "shell/MainThreadCalls.h"
#include "shell/MessageBoxes.h"
#include "shell/PictureFilters.h"
#include "shell/QtConversions.h"
#include "shell/SaveToWebForm.h"

namespace qvl {

namespace {

constexpr char kSelectTitle[] = "Select multiple images...";
// Interval in milliseconds of the timer that polls the running batches for their end.
constexpr int kBatchClockMs = 40;
// These values match the row order of the options window's interface list, since UIMode is taken
// from that list's index.
enum : std::uint8_t { kModeProgressWindow = 0, kModeBackground = 1, kModeMinimized = 2 };
// The fourth row of the interface list, which the batch-only start does not offer.
constexpr std::uint8_t kModeInteractive = 3;

std::vector<std::string> ToStdPaths(const QStringList& files) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(files.size()));
  for (const QString& file : files) paths.push_back(ToStdString(file));
  return paths;
}

}  // namespace

// With an empty list the files are asked for, through the SelectBatchFiles hook when it is set,
// otherwise through a file dialog; cancelling or choosing nothing returns at once.
void TMainForm::FileBatchProc(const QStringList& files, bool batchOnlyStart) {
  QStringList selection = files;
  if (selection.isEmpty()) {
    selection = SelectBatchFiles ? SelectBatchFiles()
                                 : QFileDialog::getOpenFileNames(
                                       this, QString::fromLatin1(kSelectTitle), settings_.OpenDir,
                                       QString::fromLatin1(kPictureOpenFilter));
  }
  if (selection.isEmpty()) return;
  for (QString& file : selection) file = QFileInfo(file).absoluteFilePath();
  // The folder of the first file becomes the open folder. It is removed from the recent list and
  // then put first, so it appears there only once.
  const QString folder = QFileInfo(selection.first()).absolutePath();
  settings_.OpenDir = folder;
  settings_.RecentOpenDirs.removeAll(folder);
  settings_.RecentOpenDirs.prepend(folder);

  TBatchOptionsForm::TSetup setup;
  setup.ProfileFolders = ProfileFolders();
  setup.ProfileNames = ProfileNamesIn(setup.ProfileFolders);
  setup.Files = ToStdPaths(selection);
  setup.SrcFolder = CompleteFolder(ToStdString(folder));
  setup.LastUsed = BatchOptionsFromSaved(settings_.Batch);
  setup.BatchOnlyStart = batchOnlyStart;
  setup.Store = store_.get();
  TBatchOptionsForm options(this, std::move(setup));
  if (options.exec() != QDialog::Accepted) return;
  TBatchProcOptions record = options.Record();
  // Web output first needs an account and gallery; if that window is cancelled, nothing is saved
  // or started.
  if (record.ToWeb && !ChooseBatchAccount(record)) return;

  // The chosen options are kept as the next run's defaults before any run starts.
  settings_.Batch = SavedFromBatchOptions(record);
  if (record.UIMode == kModeInteractive) {
    ibpOptions_ = record;
    ibpFiles_ = selection;
    ibpActive_ = true;
    // An interactive batch is not started while picture windows are open: they are closed newest
    // first after a warning, with the position reset to -1.
    if (!ImageForms().isEmpty()) {
      ShowWarning(this, QString::fromLatin1(kCloseImagesFirst));
      ibpPosition_ = -1;
      QList<QMdiSubWindow*> windows = mdi_->subWindowList();
      for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->close();
      UpdateCommands();
    } else {
      StartInteractiveBatch();
    }
    return;
  }
  // A non-interactive run is not started while an interactive batch is active, although its
  // options were already saved.
  if (ibpActive_) return;
  StartBatchRun(selection, record, batchOnlyStart);
}

// Fills WebUserID and WebGallery from the choose-batch sharing window; returns false, leaving the
// options untouched, unless that window reports success.
bool TMainForm::ChooseBatchAccount(TBatchProcOptions& options) {
  TSaveToWebForm::TSetup setup;
  setup.Connection = SharingConnectionFrom(settings_.Options);
  setup.UserID = settings_.Options.SharingUserID;
  setup.StoreUserID = [this](const std::string& userID) { StoreSharingUserID(userID); };
  TSaveToWebForm window(TSaveToWebForm::kModeChooseBatch, std::move(setup), this);
  window.exec();
  if (!window.Success()) return false;
  options.WebUserID = window.UserID();
  options.WebGallery = window.GalleryID();
  return true;
}

void TMainForm::StartBatchRun(const QStringList& files, const TBatchProcOptions& options,
                              bool batchOnlyStart) {
  auto entry = std::make_unique<TBatchRunEntry>();
  auto* window = new TBatchProgressForm(this);
  entry->Window = window;
  entry->MainState = windowState();
  // The guarded pointer becomes null if the progress window is deleted, so late progress reports
  // from the run do not reach a destroyed window.
  QPointer<TBatchProgressForm> watched = window;
  entry->Run = std::make_unique<TBatchProcess>(
      ToStdPaths(files), options, settings_.Options, QtMainThreadInvoker(this),
      [this](TBatchProcess& run) { ShowBatchStatus(run.Progress().OverallPercent); },
      [watched](TBatchProcess& run) {
        if (watched) watched->UpdateProgress(run);
      });
  window->SetRun(entry->Run.get());
  window->SetMainWindowState(entry->MainState);
  TBatchProcess* run = entry->Run.get();
  batchRuns_.push_back(std::move(entry));
  // The polling timer is created once and restarted for each new run; CheckBatchRuns stops it when
  // no run is left.
  if (batchClock_ == nullptr) {
    batchClock_ = new QTimer(this);
    batchClock_->setInterval(kBatchClockMs);
    connect(batchClock_, &QTimer::timeout, this, &TMainForm::CheckBatchRuns);
  }
  batchClock_->start();
  run->SetPriority(settings_.Options.ComprPriority);
  run->Start();
  UpdateCommands();

  switch (options.UIMode) {
    // Minimised mode shrinks the main window and shows the progress window without blocking.
    case kModeMinimized:
      showMinimized();
      window->show();
      break;
    case kModeBackground:
      // A background run from the main window shows no progress window at all.
      if (!batchOnlyStart) break;
      // The batch-only start has no other window: its run shows minimised until it ends.
      window->setWindowState(Qt::WindowMinimized);
      window->exec();
      break;
    default:
      window->exec();
      break;
  }
}

void TMainForm::CheckBatchRuns() {
  for (std::size_t i = 0; i < batchRuns_.size(); ++i) {
    if (!batchRuns_[i]->Run->Finished()) continue;
    // The entry is taken out of the list before its handler runs, so a tick that comes while the
    // handler shows a dialog does not end it a second time.
    std::unique_ptr<TBatchRunEntry> entry = std::move(batchRuns_[i]);
    batchRuns_.erase(batchRuns_.begin() + static_cast<std::ptrdiff_t>(i));
    EndBatchRun(std::move(entry));
    return;  // the list may have changed meanwhile; the next tick looks again
  }
  if (batchRuns_.empty() && batchClock_ != nullptr) batchClock_->stop();
}

// The end-of-run handler: runs on the main thread once the worker has left its loop.
void TMainForm::EndBatchRun(std::unique_ptr<TBatchRunEntry> entry) {
  TBatchProcess& run = *entry->Run;
  // Waits for the worker thread before the results are read.
  run.Wait();
  if (entry->Window) entry->Window->repaint();
  UpdateCommands();
  if (!run.Options().WebUserID.empty()) StoreSharingUserID(run.Options().WebUserID);
  if (!closing_ && run.ErrorCount() > 0) {
    TLogForm log(this, run);
    log.exec();
  }
  // Puts the main window back into the state recorded when the run started, undoing the minimised
  // mode.
  setWindowState(entry->MainState);
  if (entry->Window) {
    // The run is detached from its window before the window closes, because the entry and its run
    // are destroyed when this function returns.
    entry->Window->SetRun(nullptr);
    entry->Window->hide();
    entry->Window->close();
  }
  UpdateStatusPanels();
  // The account window appears only if some file succeeded; for example, 5 files with 2 errors
  // leave 3, so it shows.
  if (!closing_ && run.Options().ToWeb && run.FileCount() - run.ErrorCount() > 0) {
    TSaveToWebForm::TSetup setup;
    setup.Connection = SharingConnectionFrom(settings_.Options);
    setup.UserID = settings_.Options.SharingUserID;
    TSaveToWebForm account(TSaveToWebForm::kModeShowAccount, std::move(setup), this);
    account.exec();
  }
}

void TMainForm::ShowBatchStatus(int overallPercent) {
  // The status bar follows the newest run while no picture's own work shows there.
  if (ActiveImage() == nullptr && !batchRuns_.empty())
    progressPanel_->ShowProgress(QStringLiteral("Batch Processing"), overallPercent);
}

bool TMainForm::CloseBatchWindows() {
  // While this flag is set, EndBatchRun skips its log and account dialogs.
  closing_ = true;
  for (const std::unique_ptr<TBatchRunEntry>& entry : batchRuns_) {
    // Closing a window may ask the user whether to stop its run.
    if (entry->Window) entry->Window->close();
  }
  // A run whose window the user kept (No to the question) keeps the main window open.
  for (const std::unique_ptr<TBatchRunEntry>& entry : batchRuns_) {
    if (!entry->Run->Finished() && !(entry->Window && entry->Window->StopRequested())) {
      closing_ = false;
      return false;
    }
  }
  // Every remaining run was asked to end: wait for them, handling their last reports.
  ProcessEventsUntil([this] {
    CheckBatchRuns();
    return batchRuns_.empty();
  });
  return true;
}

void TMainForm::StopBatchRuns() {
  // Asks every run to stop, then spins the event loop until all have finished. The entries are
  // then dropped without EndBatchRun, so no log or account window appears.
  for (const std::unique_ptr<TBatchRunEntry>& entry : batchRuns_) entry->Run->RequestStop();
  ProcessEventsUntil([this] {
    for (const std::unique_ptr<TBatchRunEntry>& entry : batchRuns_) {
      if (!entry->Run->Finished()) return false;
    }
    return true;
  });
  for (const std::unique_ptr<TBatchRunEntry>& entry : batchRuns_) {
    if (entry->Window) entry->Window->SetRun(nullptr);
  }
  batchRuns_.clear();
}

}  // namespace qvl
