// TMainForm: the frame of the interactive program — a multiple-document window holding one
// image window per open picture, its commands (menus, docking toolbars, shortcuts), the
// compression panels, the status bar, the clock that starts recompression, the ways pictures
// arrive (dialog, drop, command line, a second start, clipboard) and the settings kept between runs.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "engine/JPEGProfile.h"
#include "settings/MainFormSettings.h"
#include "shell/ImageForm.h"

class QAction;
class QActionGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSettings;
class QSlider;
class QTimer;
class QToolBar;
class QToolButton;

namespace qvl {

class TActivityPanel;
class TCompressionPanels;
class TExtTimer;
class TProgressPanel;
class TTextCmd;

class TMainForm : public QMainWindow, public TImageHost {
  Q_OBJECT
 public:
  enum TInterfaceMode : int { kModeCompression = 0, kModeCorrection = 1, kModeNotSet = 2 };

  // `arguments` are the process arguments after the program name (opened at the first idle
  // pass); `splash` is closed at the first idle pass.
  explicit TMainForm(const QStringList& arguments = {}, QWidget* splash = nullptr);
  ~TMainForm() override;

  // --- TImageHost
  void ImageNotify(TImageForm& form, TReason reason) override;
  void ApplyStartParameters(TImageForm& form) override;
  const ProgramOptions& Options() const override { return settings_.Options; }
  QSettings* Settings() const override { return store_.get(); }
  bool SaveImage(TImageForm& form) override;

  // --- Opening pictures
  // The open procedure for paths from the command line, a drop or a second start: "file:"
  // addresses are decoded, "http:" ones get the not-cached warning, existing files are queued
  // and opened one per idle pass.
  void OpenFiles(const QStringList& entries);
  const QStringList& PendingFiles() const { return pending_; }
  // Opens a file in a new image window now; nullptr when it failed (the window is gone).
  TImageForm* OpenImageFile(const QString& path);
  // Opens the clipboard's picture in a new image window.
  TImageForm* PasteImage();
  TImageForm* DuplicateImage(TImageForm& source);

  TImageForm* ActiveImage() const;
  QList<TImageForm*> ImageForms() const;
  TCompressionPanels* Compr() const { return compr_; }
  int InterfaceMode() const { return interfaceMode_; }
  void SetInterfaceMode(int mode);
  bool AutomaticTrigger() const { return autoTrigger_; }
  QString SourcePanelText() const;
  QString ProgressPanelText() const;
  QLabel* SourcePanel() const { return sourcePanel_; }

  // The clock's tick (every 100 ms): starts a due compression of the active window, checks the
  // target warning and moves the zoom tool's animation.
  void Tick();
  // One pass of the idle handler (every 30 ms while the program runs).
  void IdlePass();
  // Enables and checks the commands for the active image.
  void UpdateCommands();
  // Fills the panels and check marks from the active image (groups as TCompressionPanels::Fill).
  void FillControls(int mask);

  // --- Commands (named by menu and verb)
  QAction* FileOpenAction;
  QAction* FileCloseAction;
  QAction* FileSaveAction;
  QAction* FileSaveAsAction;
  QAction* FileExportBMPAction;
  QAction* FileExitAction;
  QAction* EditCompressAction;
  QAction* EditStopAction;
  QAction* EditCopyAction;
  QAction* EditPasteAction;
  QAction* EditAutoRotateAction;
  QAction* OptPlainAction;
  QAction* OptSelAction;
  QAction* OptOptAction;
  QAction* OptProgAction;
  QAction* OptColorAction;
  QAction* OptGrayAction;
  QAction* OptEqAdjAction;
  QAction* OptEqFullAction;
  QAction* OptPrecNormAction;
  QAction* OptPrecHighAction;
  QAction* OptPrecLowAction;
  QAction* OptCompAutAction;
  QAction* OptCompCmdAction;
  QAction* OptResetAction;
  QAction* OptToolMoveAction;
  QAction* OptToolZoomAction;
  QAction* OptKeepDateAction;
  QAction* OptMaxOptAction;
  QAction* OptKeepEXIFAction;
  QAction* OptIntMarksAction;
  QAction* OptKeepCommAction;
  QAction* OptCommProfileAction;
  QAction* OptHoldTargetAction;
  QAction* OptTargetSizeAction;
  QAction* OptTargetRatioAction;
  QAction* ViewZoomFitAction;
  QAction* ViewZoomInAction;
  QAction* ViewZoomOutAction;
  QAction* ViewArrHorzAction;
  QAction* ViewArrResAction;
  QAction* ViewArrVertAction;
  QAction* ViewActSizeAction;
  QAction* ViewCenterAction;
  QAction* ViewLargeButtonsAction;
  QAction* ViewHighlightAction;
  QAction* ViewShowTipsAction;
  QAction* ViewFlatBtnsAction;
  QAction* WindowCascadeAction;
  QAction* WindowTileHorizontalAction;
  QAction* WindowTileVerticalAction;
  QAction* WindowMinimizeAllAction;
  QAction* WindowDuplAction;
  QAction* WindowFitAction;
  QAction* ModeCompressionAction;
  QAction* ModeCorrectionAction;
  QAction* ModeFreeComprAction;
  QAction* ModeOriginalComprAction;
  QAction* ModeLosslessComprAction;
  QAction* HelpAboutAction;
  std::array<QAction*, 5> PrefilterMenuActions{};

  QToolBar* FileToolbar;
  QToolBar* EditToolbar;
  QToolBar* ToolsToolbar;
  QToolBar* WindowToolbar;
  QToolBar* OptionsToolbar;
  QToolBar* ControlsToolbar;
  QToolBar* ModeToolbar;
  QToolBar* ZoomToolbar;
  QToolBar* ViewToolbar;
  QToolBar* ComprToolbar;
  QToolBar* PrefiltToolbar;
  QSlider* ZoomSlider;
  QToolButton* QuickCompareBtn;
  QToolButton* CompressBtn;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QMenu* createPopupMenu() override;

 private:
  // Construction (MainActions.cpp).
  QAction* MakeAction(const char* name, const QString& caption, const QKeySequence& shortcut, const QString& hint,
                      const QString& icon = {});
  void CreateActions();
  void ConnectActions();
  void CreateMenus();
  void CreateToolbars();
  QToolBar* MakeToolbar(const char* name, const QString& caption, Qt::ToolBarArea area);
  void CreateStatusBar();
  void ShowImageMenu(TImageForm* form, const QPoint& at);

  // Settings (read at start, written at exit).
  void ReadSettings();
  void WriteSettings();
  void ApplyToolbarLooks();

  // Command handlers.
  void FileOpen();
  void FileSave();
  bool FileSaveAs(TImageForm& form);
  void FileExportBMP();
  void EditCompress();
  void SetCommonProfile(bool on);
  void SetTool(int tool);
  void SetArrangement(int arrangement);
  void SetCompressionMode(int mode);
  // Opens the integrity-marks window for the active image; a changed interval counts a change.
  void EditIntegrityMarks();
  void SetKeepMaskBit(std::int32_t bit, bool on);
  void SetMaximumOptimization(bool on);
  void SetKeepFileDate(bool on);
  void SetAutoRotate(bool on);
  void ResetOptions();
  void TileWindows(bool horizontal);
  void WindowFit();
  void ShowAbout();

  TImageForm* CreateImageForm();
  void RemoveFailedForm(TImageForm* form);
  void OpenPending();
  void SubWindowActivated(QMdiSubWindow* window);
  void CheckTargetWarning(TImageForm& form);
  void UpdateStatusPanels();
  void UpdateZoomControls();
  void UpdateWindowMenu();
  void ForwardedCommandLine(const QStringList& lines);
  void Shutdown();

  std::unique_ptr<QSettings> store_;
  TMainFormSettings settings_;
  QMdiArea* mdi_;
  TCompressionPanels* compr_ = nullptr;
  int interfaceMode_ = kModeNotSet;
  bool autoTrigger_ = true;
  QStringList arguments_;
  bool hadArguments_ = false;
  QStringList pending_;
  int untitledCounter_ = 0;
  bool commonProfileOn_ = false;
  TJPEGProfile commonProfile_;
  QPointer<TImageForm> lastActive_;
  QPointer<QWidget> splash_;
  bool firstIdlePass_ = true;
  bool shutDown_ = false;
  QMenu* windowMenu_ = nullptr;
  QActionGroup* zoomToolGroup_ = nullptr;
  TTextCmd* textCmd_ = nullptr;
  QTimer* idleTimer_ = nullptr;
  std::unique_ptr<TExtTimer> timer_;
  QLabel* sourcePanel_ = nullptr;
  TProgressPanel* progressPanel_ = nullptr;
  TActivityPanel* activityPanel_ = nullptr;
};

// "file:" address text to a local path: "%%" gives "%", "%" and two hexadecimal digits give
// that byte, "+" gives a blank, and leading slashes are reduced to one.
QString DecodeFileAddress(const QString& address);

}  // namespace qvl
