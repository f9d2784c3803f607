#include "Registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "IniFile.h"
#include "IniText.h"
#include "ProcessStart.h"
#include "UserFolders.h"
#include "Vantrel.h"

namespace vantrel {

namespace {

// The mimeapps.list groups that may name the handler for the link type.
constexpr const char* kMimeAppsGroups[] = {"Default Applications", "Added Associations"};

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool IsUsablePath(const std::string& path) {
  return !path.empty() && path.front() == '/' && path.find_first_of("\n\r") == std::string::npos;
}

// `path` as one argument of a desktop entry's Exec key: quoted, with the characters special
// inside quotes escaped and '%' doubled; then, since the key's value is itself an escaped
// string, every backslash is doubled once more.
std::string ExecArgument(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// Makes the handler's entry the user's default opener of the link type: through xdg-mime, which
// knows each desktop's own way, or in the user's mimeapps.list when it is not installed or fails.
bool MakeDefaultOpener() {
  if (RunTool("xdg-mime", {"default", kHandlerEntryName, kHandlerMimeType}) == 0) return true;
  return EditIniFile(MimeAppsListPath(), TIniDialect::KeyFile, kMimeAppsGroups[0], kHandlerMimeType,
                     std::string(kHandlerEntryName));
}

// `list` (entries separated by ';') without the handler's entry; nullopt when nothing is left.
std::optional<std::string> WithoutHandlerEntry(std::string_view list) {
  std::string kept;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(';'), list.size());
    const std::string_view entry = list.substr(0, end);
    if (!entry.empty() && entry != kHandlerEntryName) kept.append(entry).append(";");
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

bool ForgetDefaultOpener() {
  const std::optional<std::string> text = ReadTextFile(MimeAppsListPath());
  if (!text) return false;
  for (const char* group : kMimeAppsGroups) {
    const std::optional<std::string> openers =
        FindIniValue(*text, TIniDialect::KeyFile, group, kHandlerMimeType);
    if (!openers || openers->find(kHandlerEntryName) == std::string::npos) continue;
    if (!EditIniFile(MimeAppsListPath(), TIniDialect::KeyFile, group, kHandlerMimeType,
                     WithoutHandlerEntry(*openers))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> RegisteredProgram() {
  const std::optional<std::string> text = ReadTextFile(SettingsFilePath());
  if (!text) return std::nullopt;
  const std::optional<std::string> raw =
      FindIniValue(*text, TIniDialect::SettingsStore, "", kExePathKey);
  if (!raw) return std::nullopt;
  std::optional<std::string> path = DecodeSettingsText(*raw);
  // Only an absolute path names a program: a relative one would run whatever lies at that
  // place in the working folder of the process that hosts the launcher.
  if (!path || !path->starts_with('/') || path->size() >= kExePathBufferBytes ||
      path->find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return path;
}

std::string HandlerDesktopEntry(const std::string& handlerPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quenvale Link Handler\n"
         "Comment=Opens vantrel: links in Quenvale\n"
         "Exec=" +
         ExecArgument(handlerPath) +
         " %u\n"
         "Icon=quenvale\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         kHandlerMimeType + ";\n";
}

int RegisterForUser(const std::string& program, const std::string& handler) {
  if (!IsUsablePath(program) || program.size() >= kExePathBufferBytes ||
      !IsExecutableFile(program)) {
    return VANTREL_E_PROGRAM;
  }
  if (!IsUsablePath(handler) || !IsExecutableFile(handler)) return VANTREL_E_HANDLER;
  if (!EditIniFile(SettingsFilePath(), TIniDialect::SettingsStore, "", kExePathKey,
                   EncodeSettingsText(program))) {
    return VANTREL_E_SETTINGS;
  }
  if (!ReplaceFile(HandlerEntryPath(), HandlerDesktopEntry(handler)) || !MakeDefaultOpener()) {
    return VANTREL_E_HANDLER;
  }
  return VANTREL_OK;
}

int UnregisterForUser() {
  if (!EditIniFile(SettingsFilePath(), TIniDialect::SettingsStore, "", kExePathKey, std::nullopt)) {
    return VANTREL_E_SETTINGS;
  }
  if (::unlink(HandlerEntryPath().c_str()) != 0 && errno != ENOENT) return VANTREL_E_HANDLER;
  return ForgetDefaultOpener() ? VANTREL_OK : VANTREL_E_HANDLER;
}

}  // namespace vantrel
