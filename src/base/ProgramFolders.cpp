/*
 * Finds the running program through the /proc/self/exe link and picks a shipped data folder,
 * either beside it or in the installed tree.
 */
#include "base/ProgramFolders.h"

namespace qvl {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the current folder cannot be read either, the error overload returns an empty path.
  return error ? std::filesystem::current_path(error) : program.parent_path();
}

std::filesystem::path ShippedDataFolder(const std::filesystem::path& programFolder,
                                        std::string_view name) {
  const std::filesystem::path beside = programFolder / name;
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside;
  const std::filesystem::path installed =
      (programFolder / QVL_PROGRAM_TO_DATA / name).lexically_normal();
  return std::filesystem::is_directory(installed, error) ? installed : beside;
}

}  // namespace qvl
