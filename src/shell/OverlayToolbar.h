// TOverlayPanels: the watermark panel of the "Overlay / Watermark" toolbar — the list of the
// active image's watermarks with New and Delete, the "Options" tab (type, opacity, position)
// and the "Content" tab (text, font, colour, alignment and size; or picture file, transparent
// colour and tolerance). Every finished edit is written into the current watermark, marks it
// for layout and counts as a change of the image.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace qvl {

class TImageForm;
class TLevelControl;
class TOverlay;

class TOverlayPanels : public QObject {
  Q_OBJECT
 public:
  using TActiveImage = std::function<TImageForm*()>;
  enum : int { kTabOptions = 0, kTabContent = 1 };

  // `newAction` and `deleteAction` are the main window's New and Delete watermark commands,
  // shown as the panel's buttons.
  TOverlayPanels(TActiveImage active, QAction* newAction, QAction* deleteAction, QWidget* parent);

  QWidget* Panel() const { return panel_; }

  // Shows the active image's watermarks and the current one's values (nothing without an
  // image). Control events during the fill change nothing.
  void Fill();
  // Enables the panel in the Compression mode for an image that is not Lossless; the two tabs
  // also need a watermark.
  void EnablePanels(bool enabled);

  // --- Operations behind the commands and buttons
  // Adds a watermark to the active image, makes it current and turns to "Options".
  void NewWatermark();
  // Deletes the current watermark; the same position stays current, or the new last one.
  void DeleteWatermark();
  // Makes picture `path` the current watermark's picture and reads it at once. False (with a
  // message naming the file and the reason) when it cannot be read.
  bool ChoosePicture(const QString& path);
  // The watermark the panel edits, or null.
  TOverlay* CurrentOverlay() const;

  // The picture open dialog of the "Image:" button: the chosen path or empty. Replaceable.
  std::function<QString()> AskPictureFile;

  // --- The controls
  QComboBox* WtrmkCombo;
  QTabWidget* WtrmkTabs;
  QComboBox* TypeCombo;
  TLevelControl* OpacityTrackBar;
  QComboBox* PositionCombo;
  TLevelControl* HPosTrackBar;
  TLevelControl* VPosTrackBar;
  QPlainTextEdit* TextMemo;
  QToolButton* FontBtn;
  QToolButton* ColorBtn;
  QComboBox* AlignCombo;
  QComboBox* FontSizeCombo;
  QLineEdit* ImageEdit;
  QToolButton* ImageBtn;
  QToolButton* TranspColorBtn;
  TLevelControl* ToleranceTrackBar;
  QCheckBox* UseTranspCheck;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The watermark list changed (count or current); the main window refreshes its commands.
  void WatermarksChanged();

 private:
  QWidget* BuildOptionsTab();
  QWidget* BuildContentTab();
  QWidget* BuildTextPage();
  QWidget* BuildPicturePage();
  void ConnectSlider(TLevelControl* control, const std::function<bool(TOverlay&, int)>& write);
  // The common pattern of the controls: unless filling, waits for a running compression of the
  // active image, lets `edit` write into the current watermark (true when it changed it) and
  // then, with `count`, counts a change. False without a watermark or when nothing changed.
  bool Edit(const std::function<bool(TOverlay&)>& edit, bool count = true);
  void ChooseWatermark(int index);
  void ShowContentPage();
  void FillCurrent();
  void ShowColours();
  void CommitText();
  void ChooseFont();
  void ChooseColour(bool transparent);
  void FontSizeEntered(const QString& text);
  void ShowTextMenu(const QPoint& at);

  TActiveImage active_;
  bool filling_ = false;
  QWidget* panel_;
  QStackedWidget* contentPages_ = nullptr;
  QTimer* textCommit_;             // typing ends in one change, not one per key ...
  QPointer<TImageForm> textForm_;  // ... of the window it was typed for
};

}  // namespace qvl
