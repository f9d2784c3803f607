// TBatchProgressForm: the "Batch Processing..." window of a running batch — source and result
// of the file in work, the stage, elapsed and estimated time, files done, the file's and the
// run's progress bars, and the thumbnail flying from the source folder to the result folder.
// Closing it (or Stop) asks once whether to end the run.
#pragma once

#include <QDialog>
#include <QImage>
#include <random>

#include "batch/BatchWindowRules.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qvl {

class TBatchProcess;

class TBatchProgressForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kAreaWidth = 333;
  static constexpr int kAreaHeight = 61;

  explicit TBatchProgressForm(QWidget* owner);

  // The run this window shows; set once, before the run starts.
  void SetRun(TBatchProcess* run) { run_ = run; }
  TBatchProcess* Run() const { return run_; }
  // Whether the user answered the question to end the run with Yes.
  bool StopRequested() const { return stopRequested_; }
  Qt::WindowStates MainWindowState() const { return mainWindowState_; }
  void SetMainWindowState(Qt::WindowStates state) { mainWindowState_ = state; }

  // The run's progress event (main thread, while the worker waits): labels, bars, flight.
  void UpdateProgress(TBatchProcess& run);
  // The frame last drawn, for a look at the animation.
  const QImage& Frame() const { return frame_; }

  QLabel* SrcDirLabel;
  QLabel* SrcNameLabel;
  QLabel* DstDirLabel;
  QLabel* DstNameLabel;
  QLabel* StageLabel;
  QLabel* ElapsedLabel;
  QLabel* EstimatedLabel;
  QLabel* ProcessedLabel;
  QProgressBar* FileBar;
  QProgressBar* RunBar;
  QPushButton* StopBtn;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void MakeBackground();
  void DrawFrame(TBatchProcess& run, double fraction);
  void LandThumbnail(TBatchProcess& run);
  QRect AreaRect() const;

  TBatchProcess* run_ = nullptr;
  Qt::WindowStates mainWindowState_ = Qt::WindowNoState;
  bool asked_ = false;
  bool stopRequested_ = false;
  QImage background_;
  QImage frame_;
  QImage folder_;
  QImage folderCover_;
  QImage logo_;
  TThumbnailFlight flight_;
  std::minstd_rand random_;
};

}  // namespace qvl
