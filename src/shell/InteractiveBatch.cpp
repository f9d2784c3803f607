// The interactive batch of the main window: the selected pictures open one at a time in an
// image window with the batch profile; Next saves the result under its batch name and opens the
// following picture, Skip moves on without saving, Stop ends the run.
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "batch/ResultName.h"
#include "engine/ProfileFile.h"
#include "shell/CompressionPanels.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"

namespace qvl {

namespace {

// Commands that the run hides, and those it only switches off (their availability rules ask
// whether a run is active).
constexpr const char* kHiddenDuringRun[] = {"FileOpenAction", "FileSaveAction", "FileSaveAsAction",
                                            "FileSaveToWebAction", "FileCloseAction"};
constexpr const char* kShownDuringRun[] = {"FileIBPNextAction", "FileIBPSkipAction",
                                           "FileIBPStopAction"};

}  // namespace

void TMainForm::StartInteractiveBatch() {
  SetInterfaceMode(kModeCompression);
  ibpActive_ = true;
  ibpPosition_ = 0;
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
      // A result that could not be written keeps its window, so that nothing is lost unseen.
      if (!form->Save(form->BatchDestination())) return;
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
