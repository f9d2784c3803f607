// The drawn panels of the main window's status bar: the active image's progress or state
// (a navy bar with "Compressing.. 45%", or "Changed" / "Done.") and the two activity symbols.
#pragma once

#include <QFrame>
#include <QString>

namespace qvl {

// Panel 2: what the active image is doing.
class TProgressPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TProgressPanel(QWidget* parent = nullptr);

  // Nothing to show (no image window).
  void ShowNothing();
  // A running job: the stage word and its percentage.
  void ShowProgress(const QString& stage, int percent);
  // An idle image: "Changed" while changes wait for compression, else "Done.".
  void ShowState(bool changed);
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class TKind { Nothing, Progress, State } kind_ = TKind::Nothing;
  QString stage_;
  int percent_ = 0;
  bool changed_ = false;
};

// Panel 3: idle or busy, and whether work is in progress.
class TActivityPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TActivityPanel(QWidget* parent = nullptr);
  void SetBusy(bool busy);
  bool Busy() const { return busy_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool busy_ = false;
};

}  // namespace qvl
