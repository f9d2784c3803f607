// The main window's command set: every command with its caption, shortcut and hint, the menu
// bar, the docking toolbars, the status bar and the pop-up menus.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "shell/CompressionPanels.h"
#include "shell/ImageForm.h"
#include "shell/MainForm.h"
#include "shell/MainStatusBar.h"
#include "shell/StatusTexts.h"
#include "shell/ZoomSteps.h"

namespace qvl {

namespace {

// A command picture: the desktop theme's icon when it has one, else a small drawn badge with
// one to three letters, so every toolbar button has a picture at 16, 24 and 32 pixels.
QIcon CommandIcon(const QString& spec) {
  if (spec.isEmpty()) return {};
  const QString theme = spec.section(QLatin1Char(':'), 0, 0);
  const QString glyph = spec.section(QLatin1Char(':'), 1);
  QIcon badge;
  for (int size : {16, 24, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(40, 70, 120));
    painter.setBrush(QColor(215, 228, 248));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(glyph.size() > 2 ? size * 5 / 16 : size * 7 / 16);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    badge.addPixmap(pixmap);
  }
  return theme.isEmpty() ? badge : QIcon::fromTheme(theme, badge);
}

QActionGroup* Exclusive(QObject* parent, std::initializer_list<QAction*> actions) {
  auto* group = new QActionGroup(parent);
  group->setExclusive(true);
  for (QAction* action : actions) {
    action->setCheckable(true);
    group->addAction(action);
  }
  return group;
}

}  // namespace

QAction* TMainForm::MakeAction(const char* name, const QString& caption, const QKeySequence& shortcut,
                               const QString& hint, const QString& icon) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(shortcut);
  // Hints are "short|long": the short part is the tool tip, the long one goes to the status bar.
  action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  action->setStatusTip(hint.section(QLatin1Char('|'), 1));
  action->setIcon(CommandIcon(icon));
  addAction(action);
  return action;
}

void TMainForm::CreateActions() {
  FileOpenAction = MakeAction("FileOpenAction", QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O),
                              QStringLiteral("Open|Opens a picture in a new image window"), QStringLiteral("document-open:O"));
  FileCloseAction = MakeAction("FileCloseAction", QStringLiteral("&Close"), {},
                               QStringLiteral("Close|Closes the active image window"), QStringLiteral("window-close:X"));
  FileSaveAction = MakeAction("FileSaveAction", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
                              QStringLiteral("Save|Saves the result under the name the picture was opened with"),
                              QStringLiteral("document-save:S"));
  FileSaveAsAction = MakeAction("FileSaveAsAction", QStringLiteral("Save &As..."), QKeySequence(Qt::Key_F2),
                                QStringLiteral("Save As|Saves the result under a new name"),
                                QStringLiteral("document-save-as:SA"));
  FileExportBMPAction =
      MakeAction("FileExportBMPAction", QStringLiteral("Windows &Bitmap (BMP)"), {},
                 QStringLiteral("Export as BMP|Writes the source picture as a Windows bitmap file"));
  FileExitAction = MakeAction("FileExitAction", QStringLiteral("E&xit"), {},
                              QStringLiteral("Exit|Closes the program"), QStringLiteral("application-exit:Ex"));

  EditCompressAction = MakeAction("EditCompressAction", QStringLiteral("Com&press"), QKeySequence(Qt::CTRL | Qt::Key_P),
                                  QStringLiteral("Compress|Compresses the active image now"),
                                  QStringLiteral("media-playback-start:C"));
  EditStopAction = MakeAction("EditStopAction", QStringLiteral("Stop"), QKeySequence(Qt::SHIFT | Qt::Key_P),
                              QStringLiteral("Stop|Stops the running compression"),
                              QStringLiteral("media-playback-stop:St"));
  EditCopyAction = MakeAction("EditCopyAction", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
                              QStringLiteral("Copy|Copies the source picture to the clipboard"),
                              QStringLiteral("edit-copy:Cp"));
  EditPasteAction =
      MakeAction("EditPasteAction", QStringLiteral("Paste as New &Image"), QKeySequence(Qt::CTRL | Qt::Key_V),
                 QStringLiteral("Paste|Opens the picture on the clipboard in a new image window"),
                 QStringLiteral("edit-paste:P"));
  EditAutoRotateAction =
      MakeAction("EditAutoRotateAction", QStringLiteral("Auto-rotate"), {},
                 QStringLiteral("Auto-rotate|Turns pictures upright from the orientation their camera recorded"));
  EditAutoRotateAction->setCheckable(true);

  OptPlainAction = MakeAction("OptPlainAction", QStringLiteral("&Plain"), {},
                              QStringLiteral("Plain|The whole picture is compressed with the base levels"),
                              QStringLiteral(":Pl"));
  OptSelAction = MakeAction("OptSelAction", QStringLiteral("&Selective"), {},
                            QStringLiteral("Selective|Selected areas are compressed with levels of their own"),
                            QStringLiteral(":Se"));
  OptOptAction = MakeAction("OptOptAction", QStringLiteral("&Optimized"), {},
                            QStringLiteral("Optimized|Optimized (sequential) output"), QStringLiteral(":Op"));
  OptProgAction = MakeAction("OptProgAction", QStringLiteral("P&rogressive (Web)"), {},
                             QStringLiteral("Progressive|Progressive output, shown coarse first while loading"),
                             QStringLiteral(":Pr"));
  OptColorAction = MakeAction("OptColorAction", QStringLiteral("&True Color (24 bit)"), {},
                              QStringLiteral("True Color|Colour output"), QStringLiteral(":TC"));
  OptGrayAction = MakeAction("OptGrayAction", QStringLiteral("&Gray Scale (8 bit)"), {},
                             QStringLiteral("Gray Scale|Grey-scale output"), QStringLiteral(":GS"));
  OptEqAdjAction = MakeAction("OptEqAdjAction", QStringLiteral("&Adjustment"), {},
                              QStringLiteral("Adjustment|The equalizer adjusts the luma level"), QStringLiteral(":Ad"));
  OptEqFullAction = MakeAction("OptEqFullAction", QStringLiteral("&Full Control"), {},
                               QStringLiteral("Full Control|The equalizer alone sets the luma level"),
                               QStringLiteral(":FC"));
  OptPrecNormAction = MakeAction("OptPrecNormAction", QStringLiteral("&Normal (2 Luma : 1 Chroma)"), {},
                                 QStringLiteral("Normal precision|Colours at half resolution"), QStringLiteral(":N"));
  OptPrecHighAction = MakeAction("OptPrecHighAction", QStringLiteral("&High (2 Luma : 2 Chroma)"), {},
                                 QStringLiteral("High precision|Colours at full resolution"), QStringLiteral(":H"));
  OptPrecLowAction = MakeAction("OptPrecLowAction", QStringLiteral("&Low (1 Luma : 2 Chroma)"), {},
                                QStringLiteral("Low precision|Colours at a quarter of the resolution"),
                                QStringLiteral(":L"));
  OptCompAutAction = MakeAction("OptCompAutAction", QStringLiteral("&Options change (automatically)"), {},
                                QStringLiteral("Automatic|Recompresses a moment after each change"),
                                QStringLiteral(":A"));
  OptCompCmdAction = MakeAction("OptCompCmdAction", QStringLiteral("&Command"), {},
                                QStringLiteral("By command|Recompresses only with the Compress command"),
                                QStringLiteral(":Cm"));
  OptResetAction = MakeAction("OptResetAction", QStringLiteral("Reset"), {},
                              QStringLiteral("Reset|Resets all compression options to their defaults"));
  OptToolMoveAction = MakeAction("OptToolMoveAction", QStringLiteral("&Move"), {},
                                 QStringLiteral("Move|Drag the picture to look around"), QStringLiteral(":Mv"));
  OptToolZoomAction = MakeAction("OptToolZoomAction", QStringLiteral("&Zoom"), {},
                                 QStringLiteral("Zoom|Hold the left button to zoom in, the right one to zoom out"),
                                 QStringLiteral(":Z"));
  OptKeepDateAction = MakeAction("OptKeepDateAction", QStringLiteral("Keep original &file date"), {},
                                 QStringLiteral("Keep file date|Saved results get the source file's date"));
  OptMaxOptAction = MakeAction("OptMaxOptAction", QStringLiteral("&Maximum optimization"), {},
                               QStringLiteral("Maximum optimization|Optimized coding tables: smaller files"));
  OptKeepEXIFAction = MakeAction("OptKeepEXIFAction", QStringLiteral("Keep E&XIF data"), {},
                                 QStringLiteral("Keep EXIF|The result keeps the camera's EXIF data"));
  OptIntMarksAction = MakeAction("OptIntMarksAction", QStringLiteral("&Integrity marks..."), {},
                                 QStringLiteral("Integrity marks|Restart markers that let a damaged file be decoded again"));
  OptKeepCommAction = MakeAction("OptKeepCommAction", QStringLiteral("Keep &text comments"), {},
                                 QStringLiteral("Keep comments|The result keeps the source's text comments"));
  OptCommProfileAction =
      MakeAction("OptCommProfileAction", QStringLiteral("Common Profile"), {},
                 QStringLiteral("Common Profile|All open images share the same compression parameters"),
                 QStringLiteral(":CP"));
  OptHoldTargetAction = MakeAction("OptHoldTargetAction", QStringLiteral("Hold Target Value"),
                                   QKeySequence(Qt::CTRL | Qt::Key_T),
                                   QStringLiteral("Hold Target|Searches the levels that reach the target value"));
  OptTargetSizeAction = MakeAction("OptTargetSizeAction", QStringLiteral("File &Size"), {},
                                   QStringLiteral("File size|The target is a file size in kilobytes"));
  OptTargetRatioAction = MakeAction("OptTargetRatioAction", QStringLiteral("Compression &Ratio"), {},
                                    QStringLiteral("Compression ratio|The target is a compression ratio"));
  for (QAction* action : {EditAutoRotateAction, OptKeepDateAction, OptMaxOptAction, OptKeepEXIFAction,
                          OptKeepCommAction, OptCommProfileAction, OptHoldTargetAction}) {
    action->setCheckable(true);
  }

  ViewZoomFitAction = MakeAction("ViewZoomFitAction", QStringLiteral("Zoom to &Fit"),
                                 QKeySequence(Qt::CTRL | Qt::Key_Insert),
                                 QStringLiteral("Zoom to Fit|Shows the whole picture"), QStringLiteral("zoom-fit-best:Fit"));
  ViewZoomInAction = MakeAction("ViewZoomInAction", QStringLiteral("Zoom &In"), QKeySequence(Qt::CTRL | Qt::Key_Up),
                                QStringLiteral("Zoom In|Next larger zoom step"), QStringLiteral("zoom-in:+"));
  ViewZoomOutAction = MakeAction("ViewZoomOutAction", QStringLiteral("Zoom &Out"),
                                 QKeySequence(Qt::CTRL | Qt::Key_Down),
                                 QStringLiteral("Zoom Out|Next smaller zoom step"), QStringLiteral("zoom-out:-"));
  ViewArrHorzAction = MakeAction("ViewArrHorzAction", QStringLiteral("Arrange &Horizontally"),
                                 QKeySequence(Qt::ALT | Qt::Key_H),
                                 QStringLiteral("Side by side|Source and result side by side"), QStringLiteral(":||"));
  ViewArrResAction = MakeAction("ViewArrResAction", QStringLiteral("&Result only"), QKeySequence(Qt::ALT | Qt::Key_R),
                                QStringLiteral("Result only|Shows the result alone"), QStringLiteral(":R"));
  ViewArrVertAction = MakeAction("ViewArrVertAction", QStringLiteral("Arrange &Vertically"),
                                 QKeySequence(Qt::ALT | Qt::Key_V),
                                 QStringLiteral("Above|The source above the result"), QStringLiteral(":="));
  ViewActSizeAction = MakeAction("ViewActSizeAction", QStringLiteral("&Actual size"), QKeySequence(Qt::CTRL | Qt::Key_1),
                                 QStringLiteral("Actual size|Zoom 100 %"), QStringLiteral("zoom-original:1:1"));
  ViewCenterAction = MakeAction("ViewCenterAction", QStringLiteral("&Center"), QKeySequence(Qt::CTRL | Qt::Key_Home),
                                QStringLiteral("Center|Scrolls to the middle of the picture"), QStringLiteral(":Ce"));
  ViewLargeButtonsAction = MakeAction("ViewLargeButtonsAction", QStringLiteral("&Large Buttons"), {},
                                      QStringLiteral("Large Buttons|Larger toolbar buttons"));
  ViewHighlightAction = MakeAction("ViewHighlightAction", QStringLiteral("H&ighlight Pressed Buttons"), {},
                                   QStringLiteral("Highlight|Pressed toolbar buttons are highlighted"));
  ViewShowTipsAction = MakeAction("ViewShowTipsAction", QStringLiteral("Show &Tips"), {},
                                  QStringLiteral("Show Tips|Shows tool tips"));
  ViewFlatBtnsAction = MakeAction("ViewFlatBtnsAction", QStringLiteral("&Flat Buttons"), {},
                                  QStringLiteral("Flat Buttons|Toolbar buttons without borders"));
  for (QAction* action : {ViewLargeButtonsAction, ViewHighlightAction, ViewShowTipsAction, ViewFlatBtnsAction}) {
    action->setCheckable(true);
  }

  WindowCascadeAction = MakeAction("WindowCascadeAction", QStringLiteral("&Cascade"), {},
                                   QStringLiteral("Cascade|Cascades the image windows"), QStringLiteral(":Ca"));
  WindowTileHorizontalAction =
      MakeAction("WindowTileHorizontalAction", QStringLiteral("Tile &Horizontally"), {},
                 QStringLiteral("Tile Horizontally|The image windows one above the other"), QStringLiteral(":TH"));
  WindowTileVerticalAction =
      MakeAction("WindowTileVerticalAction", QStringLiteral("Tile &Vertically"), {},
                 QStringLiteral("Tile Vertically|The image windows side by side"), QStringLiteral(":TV"));
  WindowMinimizeAllAction = MakeAction("WindowMinimizeAllAction", QStringLiteral("&Minimize All"), {},
                                       QStringLiteral("Minimize All|Minimizes all image windows"), QStringLiteral(":_"));
  WindowDuplAction = MakeAction("WindowDuplAction", QStringLiteral("&Duplicate"), QKeySequence(Qt::SHIFT | Qt::Key_D),
                                QStringLiteral("Duplicate|Opens a copy of the active image window"),
                                QStringLiteral("window-new:D"));
  WindowFitAction = MakeAction("WindowFitAction", QStringLiteral("&Fit to image"), QKeySequence(Qt::CTRL | Qt::Key_W),
                               QStringLiteral("Fit to image|Sizes the window to its picture"), QStringLiteral(":Wf"));

  ModeCompressionAction = MakeAction("ModeCompressionAction", QStringLiteral("Image Com&pression"), {},
                                     QStringLiteral("Compression|The compression controls"), QStringLiteral(":Co"));
  ModeCorrectionAction = MakeAction("ModeCorrectionAction", QStringLiteral("Image Co&rrection"),
                                    QKeySequence(Qt::Key_F12),
                                    QStringLiteral("Correction|Source and result before and after corrections"),
                                    QStringLiteral(":Cr"));
  ModeFreeComprAction = MakeAction("ModeFreeComprAction", QStringLiteral("Free"), QKeySequence(Qt::CTRL | Qt::Key_F3),
                                   QStringLiteral("Free|Every compression parameter can be set"), QStringLiteral(":Fr"));
  ModeOriginalComprAction =
      MakeAction("ModeOriginalComprAction", QStringLiteral("Original"), QKeySequence(Qt::CTRL | Qt::Key_F2),
                 QStringLiteral("Original|Compresses with the source's own quality"), QStringLiteral(":Or"));
  ModeLosslessComprAction =
      MakeAction("ModeLosslessComprAction", QStringLiteral("Lossless"), QKeySequence(Qt::CTRL | Qt::Key_F1),
                 QStringLiteral("Lossless|Keeps the source JPEG's data without a new loss"), QStringLiteral(":LL"));
  HelpAboutAction = MakeAction("HelpAboutAction", QStringLiteral("&About..."), {},
                               QStringLiteral("About|About the program"), QStringLiteral("help-about:?"));

  static const char* const kPrefilterCaptions[5] = {"&Unsharp Masking", "&Luma Equalizing", "&Noise Removing",
                                                    "&Range Equalizing", "&Smoothing"};
  for (int i = 0; i < 5; ++i) {
    QAction* action = new QAction(QString::fromLatin1(kPrefilterCaptions[i]), this);
    action->setCheckable(true);
    action->setStatusTip(QStringLiteral("Turns this prefilter on or off for the current area"));
    PrefilterMenuActions[static_cast<std::size_t>(i)] = action;
  }

  Exclusive(this, {OptPlainAction, OptSelAction});
  Exclusive(this, {OptOptAction, OptProgAction});
  Exclusive(this, {OptColorAction, OptGrayAction});
  Exclusive(this, {OptEqAdjAction, OptEqFullAction});
  Exclusive(this, {OptPrecNormAction, OptPrecHighAction, OptPrecLowAction});
  Exclusive(this, {OptCompAutAction, OptCompCmdAction});
  zoomToolGroup_ = Exclusive(this, {OptToolMoveAction, OptToolZoomAction});
  Exclusive(this, {OptTargetSizeAction, OptTargetRatioAction});
  Exclusive(this, {ViewArrHorzAction, ViewArrResAction, ViewArrVertAction});
  Exclusive(this, {ModeCompressionAction, ModeCorrectionAction});
  Exclusive(this, {ModeFreeComprAction, ModeOriginalComprAction, ModeLosslessComprAction});
  // Commands that start checked.
  for (QAction* action : {ViewArrHorzAction, OptPlainAction, OptOptAction, OptColorAction, OptEqAdjAction,
                          OptPrecNormAction, OptCompAutAction, OptToolMoveAction, OptKeepDateAction, OptMaxOptAction,
                          OptKeepEXIFAction, OptKeepCommAction, ViewShowTipsAction, EditAutoRotateAction,
                          ModeCompressionAction, ModeFreeComprAction, OptTargetSizeAction}) {
    action->setChecked(true);
  }
  ModeOriginalComprAction->setEnabled(false);
  ModeLosslessComprAction->setEnabled(false);
}

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(FileOpenAction);
  file->addSeparator();
  file->addAction(FileSaveAction);
  file->addAction(FileSaveAsAction);
  QMenu* exportTo = file->addMenu(QStringLiteral("&Export To"));
  exportTo->addAction(FileExportBMPAction);
  file->addSeparator();
  file->addAction(EditCompressAction);
  file->addAction(EditStopAction);
  file->addAction(FileCloseAction);
  file->addSeparator();
  file->addAction(FileExitAction);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->addAction(EditCopyAction);
  edit->addAction(EditPasteAction);

  QMenu* correct = menuBar()->addMenu(QStringLiteral("&Correct"));
  QMenu* prefiltering = correct->addMenu(QStringLiteral("Pre&filtering"));
  // Menu order: Unsharp Masking, Luma Equalizing, Range Equalizing, Smoothing, Noise Removing.
  for (int number : {1, 2, 4, 5, 3}) prefiltering->addAction(PrefilterMenuActions[static_cast<std::size_t>(number - 1)]);

  QMenu* mode = menuBar()->addMenu(QStringLiteral("&Mode"));
  mode->addAction(ModeCorrectionAction);
  mode->addAction(ModeCompressionAction);
  mode->addSeparator();
  QMenu* compression = mode->addMenu(QStringLiteral("Com&pression"));
  compression->addActions({ModeFreeComprAction, ModeOriginalComprAction, ModeLosslessComprAction});
  QMenu* tool = mode->addMenu(QStringLiteral("&Tool"));
  tool->addActions({OptToolMoveAction, OptToolZoomAction});
  QMenu* equalizer = mode->addMenu(QStringLiteral("&Equalizer"));
  equalizer->addActions({OptEqAdjAction, OptEqFullAction});
  QMenu* compressOn = mode->addMenu(QStringLiteral("Compress &on"));
  compressOn->addActions({OptCompAutAction, OptCompCmdAction});

  QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
  options->addAction(OptHoldTargetAction);
  QMenu* target = options->addMenu(QStringLiteral("Target &Value"));
  target->addActions({OptTargetSizeAction, OptTargetRatioAction});
  options->addAction(OptCommProfileAction);
  options->addSeparator();
  options->addActions({OptPlainAction, OptSelAction});
  options->addSeparator();
  options->addActions({OptOptAction, OptProgAction});
  options->addSeparator();
  options->addActions({OptColorAction, OptGrayAction});
  QMenu* precision = options->addMenu(QStringLiteral("Pre&cision"));
  precision->addActions({OptPrecNormAction, OptPrecHighAction, OptPrecLowAction});
  QMenu* advanced = options->addMenu(QStringLiteral("&Advanced"));
  advanced->addActions({OptKeepEXIFAction, OptKeepCommAction});
  advanced->addSeparator();
  advanced->addAction(EditAutoRotateAction);
  advanced->addSeparator();
  advanced->addActions({OptIntMarksAction, OptMaxOptAction, OptKeepDateAction});
  options->addSeparator();
  options->addAction(OptResetAction);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->addActions({ViewZoomInAction, ViewZoomOutAction, ViewActSizeAction, ViewZoomFitAction, ViewCenterAction});
  view->addSeparator();
  view->addActions({ViewArrHorzAction, ViewArrVertAction, ViewArrResAction});
  view->addSeparator();
  QMenu* toolbars = view->addMenu(QStringLiteral("&Toolbars"));
  QMenu* looks = toolbars->addMenu(QStringLiteral("Options"));
  looks->addActions({ViewLargeButtonsAction, ViewShowTipsAction, ViewFlatBtnsAction, ViewHighlightAction});
  toolbars->addSeparator();
  const std::array<std::pair<QToolBar*, const char*>, 11> entries = {
      std::pair{FileToolbar, "&File"},      {EditToolbar, "&Edit"},       {ModeToolbar, "&Mode"},
      {ToolsToolbar, "&Tools"},             {ZoomToolbar, "&Zoom"},       {ViewToolbar, "&View"},
      {WindowToolbar, "&Window"},           {OptionsToolbar, "&Options"}, {ControlsToolbar, "&Controls"},
      {ComprToolbar, "Com&pression"},       {PrefiltToolbar, "&Image Prefiltering"}};
  for (const auto& [toolbar, caption] : entries) {
    QAction* toggle = toolbar->toggleViewAction();
    toggle->setText(QString::fromLatin1(caption));
    toolbars->addAction(toggle);
  }

  windowMenu_ = menuBar()->addMenu(QStringLiteral("&Window"));
  connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::UpdateWindowMenu);
  UpdateWindowMenu();

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(HelpAboutAction);
}

void TMainForm::UpdateWindowMenu() {
  windowMenu_->clear();
  windowMenu_->addActions({WindowCascadeAction, WindowTileHorizontalAction, WindowTileVerticalAction,
                           WindowMinimizeAllAction});
  windowMenu_->addSeparator();
  windowMenu_->addActions({WindowDuplAction, WindowFitAction});
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  if (!windows.isEmpty()) windowMenu_->addSeparator();
  int number = 1;
  for (QMdiSubWindow* window : windows) {
    QAction* entry = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(number++).arg(window->windowTitle()));
    entry->setCheckable(true);
    entry->setChecked(window == mdi_->currentSubWindow());
    connect(entry, &QAction::triggered, this, [this, window] { mdi_->setActiveSubWindow(window); });
  }
}

QToolBar* TMainForm::MakeToolbar(const char* name, const QString& caption, Qt::ToolBarArea area) {
  auto* toolbar = new QToolBar(caption, this);
  toolbar->setObjectName(QString::fromLatin1(name));
  toolbar->setFloatable(true);
  toolbar->setMovable(true);
  addToolBar(area, toolbar);
  return toolbar;
}

void TMainForm::CreateToolbars() {
  FileToolbar = MakeToolbar("FileToolbar", QStringLiteral("File"), Qt::TopToolBarArea);
  FileToolbar->addActions({FileOpenAction, FileSaveAsAction, FileSaveAction});
  // The Compress button turns into Stop while a compression runs.
  CompressBtn = new QToolButton(FileToolbar);
  CompressBtn->setObjectName(QStringLiteral("CompressBtn"));
  CompressBtn->setDefaultAction(EditCompressAction);
  FileToolbar->addWidget(CompressBtn);

  EditToolbar = MakeToolbar("EditToolbar", QStringLiteral("Edit"), Qt::TopToolBarArea);
  EditToolbar->addActions({EditPasteAction, EditCopyAction});
  ToolsToolbar = MakeToolbar("ToolsToolbar", QStringLiteral("Tools"), Qt::TopToolBarArea);
  ToolsToolbar->addActions({OptToolMoveAction, OptToolZoomAction});
  WindowToolbar = MakeToolbar("WindowToolbar", QStringLiteral("Window"), Qt::TopToolBarArea);
  WindowToolbar->addActions({WindowCascadeAction, WindowTileHorizontalAction, WindowTileVerticalAction,
                             WindowMinimizeAllAction, WindowFitAction, WindowDuplAction});

  OptionsToolbar = MakeToolbar("OptionsToolbar", QStringLiteral("Options"), Qt::LeftToolBarArea);
  OptionsToolbar->addActions({OptPlainAction, OptGrayAction, OptColorAction, OptProgAction, OptOptAction,
                              OptSelAction, OptPrecHighAction, OptPrecNormAction, OptPrecLowAction});
  ControlsToolbar = MakeToolbar("ControlsToolbar", QStringLiteral("Controls"), Qt::LeftToolBarArea);
  ControlsToolbar->addActions({OptEqAdjAction, OptEqFullAction, OptCompAutAction, OptCompCmdAction});
  ModeToolbar = MakeToolbar("ModeToolbar", QStringLiteral("Mode"), Qt::LeftToolBarArea);
  ModeToolbar->addActions({ModeOriginalComprAction, ModeLosslessComprAction, ModeCompressionAction,
                           ModeCorrectionAction, ModeFreeComprAction});

  ZoomToolbar = MakeToolbar("ZoomToolbar", QStringLiteral("Zoom"), Qt::RightToolBarArea);
  ZoomToolbar->addActions({ViewZoomInAction, ViewZoomOutAction, ViewActSizeAction, ViewZoomFitAction,
                           ViewCenterAction});
  ZoomSlider = new QSlider(Qt::Vertical, ZoomToolbar);
  ZoomSlider->setObjectName(QStringLiteral("ZoomSlider"));
  ZoomSlider->setRange(0, kZoomSliderMax);
  ZoomSlider->setValue(ZoomToSliderPosition(100));
  ZoomSlider->setInvertedAppearance(true);
  ZoomSlider->setToolTip(QStringLiteral("Zoom"));
  ZoomSlider->setStatusTip(QStringLiteral("Sets the zoom of the active image window"));
  ZoomToolbar->addWidget(ZoomSlider);
  // The zoom slider stands upright while its toolbar is docked left or right.
  connect(ZoomToolbar, &QToolBar::orientationChanged, ZoomSlider, [this](Qt::Orientation orientation) {
    ZoomSlider->setOrientation(orientation);
    ZoomSlider->setInvertedAppearance(orientation == Qt::Vertical);
  });

  ViewToolbar = MakeToolbar("ViewToolbar", QStringLiteral("View"), Qt::RightToolBarArea);
  ViewToolbar->addActions({ViewArrHorzAction, ViewArrResAction, ViewArrVertAction});
  QuickCompareBtn = new QToolButton(ViewToolbar);
  QuickCompareBtn->setObjectName(QStringLiteral("QuickCompareBtn"));
  QuickCompareBtn->setIcon(CommandIcon(QStringLiteral(":QC")));
  QuickCompareBtn->setText(QStringLiteral("Quick Compare"));
  QuickCompareBtn->setToolTip(QStringLiteral("Quick Compare"));
  QuickCompareBtn->setStatusTip(QStringLiteral("Hold the button down to see the source in place of the result"));
  ViewToolbar->addWidget(QuickCompareBtn);

  ComprToolbar = MakeToolbar("ComprToolbar", QStringLiteral("Compression"), Qt::BottomToolBarArea);
  ComprToolbar->addWidget(compr_->ComprPanel());
  // The prefilter panel takes its own row, so that the window can stay narrow.
  addToolBarBreak(Qt::BottomToolBarArea);
  PrefiltToolbar = MakeToolbar("PrefiltToolbar", QStringLiteral("Image Prefiltering"), Qt::BottomToolBarArea);
  PrefiltToolbar->addWidget(compr_->PrefiltPanel());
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
  bar->installEventFilter(this);
}

QMenu* TMainForm::createPopupMenu() {
  auto* menu = new QMenu(this);
  menu->addActions({ViewLargeButtonsAction, ViewShowTipsAction, ViewFlatBtnsAction, ViewHighlightAction});
  return menu;
}

void TMainForm::ShowImageMenu(TImageForm* form, const QPoint& at) {
  // The zoom tool's right button zooms out instead.
  if (form->ZoomAnimating() || form->Tool() == kToolZoom) return;
  QMenu menu(this);
  menu.addActions({EditCompressAction, EditStopAction});
  menu.addSeparator();
  menu.addActions({FileSaveAsAction, FileCloseAction});
  menu.addSeparator();
  menu.addActions({ViewZoomFitAction, ViewActSizeAction});
  menu.addSeparator();
  QMenu* units = menu.addMenu(QStringLiteral("&File Size Units"));
  const int infoOptions = settings_.Options.ImageInfoOptions;
  struct TUnitItem {
    const char* Caption;
    int Set;
    int Clear;
    bool Checked;
  };
  const std::array<TUnitItem, 4> items = {
      TUnitItem{"&Bytes", 0, kInfoKilobytes, (infoOptions & kInfoKilobytes) == 0},
      {"&KBytes", kInfoKilobytes, 0, (infoOptions & kInfoKilobytes) != 0},
      {"Download Time at &28.8 Kbit", kInfoTime288, kInfoTime56, (infoOptions & kInfoTime288) != 0},
      {"Download Time at &56 KBit", kInfoTime56, kInfoTime288, (infoOptions & kInfoTime56) != 0}};
  for (const TUnitItem& item : items) {
    QAction* action = units->addAction(QString::fromLatin1(item.Caption));
    action->setCheckable(true);
    action->setChecked(item.Checked);
    const bool isTime = item.Set == kInfoTime288 || item.Set == kInfoTime56;
    connect(action, &QAction::triggered, this, [this, item, isTime](bool checked) {
      int value = settings_.Options.ImageInfoOptions & ~item.Clear;
      // Bytes and KBytes exclude each other; a download time can also be switched off.
      value = isTime && !checked ? value & ~item.Set : value | item.Set;
      settings_.Options.ImageInfoOptions = static_cast<std::uint8_t>(value);
      for (TImageForm* image : ImageForms()) image->RefreshStatus();
    });
  }
  menu.exec(form->mapToGlobal(at));
}

}  // namespace qvl
