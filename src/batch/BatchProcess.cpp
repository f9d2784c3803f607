#include "batch/BatchProcess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "base/AtomicFile.h"
#include "batch/BatchThumbnail.h"
#include "batch/ResultName.h"
#include "engine/ColourMatch.h"
#include "engine/DecodeCheck.h"
#include "engine/JPEGImage.h"
#include "engine/JPEGLossless.h"
#include "engine/PictureLoader.h"
#include "engine/ProfileFile.h"
#include "imaging/Ssimulacra2.h"
#include "metadata/FileDate.h"
#include "metadata/ResultMark.h"
#include "sharing/Upload.h"

namespace qvl {

namespace {

constexpr char kCRLF[] = "\r\n";
constexpr std::int64_t kNoBytesDone = 2147483647;
constexpr std::size_t kMaxDamageWarnings = 3;
constexpr char kDamagedSourceKept[] =
    "The result was not written over its damaged source, which stays as it was";
constexpr char kBiggerSourceCopied[] = "was copied unchanged: its result would have been larger";
constexpr char kTooSmallToScore[] =
    "is smaller than 8 x 8 pixels, too small for a quality score: it was compressed with the "
    "profile's levels";
constexpr char kBiggerSourceLeft[] = "was left as it was: its result would have been larger";
constexpr char kMarkedSourceCopied[] =
    "was copied unchanged: it already carries the mark of this profile";
constexpr char kMarkedSourceLeft[] =
    "was left as it was: it already carries the mark of this profile";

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

// The decoder's warnings about a source as plain text ("" without warnings): the first few
// distinct ones, as libjpeg words them.
std::string DamageMessage(const std::string& source, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return {};
  std::vector<std::string> distinct;
  for (const std::string& warning : warnings) {
    if (distinct.size() == kMaxDamageWarnings) break;
    if (std::find(distinct.begin(), distinct.end(), warning) == distinct.end())
      distinct.push_back(warning);
  }
  std::string message = source + " is damaged: ";
  for (std::size_t i = 0; i < distinct.size(); ++i)
    message.append(i == 0 ? "" : "; ").append(distinct[i]);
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

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The slot of file `index` (1-based) in a run's ring of slots: file i takes slot (i - 1) % size.
// The ring is one longer than the look-ahead, so a slot outlasts the files in work or waiting to
// be written and the run holds no memory per file.
template <class TSlots>
auto& SlotOf(TSlots& slots, int index) {
  return slots[static_cast<std::size_t>(index - 1) % slots.size()];
}

}  // namespace

double StageFraction(TWorkStage stage, int percent, double compressWeight, double resampleWeight) {
  switch (stage) {
    case kStageCompressing:
      return percent * compressWeight * 0.01 + resampleWeight;
    case kStageResampling:
      return percent * resampleWeight * 0.01;
    case kStageSaving:
      return 1;
    default:
      return 0;
  }
}

void ComputeProgressFigures(TBatchProgress& progress, std::int64_t totalBytes, double doneBytes,
                            double elapsedSeconds, double laterFraction) {
  TBatchProgress& p = progress;
  p.ElapsedSec = RoundHalfEven(elapsedSeconds);
  const double done = doneBytes <= 0 ? static_cast<double>(kNoBytesDone) : doneBytes;
  p.EstimatedSec = RoundHalfEven(static_cast<double>(totalBytes) / done * p.ElapsedSec);
  p.FileFraction = StageFraction(p.Stage, p.StagePercent, p.CompressWeight, p.ResampleWeight);
  if (p.FileCount <= 0) return;
  const double files = p.CurrentIndex - 1 + p.FileFraction + laterFraction;
  p.OverallPercent = RoundHalfEven(std::min(1.0, files / p.FileCount) * 100);
}

std::string RunResultMarkDigest(const TBatchProcOptions& options,
                                const ProgramOptions& preferences) {
  std::ifstream file(options.ProfileFile, std::ios::binary);
  if (!file) return {};
  const std::string profile{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return {};
  std::string settings;
  for (const auto& [name, value] : {std::pair{"TargetQuality", options.TargetQuality},
                                    {"ComprRatioMaxNumAppr", preferences.ComprRatioMaxNumAppr},
                                    {"ComprRatioMaxDiff", preferences.ComprRatioMaxDiff},
                                    {"ExtraOptimization", preferences.ExtraOptimization ? 1 : 0},
                                    {"KeepMetadataOptions", preferences.KeepMetadataOptions}})
    settings.append(name).append("=").append(std::to_string(value)).append("\n");
  return ResultMarkDigest(profile, settings);
}

int BatchWorkerCount(int setting, int fileCount) {
  const int wanted = setting > 0 ? setting : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(std::min({wanted, fileCount, kMostBatchWorkers}), 1, kMostBatchWorkers);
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

// How a worker left a file, and what the run needs to write and log it in order.
struct TBatchProcess::TFileOutcome {
  enum TEnd : std::uint8_t {
    kCompressed,        // ready to be written
    kFailedLoading,     // before the real result name was known
    kFailedProcessing,  // after it
    kFailedProfile,     // while the profile was applied
    kStopped,           // a stop request ended the work on it
  };
  TEnd End = kStopped;
  std::string Message;  // of a failure, escaped
  // The source's damage as plain lines, none when it decoded cleanly: a damaged source fails,
  // whether or not its result is written.
  std::vector<std::string> Damage;
  std::vector<std::uint8_t> Bytes;
  // A JPEG source's own bytes, kept with SkipBigger only: they stand in for a larger result.
  std::shared_ptr<const TJPEGData> SourceData;
  TSourceInfo Source;
  std::filesystem::perms Permissions = kNewFilePermissions;
  // Notes that are no failures, plain text, in the order they arose; logged with the file.
  std::vector<std::string> Notes;
  // The report's view of the file as far as the worker knows it: levels, passes, its time, the
  // failure's plain message; the writer adds the rest.
  TBatchFileOutcome Report;
  // The source carries the run's own mark: SourceData holds its bytes, which are its result.
  bool Marked = false;

  // Adds the source's damage to the failure's message, so that the log's entry and the
  // report's error say the same.
  void AppendDamage() {
    for (const std::string& line : Damage) {
      Message.append(Message.empty() ? "" : kCRLF).append(EscapedText(line));
      Report.Error.append(Report.Error.empty() ? "" : "\n").append(line);
    }
  }

  // With SkipBigger: true when the compressed result is larger than its JPEG source.
  bool ResultIsBigger() const {
    return SourceData && !SourceData->Bytes.empty() && Bytes.size() > SourceData->Bytes.size();
  }
};

// One file of the run as the workers and the writer in source order share it (under lock_).
struct TBatchProcess::TFileSlot {
  TWorkStage Stage = kStageLoading;
  int StagePercent = 0;
  bool Loaded = false, IsJPEG = false;
  bool Named = false;       // Result is decided
  bool Introduced = false;  // shown from its loading on
  bool Delivered = false;   // Outcome is final
  std::string Result;
  TFileOutcome Outcome;
  TBitmap Thumbnail;  // drawn by its worker when a progress window watches the run
  TRect ThumbRect;
};

// One worker: its working image and picture holder, which serve every file it takes.
class TBatchProcess::TRun {
 public:
  TRun(TBatchProcess& owner, std::stop_token stop) : owner_(owner), stop_(stop) {}
  // Makes the working image and applies the profile; throws when the profile cannot be read.
  void Prepare();
  // Loads, decodes, modifies and compresses file `index`; never throws.
  TFileOutcome Work(int index);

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

  // Gives the budget back however the work on a file ends.
  class TMemoryHold {
   public:
    explicit TMemoryHold(TBatchProcess& owner) : owner_(owner) {}
    ~TMemoryHold() { Release(); }
    TMemoryHold(const TMemoryHold&) = delete;
    TMemoryHold& operator=(const TMemoryHold&) = delete;
    // Raises the hold to `bytes`, waiting for the budget; false on a stop request.
    bool Take(std::uint64_t bytes, std::stop_token stop) { return Raise(bytes, true, stop); }
    // Raises the hold to `bytes` when the budget allows it now; false otherwise.
    bool RaiseNow(std::uint64_t bytes) { return Raise(bytes, false, {}); }
    void Release() {
      owner_.ReleaseMemory(bytes_);
      bytes_ = 0;
    }

   private:
    bool Raise(std::uint64_t bytes, bool wait, std::stop_token stop) {
      if (bytes <= bytes_) return true;
      if (!owner_.ReserveMemory(bytes_, bytes, wait, stop)) return false;
      bytes_ = bytes;
      return true;
    }

    TBatchProcess& owner_;
    std::uint64_t bytes_ = 0;
  };

  // Thrown by a load's reservation when its picture does not fit beside what the other workers
  // hold: the load lets go of what it read, and starts again once `Bytes` are held.
  struct TMemoryWanted {
    std::uint64_t Bytes = 0;
  };

  // The pipeline of one file; false when a stop request ends it.
  bool Process(int index, TFileOutcome& outcome);
  // False when a stop request ended the wait for memory.
  bool LoadSource(const std::string& source, TFileOutcome& outcome, TMemoryHold& memory);
  // A loaded JPEG source that carries the run's own mark was made by this very profile: it is
  // not compressed again, and its own bytes become its result. False for any other source.
  bool KeepMarkedSource(TFileOutcome& outcome);
  void Decode();
  void ApplyProfile();
  void CheckCompressionMode();
  // A source profile that the keep mask leaves out: the pixels become sRGB's, so that their
  // colours do not shift without it; in lossless mode, which cannot change them, the profile
  // is kept after all. A profile that cannot be used becomes a note of the file.
  void MatchColours(TFileOutcome& outcome);
  // False when a stop request ended the replay before a resampling.
  bool ReplayModifications();
  void ReplayLosslessRotation(TModifyEntry& entry);
  bool Resample();
  void CheckTargetSize(const TSize& size) const;
  // Compresses the working image; the levels and passes of the result go to `outcome`'s report.
  void Compress(TFileOutcome& outcome);
  void ResetPerSourceState();
  void SetStage(TWorkStage stage);
  // Publishes `percent` when a progress window watches the run.
  void ReportToWindow(int percent);
  void ForgetFile();

  TBatchProcess& owner_;
  std::stop_token stop_;
  int index_ = 0;       // the file in work
  TJPEGImage picture_;  // the picture holder the loader fills
  TJPEGImage image_;    // the working image
  TPerSourceState initialState_;
};

// The working image of one worker with the preferences and the profile.
void TBatchProcess::TRun::Prepare() {
  const ProgramOptions& prefs = owner_.preferences_;
  image_.IterationLimit = prefs.ComprRatioMaxNumAppr;
  image_.TolerancePercent = prefs.ComprRatioMaxDiff;
  image_.OptimizeCoding = prefs.ExtraOptimization;
  image_.KeepJPEGDataMask = prefs.KeepMetadataOptions;
  image_.MaxPictureBytes = picture_.MaxPictureBytes = PictureMemoryBytes(prefs.MaxPictureMemory);
  image_.SourceImage = &image_;
  // The working bitmap is done with once compressed: the pass gives its rows back as it goes.
  image_.ConsumeBitmap = true;
  ApplyProfile();
  initialState_ = {image_.Grayscale,       image_.ProgressiveEncoding,
                   image_.Sampling,        image_.DensityUnit,
                   image_.XDensity,        image_.YDensity,
                   image_.KeepJPEGDataMask};
  // From here on the image works on the files this worker takes.
  image_.OnProgress = [this](TJPEGImage&, TProgressStage, int percent) {
    owner_.Report(index_, [percent](TFileSlot& slot) { slot.StagePercent = percent; });
  };
}

TBatchProcess::TFileOutcome TBatchProcess::TRun::Work(int index) {
  index_ = index;
  const auto start = std::chrono::steady_clock::now();
  TFileOutcome outcome;
  outcome.End = TFileOutcome::kFailedLoading;
  try {
    if (!Process(index, outcome)) outcome.End = TFileOutcome::kStopped;
  } catch (const EOwnMessage& error) {
    outcome.Message = error.what();
    outcome.Report.Error = error.what();
  } catch (const std::exception& error) {
    outcome.Message = EscapedText(error.what());
    outcome.Report.Error = error.what();
  } catch (...) {
    outcome.Message = "Unknown error";
  }
  if (outcome.End != TFileOutcome::kCompressed) ForgetFile();
  if (outcome.End != TFileOutcome::kCompressed && outcome.End != TFileOutcome::kStopped &&
      outcome.Report.Error.empty())
    outcome.Report.Error = "Unknown error";
  outcome.Report.Seconds = SecondsSince(start);
  return outcome;
}

bool TBatchProcess::TRun::Process(int index, TFileOutcome& outcome) {
  const std::string& source = owner_.files_[static_cast<std::size_t>(index - 1)];
  if (!owner_.WaitForEarlierResults(index, stop_)) return false;
  // Everything the picture costs, from its file to its encoding, counts against the budget.
  TMemoryHold memory(owner_);
  if (!LoadSource(source, outcome, memory)) return false;
  owner_.FileLoaded(index, image_.SourceIsJPEG);
  ReportToWindow(100);
  if (KeepMarkedSource(outcome)) return true;
  outcome.End = TFileOutcome::kFailedProcessing;
  Decode();
  if (std::string damage = DamageMessage(source, image_.DecoderMessages); !damage.empty())
    outcome.Damage.push_back(std::move(damage));
  if (owner_.progressEvent_) {
    TBitmap thumbnail(kThumbnailSize, kThumbnailSize);
    const TRect rect = DrawBatchThumbnail(thumbnail, &image_.Bitmap());
    owner_.KeepThumbnail(index, std::move(thumbnail), rect);
  }

  outcome.End = TFileOutcome::kFailedProfile;
  ApplyProfile();
  outcome.End = TFileOutcome::kFailedProcessing;

  CheckCompressionMode();
  // Once the picture is decoded, only a lossless pass reads the source's bytes again.
  if (image_.CompressionMode != kModeLossless) image_.SetJPEGData(nullptr);
  for (const std::string& message : image_.ColourMessages) outcome.Notes.push_back(message);
  MatchColours(outcome);
  if (!ReplayModifications()) return false;
  // Each overlay is laid out anew for this picture's size when it is compressed.
  for (const std::unique_ptr<TOverlay>& overlay : image_.OverlayList)
    overlay->Flags |= kOverlayPositionChanged;
  if (stop_.stop_requested()) return false;

  Compress(outcome);
  memory.Release();
  outcome.Bytes = std::move(image_.Data()->Bytes);
  image_.SetJPEGData(nullptr);
  if (!owner_.resultMark_.empty()) AddResultMark(outcome.Bytes, owner_.resultMark_);
  outcome.End = TFileOutcome::kCompressed;
  SetStage(kStageSaving);
  ReportToWindow(0);
  return true;
}

bool TBatchProcess::TRun::KeepMarkedSource(TFileOutcome& outcome) {
  const std::shared_ptr<TJPEGData> data = image_.Data();
  if (owner_.resultMark_.empty() || !image_.SourceIsJPEG || !data) return false;
  const std::optional<std::string> mark = FindResultMark(data->Bytes.data(), data->Bytes.size());
  if (mark != owner_.resultMark_) return false;
  outcome.SourceData = data;
  outcome.Marked = true;
  outcome.End = TFileOutcome::kCompressed;
  image_.SetJPEGData(nullptr);
  SetStage(kStageSaving);
  ReportToWindow(0);
  return true;
}

// Loads the source through the shared picture loader into the picture holder and gives it to
// the working image; the holder lets go of it at once.
bool TBatchProcess::TRun::LoadSource(const std::string& source, TFileOutcome& outcome,
                                     TMemoryHold& memory) {
  ResetPerSourceState();
  outcome.Permissions = PermissionsOrDefault(source);
  TLoadOptions load;
  load.OutsideReaders = owner_.preferences_.OutsideProgramReaders;
  // A quality target also decodes each candidate and scores it.
  const bool scored = image_.TargetOn && image_.TargetKind == kTargetQuality;
  load.Reserve = [&memory, scored](const TPictureCost& cost) {
    const std::uint64_t scoring =
        scored ? SaturatingSum({PixelBytes(cost.Width, cost.Height, 3),
                                Ssimulacra2WorkingBytes(cost.Width, cost.Height)})
               : 0;
    const std::uint64_t bytes =
        SaturatingSum({cost.Bytes, EncodingBytes(cost.Width, cost.Height), scoring});
    if (!memory.RaiseNow(bytes)) throw TMemoryWanted{bytes};
  };
  for (bool loaded = false; !loaded;) {
    try {
      LoadPicture(picture_, source, false, outcome.Source, 0, 0, load);
      loaded = true;
    } catch (const TMemoryWanted& wanted) {
      memory.Release();
      if (!memory.Take(wanted.Bytes, stop_)) return false;
    }
  }
  const bool isJPEG = picture_.HasJPEG();
  if (isJPEG && owner_.options_.SkipBigger) outcome.SourceData = picture_.Data();
  image_.Assign(std::move(picture_.Bitmap()));
  image_.SetJPEGData(picture_.Data());
  picture_.SetJPEGData(std::make_shared<TJPEGData>());
  image_.SourceIsJPEG = isJPEG;
  // A JPEG's markers and colour messages come with its decoding; another format's with loading.
  if (!isJPEG) {
    image_.MarkerTexts = picture_.MarkerTexts;
    image_.ColourMessages = picture_.ColourMessages;
  }
  return true;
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
  // A size search starts from the levels of the one before when the request is alike; here that
  // would be another file's, which depends on which worker took which file.
  image_.CurrentProfile = {};
  image_.LastProfile = {};
  image_.ResultNotes.clear();
}

// Decodes a JPEG source into the working bitmap (which also takes its quantization tables); a
// picture of another format arrived as the bitmap already.
void TBatchProcess::TRun::Decode() {
  SetStage(kStageDecompressing);
  if (image_.SourceIsJPEG) image_.Decode();
  if (image_.Bitmap().Empty()) throw EQvlError("The picture has no pixels");
}

void TBatchProcess::TRun::ApplyProfile() {
  owner_.OnMainThread([this] { LoadProfile(image_, owner_.options_.ProfileFile); });
  if (owner_.options_.TargetQuality > 0) {
    image_.TargetOn = true;
    image_.TargetKind = kTargetQuality;
    image_.TargetQuality = owner_.options_.TargetQuality;
  }
}

void TBatchProcess::TRun::MatchColours(TFileOutcome& outcome) {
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
    outcome.Notes.push_back("The colour profile was not used: " + match.Message);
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
  {
    // Until a resampling has been timed, it takes half of a file's work.
    std::lock_guard lock(owner_.lock_);
    if (owner_.resamplings_ == 0) owner_.compressWeight_ = owner_.resampleWeight_ = 0.5;
  }
  if (stop_.stop_requested()) return false;
  SetStage(kStageResampling);
  const auto start = std::chrono::steady_clock::now();
  TBitmap target = CreateTargetBitmap(request, bitmap.Width(), bitmap.Height());
  ResampleBitmap(bitmap, target, request.Method, request.Fidelity, [this](bool&, double fraction) {
    const int percent = RoundHalfEven(fraction * 100);
    owner_.Report(index_, [percent](TFileSlot& slot) { slot.StagePercent = percent; });
  });
  bitmap = std::move(target);
  owner_.AddTiming(true, Milliseconds(std::chrono::steady_clock::now() - start));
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

void TBatchProcess::TRun::Compress(TFileOutcome& outcome) {
  SetStage(kStageCompressing);
  const TBitmap& picture = image_.Bitmap();
  if (image_.TargetOn && image_.TargetKind == kTargetQuality &&
      (picture.Width() < kScoreMinSide || picture.Height() < kScoreMinSide)) {
    // No score can be taken of so small a picture: the profile's levels serve instead.
    image_.TargetOn = false;
    outcome.Notes.push_back(kTooSmallToScore);
  }
  const auto start = std::chrono::steady_clock::now();
  image_.Compress();
  if (!image_.HasJPEG()) {
    throw EQvlError(image_.LastError.empty() ? "The picture could not be compressed"
                                             : image_.LastError);
  }
  image_.Bitmap() = TBitmap();
  outcome.Notes.insert(outcome.Notes.end(), image_.ResultNotes.begin(), image_.ResultNotes.end());
  // The levels of the pass whose bytes are kept, which a target search chose.
  outcome.Report.LumLevel = image_.CurrentProfile.Base.LumQuality;
  outcome.Report.ChromLevel = image_.CurrentProfile.Base.ChromQuality;
  outcome.Report.Passes = image_.TargetOn ? std::max(1, image_.IterationNumber) : 1;
  outcome.Report.Score = image_.AchievedScore;
  owner_.AddTiming(false, Milliseconds(std::chrono::steady_clock::now() - start));
}

void TBatchProcess::TRun::SetStage(TWorkStage stage) {
  owner_.Report(
      index_,
      [stage](TFileSlot& slot) {
        slot.Stage = stage;
        slot.StagePercent = 0;
      },
      kPublishNever);
}

void TBatchProcess::TRun::ReportToWindow(int percent) {
  owner_.Report(
      index_, [percent](TFileSlot& slot) { slot.StagePercent = percent; }, kPublishToWindow);
}

// After a failed file: its pictures are let go before the next one.
void TBatchProcess::TRun::ForgetFile() {
  for (TJPEGImage* picture : {&picture_, &image_}) {
    picture->Bitmap() = TBitmap();
    picture->SetJPEGData(std::make_shared<TJPEGData>());
  }
}

namespace {

// The key under which a path may be the result of a run or a source: its folder resolved and
// its file name without the extension, every run of digits and minus signs made one "#", so
// that a result's key does not depend on its numerals nor on its extension.
std::string ResultKey(const std::string& path) {
  std::error_code error;
  std::string key = std::filesystem::weakly_canonical(FolderPart(path), error).string();
  if (error) key = FolderPart(path);
  key += '/';
  const std::string base = BaseNameOf(path);
  for (std::size_t i = 0; i < base.size(); ++i) {
    const bool numeral = (base[i] >= '0' && base[i] <= '9') || base[i] == '-';
    if (!numeral) {
      key += base[i];
    } else if (i == 0 || !((base[i - 1] >= '0' && base[i - 1] <= '9') || base[i - 1] == '-')) {
      key += '#';
    }
  }
  return key;
}

// For each source, the latest earlier source whose result may be that very file (0: none): a
// run that writes its results among its sources reads such a file only once it is written.
std::vector<int> EarlierResultsRead(const std::vector<std::string>& files,
                                    const TBatchProcOptions& options) {
  std::vector<int> reads(files.size(), 0);
  std::unordered_map<std::string, int> latest;
  TBatchProcOptions naming = options;
  naming.ForceJpgExt = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const auto found = latest.find(ResultKey(files[i])); found != latest.end())
      reads[i] = found->second;
    latest[ResultKey(BuildResultName(files[i], naming))] = static_cast<int>(i + 1);
  }
  return reads;
}

}  // namespace

TBatchProcess::TBatchProcess(std::vector<std::string> files, const TBatchProcOptions& options,
                             const ProgramOptions& preferences, TMainThreadInvoker invoker,
                             TBatchEvent notify, TBatchEvent progress)
    : files_(std::move(files)),
      options_(options),
      preferences_(preferences),
      invoker_(std::move(invoker)),
      notify_(std::move(notify)),
      progressEvent_(std::move(progress)),
      resultMark_(options.NoResultMark ? std::string() : RunResultMarkDigest(options, preferences)),
      readsResultOf_(EarlierResultsRead(files_, options_)),
      workers_(BatchWorkerCount(preferences.BatchWorkers, static_cast<int>(files_.size()))),
      lookAhead_(2 * workers_ - 1),
      slots_(static_cast<std::size_t>(lookAhead_) + 1),
      memoryBudget_(PictureMemoryBytes(preferences.MaxPictureMemory)),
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
  thread_ = std::jthread([this] { Execute(stop_.get_token()); });
}

void TBatchProcess::RequestStop() {
  stop_.request_stop();
  // Wakes workers waiting for a file, for memory or for an earlier result.
  std::lock_guard lock(lock_);
  changed_.notify_all();
}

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

std::uint64_t TBatchProcess::PeakMemoryHeld() const {
  std::lock_guard lock(lock_);
  return memoryPeak_;
}

TBatchProgress TBatchProcess::Progress() const {
  std::lock_guard lock(progressMutex_);
  return progress_;
}

void TBatchProcess::Execute(std::stop_token stop) {
  SetCurrentThreadPriority(priority_);
  try {
    // The first worker's profile decides whether the run can go on at all.
    std::vector<std::unique_ptr<TRun>> runs;
    runs.push_back(std::make_unique<TRun>(*this, stop));
    try {
      runs.front()->Prepare();
    } catch (const std::exception& error) {
      // Without the profile no file can be processed; the run ends with this one entry.
      AddError(EscapedText(options_.ProfileFile), EscapedText(error.what()));
      finished_.store(true, std::memory_order_release);
      return;
    }
    for (int i = 1; i < workers_; ++i) {
      runs.push_back(std::make_unique<TRun>(*this, stop));
      runs.back()->Prepare();
    }
    if (options_.ToWeb) {
      sharing_ = std::make_unique<TSharingClient>(SharingConnectionFrom(preferences_));
      sharing_->SetStopToken(stop);
      sharingStop_ = stop;
    }
    startTime_ = std::chrono::steady_clock::now();
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < runs.size(); ++i) {
      helpers.emplace_back([this, run = runs[i].get(), stop] {
        SetCurrentThreadPriority(priority_);
        Work(*run, stop);
      });
    }
    Work(*runs.front(), stop);
    for (std::jthread& helper : helpers) helper.join();
  } catch (const std::exception& error) {
    // The run itself could not be set up.
    AddError(EscapedText(options_.ProfileFile), EscapedText(error.what()));
  }
  finished_.store(true, std::memory_order_release);
}

void TBatchProcess::Work(TRun& run, std::stop_token stop) {
  for (int index = TakeFile(stop); index != 0; index = TakeFile(stop)) {
    // A file shown from the start is shown from its loading on, as its worker goes.
    Introduce(index);
    Deliver(index, run.Work(index), stop);
  }
}

int TBatchProcess::TakeFile(std::stop_token stop) {
  TLock lock(lock_);
  changed_.wait(lock, stop, [this] { return ended_ || nextFile_ < shownFile_ + lookAhead_; });
  if (stop.stop_requested() || ended_ || nextFile_ > FileCount()) return 0;
  return nextFile_++;
}

bool TBatchProcess::WaitForEarlierResults(int index, std::stop_token stop) {
  const int earlier = readsResultOf_[static_cast<std::size_t>(index - 1)];
  TLock lock(lock_);
  return changed_.wait(lock, stop, [&] { return shownFile_ > earlier; });
}

bool TBatchProcess::ReserveMemory(std::uint64_t held, std::uint64_t bytes, bool wait,
                                  std::stop_token stop) {
  TLock lock(lock_);
  const auto fits = [&] {
    return memoryHeld_ == held || memoryHeld_ - held + bytes <= memoryBudget_;
  };
  if (wait ? !changed_.wait(lock, stop, fits) : !fits()) return false;
  memoryHeld_ += bytes - held;
  memoryPeak_ = std::max(memoryPeak_, memoryHeld_);
  return true;
}

void TBatchProcess::ReleaseMemory(std::uint64_t bytes) {
  if (bytes == 0) return;
  std::lock_guard lock(lock_);
  memoryHeld_ -= bytes;
  changed_.notify_all();
}

void TBatchProcess::FileLoaded(int index, bool isJPEG) {
  std::lock_guard lock(lock_);
  TFileSlot& slot = SlotOf(slots_, index);
  slot.Loaded = true;
  slot.IsJPEG = isJPEG;
  if (index == shownFile_) NameFile(index);
}

void TBatchProcess::NameFile(int index) {
  TFileSlot& slot = SlotOf(slots_, index);
  if (slot.Named) return;
  // Before the source is loaded its result is planned as a JPEG file; a loaded JPEG source
  // keeps its extension. Every file takes its numerals, loaded or not, so that each result has
  // the name checked before the run and a failure leaves a gap.
  options_.ForceJpgExt = !(slot.Loaded && slot.IsJPEG);
  slot.Result = BuildResultName(files_[static_cast<std::size_t>(index - 1)], options_);
  AdvanceNumerals(options_);
  slot.Named = true;
}

void TBatchProcess::Deliver(int index, TFileOutcome outcome, std::stop_token stop) {
  {
    std::lock_guard lock(lock_);
    TFileSlot& slot = SlotOf(slots_, index);
    slot.Outcome = std::move(outcome);
    slot.Delivered = true;
    if (committing_ || index != shownFile_) return;
    committing_ = true;
  }
  // This worker writes the delivered files in order, as long as the next one is delivered too.
  for (int next = index; next != 0;) {
    {
      std::lock_guard lock(lock_);
      NameFile(next);
    }
    TFileSlot& slot = SlotOf(slots_, next);
    const bool goOn = Commit(next, slot.Outcome, stop);
    int shown = 0;
    {
      std::lock_guard lock(lock_);
      // Nothing of a written file stays: its bytes' memory goes back at once, and its slot
      // serves a later file.
      slot = TFileSlot{};
      committedBytes_ += fileSizes_[static_cast<std::size_t>(next - 1)];
      shown = ++shownFile_;
      ended_ = !goOn;
      changed_.notify_all();
    }
    const bool more = goOn && shown <= FileCount();
    // The next file is shown before anyone may write it: until then this worker holds the
    // writing, and a worker delivering that file leaves it here.
    if (more) Introduce(shown);
    std::lock_guard lock(lock_);
    next = more && SlotOf(slots_, shown).Delivered ? shown : 0;
    committing_ = next != 0;
  }
}

bool TBatchProcess::Commit(int index, TFileOutcome& outcome, std::stop_token stop) {
  if (outcome.End == TFileOutcome::kStopped) return false;
  if (outcome.End == TFileOutcome::kCompressed && stop.stop_requested()) return false;
  const auto start = std::chrono::steady_clock::now();
  const std::string& source = files_[static_cast<std::size_t>(index - 1)];
  TBatchFileOutcome& report = outcome.Report;
  for (const std::string& note : outcome.Notes) AddNote(source, note, report);
  if (!Finish(index, outcome)) return false;
  report.Source = source;
  // The file that stands as the result, whatever the path was given as; none when nothing was
  // written.
  if (report.ResultBytes >= 0 && !options_.ToWeb) {
    report.Result =
        std::filesystem::absolute(SlotOf(slots_, index).Result).lexically_normal().string();
  }
  report.SourceBytes = fileSizes_[static_cast<std::size_t>(index - 1)];
  report.Seconds += SecondsSince(start);
  if (outcomeEvent_) {
    outcomeEvent_(report);
  } else {
    outcomes_.push_back(std::move(report));
  }
  return !stop.stop_requested();
}

bool TBatchProcess::Finish(int index, TFileOutcome& outcome) {
  const std::string& source = files_[static_cast<std::size_t>(index - 1)];
  const std::string& result = SlotOf(slots_, index).Result;
  switch (outcome.End) {
    case TFileOutcome::kStopped:
      return false;
    case TFileOutcome::kFailedProfile:
      outcome.AppendDamage();
      AddError(EscapedText(options_.ProfileFile), outcome.Message);
      break;
    case TFileOutcome::kFailedLoading:
    case TFileOutcome::kFailedProcessing:
      outcome.AppendDamage();
      AddError(ProcessingPrefix(source, result), outcome.Message);
      break;
    case TFileOutcome::kCompressed:
      try {
        if (options_.ToWeb) {
          if (!UploadResult(index, outcome)) return false;
        } else {
          WriteResult(index, outcome);
        }
      } catch (const std::exception& error) {
        outcome.Message = EscapedText(error.what());
        outcome.Report.Error = *error.what() != 0 ? error.what() : "Unknown error";
        outcome.AppendDamage();
        AddError(options_.ToWeb ? UploadPrefix(source) : SavingPrefix(source, result),
                 outcome.Message);
        break;
      }
      Report(
          index, [](TFileSlot& slot) { slot.StagePercent = 100; }, kPublishToWindow);
      // A damaged source gave a result with grey where its data was lost: the file counts as
      // failed.
      if (!outcome.Damage.empty()) {
        outcome.AppendDamage();
        AddError(ProcessingPrefix(source, result), outcome.Message);
      }
      break;
  }
  return true;
}

// Writes the result through a temporary file in its folder, so that a failed write never leaves
// a partial file nor harms a file (the source itself, with "replace") that the result replaces.
// The result takes the source's permissions. A damaged source is never replaced by its result.
// A result larger than its source, with SkipBigger, and a source that carries the run's own mark
// give way to the source's own bytes: they are copied the same safe way, or, when the result
// would replace the source, nothing is written. A result that replaces its source is decoded in
// full first: one that does not decode is a failure, and the source stays.
void TBatchProcess::WriteResult(int index, TFileOutcome& outcome) {
  const std::string& source = files_[static_cast<std::size_t>(index - 1)];
  const std::string& result = SlotOf(slots_, index).Result;
  const bool replacesSource = ResolvedEntry(result) == ResolvedEntry(source);
  if (!outcome.Damage.empty() && replacesSource) {
    outcome.Damage.emplace_back(kDamagedSourceKept);
    return;
  }
  const std::vector<std::uint8_t>* written = &outcome.Bytes;
  if (outcome.Marked || outcome.ResultIsBigger()) {
    outcome.Report.SourceKept = true;
    const char* const left = outcome.Marked ? kMarkedSourceLeft : kBiggerSourceLeft;
    const char* const copied = outcome.Marked ? kMarkedSourceCopied : kBiggerSourceCopied;
    AddNote(source, replacesSource ? left : copied, outcome.Report);
    if (replacesSource) {
      outcome.Report.ResultBytes = static_cast<std::int64_t>(outcome.SourceData->Bytes.size());
      return;
    }
    written = &outcome.SourceData->Bytes;
  } else if (replacesSource) {
    CheckDecodesWhole(outcome.Bytes.data(), outcome.Bytes.size());
  }
  CreateFolders(FolderPart(result));
  // What a killed run left in this folder goes before the first result of this run is written.
  if (sweptFolders_.insert(FolderPart(result)).second)
    RemoveStaleTemporaryFiles(FolderPart(result));
  const std::vector<std::uint8_t>& bytes = *written;
  WriteFileAtomically(result,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      outcome.Permissions);
  outcome.Report.ResultBytes = static_cast<std::int64_t>(bytes.size());
  if (preferences_.KeepOrigDatetime && outcome.Source.DatesRead)
    KeepSourceFileDate(result, outcome.Source.LastWriteTime);
}

void TBatchProcess::AddNote(const std::string& source, const std::string& text,
                            TBatchFileOutcome& report) {
  notes_.push_back(EscapedText(source) + " " + EscapedText(text));
  report.Warnings.push_back(text);
}

bool TBatchProcess::IsShown(int index) const {
  return index == shownFile_ && SlotOf(slots_, index).Introduced;
}

bool TBatchProcess::Publishes(TPublish publish) const {
  switch (publish) {
    case kPublishToWindow:
      return static_cast<bool>(progressEvent_);
    case kPublishAlways:
      return progressEvent_ || notify_;
    default:
      return false;
  }
}

// Sends the result to the sharing service instead of writing it; nothing goes to disk. The first
// upload of a new account fills the run's account and gallery, which the later files then use:
// uploads go in source order, like writes.
bool TBatchProcess::UploadResult(int index, const TFileOutcome& outcome) {
  sharing_->OnWork = [this, index](std::int64_t sent, std::int64_t total) {
    if (total <= 0) return;
    const int percent = static_cast<int>(std::lround(static_cast<double>(sent) / total * 95));
    Report(
        index, [percent](TFileSlot& slot) { slot.StagePercent = percent; }, kPublishToWindow);
  };
  std::string text;
  const bool sent = UploadImage(outcome.Bytes, *sharing_, TSharingService::kSharing, text,
                                options_.WebGallery, options_.WebUserID);
  if (sent) return true;
  if (sharingStop_.stop_requested()) return false;
  throw EQvlError(text);
}

void TBatchProcess::Report(int index, const std::function<void(TFileSlot&)>& change,
                           TPublish publish) {
  {
    std::lock_guard lock(lock_);
    change(SlotOf(slots_, index));
    if (!IsShown(index) || !Publishes(publish)) return;
  }
  std::lock_guard publishing(publishMutex_);
  TWorkStage stage = kStageLoading;
  int percent = 0;
  {
    std::lock_guard lock(lock_);
    if (!IsShown(index)) return;
    const TFileSlot& slot = SlotOf(slots_, index);
    stage = slot.Stage;
    percent = slot.StagePercent;
  }
  PublishShown(stage, percent);
}

void TBatchProcess::KeepThumbnail(int index, TBitmap thumbnail, TRect rect) {
  {
    std::lock_guard lock(lock_);
    TFileSlot& slot = SlotOf(slots_, index);
    slot.Thumbnail = std::move(thumbnail);
    slot.ThumbRect = rect;
    if (!IsShown(index)) return;
  }
  std::lock_guard publishing(publishMutex_);
  TBitmap shown;
  {
    std::lock_guard lock(lock_);
    if (!IsShown(index)) return;
    shown = SlotOf(slots_, index).Thumbnail.Clone();
  }
  ShowThumbnail(shown, rect);
}

void TBatchProcess::Introduce(int index) {
  const auto due = [&] {
    return index == shownFile_ && index < nextFile_ && !SlotOf(slots_, index).Introduced;
  };
  {
    // A worker starting a file that is not shown yet does not wait for a publish.
    std::lock_guard lock(lock_);
    if (!due()) return;
  }
  std::lock_guard publishing(publishMutex_);
  TFileSlot state;
  {
    std::lock_guard lock(lock_);
    TFileSlot& slot = SlotOf(slots_, index);
    if (!due()) return;
    slot.Introduced = true;
    if (!progressEvent_) return;  // what follows is for a progress window only
    if (slot.Loaded) NameFile(index);
    state.Loaded = slot.Loaded;
    state.Stage = slot.Stage;
    state.StagePercent = slot.StagePercent;
    state.Thumbnail = slot.Thumbnail.Clone();
    state.ThumbRect = slot.ThumbRect;
  }
  // The steps its worker took before the file was shown, as they would have been published.
  DrawThumbnail(nullptr);
  PublishShown(kStageLoading, 0, false);
  if (!state.Loaded) return;
  PublishShown(kStageLoading, 100);
  if (!state.Thumbnail.Empty()) ShowThumbnail(state.Thumbnail, state.ThumbRect);
  if (state.Stage != kStageLoading && state.Stage != kStageDecompressing)
    PublishShown(state.Stage, state.StagePercent);
}

void TBatchProcess::PublishShown(TWorkStage stage, int percent, bool named) {
  TBatchProgress progress = Progress();
  double doneBytes = 0, laterFraction = 0;
  {
    std::lock_guard lock(lock_);
    const int index = shownFile_;
    const std::string& source = files_[static_cast<std::size_t>(index - 1)];
    const TFileSlot& shown = SlotOf(slots_, index);
    progress.CurrentIndex = index;
    progress.Stage = stage;
    progress.StagePercent = percent;
    progress.SrcName = FileNamePart(source);
    progress.SrcDir = FolderPart(source);
    if (named && shown.Named && shown.Loaded) {
      progress.DstName = FileNamePart(shown.Result);
      progress.DstDir = FolderPart(shown.Result);
    }
    progress.CompressWeight = compressWeight_;
    progress.ResampleWeight = resampleWeight_;
    // Bytes count as done by each file's share done; later files in work add their shares.
    doneBytes = static_cast<double>(committedBytes_);
    for (int i = index; i < nextFile_; ++i) {
      const TFileSlot& slot = SlotOf(slots_, i);
      const double share =
          i == index
              ? StageFraction(stage, percent, compressWeight_, resampleWeight_)
              : StageFraction(slot.Stage, slot.StagePercent, compressWeight_, resampleWeight_);
      doneBytes += share * static_cast<double>(fileSizes_[static_cast<std::size_t>(i - 1)]);
      if (i > index) laterFraction += share;
    }
  }
  Publish(progress, doneBytes, laterFraction);
}

void TBatchProcess::AddTiming(bool resampling, double milliseconds) {
  std::lock_guard lock(lock_);
  if (resampling) {
    resampleMs_ += milliseconds;
    ++resamplings_;
    return;
  }
  compressMs_ += milliseconds;
  ++compressions_;
  RecomputeWeights();
}

void TBatchProcess::RecomputeWeights() {
  const double avgC = std::max(1.0, compressMs_ / compressions_);
  const double avgR = resamplings_ > 0 ? resampleMs_ / resamplings_ : 0.0;
  compressWeight_ = avgC / (avgR + avgC);
  resampleWeight_ = 1 - compressWeight_;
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

void TBatchProcess::Publish(TBatchProgress progress, double doneBytes, double laterFraction) {
  OnMainThread([&] {
    if (progressEvent_) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
      // The run's bar never goes back, even while a target search starts a pass anew.
      const int before = progress.OverallPercent;
      ComputeProgressFigures(progress, totalBytes_, doneBytes, elapsed, laterFraction);
      progress.OverallPercent = std::max(before, progress.OverallPercent);
    }
    UpdateProgress([&](TBatchProgress& p) { p = progress; });
    if (progressEvent_) progressEvent_(*this);
    if (notify_) notify_(*this);
  });
}

void TBatchProcess::DrawThumbnail(const TBitmap* picture) {
  OnMainThread([&] { thumbRect_ = DrawBatchThumbnail(thumbnail_, picture); });
}

void TBatchProcess::ShowThumbnail(const TBitmap& thumbnail, TRect rect) {
  OnMainThread([&] {
    thumbnail_ = thumbnail.Clone();
    thumbRect_ = rect;
  });
}

void TBatchProcess::AddError(const std::string& prefix, const std::string& message) {
  errorLog_.push_back(prefix + kCRLF + message + kCRLF);
}

}  // namespace qvl
