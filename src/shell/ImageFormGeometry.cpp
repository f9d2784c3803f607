// TImageForm's geometry edits: quarter turns (lossless on the source JPEG in Lossless mode),
// the crop frame and red-eye marks of the Correction mode, and baking them into the source.
#include <string>

#include "base/Orientation.h"
#include "engine/JPEGLossless.h"
#include "imaging/Overlays.h"
#include "shell/EnhScrollBox.h"
#include "shell/ImageForm.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"

namespace qvl {

namespace {

// The turn that undoes `code`.
int InverseTurn(int code) {
  return code == kRotateClockwise          ? kRotateCounterClockwise
         : code == kRotateCounterClockwise ? kRotateClockwise
                                           : code;
}

}  // namespace

// Turns the source JPEG's bytes and decodes them again as the source picture; false after
// showing why it failed.
bool TImageForm::TurnSourceJPEG(int code) {
  WaitIdle();  // a running job reads the source JPEG in place
  TModifyEntry turn;
  turn.ModifyType = kModRotate;
  turn.Value1 = code;
  std::string error;
  if (!LosslessTransform(image_, turn, true, &error)) {
    ShowWarning(this, QString::fromStdString(error));
    return false;
  }
  try {
    DecodeSourceJPEG();
  } catch (const std::exception& failure) {
    busy_ = false;
    ShowWarning(this, QString::fromUtf8(failure.what()));
    return false;
  }
  sourceJPEGTurn_ = ComposeRotation(sourceJPEGTurn_, code);
  return true;
}

// Lossless mode re-encodes the source JPEG's bytes, so they are first given the turns that
// the picture took outside that mode.
void TImageForm::BringSourceJPEGToPicture() {
  if (!sourceJPEG_ || sourceJPEGTurn_ == pictureTurn_) return;
  const int code = ComposeRotation(InverseTurn(sourceJPEGTurn_), pictureTurn_);
  if (TurnSourceJPEG(code)) ShowPictures();
}

bool TImageForm::Rotate(int code) {
  if (busy_ || source_.Empty() || code < kRotateClockwise || code > kRotateHalf) return false;
  // A crop frame or red-eye marks belong to the picture as it stood; they go unapplied.
  if (cropTool_.Active() || redEyeTool_.Active()) SetTool(kToolMove);
  if (!TurnPicture(code)) return false;
  image_.Modifications.ClearPreviewValues();
  image_.Modifications.AddModifier(kModRotate, code, 0, 0, true, false);
  RefreshStatus();
  if (interfaceMode_ == kModeCompression) forceNow_ = true;
  MarkChanged(true);
  return true;
}

bool TImageForm::TurnPicture(int code) {
  if (image_.CompressionMode == kModeLossless && sourceJPEG_) {
    if (!TurnSourceJPEG(code)) return false;
  } else {
    TakeSourcePicture(RotateBitmap(DescribeBitmap(source_), code));
    facts_.Width = source_.Width();
    facts_.Height = source_.Height();
  }
  pictureTurn_ = ComposeRotation(pictureTurn_, code);
  if (!resultBitmap_.Empty()) {
    resultBitmap_ = RotateBitmap(DescribeBitmap(resultBitmap_), code);
    resultPicture_ = BitmapView(resultBitmap_);
  }
  image_.SetSourceBitmap(&source_);
  for (auto& overlay : image_.OverlayList)
    overlay->Flags |= kOverlayAppearanceChanged | kOverlayPositionChanged;
  ShowPictures();
  views_->SetZoom(views_->Zoom());
  return true;
}

void TImageForm::BeginCrop(const TCropMemory& memory) {
  SetTool(kToolCrop);
  views_->Result()->viewport()->setMouseTracking(true);
  Fit();
  cropTool_.Begin(source_.Width(), source_.Height(), image_.XDensity, image_.YDensity, memory);
  RefreshStatus();
}

void TImageForm::BeginRedEyes() {
  SetTool(kToolRedEye);
  Fit();
  redEyeTool_.Begin(source_);
  ShowPictures();
}

bool TImageForm::GeometryPending() const { return cropTool_.Active() || redEyeTool_.HasMarks(); }

void TImageForm::ReplaceSource(TBitmap bitmap) {
  TakeSourcePicture(std::move(bitmap));
  facts_.Width = source_.Width();
  facts_.Height = source_.Height();
  image_.SetSourceBitmap(&source_);
  // The result of the old picture no longer matches it; the next run makes a new one.
  resultBitmap_ = TBitmap();
  resultPicture_ = QImage();
  for (auto& overlay : image_.OverlayList)
    overlay->Flags |= kOverlayAppearanceChanged | kOverlayPositionChanged;
}

bool TImageForm::ApplyGeometry() {
  if (busy_ || !GeometryPending()) return false;
  TModifyEntry& step = image_.Modifications.Preview();
  step = TModifyEntry();
  if (cropTool_.Active()) {
    const TCropState& crop = cropTool_.State();
    step.ModifyType = kModCrop;
    step.Value1 = crop.Aspect();
    step.Value2 = crop.Units();
    step.Value3 = crop.StoredWidth();
    step.Value4 = crop.StoredHeight();
    TBitmap cut = crop.ApplyCrop(source_);
    cropTool_.End();
    ReplaceSource(std::move(cut));
  } else {
    step.ModifyType = kModRedEyes;
    step.Value1 = static_cast<std::int32_t>(redEyeTool_.Marks().size());
    TBitmap corrected = redEyeTool_.Result().Clone();
    redEyeTool_.End();
    ReplaceSource(std::move(corrected));
  }
  image_.Modifications.PushPreview();
  SetTool(kToolMove);
  ShowPictures();
  Fit();
  RefreshStatus();
  forceNow_ = true;
  MarkChanged(true);
  return true;
}

}  // namespace qvl
