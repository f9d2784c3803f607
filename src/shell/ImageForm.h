// TImageForm: one open picture — a child window of the main window showing the source and its
// compressed result in two views (TViewPair, used with the tools of ViewTools) above two status
// panels. It owns the picture's working TJPEGImage and the recompression cycle: change
// counting, compression runs on a TJPEGEngine, stop, save, export, copy and closing.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/ProgramOptions.h"
#include "engine/JPEGEngine.h"
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"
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
  bool LoadBitmap(const TBitmap& bitmap, const QString& name, const QString& description);
  // A copy of another window: source facts, picture, parameters, modifications and zoom.
  bool LoadDuplicate(TImageForm& other);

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
  // Clears the stopped mark; tells the host when the counter is now 0 or 1.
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
  // Ready when idle, not closing or just opened, with changes, not stopped (unless forced) and
  // either forced or with more than `delayMs` since the last change at tick `now`.
  bool ReadyToCompress(std::int64_t now, int delayMs) const;
  // Starts a compression run now (the clock or the Compress command).
  void CompressNow();
  // Asks a running compression to end at its next progress report.
  void Stop();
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
  // Sizes the window to show the whole picture at the current zoom within `freeRect` (in the
  // coordinates of the window's parent).
  void WindowFit(const QRect& freeRect);

  // Repaints the two status panels (after a change of the size units).
  void RefreshStatus();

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
  void FailLoad(const QString& message);
  void ReadFile(const QString& path);
  void DecodeSourceJPEG();
  void TakeSourcePicture(TBitmap bitmap);
  void ChooseInitialZoom();
  void SetUpTarget();
  void EngineProgress(int stage, int percent);
  void EngineEnded();
  void ShowResult(bool valid);
  void LayoutViews();
  void ViewMousePressed(TEnhScrollBox* view, QMouseEvent* event);
  void ViewMouseMoved(TEnhScrollBox* view, QMouseEvent* event);
  void ViewMouseReleased(TEnhScrollBox* view, QMouseEvent* event);
  void ShowPictures();
  void UpdateCaption();
  bool AskToSaveOnClose();
  bool WriteResult(const QString& target);

  TImageHost* host_;
  TJPEGImage image_;
  std::unique_ptr<TJPEGImage> sourceJPEG_;  // the decoded source JPEG (the image's SourceImage)
  // Starts scoring the shown result against source_ on a pool thread; a later run or
  // result makes the answer stale, and a stale answer is dropped.
  void StartScore();
  std::optional<double> score_;
  int scoreRun_ = 0;
  TBitmap source_;
  TBitmap resultBitmap_;  // the decoded result shown
  // Views of source_ and resultBitmap_ for painting (they share the bitmaps' pixels).
  QImage sourcePicture_;
  QImage resultPicture_;
  TSourceInfo facts_;
  // Facts of the source that decoding a result in the working image overwrites.
  bool sourceGrayscale_ = false;
  std::vector<std::uint8_t> sourceQuantTables_;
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

  TViewPair* views_;
  TMoveTool moveTool_;
  TZoomTool zoomTool_;
  bool resultDragArmed_ = false;  // Ctrl and the left button went down on the result
  QPoint resultDragStart_;
  TImageStatusBar* status_;
};

}  // namespace qvl
