// TImageForm's replay of the modifications that wait in its list (a loaded profile brings
// them): rotations, resamples and quick resizes before the run that compresses, and crop and
// red-eye entries handed to their tools.
#include <memory>
#include <utility>

#include "imaging/PendingCorrection.h"
#include "imaging/ResizeRequest.h"
#include "shell/ImageForm.h"

namespace qvl {

bool TImageForm::ReplayPendingSteps() {
  TModifyImage& list = image_.Modifications;
  const TDeferredTools deferred = TakeDeferredTools(list);
  CropRequested |= deferred.Crop;
  RedEyesRequested |= deferred.RedEyes;
  // What the replay did stands in the current undo state, which asked for it.
  bool replayed = deferred.Any();
  for (int i = NextPendingModification(list); i > 0; i = NextPendingModification(list)) {
    TModifyEntry& entry = list.Entry(i);
    if (IsToneCorrection(entry.ModifyType)) break;  // the run performs it
    if (entry.ModifyType == kModRotate) {
      if (!TurnPicture(entry.Value1)) {
        changeCounter_ = 0;  // no retry until the next change
        return true;
      }
    } else if (entry.ModifyType == kModResample &&
               !ResizeIsIdentity(image_.ResizeRequest, source_.Width(), source_.Height())) {
      // The picture comes back to this window, which then compresses; a run that fails or
      // is stopped waits for the next change.
      if (replayed) AmendEdit();
      changeCounter_ = 0;
      StartResample(image_.ResizeRequest, [](TImageForm& self, TBitmap picture) {
        self.TakeReplayedResample(std::move(picture));
      });
      return true;
    }
    // A quick resize only ever opens a new window, and a same-size resample does nothing.
    entry.Applied = 1;
    replayed = true;
  }
  if (replayed) AmendEdit();
  const int next = NextPendingModification(list);
  if (!deferred.Any() || next > 0) return false;
  // Only the tools' work is left: the clock opens them.
  changeCounter_ = 0;
  forceNow_ = false;
  RefreshStatus();
  Notify(TImageHost::kChanged);
  return true;
}

void TImageForm::TakeReplayedResample(TBitmap picture) {
  ReplaceSource(std::move(picture));
  if (const int step = image_.Modifications.FindModifier(kModResample); step > 0)
    image_.Modifications.Entry(step).Applied = 1;
  ShowPictures();
  views_->SetZoom(views_->Zoom());
  RefreshStatus();
  AmendEdit();
  forceNow_ = true;
  CountChange(true);
}

void TImageForm::AmendEdit() {
  if (history_.Empty()) return;
  TEditSnapshot state = TakeEditSnapshot(image_, &history_.Current());
  state.Picture = std::make_shared<const TBitmap>(source_.Clone());
  history_.Amend(std::move(state));
}

}  // namespace qvl
