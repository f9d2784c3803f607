/*
 * Runs one picture window: the source picture and its file facts, a working JPEG image whose
 * parameters the panels edit, a source and a result view, the mouse tools and a status bar. Edits
 * call MarkChanged, which records an undo step and counts the change. ReadyToCompress tells when
 * enough time has passed for CompressNow to start the engine on its own thread. EngineEnded then
 * shows the result on the window thread and starts a background quality score. Before the source
 * picture is replaced or the window goes, a running job is stopped and events are processed until
 * busy_ clears.
 */
#include "shell/ImageForm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "base/AtomicFile.h"
#include "base/ThreadPriority.h"
#include "engine/JobSnapshot.h"
#include "engine/SelectiveMaps.h"
#include "engine/TargetSearch.h"
#include "imaging/BitmapFile.h"
#include "imaging/Ssimulacra2.h"
#include "metadata/FileDate.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "shell/EnhScrollBox.h"
#include "shell/ImageStatusBar.h"
#include "shell/MainThreadCalls.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"
#include "shell/RecompressClock.h"
#include "shell/StatusTexts.h"
#include "shell/ZoomSteps.h"

namespace qvl {

namespace {

// Scores run one at a time on a thread of their own at the lowest priority, so that they take
// only what the compressions the user waits for leave.
QThreadPool& ScorePool() {
  static QThreadPool pool;
  // The comma expression sets the single-thread limit once, while the static is first initialised,
  // before any caller gets the pool.
  static const bool sized = (pool.setMaxThreadCount(1), true);
  static_cast<void>(sized);
  return pool;
}

// Target size in kilobytes that SetUpTarget sets while no target is on.
constexpr int kDefaultTargetKilobytes = 100;

constexpr char kNoName[] = "NoName";
constexpr char kCannotLoad[] = "Cannot load an image from  ";
constexpr char kCannotSave[] = "Cannot save file ";
constexpr char kNotAppliedQuestion[] =
    "Current compression parameters are not applied.\r\nSave the last resulting image ?";
constexpr char kOverwriteQuestion[] =
    "The source image is about to be replaced by the processed image. The size, quality, or other "
    "values of the original image may be lost. Would you like to overwrite the source image?";
constexpr char kCorrectionHint[] = "|Images before and after applying a modification";

// Options for a window with no host, built once on first use.
const ProgramOptions& DefaultOptions() {
  static const ProgramOptions options;
  return options;
}

// The path without its extension (the text from the last "." after the last "/").
QString WithoutExtension(const QString& path) {
  // For /x/photo.jpg the dot follows the slash and /x/photo is returned; in /x.d/photo the dot is
  // inside a folder name and the path comes back whole.
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return dot > slash ? path.left(dot) : path;
}

}  // namespace

TImageForm::TImageForm(TImageHost* host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      views_(new TViewPair(this)),
      cropTool_(*views_),
      redEyeTool_(*views_),
      moveTool_(*views_),
      zoomTool_(*views_),
      selectionTool_(*this),
      status_(new TImageStatusBar(this)) {
  // The working image starts from the program options; FinishLoad later lets the host's
  // ApplyStartParameters change them.
  const ProgramOptions& options = Options();
  image_.IterationLimit = options.ComprRatioMaxNumAppr;
  image_.TolerancePercent = options.ComprRatioMaxDiff;
  image_.OptimizeCoding = options.ExtraOptimization;
  image_.KeepJPEGDataMask = options.KeepMetadataOptions;
  image_.DoAutoRotate = options.AutoRotate ? 1 : 0;
  image_.MaxPictureBytes = PictureMemoryBytes(options.MaxPictureMemory);
  KeepFileDate = options.KeepOrigDatetime;
  views_->SetArrangement(options.InitImagesArrangement);
  BaseTie = options.ConnectedLevels;
  setMinimumSize(120, 80);

  // The caption shows the zoom percent, so every zoom change rewrites it.
  connect(views_, &TViewPair::ZoomChanged, this, [this] {
    UpdateCaption();
    Notify(TImageHost::kChanged);
  });
  for (TEnhScrollBox* view : {views_->Source(), views_->Result()}) {
    connect(view, &TEnhScrollBox::MousePressed, this,
            [this, view](QMouseEvent* e) { ViewMousePressed(view, e); });
    connect(view, &TEnhScrollBox::MouseMoved, this,
            [this, view](QMouseEvent* e) { ViewMouseMoved(view, e); });
    connect(view, &TEnhScrollBox::MouseReleased, this,
            [this, view](QMouseEvent* e) { ViewMouseReleased(view, e); });
    connect(view, &TEnhScrollBox::MouseDoubleClicked, this,
            [this, view](QMouseEvent*) { cropTool_.DoubleClick(view); });
    connect(view, &TEnhScrollBox::PaintedOver, this, [this, view](QPainter& painter) {
      // The selections are drawn in view coordinates, the frame and marks in picture pixels.
      painter.save();
      painter.resetTransform();
      selectionTool_.Paint(*view, painter);
      painter.restore();
      // Only the result view shows the crop frame; the red-eye marks go on both views.
      if (view == views_->Result()) cropTool_.Paint(painter);
      redEyeTool_.Paint(painter);
    });
    connect(view, &TEnhScrollBox::ZoomWheel, this, [this](int steps) {
      // One zoom step per wheel step, in the direction of the sign.
      for (; steps > 0; --steps) views_->ZoomIn();
      for (; steps < 0; ++steps) views_->ZoomOut();
    });
  }
  views_->Source()->setStatusTip(QStringLiteral("The source image"));
  views_->Result()->setStatusTip(QStringLiteral("The compressed result"));
  LayoutViews();
}

TImageForm::~TImageForm() {
  // A run still going needs the event loop to deliver its end before the engine can be freed.
  ProcessEventsUntil([this] { return !busy_; });
  engine_.reset();
  resampler_.reset();
}

const ProgramOptions& TImageForm::Options() const {
  return host_ != nullptr ? host_->Options() : DefaultOptions();
}

void TImageForm::Notify(TImageHost::TReason reason) {
  if (host_ != nullptr) host_->ImageNotify(*this, reason);
}

// --- Loading ---

bool TImageForm::LoadFile(const QString& path) {
  // ReadyToCompress refuses to start a run while justOpened_ is set.
  justOpened_ = true;
  try {
    ReadFile(path);
  } catch (const std::exception&) {
    // DecodeSourceJPEG sets busy_ before decoding and rethrows without clearing it, so it is
    // cleared here.
    busy_ = false;
    FailLoad(QString::fromLatin1(kCannotLoad) + path);
    return false;
  }
  if (!FinishLoad(true)) return false;
  // A raw hand-off file was made for this open alone; one that cannot be deleted stays behind.
  if (IsRawHandOffFile(ToPath(path))) {
    // The error_code form of remove reports a failure instead of throwing.
    std::error_code ignored;
    std::filesystem::remove(ToPath(path), ignored);
  }
  return true;
}

void TImageForm::ReadFile(const QString& path) {
  const QString fullPath = QFileInfo(path).absoluteFilePath();
  auto picture = std::make_unique<TJPEGImage>();
  // The fresh picture gets the same rotation and memory limits as the working image.
  picture->DoAutoRotate = Options().AutoRotate ? 1 : 0;
  picture->MaxPictureBytes = PictureMemoryBytes(Options().MaxPictureMemory);
  TLoadOptions load;
  load.OutsideReaders = Options().OutsideProgramReaders;
  LoadPicture(*picture, ToPath(fullPath), false, facts_, 0, 0, load);
  fileName_ = fullPath;
  hasName_ = true;
  // Only a JPEG source keeps its TJPEGImage; any other format hands its bitmap over and the object
  // is dropped.
  isJPEGSource_ = picture->HasJPEG();
  sourceJPEG_ = std::move(picture);
  if (isJPEGSource_) {
    DecodeSourceJPEG();
  } else {
    TakeSourcePicture(std::exchange(sourceJPEG_->Bitmap(), TBitmap()));
    sourceJPEG_.reset();
  }
}

// Decodes the source JPEG with its progress in the main window, and makes its JPEG parameters
// the working image's starting parameters (the keep mask chosen at creation stays).
void TImageForm::DecodeSourceJPEG() {
  busy_ = true;
  busyKind_ = kBusyDecoding;
  // The callback is cleared on both success and failure, so the decoder does not call back into
  // this window after Decode returns.
  sourceJPEG_->OnProgress = [this](TJPEGImage&, TProgressStage, int percent) {
    percent_ = percent;
    Notify(TImageHost::kProgress);
  };
  TBitmap* decoded = nullptr;
  try {
    decoded = sourceJPEG_->Decode();
  } catch (...) {
    sourceJPEG_->OnProgress = nullptr;
    throw;
  }
  sourceJPEG_->OnProgress = nullptr;
  busy_ = false;
  percent_ = 0;
  // A null or empty decode result is turned into an error for the caller, as a failed read would
  // be.
  if (decoded == nullptr || decoded->Empty()) throw EQvlError("The picture has no pixels");

  image_.LinkSource(*sourceJPEG_);
  TakeSourcePicture(std::exchange(*decoded, TBitmap()));
  // An upright turn during decoding swaps the sides the file's header gave.
  facts_.Width = source_.Width();
  facts_.Height = source_.Height();
}

void TImageForm::TakeSourcePicture(TBitmap bitmap) {
  WaitIdle();  // a running job reads the source picture in place
  source_ = std::move(bitmap);
  // The colour-matched copy was made from the old picture, so it is dropped.
  colourMatched_.Forget();
  sourcePicture_ = BitmapView(source_);
}

bool TImageForm::LoadBitmap(TBitmap bitmap, const QString& name, const QString& description) {
  justOpened_ = true;
  fileName_ = name;
  hasName_ = false;
  isJPEGSource_ = false;
  facts_ = TSourceInfo();
  facts_.Width = bitmap.Width();
  facts_.Height = bitmap.Height();
  // The reported size is that of an uncompressed 24-bit bitmap; the 64-bit cast keeps large
  // pictures from overflowing int.
  facts_.FileSize = static_cast<std::int64_t>(RowBytes24(bitmap.Width())) * bitmap.Height();
  facts_.Size24 = facts_.RawSize = facts_.FileSize;
  facts_.BitsPerPixel = 24;
  facts_.CreationTime = facts_.LastWriteTime = std::chrono::system_clock::now();
  facts_.FormatNumber = kFormatBMP;
  facts_.KnownFormat = true;
  facts_.FormatDescription = ToStdString(description).substr(0, kMaxFormatDescription);
  TakeSourcePicture(std::move(bitmap));
  return FinishLoad(false);
}

bool TImageForm::LoadDuplicate(TImageForm& other) {
  justOpened_ = true;
  facts_ = other.facts_;
  fileName_ = other.fileName_;
  hasName_ = other.hasName_;
  isJPEGSource_ = other.isJPEGSource_;
  if (other.sourceJPEG_) {
    sourceJPEG_ = std::make_unique<TJPEGImage>();
    sourceJPEG_->Assign(*other.sourceJPEG_);
    sourceJPEG_->CopyMetadataFrom(*other.sourceJPEG_, true);
    // The working image points at this window's own copy, not at the other window's.
    image_.SourceImage = sourceJPEG_.get();
  }
  image_.SourceIsJPEG = other.image_.SourceIsJPEG;
  image_.CopyMetadataFrom(other.image_, true);
  TakeSourcePicture(other.source_.Clone());
  TJPEGProfile profile = GetProfile(other.image_);
  // All mask bits are set, so every field of the copied profile is applied.
  profile.MatchMask = ~0u;
  ApplyProfile(image_, profile);
  // The copied picture already holds the applied modifications: the list is taken as it stands.
  std::vector<TModifyEntry> modifications;
  // Modification entries are numbered from 1 to Count.
  for (int i = 1; i <= other.image_.Modifications.Count(); ++i)
    modifications.push_back(other.image_.Modifications.Entry(i));
  image_.Modifications.SetEntries(modifications);
  TakeWindowSettings(other);
  LayoutViews();
  // The zoom is copied after the views are laid out.
  views_->SetZoom(other.views_->Zoom());
  return BeginFirstRun();
}

void TImageForm::TakeWindowSettings(const TImageForm& other) {
  image_.TargetOn = other.image_.TargetOn;
  image_.TargetKind = other.image_.TargetKind;
  image_.TargetQuality = other.image_.TargetQuality;
  image_.SetSourceBitmap(&source_);
  BaseTie = other.BaseTie;
  SelectedTie = other.SelectedTie;
  KeptPrecision = other.KeptPrecision;
  views_->SetArrangement(other.views_->Arrangement());
  ShowPictures();
}

bool TImageForm::BeginFirstRun() {
  RefreshStatus();
  StartHistory();
  // The first run starts at the first clock tick after the main window's next idle pass.
  forceNow_ = true;
  // Counts the first change, so ReadyToCompress lets the first run start.
  MarkChanged(true);
  return true;
}

void TImageForm::FailLoad(const QString& message) { ShowWarning(this, message); }

bool TImageForm::FinishLoad(bool fromFile) {
  if (source_.Width() < 1 || source_.Height() < 1) {
    FailLoad(fromFile ? QString::fromLatin1(kCannotLoad) + fileName_
                      : QString::fromLatin1(kNotEnoughResources));
    return false;
  }
  image_.SetSourceBitmap(&source_);
  // The host's start parameters come after the source bitmap is set and before the precision and
  // mode below are adjusted to the loaded picture.
  if (host_ != nullptr) host_->ApplyStartParameters(*this);
  // The first result takes the sampling of the precision the commands show: a source's own
  // pattern (4:2:2) would give a file that the shown settings never give again.
  if (image_.Grayscale == 0) image_.SetPrecision(image_.GetPrecision());
  // Lossless needs the source's JPEG bytes.
  if (image_.CompressionMode == kModeLossless && !image_.SourceIsJPEG)
    image_.CompressionMode = kModeOriginal;
  ShowPictures();
  ChooseInitialZoom();
  SetUpTarget();
  UpdateCaption();
  return BeginFirstRun();
}

void TImageForm::ChooseInitialZoom() {
  LayoutViews();
  const QSize view = views_->Main()->maximumViewportSize();
  int zoom = 100;
  // InitImageScale 1 fits the picture to the view, 2 keeps 100%, and any other value lets
  // AutomaticZoom choose.
  switch (Options().InitImageScale) {
    case 1:
      zoom = FitZoom(view.width(), view.height(), source_.Width(), source_.Height());
      break;
    case 2:
      break;
    default:
      zoom = AutomaticZoom(view.width(), view.height(), source_.Width(), source_.Height());
      break;
  }
  views_->SetZoom(zoom);
  views_->CentreOn(QPointF(0.5, 0.5));
}

void TImageForm::SetUpTarget() {
  if (!image_.TargetOn) {
    image_.SetTargetSize(kDefaultTargetKilobytes);
    return;
  }
  // A target given only as a ratio becomes kilobytes of the 24-bit size: 1000 x 800 pixels at
  // ratio 10 gives 2,400,000 / 10,240 = 234.375, rounded to 234.
  if (image_.TargetSize <= 0 && image_.TargetRatio > 0) {
    image_.TargetSize = RoundHalfEven(static_cast<double>(source_.Width()) * source_.Height() * 3 /
                                      (image_.TargetRatio * 1024.0));
  }
  if (image_.TargetRatio <= 0) image_.SetTargetSize(image_.TargetSize);
}

// --- Recompression cycle ---

void TImageForm::MarkChanged(bool changed) {
  if (changed) RecordEdit();
  CountChange(changed);
}

void TImageForm::CountChange(bool changed) {
  if (changed) {
    // changeCounter_ counts the changes not yet covered by a finished run; ReadyToCompress waits
    // for it to be positive.
    lastChangeTick_ = TickCount();
    ++changeCounter_;
  } else {
    changeCounter_ = 0;
  }
  stopped_ = false;
  // The host hears only the first change of a burst, so a slider drag does not notify on every
  // step; a reset to zero notifies too.
  if (changeCounter_ <= 1) Notify(TImageHost::kChanged);
}

// --- Undo and redo ---

void TImageForm::StartHistory() {
  TEditSnapshot initial = TakeEditSnapshot(image_);
  // The starting snapshot carries its own copy of the picture, so undoing back to the start can
  // bring back a picture later cropped or turned.
  initial.Picture = std::make_shared<const TBitmap>(source_.Clone());
  history_.Reset(std::move(initial));
}

void TImageForm::RecordEdit() {
  if (history_.Empty()) return;
  const TEditSnapshot& current = history_.Current();
  TEditSnapshot state = TakeEditSnapshot(image_, &current);
  // Nothing is recorded when the edit snapshot equals the current step.
  if (SameEdits(state, current)) return;
  // A new modification changed the picture; other edits keep the one recorded.
  state.Picture = SameModifications(state, current)
                      ? current.Picture
                      : std::make_shared<const TBitmap>(source_.Clone());
  history_.Record(std::move(state));
}

void TImageForm::Undo() {
  if (!history_.CanUndo()) return;
  // The running job reads the source picture, which undo may replace.
  WaitIdle();
  const TEditSnapshot& from = history_.Current();
  PutBack(from, history_.Undo());
}

void TImageForm::Redo() {
  if (!history_.CanRedo()) return;
  WaitIdle();
  const TEditSnapshot& from = history_.Current();
  PutBack(from, history_.Redo());
}

void TImageForm::PutBack(const TEditSnapshot& from, const TEditSnapshot& to) {
  // Steps share picture copies through shared pointers; only a step with a different one is cloned
  // back, so undoing a setting leaves the picture alone.
  if (to.Picture && to.Picture != from.Picture) ReplaceSourcePicture(to.Picture->Clone());
  RestoreEditSnapshot(image_, to, source_.Width(), source_.Height());
  // The overlay index is kept inside the restored list: with one overlay left, an index of 2
  // becomes 0, and an empty list also gives 0.
  CurrentOverlay =
      std::clamp(CurrentOverlay, 0, std::max(0, static_cast<int>(image_.OverlayList.size()) - 1));
  views_->Source()->viewport()->update();
  // forceNow_ lets the next run start without waiting for the change delay.
  forceNow_ = true;
  CountChange(true);
  Notify(TImageHost::kChanged);
}

void TImageForm::WaitIdle() {
  if (!busy_) return;
  // Stop only asks the job to end; the loop then processes events until its end callback clears
  // busy_.
  Stop();
  ProcessEventsUntil([this] { return !busy_; });
}

void TImageForm::ReplaceSourcePicture(TBitmap picture) {
  TakeSourcePicture(std::move(picture));
  facts_.Width = source_.Width();  // Undo may take a crop or a turn back
  facts_.Height = source_.Height();
  image_.SetSourceBitmap(&source_);
  ShowPictures();
  // Setting the current zoom again applies it to the new picture size.
  views_->SetZoom(views_->Zoom());
  RefreshStatus();
}

bool TImageForm::ReadyToCompress(std::int64_t now, int delayMs) const {
  // No run starts during a run, while closing, right after opening, or with no change counted.
  if (busy_ || closing_ || justOpened_ || changeCounter_ <= 0) return false;
  // The run would read the units while the mouse changes them.
  if (selectionTool_.Drawing()) return false;
  // After a stop, only a forced run restarts compression.
  if (stopped_ && !forceNow_) return false;
  // With a delay of 500 ms and a change at tick 1000, a poll at 1400 waits and one at 1501 starts
  // the run.
  return forceNow_ || std::llabs(now - lastChangeTick_) > delayMs;
}

void TImageForm::CompressNow() {
  if (busy_ || source_.Empty() || selectionTool_.Drawing()) return;
  // When ReplayPendingSteps reports that it took this turn, no compression starts.
  if (ReplayPendingSteps()) return;
  engine_.reset();  // the last run has ended; its thread is joined here
  // Raising scoreRun_ makes a score still running for the previous result be ignored when it
  // arrives.
  ++scoreRun_;
  score_.reset();
  // This run covers every change so far; EngineEnded takes the counter back to 0 on success, so a
  // change made during the run leaves it positive and brings another run.
  changeCounter_ = 1;
  busy_ = true;
  busyKind_ = kBusyCompressing;
  percent_ = 0;
  runIndex_ = NextRunIndex();
  // A non-negative runIndex_ is a modification run, ended through ModificationEnded; 0 with no
  // correction pending needs no work at all.
  if (runIndex_ == 0 && !CorrectionPending()) {
    // A preview without effect: the result view shows the source as it is.
    emit RunStarted();
    ModificationEnded(false);
    return;
  }
  try {
    // The run reads the colour-matched picture rather than the source itself.
    image_.SetSourceBitmap(&colourMatched_.Picture(source_, image_));
    // The job works on its own snapshot of the image; the panels may change the image meanwhile.
    engine_ = std::make_unique<TJPEGEngine>(
        image_, runIndex_,
        [this](TJPEGEngine&, int stage, int percent) { EngineProgress(stage, percent); },
        QtMainThreadInvoker(this));
    engine_->Start([this](TJPEGEngine&) { EngineEnded(); });
  } catch (const std::exception&) {
    // A run that cannot start undoes busy_ and the engine, so later runs can still start.
    busy_ = false;
    engine_.reset();
    ShowWarning(this, QString::fromLatin1(kNotEnoughResources));
    return;
  }
  emit RunStarted();
  Notify(TImageHost::kChanged);
}

void TImageForm::Stop() {
  if (!busy_) return;
  // Terminate is asked of whichever worker the current busy kind belongs to.
  if (busyKind_ == kBusyResampling && resampler_) {
    resampler_->Terminate();
  } else if (engine_) {
    engine_->Terminate();
  }
}

void TImageForm::StopForEdit() {
  if (!busy_) return;
  Stop();
  ProcessEventsUntil([this] { return !busy_; });
  // A stop made for an edit is not the user's stop, so stopped_ is cleared and the edit starts a
  // new run.
  stopped_ = false;
}

void TImageForm::EngineProgress(int stage, int percent) {
  // Decompressing stages show as decoding, and all others as compressing.
  busyKind_ = stage == kStageDecompressing ? kBusyDecoding : kBusyCompressing;
  percent_ = percent;
  Notify(TImageHost::kProgress);
}

// Runs on the window thread while the engine's thread waits for it, so the engine itself is
// freed later (before the next run or when the window goes).
void TImageForm::EngineEnded() {
  const bool stopped = engine_->Aborted();
  if (runIndex_ >= 0) {
    ModificationEnded(stopped);
    return;
  }
  // A finished run takes back the change it covered; a stopped one leaves it counted.
  if (!stopped && changeCounter_ > 0) --changeCounter_;
  forceNow_ = false;
  busy_ = false;
  percent_ = 0;
  stopped_ = stopped;
  // A stopped run hands back nothing: the last result stays.
  TBitmap decoded = stopped ? TBitmap() : HandBackCompression(engine_->Job(), image_);
  const bool valid = image_.CompressedSize() > 0 || interfaceMode_ == kModeCorrection;
  // A new valid result is unsaved, so closing will ask to save it.
  if (valid && !stopped) saved_ = false;
  ShowResult(valid, std::move(decoded));
  Notify(TImageHost::kChanged);
  emit RunFinished();
  if (!valid && !stopped) {
    // The reason follows the warning (a watermark picture that cannot be read, for example).
    const QString reason = QString::fromStdString(image_.LastError);
    // The warning is posted for later, so the modal box does not open inside the end callback
    // while the engine's thread waits.
    QTimer::singleShot(0, this, [this, reason] {
      ShowWarning(this, reason.isEmpty() ? QString::fromLatin1(kNotEnoughResources)
                                         : QString::fromLatin1(kNotEnoughResources) +
                                               QStringLiteral("\r\n\r\n") + reason);
    });
  }
}

void TImageForm::ShowResult(bool valid, TBitmap decoded) {
  if (valid) {
    resultSize_ = static_cast<std::int64_t>(image_.CompressedSize());
    // An empty decoded bitmap keeps the previous result picture on show with the new size.
    if (!decoded.Empty()) {
      resultBitmap_ = std::move(decoded);
      resultPicture_ = BitmapView(resultBitmap_);
    }
    StartScore();
  } else {
    resultSize_ = 0;
    resultPicture_ = QImage();
    resultBitmap_ = TBitmap();
  }
  ShowPictures();
  views_->SetZoom(views_->Zoom());
  RefreshStatus();
}

void TImageForm::StartScore() {
  const int run = ++scoreRun_;
  score_.reset();
  // Scores are computed only in compression mode, and only when the result has the source's size.
  if (interfaceMode_ != kModeCompression || resultBitmap_.Width() != source_.Width() ||
      resultBitmap_.Height() != source_.Height()) {
    return;
  }
  // A score still waiting in the queue is no longer wanted.
  if (scoreWatcher_) scoreWatcher_->cancel();
  // A quality search scored the result it kept against the same picture: that is its score.
  if (image_.AchievedScore) {
    score_ = image_.AchievedScore;
    RefreshStatus();
    emit ScoreReady();
    return;
  }
  // The thread works on its own copies, so the window may change or close meanwhile.
  auto* watcher = new QFutureWatcher<double>(this);
  scoreWatcher_ = watcher;
  // run is compared with scoreRun_ so a score for an older result is dropped; NaN marks a scorer
  // that threw.
  connect(watcher, &QFutureWatcher<double>::finished, this, [this, watcher, run] {
    // deleteLater is used because the watcher is still sending its finished signal.
    watcher->deleteLater();
    if (watcher->isCanceled()) return;
    const double score = watcher->result();
    if (run != scoreRun_ || std::isnan(score)) return;
    score_ = score;
    RefreshStatus();
    emit ScoreReady();
  });
  // The result is scored against the picture it was compressed from, on copies: the window
  // may change both pictures meanwhile.
  auto original = std::make_shared<const TBitmap>(colourMatched_.Picture(source_, image_).Clone());
  auto result = std::make_shared<const TBitmap>(resultBitmap_.Clone());
  watcher->setFuture(QtConcurrent::run(&ScorePool(), [original, result] {
    // thread_local makes the priority drop once per pool thread, on the first score that thread
    // runs.
    thread_local const bool lowered = SetCurrentThreadPriority(0);
    static_cast<void>(lowered);
    try {
      return Ssimulacra2(*original, *result);
    } catch (const std::exception&) {
      return std::nan("");
    }
  }));
}

bool TImageForm::HasReadyResult() const {
  if (busy_) return false;
  // A compression result is ready when it has bytes; in correction mode, a result is ready when no
  // modification is left pending.
  if (interfaceMode_ == kModeCompression) return resultSize_ > 0;
  return !image_.Modifications.HasPending();
}

// --- View ---

void TImageForm::ShowPictures() {
  // The red-eye tool shows its corrected picture; Quick Compare shows the source where the
  // result would be; the Correction mode shows the corrected copy of the source, or the source
  // while no correction changes it.
  const QImage* result = redEyeTool_.Active() ? &redEyeTool_.Picture()
                         : quickCompare_      ? &sourcePicture_
                         : interfaceMode_ == kModeCorrection
                             ? (previewPicture_.isNull() ? &sourcePicture_ : &previewPicture_)
                         : resultPicture_.isNull() ? nullptr
                                                   : &resultPicture_;
  views_->Show(&sourcePicture_, result, QSize(source_.Width(), source_.Height()));
}

int TImageForm::FitZoomValue() const {
  // The zoom fits the larger of the source and result sides, so both pictures fit.
  return views_->FitZoomFor(QSize(std::max(source_.Width(), resultPicture_.width()),
                                  std::max(source_.Height(), resultPicture_.height())));
}

void TImageForm::Fit() { views_->SetZoom(FitZoomValue()); }

void TImageForm::SetArrangement(int arrangement) {
  views_->SetArrangement(arrangement);
  RefreshStatus();
}

void TImageForm::SetTool(int tool) {
  // A selection being drawn is cancelled when another tool is taken.
  if (tool != kToolSelection) selectionTool_.CancelDrawing();
  // Leaving the crop or red-eye tool drops the frame or the marks not applied.
  if (tool != kToolCrop && cropTool_.Active()) cropTool_.End();
  if (tool != kToolRedEye && redEyeTool_.Active()) {
    redEyeTool_.End();
    ShowPictures();
  }
  RefreshStatus();
  tool_ = tool;
  // The zoom tool is stopped on every tool change.
  zoomTool_.Stop();
  // Taking the selection tool shows the selections again.
  if (tool == kToolSelection) selectionTool_.SetHidden(false);
  // Selection uses its own cursor, zoom and red-eye a cross, crop an arrow, and any other tool an
  // open hand.
  const QCursor cursor = tool == kToolSelection                     ? selectionTool_.Cursor()
                         : tool == kToolZoom || tool == kToolRedEye ? QCursor(Qt::CrossCursor)
                         : tool == kToolCrop                        ? QCursor(Qt::ArrowCursor)
                                                                    : QCursor(Qt::OpenHandCursor);
  views_->Source()->viewport()->setCursor(cursor);
  views_->Result()->viewport()->setCursor(cursor);
}

void TImageForm::SetQuickCompare(bool on) {
  if (quickCompare_ == on) return;
  quickCompare_ = on;
  ShowPictures();
  RefreshStatus();
}

void TImageForm::LayoutViews() {
  const int statusHeight = status_->sizeHint().height();
  // The status bar sits at the bottom and the views take the rest; max keeps the height from going
  // negative in a tiny window.
  const int height = std::max(0, this->height() - statusHeight);
  status_->setGeometry(0, height, width(), statusHeight);
  views_->Place(QRect(0, 0, width(), height));
}

void TImageForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutViews();
}

void TImageForm::ViewMousePressed(TEnhScrollBox* view, QMouseEvent* event) {
  // A Ctrl+left press on the result view arms a drag of the result, but only when a ready result
  // has JPEG data.
  resultDragArmed_ = view == views_->Result() && event->button() == Qt::LeftButton &&
                     (event->modifiers() & Qt::ControlModifier) != 0 && HasReadyResult() &&
                     image_.HasJPEG();
  if (resultDragArmed_) {
    resultDragStart_ = event->position().toPoint();
    return;
  }
  if (tool_ == kToolCrop) {
    cropTool_.Press(view, *event);
  } else if (tool_ == kToolRedEye) {
    redEyeTool_.Press(view, *event);
  } else if (tool_ == kToolMove) {
    moveTool_.Press(view, *event, Options().ImageBrowseDirection);
  } else if (tool_ == kToolZoom) {
    zoomTool_.Press(view, *event);
  } else if (tool_ == kToolSelection) {
    selectionTool_.Press(view, *event);
  }
}

void TImageForm::ViewMouseMoved(TEnhScrollBox* view, QMouseEvent* event) {
  if (resultDragArmed_) {
    // Movement is measured as |dx| + |dy|: from (10, 10) to (14, 13) it is 7, which is compared
    // with the platform's drag distance.
    if ((event->position().toPoint() - resultDragStart_).manhattanLength() >=
        QApplication::startDragDistance()) {
      resultDragArmed_ = false;
      emit ResultDragRequested();
    }
    return;
  }
  // The zoom and move tools get every move, whatever tool is current.
  zoomTool_.Move(view, *event);
  moveTool_.Move(view, *event);
  if (tool_ == kToolCrop) cropTool_.Move(view, *event);
  if (tool_ == kToolRedEye) redEyeTool_.Move(view, *event);
  if (tool_ == kToolSelection) selectionTool_.Move(view, *event);
}

void TImageForm::ViewMouseReleased(TEnhScrollBox* view, QMouseEvent* event) {
  // Any release disarms the result drag; the move, zoom, crop and red-eye tools hear it whatever
  // tool is current, and selection only as the current tool.
  resultDragArmed_ = false;
  moveTool_.Release(view, *event);
  zoomTool_.Release(*event);
  cropTool_.Release();
  redEyeTool_.Release();
  if (tool_ == kToolSelection) selectionTool_.Release(view, *event);
}

void TImageForm::MakeUntitled(const QString& name) {
  fileName_ = name;
  hasName_ = false;
  UpdateCaption();
}

QString TImageForm::Caption() const {
  // For photo.jpg at zoom 50 this gives "photo.jpg  [zoom:50%]".
  const QString caption = QString::asprintf("%s  [%s:%d%s]", fileName_.toUtf8().constData(), "zoom",
                                            views_->Zoom(), "%");
  return batchDestination_.isEmpty() ? caption
                                     : caption + QStringLiteral(" ---> ") + batchDestination_;
}

void TImageForm::SetBatchDestination(const QString& path) {
  batchDestination_ = path;
  UpdateCaption();
}

void TImageForm::UpdateCaption() { setWindowTitle(Caption()); }

void TImageForm::RefreshStatus() {
  TStatusFacts facts;
  facts.SourceBytes = facts_.FileSize;
  facts.ResultBytes = resultSize_;
  // 64-bit arithmetic keeps width x height x 3 from overflowing int.
  facts.UncompressedBytes = static_cast<std::int64_t>(source_.Width()) * source_.Height() * 3;
  facts.InfoOptions = Options().ImageInfoOptions;
  facts.Lossless = image_.CompressionMode == kModeLossless;
  facts.CorrectionMode = interfaceMode_ == kModeCorrection;
  facts.CorrectionPending =
      image_.Modifications.HasPending() || GeometryPending() || CorrectionPending();
  facts.Score = score_;
  // A target score is shown only for a quality target in the free compression mode.
  if (image_.TargetOn && image_.TargetKind == kTargetQuality && image_.CompressionMode == kModeFree)
    facts.TargetScore = image_.TargetQuality;
  status_->SetPanels(SourcePanelText(facts), ResultPanelText(facts), views_->Arrangement(),
                     quickCompare_);
}

// --- Modes ---

void TImageForm::SetInterfaceMode(int mode) {
  if (mode == interfaceMode_) return;
  // Correction mode needs an idle engine, so a running compression is stopped and waited for.
  if (mode == kModeCorrection && busy_) {
    Stop();
    ProcessEventsUntil([this] { return !busy_; });
  }
  interfaceMode_ = mode;
  if (mode == kModeCompression) {
    // An empty preview drops the corrected picture that correction mode showed.
    ShowPreview(TBitmap());
    SetTool(kToolMove);
    views_->Result()->setStatusTip(QStringLiteral("The compressed result"));
    forceNow_ = true;
    MarkChanged(true);
  } else {
    views_->Result()->setStatusTip(
        QString::fromLatin1(kCorrectionHint).section(QLatin1Char('|'), 1));
    if (image_.Modifications.HasPending()) MarkChanged(true);
  }
  ShowPictures();
  RefreshStatus();
}

void TImageForm::SetCompressionMode(int mode) {
  if (mode == kModeLossless) BringSourceJPEGToPicture();
  image_.CompressionMode = static_cast<std::uint8_t>(mode);
  forceNow_ = true;
  MarkChanged(true);
  RefreshStatus();
}

bool TImageForm::LosslessAllowed() const {
  return image_.SourceIsJPEG && image_.Modifications.OnlyRotations();
}

// --- Output ---

QString TImageForm::SaveTarget(const QString& path) const {
  const QString target = path.isEmpty() ? fileName_ : path;
  // A source in another format is saved with .jpg, so /p/scan.png becomes /p/scan.jpg.
  if (!isJPEGSource_) return WithoutExtension(target) + QStringLiteral(".jpg");
  const QString source = ToQString(facts_.Path);
  const qsizetype dot = source.lastIndexOf(QLatin1Char('.'));
  // A JPEG source keeps its own extension: saving to /out/a.jpg from /in/b.JPEG writes
  // /out/a.JPEG, and a source path without an extension gives none.
  const QString extension =
      dot > source.lastIndexOf(QLatin1Char('/')) ? source.mid(dot) : QString();
  return WithoutExtension(target) + extension;
}

bool TImageForm::ConfirmLastResult() {
  // The question is asked only after a stop, when the shown result comes from older settings.
  return !stopped_ || QMessageBox::warning(this, QString::fromLatin1(kProgramTitle),
                                           QString::fromLatin1(kNotAppliedQuestion),
                                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TImageForm::Save(const QString& path, bool temporary) {
  if (!image_.HasJPEG() || !ConfirmLastResult()) return false;
  const QString target = SaveTarget(path);
  // Overwriting is confirmed only for a JPEG source saved in place for the first time, asked
  // through ShowCheckMessage with the ConfirmOverwrite setting key.
  if (isJPEGSource_ && path.isEmpty() && !savedOnce_ &&
      ShowCheckMessage(this, host_ != nullptr ? host_->Settings() : nullptr,
                       QString::fromLatin1(kOverwriteQuestion), kButtonsYesNo, QMessageBox::Warning,
                       settingkey::ConfirmOverwrite) == kAnswerNo) {
    return false;
  }
  if (!WriteResult(target)) {
    // The window stays open: closing it would ask to save again and fail the same way.
    ShowWarning(this, QString::fromLatin1(kCannotSave) + target);
    return false;
  }
  savedOnce_ = true;
  // A temporary save leaves the saved state, the name and the caption as they were.
  if (temporary) return true;
  saved_ = true;
  // Saving under a new path renames the window to the new file.
  if (!path.isEmpty()) fileName_ = target;
  hasName_ = true;
  UpdateCaption();
  Notify(TImageHost::kChanged);
  if (Options().CloseAfterSaving) {
    QWidget* frame = parentWidget() != nullptr ? parentWidget() : this;
    // Closing is posted for later, so it does not happen inside Save's caller.
    QTimer::singleShot(0, frame, [frame] { frame->close(); });
  }
  return true;
}

bool TImageForm::WriteResult(const QString& target) {
  try {
    const std::filesystem::path path = ToPath(target);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    const std::vector<std::uint8_t>& bytes = image_.Data()->Bytes;
    WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The source file's date is copied only when it was read at load time.
    if (KeepFileDate && facts_.DatesRead) KeepSourceFileDate(path, facts_.LastWriteTime);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TImageForm::ExportBitmap(const QString& path) {
  try {
    const std::vector<std::uint8_t> bytes = EncodeBMP(source_);
    WriteFileAtomically(
        ToPath(path), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception&) {
    ShowWarning(this, QString::fromLatin1(kCannotSave) + path);
    return false;
  }
  return true;
}

void TImageForm::CopyToClipboard() const {
  QApplication::clipboard()->setImage(BitmapToImage(source_).copy(CopyArea()));
}

QRect TImageForm::CopyArea() const {
  const QRect whole(0, 0, source_.Width(), source_.Height());
  const TSelUnitList& units = image_.SelUnits;
  // Without a finished rectangle as the last selection unit, the whole picture is copied.
  if (units.Count() == 0 || selectionTool_.Drawing() || units.Last().Kind != kSelRectangle)
    return whole;
  const TSelUnit& last = units.Last();
  const int x1 = SelectionPixel(last.BegX, source_.Width());
  const int y1 = SelectionPixel(last.BegY, source_.Height());
  const int x2 = SelectionPixel(last.EndX, source_.Width());
  const int y2 = SelectionPixel(last.EndY, source_.Height());
  // The right and bottom corner lie just outside the rectangle, as in the area mask.
  const QRect area =
      QRect(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)) & whole;
  // A rectangle wholly outside the picture gives an empty area and falls back to the whole
  // picture.
  return area.isEmpty() ? whole : area;
}

void TImageForm::WindowFit(const QRect& freeRect) {
  QWidget* frame = parentWidget() != nullptr ? parentWidget() : this;
  const QSize view = views_->Main()->maximumViewportSize();
  const int zoom = views_->Zoom();
  // At zoom 50 a 2000-pixel-wide picture shows 1000 points; in an 800-wide view 200 are missing,
  // and side-by-side views double that to 400.
  const int missingWidth = RoundHalfEven(zoom * source_.Width() / 100.0) - view.width();
  const int missingHeight = RoundHalfEven(zoom * source_.Height() / 100.0) - view.height();
  const int arrangement = views_->Arrangement();
  const int growWidth = arrangement == kArrangeHorizontal ? 2 * missingWidth : missingWidth;
  const int growHeight = arrangement == kArrangeVertical ? 2 * missingHeight : missingHeight;
  // The frame leaves any maximised or minimised state before its geometry is read and changed.
  frame->showNormal();
  QRect bounds = frame->geometry();
  bounds.setWidth(std::min(bounds.width() + growWidth, freeRect.width()));
  bounds.setHeight(std::min(bounds.height() + growHeight, freeRect.height()));
  // The grown frame is pushed back inside freeRect: a left of 1900 in an area 1920 wide from 0,
  // with a width of 400, moves to 1520.
  bounds.moveLeft(
      std::clamp(bounds.left(), freeRect.left(), freeRect.right() - bounds.width() + 1));
  bounds.moveTop(std::clamp(bounds.top(), freeRect.top(), freeRect.bottom() - bounds.height() + 1));
  frame->setGeometry(bounds);
}

// --- Closing ---

bool TImageForm::AskToSaveOnClose() {
  // No question is asked when asking is off, nothing is ready, the result is saved, the last run
  // was stopped, or the options turn the warning off.
  if (!AskToSave || !HasReadyResult() || saved_ || stopped_ || !Options().WarnToSave) return true;
  const QString text =
      QStringLiteral("Current compression settings have been applied\r\nto the source image (") +
      QFileInfo(fileName_).fileName() + QStringLiteral(")\r\n\r\nSave the result image ?");
  const auto answer =
      QMessageBox::question(this, QString::fromLatin1(kProgramTitle), text,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::Yes) {
    if (host_ != nullptr) {
      host_->SaveImage(*this);
    } else if (hasName_) {
      Save();
    }
    // An unsuccessful save returns false and keeps the window open.
    return saved_;
  }
  return true;
}

void TImageForm::closeEvent(QCloseEvent* event) {
  closing_ = true;
  // closing_ keeps new runs from starting while a running one is waited for, before the question
  // is asked.
  ProcessEventsUntil([this] { return !busy_; });
  if (!AskToSaveOnClose()) {
    // Cancelling clears closing_ so runs may start again.
    closing_ = false;
    event->ignore();
    return;
  }
  Notify(TImageHost::kClosing);
  // The engine is freed while the window still exists, before the close is accepted.
  engine_.reset();
  event->accept();
}

}  // namespace qvl
