// ProgramFolders: where the program's own files are: the folder of the running program, and the
// shipped folders ("Profiles", "help", "icons") beside it in a build tree or a copied program, or
// in the installed data folder (<prefix>/share/quenvale) of an installed one.
#pragma once

#include <filesystem>
#include <string_view>

namespace qvl {

// The folder of the running program; the current folder when it cannot be told.
std::filesystem::path ProgramFolder();

// The shipped folder `name` of a program living in `programFolder`: the one beside the program
// when it exists, else the installed data folder's ("../share/quenvale/<name>" from the program's
// folder, as the build installs it) when that exists, else the one beside the program.
std::filesystem::path ShippedDataFolder(const std::filesystem::path& programFolder,
                                        std::string_view name);

}  // namespace qvl
