// The main window's correction commands: the Modify commands that open a correction panel,
// Apply, and what a choice in the correction panel does to the interface mode.
#include <QAction>
#include <QToolBar>

#include "imaging/ModifyImage.h"
#include "shell/CorrectionPanels.h"
#include "shell/ImageForm.h"
#include "shell/MainForm.h"

namespace qvl {

void TMainForm::ConnectCorrectionPanels() {
  connect(corr_, &TCorrectionPanels::CorrectionChosen, this, &TMainForm::CorrectionChosen);
  connect(corr_, &TCorrectionPanels::SwitchModesClicked, this, [this](bool correction) {
    SetInterfaceMode(correction ? kModeCorrection : kModeCompression);
  });
  connect(corr_, &TCorrectionPanels::PreviewEdited, this, [this] { UpdateCommands(); });
}

void TMainForm::ModifyCommand(int kind) {
  corr_->Choose(kind);
  SetInterfaceMode(kModeCorrection);
  QToolBar* toolbar = Toolbar("CorrectionToolbar");
  toolbar->show();
  SetPanelCollapsed("CorrectionToolbar", false);
}

// Rotation and Quick Resize are used from either mode; the other entries need the Correction
// mode, unless the program chose them or the picture is kept Lossless.
void TMainForm::CorrectionChosen(int kind, bool byUser) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  form->SetTool(kToolMove);
  const bool anyMode = kind == kModRotate || kind == kModQuickResize;
  if (byUser && !anyMode && form->Image().CompressionMode != kModeLossless)
    SetInterfaceMode(kModeCorrection);
  UpdateCommands();
}

void TMainForm::EditApply() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  if (form->GeometryPending()) {
    ApplyGeometryTool();
    return;
  }
  if (!form->ApplyCorrection()) return;
  corr_->RefreshChoice();
  if (settings_.Options.AutoComprOnAccept) SetInterfaceMode(kModeCompression);
  UpdateCommands();
}

}  // namespace qvl
