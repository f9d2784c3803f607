// TImageForm: one open picture — a child window of the main window showing the source and its
// compressed result in two views (TViewPair, used with the tools of ViewTools) above two status
// panels. It owns the picture's working TJPEGImage and the recompression cycle: change
// counting, compression runs on a TJPEGEngine, stop, save, export, copy and closing.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ProgramOptions.h"
#include "engine/ColourMatchedSource.h"
#include "engine/EditHistory.h"
#include "engine/JPEGEngine.h"
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"
#include "imaging/ResampleThread.h"
#include "shell/CropTool.h"
#include "shell/RedEyeTool.h"
#include "shell/SelectionTool.h"
#include "shell/ViewPair.h"
#include "shell/ViewTools.h"

class QSettings;

namespace qvl {

class TEnhScrollBox;
class TImageForm;
class TImageStatusBar;

// What an image window needs from the main window that owns it.
class TImageHost {
 public:
  // Why a window calls its host: a change to show (commands, status), progress of its work, or
  // its closing. Activation reaches the main window through the window system.
  enum TReason : int { kChanged = 1, kProgress = 2, kClosing = 3 };

  virtual ~TImageHost() = default;
  virtual void ImageNotify(TImageForm& form, TReason reason) = 0;
  // Gives a newly loaded picture its start parameters (common profile, InitComprParams).
  virtual void ApplyStartParameters(TImageForm& form) = 0;
  virtual const ProgramOptions& Options() const = 0;
  // The settings store ("don't show again" answers); may be null.
  virtual QSettings* Settings() const = 0;
  // The Save command for this window (Save As when it has no file name); true when saved.
  virtual bool SaveImage(TImageForm& form) = 0;
};

class TImageForm : public QWidget {
  Q_OBJECT
 public:
  enum TInterfaceMode : int { kModeCompression = 0, kModeCorrection = 1 };
  enum TBusyKind : int { kBusyCompressing = 0, kBusyDecoding = 1, kBusyResampling = 2 };

  // `host` may be null (a window on its own, with default options).
  explicit TImageForm(TImageHost* host, QWidget* parent = nullptr);
  ~TImageForm() override;

  // --- Loading. Each returns false after showing the load warning; the caller closes the window.
  bool LoadFile(const QString& path);
  // A bitmap without a file (the clipboard, or a picture handed over by another operation).
  bool LoadBitmap(TBitmap bitmap, const QString& name, const QString& description);
  // A copy of another window: source facts, picture, parameters, modifications and zoom.
  bool LoadDuplicate(TImageForm& other);
  // A picture resampled from `from`'s source (ImageFormResample.cpp): its source facts (with
  // the new size), name and parameters, not its modifications; `step` (the resample, kind 0 or
  // 10) starts the list as done; watermarks are drawn anew.
  bool LoadResampled(TImageForm& from, TBitmap picture, const TModifyEntry& step);

  // --- Resampling into a new picture (ImageFormResample.cpp)
  using TResampledReceiver = std::function<void(TImageForm& from, TBitmap picture)>;
  // Records `request` as the image's resize request and resamples the source picture to its
  // size on the resampling thread (busy, stage "Resampling", Stop ends it). When the run ends
  // neither stopped nor failed, `receiver` gets the picture. Shows why and returns false when
  // it cannot start (a run going on, a size beyond the picture memory limit).
  bool StartResample(const TResizeRecord& request, TResampledReceiver receiver);

  TJPEGImage& Image() { return image_; }
  const TJPEGImage& Image() const { return image_; }
  const TBitmap& SourceBitmap() const { return source_; }
  const TSourceInfo& SourceFacts() const { return facts_; }
  bool HasResult() const { return resultSize_ > 0; }
  std::int64_t ResultSize() const { return resultSize_; }
  // The result's Ssimulacra2 score against the picture compressed, computed in the background
  // after each run (ScoreReady tells when); none while it is computed, without a result, or
  // when the result's size differs from the picture's.
  std::optional<double> Score() const { return score_; }
  const QImage& ResultPicture() const { return resultPicture_; }
  // The window's path, or "NoName" and a number for a picture without a file.
  QString FileName() const { return fileName_; }
  bool HasFileName() const { return hasName_; }
  // The window stops naming the file it was loaded from (a temporary file, deleted after
  // loading): it is called `name`, and Save asks where to write.
  void MakeUntitled(const QString& name);

  // --- Recompression cycle
  // A user change (true: counted, with the current tick) or a reset of the counter (false).
  // Clears the stopped mark; tells the host when the counter is now 0 or 1. A change is called
  // once an edit is finished (the source picture included): when the modification list, the
  // selections or the watermarks then differ from the last recorded state, the new state
  // becomes a step of the undo history.
  void MarkChanged(bool changed);
  int ChangeCounter() const { return changeCounter_; }
  bool Busy() const { return busy_; }
  int BusyKind() const { return busyKind_; }
  int Percent() const { return percent_; }
  bool Stopped() const { return stopped_; }
  void SetForceNow() { forceNow_ = true; }
  void ClearJustOpened() { justOpened_ = false; }
  bool JustOpened() const { return justOpened_; }
  bool Closing() const { return closing_; }
  // Ready when idle, not closing or just opened, no area being drawn, with changes, not stopped
  // (unless forced) and either forced or with more than `delayMs` since the last change at tick
  // `now`.
  bool ReadyToCompress(std::int64_t now, int delayMs) const;
  // Starts a compression run now (the clock or the Compress command).
  void CompressNow();
  // Asks a running compression to end at its next progress report.
  void Stop();
  // Stops a running compression and waits for its end, so that the caller may change what the
  // run reads (the selection units); the changes pending before still compress afterwards.
  void StopForEdit();
  // A ready result: idle and, in the Compression mode, a result; in the Correction mode a clean
  // modification list.
  bool HasReadyResult() const;
  bool Saved() const { return saved_; }
  // The result went elsewhere (uploaded): closing the window does not ask to save it.
  void MarkSaved() { saved_ = true; }
  // Gives a written result the source file's last-write date (KeepOrigDatetime).
  bool KeepFileDate = true;
  // Closing asks whether to save an unsaved result (off for the pictures of an interactive
  // batch, whose Next saves and whose Skip and Stop do not).
  bool AskToSave = true;
  // The interactive batch's result path of this picture, shown in the caption after " ---> ".
  void SetBatchDestination(const QString& path);
  QString BatchDestination() const { return batchDestination_; }

  // --- Undo and redo of the edits (modification list, selections, watermarks). Each puts the
  // recorded state back, with the source picture it had, and recompresses at the next tick.
  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }
  // What Undo and Redo would take back or make again ("Crop"), empty when nothing.
  std::string UndoName() const { return history_.UndoName(); }
  std::string RedoName() const { return history_.RedoName(); }
  void Undo();
  void Redo();
  // Asks a running compression to stop and waits (processing events) until the window is idle,
  // so that the working image may be edited.
  void WaitIdle();
  // Makes `picture` the source picture that is shown and compressed (an edit that changes the
  // picture, before its MarkChanged).
  void ReplaceSourcePicture(TBitmap picture);
  // The watermark the watermark panel edits (an index into the image's overlay list).
  int CurrentOverlay = 0;

  // --- Luma/chroma ties and the precision kept while grey-scale output is on.
  bool BaseTie = false;
  bool SelectedTie = false;
  int KeptPrecision = 0;

  // --- View: zoom, scrolling and arrangement live in the two views.
  TViewPair& Views() { return *views_; }
  const TViewPair& Views() const { return *views_; }
  // The zoom at which the larger of source and result fits the window, and zooming to it.
  int FitZoomValue() const;
  void Fit();
  void SetArrangement(int arrangement);
  int Tool() const { return tool_; }
  void SetTool(int tool);
  void SetQuickCompare(bool on);
  // The selection tool: shape, hidden flag, the units being drawn and their commands.
  TSelectionTool& Selections() { return selectionTool_; }
  const TSelectionTool& Selections() const { return selectionTool_; }
  // One step of the zoom tool's animation (the clock calls it every tick).
  void AdvanceZoomAnimation() { zoomTool_.Advance(); }
  bool ZoomAnimating() const { return zoomTool_.Animating(); }
  QString Caption() const;

  // --- Modes
  int InterfaceMode() const { return interfaceMode_; }
  void SetInterfaceMode(int mode);
  // Free, Original or Lossless; counts a change and compresses at the next tick.
  void SetCompressionMode(int mode);
  // Lossless needs a JPEG source whose modifications permit lossless saving.
  bool LosslessAllowed() const;

  // --- Corrections (ImageFormCorrections.cpp). A run of the window first performs the oldest
  // tone correction of the list not yet applied on the source picture; in the Correction mode
  // it otherwise previews the image's pending correction on a copy of the source, which the
  // result view shows.
  // A tone correction with a value other than 0 waits in the preview entry.
  bool CorrectionPending() const;
  // The last preview is of the current values: nothing runs and no change waits.
  bool PreviewUpToDate() const { return !busy_ && changeCounter_ == 0; }
  // The corrected copy of the source that the result view shows (empty: the source as it is).
  const TBitmap& PreviewBitmap() const { return previewBitmap_; }
  // Apply: waits for a running preview, then the corrected picture becomes the source and the
  // pending correction joins the modification list as applied; counts a change. False (nothing
  // done) when no correction is pending or its preview is not up to date.
  bool ApplyCorrection();

  // --- Output
  // Saves the result to `path` (empty: the window's own path). Asks what the rules ask; false
  // when cancelled or failed (the failure is shown).
  bool Save(const QString& path = {}, bool temporary = false);
  // After a stopped run, asks whether the last result, which misses the latest changes, is the
  // one to pass on; true when there was no stop or the user said Yes.
  bool ConfirmLastResult();
  // The path a save would write for `path`: a JPEG source's extension, else ".jpg".
  QString SaveTarget(const QString& path) const;
  bool ExportBitmap(const QString& path);
  void CopyToClipboard() const;
  // What Copy takes from the source picture: the last selected area when it is a finished
  // rectangle reaching into the picture, else the whole picture.
  QRect CopyArea() const;
  // Sizes the window to show the whole picture at the current zoom within `freeRect` (in the
  // coordinates of the window's parent).
  void WindowFit(const QRect& freeRect);

  // --- Geometry (ImageFormGeometry.cpp)
  // Turns the picture by a rotation code (1 clockwise, 2 counter-clockwise, 3 half turn) and
  // records the turn in the modification list. In Lossless mode the source JPEG turns without
  // loss and is decoded again; otherwise the source bitmap (and the result shown) turn. False
  // while busy or when the lossless turn fails (the failure is shown).
  bool Rotate(int code);
  // The crop frame (tool 4) from the remembered settings, and the red-eye marks (tool 5); the
  // window zooms to fit. Leaving the tool (SetTool) discards what was not applied.
  void BeginCrop(const TCropMemory& memory);
  void BeginRedEyes();
  TCropTool& CropFrame() { return cropTool_; }
  TRedEyeTool& RedEyes() { return redEyeTool_; }
  const TRedEyeTool& RedEyes() const { return redEyeTool_; }
  // The crop frame or at least one red-eye mark waits for Apply.
  bool GeometryPending() const;
  // Apply: cuts the source to the frame, or bakes the corrected eyes into it, records the step
  // in the modification list, counts a change and returns to the move tool. False when
  // nothing was pending.
  bool ApplyGeometry();

  // Repaints the two status panels (after a change of the size units).
  void RefreshStatus();

  // --- Pending modifications (from a profile) that a run replays first (ImageFormReplay.cpp).
  // A pending crop or red-eye entry asks for its tool instead: the main window's clock opens
  // Crop or Remove Red Eyes for it and clears the requests.
  bool CropRequested = false;
  bool RedEyesRequested = false;

 signals:
  void RunStarted();
  void RunFinished();
  void ScoreReady();
  // The user drags the result out of the window (with Ctrl held, on the result view).
  void ResultDragRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const ProgramOptions& Options() const;
  void Notify(TImageHost::TReason reason);
  bool FinishLoad(bool fromFile);
  // Takes the target switch, the ties, the kept precision and the arrangement of `other`, and
  // shows the pictures.
  void TakeWindowSettings(const TImageForm& other);
  // The end of every load: the status, a fresh undo history, and a first run at the next tick.
  bool BeginFirstRun();
  void FailLoad(const QString& message);
  void ReadFile(const QString& path);
  void DecodeSourceJPEG();
  void TakeSourcePicture(TBitmap bitmap);
  void ChooseInitialZoom();
  void SetUpTarget();
  void EngineProgress(int stage, int percent);
  void EngineEnded();
  void ResampleEnded();
  // Shows the result held (`decoded`: its picture, when a run decoded a new one), or none.
  void ShowResult(bool valid, TBitmap decoded);
  // Which job the next run does: an index of the modification list (0 the preview entry), or
  // -1 for a compression.
  int NextRunIndex() const;
  // Before a run: takes pending crop and red-eye entries as tool requests, turns the picture
  // for pending rotations, marks quick resizes and same-size resamples done, and starts a
  // resampling run for a resample that changes the size. True when no run is to start now.
  bool ReplayPendingSteps();
  void TakeReplayedResample(TBitmap picture);
  // The current undo state takes the modifications as now applied and the picture they made.
  void AmendEdit();
  // Turns the source picture (in Lossless mode its JPEG bytes, decoded again) and the result
  // shown; false when the lossless turn fails (the failure is shown).
  bool TurnPicture(int code);
  void ModificationEnded(bool stopped);
  void ShowPreview(TBitmap corrected);
  void TakeCorrectedSource(TBitmap corrected);
  void LayoutViews();
  void ViewMousePressed(TEnhScrollBox* view, QMouseEvent* event);
  void ViewMouseMoved(TEnhScrollBox* view, QMouseEvent* event);
  void ViewMouseReleased(TEnhScrollBox* view, QMouseEvent* event);
  void ShowPictures();
  void UpdateCaption();
  bool AskToSaveOnClose();
  void CountChange(bool changed);
  void StartHistory();
  void RecordEdit();
  void PutBack(const TEditSnapshot& from, const TEditSnapshot& to);
  bool WriteResult(const QString& target);
  void ReplaceSource(TBitmap bitmap);
  bool TurnSourceJPEG(int code);
  void BringSourceJPEGToPicture();

  TImageHost* host_;
  TJPEGImage image_;
  std::unique_ptr<TJPEGImage> sourceJPEG_;  // the decoded source JPEG (the image's SourceImage)
  // Starts scoring the shown result against source_ on a pool thread; a later run or
  // result makes the answer stale, and a stale answer is dropped.
  void StartScore();
  std::optional<double> score_;
  int scoreRun_ = 0;
  QPointer<QFutureWatcher<double>> scoreWatcher_;  // the latest score, queued or running
  TBitmap source_;
  // What the runs compress: the source, or its sRGB copy where the result leaves its profile out.
  TColourMatchedSource colourMatched_;
  TBitmap resultBitmap_;   // the decoded result shown
  TBitmap previewBitmap_;  // the corrected copy of the source (Correction mode)
  // Views of source_ and resultBitmap_ for painting (they share the bitmaps' pixels).
  QImage sourcePicture_;
  QImage resultPicture_;
  QImage previewPicture_;
  TSourceInfo facts_;
  std::int64_t resultSize_ = 0;
  QString fileName_;
  QString batchDestination_;
  bool hasName_ = false;
  bool isJPEGSource_ = false;

  int tool_ = kToolMove;
  int interfaceMode_ = kModeCompression;
  bool quickCompare_ = false;

  int changeCounter_ = 0;
  std::int64_t lastChangeTick_ = 0;
  bool forceNow_ = false;
  bool stopped_ = false;
  bool busy_ = false;
  int busyKind_ = kBusyCompressing;
  int percent_ = 0;
  bool justOpened_ = false;
  bool closing_ = false;
  bool saved_ = true;
  bool savedOnce_ = false;
  std::unique_ptr<TJPEGEngine> engine_;
  TEditHistory history_;

  // The turn of the picture shown since loading, and the turn the source JPEG's bytes have
  // been given (Lossless mode turns the bytes to match the picture).
  int pictureTurn_ = 0;
  int sourceJPEGTurn_ = 0;
  int runIndex_ = -1;                           // the job of the current run (NextRunIndex)
  std::unique_ptr<TResampleEngine> resampler_;  // the last resampling run, freed at the next
  TBitmap resampled_;                           // its target while it runs
  TResampledReceiver resampledReceiver_;

  TViewPair* views_;
  TCropTool cropTool_;
  TRedEyeTool redEyeTool_;
  TMoveTool moveTool_;
  TZoomTool zoomTool_;
  TSelectionTool selectionTool_;
  bool resultDragArmed_ = false;  // Ctrl and the left button went down on the result
  QPoint resultDragStart_;
  TImageStatusBar* status_;
};

}  // namespace qvl
