// CommandSet: commands defined once each, as rows of a table (TCommandDef: name, caption,
// shortcut, hint, icon, check mark and group, menu, handler, availability rule), and
// TCommandSet, which turns the rows into actions and a menu bar, puts them on toolbars and
// pop-up menus by name, and enables them by their rules.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace qvl {

class TMainForm;

// What the availability rules look at: the active image window and the main window's state.
struct TCommandState {
  bool Image = false;        // an image window is active
  bool Compression = false;  // ... and the main window is in the Compression interface mode
  bool Free = false;         // its compression mode is Free
  bool Lossless = false;     // ... or Lossless
  bool Grayscale = false;
  bool Busy = false;                // it compresses, decodes or resamples
  bool JustOpened = false;          // it was opened in this idle pass
  bool Closing = false;             // it is being closed
  bool InteractiveBatch = false;    // an interactive batch runs (with or without a window)
  bool ReadyResult = false;         // it holds a ready result with JPEG bytes
  bool LosslessAllowed = false;     // a JPEG source whose modifications permit Lossless
  bool ClipboardImage = false;      // the clipboard holds a picture
  bool ToolMarks = false;           // its crop frame or red-eye marks wait for Apply
  bool RedEyeMarks = false;         // its red-eye tool holds a mark
  bool Selections = false;          // it has drawn areas (selection units)
  bool CanUndo = false;             // its edits can be stepped back ...
  bool CanRedo = false;             // ... or forward again
  bool HasOverlays = false;         // its image holds a watermark
  bool CorrectionPending = false;   // a tone correction with a value other than 0 waits
  bool PreviewUpToDate = false;     // ... and its preview shows the current values
  bool QuickResizeApplies = false;  // the chosen quick resize would reduce its picture
  int Zoom = 100;
  int FitZoom = 100;  // the zoom at which its picture fits the window
};

using TAvailability = bool (*)(const TCommandState& state);

// The rules most commands share; a row may also give a rule of its own.
namespace rule {
constexpr bool Always(const TCommandState&) { return true; }
constexpr bool Image(const TCommandState& s) { return s.Image; }
constexpr bool Compression(const TCommandState& s) { return s.Compression; }
constexpr bool CompressionNotLossless(const TCommandState& s) {
  return s.Compression && !s.Lossless;
}
constexpr bool CompressionFree(const TCommandState& s) { return s.Compression && s.Free; }
}  // namespace rule

// A command's check mark: none, or a check mark that starts clear or set.
enum class TCheck : std::uint8_t { None, Off, On };

// Runs a command; `checked` is its check mark after the click.
using TCommandHandler = void (*)(TMainForm& main, bool checked);

struct TCommandDef {
  const char* Name = nullptr;  // e.g. "FileOpenAction"; none makes the row a menu separator
  const char* Caption = "";    // with "&" before the access key
  const char* Shortcut = "";   // portable key text, e.g. "Ctrl+O"; empty for none
  const char* Hint = "";       // "short|long": tool tip | status bar text
  const char* Icon = "";       // icon name (share/icons/README.md); see CommandIcons.h
  TCheck Check = TCheck::None;
  const char* Group =
      nullptr;            // commands of one group exclude each other (a check mark is implied)
  const char* Menu = "";  // the menu it sits in, as a path: "&Options/Pre&cision"
  TCommandHandler Handler = nullptr;
  TAvailability Available = rule::Always;

  bool IsSeparator() const { return Name == nullptr; }
};

// A separator in the menu `menu` at this place of the table.
constexpr TCommandDef MenuSeparator(const char* menu) { return {.Menu = menu}; }

// The actions of a window's commands, its menu bar, and their enabled state.
class TCommandSet : public QObject {
  Q_OBJECT
 public:
  using TRun = std::function<void(const TCommandDef& row, bool checked)>;

  // Makes one action per row on `window` and fills its menu bar: `menus` are the top-level
  // menus in order; the rows go into their menus in table order, and a submenu appears where a
  // row first names it. Triggering a command calls `run` with its row. The rows must outlive
  // the set.
  TCommandSet(QMainWindow& window, std::span<const TCommandDef> rows,
              std::span<const char* const> menus, TRun run);

  std::span<const TCommandDef> Rows() const { return rows_; }
  bool Has(std::string_view name) const;
  // The action of a row; throws std::out_of_range for a name that is no row.
  QAction* Action(std::string_view name) const;
  // The menu at `path` ("&View/&Toolbars"), made at the end of its parent when missing.
  QMenu* Menu(std::string_view path);

  // Enables every command by its row's rule.
  void Refresh(const TCommandState& state) const;

 private:
  QAction* MakeAction(const TCommandDef& row);

  QMainWindow& window_;
  QMenuBar* menuBar_;
  std::span<const TCommandDef> rows_;
  TRun run_;
  std::map<std::string, QAction*, std::less<>> actions_;
  std::map<std::string, QMenu*, std::less<>> menus_;
  std::map<std::string, QActionGroup*, std::less<>> groups_;
};

}  // namespace qvl
