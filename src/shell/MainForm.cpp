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
#include <QMimeData>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <filesystem>

#include "engine/ProfileFile.h"
#include "settings/MainFormSettings.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "shell/About.h"
#include "shell/CompressionPanels.h"
#include "shell/QtConversions.h"
#include "shell/MainThreadCalls.h"
#include "shell/RestartMarkersDialog.h"
#include "shell/MessageBoxes.h"
#include "shell/MainStatusBar.h"
#include "shell/StatusTexts.h"
#include "shell/InstanceHandOver.h"
#include "shell/RecompressClock.h"
#include "shell/ZoomSteps.h"

namespace qvl {

namespace {

constexpr int kIdleIntervalMs = 30;
constexpr int kCorrectionDelayMs = 50;
constexpr double kLowTargetRatio = 100;
constexpr std::int32_t kKeepExifBit = 0x2;
constexpr std::int32_t kKeepCommentBit = 0x10000;
constexpr char kNotCached[] =
    "Cannot open an image: it is not cached or fully loaded. You can use the Windows clipboard to copy this image "
    "into Quenvale";
constexpr char kLowTargetWarning[] =
    "Entered Target value is low for this image. It will possibly result in low picture quality.\r\n\r\n"
    "Please try to reduce image dimensions (resize) at first. This will help to gain the entered\r\ntarget value "
    "with better overall picture quality. Use the \"Edit > Resize...\" menu item to access image resizing options.";
constexpr char kOpenFilter[] =
    "Pictures (*.jpg *.jpeg *.jpe *.jfif *.bmp *.png *.tif *.tiff *.gif *.pcx *.tga *.sgi *.ppm *.pgm *.pbm *.pnm "
    "*.webp *.pcd *.eps);;JPEG files (*.jpg *.jpeg *.jpe *.jfif);;All files (*)";
constexpr char kSaveFilter[] = "JPEG files (*.jpg *.jpeg *.jpe *.jfif)";
constexpr char kBitmapFilter[] = "Windows Bitmap (*.bmp)";

bool StartsWithScheme(const QString& entry, const char* scheme) {
  return entry.startsWith(QString::fromLatin1(scheme), Qt::CaseInsensitive);
}

int HexDigit(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Moves a folder to the front of a recent list.
void Remember(QStringList& dirs, const QString& dir) {
  dirs.removeAll(dir);
  dirs.prepend(dir);
}

}  // namespace

QString DecodeFileAddress(const QString& address) {
  const QString rest = address.mid(5);  // after "file:"
  QByteArray bytes;
  const QByteArray utf8 = rest.toUtf8();
  const QString text = QString::fromUtf8(utf8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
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
  return slashes > 0 ? path.mid(slashes - 1) : path;
}

TMainForm::TMainForm(const QStringList& arguments, QWidget* splash)
    : QMainWindow(nullptr), mdi_(new QMdiArea(this)), arguments_(arguments), splash_(splash) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromLatin1(kProgramTitle) + QStringLiteral(" 2012"));
  setCentralWidget(mdi_);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  resize(1100, 780);

  CreateActions();
  compr_ = new TCompressionPanels([this] { return ActiveImage(); }, OptHoldTargetAction, this);
  CreateToolbars();
  CreateMenus();
  CreateStatusBar();
  ConnectActions();

  hadArguments_ = !arguments_.isEmpty();
  store_ = OpenSettingsStore();
  ReadSettings();

  textCmd_ = new TTextCmd(this);
  connect(textCmd_, &TTextCmd::CommandLineReceived, this, &TMainForm::ForwardedCommandLine);
  textCmd_->Listen();

  connect(mdi_, &QMdiArea::subWindowActivated, this, &TMainForm::SubWindowActivated);
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateCommands(); });
  qApp->installEventFilter(this);
  UpdateCommands();

  timer_ = std::make_unique<TExtTimer>([this] { Tick(); }, QtMainThreadInvoker(this));
  idleTimer_ = new QTimer(this);
  idleTimer_->setInterval(kIdleIntervalMs);
  connect(idleTimer_, &QTimer::timeout, this, &TMainForm::IdlePass);
  idleTimer_->start();
}

TMainForm::~TMainForm() {
  Shutdown();
  qApp->removeEventFilter(this);
  // Image windows go first: their runs still report to this window while they end. The panels'
  // signals go with the controls object, so that no control reaches a half-destroyed window.
  for (QMdiSubWindow* window : mdi_->subWindowList()) delete window;
  delete compr_;
  compr_ = nullptr;
}

void TMainForm::ConnectActions() {
  connect(FileOpenAction, &QAction::triggered, this, &TMainForm::FileOpen);
  connect(FileCloseAction, &QAction::triggered, this, [this] {
    if (QMdiSubWindow* window = mdi_->currentSubWindow()) window->close();
  });
  connect(FileSaveAction, &QAction::triggered, this, &TMainForm::FileSave);
  connect(FileSaveAsAction, &QAction::triggered, this, [this] {
    if (TImageForm* form = ActiveImage()) FileSaveAs(*form);
  });
  connect(FileExportBMPAction, &QAction::triggered, this, &TMainForm::FileExportBMP);
  connect(FileExitAction, &QAction::triggered, this, &QMainWindow::close);
  connect(EditCompressAction, &QAction::triggered, this, &TMainForm::EditCompress);
  connect(EditStopAction, &QAction::triggered, this, &TMainForm::EditCompress);
  connect(EditCopyAction, &QAction::triggered, this, [this] {
    if (TImageForm* form = ActiveImage()) form->CopyToClipboard();
  });
  connect(EditPasteAction, &QAction::triggered, this, &TMainForm::PasteImage);
  connect(EditAutoRotateAction, &QAction::toggled, this, &TMainForm::SetAutoRotate);

  connect(OptPlainAction, &QAction::triggered, compr_, [this] { compr_->SetSelective(false); });
  connect(OptSelAction, &QAction::triggered, compr_, [this] { compr_->SetSelective(true); });
  connect(OptOptAction, &QAction::triggered, compr_, [this] { compr_->SetProgressive(false); });
  connect(OptProgAction, &QAction::triggered, compr_, [this] { compr_->SetProgressive(true); });
  connect(OptColorAction, &QAction::triggered, compr_, [this] { compr_->SetGrayscale(false); });
  connect(OptGrayAction, &QAction::triggered, compr_, [this] { compr_->SetGrayscale(true); });
  connect(OptEqAdjAction, &QAction::triggered, compr_, [this] { compr_->SetFullControl(false); });
  connect(OptEqFullAction, &QAction::triggered, compr_, [this] { compr_->SetFullControl(true); });
  connect(OptPrecNormAction, &QAction::triggered, compr_, [this] { compr_->SetPrecision(0); });
  connect(OptPrecHighAction, &QAction::triggered, compr_, [this] { compr_->SetPrecision(1); });
  connect(OptPrecLowAction, &QAction::triggered, compr_, [this] { compr_->SetPrecision(2); });
  connect(OptCompAutAction, &QAction::triggered, this, [this] { autoTrigger_ = true; });
  connect(OptCompCmdAction, &QAction::triggered, this, [this] { autoTrigger_ = false; });
  connect(OptResetAction, &QAction::triggered, this, &TMainForm::ResetOptions);
  connect(OptToolMoveAction, &QAction::triggered, this, [this] { SetTool(kToolMove); });
  connect(OptToolZoomAction, &QAction::triggered, this, [this] { SetTool(kToolZoom); });
  connect(OptKeepDateAction, &QAction::triggered, this, &TMainForm::SetKeepFileDate);
  connect(OptMaxOptAction, &QAction::triggered, this, &TMainForm::SetMaximumOptimization);
  connect(OptKeepEXIFAction, &QAction::triggered, this, [this](bool on) { SetKeepMaskBit(kKeepExifBit, on); });
  connect(OptKeepCommAction, &QAction::triggered, this, [this](bool on) { SetKeepMaskBit(kKeepCommentBit, on); });
  connect(OptIntMarksAction, &QAction::triggered, this, &TMainForm::EditIntegrityMarks);
  connect(OptCommProfileAction, &QAction::triggered, this, &TMainForm::SetCommonProfile);
  connect(OptHoldTargetAction, &QAction::triggered, compr_, [this](bool on) { compr_->SetHoldTarget(on); });
  connect(OptTargetSizeAction, &QAction::triggered, compr_, [this] { compr_->SetTargetUnit(kTargetSize); });
  connect(OptTargetRatioAction, &QAction::triggered, compr_, [this] { compr_->SetTargetUnit(kTargetRatio); });
  for (int i = 0; i < 5; ++i) {
    connect(PrefilterMenuActions[static_cast<std::size_t>(i)], &QAction::triggered, this, [this, i](bool on) {
      compr_->SetActivePrefilter(on ? i + 1 : 0);
      PrefiltToolbar->show();
    });
  }

  connect(ViewZoomFitAction, &QAction::triggered, this, [this] {
    if (TImageForm* form = ActiveImage()) form->Fit();
  });
  connect(ViewZoomInAction, &QAction::triggered, this, [this] {
    if (TImageForm* form = ActiveImage()) form->Views().ZoomIn();
  });
  connect(ViewZoomOutAction, &QAction::triggered, this, [this] {
    if (TImageForm* form = ActiveImage()) form->Views().ZoomOut();
  });
  connect(ViewActSizeAction, &QAction::triggered, this, [this] {
    if (TImageForm* form = ActiveImage()) form->Views().SetZoom(100);
  });
  connect(ViewCenterAction, &QAction::triggered, this, [this] {
    if (TImageForm* form = ActiveImage()) form->Views().CentreOn(QPointF(0.5, 0.5));
  });
  connect(ViewArrHorzAction, &QAction::triggered, this, [this] { SetArrangement(kArrangeHorizontal); });
  connect(ViewArrVertAction, &QAction::triggered, this, [this] { SetArrangement(kArrangeVertical); });
  connect(ViewArrResAction, &QAction::triggered, this, [this] { SetArrangement(kArrangeResultOnly); });
  connect(ViewLargeButtonsAction, &QAction::triggered, this, [this](bool on) {
    settings_.Options.LargeButtons = on;
    ApplyToolbarLooks();
  });
  connect(ViewFlatBtnsAction, &QAction::triggered, this, [this](bool on) {
    settings_.Options.FlatButtons = on;
    ApplyToolbarLooks();
  });
  connect(ViewHighlightAction, &QAction::triggered, this, [this](bool on) {
    settings_.Options.HiliteButtons = on;
    ApplyToolbarLooks();
  });
  connect(ViewShowTipsAction, &QAction::triggered, this, [this](bool on) { settings_.Options.ShowTips = on; });
  connect(ZoomSlider, &QSlider::valueChanged, this, [this](int position) {
    if (TImageForm* form = ActiveImage()) form->Views().SetZoom(SliderPositionToZoom(position));
  });
  connect(QuickCompareBtn, &QToolButton::pressed, this, [this] {
    if (TImageForm* form = ActiveImage()) form->SetQuickCompare(true);
  });
  connect(QuickCompareBtn, &QToolButton::released, this, [this] {
    if (TImageForm* form = ActiveImage()) form->SetQuickCompare(false);
  });

  connect(WindowCascadeAction, &QAction::triggered, mdi_, &QMdiArea::cascadeSubWindows);
  connect(WindowTileHorizontalAction, &QAction::triggered, this, [this] { TileWindows(true); });
  connect(WindowTileVerticalAction, &QAction::triggered, this, [this] { TileWindows(false); });
  connect(WindowMinimizeAllAction, &QAction::triggered, this, [this] {
    for (QMdiSubWindow* window : mdi_->subWindowList()) window->showMinimized();
  });
  connect(WindowDuplAction, &QAction::triggered, this, [this] {
    if (TImageForm* form = ActiveImage()) DuplicateImage(*form);
  });
  connect(WindowFitAction, &QAction::triggered, this, &TMainForm::WindowFit);

  connect(ModeCompressionAction, &QAction::triggered, this, [this] { SetInterfaceMode(kModeCompression); });
  connect(ModeCorrectionAction, &QAction::triggered, this, [this] { SetInterfaceMode(kModeCorrection); });
  connect(ModeFreeComprAction, &QAction::triggered, this, [this] { SetCompressionMode(kModeFree); });
  connect(ModeOriginalComprAction, &QAction::triggered, this, [this] { SetCompressionMode(kModeOriginal); });
  connect(ModeLosslessComprAction, &QAction::triggered, this, [this] { SetCompressionMode(kModeLossless); });
  connect(HelpAboutAction, &QAction::triggered, this, &TMainForm::ShowAbout);

  connect(compr_, &TCompressionPanels::OptionsChanged, this, [this] {
    UpdateCommands();
    compr_->EnablePanels(interfaceMode_ != kModeCorrection);
  });
}

// --- Settings ---

void TMainForm::ReadSettings() {
  settings_ = ReadMainFormSettings(*store_, pos(), size());
  compr_->SetEqualizerVisible(settings_.EqualizerVisible);
  compr_->SetTabsVisible(settings_.TabsVisible);
  if (!settings_.ToolbarState.isEmpty()) restoreState(settings_.ToolbarState);
  if (settings_.Maximized) setWindowState(Qt::WindowMaximized);
  if (settings_.Position) move(*settings_.Position);
  if (settings_.Size) resize(*settings_.Size);
  const ProgramOptions& options = settings_.Options;
  ViewFlatBtnsAction->setChecked(options.FlatButtons);
  ViewHighlightAction->setChecked(options.HiliteButtons);
  ViewLargeButtonsAction->setChecked(options.LargeButtons);
  ViewShowTipsAction->setChecked(options.ShowTips);
  OptMaxOptAction->setChecked(options.ExtraOptimization);
  EditAutoRotateAction->setChecked(options.AutoRotate);
  OptKeepDateAction->setChecked(options.KeepOrigDatetime);
  ApplyToolbarLooks();
}

void TMainForm::WriteSettings() {
  settings_.ToolbarState = saveState();
  settings_.Maximized = isMaximized();
  settings_.EqualizerVisible = compr_->EqualizerVisible();
  settings_.TabsVisible = compr_->TabsVisible();
  const bool normal = windowState() == Qt::WindowNoState;
  settings_.Position = normal ? std::optional<QPoint>(pos()) : std::nullopt;
  settings_.Size = normal ? std::optional<QSize>(size()) : std::nullopt;
  WriteMainFormSettings(*store_, settings_);
}

void TMainForm::ApplyToolbarLooks() {
  const int iconSize = settings_.Options.LargeButtons ? 32 : 16;
  const QString highlight = settings_.Options.HiliteButtons
                                ? QStringLiteral("QToolButton:checked { background-color: palette(highlight); }")
                                : QString();
  for (QToolBar* toolbar : {FileToolbar, EditToolbar, ToolsToolbar, WindowToolbar, OptionsToolbar, ControlsToolbar,
                            ModeToolbar, ZoomToolbar, ViewToolbar}) {
    toolbar->setIconSize(QSize(iconSize, iconSize));
    toolbar->setStyleSheet(highlight);
    for (QToolButton* button : toolbar->findChildren<QToolButton*>()) button->setAutoRaise(settings_.Options.FlatButtons);
  }
}

// --- Image windows ---

TImageForm* TMainForm::ActiveImage() const {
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

TImageForm* TMainForm::CreateImageForm() {
  auto* form = new TImageForm(this);
  QMdiSubWindow* window = mdi_->addSubWindow(form);
  window->setAttribute(Qt::WA_DeleteOnClose);
  const QSize area = mdi_->viewport()->size();
  window->resize(std::max(480, area.width() * 9 / 10), std::max(360, area.height() * 9 / 10));
  form->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(form, &QWidget::customContextMenuRequested, this, [this, form](const QPoint& at) { ShowImageMenu(form, at); });
  connect(form, &TImageForm::RunFinished, this, [this] {
    UpdateCommands();
    UpdateStatusPanels();
  });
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

TImageForm* TMainForm::OpenImageFile(const QString& path) {
  TImageForm* form = CreateImageForm();
  if (!form->LoadFile(path)) {
    RemoveFailedForm(form);
    return nullptr;
  }
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
  return form;
}

TImageForm* TMainForm::PasteImage() {
  const QImage picture = QApplication::clipboard()->image();
  if (picture.isNull()) return nullptr;
  TImageForm* form = CreateImageForm();
  if (!form->LoadBitmap(ImageToBitmap(picture), QStringLiteral("NoName") + QString::number(untitledCounter_),
                        QStringLiteral("Clipboard bitmap"))) {
    RemoveFailedForm(form);
    return nullptr;
  }
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
  return form;
}

TImageForm* TMainForm::DuplicateImage(TImageForm& source) {
  ++untitledCounter_;
  TImageForm* form = CreateImageForm();
  form->LoadDuplicate(source);
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
  return form;
}

void TMainForm::OpenFiles(const QStringList& entries) {
  for (const QString& entry : entries) {
    try {
      QString path = entry;
      if (StartsWithScheme(entry, "http:")) {
        // There is no cache of downloaded pictures to look in.
        ShowWarning(this, QString::fromLatin1(kNotCached));
        continue;
      }
      if (StartsWithScheme(entry, "file:")) path = DecodeFileAddress(entry);
      if (QFileInfo(path).isFile()) pending_.append(QFileInfo(path).absoluteFilePath());
    } catch (const std::exception&) {
      // A broken entry is skipped; the others still open.
    }
  }
}

void TMainForm::OpenPending() {
  if (pending_.isEmpty()) return;
  OpenImageFile(pending_.takeFirst());
}

void TMainForm::ForwardedCommandLine(const QStringList& lines) {
  OpenFiles(lines);
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TMainForm::ApplyStartParameters(TImageForm& form) {
  if (commonProfileOn_) return;
  TJPEGImage& image = form.Image();
  switch (settings_.Options.InitComprParams) {
    case 1:
    case 2: {
      const std::string name = settings_.Options.NameDefProfile;
      if (name.empty()) break;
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

void TMainForm::SubWindowActivated(QMdiSubWindow* window) {
  if (shutDown_ || window == nullptr) return;
  auto* form = qobject_cast<TImageForm*>(window->widget());
  if (form == nullptr) return;
  if (commonProfileOn_ && form != lastActive_) {
    if (lastActive_) commonProfile_ = GetProfile(lastActive_->Image());
    if (!ProfileMatches(GetProfile(form->Image()), commonProfile_)) {
      ApplyProfile(form->Image(), commonProfile_);
      form->SetForceNow();
      form->MarkChanged(true);
    }
  }
  lastActive_ = form;
  if (interfaceMode_ != kModeNotSet) form->SetInterfaceMode(interfaceMode_);
  FillControls(TCompressionPanels::kFillAll);
  UpdateCommands();
}

void TMainForm::ImageNotify(TImageForm& form, TReason reason) {
  if (shutDown_) return;
  const bool active = &form == ActiveImage();
  switch (reason) {
    case kChanged:
      if (!active) break;
      UpdateCommands();
      UpdateZoomControls();
      // The field is refreshed after the change is stored, never under the user's typing.
      if (!compr_->TargetEdit->hasFocus()) {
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
  const bool correction = interfaceMode_ == kModeCorrection;
  const int delay = correction ? kCorrectionDelayMs : settings_.Options.ComprDelay;
  if ((autoTrigger_ || correction) && form->ReadyToCompress(TickCount(), delay)) {
    form->CompressNow();
    UpdateCommands();
    CheckTargetWarning(*form);
  }
  if (form->ZoomAnimating()) form->AdvanceZoomAnimation();
}

void TMainForm::CheckTargetWarning(TImageForm& form) {
  const TJPEGImage& image = form.Image();
  if (!image.TargetOn || interfaceMode_ == kModeCorrection || image.CompressionMode != kModeFree) return;
  double ratio = image.TargetRatio;
  if (image.TargetKind == kTargetSize && image.TargetSize > 0) {
    ratio = static_cast<double>(form.SourceBitmap().Width()) * form.SourceBitmap().Height() * 3 /
            (image.TargetSize * 1024.0);
  }
  if (ratio <= kLowTargetRatio) return;
  ShowCheckMessage(this, store_.get(), QString::fromLatin1(kLowTargetWarning), kButtonsOK,
                   QMessageBox::Information, settingkey::Quality1);
}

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
      const bool address = StartsWithScheme(argument, "http:") || StartsWithScheme(argument, "file:");
      entries.append(address ? argument : QFileInfo(argument).absoluteFilePath());
    }
    OpenFiles(entries);
  }
  const QList<TImageForm*> existing = ImageForms();
  OpenPending();
  UpdateCommands();
  // Windows opened before this pass may now be compressed.
  for (TImageForm* form : existing) form->ClearJustOpened();
}

// --- Commands ---

void TMainForm::FileOpen() {
  const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Open"), settings_.OpenDir,
                                                          QString::fromLatin1(kOpenFilter));
  if (paths.isEmpty()) return;
  settings_.OpenDir = QFileInfo(paths.first()).absolutePath();
  Remember(settings_.RecentOpenDirs, settings_.OpenDir);
  for (const QString& path : paths) {
    ++untitledCounter_;
    OpenImageFile(path);
  }
}

void TMainForm::FileSave() {
  if (TImageForm* form = ActiveImage()) SaveImage(*form);
}

bool TMainForm::SaveImage(TImageForm& form) {
  if (!form.HasFileName()) return FileSaveAs(form);
  return form.Save();
}

bool TMainForm::FileSaveAs(TImageForm& form) {
  const QString folder = settings_.SaveDir.isEmpty() ? QFileInfo(form.FileName()).absolutePath() : settings_.SaveDir;
  const QString proposed = QDir(folder).filePath(QFileInfo(form.SaveTarget(form.FileName())).fileName());
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), proposed, QString::fromLatin1(kSaveFilter));
  if (path.isEmpty()) return false;
  settings_.SaveDir = QFileInfo(path).absolutePath();
  Remember(settings_.RecentSaveDirs, settings_.SaveDir);
  return form.Save(path);
}

void TMainForm::FileExportBMP() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  const QString folder = settings_.ExportDir.isEmpty() ? settings_.SaveDir : settings_.ExportDir;
  const QString proposed = QDir(folder).filePath(QFileInfo(form->FileName()).completeBaseName() + QStringLiteral(".bmp"));
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export To Windows Bitmap"), proposed,
                                                    QString::fromLatin1(kBitmapFilter));
  if (path.isEmpty()) return;
  settings_.ExportDir = QFileInfo(path).absolutePath();
  form->ExportBitmap(path);
}

void TMainForm::EditCompress() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  if (form->Busy()) {
    form->Stop();
  } else {
    form->CompressNow();
    CheckTargetWarning(*form);
  }
  UpdateCommands();
}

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

void TMainForm::SetArrangement(int arrangement) {
  if (TImageForm* form = ActiveImage()) form->SetArrangement(arrangement);
  UpdateCommands();
}

void TMainForm::SetCompressionMode(int mode) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  form->SetCompressionMode(mode);
  compr_->EnablePanels(interfaceMode_ != kModeCorrection);
  UpdateCommands();
}

void TMainForm::EditIntegrityMarks() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  TIntMarksForm window(form->Image().RestartInterval, this);
  if (window.exec() != QDialog::Accepted || window.Interval() == form->Image().RestartInterval) return;
  form->Image().RestartInterval = window.Interval();
  form->MarkChanged(true);
}

void TMainForm::SetKeepMaskBit(std::int32_t bit, bool on) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  std::int32_t& mask = form->Image().KeepJPEGDataMask;
  const std::int32_t updated = on ? (mask | bit) : (mask & ~bit);
  if (updated == mask) return;
  mask = updated;
  form->MarkChanged(true);
}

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

void TMainForm::SetAutoRotate(bool on) {
  settings_.Options.AutoRotate = on;
  for (TImageForm* form : ImageForms()) form->Image().DoAutoRotate = on ? 1 : 0;
}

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

void TMainForm::TileWindows(bool horizontal) {
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* window : mdi_->subWindowList()) {
    if (!window->isMinimized() && !window->isHidden()) windows.append(window);
  }
  if (windows.isEmpty()) return;
  const QRect area = mdi_->viewport()->rect();
  const int count = static_cast<int>(windows.size());
  for (int i = 0; i < count; ++i) {
    windows[i]->showNormal();
    if (horizontal) {
      const int height = area.height() / count;
      windows[i]->setGeometry(area.left(), area.top() + i * height, area.width(), height);
    } else {
      const int width = area.width() / count;
      windows[i]->setGeometry(area.left() + i * width, area.top(), width, area.height());
    }
  }
}

void TMainForm::WindowFit() {
  if (TImageForm* form = ActiveImage()) form->WindowFit(mdi_->viewport()->rect().adjusted(0, 0, -5, -5));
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
  (correction ? ModeCorrectionAction : ModeCompressionAction)->setChecked(true);
  // F12 always switches to the other mode.
  ModeCorrectionAction->setShortcut(correction ? QKeySequence() : QKeySequence(Qt::Key_F12));
  ModeCompressionAction->setShortcut(correction ? QKeySequence(Qt::Key_F12) : QKeySequence());
  for (TImageForm* form : ImageForms()) form->SetInterfaceMode(mode);
  compr_->EnablePanels(!correction);
  UpdateCommands();
}

void TMainForm::FillControls(int mask) {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  compr_->Fill(mask);
  const TJPEGImage& image = form->Image();
  (image.SelectiveCompression != 0 ? OptSelAction : OptPlainAction)->setChecked(true);
  (image.ProgressiveEncoding != 0 ? OptProgAction : OptOptAction)->setChecked(true);
  (image.Grayscale != 0 ? OptGrayAction : OptColorAction)->setChecked(true);
  (image.EqualizerFullControl != 0 ? OptEqFullAction : OptEqAdjAction)->setChecked(true);
  const std::array<QAction*, 3> precision = {OptPrecNormAction, OptPrecHighAction, OptPrecLowAction};
  precision[static_cast<std::size_t>(std::clamp(image.GetPrecision(), 0, 2))]->setChecked(true);
  OptKeepEXIFAction->setChecked((image.KeepJPEGDataMask & kKeepExifBit) != 0);
  OptKeepCommAction->setChecked((image.KeepJPEGDataMask & kKeepCommentBit) != 0);
  OptHoldTargetAction->setChecked(image.TargetOn);
  (image.TargetKind == kTargetRatio ? OptTargetRatioAction : OptTargetSizeAction)->setChecked(true);
  (form->Tool() == kToolZoom ? OptToolZoomAction : OptToolMoveAction)->setChecked(true);
  const std::array<QAction*, 3> arrangement = {ViewArrHorzAction, ViewArrVertAction, ViewArrResAction};
  arrangement[static_cast<std::size_t>(form->Views().Arrangement())]->setChecked(true);
  const std::array<QAction*, 3> modes = {ModeFreeComprAction, ModeOriginalComprAction, ModeLosslessComprAction};
  modes[std::min<std::size_t>(image.CompressionMode, 2)]->setChecked(true);
  const int activeFilter = compr_->ActivePrefilter();
  for (int i = 0; i < 5; ++i) PrefilterMenuActions[static_cast<std::size_t>(i)]->setChecked(activeFilter == i + 1);
  UpdateZoomControls();
}

void TMainForm::UpdateZoomControls() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  // A zoom set elsewhere moves the slider without feeding back.
  const QSignalBlocker blocker(ZoomSlider);
  ZoomSlider->setValue(ZoomToSliderPosition(form->Views().Zoom()));
}

void TMainForm::UpdateCommands() {
  TImageForm* form = ActiveImage();
  const bool has = form != nullptr;
  if (has && interfaceMode_ == kModeNotSet) {
    // The first image window sets the interface mode anew.
    SetInterfaceMode(kModeCompression);
    return;
  }
  const bool compression = has && interfaceMode_ != kModeCorrection;
  const TJPEGImage* image = has ? &form->Image() : nullptr;
  const bool lossless = has && image->CompressionMode == kModeLossless;
  const bool free = has && image->CompressionMode == kModeFree;
  const bool busy = has && form->Busy();
  const bool ready = has && form->HasReadyResult() && image->HasJPEG();

  FileSaveAction->setEnabled(compression && ready);
  FileSaveAsAction->setEnabled(compression && ready);
  FileCloseAction->setEnabled(has);
  FileExportBMPAction->setEnabled(has);
  EditCompressAction->setEnabled(compression && !busy);
  EditStopAction->setEnabled(busy);
  QAction* compressButton = busy ? EditStopAction : EditCompressAction;
  if (CompressBtn->defaultAction() != compressButton) CompressBtn->setDefaultAction(compressButton);
  EditCopyAction->setEnabled(has);
  EditPasteAction->setEnabled(QApplication::clipboard()->mimeData() != nullptr &&
                              QApplication::clipboard()->mimeData()->hasImage());

  for (QAction* action : {ModeFreeComprAction, ModeOriginalComprAction, OptCompAutAction, OptCompCmdAction,
                          OptToolMoveAction, OptToolZoomAction, OptCommProfileAction, OptKeepEXIFAction,
                          OptKeepCommAction, OptKeepDateAction, OptMaxOptAction, EditAutoRotateAction}) {
    action->setEnabled(compression);
  }
  ModeLosslessComprAction->setEnabled(compression && form->LosslessAllowed());
  for (QAction* action : {OptProgAction, OptOptAction, OptGrayAction, OptColorAction}) {
    action->setEnabled(compression && !lossless);
  }
  for (QAction* action : PrefilterMenuActions) action->setEnabled(compression && !lossless);
  for (QAction* action : {OptEqAdjAction, OptEqFullAction, OptHoldTargetAction, OptTargetSizeAction,
                          OptTargetRatioAction, OptPlainAction, OptSelAction, OptResetAction}) {
    action->setEnabled(compression && free);
  }
  const bool precision = compression && free && image->Grayscale == 0;
  for (QAction* action : {OptPrecNormAction, OptPrecHighAction, OptPrecLowAction}) action->setEnabled(precision);
  if (!has) ModeFreeComprAction->setChecked(true);

  ViewActSizeAction->setEnabled(has && form->Views().Zoom() != 100);
  ViewZoomFitAction->setEnabled(has && form->Views().Zoom() != form->FitZoomValue());
  ViewZoomInAction->setEnabled(has && CanZoomIn(form->Views().Zoom()));
  ViewZoomOutAction->setEnabled(has && CanZoomOut(form->Views().Zoom()));
  for (QAction* action : {ViewCenterAction, ViewArrHorzAction, ViewArrResAction, ViewArrVertAction,
                          WindowCascadeAction, WindowTileHorizontalAction, WindowTileVerticalAction,
                          WindowMinimizeAllAction, WindowDuplAction, WindowFitAction, ModeCompressionAction,
                          ModeCorrectionAction}) {
    action->setEnabled(has);
  }
  ZoomSlider->setEnabled(has);
  QuickCompareBtn->setEnabled(has && form->HasResult());
  compr_->EnablePanels(compression);
  UpdateStatusPanels();
}

// --- Status bar ---

void TMainForm::UpdateStatusPanels() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) {
    sourcePanel_->clear();
    progressPanel_->ShowNothing();
    activityPanel_->SetBusy(false);
    return;
  }
  const TSourceInfo& facts = form->SourceFacts();
  sourcePanel_->setText(SourceDescription(facts.Width, facts.Height, facts.BitsPerPixel, facts.FormatNumber));
  if (form->Busy()) {
    const QString stage = form->BusyKind() == TImageForm::kBusyDecoding    ? QStringLiteral("Decompressing")
                          : form->BusyKind() == TImageForm::kBusyResampling ? QStringLiteral("Resampling")
                                                                             : QStringLiteral("Compressing");
    progressPanel_->ShowProgress(stage, form->Percent());
  } else {
    progressPanel_->ShowState(form->ChangeCounter() > 0);
  }
  activityPanel_->SetBusy(form->Busy());
}

QString TMainForm::SourcePanelText() const { return sourcePanel_->text(); }
QString TMainForm::ProgressPanelText() const { return progressPanel_->Text(); }

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusBar() && event->type() == QEvent::Resize) {
    sourcePanel_->setFixedWidth(StatusPanelWidths(statusBar()->width()).Source);
  }
  if (event->type() == QEvent::ToolTip && !settings_.Options.ShowTips) return true;
  return QMainWindow::eventFilter(watched, event);
}

// --- Drops and closing ---

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList entries;
  const QMimeData* dropped = event->mimeData();
  if (dropped->hasUrls()) {
    for (const QUrl& url : dropped->urls()) entries.append(url.toString(QUrl::FullyEncoded));
  } else {
    entries = SplitForwardedText(dropped->text());
  }
  OpenFiles(entries);
  event->acceptProposedAction();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  mdi_->closeAllSubWindows();
  if (!ImageForms().isEmpty()) {
    event->ignore();
    return;
  }
  Shutdown();
  event->accept();
}

void TMainForm::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  idleTimer_->stop();
  timer_->Stop();
  delete textCmd_;
  textCmd_ = nullptr;
  WriteSettings();
}

}  // namespace qvl
