/*
 * Finds the user's configuration and data folders from XDG_CONFIG_HOME and XDG_DATA_HOME, each
 * taken only when it holds an absolute path, and otherwise from the home folder. The three file
 * paths are rebuilt from those folders on every call, so a changed environment takes effect on the
 * next call.
 */
#include "UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vantrel {

namespace {

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the password database's entry for the real user, and then
  // to "/".
  if (home != nullptr && *home != '\0') return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

std::filesystem::path BaseFolder(const char* variable, const std::filesystem::path& fallback) {
  const char* value = std::getenv(variable);
  // A relative value, such as "config", is ignored as if unset.
  if (value != nullptr && std::filesystem::path(value).is_absolute()) return value;
  return HomeFolder() / fallback;
}

}  // namespace

std::filesystem::path ConfigHome() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path DataHome() {
  return BaseFolder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::filesystem::path SettingsFilePath() { return ConfigHome() / "Tolvenard" / "QVL.ini"; }

std::filesystem::path MimeAppsListPath() { return ConfigHome() / "mimeapps.list"; }

std::filesystem::path HandlerEntryPath() {
  return DataHome() / "applications" / "vantrel-open.desktop";
}

}  // namespace vantrel
