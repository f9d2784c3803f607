// The main window's correction commands: the Modify commands that open a correction panel,
// Apply, and what a choice in the correction panel does to the interface mode and the tool.
#include <QAction>
#include <QScreen>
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
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  corr_->Choose(kind);
  SetInterfaceMode(kModeCorrection);
  SetPanelCollapsed("CorrectionToolbar", false);
  ShowToolbar(*Toolbar("CorrectionToolbar"));
}

void TMainForm::ShowToolbar(QToolBar& toolbar) {
  toolbar.show();
  if (toolbar.isFloating()) {
    const QScreen* screen = toolbar.screen();
    const QRect shown = toolbar.frameGeometry();
    if (screen != nullptr &&
        !screen->availableGeometry().adjusted(-10, -10, 10, 10).contains(shown)) {
      const QRect window = frameGeometry();
      const int bottomDock = mapToGlobal(QPoint(0, centralWidget()->geometry().bottom())).y();
      toolbar.move(window.center().x() - shown.width() / 2, bottomDock - 10 - shown.height());
    }
    return;
  }
  if (width() - toolbar.x() >= toolbar.width() / 2 + 50) return;
  const Qt::ToolBarArea area = toolBarArea(&toolbar);
  removeToolBar(&toolbar);
  addToolBarBreak(area);
  addToolBar(area, &toolbar);
  toolbar.show();
}

// Rotation and Quick Resize are used from either mode; the other entries need the Correction
// mode, unless the program chose them or the picture is kept Lossless. The mode switch chooses
// the entry again as the program, which starts the entry's tool.
void TMainForm::CorrectionChosen(int kind, bool byUser) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  form->SetTool(kToolMove);
  const bool anyMode = kind == kModRotate || kind == kModQuickResize;
  const bool lossless = form->Image().CompressionMode == kModeLossless;
  if (byUser && !anyMode && !lossless) SetInterfaceMode(kModeCorrection);
  if (interfaceMode_ == kModeCorrection && !lossless) {
    if (kind == kModCrop && !form->CropFrame().Active()) StartCropTool(*form);
    if (kind == kModRedEyes && !form->RedEyes().Active()) StartRedEyeTool(*form);
  }
  if (kind == kModQuickResize && byUser) ExplainQuickResize();
  UpdateCommands();
}

void TMainForm::EditApply() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  if (form->GeometryPending()) {
    ApplyGeometryTool();
    return;
  }
  if (corr_->CurrentKind() == kModQuickResize) {
    ApplyQuickResize();
    return;
  }
  if (!form->ApplyCorrection()) return;
  corr_->RefreshChoice();
  if (settings_.Options.AutoComprOnAccept) SetInterfaceMode(kModeCompression);
  UpdateCommands();
}

}  // namespace qvl
