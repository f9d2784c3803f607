#include "batch/BatchProcess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/AtomicFile.h"
#include "batch/BatchThumbnail.h"
#include "batch/ResultName.h"
#include "engine/ColourMatch.h"
#include "engine/JPEGImage.h"
#include "engine/JPEGLossless.h"
#include "engine/PictureLoader.h"
#include "engine/ProfileFile.h"
#include "metadata/FileDate.h"
#include "sharing/Upload.h"

namespace qvl {

namespace {

constexpr char kCRLF[] = "\r\n";
constexpr std::int64_t kNoBytesDone = 2147483647;
constexpr std::size_t kMaxDamageWarnings = 3;
constexpr char kDamagedSourceKept[] =
    "The result was not written over its damaged source, which stays as it was";
constexpr char kBiggerSourceCopied[] = "was copied unchanged: its result would have been larger";
constexpr char kBiggerSourceLeft[] = "was left as it was: its result would have been larger";

// A failure whose message is text of our own, lines joined by CR LF, logged as it stands. Other
// failures may quote outside text (file names above all) and are logged escaped.
class EOwnMessage : public EQvlError {
 public:
  using EQvlError::EQvlError;
};

// The first line of an error entry while a file is loaded, checked, modified or compressed.
std::string ProcessingPrefix(const std::string& source, const std::string& result) {
  return EscapedText(source) + "  [ --> " + EscapedText(result) + "]";
}

// The first line of an error entry while a result is uploaded.
std::string UploadPrefix(const std::string& source) {
  return "Cannot upload file " + EscapedText(source);
}

// The first line of an error entry while a result is written.
std::string SavingPrefix(const std::string& source, const std::string& result) {
  std::string prefix = "[";
  return prefix.append(EscapedText(source)).append(" --> ]  ").append(EscapedText(result));
}

// The decoder's warnings about a source as the message of its entry ("" without warnings): the
// first few distinct ones, as libjpeg words them.
std::string DamageMessage(const std::string& source, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return {};
  std::vector<std::string> distinct;
  for (const std::string& warning : warnings) {
    if (distinct.size() == kMaxDamageWarnings) break;
    if (std::find(distinct.begin(), distinct.end(), warning) == distinct.end())
      distinct.push_back(warning);
  }
  std::string message = EscapedText(source) + " is damaged: ";
  for (std::size_t i = 0; i < distinct.size(); ++i)
    message.append(i == 0 ? "" : "; ").append(EscapedText(distinct[i]));
  return message;
}

std::filesystem::perms PermissionsOrDefault(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return error ? kNewFilePermissions : status.permissions();
}

std::int64_t FileSizeOrZero(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

void CreateFolders(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw EQvlError("Cannot create the folder \"" + folder + "\": " + error.message());
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

void ComputeProgressFigures(TBatchProgress& progress, std::int64_t totalBytes,
                            std::int64_t doneBytes, double elapsedSeconds) {
  TBatchProgress& p = progress;
  p.ElapsedSec = RoundHalfEven(elapsedSeconds);
  const double done = static_cast<double>(doneBytes == 0 ? kNoBytesDone : doneBytes);
  p.EstimatedSec = RoundHalfEven(static_cast<double>(totalBytes) / done * p.ElapsedSec);
  switch (p.Stage) {
    case kStageCompressing:
      p.FileFraction = p.StagePercent * p.CompressWeight * 0.01 + p.ResampleWeight;
      break;
    case kStageResampling:
      p.FileFraction = p.StagePercent * p.ResampleWeight * 0.01;
      break;
    case kStageSaving:
      p.FileFraction = 1;
      break;
    default:
      p.FileFraction = 0;
      break;
  }
  if (p.FileCount <= 0) return;
  p.OverallPercent = RoundHalfEven(
      (static_cast<double>(p.CurrentIndex - 1) / p.FileCount + p.FileFraction / p.FileCount) * 100);
}

std::string CompressionModeMessage(std::uint32_t reasons) {
  static constexpr struct {
    std::uint32_t Reason;
    const char* Text;
  } kTexts[] = {
      {kReasonNotJPEG,
       "The compression mode set with the profile cannot be applied for this source image "
       "format."},
      {kReasonModifiedPixels,
       "The compression mode set with the profile cannot be applied because the source image "
       "has been modified."},
      {kReasonPendingModifications,
       "Some picture modifications requested by the set profile cannot be applied because the "
       "current compression mode does not allow them."},
  };
  std::string message;
  for (const auto& entry : kTexts) {
    if ((reasons & entry.Reason) == 0) continue;
    if (!message.empty()) message += kCRLF;
    message += entry.Text;
  }
  return message;
}

// One run of the worker: the working image and the state that lives as long as the run.
class TBatchProcess::TRun {
 public:
  TRun(TBatchProcess& owner, std::stop_token stop)
      : owner_(owner), options_(owner.options_), stop_(stop) {}
  void Execute();

 private:
  // The settings a decoded source overwrites (grey-scale, progressive, sampling, density, and
  // the keep mask that a lossless run widens for a colour profile) as the profile first left
  // them, and restored before each file, so that nothing of one source carries over to the next.
  struct TPerSourceState {
    std::uint8_t Grayscale = 0;
    std::uint8_t ProgressiveEncoding = 0;
    std::array<TSampling, 3> Sampling{};
    std::uint8_t DensityUnit = 1;
    std::int32_t XDensity = 96, YDensity = 96;
    std::int32_t KeepMask = kDefaultKeepMask;
  };

  void Prepare();
  // False when a stop request ends the loop at this file.
  bool ProcessFile(int index);
  void LoadSource(const std::string& source);
  void Decode();
  void ApplyProfile();
  void CheckCompressionMode();
  // A source profile that the keep mask leaves out: the pixels become sRGB's, so that their
  // colours do not shift without it; in lossless mode, which cannot change them, the profile
  // is kept after all.
  void MatchColours();
  // Adds a note that is no failure: to the run's notes (escaped) and the file's warnings.
  void Note(const std::string& source, const std::string& text);
  // False when a stop request ended the replay before a resampling.
  bool ReplayModifications();
  void ReplayLosslessRotation(TModifyEntry& entry);
  bool Resample();
  void CheckTargetSize(const TSize& size) const;
  void Compress();
  void WriteResult(const std::string& source, const std::string& result);
  // False when a stop request ended the upload; a failed upload raises its message.
  bool UploadResult(const std::string& source);
  // With SkipBigger: true when the compressed result is larger than its JPEG source.
  bool ResultIsBigger() const;
  // Ends the file's outcome (its time, its damage as a warning) and hands it to the owner.
  void FinishOutcome();
  void ResetPerSourceState();
  // Logs the file's failure with `message` (and the damage found before it), lets it go;
  // `plain` is the same message unescaped, for the file's outcome.
  void Fail(const std::string& message, const std::string& plain);
  void RecomputeWeights();
  void SetStage(TWorkStage stage);
  // Publishes `percent` when a progress window watches the run.
  void ReportToWindow(int percent);
  void ForgetFile();

  TBatchProcess& owner_;
  TBatchProcOptions& options_;
  std::stop_token stop_;
  TJPEGImage picture_;  // the picture holder the loader fills
  TJPEGImage image_;    // the working image
  TPerSourceState initialState_;
  std::string errorPrefix_;  // escaped
  TSourceInfo sourceInfo_;
  std::filesystem::perms sourcePermissions_ = kNewFilePermissions;
  std::string damage_;  // the source's damage as an entry message, "" when it decoded cleanly
  std::shared_ptr<const TJPEGData> sourceData_;  // a JPEG source's own bytes
  TBatchFileOutcome outcome_;
  std::chrono::steady_clock::time_point fileStart_;
  bool keepDate_ = true;
  std::unique_ptr<TSharingClient> client_;  // every upload of a run to the sharing service
  double compressMs_ = 0, resampleMs_ = 0;
  int compressions_ = 0, resamplings_ = 0;
};

void TBatchProcess::TRun::Execute() {
  errorPrefix_ = EscapedText(options_.ProfileFile);
  try {
    Prepare();
  } catch (const std::exception& error) {
    // Without the profile no file can be processed; the run ends with this one entry.
    owner_.AddError(errorPrefix_, EscapedText(error.what()));
    return;
  }
  for (int i = 1; i <= owner_.FileCount() && !stop_.stop_requested(); ++i) {
    try {
      if (!ProcessFile(i)) break;
    } catch (const EOwnMessage& error) {
      Fail(error.what(), error.what());
    } catch (const std::exception& error) {
      Fail(EscapedText(error.what()), error.what());
    } catch (...) {
      Fail("Unknown error", "Unknown error");
    }
  }
}

void TBatchProcess::TRun::Fail(const std::string& message, const std::string& plain) {
  owner_.AddError(errorPrefix_, damage_.empty() ? message : message + kCRLF + damage_);
  outcome_.Error = plain.empty() ? std::string("Unknown error") : plain;
  FinishOutcome();
  ForgetFile();
}

void TBatchProcess::TRun::FinishOutcome() {
  outcome_.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart_).count();
  if (!damage_.empty()) outcome_.Warnings.push_back(damage_);
  owner_.outcomes_.push_back(std::move(outcome_));
  outcome_ = {};
}

// Run steps 1 to 5: weights, the working image with the preferences, the profile.
void TBatchProcess::TRun::Prepare() {
  owner_.UpdateProgress([](TBatchProgress& p) {
    p.ResampleWeight = 0;
    p.CompressWeight = 1;
  });
  image_.OnProgress = [this](TJPEGImage&, TProgressStage, int percent) {
    owner_.UpdateProgress([percent](TBatchProgress& p) { p.StagePercent = percent; });
    owner_.Publish();
  };
  const ProgramOptions& prefs = owner_.preferences_;
  image_.IterationLimit = prefs.ComprRatioMaxNumAppr;
  image_.TolerancePercent = prefs.ComprRatioMaxDiff;
  image_.OptimizeCoding = prefs.ExtraOptimization;
  image_.KeepJPEGDataMask = prefs.KeepMetadataOptions;
  image_.MaxPictureBytes = picture_.MaxPictureBytes = PictureMemoryBytes(prefs.MaxPictureMemory);
  image_.SourceImage = &image_;
  ApplyProfile();
  initialState_ = {image_.Grayscale,       image_.ProgressiveEncoding,
                   image_.Sampling,        image_.DensityUnit,
                   image_.XDensity,        image_.YDensity,
                   image_.KeepJPEGDataMask};
  keepDate_ = prefs.KeepOrigDatetime;
  if (options_.ToWeb) {
    client_ = std::make_unique<TSharingClient>(SharingConnectionFrom(prefs));
    client_->SetStopToken(stop_);
    client_->OnWork = [this](std::int64_t sent, std::int64_t total) {
      if (total <= 0) return;
      ReportToWindow(static_cast<int>(std::lround(static_cast<double>(sent) / total * 95)));
    };
  }
  owner_.startTime_ = std::chrono::steady_clock::now();
}

bool TBatchProcess::TRun::ProcessFile(int index) {
  const std::string& source = owner_.files_[static_cast<std::size_t>(index - 1)];
  damage_.clear();
  // The planned result, before the source's format is known.
  options_.ForceJpgExt = true;
  std::string result = BuildResultName(source, options_);
  errorPrefix_ = ProcessingPrefix(source, result);
  const std::int64_t size = owner_.fileSizes_[static_cast<std::size_t>(index - 1)];
  fileStart_ = std::chrono::steady_clock::now();
  outcome_ = {.Source = source, .Result = result, .SourceBytes = size};
  owner_.UpdateProgress([&](TBatchProgress& p) {
    p.CurrentIndex = index;
    p.SrcName = FileNamePart(source);
    p.SrcDir = FolderPart(source);
    p.Stage = kStageLoading;
  });
  owner_.doneBytes_ += size;
  if (owner_.progressEvent_) owner_.DrawThumbnail(nullptr);
  ReportToWindow(0);

  LoadSource(source);

  // The real result: a JPEG source keeps its extension.
  result = BuildResultName(source, options_);
  errorPrefix_ = ProcessingPrefix(source, result);
  AdvanceNumerals(options_);
  outcome_.Result = result;
  owner_.UpdateProgress([&](TBatchProgress& p) {
    p.DstName = FileNamePart(result);
    p.DstDir = FolderPart(result);
  });
  ReportToWindow(100);

  Decode();
  damage_ = DamageMessage(source, image_.DecoderMessages);
  if (owner_.progressEvent_) owner_.DrawThumbnail(&image_.Bitmap());

  errorPrefix_ = EscapedText(options_.ProfileFile);
  ApplyProfile();
  errorPrefix_ = ProcessingPrefix(source, result);

  CheckCompressionMode();
  for (const std::string& message : image_.ColourMessages) Note(source, message);
  MatchColours();
  if (!ReplayModifications()) return false;
  // Each overlay is laid out anew for this picture's size when it is compressed.
  for (const std::unique_ptr<TOverlay>& overlay : image_.OverlayList)
    overlay->Flags |= kOverlayPositionChanged;
  if (stop_.stop_requested()) return false;

  Compress();
  SetStage(kStageSaving);
  ReportToWindow(0);
  if (stop_.stop_requested()) return false;

  if (options_.ToWeb) {
    if (!UploadResult(source)) return false;
  } else {
    WriteResult(source, result);
  }
  ReportToWindow(100);
  // A damaged source gave a result with grey where its data was lost: the file counts as failed.
  if (!damage_.empty()) owner_.AddError(ProcessingPrefix(source, result), damage_);
  FinishOutcome();
  return true;
}

// Loads the source through the shared picture loader into the picture holder and gives it to
// the working image; the holder lets go of it at once.
void TBatchProcess::TRun::LoadSource(const std::string& source) {
  ResetPerSourceState();
  sourcePermissions_ = PermissionsOrDefault(source);
  LoadPicture(picture_, source, false, sourceInfo_, 0, 0);
  const bool isJPEG = picture_.HasJPEG();
  sourceData_ = isJPEG ? picture_.Data() : nullptr;
  image_.Assign(picture_);
  picture_.Bitmap() = TBitmap();
  picture_.SetJPEGData(std::make_shared<TJPEGData>());
  options_.ForceJpgExt = !isJPEG;
  image_.SourceIsJPEG = isJPEG;
  // A JPEG's markers and colour messages come with its decoding; another format's with loading.
  if (!isJPEG) {
    image_.MarkerTexts = picture_.MarkerTexts;
    image_.ColourMessages = picture_.ColourMessages;
  }
}

void TBatchProcess::TRun::ResetPerSourceState() {
  image_.Grayscale = initialState_.Grayscale;
  image_.ProgressiveEncoding = initialState_.ProgressiveEncoding;
  image_.Sampling = initialState_.Sampling;
  image_.DensityUnit = initialState_.DensityUnit;
  image_.XDensity = initialState_.XDensity;
  image_.YDensity = initialState_.YDensity;
  image_.KeepJPEGDataMask = initialState_.KeepMask;
  image_.SourceGrayscale = false;
  image_.SourceIsJPEG = false;
  image_.SourceQuantTables.clear();
  image_.MarkerTexts = {};
  image_.ExifOrientation = TExifOrientation::Upright;
  image_.DecoderMessages.clear();
  image_.ColourMessages.clear();
}

// Decodes a JPEG source into the working bitmap (which also takes its quantization tables); a
// picture of another format arrived as the bitmap already.
void TBatchProcess::TRun::Decode() {
  SetStage(kStageDecompressing);
  if (image_.SourceIsJPEG) image_.Decode();
  if (image_.Bitmap().Empty()) throw EQvlError("The picture has no pixels");
}

void TBatchProcess::TRun::ApplyProfile() {
  owner_.OnMainThread([this] { LoadProfile(image_, options_.ProfileFile); });
}

void TBatchProcess::TRun::MatchColours() {
  if ((image_.KeepJPEGDataMask & kKeepICCBit) != 0) return;
  const std::string profile = ICCProfileFromMarkers(image_.MarkerTexts);
  if (profile.empty()) return;
  if (image_.CompressionMode == kModeLossless) {
    // The coded pixels stay as they are, so their profile stays with them (alone of APP2).
    image_.MarkerTexts[kICCMarkerIndex].clear();
    SetICCProfileInMarkers(image_.MarkerTexts, profile);
    image_.KeepJPEGDataMask |= kKeepICCBit;
    return;
  }
  const TColourMatchResult match = ConvertToSRGB(image_.Bitmap(), profile);
  if (match.Outcome == TColourMatch::Refused)
    Note(outcome_.Source, "The colour profile was not used: " + match.Message);
}

void TBatchProcess::TRun::Note(const std::string& source, const std::string& text) {
  owner_.notes_.push_back(EscapedText(source) + " " + EscapedText(text));
  outcome_.Warnings.push_back(text);
}

void TBatchProcess::TRun::CheckCompressionMode() {
  image_.ModeReasons = 0;
  image_.ResolveMode();
  if (image_.ModeReasons != 0) throw EOwnMessage(CompressionModeMessage(image_.ModeReasons));
}

// Replays the modification list from the oldest entry to the newest.
bool TBatchProcess::TRun::ReplayModifications() {
  TModifyImage& list = image_.Modifications;
  const bool lossless = image_.CompressionMode == kModeLossless;
  for (int i = list.Count(); i >= 1; --i) {
    TModifyEntry& entry = list.Entry(i);
    if (lossless) {
      // The mode check left only rotations in this mode; they turn the JPEG data itself.
      ReplayLosslessRotation(entry);
    } else if (entry.ModifyType == kModResample) {
      if (!Resample()) return false;
      entry.Applied = 1;
    } else {
      list.SetWorkingSource(&image_.Bitmap());
      list.SetResult(&image_.Bitmap());
      list.ApplyModifier(i);
    }
  }
  return true;
}

void TBatchProcess::TRun::ReplayLosslessRotation(TModifyEntry& entry) {
  if (entry.ModifyType != kModRotate) return;
  std::string error;
  if (!LosslessTransform(image_, entry, true, &error)) throw EQvlError(error);
  entry.Applied = 1;
}

// Resamples the working bitmap to the profile's size; false when a stop request came first.
bool TBatchProcess::TRun::Resample() {
  TBitmap& bitmap = image_.Bitmap();
  const TResizeRecord& request = image_.ResizeRequest;
  if (ResizeIsIdentity(request, bitmap.Width(), bitmap.Height())) return true;
  CheckTargetSize(ComputeTargetSize(request, bitmap.Width(), bitmap.Height()));
  if (resamplings_ == 0) {
    owner_.UpdateProgress([](TBatchProgress& p) { p.CompressWeight = p.ResampleWeight = 0.5; });
  }
  if (stop_.stop_requested()) return false;
  SetStage(kStageResampling);
  const auto start = std::chrono::steady_clock::now();
  TBitmap target = CreateTargetBitmap(request, bitmap.Width(), bitmap.Height());
  ResampleBitmap(bitmap, target, request.Method, request.Fidelity, [this](bool&, double fraction) {
    owner_.UpdateProgress(
        [fraction](TBatchProgress& p) { p.StagePercent = RoundHalfEven(fraction * 100); });
    owner_.Publish();
  });
  bitmap = std::move(target);
  resampleMs_ += Milliseconds(std::chrono::steady_clock::now() - start);
  ++resamplings_;
  return true;
}

// A profile may ask for any size; one beyond what a picture may have is refused before the
// target is allocated.
void TBatchProcess::TRun::CheckTargetSize(const TSize& size) const {
  const std::uint64_t bytes = PixelBytes(size.Width, size.Height, 3);
  if (bytes <= image_.MaxPictureBytes) return;
  throw EQvlError("The picture cannot be resized to " + std::to_string(size.Width) + " x " +
                  std::to_string(size.Height) + " pixels: they need " + MegabytesText(bytes) +
                  " (the limit is " + MegabytesText(image_.MaxPictureBytes) + ")");
}

void TBatchProcess::TRun::Compress() {
  SetStage(kStageCompressing);
  const auto start = std::chrono::steady_clock::now();
  image_.Compress();
  if (!image_.HasJPEG()) {
    throw EQvlError(image_.LastError.empty() ? "The picture could not be compressed"
                                             : image_.LastError);
  }
  image_.Bitmap() = TBitmap();
  outcome_.LumLevel = image_.LumQuality;
  outcome_.ChromLevel = image_.ChromQuality;
  outcome_.Passes = image_.TargetOn ? std::max(1, image_.IterationNumber) : 1;
  compressMs_ += Milliseconds(std::chrono::steady_clock::now() - start);
  ++compressions_;
  RecomputeWeights();
}

// Writes the result through a temporary file in its folder, so that a failed write never leaves
// a partial file nor harms a file (the source itself, with "replace") that the result replaces.
// The result takes the source's permissions. A damaged source is never replaced by its result.
// A result larger than its source, with SkipBigger, gives way to the source's own bytes: they are
// copied the same safe way, or, when the result would replace the source, nothing is written.
void TBatchProcess::TRun::WriteResult(const std::string& source, const std::string& result) {
  errorPrefix_ = SavingPrefix(source, result);
  const bool replacesSource = ResolvedEntry(result) == ResolvedEntry(source);
  if (!damage_.empty() && replacesSource) {
    damage_.append(kCRLF).append(kDamagedSourceKept);
    return;
  }
  std::shared_ptr<const TJPEGData> written = image_.Data();
  if (ResultIsBigger()) {
    outcome_.SourceKept = true;
    Note(source, replacesSource ? kBiggerSourceLeft : kBiggerSourceCopied);
    if (replacesSource) {
      outcome_.ResultBytes = static_cast<std::int64_t>(sourceData_->Bytes.size());
      return;
    }
    written = sourceData_;
  }
  CreateFolders(FolderPart(result));
  const std::vector<std::uint8_t>& bytes = written->Bytes;
  WriteFileAtomically(result,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      sourcePermissions_);
  outcome_.ResultBytes = static_cast<std::int64_t>(bytes.size());
  if (keepDate_ && sourceInfo_.DatesRead) KeepSourceFileDate(result, sourceInfo_.LastWriteTime);
}

// Sends the result to the sharing service instead of writing it; nothing goes to disk. The first
// upload of a new account fills the run's account and gallery, which the later files then use.
bool TBatchProcess::TRun::UploadResult(const std::string& source) {
  errorPrefix_ = UploadPrefix(source);
  std::string text;
  const bool sent = UploadImage(image_.Data()->Bytes, *client_, TSharingService::kSharing, text,
                                options_.WebGallery, options_.WebUserID);
  if (sent) return true;
  if (stop_.stop_requested()) return false;
  throw EQvlError(text);
}

bool TBatchProcess::TRun::ResultIsBigger() const {
  return options_.SkipBigger && sourceData_ && !sourceData_->Bytes.empty() &&
         image_.CompressedSize() > sourceData_->Bytes.size();
}

void TBatchProcess::TRun::RecomputeWeights() {
  const double avgC = std::max(1.0, compressMs_ / compressions_);
  const double avgR = resamplings_ > 0 ? resampleMs_ / resamplings_ : 0.0;
  owner_.UpdateProgress([&](TBatchProgress& p) {
    p.CompressWeight = avgC / (avgR + avgC);
    p.ResampleWeight = 1 - p.CompressWeight;
  });
}

void TBatchProcess::TRun::SetStage(TWorkStage stage) {
  owner_.UpdateProgress([stage](TBatchProgress& p) { p.Stage = stage; });
}

void TBatchProcess::TRun::ReportToWindow(int percent) {
  if (!owner_.progressEvent_) return;
  owner_.UpdateProgress([percent](TBatchProgress& p) { p.StagePercent = percent; });
  owner_.Publish();
}

// After a failed file: its pictures are let go before the next one.
void TBatchProcess::TRun::ForgetFile() {
  for (TJPEGImage* picture : {&picture_, &image_}) {
    picture->Bitmap() = TBitmap();
    picture->SetJPEGData(std::make_shared<TJPEGData>());
  }
  sourceData_.reset();
}

TBatchProcess::TBatchProcess(std::vector<std::string> files, const TBatchProcOptions& options,
                             const ProgramOptions& preferences, TMainThreadInvoker invoker,
                             TBatchEvent notify, TBatchEvent progress)
    : files_(std::move(files)),
      options_(options),
      preferences_(preferences),
      invoker_(std::move(invoker)),
      notify_(std::move(notify)),
      progressEvent_(std::move(progress)),
      thumbnail_(kThumbnailSize, kThumbnailSize) {
  fileSizes_.reserve(files_.size());
  for (const std::string& file : files_) {
    fileSizes_.push_back(FileSizeOrZero(file));
    totalBytes_ += fileSizes_.back();
  }
  progress_.FileCount = FileCount();
}

TBatchProcess::~TBatchProcess() {
  RequestStop();
  Wait();
}

void TBatchProcess::Start() {
  thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

void TBatchProcess::RequestStop() { thread_.request_stop(); }

void TBatchProcess::Wait() {
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> TBatchProcess::ErrorLines() const {
  std::vector<std::string> lines;
  for (const std::string& entry : errorLog_) {
    // An entry ends with a line break, which gives it its empty last line.
    std::size_t from = 0;
    while (true) {
      const std::size_t end = entry.find_first_of("\r\n", from);
      if (end == std::string::npos) {
        lines.push_back(entry.substr(from));
        break;
      }
      lines.push_back(entry.substr(from, end - from));
      from = end + (entry.compare(end, 2, kCRLF) == 0 ? 2 : 1);
    }
  }
  return lines;
}

TBatchProgress TBatchProcess::Progress() const {
  std::lock_guard lock(progressMutex_);
  return progress_;
}

void TBatchProcess::Execute(std::stop_token stop) {
  SetCurrentThreadPriority(priority_);
  try {
    TRun run(*this, stop);
    run.Execute();
  } catch (const std::exception& error) {
    // The run itself could not be set up.
    AddError(EscapedText(options_.ProfileFile), EscapedText(error.what()));
  }
  finished_.store(true, std::memory_order_release);
}

// Runs `call` on the main thread; its exception, if any, is raised again here on the worker,
// so that it never unwinds through the main thread's event handling.
void TBatchProcess::OnMainThread(const std::function<void()>& call) {
  std::exception_ptr failure;
  invoker_([&] {
    try {
      call();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

void TBatchProcess::Publish() {
  if (!progressEvent_ && !notify_) return;
  OnMainThread([this] {
    if (progressEvent_) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
      UpdateProgress(
          [&](TBatchProgress& p) { ComputeProgressFigures(p, totalBytes_, doneBytes_, elapsed); });
      progressEvent_(*this);
    }
    if (notify_) notify_(*this);
  });
}

void TBatchProcess::DrawThumbnail(const TBitmap* picture) {
  OnMainThread([&] { thumbRect_ = DrawBatchThumbnail(thumbnail_, picture); });
}

void TBatchProcess::AddError(const std::string& prefix, const std::string& message) {
  errorLog_.push_back(prefix + kCRLF + message + kCRLF);
}

}  // namespace qvl
