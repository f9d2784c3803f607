// The main window's geometry commands: the three quarter and half turns, Crop and Remove Red
// Eyes with their panel toolbar, and Apply for the crop frame and the red-eye marks.
#include <QMdiSubWindow>
#include <QStackedWidget>
#include <QToolBar>

#include "shell/GeometryPanels.h"
#include "shell/MainForm.h"

namespace qvl {

void TMainForm::CreateGeometryPanels() {
  auto* toolbar = new QToolBar(QStringLiteral("Crop / Red Eyes"), this);
  toolbar->setObjectName(QStringLiteral("GeometryToolbar"));
  toolbar->setFloatable(true);
  toolbar->setMovable(true);
  geometryPages_ = new QStackedWidget(toolbar);
  cropPanel_ = new TCropPanel(geometryPages_);
  redEyePanel_ = new TRedEyePanel(geometryPages_);
  geometryPages_->addWidget(cropPanel_);
  geometryPages_->addWidget(redEyePanel_);
  toolbar->addWidget(geometryPages_);
  addToolBar(Qt::BottomToolBarArea, toolbar);
  toolbar->hide();
  connect(cropPanel_, &TCropPanel::ApplyRequested, this, &TMainForm::EditApply);
  connect(redEyePanel_, &TRedEyePanel::ApplyRequested, this, &TMainForm::EditApply);
  connect(redEyePanel_, &TRedEyePanel::RadiusChanged, this,
          [this](int radius) { settings_.Options.RedEyeRadius = radius; });
}

// Correction mode on the active window, maximised, with the panel of `page` on screen; null
// when there is no window or it is Lossless.
TImageForm* TMainForm::StartGeometryTool(QWidget* page) {
  TImageForm* form = ActiveImage();
  if (form == nullptr || form->Image().CompressionMode == kModeLossless) return nullptr;
  SetInterfaceMode(kModeCorrection);
  if (auto* window = qobject_cast<QMdiSubWindow*>(form->parentWidget())) window->showMaximized();
  geometryPages_->setCurrentWidget(page);
  Toolbar("GeometryToolbar")->show();
  return form;
}

void TMainForm::EditCrop() {
  TImageForm* form = StartGeometryTool(cropPanel_);
  if (form == nullptr) return;
  const ProgramOptions& o = settings_.Options;
  form->BeginCrop(TCropMemory{o.CropAspect, o.CropWidth, o.CropHeight});
  cropPanel_->SetForm(form);
  UpdateCommands();
}

void TMainForm::RemoveRedEyes() {
  TImageForm* form = StartGeometryTool(redEyePanel_);
  if (form == nullptr) return;
  form->BeginRedEyes();
  redEyePanel_->SetRadius(settings_.Options.RedEyeRadius);
  redEyePanel_->SetForm(form);
  UpdateCommands();
}

void TMainForm::RotateImage(int code) {
  if (TImageForm* form = ActiveImage()) form->Rotate(code);
  UpdateCommands();
}

void TMainForm::ApplyGeometryTool() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  const bool crop = form->CropFrame().Active();
  const TCropMemory remembered = crop ? form->CropFrame().State().Remembered() : TCropMemory();
  if (!form->ApplyGeometry()) return;
  cropPanel_->SetForm(nullptr);
  redEyePanel_->SetForm(nullptr);
  Toolbar("GeometryToolbar")->hide();
  if (crop) {
    settings_.Options.CropAspect = static_cast<std::uint8_t>(remembered.CropAspect);
    settings_.Options.CropWidth = remembered.CropWidth;
    settings_.Options.CropHeight = remembered.CropHeight;
  }
  // After a crop the window always returns to compressing; otherwise when the user asked so.
  if (crop || settings_.Options.AutoComprOnAccept) SetInterfaceMode(kModeCompression);
  UpdateCommands();
}

// Leaving the Correction mode drops a frame or marks not applied, with their panel.
void TMainForm::EndGeometryTools() {
  cropPanel_->SetForm(nullptr);
  redEyePanel_->SetForm(nullptr);
  Toolbar("GeometryToolbar")->hide();
}

}  // namespace qvl
