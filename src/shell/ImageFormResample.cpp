// TImageForm's resampling: a run of the resampling thread over the source picture, with its
// progress in the main window and Stop, and the window that opens with the resampled picture.
#include <QTimer>
#include <memory>
#include <utility>

#include "engine/JPEGProfile.h"
#include "engine/PictureLimits.h"
#include "imaging/ResampleProc.h"
#include "shell/ImageForm.h"
#include "shell/MainThreadCalls.h"
#include "shell/MessageBoxes.h"

namespace qvl {

bool TImageForm::StartResample(const TResizeRecord& request, TResampledReceiver receiver) {
  if (busy_ || source_.Empty()) return false;
  image_.ResizeRequest = request;
  const TSize target = ComputeTargetSize(request, source_.Width(), source_.Height());
  try {
    if (target.Width < 1 || target.Height < 1) throw EQvlError(kNotEnoughResources);
    // The picture the new window holds obeys the limit every picture read obeys.
    CheckPictureMemory(target.Width, target.Height, PixelBytes(target.Width, target.Height, 3),
                       image_.MaxPictureBytes);
    resampler_.reset();  // the last run has ended; its thread is joined here
    resampled_ = TBitmap(target.Width, target.Height);
  } catch (const EQvlError& error) {  // the limit, naming the size
    resampled_ = TBitmap();
    ShowWarning(this, QString::fromUtf8(error.what()));
    return false;
  } catch (const std::exception&) {  // no memory for the new picture
    resampled_ = TBitmap();
    ShowWarning(this, QString::fromLatin1(kNotEnoughResources));
    return false;
  }
  resampledReceiver_ = std::move(receiver);
  busy_ = true;
  busyKind_ = kBusyResampling;
  percent_ = 0;
  try {
    resampler_ = std::make_unique<TResampleEngine>(
        source_, resampled_, request.Method, request.Fidelity,
        [this](TResampleEngine&, TWorkStage, int percent) {
          percent_ = percent;
          Notify(TImageHost::kProgress);
        },
        [this](TResampleEngine&) { ResampleEnded(); }, QtMainThreadInvoker(this));
  } catch (const std::exception&) {
    busy_ = false;
    resampled_ = TBitmap();
    ShowWarning(this, QString::fromLatin1(kNotEnoughResources));
    return false;
  }
  emit RunStarted();
  Notify(TImageHost::kChanged);
  return true;
}

// Runs on the window thread while the resampling thread waits for it: the engine is freed
// later, and the picture goes to its receiver once this call has returned.
void TImageForm::ResampleEnded() {
  const bool stopped = resampler_->Cancelled();
  const bool failed = resampler_->Failed();
  busy_ = false;
  percent_ = 0;
  if (stopped) {
    forceNow_ = false;
    stopped_ = true;
  }
  Notify(TImageHost::kChanged);
  emit RunFinished();
  TBitmap picture = std::exchange(resampled_, TBitmap());
  TResampledReceiver receiver = std::exchange(resampledReceiver_, nullptr);
  if (stopped) return;
  if (failed) {
    QTimer::singleShot(0, this,
                       [this] { ShowWarning(this, QString::fromLatin1(kNotEnoughResources)); });
    return;
  }
  if (!receiver) return;
  QTimer::singleShot(0, this,
                     [this, receiver = std::move(receiver),
                      shared = std::make_shared<TBitmap>(std::move(picture))] {
                       receiver(*this, std::move(*shared));
                     });
}

bool TImageForm::LoadResampled(TImageForm& from, TBitmap picture, const TModifyEntry& step) {
  justOpened_ = true;
  facts_ = from.facts_;
  facts_.Width = picture.Width();
  facts_.Height = picture.Height();
  fileName_ = from.fileName_;
  hasName_ = from.hasName_;
  // Saving keeps the source's kind (a JPEG source keeps its extension).
  isJPEGSource_ = from.isJPEGSource_;
  image_.SourceIsJPEG = from.image_.SourceIsJPEG;
  image_.CopyMetadataFrom(from.image_, true);
  TakeSourcePicture(std::move(picture));
  if (source_.Width() < 1 || source_.Height() < 1) {
    FailLoad(QString::fromLatin1(kNotEnoughResources));
    return false;
  }
  // The parameters without the modifications, which the picture has been through already.
  TJPEGProfile profile = GetProfile(from.image_);
  profile.MatchMask = ~(kMatchModifications | kMatchRotation);
  ApplyProfile(image_, profile);
  // The resample, done: a profile saved from here resizes too, and Lossless (which would write
  // the source's own bytes) is out.
  image_.Modifications.AddModifier(step.ModifyType, step.Value1, step.Value2, step.Value3, true,
                                   false);
  if (image_.CompressionMode == kModeLossless) image_.CompressionMode = kModeOriginal;
  for (const std::unique_ptr<TOverlay>& overlay : image_.OverlayList) {
    overlay->Flags |= kOverlayAppearanceChanged | kOverlayPositionChanged;
  }
  TakeWindowSettings(from);
  ChooseInitialZoom();
  SetUpTarget();
  UpdateCaption();
  return BeginFirstRun();  // the resampled picture is where Undo stops
}

}  // namespace qvl
