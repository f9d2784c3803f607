// The main window's commands, one table row each, in the order of the menu bar, and where else
// they appear: the docking toolbars and the pop-up menus. A new command is one row here plus
// its handler; naming it in a toolbar or pop-up below shows it there too. Icon names are those of
// share/icons/README.md.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <stdexcept>
#include <vector>

#include "base/HelpTopics.h"
#include "base/Orientation.h"
#include "shell/CommandSet.h"
#include "shell/CompressionPanels.h"
#include "shell/ImageForm.h"
#include "shell/MainForm.h"
#include "shell/StatusTexts.h"
#include "shell/ZoomSteps.h"

namespace qvl {

namespace {

// The menu bar's menus, in order; the table's rows fill them.
constexpr std::array<const char*, 8> kMenuTitles = {"&File",    "&Edit", "&Correct", "&Mode",
                                                    "&Options", "&View", "&Window",  "&Help"};

// Rules that several rows share beyond the common ones.
constexpr bool CanSave(const TCommandState& s) {
  // Saving needs a finished result in the Compression mode. During an interactive batch Next does
  // the saving, and these commands are off.
  return s.Compression && s.ReadyResult && !s.InteractiveBatch;
}
// For commands that would open or close pictures alongside an interactive batch.
constexpr bool OutsideInteractiveBatch(const TCommandState& s) { return !s.InteractiveBatch; }
// The interactive batch's Next needs a ready result of a settled, idle window; Skip only a
// settled, idle window (a window opened in this idle pass takes no step yet).
constexpr bool CanGoNext(const TCommandState& s) {
  // All five conditions together: a run is active, the Compression mode is on, the result is
  // ready, and the window is neither compressing, freshly opened nor closing.
  return s.InteractiveBatch && s.Compression && s.ReadyResult && !s.Busy && !s.JustOpened &&
         !s.Closing;
}
// Same as Next minus ReadyResult: skipping saves nothing, so an unfinished compression does not
// block it.
constexpr bool CanSkip(const TCommandState& s) {
  return s.InteractiveBatch && s.Compression && !s.Busy && !s.JustOpened && !s.Closing;
}
// Crop and Remove Red Eyes work on a picture that is not kept Lossless; the turns work in every
// mode (Lossless turns the JPEG data itself) but not while the window is busy.
constexpr bool CanEditGeometry(const TCommandState& s) { return s.Image && !s.Lossless; }
// Works in every mode, Lossless included, and is blocked only while the window is busy.
constexpr bool CanRotate(const TCommandState& s) { return s.Image && !s.Busy; }
// Apply takes a crop frame or red-eye marks, or a pending correction whose preview is up to
// date, in the Correction mode; and in either mode a quick resize that reduces the picture.
constexpr bool CanApply(const TCommandState& s) {
  // Example: Correction mode, idle, a pending correction whose preview is stale and no marks gives
  // false. The same state with a quick resize that reduces the picture gives true, because
  // QuickResizeApplies bypasses every other check, Busy and mode included.
  return (s.Image && !s.Compression && !s.Busy &&
          (s.ToolMarks || (s.CorrectionPending && s.PreviewUpToDate))) ||
         s.QuickResizeApplies;
}
// Resize waits for a running compression and leaves Lossless pictures and the interactive
// batch alone.
constexpr bool CanResize(const TCommandState& s) {
  // Off while a compression runs, for Lossless pictures and during an interactive batch.
  return s.Compression && !s.Lossless && !s.Busy && !s.InteractiveBatch;
}
constexpr bool CanSetPrecision(const TCommandState& s) {
  // The free-compression rule plus colour output: while grey scale is chosen, the three precision
  // items are off.
  return rule::CompressionFree(s) && !s.Grayscale;
}
// Delete, Delete All and Hide All act on the drawn areas of a picture that is not Lossless; in
// the Correction mode on the red-eye marks.
constexpr bool CanEditSelections(const TCommandState& s) {
  // The mode decides which test applies. In Compression mode a Lossless picture is never allowed,
  // even with areas drawn. In Correction mode only red-eye marks count.
  return s.Compression ? !s.Lossless && s.Selections : s.Image && s.RedEyeMarks;
}
// Every correction needs a picture that is not kept Lossless.
constexpr bool CanCorrect(const TCommandState& s) { return s.Image && !s.Lossless; }

// Runs `act` on the active image window, when there is one.
template <class Act>
void OnActive(TMainForm& main, Act act) {
  // Does nothing when no image window is active, so handlers using it may be triggered through a
  // shortcut with no picture open.
  if (TImageForm* form = main.ActiveImage()) act(*form);
}

// One docked toolbar, resolved into actions and widgets by CreateToolbars.
struct TToolbarDef {
  const char* Name;     // also the name its position is saved under
  const char* Caption;  // shown while it floats
  Qt::ToolBarArea Dock;
  bool NewRow;  // starts a new row of its dock
  bool Panel;   // holds panels rather than buttons: the toolbar looks leave it alone
  // Commands by name, widgets of the main window by object name, "-" for a separator.
  std::vector<const char*> Items;
  bool Hidden = false;  // until the user shows it
};

// The toolbars in the order they are docked.
const std::vector<TToolbarDef>& Toolbars() {
  // Built once, on the first call. The order is the docking order, so toolbars sharing a dock line
  // up in this order. Widget items are looked up as children of the main window, so those widgets
  // must exist before CreateToolbars runs.
  static const std::vector<TToolbarDef> toolbars = {
      {"FileToolbar",
       "File",
       Qt::TopToolBarArea,
       false,
       false,
       {"FileOpenAction", "FileSaveAsAction", "FileSaveAction", "FileIBPNextAction",
        "FileIBPSkipAction", "FileAcquireAction", "FileMailAction", "CompressBtn",
        "FileSaveToWebAction", "-", "ViewInfoAction", "HelpContentsAction", "LoadProfileBtn"}},
      {"SelToolbar",
       "Selection",
       Qt::TopToolBarArea,
       false,
       false,
       {"SelRectAction", "SelElliptAction", "SelPolyAction", "-", "SelHideAction", "SelDelAction",
        "SelDelAllAction"}},
      {"EditToolbar",
       "Edit",
       Qt::TopToolBarArea,
       false,
       false,
       {"EditPasteAction", "EditCommentAction", "EditCopyAction", "EditResizeAction",
        "EditCropAction", "EditProfileAction", "ModifyRedEyesAction"}},
      {"ToolsToolbar",
       "Tools",
       Qt::TopToolBarArea,
       false,
       false,
       {"OptToolMoveAction", "OptToolSelAction", "OptToolZoomAction"}},
      {"WindowToolbar",
       "Window",
       Qt::TopToolBarArea,
       false,
       false,
       {"WindowCascadeAction", "WindowTileHorizontalAction", "WindowTileVerticalAction",
        "WindowMinimizeAllAction", "WindowFitAction", "WindowDuplAction"}},
      {"OptionsToolbar",
       "Options",
       Qt::LeftToolBarArea,
       false,
       false,
       {"OptPlainAction", "OptGrayAction", "OptColorAction", "OptProgAction", "OptOptAction",
        "OptSelAction", "OptPrecHighAction", "OptPrecNormAction", "OptPrecLowAction"}},
      {"ControlsToolbar",
       "Controls",
       Qt::LeftToolBarArea,
       false,
       false,
       {"OptEqAdjAction", "OptEqFullAction", "OptCompAutAction", "OptCompCmdAction"}},
      {"ModeToolbar",
       "Mode",
       Qt::LeftToolBarArea,
       false,
       false,
       {"ModeOriginalComprAction", "ModeLosslessComprAction", "ModeCompressionAction",
        "ModeCorrectionAction", "ModeFreeComprAction"}},
      {"FiltersToolbar",
       "Filters",
       Qt::LeftToolBarArea,
       false,
       false,
       {"ModifyColorsAction", "ModifyBrightAction", "ModifySaturAction", "ModifyTemperAction",
        "ModifySharpAction", "ModifyContrastAction"},
       true},
      {"ZoomToolbar",
       "Zoom",
       Qt::RightToolBarArea,
       false,
       false,
       {"ViewZoomInAction", "ViewZoomOutAction", "ViewActSizeAction", "ViewZoomFitAction",
        "ViewCenterAction", "ZoomSlider"}},
      {"ViewToolbar",
       "View",
       Qt::RightToolBarArea,
       false,
       false,
       {"ViewArrHorzAction", "ViewArrResAction", "ViewArrVertAction", "QuickCompareBtn"}},
      {"ComprToolbar", "Compression", Qt::BottomToolBarArea, false, true, {"ComprPanel"}},
      // Beside the compression panel, so that the two take the height of one.
      {"PrefiltToolbar",
       "Image Prefiltering",
       Qt::BottomToolBarArea,
       false,
       true,
       {"PrefiltPanel"}},
      // A row of its own below them; it starts hidden, and New watermark brings it up.
      {"OverlayToolbar",
       "Overlay / Watermark",
       Qt::BottomToolBarArea,
       true,
       true,
       {"OverlayPanel"}},
      // A row of its own: beside the compression panels its sliders would be folded away.
      {"CorrectionToolbar",
       "Correct / Edit",
       Qt::BottomToolBarArea,
       true,
       true,
       {"CorrectionPanel"}},
  };
  // Returns the same static list on every call.
  return toolbars;
}

// The rows of panel toolbars in the bottom dock. Unfolding a panel folds the panels of the other
// rows, so that only the panel the user works with takes height from the pictures.
int PanelRow(std::string_view toolbar) {
  // Example: unfolding CorrectionToolbar (row 2) folds the compression and prefilter panels (row
  // 0) and the overlay panel (row 1). Unfolding ComprToolbar leaves PrefiltToolbar as it is,
  // because both are row 0. Unknown names count as row 0.
  if (toolbar == "OverlayToolbar") return 1;
  if (toolbar == "CorrectionToolbar") return 2;
  return 0;  // the compression and prefilter panels, side by side
}
// The toolbars FoldOtherPanelRows goes through. Each must be a Panel toolbar, because only those
// get the collapse button that CollapseButton looks up.
constexpr std::array<const char*, 4> kPanelToolbars = {"ComprToolbar", "PrefiltToolbar",
                                                       "OverlayToolbar", "CorrectionToolbar"};

// View > Toolbars: one check item per toolbar, in this order.
constexpr std::pair<const char*, const char*> kToolbarItems[] = {
    {"FileToolbar", "&File"},
    {"EditToolbar", "&Edit"},
    {"ModeToolbar", "&Mode"},
    {"SelToolbar", "&Selection"},
    {"ToolsToolbar", "&Tools"},
    {"ZoomToolbar", "&Zoom"},
    {"ViewToolbar", "&View"},
    {"WindowToolbar", "&Window"},
    {"OptionsToolbar", "&Options"},
    {"ControlsToolbar", "&Controls"},
    {"FiltersToolbar", "Fi&lters"},
    {"ComprToolbar", "Com&pression"},
    {"OverlayToolbar", "Wate&rmark"},
    {"CorrectionToolbar", "Correctio&n"},
    {"PrefiltToolbar", "&Image Prefiltering"},
};

// The pop-up menu of every toolbar, and the image windows' pop-up menu (before its units).
const std::vector<const char*> kToolbarMenu = {"ViewLargeButtonsAction",
                                               "ViewShowTipsAction",
                                               "ViewFlatBtnsAction",
                                               "ViewHighlightAction",
                                               "-",
                                               "OptPrefsAction"};
// The final separator divides these commands from the File Size Units submenu that ShowImageMenu
// appends after them.
const std::vector<const char*> kImageMenu = {"EditApplyAction",
                                             "EditCompressAction",
                                             "EditStopAction",
                                             "-",
                                             "FileSaveAsAction",
                                             "FileCloseAction",
                                             "-",
                                             "FileMailAction",
                                             "FileSysMenuAction",
                                             "-",
                                             "EditCropAction",
                                             "ModifyRedEyesAction",
                                             "EditResizeAction",
                                             "-",
                                             "ViewZoomFitAction",
                                             "ViewActSizeAction",
                                             "-",
                                             "ViewInfoAction",
                                             "-"};

// Correct > Prefiltering, in menu order: the number of each prefilter and its item.
constexpr std::array<std::pair<int, const char*>, kPrefilterButtons> kPrefilterItems = {{
    {1, "&Unsharp Masking"},
    {2, "&Luma Equalizing"},
    {4, "&Range Equalizing"},
    {5, "&Smoothing"},
    {3, "&Noise Removing"},
}};

}  // namespace

// The titles decide the order of the menu bar. Each row's Menu path starts with one of them.
std::span<const char* const> TMainForm::MenuTitles() { return kMenuTitles; }

// Each row's Menu is a path of menu titles separated by "/", naming the menu or submenu the item
// joins. Rows appear in table order within their menu, and MenuSeparator rows place the
// separators. Handler receives the main form and the item's checked state; only checkable rows
// make use of the latter.
std::span<const TCommandDef> TMainForm::CommandTable() {
  using M = TMainForm;
  // Built once and kept for the program's life. In C++ the designated initialisers of each row
  // must follow TCommandDef's declaration order, so the fields keep one order in every row.
  static const TCommandDef rows[] = {
      // --- File
      {.Name = "FileOpenAction",
       .Caption = "&Open...",
       .Shortcut = "Ctrl+O",
       .Hint = "Open|Opens a picture in a new image window",
       .Icon = "document-open",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileOpen(); },
       .Available = OutsideInteractiveBatch},
      // The interactive batch's steps; shown only while one runs. Next shares F2 with Save As,
      // which is hidden and off meanwhile.
      {.Name = "FileIBPNextAction",
       .Caption = "Next",
       .Shortcut = "F2",
       .Hint = "Next|Save the current image, load the next image from the batch",
       .Icon = "go-next",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.InteractiveBatchNext(true); },
       .Available = CanGoNext},
      {.Name = "FileIBPSkipAction",
       .Caption = "Skip",
       .Shortcut = "F3",
       .Hint = "Skip|Close the current image without saving, open the next image from the batch",
       .Icon = "media-skip-forward",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.InteractiveBatchNext(false); },
       .Available = CanSkip},
      MenuSeparator("&File"),
      MenuSeparator("&File/&Load Profile"),
      {.Name = "FileLoadProfileAction",
       .Caption = "Load &From...",
       .Shortcut = "Ctrl+Shift+O",
       .Hint = "Load Profile|Loads a compression profile into the active image",
       .Icon = "qvl-profile-load",
       .Menu = "&File/&Load Profile",
       .Handler = [](M& m, bool) { m.FileLoadProfile(); },
       .Available = rule::Compression},
      {.Name = "FileSaveProfileAction",
       .Caption = "Sa&ve Profile...",
       .Shortcut = "Ctrl+Shift+S",
       .Hint = "Save Profile|Saves the active image's parameters as a compression profile",
       .Icon = "qvl-profile-save",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileSaveProfile(); },
       .Available = rule::Compression},
      MenuSeparator("&File"),
      {.Name = "FileSaveAction",
       .Caption = "&Save",
       .Shortcut = "Ctrl+S",
       .Hint = "Save|Saves the result under the name the picture was opened with",
       .Icon = "document-save",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileSave(); },
       .Available = CanSave},
      {.Name = "FileSaveAsAction",
       .Caption = "Save &As...",
       .Shortcut = "F2",
       .Hint = "Save As|Saves the result under a new name",
       .Icon = "document-save-as",
       .Menu = "&File",
       .Handler = [](M& m, bool) { OnActive(m, [&m](TImageForm& form) { m.FileSaveAs(form); }); },
       .Available = CanSave},
      {.Name = "FileSaveToWebAction",
       .Caption = "Save to &Web...",
       .Hint = "Save to Web|Uploads the result to a photo hosting or photo sharing service",
       .Icon = "qvl-save-to-web",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileSaveToWeb(); },
       .Available = CanSave},
      {.Name = "FileExportBMPAction",
       .Caption = "Windows &Bitmap (BMP)",
       .Hint = "Export as BMP|Writes the source picture as a Windows bitmap file",
       .Icon = "qvl-export-bitmap",
       .Menu = "&File/&Export To",
       .Handler = [](M& m, bool) { m.FileExportBMP(); },
       .Available = rule::Image},
      {.Name = "FileIBPStopAction",
       .Caption = "Stop",
       .Hint = "Stop|Stops the current batch processing",
       .Icon = "process-stop",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.InteractiveBatchStop(); },
       .Available = [](const TCommandState& s) { return s.InteractiveBatch; }},
      MenuSeparator("&File"),
      {.Name = "FileBatchProcAction",
       .Caption = "Batch Processing...",
       .Shortcut = "Ctrl+M",
       .Hint = "Batch Processing|Applies a compression profile to many pictures at once",
       .Icon = "qvl-batch",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileBatchProc(); },
       .Available = OutsideInteractiveBatch},
      MenuSeparator("&File"),
      {.Name = "EditCompressAction",
       .Caption = "Com&press",
       .Shortcut = "Ctrl+P",
       .Hint = "Compress|Compresses the active image now",
       .Icon = "qvl-compress",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.EditCompress(); },
       .Available = [](const TCommandState& s) { return s.Compression && !s.Busy; }},
      {.Name = "EditStopAction",
       .Caption = "Stop",
       .Shortcut = "Shift+P",
       .Hint = "Stop|Stops the running compression",
       .Icon = "process-stop",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.EditCompress(); },
       .Available = [](const TCommandState& s) { return s.Busy; }},
      {.Name = "FileCloseAction",
       .Caption = "&Close",
       .Shortcut = "Ctrl+F4",
       .Hint = "Close|Closes the active image window",
       .Icon = "window-close",
       .Menu = "&File",
       .Handler =
           [](M& m, bool) {
             // Uses the MDI area's current sub-window and closes that frame; when there is none,
             // nothing happens.
             if (QMdiSubWindow* window = m.mdi_->currentSubWindow()) window->close();
           },
       .Available = [](const TCommandState& s) { return s.Image && !s.InteractiveBatch; }},
      MenuSeparator("&File"),
      {.Name = "FileSelSourceAction",
       .Caption = "Select So&urce...",
       .Hint = "Select Source|Chooses the scanner or camera that Acquire reads from",
       .Icon = "qvl-scanner-select",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileSelSource(); }},
      {.Name = "FileAcquireAction",
       .Caption = "Ac&quire...",
       .Hint = "Acquire|Scans a picture into a new image window",
       .Icon = "qvl-scanner-acquire",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileAcquire(); },
       .Available = OutsideInteractiveBatch},
      {.Name = "FileMailAction",
       .Caption = "&Mail Image",
       .Shortcut = "Shift+M",
       .Hint = "Mail Image|Mail the compressed image",
       .Icon = "mail-send",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileMail(); },
       .Available = CanSave},
      {.Name = "FileSysMenuAction",
       .Caption = "System Menu",
       .Shortcut = "Ctrl+Alt+S",
       .Hint = "System Menu|Displays the context menu",
       .Icon = "qvl-open-with",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.FileSysMenu(); },
       .Available = CanSave},
      MenuSeparator("&File"),
      {.Name = "FileExitAction",
       .Caption = "E&xit",
       .Hint = "Exit|Closes the program",
       .Icon = "application-exit",
       .Menu = "&File",
       .Handler = [](M& m, bool) { m.close(); }},

      // --- Edit
      {.Name = "EditUndoAction",
       .Caption = "&Undo",
       .Shortcut = "Ctrl+Z",
       .Hint = "Undo|Takes back the last change of the modifications, selections or watermarks",
       .Icon = "edit-undo",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.EditUndo(false); },
       .Available = [](const TCommandState& s) { return s.CanUndo && !s.Lossless && !s.Closing; }},
      {.Name = "EditRedoAction",
       .Caption = "&Redo",
       .Shortcut = "Ctrl+Shift+Z",
       .Hint = "Redo|Makes the change taken back by Undo again",
       .Icon = "edit-redo",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.EditUndo(true); },
       .Available = [](const TCommandState& s) { return s.CanRedo && !s.Lossless && !s.Closing; }},
      MenuSeparator("&Edit"),
      {.Name = "ModifyRot90RAction",
       .Caption = "Clockwise",
       .Hint = "Rotate Clockwise|Rotates the picture 90 degrees clockwise",
       .Icon = "object-rotate-right",
       .Menu = "&Edit/Ro&tate",
       .Handler = [](M& m, bool) { m.RotateImage(kRotateClockwise); },
       .Available = CanRotate},
      {.Name = "ModifyRot90LAction",
       .Caption = "Counter-clockwise",
       .Hint = "Rotate Counter-clockwise|Rotates the picture 90 degrees counter-clockwise",
       .Icon = "object-rotate-left",
       .Menu = "&Edit/Ro&tate",
       .Handler = [](M& m, bool) { m.RotateImage(kRotateCounterClockwise); },
       .Available = CanRotate},
      {.Name = "ModifyRot180Action",
       .Caption = "180\u00b0",
       .Hint = "Rotate 180\u00b0|Turns the picture upside down",
       .Icon = "qvl-rotate-180",
       .Menu = "&Edit/Ro&tate",
       .Handler = [](M& m, bool) { m.RotateImage(kRotateHalf); },
       .Available = CanRotate},
      {.Name = "EditCropAction",
       .Caption = "Cro&p...",
       .Shortcut = "Ctrl+Shift+X",
       .Hint = "Crop|Cuts the picture to a frame",
       .Icon = "qvl-crop",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModCrop); },
       .Available = CanEditGeometry},
      {.Name = "ModifyRedEyesAction",
       .Caption = "Remove Re&d Eyes...",
       .Shortcut = "Ctrl+E",
       .Hint = "Remove Red Eyes|Corrects the red eyes you click",
       .Icon = "qvl-red-eye",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModRedEyes); },
       .Available = CanEditGeometry},
      MenuSeparator("&Edit"),
      {.Name = "EditApplyAction",
       .Caption = "&Apply",
       .Hint = "Apply|Applies the pending correction to the source picture",
       .Icon = "qvl-apply",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.EditApply(); },
       .Available = CanApply},
      // Resizing: the resize window and the quick resize open the resampled picture in a new
      // window; the resolution window sets the output resolution.
      {.Name = "EditResizeAction",
       .Caption = "Re&size...",
       .Shortcut = "Shift+S",
       .Hint = "Resize|Resamples the picture to a new size in a new image window",
       .Icon = "qvl-resize",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.EditResize(); },
       .Available = CanResize},
      {.Name = "ModifyQuickResizeAction",
       .Caption = "&Quick Resize",
       .Hint = "Quick Resize|Reduces the picture to a maximum size in a new image window",
       .Icon = "qvl-quick-resize",
       .Menu = "&Correct",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModQuickResize); },
       .Available = [](const TCommandState& s) { return s.Image && !s.Lossless; }},
      {.Name = "OptDPIAction",
       .Caption = "Resolution...",
       .Hint = "Resolution|The output resolution in dots per inch",
       .Icon = "qvl-resolution",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.OptResolution(); },
       .Available = rule::Compression},
      MenuSeparator("&Edit"),
      {.Name = "EditCopyAction",
       .Caption = "&Copy",
       .Shortcut = "Ctrl+C",
       .Hint = "Copy|Copies the source picture to the clipboard",
       .Icon = "edit-copy",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { OnActive(m, [](TImageForm& form) { form.CopyToClipboard(); }); },
       .Available = rule::Image},
      {.Name = "EditPasteAction",
       .Caption = "Paste as New &Image",
       .Shortcut = "Ctrl+V",
       .Hint = "Paste|Opens the picture on the clipboard in a new image window",
       .Icon = "edit-paste",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.PasteImage(); },
       .Available = [](const TCommandState& s) { return s.ClipboardImage && !s.InteractiveBatch; }},
      MenuSeparator("&Edit"),
      {.Name = "EditNewWtrmkAction",
       .Caption = "New",
       .Hint = "New watermark|Adds a text or picture watermark to the active image",
       .Icon = "qvl-watermark-new",
       .Menu = "&Edit/&Watermark",
       .Handler = [](M& m, bool) { m.EditNewWatermark(); },
       .Available = rule::CompressionNotLossless},
      {.Name = "EditDelWtrmkAction",
       .Caption = "Delete",
       .Hint = "Delete watermark|Deletes the current watermark of the active image",
       .Icon = "qvl-watermark-delete",
       .Menu = "&Edit/&Watermark",
       .Handler = [](M& m, bool) { m.EditDeleteWatermark(); },
       .Available =
           [](const TCommandState& s) { return rule::CompressionNotLossless(s) && s.HasOverlays; }},
      {.Name = "EditCommentAction",
       .Caption = "Co&mment...",
       .Shortcut = "Alt+T",
       .Hint = "Comment|Views and edits the text comments of the result",
       .Icon = "qvl-comment",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.EditComment(); },
       .Available = rule::Compression},
      {.Name = "EditProfileAction",
       .Caption = "&Edit Profile...",
       .Shortcut = "Alt+P",
       .Hint = "Edit Profile|Reviews the active image's parameters and which of them a profile "
               "applies",
       .Icon = "qvl-profile-edit",
       .Menu = "&Edit",
       .Handler = [](M& m, bool) { m.EditProfile(); },
       .Available = rule::Compression},

      // --- Correct: each opens its panel of the correction toolbar in the Correction mode.
      {.Name = "ModifyColorsAction",
       .Caption = "Color &Levels...",
       .Shortcut = "Ctrl+L",
       .Hint = "Color Levels|Corrects the red, green and blue levels",
       .Icon = "qvl-color-levels",
       .Menu = "&Correct",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModColorLevels); },
       .Available = CanCorrect},
      {.Name = "ModifyBrightAction",
       .Caption = "Brightness...",
       .Hint = "Brightness|Makes the picture lighter or darker",
       .Icon = "qvl-brightness",
       .Menu = "&Correct",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModBrightness); },
       .Available = CanCorrect},
      {.Name = "ModifySaturAction",
       .Caption = "Saturation...",
       .Hint = "Saturation|Makes the colours stronger or paler",
       .Icon = "qvl-saturation",
       .Menu = "&Correct",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModSaturation); },
       .Available = CanCorrect},
      {.Name = "ModifyTemperAction",
       .Caption = "Temperature...",
       .Hint = "Temperature|Makes the picture warmer or cooler",
       .Icon = "qvl-temperature",
       .Menu = "&Correct",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModTemperature); },
       .Available = CanCorrect},
      {.Name = "ModifySharpAction",
       .Caption = "Sharpness...",
       .Hint = "Sharpness|Sharpens or blurs the picture",
       .Icon = "qvl-sharpness",
       .Menu = "&Correct",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModSharpness); },
       .Available = CanCorrect},
      {.Name = "ModifyContrastAction",
       .Caption = "Contrast...",
       .Hint = "Contrast|Spreads the tones of the picture or draws them together",
       .Icon = "qvl-contrast",
       .Menu = "&Correct",
       .Handler = [](M& m, bool) { m.ModifyCommand(kModContrast); },
       .Available = CanCorrect},
      MenuSeparator("&Correct"),

      // --- Mode
      {.Name = "ModeCorrectionAction",
       .Caption = "Image Co&rrection",
       .Shortcut = "F12",
       .Hint = "Correction|Source and result before and after corrections",
       .Icon = "qvl-mode-correction",
       .Group = "InterfaceMode",
       .Menu = "&Mode",
       .Handler = [](M& m, bool) { m.SetInterfaceMode(kModeCorrection); },
       .Available = rule::Image},
      {.Name = "ModeCompressionAction",
       .Caption = "Image Compressio&n",
       .Hint = "Compression|The compression controls",
       .Icon = "qvl-mode-compression",
       .Check = TCheck::On,
       .Group = "InterfaceMode",
       .Menu = "&Mode",
       .Handler = [](M& m, bool) { m.SetInterfaceMode(kModeCompression); },
       .Available = rule::Image},
      MenuSeparator("&Mode"),
      {.Name = "ModeFreeComprAction",
       .Caption = "Free",
       .Shortcut = "Ctrl+F3",
       .Hint = "Free|Every compression parameter can be set",
       .Icon = "qvl-mode-free",
       .Check = TCheck::On,
       .Group = "CompressionMode",
       .Menu = "&Mode/Com&pression",
       .Handler = [](M& m, bool) { m.SetCompressionMode(kModeFree); },
       .Available = rule::Compression},
      {.Name = "ModeOriginalComprAction",
       .Caption = "Original",
       .Shortcut = "Ctrl+F2",
       .Hint = "Original|Compresses with the source's own quality",
       .Icon = "qvl-mode-original",
       .Group = "CompressionMode",
       .Menu = "&Mode/Com&pression",
       .Handler = [](M& m, bool) { m.SetCompressionMode(kModeOriginal); },
       .Available = rule::Compression},
      {.Name = "ModeLosslessComprAction",
       .Caption = "Lossless",
       .Shortcut = "Ctrl+F1",
       .Hint = "Lossless|Keeps the source JPEG's data without a new loss",
       .Icon = "qvl-mode-lossless",
       .Group = "CompressionMode",
       .Menu = "&Mode/Com&pression",
       .Handler = [](M& m, bool) { m.SetCompressionMode(kModeLossless); },
       .Available = [](const TCommandState& s) { return s.Compression && s.LosslessAllowed; }},
      {.Name = "OptToolMoveAction",
       .Caption = "&Move",
       .Hint = "Move|Drag the picture to look around",
       .Icon = "qvl-tool-move",
       .Check = TCheck::On,
       .Group = "Tool",
       .Menu = "&Mode/&Tool",
       .Handler = [](M& m, bool) { m.SetTool(kToolMove); },
       .Available = rule::Compression},
      {.Name = "OptToolSelAction",
       .Caption = "&Selection",
       .Hint =
           "Selection|Draw the areas that selective compression treats with levels of their own",
       .Icon = "qvl-tool-select",
       .Group = "Tool",
       .Menu = "&Mode/&Tool",
       .Handler = [](M& m, bool) { m.PickSelectionTool(); },
       .Available = rule::CompressionNotLossless},
      {.Name = "OptToolZoomAction",
       .Caption = "&Zoom",
       .Hint = "Zoom|Hold the left button to zoom in, the right one to zoom out",
       .Icon = "qvl-tool-zoom",
       .Group = "Tool",
       .Menu = "&Mode/&Tool",
       .Handler = [](M& m, bool) { m.SetTool(kToolZoom); },
       .Available = rule::Compression},
      // --- Selection: the shape of new areas and the drawn areas themselves
      {.Name = "SelRectAction",
       .Caption = "&Rectangular",
       .Hint = "Rectangular|New selected areas are rectangles",
       .Icon = "qvl-select-rectangle",
       .Check = TCheck::On,
       .Group = "SelShape",
       .Menu = "&Mode/&Selection",
       .Handler = [](M& m, bool) { m.SetSelectionShape(kSelRectangle); },
       .Available = rule::CompressionNotLossless},
      {.Name = "SelElliptAction",
       .Caption = "&Elliptic",
       .Hint = "Elliptic|New selected areas are ellipses",
       .Icon = "qvl-select-ellipse",
       .Group = "SelShape",
       .Menu = "&Mode/&Selection",
       .Handler = [](M& m, bool) { m.SetSelectionShape(kSelEllipse); },
       .Available = rule::CompressionNotLossless},
      {.Name = "SelPolyAction",
       .Caption = "&Polygonal",
       .Hint = "Polygonal|New selected areas are polygons: click the corners, right-click to close",
       .Icon = "qvl-select-polygon",
       .Group = "SelShape",
       .Menu = "&Mode/&Selection",
       .Handler = [](M& m, bool) { m.SetSelectionShape(kSelPolygon); },
       .Available = rule::CompressionNotLossless},
      MenuSeparator("&Mode/&Selection"),
      {.Name = "SelDelAction",
       .Caption = "&Delete",
       .Shortcut = "Ctrl+D",
       .Hint = "Delete|Deletes the last selected area",
       .Icon = "qvl-selection-delete",
       .Menu = "&Mode/&Selection",
       .Handler = [](M& m, bool) { m.DeleteSelections(false); },
       .Available = CanEditSelections},
      {.Name = "SelDelAllAction",
       .Caption = "Delete &All",
       .Shortcut = "Ctrl+Alt+D",
       .Hint = "Delete All|Deletes every selected area",
       .Icon = "qvl-selection-delete-all",
       .Menu = "&Mode/&Selection",
       .Handler = [](M& m, bool) { m.DeleteSelections(true); },
       .Available = CanEditSelections},
      {.Name = "SelHideAction",
       .Caption = "&Hide All",
       .Hint = "Hide All|Hides or shows the selected areas; hidden areas still count",
       .Icon = "qvl-selection-hide",
       .Check = TCheck::Off,
       .Menu = "&Mode/&Selection",
       .Handler = [](M& m, bool on) { m.HideSelections(on); },
       .Available = CanEditSelections},
      {.Name = "OptEqAdjAction",
       .Caption = "&Adjustment",
       .Hint = "Adjustment|The equalizer adjusts the luma level",
       .Icon = "qvl-equalizer-adjust",
       .Check = TCheck::On,
       .Group = "Equalizer",
       .Menu = "&Mode/&Equalizer",
       .Handler = [](M& m, bool) { m.compr_->SetFullControl(false); },
       .Available = rule::CompressionFree},
      {.Name = "OptEqFullAction",
       .Caption = "&Full Control",
       .Hint = "Full Control|The equalizer alone sets the luma level",
       .Icon = "qvl-equalizer-full",
       .Group = "Equalizer",
       .Menu = "&Mode/&Equalizer",
       .Handler = [](M& m, bool) { m.compr_->SetFullControl(true); },
       .Available = rule::CompressionFree},
      {.Name = "OptCompAutAction",
       .Caption = "&Options change (automatically)",
       .Hint = "Automatic|Recompresses a moment after each change",
       .Icon = "qvl-compress-auto",
       .Check = TCheck::On,
       .Group = "Trigger",
       .Menu = "&Mode/Compress &on",
       .Handler = [](M& m, bool) { m.autoTrigger_ = true; },
       .Available = rule::Compression},
      {.Name = "OptCompCmdAction",
       .Caption = "&Command",
       .Hint = "By command|Recompresses only with the Compress command",
       .Icon = "qvl-compress-command",
       .Group = "Trigger",
       .Menu = "&Mode/Compress &on",
       .Handler = [](M& m, bool) { m.autoTrigger_ = false; },
       .Available = rule::Compression},

      // --- Options
      {.Name = "OptHoldTargetAction",
       .Caption = "Hold Target Value",
       .Shortcut = "Ctrl+T",
       .Hint = "Hold Target|Searches the levels that reach the target value",
       .Icon = "qvl-target-hold",
       .Check = TCheck::Off,
       .Menu = "&Options",
       .Handler = [](M& m, bool on) { m.compr_->SetHoldTarget(on); },
       .Available = rule::CompressionFree},
      {.Name = "OptTargetSizeAction",
       .Caption = "File &Size",
       .Hint = "File size|The target is a file size in kilobytes",
       .Icon = "qvl-target-size",
       .Check = TCheck::On,
       .Group = "TargetUnit",
       .Menu = "&Options/Target &Value",
       .Handler = [](M& m, bool) { m.compr_->SetTargetUnit(kTargetSize); },
       .Available = rule::CompressionFree},
      {.Name = "OptTargetRatioAction",
       .Caption = "Compression &Ratio",
       .Hint = "Compression ratio|The target is a compression ratio",
       .Icon = "qvl-target-ratio",
       .Group = "TargetUnit",
       .Menu = "&Options/Target &Value",
       .Handler = [](M& m, bool) { m.compr_->SetTargetUnit(kTargetRatio); },
       .Available = rule::CompressionFree},
      {.Name = "OptTargetQualityAction",
       .Caption = "&Quality Score",
       .Hint = "Quality score|The target is the smallest file whose quality score reaches the "
               "value (100: no visible loss)",
       .Icon = "qvl-target-quality",
       .Group = "TargetUnit",
       .Menu = "&Options/Target &Value",
       .Handler = [](M& m, bool) { m.compr_->SetTargetUnit(kTargetQuality); },
       .Available = rule::CompressionFree},
      {.Name = "OptCommProfileAction",
       .Caption = "Common Profile",
       .Hint = "Common Profile|All open images share the same compression parameters",
       .Icon = "qvl-common-profile",
       .Check = TCheck::Off,
       .Menu = "&Options",
       .Handler = [](M& m, bool on) { m.SetCommonProfile(on); },
       .Available = [](const TCommandState& s) { return s.Compression && !s.InteractiveBatch; }},
      MenuSeparator("&Options"),
      {.Name = "OptPlainAction",
       .Caption = "&Plain",
       .Hint = "Plain|The whole picture is compressed with the base levels",
       .Icon = "qvl-compress-plain",
       .Check = TCheck::On,
       .Group = "Selective",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.compr_->SetSelective(false); },
       .Available = rule::CompressionFree},
      {.Name = "OptSelAction",
       .Caption = "&Selective",
       .Hint = "Selective|Selected areas are compressed with levels of their own",
       .Icon = "qvl-compress-selective",
       .Group = "Selective",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.PickSelectionTool(); },
       .Available = rule::CompressionFree},
      MenuSeparator("&Options"),
      {.Name = "OptOptAction",
       .Caption = "&Optimized",
       .Hint = "Optimized|Optimized (sequential) output",
       .Icon = "qvl-optimized",
       .Check = TCheck::On,
       .Group = "Progressive",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.compr_->SetProgressive(false); },
       .Available = rule::CompressionNotLossless},
      {.Name = "OptProgAction",
       .Caption = "P&rogressive (Web)",
       .Hint = "Progressive|Progressive output, shown coarse first while loading",
       .Icon = "qvl-progressive",
       .Group = "Progressive",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.compr_->SetProgressive(true); },
       .Available = rule::CompressionNotLossless},
      {.Name = "OptRateDistAction",
       .Caption = "Rate-&Distortion Optimization",
       .Hint = "Rate-distortion optimization|Each block takes the values that cost the fewest "
               "bytes for the least loss (slower)",
       .Icon = "qvl-rate-distortion",
       .Check = TCheck::Off,
       .Menu = "&Options",
       .Handler = [](M& m, bool on) { m.compr_->SetRateDistortion(on); },
       .Available = rule::CompressionNotLossless},
      MenuSeparator("&Options"),
      {.Name = "OptColorAction",
       .Caption = "&True Color (24 bit)",
       .Hint = "True Color|Colour output",
       .Icon = "qvl-true-color",
       .Check = TCheck::On,
       .Group = "Color",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.compr_->SetGrayscale(false); },
       .Available = rule::CompressionNotLossless},
      {.Name = "OptGrayAction",
       .Caption = "&Gray Scale (8 bit)",
       .Hint = "Gray Scale|Grey-scale output",
       .Icon = "qvl-grayscale",
       .Group = "Color",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.compr_->SetGrayscale(true); },
       .Available = rule::CompressionNotLossless},
      {.Name = "OptPrecNormAction",
       .Caption = "&Normal (2 Luma : 1 Chroma)",
       .Hint = "Normal precision|Colours at half resolution",
       .Icon = "qvl-precision-normal",
       .Check = TCheck::On,
       .Group = "Precision",
       .Menu = "&Options/Pre&cision",
       .Handler = [](M& m, bool) { m.compr_->SetPrecision(0); },
       .Available = CanSetPrecision},
      {.Name = "OptPrecHighAction",
       .Caption = "&High (2 Luma : 2 Chroma)",
       .Hint = "High precision|Colours at full resolution",
       .Icon = "qvl-precision-high",
       .Group = "Precision",
       .Menu = "&Options/Pre&cision",
       .Handler = [](M& m, bool) { m.compr_->SetPrecision(1); },
       .Available = CanSetPrecision},
      {.Name = "OptPrecLowAction",
       .Caption = "&Low (1 Luma : 2 Chroma)",
       .Hint = "Low precision|Brightness detail at half the resolution, colours at full: "
               "smaller files, softer detail",
       .Icon = "qvl-precision-low",
       .Group = "Precision",
       .Menu = "&Options/Pre&cision",
       .Handler = [](M& m, bool) { m.compr_->SetPrecision(2); },
       .Available = CanSetPrecision},
      {.Name = "OptKeepEXIFAction",
       .Caption = "Keep E&XIF data",
       .Hint = "Keep EXIF|The result keeps the camera's EXIF data",
       .Icon = "qvl-keep-exif",
       .Check = TCheck::On,
       .Menu = "&Options/&Advanced",
       .Handler = [](M& m, bool on) { m.SetKeepMaskBit(kKeepExifBit, on); },
       .Available = rule::Compression},
      {.Name = "OptKeepCommAction",
       .Caption = "Keep &text comments",
       .Hint = "Keep comments|The result keeps the source's text comments",
       .Icon = "qvl-keep-comments",
       .Check = TCheck::On,
       .Menu = "&Options/&Advanced",
       .Handler = [](M& m, bool on) { m.SetKeepMaskBit(kKeepCommentBit, on); },
       .Available = rule::Compression},
      {.Name = "OptMetadataAction",
       .Caption = "Keep meta&data...",
       .Hint = "Keep metadata|Chooses which JPEG segments of the source the result keeps",
       .Icon = "qvl-metadata",
       .Menu = "&Options/&Advanced",
       .Handler = [](M& m, bool) { m.EditMetadata(); },
       .Available = rule::Compression},
      MenuSeparator("&Options/&Advanced"),
      {.Name = "EditAutoRotateAction",
       .Caption = "Auto-rotate",
       .Hint = "Auto-rotate|Turns pictures upright from the orientation their camera recorded",
       .Icon = "qvl-auto-rotate",
       .Check = TCheck::On,
       .Menu = "&Options/&Advanced",
       .Handler = [](M& m, bool on) { m.SetAutoRotate(on); },
       .Available = rule::Compression},
      MenuSeparator("&Options/&Advanced"),
      {.Name = "OptIntMarksAction",
       .Caption = "&Integrity marks...",
       .Hint = "Integrity marks|Restart markers that let a damaged file be decoded again",
       .Icon = "qvl-restart-markers",
       .Menu = "&Options/&Advanced",
       .Handler = [](M& m, bool) { m.EditIntegrityMarks(); },
       .Available = rule::Compression},
      {.Name = "OptMaxOptAction",
       .Caption = "&Maximum optimization",
       .Hint = "Maximum optimization|Optimized coding tables: smaller files",
       .Icon = "qvl-max-optimization",
       .Check = TCheck::On,
       .Menu = "&Options/&Advanced",
       .Handler = [](M& m, bool on) { m.SetMaximumOptimization(on); },
       .Available = rule::Compression},
      {.Name = "OptKeepDateAction",
       .Caption = "Keep original &file date",
       .Hint = "Keep file date|Saved results get the source file's date",
       .Icon = "qvl-keep-file-date",
       .Check = TCheck::On,
       .Menu = "&Options/&Advanced",
       .Handler = [](M& m, bool on) { m.SetKeepFileDate(on); },
       .Available = rule::Compression},
      MenuSeparator("&Options"),
      {.Name = "OptResetAction",
       .Caption = "Reset",
       .Hint = "Reset|Resets all compression options to their defaults",
       .Icon = "qvl-reset",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.ResetOptions(); },
       .Available = rule::CompressionFree},
      MenuSeparator("&Options"),
      {.Name = "OptPrefsAction",
       .Caption = "Program Preferences...",
       .Shortcut = "Alt+A",
       .Hint = "Preferences|Program-wide preferences",
       .Icon = "preferences-system",
       .Menu = "&Options",
       .Handler = [](M& m, bool) { m.ShowPreferences(); }},

      // --- View
      {.Name = "ViewZoomInAction",
       .Caption = "Zoom &In",
       .Shortcut = "Ctrl+Up",
       .Hint = "Zoom In|Next larger zoom step",
       .Icon = "zoom-in",
       .Menu = "&View",
       .Handler = [](M& m, bool) { OnActive(m, [](TImageForm& form) { form.Views().ZoomIn(); }); },
       .Available = [](const TCommandState& s) { return s.Image && CanZoomIn(s.Zoom); }},
      {.Name = "ViewZoomOutAction",
       .Caption = "Zoom &Out",
       .Shortcut = "Ctrl+Down",
       .Hint = "Zoom Out|Next smaller zoom step",
       .Icon = "zoom-out",
       .Menu = "&View",
       .Handler = [](M& m, bool) { OnActive(m, [](TImageForm& form) { form.Views().ZoomOut(); }); },
       .Available = [](const TCommandState& s) { return s.Image && CanZoomOut(s.Zoom); }},
      {.Name = "ViewActSizeAction",
       .Caption = "&Actual size",
       .Shortcut = "Ctrl+1",
       .Hint = "Actual size|Zoom 100 %",
       .Icon = "zoom-original",
       .Menu = "&View",
       .Handler = [](M& m,
                     bool) { OnActive(m, [](TImageForm& form) { form.Views().SetZoom(100); }); },
       .Available = [](const TCommandState& s) { return s.Image && s.Zoom != 100; }},
      {.Name = "ViewZoomFitAction",
       .Caption = "Zoom to &Fit",
       .Shortcut = "Ctrl+Ins",
       .Hint = "Zoom to Fit|Shows the whole picture",
       .Icon = "zoom-fit-best",
       .Menu = "&View",
       .Handler = [](M& m, bool) { OnActive(m, [](TImageForm& form) { form.Fit(); }); },
       .Available = [](const TCommandState& s) { return s.Image && s.Zoom != s.FitZoom; }},
      {.Name = "ViewCenterAction",
       .Caption = "&Center",
       .Shortcut = "Ctrl+Home",
       .Hint = "Center|Scrolls to the middle of the picture",
       .Icon = "qvl-center",
       .Menu = "&View",
       .Handler =
           [](M& m, bool) {
             // The point is given as fractions of the picture's width and height, so (0.5, 0.5) is
             // its middle whatever its size.
             OnActive(m, [](TImageForm& form) { form.Views().CentreOn(QPointF(0.5, 0.5)); });
           },
       .Available = rule::Image},
      MenuSeparator("&View"),
      {.Name = "ViewArrHorzAction",
       .Caption = "Arrange &Horizontally",
       .Shortcut = "Alt+S",
       .Hint = "Side by side|Source and result side by side",
       .Icon = "qvl-arrange-side-by-side",
       .Check = TCheck::On,
       .Group = "Arrangement",
       .Menu = "&View",
       .Handler = [](M& m, bool) { m.SetArrangement(kArrangeHorizontal); },
       .Available = rule::Image},
      {.Name = "ViewArrVertAction",
       .Caption = "Arrange &Vertically",
       .Shortcut = "Alt+B",
       .Hint = "Above|The source above the result",
       .Icon = "qvl-arrange-above",
       .Group = "Arrangement",
       .Menu = "&View",
       .Handler = [](M& m, bool) { m.SetArrangement(kArrangeVertical); },
       .Available = rule::Image},
      {.Name = "ViewArrResAction",
       .Caption = "&Result only",
       .Shortcut = "Alt+R",
       .Hint = "Result only|Shows the result alone",
       .Icon = "qvl-arrange-result-only",
       .Group = "Arrangement",
       .Menu = "&View",
       .Handler = [](M& m, bool) { m.SetArrangement(kArrangeResultOnly); },
       .Available = rule::Image},
      MenuSeparator("&View"),
      {.Name = "ViewInfoAction",
       .Caption = "Image I&nformation",
       .Shortcut = "Shift+I",
       .Hint = "Image Information|File facts, histogram and EXIF data of the active image",
       .Icon = "document-properties",
       .Menu = "&View",
       .Handler = [](M& m, bool) { m.ShowImageInformation(); },
       .Available = [](const TCommandState& s) { return s.Image && s.ReadyResult; }},
      MenuSeparator("&View"),
      {.Name = "ViewLargeButtonsAction",
       .Caption = "&Large Buttons",
       .Hint = "Large Buttons|Larger toolbar buttons",
       .Icon = "qvl-large-buttons",
       .Check = TCheck::Off,
       .Menu = "&View/&Toolbars/Options",
       .Handler =
           [](M& m, bool on) {
             // The setting is stored before ApplyToolbarLooks runs, so the looks are built from
             // the new value. Show Tips below only stores its value.
             m.settings_.Options.LargeButtons = on;
             m.ApplyToolbarLooks();
           }},
      {.Name = "ViewShowTipsAction",
       .Caption = "Show &Tips",
       .Hint = "Show Tips|Shows tool tips",
       .Icon = "qvl-show-tips",
       .Check = TCheck::On,
       .Menu = "&View/&Toolbars/Options",
       .Handler = [](M& m, bool on) { m.settings_.Options.ShowTips = on; }},
      {.Name = "ViewFlatBtnsAction",
       .Caption = "&Flat Buttons",
       .Hint = "Flat Buttons|Toolbar buttons without borders",
       .Icon = "qvl-flat-buttons",
       .Check = TCheck::Off,
       .Menu = "&View/&Toolbars/Options",
       .Handler =
           [](M& m, bool on) {
             // Same order as Large Buttons: store the setting first, then reapply the looks.
             m.settings_.Options.FlatButtons = on;
             m.ApplyToolbarLooks();
           }},
      {.Name = "ViewHighlightAction",
       .Caption = "H&ighlight Pressed Buttons",
       .Hint = "Highlight|Pressed toolbar buttons are highlighted",
       .Icon = "qvl-highlight-buttons",
       .Check = TCheck::Off,
       .Menu = "&View/&Toolbars/Options",
       .Handler =
           [](M& m, bool on) {
             // Same order as Large Buttons: store the setting first, then reapply the looks.
             m.settings_.Options.HiliteButtons = on;
             m.ApplyToolbarLooks();
           }},

      // --- Window
      {.Name = "WindowCascadeAction",
       .Caption = "&Cascade",
       .Hint = "Cascade|Cascades the image windows",
       .Icon = "qvl-window-cascade",
       .Menu = "&Window",
       .Handler = [](M& m, bool) { m.CascadeWindows(); },
       .Available = rule::Image},
      {.Name = "WindowTileHorizontalAction",
       .Caption = "Tile &Horizontally",
       .Hint = "Tile Horizontally|The image windows one above the other",
       .Icon = "qvl-window-tile-horizontal",
       .Menu = "&Window",
       .Handler = [](M& m, bool) { m.TileWindows(true); },
       .Available = rule::Image},
      {.Name = "WindowTileVerticalAction",
       .Caption = "Tile &Vertically",
       .Hint = "Tile Vertically|The image windows side by side",
       .Icon = "qvl-window-tile-vertical",
       .Menu = "&Window",
       .Handler = [](M& m, bool) { m.TileWindows(false); },
       .Available = rule::Image},
      {.Name = "WindowMinimizeAllAction",
       .Caption = "&Minimize All",
       .Hint = "Minimize All|Minimizes all image windows",
       .Icon = "qvl-window-minimize-all",
       .Menu = "&Window",
       .Handler =
           [](M& m, bool) {
             // Every sub-window is minimized, not just the current one, so the rule only needs
             // some picture to be open.
             for (QMdiSubWindow* window : m.mdi_->subWindowList()) window->showMinimized();
           },
       .Available = rule::Image},
      MenuSeparator("&Window"),
      {.Name = "WindowDuplAction",
       .Caption = "&Duplicate",
       .Shortcut = "Shift+D",
       .Hint = "Duplicate|Opens a copy of the active image window",
       .Icon = "qvl-window-duplicate",
       .Menu = "&Window",
       .Handler = [](M& m,
                     bool) { OnActive(m, [&m](TImageForm& form) { m.DuplicateImage(form); }); },
       .Available = [](const TCommandState& s) { return s.Image && !s.InteractiveBatch; }},
      {.Name = "WindowFitAction",
       .Caption = "&Fit to image",
       .Shortcut = "Ctrl+W",
       .Hint = "Fit to image|Sizes the window to its picture",
       .Icon = "qvl-window-fit",
       .Menu = "&Window",
       .Handler = [](M& m, bool) { m.WindowFit(); },
       .Available = rule::Image},

      // --- Help
      {.Name = "HelpContentsAction",
       .Caption = "&Contents...",
       .Shortcut = "F1",
       .Hint = "Help|Opens the help pages",
       .Icon = "help-contents",
       .Menu = "&Help",
       .Handler = [](M& m, bool) { m.ShowHelp(kHelpContents); }},
      MenuSeparator("&Help"),
      {.Name = "HelpSupportAction",
       .Caption = "&Support...",
       .Hint = "Support|Writes to the support address for help with a problem",
       .Icon = "mail-send",
       .Menu = "&Help",
       .Handler = [](M& m, bool) { m.WriteToAddress(TContactAddress::kSupport); }},
      {.Name = "HelpFeedbackAction",
       .Caption = "&Feedback...",
       .Hint = "Feedback|Tells the makers of %s what you think of it",
       .Icon = "qvl-comment",
       .Menu = "&Help",
       .Handler = [](M& m, bool) { m.WriteToAddress(TContactAddress::kFeedback); }},
      {.Name = "HelpTellFriendsAction",
       .Caption = "T&ell My Friends...",
       .Hint = "Tell My Friends|Starts an e-mail telling your friends about %s",
       .Icon = "mail-send",
       .Menu = "&Help",
       .Handler = [](M& m, bool) { m.WriteToAddress(TContactAddress::kFriends); }},
      {.Name = "HelpWebSiteAction",
       .Caption = "&Web Site...",
       .Hint = "Web Site|Opens the %s web site",
       .Icon = "qvl-save-to-web",
       .Menu = "&Help",
       .Handler = [](M& m, bool) { m.OpenWebSite(); }},
      MenuSeparator("&Help"),
      {.Name = "HelpAboutAction",
       .Caption = "&About...",
       .Hint = "About|About the program",
       .Icon = "help-about",
       .Menu = "&Help",
       .Handler = [](M& m, bool) { m.ShowAbout(); }},
  };
  return rows;
}

// The command set turns the table into actions and menus under the given titles, and each trigger
// is routed back to its row's Handler with the checked state. It must be created before
// CreateToolbars and CompleteMenus, which both look commands up in commands_.
void TMainForm::CreateCommands() {
  commands_ = new TCommandSet(
      *this, CommandTable(), MenuTitles(),
      [this](const TCommandDef& row, bool checked) { row.Handler(*this, checked); });
}

// Builds the toolbars in Toolbars() order, filling each from its Items.
void TMainForm::CreateToolbars() {
  for (const TToolbarDef& def : Toolbars()) {
    // The break goes in before the toolbar is added, so this toolbar starts the new row instead of
    // ending the previous one.
    if (def.NewRow) addToolBarBreak(def.Dock);
    auto* toolbar = new QToolBar(QString::fromLatin1(def.Caption), this);
    // The object name is how Toolbar() finds it, how its position is saved, and the stem of its
    // collapse button's name.
    toolbar->setObjectName(QString::fromLatin1(def.Name));
    toolbar->setFloatable(true);
    toolbar->setMovable(true);
    addToolBar(def.Dock, toolbar);
    if (def.Hidden) toolbar->hide();
    // The fold button is added before the panel's items, so it stays first in the toolbar, ahead
    // of what it hides.
    if (def.Panel) AddPanelCollapser(*toolbar);
    // Each item is tried first as a separator, then as a command and then as a child widget with
    // that object name. A name matching none of these throws out_of_range, so a misspelt item
    // stops the program at start-up instead of silently leaving a gap.
    for (const char* item : def.Items) {
      if (std::string_view(item) == "-") {
        toolbar->addSeparator();
      } else if (commands_->Has(item)) {
        toolbar->addAction(commands_->Action(item));
      } else if (auto* widget = findChild<QWidget*>(QString::fromLatin1(item))) {
        toolbar->addWidget(widget);
      } else {
        throw std::out_of_range(std::string("No command or control ") + item);
      }
    }
    // Only button toolbars are collected, following the Panel field's rule that the toolbar looks
    // leave panels alone.
    if (!def.Panel) buttonToolbars_.append(toolbar);
  }
  // The zoom slider stands upright while its toolbar is docked left or right.
  connect(Toolbar("ZoomToolbar"), &QToolBar::orientationChanged, ZoomSlider,
          [this](Qt::Orientation orientation) {
            // The slider follows the toolbar's orientation. When upright, its inverted appearance
            // puts the minimum at the top.
            ZoomSlider->setOrientation(orientation);
            ZoomSlider->setInvertedAppearance(orientation == Qt::Vertical);
          });
}

// Adds a checkable fold button and a hidden title label to a panel toolbar. The button is named
// after the toolbar plus "CollapseBtn", the name CollapseButton looks up. Checked means folded.
void TMainForm::AddPanelCollapser(QToolBar& toolbar) {
  auto* button = new QToolButton(&toolbar);
  button->setObjectName(toolbar.objectName() + QStringLiteral("CollapseBtn"));
  button->setCheckable(true);
  button->setArrowType(Qt::DownArrow);
  button->setToolTip(QStringLiteral("Fold or unfold this panel"));
  button->setStatusTip(
      QStringLiteral("Folds the panel down to its title, leaving more room for the pictures"));
  toolbar.addWidget(button);
  // In a QToolBar a widget is shown or hidden through the action addWidget returns, so that action
  // is kept and hidden rather than the label itself.
  QAction* title = toolbar.addWidget(new QLabel(toolbar.windowTitle(), &toolbar));
  title->setVisible(false);
  // Folded, the toolbar shows only the button and its title; the panel's own items hide.
  connect(button, &QToolButton::toggled, &toolbar, [&toolbar, button, title](bool folded) {
    button->setArrowType(folded ? Qt::UpArrow : Qt::DownArrow);
    title->setVisible(folded);
    // The button's own action is recognised by its widget, because the action addWidget returned
    // for it was not kept. Separators and every panel widget hide and show along with the folding.
    for (QAction* item : toolbar.actions()) {
      const auto* widget = qobject_cast<QWidget*>(toolbar.widgetForAction(item));
      if (item != title && widget != button) item->setVisible(!folded);
    }
  });
  // Runs only on unfolding a visible toolbar. The folds it causes emit toggled(true), which this
  // handler ignores, so no chain of folding results.
  connect(button, &QToolButton::toggled, this, [this, &toolbar](bool folded) {
    if (!folded && toolbar.isVisible()) FoldOtherPanelRows(toolbar.objectName().toStdString());
  });
}

// Folds every panel in another row; panels in the same row, the unfolded one among them, stay as
// they are. Example: unfolding OverlayToolbar folds ComprToolbar, PrefiltToolbar and
// CorrectionToolbar.
void TMainForm::FoldOtherPanelRows(std::string_view unfolded) {
  for (const char* name : kPanelToolbars) {
    if (PanelRow(name) != PanelRow(unfolded)) SetPanelCollapsed(name, true);
  }
}

// Throws out_of_range both for an unknown toolbar (via Toolbar) and for a button toolbar, which
// has no collapse button.
QToolButton* TMainForm::CollapseButton(std::string_view toolbar) const {
  const QToolBar* bar = Toolbar(toolbar);
  auto* button = bar->findChild<QToolButton*>(bar->objectName() + QStringLiteral("CollapseBtn"));
  if (button == nullptr) throw std::out_of_range("No panel toolbar " + std::string(toolbar));
  return button;
}

// The check state of the fold button is the folded state.
bool TMainForm::PanelCollapsed(std::string_view toolbar) const {
  return CollapseButton(toolbar)->isChecked();
}

// setChecked emits toggled only when the state changes, so folding by code runs the same handlers
// as a click, and repeating a state does nothing.
void TMainForm::SetPanelCollapsed(std::string_view toolbar, bool collapsed) {
  CollapseButton(toolbar)->setChecked(collapsed);
}

// The name is converted with an explicit length, because a string_view need not end in a zero
// byte.
QToolBar* TMainForm::Toolbar(std::string_view name) const {
  auto* toolbar =
      findChild<QToolBar*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (toolbar == nullptr) throw std::out_of_range("No toolbar " + std::string(name));
  return toolbar;
}

// Must run after CreateCommands and CreateToolbars: it adds items to menus the command set made
// and uses the toolbars' own toggle actions.
void TMainForm::CompleteMenus() {
  QMenu* prefiltering = commands_->Menu("&Correct/Pre&filtering");
  // The items go in menu order, but each is stored by its prefilter number. Example: "&Noise
  // Removing" is the fifth item, and with number 3 it lands in prefilterItems_[2].
  for (const auto& [number, caption] : kPrefilterItems) {
    QAction* item = prefiltering->addAction(QString::fromLatin1(caption));
    item->setCheckable(true);
    item->setStatusTip(QStringLiteral("Turns this prefilter on or off for the current area"));
    // Checking an item makes its number the active prefilter; unchecking it sets 0. Either way the
    // prefilter toolbar is shown. The init-capture copies the number into the lambda.
    connect(item, &QAction::triggered, this, [this, number = number](bool on) {
      compr_->SetActivePrefilter(on ? number : 0);
      Toolbar("PrefiltToolbar")->show();
    });
    // Indexed by number - 1, so the numbers 1 to 5 fill slots 0 to 4 whatever the menu order.
    prefilterItems_[static_cast<std::size_t>(number - 1)] = item;
  }

  QMenu* toolbars = commands_->Menu("&View/&Toolbars");
  toolbars->addSeparator();
  for (const auto& [name, caption] : kToolbarItems) {
    // The toolbar's own toggle action is used, so the check mark follows the toolbar however it is
    // shown or hidden; only its caption is changed.
    QAction* toggle = Toolbar(name)->toggleViewAction();
    toggle->setText(QString::fromLatin1(caption));
    toolbars->addAction(toggle);
  }

  // The window list is rebuilt each time the menu opens, so it always matches the open
  // sub-windows.
  connect(commands_->Menu("&Window"), &QMenu::aboutToShow, this, &TMainForm::UpdateWindowMenu);
}

// The Window menu ends with the list of image windows.
void TMainForm::UpdateWindowMenu() {
  // Removes only the items added by the previous rebuild (separator and window entries); the
  // table's Window commands stay.
  qDeleteAll(windowItems_);
  windowItems_.clear();
  QMenu* menu = commands_->Menu("&Window");
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  // The separator is added only when there are windows to list, and it is kept in windowItems_ so
  // that the next rebuild deletes it too.
  if (!windows.isEmpty()) windowItems_.append(menu->addSeparator());
  int number = 1;
  for (QMdiSubWindow* window : windows) {
    // The number becomes the item's mnemonic. Example: the first window reads "&1 title"; from the
    // tenth on, the mnemonic is only the number's first digit.
    QAction* entry =
        menu->addAction(QStringLiteral("&%1 %2").arg(number++).arg(window->windowTitle()));
    entry->setCheckable(true);
    // Exactly one entry is checked, the current sub-window, or none when no window is current.
    entry->setChecked(window == mdi_->currentSubWindow());
    connect(entry, &QAction::triggered, this, [this, window] { mdi_->setActiveSubWindow(window); });
    windowItems_.append(entry);
  }
}

// Fills a pop-up from a name list in which "-" stands for a separator, sharing the table's actions
// so that their state and handlers are the same as in the menu bar.
void TMainForm::AddCommands(QMenu& menu, const std::vector<const char*>& names) const {
  for (const char* name : names) {
    if (std::string_view(name) == "-") {
      menu.addSeparator();
    } else {
      menu.addAction(commands_->Action(name));
    }
  }
}

// QMainWindow calls this for the toolbar area's context menu and takes ownership of the returned
// menu; its Help item opens the toolbar topic rather than the contents.
QMenu* TMainForm::createPopupMenu() {
  auto* menu = new QMenu(this);
  AddCommands(*menu, kToolbarMenu);
  connect(menu->addAction(QStringLiteral("&Help...")), &QAction::triggered, this,
          [this] { ShowHelp(kHelpToolbars); });
  return menu;
}

void TMainForm::ShowImageMenu(TImageForm* form, const QPoint& at) {
  // The zoom tool's right button zooms out instead.
  if (form->ZoomAnimating() || form->Tool() == kToolZoom) return;
  // A right press that finished a polygon, or came while an area is drawn, belongs to the tool.
  if (form->Selections().BlocksImageMenu()) return;
  // The menu lives on the stack: exec blocks until it closes, and the unit actions and their
  // connections go with it.
  QMenu menu(this);
  AddCommands(menu, kImageMenu);
  QMenu* units = menu.addMenu(QStringLiteral("&File Size Units"));
  // Read once for the check marks; the handlers read the current options again when triggered.
  const int infoOptions = settings_.Options.ImageInfoOptions;
  struct TUnitItem {
    const char* Caption;
    int Set;
    int Clear;
    bool Checked;
  };
  // Each item sets one bit and clears another. Bytes sets nothing and clears the kilobyte bit, so
  // Bytes and KBytes share one bit. Each download time clears the other time's bit, so at most one
  // time is chosen.
  const std::array<TUnitItem, 4> items = {
      TUnitItem{"&Bytes", 0, kInfoKilobytes, (infoOptions & kInfoKilobytes) == 0},
      {"&KBytes", kInfoKilobytes, 0, (infoOptions & kInfoKilobytes) != 0},
      {"Download Time at &28.8 Kbit", kInfoTime288, kInfoTime56, (infoOptions & kInfoTime288) != 0},
      {"Download Time at &56 KBit", kInfoTime56, kInfoTime288, (infoOptions & kInfoTime56) != 0}};
  for (const TUnitItem& item : items) {
    QAction* action = units->addAction(QString::fromLatin1(item.Caption));
    action->setCheckable(true);
    action->setChecked(item.Checked);
    // Only the time items can be unchecked into "off"; picking Bytes or KBytes always takes
    // effect.
    const bool isTime = item.Set == kInfoTime288 || item.Set == kInfoTime56;
    connect(action, &QAction::triggered, this, [this, item, isTime](bool checked) {
      int value = settings_.Options.ImageInfoOptions & ~item.Clear;
      // Bytes and KBytes exclude each other; a download time can also be switched off.
      value = isTime && !checked ? value & ~item.Set : value | item.Set;
      // The options are kept in one byte, so the combined flags are stored back as std::uint8_t.
      settings_.Options.ImageInfoOptions = static_cast<std::uint8_t>(value);
      // The units are a program-wide option, so every open image window refreshes its status, not
      // only the one clicked.
      for (TImageForm* image : ImageForms()) image->RefreshStatus();
    });
  }
  menu.addSeparator();
  connect(menu.addAction(QStringLiteral("&Help...")), &QAction::triggered, this,
          [this] { ShowHelp(kHelpContents); });
  // `at` is in the image window's coordinates; the menu needs a screen position.
  menu.exec(form->mapToGlobal(at));
}

}  // namespace qvl
