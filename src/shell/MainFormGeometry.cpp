// The main window's geometry commands: the three quarter and half turns, and the Rotate, Crop
// and Red Eyes panels of the correction toolbar with the crop frame and red-eye marks they
// start on the active window, and Apply for the frame and the marks.
#include <QMdiSubWindow>

#include "imaging/ModifyImage.h"
#include "shell/CorrectionPanels.h"
#include "shell/GeometryPanels.h"
#include "shell/MainForm.h"

namespace qvl {

void TMainForm::CreateGeometryPanels() {
  corr_->AddPanel(kModRotate,
                  new TRotatePanel(Action("ModifyRot90RAction"), Action("ModifyRot90LAction"),
                                   Action("ModifyRot180Action"), nullptr));
  cropPanel_ = new TCropPanel;
  corr_->AddPanel(kModCrop, cropPanel_);
  redEyePanel_ = new TRedEyePanel;
  corr_->AddPanel(kModRedEyes, redEyePanel_);
  connect(redEyePanel_, &TRedEyePanel::RadiusChanged, this,
          [this](int radius) { settings_.Options.RedEyeRadius = radius; });
}

namespace {

void Maximise(TImageForm& form) {
  if (auto* window = qobject_cast<QMdiSubWindow*>(form.parentWidget())) window->showMaximized();
}

}  // namespace

void TMainForm::StartCropTool(TImageForm& form) {
  Maximise(form);
  const ProgramOptions& o = settings_.Options;
  form.BeginCrop(TCropMemory{o.CropAspect, o.CropWidth, o.CropHeight});
  cropPanel_->SetForm(&form);
}

void TMainForm::StartRedEyeTool(TImageForm& form) {
  Maximise(form);
  form.BeginRedEyes();
  redEyePanel_->SetRadius(settings_.Options.RedEyeRadius);
  redEyePanel_->SetForm(&form);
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
  if (crop) {
    settings_.Options.CropAspect = static_cast<std::uint8_t>(remembered.CropAspect);
    settings_.Options.CropWidth = remembered.CropWidth;
    settings_.Options.CropHeight = remembered.CropHeight;
  }
  // After a crop the window always returns to compressing; otherwise when the user asked so.
  if (crop || settings_.Options.AutoComprOnAccept) SetInterfaceMode(kModeCompression);
  UpdateCommands();
}

void TMainForm::DeleteSelections(bool all) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  if (form->RedEyes().Active()) {
    form->RedEyes().DeleteMarks(all);
    form->RefreshStatus();
  } else if (all) {
    form->Selections().DeleteAll();
  } else {
    form->Selections().DeleteLast();
  }
  UpdateCommands();
}

void TMainForm::HideSelections(bool hidden) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  form->Selections().SetHidden(hidden);
  if (form->RedEyes().Active()) redEyePanel_->Preview->update();
}

// Leaving the Correction mode drops a frame or marks not applied.
void TMainForm::EndGeometryTools() {
  cropPanel_->SetForm(nullptr);
  redEyePanel_->SetForm(nullptr);
}

}  // namespace qvl
