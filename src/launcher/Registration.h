// Registration: what ties the launcher to the installing user: the program's path in the
// program's settings ("EXEPATH") and the handler of vantrel: links in the user's desktop entries,
// with reading that path back for a start.
#pragma once

#include <optional>
#include <string>

namespace vantrel {

inline constexpr char kExePathKey[] = "EXEPATH";
// The stored path is read into 1024 bytes with its terminating zero; a longer one is not used.
inline constexpr std::size_t kExePathBufferBytes = 1024;
inline constexpr char kHandlerMimeType[] = "x-scheme-handler/vantrel";
inline constexpr char kHandlerEntryName[] = "vantrel-open.desktop";

// The program to start: "EXEPATH" in the settings file's root group, nullopt when the file or
// the value is missing, the value is not a plain text or not an absolute path, or it takes 1024
// bytes or more.
std::optional<std::string> RegisteredProgram();

// The desktop entry that makes `handlerPath` (absolute) the opener of vantrel: links.
std::string HandlerDesktopEntry(const std::string& handlerPath);

// Writes "EXEPATH" = `program` and registers `handler` as the user's opener of vantrel: links
// (its desktop entry, then "xdg-mime default", or the user's mimeapps.list when xdg-mime is not
// installed). Both paths must be absolute. Returns a VANTREL_* result.
int RegisterForUser(const std::string& program, const std::string& handler);

// Removes "EXEPATH", the handler's desktop entry and the user's default opener of vantrel: links
// when that is the handler. Returns a VANTREL_* result.
int UnregisterForUser();

}  // namespace vantrel
