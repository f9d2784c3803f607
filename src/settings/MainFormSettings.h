// MainFormSettings: everything the main window keeps between runs — the preferences and last
// batch options, the start counter, panel visibility, toolbar positions, window placement and
// the file dialogs' folders — read at start and written at exit in the order the store expects.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "base/ProgramOptions.h"

class QSettings;

namespace qvl {

// Pictures kept in the File menu's list of recent files.
inline constexpr int kMaxRecentFiles = 8;

// Interactive starts counted before the first-starts flag clears.
inline constexpr std::int32_t kFirstStarts = 3;

struct TMainFormSettings {
  ProgramOptions Options;
  TSavedBatchOptions Batch;
  std::int32_t StartCounter = 0;  // as read; the exit writes one more while FirstStarts()
  bool EqualizerVisible = true;
  bool TabsVisible = true;
  // The compression and prefilter panels folded down to their title strips.
  bool ComprCollapsed = false;
  bool PrefiltCollapsed = false;
  bool OverlayCollapsed = false;
  // Toolbar positions (the toolkit's own state); read only while SaveToolbarsPos holds.
  QByteArray ToolbarState;
  bool Maximized = false;
  // On reading: the saved position and size when the preferences restore them. On writing:
  // the window's bounds, given only while it is neither maximised nor minimised.
  std::optional<QPoint> Position;
  std::optional<QSize> Size;
  QString OpenDir;
  QString SaveDir;
  QString ExportDir;
  QStringList RecentOpenDirs;
  QStringList RecentSaveDirs;
  QStringList RecentFiles;  // pictures opened last, newest first
  std::int32_t FileDialogOptions = 0;

  bool FirstStarts() const { return StartCounter < kFirstStarts; }
};

// Reads everything in the order of the window's start; `position` and `size` are the window's
// designed placement, taken for saved bounds that are missing. A value that cannot be read ends
// the read there: what was read stays, the rest keeps its defaults.
TMainFormSettings ReadMainFormSettings(QSettings& store, QPoint position, QSize size);
// Writes everything in the order of the window's exit and flushes the store. A value that
// cannot be written ends the write there.
void WriteMainFormSettings(QSettings& store, const TMainFormSettings& settings);

}  // namespace qvl
