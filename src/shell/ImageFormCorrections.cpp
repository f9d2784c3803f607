// TImageForm's side of the corrections: the runs that perform pending tone corrections on the
// source picture or preview the correction being edited, and Apply.
#include <utility>

#include <QTimer>
#include "engine/JobSnapshot.h"
#include "imaging/PendingCorrection.h"
#include "shell/ImageForm.h"
#include "shell/MainThreadCalls.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"

namespace qvl {

bool TImageForm::CorrectionPending() const { return PreviewPending(image_.Modifications.Entry(0)); }

int TImageForm::NextRunIndex() const {
  const TModifyImage& list = image_.Modifications;
  const int pending = NextPendingModification(list);
  if (pending > 0 && IsToneCorrection(list.Entry(pending).ModifyType)) return pending;
  return interfaceMode_ == kModeCorrection ? 0 : -1;
}

void TImageForm::ModificationEnded(bool stopped) {
  if (!stopped && changeCounter_ > 0) --changeCounter_;
  forceNow_ = false;
  busy_ = false;
  percent_ = 0;
  stopped_ = stopped;
  TModifyImage& list = image_.Modifications;
  // The job read the source picture and made its own copy, so the views painted meanwhile.
  TBitmap corrected = engine_ ? HandBackModification(engine_->Job(), runIndex_, image_) : TBitmap();
  if (runIndex_ == 0) {
    const bool show = interfaceMode_ == kModeCorrection && CorrectionPending();
    ShowPreview(show ? std::move(corrected) : TBitmap());
  } else if (runIndex_ <= list.Count() && list.Entry(runIndex_).Applied != 0 &&
             !corrected.Empty()) {
    TakeCorrectedSource(std::move(corrected));
    // The compression (or the preview) follows on the corrected source at once; the entry
    // was waiting in the current edit state, which now holds it done.
    forceNow_ = true;
    AmendEdit();
    CountChange(true);
  } else {
    // The correction failed (memory): no retry until the next change.
    stopped_ = true;
    QTimer::singleShot(0, this,
                       [this] { ShowWarning(this, QString::fromLatin1(kNotEnoughResources)); });
  }
  RefreshStatus();
  Notify(TImageHost::kChanged);
  emit RunFinished();
}

void TImageForm::ShowPreview(TBitmap corrected) {
  previewBitmap_ = std::move(corrected);
  previewPicture_ = previewBitmap_.Empty() ? QImage() : BitmapView(previewBitmap_);
  ShowPictures();
}

void TImageForm::TakeCorrectedSource(TBitmap corrected) {
  TakeSourcePicture(std::move(corrected));
  image_.SetSourceBitmap(&source_);
  ShowPictures();
  views_->SetZoom(views_->Zoom());
}

bool TImageForm::ApplyCorrection() {
  ProcessEventsUntil([this] { return !busy_; });
  if (!CorrectionPending() || changeCounter_ > 0 || previewBitmap_.Empty()) return false;
  image_.Modifications.PushPreview();
  TakeCorrectedSource(std::exchange(previewBitmap_, TBitmap()));
  previewPicture_ = QImage();
  ShowPictures();
  RefreshStatus();
  MarkChanged(true);
  return true;
}

}  // namespace qvl
