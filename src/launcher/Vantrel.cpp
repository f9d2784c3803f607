// The launcher's C entry points. None of them lets an exception out: a failure is a result code,
// or for the property put, no start at all.
#include "Vantrel.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "ArgumentSplit.h"
#include "ProcessStart.h"
#include "Registration.h"

namespace {

// Where the installed programs sit, from this library's own file: the library folder and the
// relative path from it to the program folder, as the build installs them.
std::filesystem::path InstalledProgramFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&VantrelRegister), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
  if (error) return {};
  return (library.parent_path() / VANTREL_LIBRARY_TO_PROGRAMS).lexically_normal();
}

std::string AbsolutePath(const char* path) {
  if (path == nullptr || *path == '\0') return {};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string() : absolute.lexically_normal().string();
}

}  // namespace

extern "C" {

int VantrelSetShell(const char* text) {
  try {
    if (const std::optional<std::string> program = vantrel::RegisteredProgram()) {
      vantrel::StartDetached(*program, vantrel::SplitArguments(text != nullptr ? text : ""));
    }
  } catch (...) {
    // Out of memory: nothing is started, and the put still succeeds.
  }
  return 0;
}

const char* VantrelGetShell(void) { return ""; }

int VantrelRegister(void) {
  try {
    const std::filesystem::path programs = InstalledProgramFolder();
    if (programs.empty()) return VANTREL_E_PROGRAM;
    return vantrel::RegisterForUser((programs / "qvl").string(),
                                    (programs / "vantrel-open").string());
  } catch (...) {
    return VANTREL_E_SETTINGS;
  }
}

int VantrelRegisterPaths(const char* programPath, const char* handlerPath) {
  try {
    return vantrel::RegisterForUser(AbsolutePath(programPath), AbsolutePath(handlerPath));
  } catch (...) {
    return VANTREL_E_SETTINGS;
  }
}

int VantrelUnregister(void) {
  try {
    return vantrel::UnregisterForUser();
  } catch (...) {
    return VANTREL_E_SETTINGS;
  }
}

}  // extern "C"
