#include "engine/JobSnapshot.h"

#include <utility>

#include "engine/EditHistory.h"
#include "engine/JPEGProfile.h"

namespace qvl {

namespace {

// The profile's groups the snapshot takes through ApplyProfile; the target, grey-scale and
// sampling (whose profile forms lose detail) and the edits are taken whole instead.
constexpr std::uint32_t kProfileGroups =
    ~(kMatchTarget | kMatchGrayscale | kMatchPrecision | kMatchSelections | kMatchOverlays |
      kMatchRotation | kMatchModifications);

// Equal watermark settings; the description, which reading the picture fills in, is ignored.
bool SameOverlaySettings(const TOverlay& a, const TOverlay& b) {
  TOverlayRecord left = a.ToRecord();
  const TOverlayRecord right = b.ToRecord();
  left.Description = right.Description;
  return left == right;
}

void TakeEdits(const TJPEGImage& image, TJPEGImage& job, int width, int height) {
  RestoreEditSnapshot(job, TakeEditSnapshot(image), width, height);
  job.Modifications.Preview() = image.Modifications.Entry(0);
  // A picture the open dialog has read waits for the first layout, and a picture whose file
  // must be read again (a new name from a profile) is read by the job.
  for (std::size_t i = 0; i < job.OverlayList.size(); ++i) {
    const TOverlay& mine = *image.OverlayList[i];
    TOverlay& theirs = *job.OverlayList[i];
    theirs.PendingPicture = mine.PendingPicture;
    theirs.Flags |= mine.Flags & kOverlayReloadPicture;
  }
}

void TakeUnprofiledSettings(const TJPEGImage& image, TJPEGImage& job) {
  job.TargetOn = image.TargetOn;
  job.TargetKind = image.TargetKind;
  job.TargetRatio = image.TargetRatio;
  job.TargetSize = image.TargetSize;
  job.TargetQuality = image.TargetQuality;
  job.IterationLimit = image.IterationLimit;
  job.TolerancePercent = image.TolerancePercent;
  job.OptimizeCoding = image.OptimizeCoding;
  job.MaxPictureBytes = image.MaxPictureBytes;
  job.BlockSmoothing = image.BlockSmoothing;
  job.DoAutoRotate = image.DoAutoRotate;
  job.MatchMask = image.MatchMask;
  job.NewProfileApplied = image.NewProfileApplied;
  job.ModeReasons = image.ModeReasons;
  // A target search close to the last request starts from the levels it found then.
  job.CurrentProfile = image.CurrentProfile;
  job.LastProfile = image.LastProfile;
}

}  // namespace

void TakeJobSnapshot(const TJPEGImage& image, TJPEGImage& job) {
  const TBitmap* source = image.SourceBitmap();
  const TBitmap& picture = source != nullptr && !source->Empty() ? *source : image.Bitmap();
  job.SetSourceBitmap(&picture);
  job.SetJPEGData(image.Data());
  job.SourceImage = image.SourceImage;
  job.SourceIsJPEG = image.SourceIsJPEG;
  job.CopyMetadataFrom(image, true);
  TJPEGProfile profile = GetProfile(image);
  profile.MatchMask = kProfileGroups;
  ApplyProfile(job, profile);
  TakeEdits(image, job, picture.Width(), picture.Height());
  TakeUnprofiledSettings(image, job);
}

TBitmap HandBackCompression(TJPEGImage& job, TJPEGImage& image) {
  image.SetJPEGData(job.Data());
  image.CurrentProfile = job.CurrentProfile;
  image.LastProfile = job.LastProfile;
  image.IterationNumber = job.IterationNumber;
  image.AchievedScore = job.AchievedScore;
  image.LastError = std::move(job.LastError);
  image.EncoderMessages = std::move(job.EncoderMessages);
  image.DecoderMessages = std::move(job.DecoderMessages);
  image.ColourMessages = std::move(job.ColourMessages);
  image.Selection = std::move(job.Selection);
  if (!image.TargetOn) image.SetTargetRatio(static_cast<float>(image.ShownRatio()));
  // The EXIF block is given the result's size, as the pass gave the one it wrote.
  if (image.HasJPEG()) image.UpdateExif(image.Data()->Width, image.Data()->Height);
  // The Original mode compresses with the sampling of the source, which the image then shows.
  if (job.CurrentProfile.CompressionMode == kModeOriginal &&
      image.CompressionMode == kModeOriginal) {
    image.Sampling = job.Sampling;
  }
  if (image.OverlayList.size() == job.OverlayList.size()) {
    for (std::size_t i = 0; i < image.OverlayList.size(); ++i) {
      if (SameOverlaySettings(*image.OverlayList[i], *job.OverlayList[i]))
        *image.OverlayList[i] = std::move(*job.OverlayList[i]);
    }
  }
  return std::exchange(job.Bitmap(), TBitmap());
}

TBitmap HandBackModification(TJPEGImage& job, int index, TJPEGImage& image) {
  TModifyImage& list = image.Modifications;
  const TModifyImage& done = job.Modifications;
  if (index >= 0 && index <= list.Count() && index <= done.Count()) {
    TModifyEntry asStarted = done.Entry(index);
    asStarted.Applied = list.Entry(index).Applied;
    if (asStarted == list.Entry(index)) list.Entry(index).Applied = done.Entry(index).Applied;
  }
  return std::exchange(job.Bitmap(), TBitmap());
}

}  // namespace qvl
