#include "settings/MainFormSettings.h"

#include <QSettings>
#include <exception>
#include <string>

#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"

namespace qvl {

namespace {

namespace key = settingkey;

// The toolkit's toolbar state lives under this name in the "Toolbars" group.
constexpr char kToolbarStateKey[] = "State";

QString ReadText(QSettings& store, std::string_view name, const QString& fallback = {}) {
  return QString::fromStdString(ReadStringSetting(store, name, fallback.toStdString()));
}

void WriteText(QSettings& store, std::string_view name, const QString& text) {
  WriteStringSetting(store, name, text.toStdString());
}

// "RecentOpenDir1", "RecentOpenDir2", ... until a value is empty or missing.
QStringList ReadRecentDirs(QSettings& store, const char* prefix) {
  QStringList dirs;
  for (int n = 1;; ++n) {
    const QString dir = ReadText(store, std::string(prefix) + std::to_string(n));
    if (dir.isEmpty()) break;
    dirs.append(dir);
  }
  return dirs;
}

// The non-empty folders numbered from 1 without gaps; values numbered beyond stay.
void WriteRecentDirs(QSettings& store, const char* prefix, const QStringList& dirs) {
  int n = 0;
  for (const QString& dir : dirs) {
    if (!dir.isEmpty()) WriteText(store, std::string(prefix) + std::to_string(++n), dir);
  }
}

void ReadPlacement(QSettings& store, QPoint position, QSize size, TMainFormSettings& s) {
  const ProgramOptions& o = s.Options;
  // The first start (nothing saved yet) is maximised; later ones start as the user left it.
  s.Maximized = o.SaveWindowSize && ReadBoolSetting(store, key::MainFormMaximized, o.DefaultsOnly);
  // Saved bounds count only once settings have been saved, and only the parts asked for.
  if (s.Maximized || o.DefaultsOnly) return;
  if (o.SaveWindowPos) {
    s.Position = QPoint(ReadIntSetting(store, key::MainFormLeft, position.x()),
                        ReadIntSetting(store, key::MainFormTop, position.y()));
  }
  if (o.SaveWindowSize) {
    s.Size = QSize(ReadIntSetting(store, key::MainFormWidth, size.width()),
                   ReadIntSetting(store, key::MainFormHeight, size.height()));
  }
}

}  // namespace

TMainFormSettings ReadMainFormSettings(QSettings& store, QPoint position, QSize size) {
  TMainFormSettings s;
  try {
    ReadProgramOptions(store, s.Options, s.Batch);
    s.StartCounter = ReadIntSetting(store, key::StartCtr, 0);
    s.EqualizerVisible = ReadBoolSetting(store, key::ComprEqVisible, true);
    s.TabsVisible = ReadBoolSetting(store, key::ComprTabVisible, true);
    s.ComprCollapsed = ReadBoolSetting(store, key::ComprPanelCollapsed, false);
    s.PrefiltCollapsed = ReadBoolSetting(store, key::PrefiltPanelCollapsed, false);
    s.OverlayCollapsed = ReadBoolSetting(store, key::OverlayPanelCollapsed, false);
    if (s.Options.SaveToolbarsPos) {
      store.beginGroup(QString::fromLatin1(key::Toolbars));
      s.ToolbarState = store.value(QString::fromLatin1(kToolbarStateKey)).toByteArray();
      store.endGroup();
    }
    ReadPlacement(store, position, size, s);
    s.OpenDir = ReadText(store, key::OpenDir);
    s.SaveDir = ReadText(store, key::SaveDir);
    s.ExportDir = ReadText(store, key::ExportDir, s.SaveDir);
    s.RecentOpenDirs = ReadRecentDirs(store, key::RecentOpenDir);
    s.RecentSaveDirs = ReadRecentDirs(store, key::RecentSaveDir);
    s.RecentFiles = ReadRecentDirs(store, key::RecentFile).mid(0, kMaxRecentFiles);
    s.FileDialogOptions = ReadIntSetting(store, key::FileDialogOptions, 0);
  } catch (const std::exception&) {
    // A store that cannot be read further leaves the defaults.
  }
  return s;
}

void WriteMainFormSettings(QSettings& store, const TMainFormSettings& s) {
  try {
    WriteProgramOptions(store, s.Options, s.Batch);
    store.beginGroup(QString::fromLatin1(key::Toolbars));
    store.setValue(QString::fromLatin1(kToolbarStateKey), s.ToolbarState);
    store.endGroup();
    WriteBoolSetting(store, key::MainFormMaximized, s.Maximized);
    if (s.FirstStarts()) WriteIntSetting(store, key::StartCtr, s.StartCounter + 1);
    WriteBoolSetting(store, key::ComprEqVisible, s.EqualizerVisible);
    WriteBoolSetting(store, key::ComprTabVisible, s.TabsVisible);
    WriteBoolSetting(store, key::ComprPanelCollapsed, s.ComprCollapsed);
    WriteBoolSetting(store, key::PrefiltPanelCollapsed, s.PrefiltCollapsed);
    WriteBoolSetting(store, key::OverlayPanelCollapsed, s.OverlayCollapsed);
    if (s.Position) {
      WriteIntSetting(store, key::MainFormTop, s.Position->y());
      WriteIntSetting(store, key::MainFormLeft, s.Position->x());
    }
    if (s.Size) {
      WriteIntSetting(store, key::MainFormWidth, s.Size->width());
      WriteIntSetting(store, key::MainFormHeight, s.Size->height());
    }
    WriteText(store, key::OpenDir, s.OpenDir);
    WriteText(store, key::SaveDir, s.SaveDir);
    WriteText(store, key::ExportDir, s.ExportDir);
    WriteRecentDirs(store, key::RecentOpenDir, s.RecentOpenDirs);
    WriteRecentDirs(store, key::RecentSaveDir, s.RecentSaveDirs);
    WriteRecentDirs(store, key::RecentFile, s.RecentFiles);
    // The list ends at the first empty value, so a shorter list leaves no old entry behind.
    WriteText(store, std::string(key::RecentFile) + std::to_string(s.RecentFiles.size() + 1), {});
    WriteIntSetting(store, key::FileDialogOptions, s.FileDialogOptions);
    store.sync();
  } catch (const std::exception&) {
    // Settings that cannot be written are lost; the program still closes.
  }
}

}  // namespace qvl
