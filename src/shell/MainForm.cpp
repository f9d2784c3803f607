/*
 * Runs the program's main window, which hosts the image windows in an MDI area and connects the
 * commands, panel toolbars, zoom slider and status bar to whichever image window is active. Most
 * commands work on ActiveImage() and end with UpdateCommands(), which builds a TCommandState
 * snapshot and enables or checks every command, panel and button from it. FillControls copies the
 * active picture's settings into the panels and checked commands. A 30 ms idle timer opens files
 * one at a time from the pending_ queue, and the TExtTimer's Tick starts automatic recompression.
 * Shutdown() runs once, from closeEvent or the destructor, and stops the timers and writes the
 * settings.
 */
#include "shell/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <utility>

#include "base/Error.h"
#include "base/HelpTopics.h"
#include "batch/BatchProcess.h"
#include "engine/PictureLimits.h"
#include "engine/ProfileFile.h"
#include "scan/Scanner.h"
#include "settings/MainFormSettings.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "sharing/UploadQueue.h"
#include "shell/About.h"
#include "shell/BatchProgressForm.h"
#include "shell/CommandIcons.h"
#include "shell/CompressionPanels.h"
#include "shell/CorrectionPanels.h"
#include "shell/InstanceHandOver.h"
#include "shell/MainStatusBar.h"
#include "shell/MainThreadCalls.h"
#include "shell/MessageBoxes.h"
#include "shell/OverlayToolbar.h"
#include "shell/PictureFilters.h"
#include "shell/QtConversions.h"
#include "shell/QuickResizePanel.h"
#include "shell/RecompressClock.h"
#include "shell/RestartMarkersDialog.h"
#include "shell/ScanWindows.h"
#include "shell/StatusTexts.h"
#include "shell/WindowPlacement.h"
#include "shell/ZoomSteps.h"

namespace qvl {

namespace {

// Gap between idle passes; each pass opens at most one queued picture, so a long file list opens
// gradually.
constexpr int kIdleIntervalMs = 30;
// In the Correction mode this fixed delay replaces the user's ComprDelay option before a changed
// picture is compressed again.
constexpr int kCorrectionDelayMs = 50;
// Threshold for CheckTargetWarning: a target ratio above 100 raises the low-target message.
constexpr double kLowTargetRatio = 100;
constexpr char kNotCached[] =
    "Cannot open an image: it is not cached or fully loaded. You can use the Windows clipboard to "
    "copy this image into Quenvale";
constexpr char kLowTargetWarning[] =
    "Entered Target value is low for this image. It will possibly result in low picture "
    "quality.\r\n\r\nPlease try to reduce image dimensions (resize) at first. This will help to "
    "gain the entered\r\ntarget value with better overall picture quality. Use the "
    "\"Edit > Resize...\" menu item to access image resizing options.";
constexpr char kHelpOffer[] =
    "Learn more about Quenvale, or find out the solution. \r\n\r\nWould you like to see the "
    "list of the most frequently asked questions?\r\n";
constexpr char kSaveFilter[] = "JPEG files (*.jpg *.jpeg *.jpe *.jfif)";
constexpr char kBitmapFilter[] = "Windows Bitmap (*.bmp)";

// Compares case-insensitively, so "HTTP:" and "File:" are recognised as well as "http:" and
// "file:".
bool StartsWithScheme(const QString& entry, const char* scheme) {
  return entry.startsWith(QString::fromLatin1(scheme), Qt::CaseInsensitive);
}

// Returns the value of one hexadecimal digit in either case, or -1 for any other character, which
// DecodeFileAddress treats as a percent sign left as it is.
int HexDigit(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Moves a folder to the front of a recent list.
void Remember(QStringList& dirs, const QString& dir) {
  // Removing every copy before prepending keeps each folder in the list once; for example
  // ["b","a"] with "a" becomes ["a","b"]. The list has no length limit here.
  dirs.removeAll(dir);
  dirs.prepend(dir);
}

// The Correction mode puts the selection tool away and hides the drawn areas; the Compression
// mode shows them again unless the picture is Lossless.
void ShowSelectionsForMode(TImageForm& form, bool correction) {
  if (correction) {
    if (form.Tool() == kToolSelection) form.SetTool(kToolMove);
    form.Selections().SetHidden(true);
  } else if (form.Image().CompressionMode != kModeLossless) {
    form.Selections().SetHidden(false);
  }
}

// An image window takes the keyboard focus from a click only. Tab, and a focused control that
// turns off, pass the focus along the tab chain; an image window on it would become the active
// one, and the next command would change a picture the user is not looking at. Its title bar
// menu gives up its keys, which belong to the commands (Ctrl+W is Fit to image).
void SettleImageWindow(QMdiSubWindow& window) {
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.append(&window);
  for (QWidget* widget : widgets) {
    if ((widget->focusPolicy() & Qt::TabFocus) != 0) widget->setFocusPolicy(Qt::ClickFocus);
  }
  if (QMenu* menu = window.systemMenu()) {
    for (QAction* item : menu->actions()) item->setShortcuts({});
  }
}

// The compression side's panel toolbars, in the order of their folds in the settings.
constexpr std::array<const char*, 3> kComprSidePanels = {"ComprToolbar", "PrefiltToolbar",
                                                         "OverlayToolbar"};

}  // namespace

QString DecodeFileAddress(const QString& address) {
  const QString rest = address.mid(5);  // after "file:"
  QByteArray bytes;
  const QByteArray utf8 = rest.toUtf8();
  const QString text = QString::fromUtf8(utf8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Checked before the "%hh" form, so "%%41" gives "%41" rather than '%' followed by 'A'.
    if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%')) {
      bytes.append('%');
      ++i;
    } else if (c == QLatin1Char('%') && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      bytes.append(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
      i += 2;
    } else if (c == QLatin1Char('+')) {
      bytes.append(' ');
    } else {
      bytes.append(QString(c).toUtf8());
    }
  }
  QString path = QString::fromUtf8(bytes);
  // Paths here begin at the root: any number of leading slashes stands for one.
  qsizetype slashes = 0;
  while (slashes < path.size() && path[slashes] == QLatin1Char('/')) ++slashes;
  // mid(slashes - 1) keeps the last of the leading slashes: three give one, and a path with none
  // is returned whole.
  return slashes > 0 ? path.mid(slashes - 1) : path;
}

// The order of construction matters: the panels take QActions, so commands exist first; toolbars
// need the panels; and the settings are read only after the toolbars exist, because restoreState
// and the panel folds act on them. Files named in the arguments are not opened here but by the
// first IdlePass, once the window is shown.
TMainForm::TMainForm(const QStringList& arguments, QWidget* splash)
    : QMainWindow(nullptr), mdi_(new QMdiArea(this)), arguments_(arguments), splash_(splash) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromLatin1(kProgramTitle));
  setCentralWidget(mdi_);
  mdi_->setFocusPolicy(Qt::NoFocus);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  resize(1100, 780);

  CreateCommands();
  compr_ =
      new TCompressionPanels([this] { return ActiveImage(); }, Action("OptHoldTargetAction"), this);
  overlays_ = new TOverlayPanels([this] { return ActiveImage(); }, Action("EditNewWtrmkAction"),
                                 Action("EditDelWtrmkAction"), this);
  corr_ = new TCorrectionPanels([this] { return ActiveImage(); }, Action("EditApplyAction"), this);
  CreateToolbarControls();
  CreateGeometryPanels();
  CreateQuickResizePanel();
  CreateProfileMenus();
  CreateToolbars();
  Toolbar("OverlayToolbar")->hide();
  CompleteMenus();
  CreateStatusBar();
  ConnectToolbarControls();

  hadArguments_ = !arguments_.isEmpty();
  store_ = OpenSettingsStore();
  ReadSettings();
  quickResize_->SetChoice(settings_.Options.QResizeIndex, settings_.Options.QResizeSize);

  textCmd_ = new TTextCmd(this);
  connect(textCmd_, &TTextCmd::CommandLineReceived, this, &TMainForm::ForwardedCommandLine);
  textCmd_->Listen();

  connect(mdi_, &QMdiArea::subWindowActivated, this, &TMainForm::SubWindowActivated);
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateCommands(); });
  // An application-wide filter means eventFilter sees events for every widget, which is how
  // tooltips can be switched off everywhere.
  qApp->installEventFilter(this);
  UpdateCommands();

  // Tick is handed to TExtTimer together with an invoker bound to this window.
  timer_ = std::make_unique<TExtTimer>([this] { Tick(); }, QtMainThreadInvoker(this));
  idleTimer_ = new QTimer(this);
  idleTimer_->setInterval(kIdleIntervalMs);
  connect(idleTimer_, &QTimer::timeout, this, &TMainForm::IdlePass);
  idleTimer_->start();
}

// Shutdown is guarded by shutDown_, so it writes the settings only once even when closeEvent
// already ran it; here it still runs while the panels and toolbars exist, which WriteSettings
// reads.
TMainForm::~TMainForm() {
  StopBatchRuns();
  CloseUploadQueue();
  Shutdown();
  qApp->removeEventFilter(this);
  // Image windows go first: their runs still report to this window while they end. The panels'
  // signals go with the controls object, so that no control reaches a half-destroyed window.
  for (QMdiSubWindow* window : mdi_->subWindowList()) delete window;
  delete compr_;
  compr_ = nullptr;
  delete overlays_;
  overlays_ = nullptr;
  delete corr_;
  corr_ = nullptr;
}

void TMainForm::CreateToolbarControls() {
  // The Compress button turns into Stop while a compression runs.
  CompressBtn = new QToolButton(this);
  CompressBtn->setObjectName(QStringLiteral("CompressBtn"));
  // The default action is swapped between Compress and Stop by UpdateCommands according to whether
  // the active picture is busy.
  CompressBtn->setDefaultAction(Action("EditCompressAction"));

  ZoomSlider = new QSlider(Qt::Vertical, this);
  ZoomSlider->setObjectName(QStringLiteral("ZoomSlider"));
  // The slider works in positions, not percentages; ZoomToSliderPosition and SliderPositionToZoom
  // convert between them, and the start position stands for 100%.
  ZoomSlider->setRange(0, kZoomSliderMax);
  ZoomSlider->setValue(ZoomToSliderPosition(100));
  ZoomSlider->setInvertedAppearance(true);
  ZoomSlider->setToolTip(QStringLiteral("Zoom"));
  ZoomSlider->setStatusTip(QStringLiteral("Sets the zoom of the active image window"));

  QuickCompareBtn = new QToolButton(this);
  QuickCompareBtn->setObjectName(QStringLiteral("QuickCompareBtn"));
  QuickCompareBtn->setIcon(CommandIcon(QStringLiteral("qvl-quick-compare")));
  QuickCompareBtn->setText(QStringLiteral("Quick Compare"));
  QuickCompareBtn->setToolTip(QStringLiteral("Quick Compare"));
  QuickCompareBtn->setStatusTip(
      QStringLiteral("Hold the button down to see the source in place of the result"));
}

void TMainForm::ConnectToolbarControls() {
  // With no active image a slider move changes nothing; UpdateCommands keeps the slider disabled
  // then.
  connect(ZoomSlider, &QSlider::valueChanged, this, [this](int position) {
    if (TImageForm* form = ActiveImage()) form->Views().SetZoom(SliderPositionToZoom(position));
  });
  // Quick Compare holds only while the button is down: pressed turns it on and released turns it
  // off for the window active at that moment.
  connect(QuickCompareBtn, &QToolButton::pressed, this, [this] {
    if (TImageForm* form = ActiveImage()) form->SetQuickCompare(true);
  });
  connect(QuickCompareBtn, &QToolButton::released, this, [this] {
    if (TImageForm* form = ActiveImage()) form->SetQuickCompare(false);
  });
  connect(overlays_, &TOverlayPanels::WatermarksChanged, this, [this] { UpdateCommands(); });
  connect(compr_, &TCompressionPanels::OptionsChanged, this, [this] {
    // The unit list and the menu's unit rows show the same choice.
    if (const TImageForm* form = ActiveImage()) CheckTargetUnit(form->Image());
    UpdateCommands();
    // The panels stay disabled while the Correction mode is on, even after their options change.
    compr_->EnablePanels(interfaceMode_ != kModeCorrection);
  });
  ConnectCorrectionPanels();
}

void TMainForm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  sourcePanel_ = new QLabel(bar);
  sourcePanel_->setObjectName(QStringLiteral("SourcePanel"));
  sourcePanel_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  progressPanel_ = new TProgressPanel(bar);
  activityPanel_ = new TActivityPanel(bar);
  bar->addPermanentWidget(sourcePanel_);
  bar->addPermanentWidget(progressPanel_);
  bar->addPermanentWidget(activityPanel_);
  // Lets eventFilter resize the source panel when the status bar changes width and turn clicks on
  // the source panel into the information command.
  bar->installEventFilter(this);
  sourcePanel_->installEventFilter(this);
}

// --- Settings ---

void TMainForm::ReadSettings() {
  // The current position and size go to the reader along with the store.
  settings_ = ReadMainFormSettings(*store_, pos(), size());
  compr_->SetEqualizerVisible(settings_.EqualizerVisible);
  compr_->SetTabsVisible(settings_.TabsVisible);
  SetPanelCollapsed("ComprToolbar", settings_.ComprCollapsed);
  SetPanelCollapsed("PrefiltToolbar", settings_.PrefiltCollapsed);
  SetPanelCollapsed("OverlayToolbar", settings_.OverlayCollapsed);
  // The correction panel unfolds in the Correction mode only, where its controls take input.
  SetPanelCollapsed("CorrectionToolbar", true);
  // An empty state means nothing was saved yet, and the toolbars keep the layout they were built
  // with.
  if (!settings_.ToolbarState.isEmpty()) restoreState(settings_.ToolbarState);
  if (settings_.Maximized) {
    // Also where no window manager maximises, the window takes the screen's work area.
    if (const QScreen* shown = screen()) setGeometry(shown->availableGeometry());
    setWindowState(Qt::WindowMaximized);
  }
  // WriteSettings keeps Position and Size only for a window in its normal state, so after a
  // maximised session both are empty and do not undo the maximised geometry set above.
  if (settings_.Position) move(*settings_.Position);
  if (settings_.Size) resize(*settings_.Size);
  const ProgramOptions& options = settings_.Options;
  Action("ViewFlatBtnsAction")->setChecked(options.FlatButtons);
  Action("ViewHighlightAction")->setChecked(options.HiliteButtons);
  Action("ViewLargeButtonsAction")->setChecked(options.LargeButtons);
  Action("ViewShowTipsAction")->setChecked(options.ShowTips);
  Action("OptMaxOptAction")->setChecked(options.ExtraOptimization);
  Action("EditAutoRotateAction")->setChecked(options.AutoRotate);
  Action("OptKeepDateAction")->setChecked(options.KeepOrigDatetime);
  // Applies the flat, highlight and large-button choices just checked above to the button
  // toolbars.
  ApplyToolbarLooks();
}

// Shutdown calls this once; the panel states are read after FoldPanelsForMode has put the
// compression panels back.
void TMainForm::WriteSettings() {
  // The compression side's panels are stored as the user left them, not as the Correction mode
  // put them away.
  FoldPanelsForMode(false);
  settings_.ToolbarState = saveState();
  settings_.Maximized = isMaximized();
  settings_.EqualizerVisible = compr_->EqualizerVisible();
  settings_.TabsVisible = compr_->TabsVisible();
  settings_.ComprCollapsed = PanelCollapsed(kComprSidePanels[0]);
  settings_.PrefiltCollapsed = PanelCollapsed(kComprSidePanels[1]);
  settings_.OverlayCollapsed = PanelCollapsed(kComprSidePanels[2]);
  // Minimised or maximised windows store no position and size, so a later normal start falls back
  // to the reader's defaults.
  const bool normal = windowState() == Qt::WindowNoState;
  settings_.Position = normal ? std::optional<QPoint>(pos()) : std::nullopt;
  settings_.Size = normal ? std::optional<QSize>(size()) : std::nullopt;
  WriteMainFormSettings(*store_, settings_);
}

void TMainForm::ApplyToolbarLooks() {
  // Large buttons give 32-pixel icons, otherwise 16; an empty highlight string clears an earlier
  // style sheet.
  const int iconSize = settings_.Options.LargeButtons ? 32 : 16;
  const QString highlight =
      settings_.Options.HiliteButtons
          ? QStringLiteral("QToolButton:checked { background-color: palette(highlight); }")
          : QString();
  for (QToolBar* toolbar : buttonToolbars_) {
    toolbar->setIconSize(QSize(iconSize, iconSize));
    toolbar->setStyleSheet(highlight);
    for (QToolButton* button : toolbar->findChildren<QToolButton*>())
      button->setAutoRaise(settings_.Options.FlatButtons);
  }
}

// --- Image windows ---

TImageForm* TMainForm::ActiveImage() const {
  // A hidden current window counts as no image, the same rule ImageForms uses.
  QMdiSubWindow* window = mdi_->currentSubWindow();
  if (window == nullptr || window->isHidden()) return nullptr;
  return qobject_cast<TImageForm*>(window->widget());
}

QList<TImageForm*> TMainForm::ImageForms() const {
  QList<TImageForm*> forms;
  for (QMdiSubWindow* window : mdi_->subWindowList()) {
    if (window->isHidden()) continue;
    if (auto* form = qobject_cast<TImageForm*>(window->widget())) forms.append(form);
  }
  return forms;
}

// Counts the open windows before adding the new one, so the first window gets 0 and fills the area
// while the second is placed at cascade index 1.
TImageForm* TMainForm::CreateImageForm() {
  auto* form = new TImageForm(this);
  const int opened = static_cast<int>(ImageForms().size());
  QMdiSubWindow* window = mdi_->addSubWindow(form);
  // Closing the window deletes it and its form, which RemoveFailedForm relies on to discard a
  // window whose load failed.
  window->setAttribute(Qt::WA_DeleteOnClose);
  SettleImageWindow(*window);
  // A lone window fills the free area; each further one lies wholly in it, one cascade step on
  // from the one before.
  const QRect area = mdi_->viewport()->rect();
  window->setGeometry(opened == 0 ? area : CascadeGeometry(area, opened, CascadeStep(*window)));
  connect(form, &QWidget::windowTitleChanged, this, &TMainForm::UpdateCaption);
  form->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(form, &QWidget::customContextMenuRequested, this,
          [this, form](const QPoint& at) { ShowImageMenu(form, at); });
  connect(form, &TImageForm::RunFinished, this, [this] {
    UpdateCommands();
    UpdateStatusPanels();
  });
  connect(form, &TImageForm::ResultDragRequested, this, [this, form] { DragResultOut(*form); });
  // An InitWindowSize option of 2 opens each new window maximised; any other value opens it at the
  // cascade place.
  if (settings_.Options.InitWindowSize == 2) {
    window->showMaximized();
  } else {
    window->show();
  }
  mdi_->setActiveSubWindow(window);
  return form;
}

void TMainForm::RemoveFailedForm(TImageForm* form) {
  if (QWidget* window = form->parentWidget()) window->close();
}

// Returns nullptr after a failed load, once the new window has been closed; only a loaded file
// goes to the recent list.
TImageForm* TMainForm::OpenImageFile(const QString& path) {
  TImageForm* form = CreateImageForm();
  if (!form->LoadFile(path)) {
    RemoveFailedForm(form);
    return nullptr;
  }
  AddRecentFile(QFileInfo(path).absoluteFilePath());
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
  return form;
}

TImageForm* TMainForm::PasteImage() {
  // Returns nullptr without creating a window when the clipboard holds no picture.
  const QImage picture = QApplication::clipboard()->image();
  if (picture.isNull()) return nullptr;
  TImageForm* form = CreateImageForm();
  // The name uses untitledCounter_ as it stands; this method does not advance it.
  if (!form->LoadBitmap(ImageToBitmap(picture),
                        QStringLiteral("NoName") + QString::number(untitledCounter_),
                        QStringLiteral("Clipboard bitmap"))) {
    RemoveFailedForm(form);
    return nullptr;
  }
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
  return form;
}

// Advances the counter before the new window is made; LoadDuplicate's result is not checked.
TImageForm* TMainForm::DuplicateImage(TImageForm& source) {
  ++untitledCounter_;
  TImageForm* form = CreateImageForm();
  form->LoadDuplicate(source);
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
  return form;
}

bool TMainForm::FileSelSource() {
  // The scanner object is created on first use and kept for later acquisitions.
  if (!scanner_) scanner_ = std::make_unique<TScanner>();
  if (!scanner_->Available()) {
    ShowWarning(this, QString::fromLatin1(kScannerNotInstalled));
    return false;
  }
  std::vector<TScanDevice> devices;
  // The wait cursor is restored on both the failure and success paths before any message or dialog
  // shows.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    devices = scanner_->Devices();
  } catch (const EQvlError& error) {
    QApplication::restoreOverrideCursor();
    ShowWarning(this, QString::fromUtf8(error.what()));
    return false;
  }
  QApplication::restoreOverrideCursor();
  // The dialog is handed the current device so it can show the previous choice; Cancel, or
  // accepting with no device chosen, leaves scanDevice_ unchanged.
  TSelectSourceForm window(std::move(devices), scanDevice_, this);
  if (window.exec() != QDialog::Accepted) return false;
  const std::optional<std::string> chosen = window.ChosenDevice();
  if (!chosen) return false;
  scanDevice_ = *chosen;
  return true;
}

TImageForm* TMainForm::FileAcquire() {
  // With no device chosen yet the user picks one first; cancelling that ends the acquisition.
  if (scanDevice_.empty() && !FileSelSource()) return nullptr;
  std::filesystem::path file;
  try {
    const std::optional<TBitmap> picture = AcquireWithWait(*scanner_, scanDevice_, this);
    if (!picture) return nullptr;
    file = SaveAcquiredPicture(*picture);
  } catch (const EQvlError& error) {
    ShowWarning(this, QString::fromUtf8(error.what()));
    return nullptr;
  }
  ++untitledCounter_;
  // The scanned picture is written to a file and opened through the normal file path, so it gets
  // the same loading and recent-list handling.
  TImageForm* form = OpenImageFile(QString::fromStdString(file.string()));
  std::error_code ignored;
  // The file is removed whether or not it opened, and a failed removal is ignored.
  std::filesystem::remove(file, ignored);
  // The temporary file is gone: the picture is a new, unnamed one.
  if (form != nullptr)
    form->MakeUntitled(QStringLiteral("NoName") + QString::number(untitledCounter_));
  return form;
}

// Only queues paths in pending_; IdlePass opens them one per pass. The window limit counts open
// windows plus queued ones, so a drop of 10 files with kMostOpenedWindows open-slots-left of 3
// queues 3 and reports 7 refused.
void TMainForm::OpenFiles(const QStringList& entries) {
  int refused = 0;
  for (const QString& entry : entries) {
    try {
      QString path = entry;
      // Each "http:" entry shows its own warning and is never opened.
      if (StartsWithScheme(entry, "http:")) {
        // There is no cache of downloaded pictures to look in.
        ShowWarning(this, QString::fromLatin1(kNotCached));
        continue;
      }
      if (StartsWithScheme(entry, "file:")) path = DecodeFileAddress(entry);
      // Folders and missing paths are skipped without a message.
      if (!QFileInfo(path).isFile()) continue;
      if (ImageForms().size() + pending_.size() >= kMostOpenedWindows) {
        ++refused;
        continue;
      }
      pending_.append(QFileInfo(path).absoluteFilePath());
    } catch (const std::exception&) {
      // A broken entry is skipped; the others still open.
    }
  }
  if (refused > 0) {
    ShowWarning(this, QStringLiteral("%1 pictures were not opened: at most %2 picture windows "
                                     "are open at once.")
                          .arg(refused)
                          .arg(kMostOpenedWindows));
  }
}

// Counts only open windows, three bytes per pixel, twice each; queued files add nothing until
// opened.
std::uint64_t TMainForm::HeldPictureBytes() const {
  std::uint64_t bytes = 0;
  for (const TImageForm* form : ImageForms()) {
    // The source picture, and the result decoded beside it.
    bytes += 2 * PixelBytes(form->SourceBitmap().Width(), form->SourceBitmap().Height(), 3);
  }
  return bytes;
}

// The budget check runs before each single open; once the open pictures reach it, the whole
// remaining queue is dropped in one message rather than one per file.
void TMainForm::OpenPending() {
  if (pending_.isEmpty()) return;
  const std::uint64_t budget = PictureMemoryBytes(Options().MaxPictureMemory);
  if (HeldPictureBytes() >= budget) {
    const qsizetype refused = std::exchange(pending_, {}).size();
    ShowWarning(this, QStringLiteral("%1 pictures were not opened: the open pictures take the "
                                     "memory set for pictures (%2 MB in Preferences).")
                          .arg(refused)
                          .arg(Options().MaxPictureMemory));
    return;
  }
  OpenImageFile(pending_.takeFirst());
}

// Command lines passed on from another start of the program open here and bring this window
// forward, restoring it when minimised.
void TMainForm::ForwardedCommandLine(const QStringList& lines) {
  OpenFiles(lines);
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

// Skipped while the common profile is on, because SubWindowActivated gives each window the shared
// profile instead.
void TMainForm::ApplyStartParameters(TImageForm& form) {
  if (commonProfileOn_) return;
  TJPEGImage& image = form.Image();
  switch (settings_.Options.InitComprParams) {
    case 1:
    // Values 1 and 2 both load the default profile named in the options; an empty name leaves the
    // defaults.
    case 2: {
      const std::string name = settings_.Options.NameDefProfile;
      if (name.empty()) break;
      // The first folder holding the file wins; the loop stops there even if that profile fails to
      // load, so later folders are not tried.
      for (const std::filesystem::path& folder : ProfileFolders()) {
        const std::filesystem::path file = folder / (name + kProfileExtension);
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) continue;
        try {
          LoadProfile(image, file);
        } catch (const std::exception&) {
          // A damaged default profile leaves the program's defaults.
        }
        break;
      }
      break;
    }
    case 3:
      image.CompressionMode = kModeOriginal;
      break;
    case 4:
      image.CompressionMode = kModeLossless;
      break;
    default:
      break;
  }
}

// The activation order matters: the profile of the window being left is captured before the new
// window is compared, so edits made there carry over to the next one.
void TMainForm::SubWindowActivated(QMdiSubWindow* window) {
  if (shutDown_ || window == nullptr) return;
  auto* form = qobject_cast<TImageForm*>(window->widget());
  if (form == nullptr) return;
  if (commonProfileOn_ && form != lastActive_) {
    if (lastActive_) commonProfile_ = GetProfile(lastActive_->Image());
    // Only a window whose profile differs is rewritten and marked changed, so switching between
    // matching windows starts no recompression.
    if (!ProfileMatches(GetProfile(form->Image()), commonProfile_)) {
      ApplyProfile(form->Image(), commonProfile_);
      form->SetForceNow();
      form->MarkChanged(true);
    }
  }
  lastActive_ = form;
  UpdateCaption();
  // kModeNotSet means no window has set the mode yet; UpdateCommands sets it when the first image
  // window appears.
  if (interfaceMode_ != kModeNotSet) form->SetInterfaceMode(interfaceMode_);
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
}

void TMainForm::ImageNotify(TImageForm& form, TReason reason) {
  if (shutDown_) return;
  // Changes and progress from background windows are ignored; only the active window refreshes the
  // shared controls.
  const bool active = &form == ActiveImage();
  switch (reason) {
    case kChanged:
      if (!active) break;
      UpdateCommands();
      UpdateZoomControls();
      // The field is refreshed after the change is stored, never under the user's typing.
      if (!compr_->TargetEdit->hasFocus()) {
        // Deferred to the event loop and checked again, because focus may reach the field before
        // the queued call runs.
        QTimer::singleShot(0, this, [this] {
          if (!compr_->TargetEdit->hasFocus()) compr_->FillTarget();
        });
      }
      break;
    case kProgress:
      if (active) {
        UpdateStatusPanels();
        progressPanel_->repaint();
      }
      break;
    // The closing window's profile is kept as the shared one, and lastActive_ is cleared so
    // SubWindowActivated does not read a deleted window.
    case kClosing:
      if (commonProfileOn_ && lastActive_ == &form) commonProfile_ = GetProfile(form.Image());
      if (lastActive_ == &form) lastActive_ = nullptr;
      break;
    default:
      break;
  }
}

// --- Clock and idle pass ---

void TMainForm::Tick() {
  if (shutDown_) return;
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  // Crop and red-eye requests wait until the window is not busy; when both are set the crop opens
  // now and the red-eye request is dropped with it.
  if (!form->Busy() && (form->CropRequested || form->RedEyesRequested)) {
    // A pending crop or red-eye step of the window's list: its tool opens, the crop first.
    const int kind = form->CropRequested ? kModCrop : kModRedEyes;
    form->CropRequested = form->RedEyesRequested = false;
    ModifyCommand(kind);
  }
  const bool correction = interfaceMode_ == kModeCorrection;
  const int delay = correction ? kCorrectionDelayMs : settings_.Options.ComprDelay;
  // In the Correction mode every change recompresses after 50 ms, whether or not automatic
  // compression is on.
  if ((autoTrigger_ || correction) && form->ReadyToCompress(TickCount(), delay)) {
    form->CompressNow();
    UpdateCommands();
    CheckTargetWarning(*form);
  }
  // Zoom animation advances one step per tick, and only for the active window.
  if (form->ZoomAnimating()) form->AdvanceZoomAnimation();
}

void TMainForm::CheckTargetUnit(const TJPEGImage& image) {
  constexpr std::array<const char*, 3> kTargetUnits = {
      "OptTargetSizeAction", "OptTargetRatioAction", "OptTargetQualityAction"};
  // TargetKind indexes size, ratio, quality in that order; any value above 2 checks the quality
  // entry.
  Action(kTargetUnits[std::min<std::size_t>(image.TargetKind, kTargetUnits.size() - 1)])
      ->setChecked(true);
}

// Warns only for free compression with a size or ratio target. For a size target the ratio is raw
// RGB bytes over TargetSize times 1024: a 4000 x 3000 picture with TargetSize 300 gives 36,000,000
// / 307,200 = 117.2, above 100, so the message appears.
void TMainForm::CheckTargetWarning(TImageForm& form) {
  const TJPEGImage& image = form.Image();
  if (!image.TargetOn || interfaceMode_ == kModeCorrection || image.CompressionMode != kModeFree ||
      image.TargetKind == kTargetQuality)
    return;
  double ratio = image.TargetRatio;
  if (image.TargetKind == kTargetSize && image.TargetSize > 0) {
    ratio = static_cast<double>(form.SourceBitmap().Width()) * form.SourceBitmap().Height() * 3 /
            (image.TargetSize * 1024.0);
  }
  if (ratio <= kLowTargetRatio) return;
  // The message carries a check box stored under settingkey::Quality1, passed with the store.
  ShowCheckMessage(this, store_.get(), QString::fromLatin1(kLowTargetWarning), kButtonsOK,
                   QMessageBox::Information, settingkey::Quality1);
}

// Runs every 30 ms until Shutdown stops the timer; work that needs a shown window waits for the
// first pass.
void TMainForm::IdlePass() {
  if (shutDown_) return;
  if (firstIdlePass_) {
    firstIdlePass_ = false;
    setAcceptDrops(true);
  }
  if (splash_) {
    splash_->close();
    splash_ = nullptr;
  }
  if (hadArguments_) {
    hadArguments_ = false;
    QStringList entries;
    for (const QString& argument : arguments_) {
      const bool address =
          StartsWithScheme(argument, "http:") || StartsWithScheme(argument, "file:");
      // Plain arguments are made absolute here against the start folder, while addresses stay as
      // text for OpenFiles to decode.
      entries.append(address ? argument : QFileInfo(argument).absoluteFilePath());
    }
    OpenFiles(entries);
  }
  // The list is taken before OpenPending, so a window opened in this pass stays JustOpened until
  // the next one.
  const QList<TImageForm*> existing = ImageForms();
  OpenPending();
  InteractiveBatchIdle();
  UpdateCommands();
  // Windows opened before this pass may now be compressed.
  for (TImageForm* form : existing) form->ClearJustOpened();
}

// --- Commands ---

void TMainForm::FileOpen() {
  const QStringList paths = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Open"), settings_.OpenDir, QString::fromLatin1(kPictureOpenFilter));
  if (paths.isEmpty()) return;
  // Only the first chosen file's folder is remembered, since the dialog returns files from one
  // folder.
  settings_.OpenDir = QFileInfo(paths.first()).absolutePath();
  Remember(settings_.RecentOpenDirs, settings_.OpenDir);
  for (const QString& path : paths) {
    // Each file advances the counter before it is opened.
    ++untitledCounter_;
    OpenImageFile(path);
  }
}

void TMainForm::FileSave() {
  if (TImageForm* form = ActiveImage()) SaveImage(*form);
}

bool TMainForm::SaveImage(TImageForm& form) {
  // An image without a file name goes through Save As; the result reports whether a file was
  // written.
  if (!form.HasFileName()) return FileSaveAs(form);
  return form.Save();
}

bool TMainForm::FileSaveAs(TImageForm& form) {
  // Without a saved folder the dialog starts in the image's own folder, and the proposed name
  // comes from SaveTarget.
  const QString folder =
      settings_.SaveDir.isEmpty() ? QFileInfo(form.FileName()).absolutePath() : settings_.SaveDir;
  const QString proposed =
      QDir(folder).filePath(QFileInfo(form.SaveTarget(form.FileName())).fileName());
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), proposed,
                                                    QString::fromLatin1(kSaveFilter));
  if (path.isEmpty()) return false;
  settings_.SaveDir = QFileInfo(path).absolutePath();
  Remember(settings_.RecentSaveDirs, settings_.SaveDir);
  return form.Save(path);
}

void TMainForm::FileExportBMP() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  // The export folder falls back to the save folder, and the proposed name keeps the image's base
  // name with ".bmp".
  const QString folder = settings_.ExportDir.isEmpty() ? settings_.SaveDir : settings_.ExportDir;
  const QString proposed = QDir(folder).filePath(QFileInfo(form->FileName()).completeBaseName() +
                                                 QStringLiteral(".bmp"));
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Export To Windows Bitmap"), proposed,
                                   QString::fromLatin1(kBitmapFilter));
  if (path.isEmpty()) return;
  settings_.ExportDir = QFileInfo(path).absolutePath();
  form->ExportBitmap(path);
}

void TMainForm::EditCompress() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  // The same command stops a busy window and compresses an idle one, matching the Compress/Stop
  // button.
  if (form->Busy()) {
    form->Stop();
  } else {
    form->CompressNow();
    CheckTargetWarning(*form);
  }
  UpdateCommands();
}

void TMainForm::EditUndo(bool redo) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  if (redo) {
    form->Redo();
  } else {
    form->Undo();
  }
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
}

// Shows and unfolds the watermark panel and folds the other panel rows before the new watermark is
// added.
void TMainForm::EditNewWatermark() {
  Toolbar("OverlayToolbar")->show();
  SetPanelCollapsed("OverlayToolbar", false);
  FoldOtherPanelRows("OverlayToolbar");
  overlays_->NewWatermark();
  UpdateCommands();
}

void TMainForm::EditDeleteWatermark() {
  overlays_->DeleteWatermark();
  UpdateCommands();
}

// Turning it on takes the active window's profile as the shared one; turning it off keeps
// commonProfile_ but stops applying it.
void TMainForm::SetCommonProfile(bool on) {
  commonProfileOn_ = on;
  TImageForm* form = ActiveImage();
  if (on && form != nullptr) {
    commonProfile_ = GetProfile(form->Image());
    lastActive_ = form;
  }
}

void TMainForm::SetTool(int tool) {
  if (TImageForm* form = ActiveImage()) form->SetTool(tool);
}

// Choosing the selection tool also switches selective compression on and refills the level
// controls.
void TMainForm::PickSelectionTool() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  form->SetTool(kToolSelection);
  compr_->SetSelective(true);
  FillControls(TCompressionPanels::kFillLevels);
}

void TMainForm::SetSelectionShape(int shape) {
  if (TImageForm* form = ActiveImage()) form->Selections().SetShape(shape);
}

// Checks one entry per group; Zoom and Selection have their own entries, and every other tool
// checks Move. The shape index is clamped to 0..2 first.
void TMainForm::CheckToolCommands(const TImageForm& form) {
  const int tool = form.Tool();
  Action(tool == kToolZoom        ? "OptToolZoomAction"
         : tool == kToolSelection ? "OptToolSelAction"
                                  : "OptToolMoveAction")
      ->setChecked(true);
  constexpr std::array<const char*, 3> kShapes = {"SelRectAction", "SelElliptAction",
                                                  "SelPolyAction"};
  Action(kShapes[static_cast<std::size_t>(std::clamp(form.Selections().Shape(), 0, 2))])
      ->setChecked(true);
  Action("SelHideAction")->setChecked(form.Selections().Hidden());
}

void TMainForm::SetArrangement(int arrangement) {
  if (TImageForm* form = ActiveImage()) form->SetArrangement(arrangement);
  UpdateCommands();
}

void TMainForm::SetCompressionMode(int mode) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  // Read before the change, so selections come back only when the window leaves Lossless.
  const bool wasLossless = form->Image().CompressionMode == kModeLossless;
  form->SetCompressionMode(mode);
  // Lossless output has no selected areas: the move tool, and the areas hidden until it ends.
  if (mode == kModeLossless) {
    form->SetTool(kToolMove);
    form->Selections().SetHidden(true);
  } else if (wasLossless) {
    form->Selections().SetHidden(false);
  }
  CheckToolCommands(*form);
  compr_->EnablePanels(interfaceMode_ != kModeCorrection);
  UpdateCommands();
}

void TMainForm::EditIntegrityMarks() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  // Nothing is marked changed when the dialog is cancelled or returns the interval already set.
  TIntMarksForm window(form->Image().RestartInterval, this);
  if (window.exec() != QDialog::Accepted || window.Interval() == form->Image().RestartInterval)
    return;
  form->Image().RestartInterval = window.Interval();
  form->MarkChanged(true);
}

void TMainForm::SetKeepMaskBit(std::int32_t bit, bool on) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  std::int32_t& mask = form->Image().KeepJPEGDataMask;
  // Returns early when the bit is already as asked; for mask 0b101, bit 0b100 and on, nothing
  // changes and no recompression is queued.
  const std::int32_t updated = on ? (mask | bit) : (mask & ~bit);
  if (updated == mask) return;
  mask = updated;
  form->MarkChanged(true);
}

// The option is stored and applied to every open window, each marked changed so it compresses
// again.
void TMainForm::SetMaximumOptimization(bool on) {
  settings_.Options.ExtraOptimization = on;
  for (TImageForm* form : ImageForms()) {
    form->Image().OptimizeCoding = on;
    form->MarkChanged(true);
  }
}

void TMainForm::SetKeepFileDate(bool on) {
  settings_.Options.KeepOrigDatetime = on;
  for (TImageForm* form : ImageForms()) form->KeepFileDate = on;
}

// Stored in each window's image as 1 or 0.
void TMainForm::SetAutoRotate(bool on) {
  settings_.Options.AutoRotate = on;
  for (TImageForm* form : ImageForms()) form->Image().DoAutoRotate = on ? 1 : 0;
}

// Resets the compression groups and switches automatic recompression back on.
void TMainForm::ResetOptions() {
  compr_->ResetAllGroups();
  compr_->SetSelective(false);
  compr_->SetProgressive(false);
  compr_->SetGrayscale(false);
  compr_->SetFullControl(false);
  compr_->SetPrecision(0);
  autoTrigger_ = true;
  FillControls(TCompressionPanels::kFillAll);
}

// Minimised and hidden windows are left where they are by cascade and tile.
QList<QMdiSubWindow*> TMainForm::ArrangeableWindows() const {
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* window : mdi_->subWindowList()) {
    if (!window->isMinimized() && !window->isHidden()) windows.append(window);
  }
  return windows;
}

// One cascade step is a title-bar height plus 4 pixels, so each title bar stays visible below the
// previous one.
int TMainForm::CascadeStep(const QWidget& window) {
  return window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window) + 4;
}

void TMainForm::CascadeWindows() {
  const QList<QMdiSubWindow*> windows = ArrangeableWindows();
  const QRect area = mdi_->viewport()->rect();
  for (int i = 0; i < windows.size(); ++i) {
    // Raising in list order stacks later windows on top; the active one is raised last so it stays
    // in front.
    windows[i]->showNormal();
    windows[i]->setGeometry(CascadeGeometry(area, i, CascadeStep(*windows[i])));
    windows[i]->raise();
  }
  if (QMdiSubWindow* active = mdi_->currentSubWindow()) active->raise();
}

void TMainForm::TileWindows(bool horizontal) {
  const QList<QMdiSubWindow*> windows = ArrangeableWindows();
  // TileGeometries is given the window count and its places are read by the same index.
  const std::vector<QRect> places =
      TileGeometries(mdi_->viewport()->rect(), static_cast<int>(windows.size()), horizontal);
  for (int i = 0; i < windows.size(); ++i) {
    windows[i]->showNormal();
    windows[i]->setGeometry(places[static_cast<std::size_t>(i)]);
  }
}

void TMainForm::WindowFit() {
  // Fits to the free area less 5 pixels on the right and bottom.
  if (TImageForm* form = ActiveImage())
    form->WindowFit(mdi_->viewport()->rect().adjusted(0, 0, -5, -5));
}

void TMainForm::ShowAbout() {
  TAboutForm about(this, false);
  about.exec();
}

// --- Modes and command state ---

void TMainForm::SetInterfaceMode(int mode) {
  if (mode == interfaceMode_) return;
  interfaceMode_ = mode;
  const bool correction = mode == kModeCorrection;
  QAction* toCorrection = Action("ModeCorrectionAction");
  QAction* toCompression = Action("ModeCompressionAction");
  (correction ? toCorrection : toCompression)->setChecked(true);
  // F12 always switches to the other mode.
  toCorrection->setShortcut(correction ? QKeySequence() : QKeySequence(Qt::Key_F12));
  toCompression->setShortcut(correction ? QKeySequence(Qt::Key_F12) : QKeySequence());
  // Enter applies in the Correction mode only.
  Action("EditApplyAction")
      ->setShortcuts(correction ? QList<QKeySequence>{QKeySequence(Qt::Key_Return),
                                                      QKeySequence(Qt::Key_Enter)}
                                : QList<QKeySequence>());
  // Geometry tools are ended before the windows leave the Correction mode.
  if (!correction) EndGeometryTools();
  for (TImageForm* form : ImageForms()) form->SetInterfaceMode(mode);
  if (TImageForm* form = ActiveImage()) {
    ShowSelectionsForMode(*form, correction);
    CheckToolCommands(*form);
  }
  // A correction not applied is dropped: the panel starts again from 0.
  corr_->RefreshChoice();
  FoldPanelsForMode(correction);
  compr_->EnablePanels(!correction);
  UpdateCommands();
}

// The compression panels' folds and visibility are kept once on entering the Correction mode; a
// second call while kept does not overwrite them with the hidden state. Leaving restores them and
// clears the record.
void TMainForm::FoldPanelsForMode(bool correction) {
  if (correction) {
    if (!comprPanels_) {
      TPanelsKept kept;
      for (std::size_t i = 0; i < kComprSidePanels.size(); ++i) {
        kept.Folded[i] = PanelCollapsed(kComprSidePanels[i]);
        kept.Shown[i] = !Toolbar(kComprSidePanels[i])->isHidden();
        Toolbar(kComprSidePanels[i])->hide();
      }
      comprPanels_ = kept;
    }
    SetPanelCollapsed("CorrectionToolbar", false);
    return;
  }
  SetPanelCollapsed("CorrectionToolbar", true);
  if (!comprPanels_) return;
  const TPanelsKept kept = *comprPanels_;
  comprPanels_.reset();
  // The watermark's panel first: an unfolded compression panel folds it again.
  for (const std::size_t i : {std::size_t{2}, std::size_t{1}, std::size_t{0}}) {
    Toolbar(kComprSidePanels[i])->setVisible(kept.Shown[i]);
    SetPanelCollapsed(kComprSidePanels[i], kept.Folded[i]);
  }
}

// Does nothing without an active image. Each group of exclusive commands is checked by setting its
// matching entry only.
void TMainForm::FillControls(int mask) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  compr_->Fill(mask);
  if (mask & TCompressionPanels::kFillWatermarks) overlays_->Fill();
  if (mask & TCorrectionPanels::kFillCorrections) corr_->Fill();
  const TJPEGImage& image = form->Image();
  // Each group's command that matches the image is checked; the group clears the others.
  const auto check = [this](const char* name) { Action(name)->setChecked(true); };
  check(image.SelectiveCompression != 0 ? "OptSelAction" : "OptPlainAction");
  check(image.ProgressiveEncoding != 0 ? "OptProgAction" : "OptOptAction");
  check(image.Grayscale != 0 ? "OptGrayAction" : "OptColorAction");
  check(image.EqualizerFullControl != 0 ? "OptEqFullAction" : "OptEqAdjAction");
  Action("OptRateDistAction")->setChecked(image.RateDistortionOptimization != 0);
  constexpr std::array<const char*, 3> kPrecisions = {"OptPrecNormAction", "OptPrecHighAction",
                                                      "OptPrecLowAction"};
  check(kPrecisions[static_cast<std::size_t>(std::clamp(image.GetPrecision(), 0, 2))]);
  CheckTargetUnit(image);
  CheckToolCommands(*form);
  constexpr std::array<const char*, 3> kArrangements = {"ViewArrHorzAction", "ViewArrVertAction",
                                                        "ViewArrResAction"};
  check(kArrangements[static_cast<std::size_t>(form->Views().Arrangement())]);
  constexpr std::array<const char*, 3> kModes = {"ModeFreeComprAction", "ModeOriginalComprAction",
                                                 "ModeLosslessComprAction"};
  // Modes above 2 check the Lossless entry.
  check(kModes[std::min<std::size_t>(image.CompressionMode, 2)]);
  Action("OptKeepEXIFAction")->setChecked((image.KeepJPEGDataMask & kKeepExifBit) != 0);
  Action("OptKeepCommAction")->setChecked((image.KeepJPEGDataMask & kKeepCommentBit) != 0);
  Action("OptHoldTargetAction")->setChecked(image.TargetOn);
  // Prefilter menu item i is checked when ActivePrefilter returns i + 1, so 0 checks none.
  const int activeFilter = compr_->ActivePrefilter();
  for (std::size_t i = 0; i < prefilterItems_.size(); ++i) {
    prefilterItems_[i]->setChecked(activeFilter == static_cast<int>(i) + 1);
  }
  UpdateZoomControls();
}

// Shows the file name and the program title, or the title alone with no active image.
void TMainForm::UpdateCaption() {
  const QString program = QString::fromLatin1(kProgramTitle);
  const TImageForm* form = ActiveImage();
  setWindowTitle(form == nullptr
                     ? program
                     : QFileInfo(form->FileName()).fileName() + QStringLiteral(" - ") + program);
}

void TMainForm::UpdateZoomControls() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  // A zoom set elsewhere moves the slider without feeding back.
  const QSignalBlocker blocker(ZoomSlider);
  ZoomSlider->setValue(ZoomToSliderPosition(form->Views().Zoom()));
}

// Clipboard and batch state hold with or without an image; the image fields keep their defaults
// when no window is active.
TCommandState TMainForm::CommandState() const {
  TCommandState state;
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  state.ClipboardImage = clipboard != nullptr && clipboard->hasImage();
  state.InteractiveBatch = ibpActive_;
  const TImageForm* form = ActiveImage();
  if (form == nullptr) return state;
  const TJPEGImage& image = form->Image();
  state.Image = true;
  state.Compression = interfaceMode_ != kModeCorrection;
  state.Free = image.CompressionMode == kModeFree;
  state.Lossless = image.CompressionMode == kModeLossless;
  state.Grayscale = image.Grayscale != 0;
  state.Busy = form->Busy();
  state.JustOpened = form->JustOpened();
  state.Closing = form->Closing();
  state.ReadyResult = form->HasReadyResult() && image.HasJPEG();
  state.LosslessAllowed = form->LosslessAllowed();
  state.ToolMarks = form->GeometryPending();
  state.RedEyeMarks = form->RedEyes().HasMarks();
  state.Selections = image.SelUnits.Count() > 0;
  state.CanUndo = form->CanUndo();
  state.CanRedo = form->CanRedo();
  state.HasOverlays = !image.OverlayList.empty();
  state.CorrectionPending = form->CorrectionPending();
  state.PreviewUpToDate = form->PreviewUpToDate();
  // Quick resize applies only to an idle window outside the Lossless mode.
  state.QuickResizeApplies = !state.Busy && !state.Lossless && QuickResizeApplies(*form);
  state.Zoom = form->Views().Zoom();
  state.FitZoom = form->FitZoomValue();
  return state;
}

void TMainForm::UpdateCommands() {
  TImageForm* form = ActiveImage();
  // SetInterfaceMode ends with its own UpdateCommands call, which runs with the mode set, so
  // returning here avoids doing the refresh twice.
  if (form != nullptr && interfaceMode_ == kModeNotSet) {
    // The first image window sets the interface mode anew.
    SetInterfaceMode(kModeCompression);
    return;
  }
  const TCommandState state = CommandState();
  commands_->Refresh(state);
  // Undo and Redo name the step they take ("Undo Crop").
  const auto named = [](const char* caption, const std::string& step) {
    return step.empty()
               ? QString::fromLatin1(caption)
               : QString::fromLatin1(caption) + QLatin1Char(' ') + QString::fromStdString(step);
  };
  Action("EditUndoAction")->setText(named("&Undo", form != nullptr ? form->UndoName() : ""));
  Action("EditRedoAction")->setText(named("&Redo", form != nullptr ? form->RedoName() : ""));
  ApplyInteractiveBatchState();
  // The button's action is replaced only when it differs, avoiding a rebuild of the button on each
  // refresh.
  QAction* compressButton = Action(state.Busy ? "EditStopAction" : "EditCompressAction");
  if (CompressBtn->defaultAction() != compressButton) CompressBtn->setDefaultAction(compressButton);
  for (QAction* item : prefilterItems_) item->setEnabled(rule::CompressionNotLossless(state));
  for (QAction* item : profileItems_) item->setEnabled(state.Compression);
  if (!state.Image) Action("ModeFreeComprAction")->setChecked(true);
  ZoomSlider->setEnabled(state.Image);
  // state.Image is true only when form is not null, so form is read here only for a real window.
  QuickCompareBtn->setEnabled(state.Image && form->HasResult());
  compr_->EnablePanels(state.Compression);
  overlays_->EnablePanels(rule::CompressionNotLossless(state));
  corr_->EnablePanels(state.Image && !state.Compression, state.Lossless);
  UpdateQuickResize(state);
  UpdateStatusPanels();
}

// --- Status bar ---

void TMainForm::UpdateStatusPanels() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) {
    sourcePanel_->clear();
    UpdateCaption();
    progressPanel_->ShowNothing();
    activityPanel_->SetBusy(false);
    return;
  }
  const TSourceInfo& facts = form->SourceFacts();
  const QString source =
      SourceDescription(facts.Width, facts.Height, facts.BitsPerPixel, facts.FormatNumber);
  // The panel widths are recomputed only when the source text changes, not on every progress
  // update.
  if (source != sourcePanel_->text()) {
    sourcePanel_->setText(source);
    UpdateStatusWidths();
  }
  if (form->Busy()) {
    // Busy kinds other than decoding and resampling show as Compressing.
    const QString stage =
        form->BusyKind() == TImageForm::kBusyDecoding     ? QStringLiteral("Decompressing")
        : form->BusyKind() == TImageForm::kBusyResampling ? QStringLiteral("Resampling")
                                                          : QStringLiteral("Compressing");
    progressPanel_->ShowProgress(stage, form->Percent());
  } else {
    // Without a run, the panel shows whether the picture has changes.
    progressPanel_->ShowState(form->ChangeCounter() > 0);
  }
  activityPanel_->SetBusy(form->Busy());
}

void TMainForm::UpdateStatusWidths() {
  const QFontMetrics metrics(sourcePanel_->font());
  // The room around the text is both frame edges plus two average characters; the source panel
  // asks for at least kSourcePanelWidth.
  const int textRoom = 2 * sourcePanel_->frameWidth() + 2 * metrics.averageCharWidth();
  const int sourceMost =
      std::max(kSourcePanelWidth, metrics.horizontalAdvance(sourcePanel_->text()) + textRoom);
  const int fixedPanels = progressPanel_->width() + activityPanel_->width();
  sourcePanel_->setFixedWidth(
      StatusPanelWidths(statusBar()->width(), fixedPanels, sourceMost).Source);
}

QString TMainForm::SourcePanelText() const { return sourcePanel_->text(); }
QString TMainForm::ProgressPanelText() const { return progressPanel_->Text(); }

// A single window that exactly filled the old area grows or shrinks with it: with an old size of
// 800x600 and a window at 0,0 of that size, it takes the new area. Other normal windows are only
// moved or cut to stay inside.
void TMainForm::FollowFreeArea(const QSize& oldSize) {
  const QRect area = mdi_->viewport()->rect();
  // An empty area, as while minimised, leaves the windows where they are.
  if (area.isEmpty()) return;
  const QList<QMdiSubWindow*> windows = ArrangeableWindows();
  for (QMdiSubWindow* window : windows) {
    if (window->isMaximized()) continue;
    const bool filled = windows.size() == 1 && window->geometry() == QRect(QPoint(0, 0), oldSize);
    window->setGeometry(filled ? area : KeptInside(window->geometry(), area));
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusBar() && event->type() == QEvent::Resize) UpdateStatusWidths();
  if (watched == mdi_->viewport() && event->type() == QEvent::Resize) {
    FollowFreeArea(static_cast<QResizeEvent*>(event)->oldSize());
  }
  // A click on the source panel opens the image information, when that command is enabled.
  if (watched == sourcePanel_ && event->type() == QEvent::MouseButtonRelease) {
    Action("ViewInfoAction")->trigger();
    // The release is consumed, so the panel itself never sees it.
    return true;
  }
  // Because the filter is installed on the application, this hides tooltips for every widget while
  // the option is off.
  if (event->type() == QEvent::ToolTip && !settings_.Options.ShowTips) return true;
  return QMainWindow::eventFilter(watched, event);
}

// --- Drops and closing ---

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // URLs and plain text are both accepted; the drop decides how to read them.
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList entries;
  const QMimeData* dropped = event->mimeData();
  if (dropped->hasUrls()) {
    // Fully encoded text keeps "file:" addresses in the form DecodeFileAddress reads.
    for (const QUrl& url : dropped->urls()) entries.append(url.toString(QUrl::FullyEncoded));
  } else {
    entries = SplitForwardedText(dropped->text());
  }
  OpenFiles(entries);
  event->acceptProposedAction();
}

void TMainForm::changeEvent(QEvent* event) {
  // A desktop switched between light and dark takes the matching command pictures.
  if (event->type() == QEvent::PaletteChange) {
    SetUpCommandIcons(ShippedIconsFolder(), IsDarkPalette(palette()));
  }
  QMainWindow::changeEvent(event);
}

// Closing goes through three checks in order: the help offer, the batch windows, and the image
// windows, any of which can keep the window open.
void TMainForm::closeEvent(QCloseEvent* event) {
  // Accepting the help offer cancels this close; it is offered only until accepted once.
  if (OfferHelpInstead()) {
    event->ignore();
    return;
  }
  // Running batches are asked to end first; one that stays keeps the window open.
  if (!CloseBatchWindows()) {
    event->ignore();
    return;
  }
  // Image windows may refuse to close; any still open keeps the main window open, and the settings
  // are not yet written.
  mdi_->closeAllSubWindows();
  if (!ImageForms().isEmpty()) {
    event->ignore();
    return;
  }
  Shutdown();
  event->accept();
}

bool TMainForm::OfferHelpInstead() {
  // Once accepted, later closes skip the question.
  if (helpOfferAccepted_) return false;
  const int answer = ShowCheckMessage(this, store_.get(), QString::fromLatin1(kHelpOffer),
                                      kButtonsYesNo, QMessageBox::Question, settingkey::HelpOffer);
  if (answer != kAnswerYes) return false;
  helpOfferAccepted_ = true;
  ShowHelp(kHelpQuestions);
  return true;
}

void TMainForm::Shutdown() {
  // Runs once; later calls return at once, and every timer and notification handler checks
  // shutDown_ to do nothing after it.
  if (shutDown_) return;
  shutDown_ = true;
  idleTimer_->stop();
  timer_->Stop();
  // The command-line listener is deleted so no forwarded command line arrives during teardown.
  delete textCmd_;
  textCmd_ = nullptr;
  WriteSettings();
}

}  // namespace qvl
