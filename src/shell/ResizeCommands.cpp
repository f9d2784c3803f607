// The main window's resizing commands: the resize window, the resolution window and the quick
// resize, and the new window that each resampled picture opens in.
#include <QMessageBox>

#include "engine/JPEGProfile.h"
#include "settings/SettingKeys.h"
#include "shell/CompressionPanels.h"
#include "shell/CorrectionPanels.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxes.h"
#include "shell/QuickResizePanel.h"
#include "shell/ResizeForm.h"
#include "shell/ResolutionForm.h"

namespace qvl {

namespace {

constexpr char kQuickResizeInfo[] =
    "This Quick Resize panel allows you\r\nto reduce picture dimensions.\r\nThe max size means "
    "the maximum size\r\nin pixels for the resulting image.\r\n\r\nThe resized image opens a new "
    "image\r\nwindow. This makes it possible returning\r\nto the original picture to resize it "
    "again\r\nwith other options.\r\n\r\nThe full set of resizing options is\r\navailable in the "
    "Resize Image dialog\r\n(Edit > Resize...  main menu item)\r\n";
constexpr char kQuickResizeInfoValue[] = "ResizeInfo";

bool ResolutionInProfile(const TJPEGImage& image) {
  return (image.MatchMask & kMatchResolution) != 0;
}

void SetResolution(TJPEGImage& image, int horzDPI, int vertDPI, bool inProfile) {
  image.XDensity = horzDPI;
  image.YDensity = vertDPI;
  image.DensityUnit = 1;  // dots per inch
  // Only the resolution bit is set or cleared; the other bits of the match mask stay as they were.
  image.MatchMask = inProfile ? image.MatchMask | kMatchResolution
                              : image.MatchMask & ~std::uint32_t{kMatchResolution};
}

}  // namespace

void TMainForm::CreateQuickResizePanel() {
  // Made without a parent and handed to the correction panels through AddPanel.
  quickResize_ = new TQuickResizePanel(nullptr);
  quickResize_->setObjectName(QStringLiteral("QuickResizePanel"));
  corr_->AddPanel(kModQuickResize, quickResize_);
  // A changed size can change whether Apply does anything, so the command states are evaluated
  // again.
  connect(quickResize_, &TQuickResizePanel::ChoiceChanged, this, [this] { UpdateCommands(); });
}

void TMainForm::UpdateQuickResize(const TCommandState& state) {
  quickResize_->setEnabled(state.Image && !state.Lossless && !state.Busy &&
                           !state.InteractiveBatch);
}

bool TMainForm::QuickResizeApplies(const TImageForm& form) const {
  // The panel's choice counts only when the image's first modification entry is the quick resize,
  // and then only if that choice would reduce the source bitmap's size.
  return form.Image().Modifications.Entry(0).ModifyType == kModQuickResize &&
         quickResize_->Applies(form.SourceBitmap().Width(), form.SourceBitmap().Height());
}

TImageForm* TMainForm::OpenResampled(TImageForm& from, TBitmap picture, const TModifyEntry& step) {
  TImageForm* form = CreateImageForm();
  // A window that fails to load the picture is removed again and null is returned, so the controls
  // are refilled only for a working window.
  if (!form->LoadResampled(from, std::move(picture), step)) {
    RemoveFailedForm(form);
    return nullptr;
  }
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
  return form;
}

void TMainForm::EditResize() {
  TImageForm* form = ActiveImage();
  if (form == nullptr || form->Busy()) return;
  TJPEGImage& image = form->Image();
  // The dialog starts from the source bitmap's pixel size and the image's current densities.
  TResizeForm window(form->SourceBitmap().Width(), form->SourceBitmap().Height(), image.XDensity,
                     image.YDensity, ResolutionInProfile(image), Settings(), this);
  if (window.exec() != QDialog::Accepted) return;
  // The chosen resolution is written into this image's own data before resampling starts.
  SetResolution(image, window.HorzDPI(), window.VertDPI(), window.ProfileFlag());
  TModifyEntry step;
  step.ModifyType = kModResample;
  // The callback receives the resampled picture and opens it in a new window, recorded with a
  // plain resample step.
  form->StartResample(window.Request(), [this, step](TImageForm& from, TBitmap picture) {
    OpenResampled(from, std::move(picture), step);
  });
  UpdateCommands();
}

void TMainForm::OptResolution() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  TJPEGImage& image = form->Image();
  TResolutionForm window(image.XDensity, image.YDensity, ResolutionInProfile(image), this);
  if (window.exec() != QDialog::Accepted) return;
  SetResolution(image, window.HorzDPI(), window.VertDPI(), window.ProfileFlag());
  form->MarkChanged(true);
  UpdateCommands();
}

void TMainForm::ExplainQuickResize() {
  // The explanation is offered at most once for this main window object; the settings value name
  // is passed along with it.
  if (quickResizeExplained_) return;
  quickResizeExplained_ = true;
  ShowCheckMessage(this, Settings(), QString::fromLatin1(kQuickResizeInfo), kButtonsOK,
                   QMessageBox::Information, kQuickResizeInfoValue);
}

bool TMainForm::ApplyQuickResize() {
  TImageForm* form = ActiveImage();
  if (form == nullptr || form->Busy() || !QuickResizeApplies(*form)) return false;
  // The choice is stored and then read back into the panel; when a list entry is used, the typed
  // field is reset to the last stored typed size.
  settings_.Options.QResizeIndex = quickResize_->StoredIndex();
  if (quickResize_->UsesTypedSize()) settings_.Options.QResizeSize = quickResize_->TypedSize();
  quickResize_->SetChoice(settings_.Options.QResizeIndex, settings_.Options.QResizeSize);
  const int maxSize = quickResize_->MaxSize();
  TModifyEntry step;
  step.ModifyType = kModQuickResize;
  // The step records the list entry without the typed flag, the typed size and whether it was
  // used: a stored 107 gives Value1 7 and Value3 1.
  step.Value1 = settings_.Options.QResizeIndex % kQuickResizeTypedFlag;
  step.Value2 = quickResize_->TypedSize();
  step.Value3 = quickResize_->UsesTypedSize() ? 1 : 0;
  // The request combines the maximum size with the image's own resize request, and the result
  // reports whether resampling started.
  const bool started = form->StartResample(QuickResizeRequest(maxSize, form->Image().ResizeRequest),
                                           [this, step](TImageForm& from, TBitmap picture) {
                                             OpenResampled(from, std::move(picture), step);
                                           });
  UpdateCommands();
  return started;
}

}  // namespace qvl
