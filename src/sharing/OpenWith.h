// OpenWith: the desktop's programs that open a kind of file (GIO application info) and starting
// one of them with a file, for handing a result to another program.
#pragma once

#include <string>
#include <vector>

namespace qvl {

struct TOpenWithProgram {
  std::string ID;        // desktop file ID, such as "org.example.Viewer.desktop"
  std::string Name;      // the name to show
  std::string IconName;  // a themed icon's name, or empty
  bool IsDefault = false;
};

// The programs the desktop offers for `contentType`, the default one first; programs hidden
// from menus are left out.
std::vector<TOpenWithProgram> ProgramsForType(const std::string& contentType = "image/jpeg");

// Starts the program `id` with the file `filePath` (as an argument list, no shell). False, with
// the desktop's reason in `error`, when it cannot be started.
bool OpenWithProgram(const std::string& id, const std::string& filePath, std::string& error);

}  // namespace qvl
