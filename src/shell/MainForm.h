// TMainForm: the frame of the interactive program — a multiple-document window holding one
// image window per open picture, its commands (menus, docking toolbars, shortcuts), the
// compression panels, the status bar, the clock that starts recompression, the ways pictures
// arrive (dialog, drop, command line, a second start, clipboard) and the settings kept between
// runs.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchProcOptions.h"
#include "engine/JPEGProfile.h"
#include "settings/MainFormSettings.h"
#include "sharing/TempFiles.h"
#include "shell/CommandSet.h"
#include "shell/ImageForm.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSettings;
class QSlider;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace qvl {

class TActivityPanel;
class TBatchProcess;
class TBatchProgressForm;
class TCompressionPanels;
class TCropPanel;
class TRedEyePanel;
class TCorrectionPanels;
class TExtTimer;
class TOverlayPanels;
class TProgressPanel;
class TQuickResizePanel;
class TScanner;
class TTextCmd;
class TUploadQueue;

// The most image windows that the open procedure lets stand at once: a link or a second start
// naming one photo a hundred times would otherwise open a hundred windows.
inline constexpr int kMostOpenedWindows = 32;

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
  // and opened one per idle pass. Beyond kMostOpenedWindows image windows, open and queued,
  // the rest are refused; so are those still queued once the open windows' pictures take the
  // memory budget (MaxPictureMemory). Each refusal is one warning that says how many.
  void OpenFiles(const QStringList& entries);
  const QStringList& PendingFiles() const { return pending_; }
  // Opens a file in a new image window now; nullptr when it failed (the window is gone).
  TImageForm* OpenImageFile(const QString& path);
  // Opens the clipboard's picture in a new image window.
  TImageForm* PasteImage();
  // Select Source: lists the scanner layer's devices and remembers the one chosen; true when one
  // was chosen. Shows the warning when there is no scanner layer.
  bool FileSelSource();
  // Acquire: scans one picture from the chosen device (choosing one first when none was chosen
  // since the start) into a new image window; nullptr when nothing opened.
  TImageForm* FileAcquire();
  const std::string& ScanDevice() const { return scanDevice_; }
  TImageForm* DuplicateImage(TImageForm& source);

  TImageForm* ActiveImage() const;
  QList<TImageForm*> ImageForms() const;
  TCompressionPanels* Compr() const { return compr_; }
  TOverlayPanels* Overlays() const { return overlays_; }
  TCorrectionPanels* Corr() const { return corr_; }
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

  // --- Commands: one row each in the table of MainCommands.cpp, found by name
  // ("FileOpenAction"); Action throws std::out_of_range for a name that is no command.
  static std::span<const TCommandDef> CommandTable();
  // The menu bar's menus in order; the commands fill them.
  static std::span<const char* const> MenuTitles();
  QAction* Action(std::string_view name) const { return commands_->Action(name); }
  // A docking toolbar by name ("FileToolbar"); throws std::out_of_range for another name.
  QToolBar* Toolbar(std::string_view name) const;
  // The panel toolbars ("ComprToolbar", "PrefiltToolbar") fold down to a strip with their title.
  bool PanelCollapsed(std::string_view toolbar) const;
  void SetPanelCollapsed(std::string_view toolbar, bool collapsed);

  // --- Passing results on (SharingCommands.cpp)
  // Temporary copies of results (mail, other programs, drags), deleted with this window.
  TTempFiles& TempFiles() { return tempFiles_; }
  // Keeps `userID` as "SharingUserID", at once in the settings store too.
  void StoreSharingUserID(const std::string& userID);
  // The menu of the programs that open JPEG files, for the file `path`, at `at` (global).
  void ShowOpenWithMenu(const std::string& path, const QPoint& at);
  // --- Batch processing (BatchCommand.cpp, InteractiveBatch.cpp)
  // The "Batch Processing..." command. The batch-only start passes the files named on its
  // command line (the selection dialog opens when there are none) and gets back once its run
  // has ended; otherwise the command returns once a run has started.
  void FileBatchProc(const QStringList& files = {}, bool batchOnlyStart = false);
  // The selection dialog of the batch ("Select multiple images..."): the chosen files, or none.
  std::function<QStringList()> SelectBatchFiles;
  // The save dialog of "Save Profile...": the chosen path for the proposed one, or empty.
  std::function<QString(const QString& proposed)> ChooseProfilePath;
  // The folder the open dialogs start in.
  void SetOpenFolder(const QString& folder) { settings_.OpenDir = folder; }
  int RunningBatchCount() const { return static_cast<int>(batchRuns_.size()); }
  bool InteractiveBatchActive() const { return ibpActive_; }
  int InteractiveBatchPosition() const { return ibpPosition_; }
  // Next (the user's: needs a ready result, saves it) and Skip (Next as the program) and Stop.
  void InteractiveBatchNext(bool fromUser);
  void InteractiveBatchStop();
  // --- Resizing (ResizeCommands.cpp)
  // "Re&size...": the resize window for the active picture; OK resamples it into a new window
  // and writes the window's resolutions back to the image.
  void EditResize();
  // "Resolution...": the resolution window for the active image; OK counts a change.
  void OptResolution();
  TQuickResizePanel* QuickResize() const { return quickResize_; }
  // Quick Resize's Apply: the active picture reduced to the panel's maximum size in a new
  // window; the choice is stored. False when it does not apply or cannot start.
  bool ApplyQuickResize();
  // Opens `picture`, resampled from `from` by `step`, in a new image window.
  TImageForm* OpenResampled(TImageForm& from, TBitmap picture, const TModifyEntry& step);
  // --- Profiles, preferences, information, metadata, help and recent files
  // (MainFormWindows.cpp)
  // Loads a profile file into the active image: the controls follow, the load counts as a
  // change and the image is compressed at once. A missing file does nothing; one that cannot be
  // read is reported naming the file. `fromMenu` makes it the default profile while the
  // preferences ask for the most recently used one. True when the profile was applied.
  bool LoadProfileFile(const QString& path, bool fromMenu = false);
  // Lists the profile folders again and rebuilds the Load Profile menu and drop-down.
  void RebuildProfileMenus();
  // Where the profile menus look and new profiles go (the last folder); ProfileFolders() unless
  // set otherwise.
  void SetProfileFolders(std::vector<std::filesystem::path> folders);
  QMenu* ProfileDropDown() const { return profileDropDown_; }
  QMenu* RecentFilesMenu() const { return recentMenu_; }
  const QStringList& RecentFiles() const { return settings_.RecentFiles; }
  // Takes over edited preferences as OK in the preferences window does: stores them at once and
  // hands the new target limits to every open image window.
  void ApplyPreferences(const ProgramOptions& options);
  // The queued uploads of the interactive batch (made at the first web run), or null.
  const TUploadQueue* InteractiveUploads() const { return uploads_.get(); }

  // The controls on the toolbars that are not commands.
  QSlider* ZoomSlider;
  QToolButton* QuickCompareBtn;
  QToolButton* CompressBtn;
  QToolButton* LoadProfileBtn;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  QMenu* createPopupMenu() override;

 private:
  // Construction, from the command table (MainCommands.cpp): the commands and the menu bar,
  // the toolbars, then the menu items that are not commands.
  void CreateCommands();
  void CreateToolbars();
  // The fold button at the start of a panel toolbar, and finding it by the toolbar's name.
  void AddPanelCollapser(QToolBar& toolbar);
  QToolButton* CollapseButton(std::string_view toolbar) const;
  // Folds the panel toolbars outside the row of `unfolded` (MainCommands.cpp).
  void FoldOtherPanelRows(std::string_view unfolded);
  // The Correction mode's panel is the one open: entering it puts the compression side's panels
  // (compression, prefilter, watermark) away, whose controls take no input there; leaving it
  // shows them again as the user had them.
  void FoldPanelsForMode(bool correction);
  void CompleteMenus();
  void UpdateWindowMenu();
  void AddCommands(QMenu& menu, const std::vector<const char*>& names) const;
  void ShowImageMenu(TImageForm* form, const QPoint& at);
  // The controls on the toolbars that are not commands, and the status bar (MainForm.cpp).
  void CreateToolbarControls();
  void CreateQuickResizePanel();  // ResizeCommands.cpp
  void UpdateQuickResize(const TCommandState& state);
  // Whether Apply would reduce the active picture with the chosen quick resize.
  bool QuickResizeApplies(const TImageForm& form) const;
  // The first time in a run that Quick Resize is chosen, what it does is explained.
  void ExplainQuickResize();
  void ConnectToolbarControls();
  void ConnectCorrectionPanels();
  void CreateStatusBar();
  // What the commands' availability rules look at, for the active image window.
  TCommandState CommandState() const;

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
  // Undo (or, with `redo`, Redo) in the active image window; the panels follow.
  void EditUndo(bool redo);
  // New shows the watermark toolbar first; Delete removes the current watermark.
  void EditNewWatermark();
  void EditDeleteWatermark();
  // Apply: the active window applies its crop frame or red-eye marks, the quick resize, or
  // else its pending correction; the correction panel starts again from 0, and the Compression
  // mode returns when AutoComprOnAccept is set (always after a crop).
  void EditApply();
  // A Modify command (also Crop and Remove Red Eyes): its entry of the correction panel, the
  // Correction mode and the correction toolbar shown on screen.
  void ModifyCommand(int kind);
  // An entry of the correction panel was chosen: the move tool, the Correction mode (unless the
  // entry works in either mode, the program chose it or the picture is Lossless), and in the
  // Correction mode the crop or red-eye tool of the entry.
  void CorrectionChosen(int kind, bool byUser);
  // Shows a toolbar where the user can reach it: a docked one that would stand out of the window
  // starts a row of its own at the left; a floating one off the screen comes back above the
  // bottom dock, centred on the window.
  void ShowToolbar(QToolBar& toolbar);
  void SetCommonProfile(bool on);
  void SetTool(int tool);
  // The Selection tool from a command: it also turns selective compression on.
  void PickSelectionTool();
  void SetSelectionShape(int shape);
  // Checks the active window's tool, selection shape and Hide All.
  void CheckToolCommands(const TImageForm& form);
  void SetArrangement(int arrangement);
  void SetCompressionMode(int mode);
  // Opens the integrity-marks window for the active image; a changed interval counts a change.
  void EditIntegrityMarks();
  void SetKeepMaskBit(std::int32_t bit, bool on);
  void SetMaximumOptimization(bool on);
  void SetKeepFileDate(bool on);
  void SetAutoRotate(bool on);
  void ResetOptions();
  // The image windows that Cascade and Tile arrange (neither minimised nor hidden), and the
  // cascade's step for one of them: its title bar and a little more.
  QList<QMdiSubWindow*> ArrangeableWindows() const;
  static int CascadeStep(const QWidget& window);
  void CascadeWindows();
  void TileWindows(bool horizontal);
  void WindowFit();
  void ShowAbout();
  void FileSaveToWeb();
  void FileMail();
  void FileSysMenu();
  void DragResultOut(TImageForm& form);
  // The active window's result for passing on, or null (none, or the user declined a result
  // that misses the latest changes).
  TImageForm* ResultToPassOn();
  // Writes the form's result as a temporary JPEG named after its source; empty on failure.
  std::string WriteResultCopy(TImageForm& form);
  // Profiles, preferences, information, metadata and comments (MainFormWindows.cpp).
  void CreateProfileMenus();
  void FileLoadProfile();
  void FileSaveProfile();
  void EditProfile();
  void ShowPreferences();
  void ShowImageInformation();
  // Geometry commands (MainFormGeometry.cpp).
  void CreateGeometryPanels();
  // The crop frame or the red-eye marks on `form`, maximised, with the panel working on it.
  void StartCropTool(TImageForm& form);
  void StartRedEyeTool(TImageForm& form);
  void RotateImage(int code);
  // Apply for a crop frame or red-eye marks: cuts or corrects the source, remembers the crop.
  void ApplyGeometryTool();
  void EndGeometryTools();
  // Delete (the last) or Delete All: the red-eye marks while that tool is active, else the
  // selected areas. Hide All hides the areas; with the red-eye tool it shows in the preview box.
  void DeleteSelections(bool all);
  void HideSelections(bool hidden);
  void EditMetadata();
  void EditComment();
  void ShowHelp(int topic);
  // The Help menu's ways to reach the makers: a new e-mail to the support or feedback address,
  // or an empty one for friends; and the web site. An address that is not set is named.
  enum class TContactAddress { kSupport, kFeedback, kFriends };
  void WriteToAddress(TContactAddress to);
  void OpenWebSite();
  void AddRecentFile(const QString& path);
  void FillRecentFilesMenu();
  std::vector<std::string> ProfileNames() const;

  // Batch runs: starting one, the end-of-run handler, stopping all at exit.
  struct TBatchRunEntry {
    std::unique_ptr<TBatchProcess> Run;
    QPointer<TBatchProgressForm> Window;  // made before the run; gone once closed
    Qt::WindowStates MainState;           // the main window's state when the run started
  };
  // The upload window chooses the account and gallery of a web run into `options`; false when
  // the user cancelled it (no run then).
  bool ChooseBatchAccount(TBatchProcOptions& options);
  void StartBatchRun(const QStringList& files, const TBatchProcOptions& options,
                     bool batchOnlyStart);
  void CheckBatchRuns();
  void EndBatchRun(std::unique_ptr<TBatchRunEntry> entry);
  void ShowBatchStatus(int overallPercent);
  bool CloseBatchWindows();
  void StopBatchRuns();
  // The interactive batch.
  void StartInteractiveBatch();
  void EndInteractiveBatch();
  void InteractiveBatchIdle();
  void ApplyInteractiveBatchState();
  // Web runs: the finished result of `form` joins the upload queue; at the end the upload window
  // waits for the queue and shows the errors.
  void QueueInteractiveUpload(const TImageForm& form);
  // Offers to end the interactive batch after a failed upload, while a picture is open.
  void AskToEndAfterUploadFailure(const std::string& errorLine);
  void WaitForInteractiveUploads();
  // Stops the running upload, drops the waiting ones and waits until no upload thread is left.
  void CloseUploadQueue();

  TImageForm* CreateImageForm();
  void RemoveFailedForm(TImageForm* form);
  void OpenPending();
  // Bytes of the pictures the image windows hold: each source and the result beside it.
  std::uint64_t HeldPictureBytes() const;
  void SubWindowActivated(QMdiSubWindow* window);
  // Checks the menu row of the image's target unit.
  void CheckTargetUnit(const TJPEGImage& image);
  void CheckTargetWarning(TImageForm& form);
  void UpdateStatusPanels();
  void UpdateZoomControls();
  // The window caption: the active picture's name and the program's title.
  void UpdateCaption();
  // The source panel's width from the bar's width and the width its text needs.
  void UpdateStatusWidths();
  // The free area was `oldSize`: a lone image window that filled it fills it again; the others
  // are kept wholly inside, so that no status bar slides under a panel.
  void FollowFreeArea(const QSize& oldSize);
  void ForwardedCommandLine(const QStringList& lines);
  void Shutdown();
  // The offer made when the window is asked to close, until it is accepted once in a run:
  // Yes opens the frequently asked questions and keeps the window open (true).
  bool OfferHelpInstead();

  std::unique_ptr<QSettings> store_;
  TMainFormSettings settings_;
  QMdiArea* mdi_;
  TCompressionPanels* compr_ = nullptr;
  TOverlayPanels* overlays_ = nullptr;
  TCorrectionPanels* corr_ = nullptr;
  TQuickResizePanel* quickResize_ = nullptr;
  bool quickResizeExplained_ = false;  // in this run
  // How the user had the compression side's panels (compression, prefilter, watermark) before
  // the Correction mode put them away; none outside that mode.
  struct TPanelsKept {
    std::array<bool, 3> Folded{};
    std::array<bool, 3> Shown{};
  };
  std::optional<TPanelsKept> comprPanels_;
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
  bool helpOfferAccepted_ = false;
  TCommandSet* commands_ = nullptr;
  QList<QToolBar*> buttonToolbars_;  // the toolbars of buttons, which the toolbar looks change
  std::array<QAction*, kFilterCount> prefilterItems_{};  // Correct > Prefiltering, by number
  QList<QAction*> windowItems_;                          // the Window menu's list of image windows
  TTextCmd* textCmd_ = nullptr;
  QTimer* idleTimer_ = nullptr;
  std::unique_ptr<TExtTimer> timer_;
  std::unique_ptr<TScanner> scanner_;  // loaded at the first scanner command
  std::string scanDevice_;             // the device chosen since the start; empty for none
  QLabel* sourcePanel_ = nullptr;
  TProgressPanel* progressPanel_ = nullptr;
  TActivityPanel* activityPanel_ = nullptr;
  TTempFiles tempFiles_;
  // Running batch runs, newest last, and the clock that looks for their ends.
  std::vector<std::unique_ptr<TBatchRunEntry>> batchRuns_;
  QTimer* batchClock_ = nullptr;
  bool closing_ = false;
  // The interactive batch: its flag, the position (0 before the first picture, -1 while open
  // windows close first), its files and options.
  bool ibpActive_ = false;
  int ibpPosition_ = 0;
  QStringList ibpFiles_;
  TBatchProcOptions ibpOptions_;
  std::vector<std::filesystem::path> profileFolders_;
  QMenu* profileDropDown_ = nullptr;
  QList<QAction*> profileItems_;  // the profile items of both profile menus
  QMenu* recentMenu_ = nullptr;
  // The queue of the interactive batch's uploads and how many images the run has queued.
  std::unique_ptr<TUploadQueue> uploads_;
  int ibpQueuedImages_ = 0;
  TCropPanel* cropPanel_ = nullptr;
  TRedEyePanel* redEyePanel_ = nullptr;
};

// "file:" address text to a local path: "%%" gives "%", "%" and two hexadecimal digits give
// that byte, "+" gives a blank, and leading slashes are reduced to one.
QString DecodeFileAddress(const QString& address);

}  // namespace qvl
