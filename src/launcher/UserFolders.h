// UserFolders: where the launcher finds the program's settings file and where it registers the
// link handler, following the desktop's base-directory rules as the settings store does.
#pragma once

#include <filesystem>

namespace vantrel {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path ConfigHome();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path DataHome();

// The program's settings file: "Tolvenard/QVL.ini" in the configuration folder.
std::filesystem::path SettingsFilePath();
// The user's default applications: "mimeapps.list" in the configuration folder.
std::filesystem::path MimeAppsListPath();
// The user's entry for the link handler: "applications/vantrel-open.desktop" in the data folder.
std::filesystem::path HandlerEntryPath();

}  // namespace vantrel
