// vantrel-open: the desktop's opener of vantrel: links. It hands a link's text to the launcher
// (VantrelSetShell) unless the link asks for more than opening pictures, and registers or
// unregisters the launcher for the user.
//
//   vantrel-open LINK                       open a vantrel: link
//   vantrel-open --register [--program P]   register (the program is P, else the installed one)
//   vantrel-open --unregister               unregister
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "LinkText.h"
#include "ProcessStart.h"
#include "Vantrel.h"

namespace {

constexpr char kUsage[] =
    "usage: vantrel-open LINK\n"
    "       vantrel-open --register [--program PROGRAM]\n"
    "       vantrel-open --unregister\n";

// Tells the user on the desktop when a notification service is there, else on standard error.
void Tell(const std::string& message) {
  if (vantrel::RunTool("notify-send",
                       {"--app-name=Quenvale", "--icon=quenvale", "Quenvale", message}) == 0) {
    return;
  }
  std::fprintf(stderr, "vantrel-open: %s\n", message.c_str());
}

int OpenLink(std::string_view link) {
  const std::optional<std::string> text = vantrel::LinkParameterText(link);
  if (!text) {
    Tell("This is not a vantrel: link that Quenvale can open.");
    return 2;
  }
  if (const std::optional<std::string> refusal = vantrel::LinkRefusal(*text)) {
    Tell(*refusal);
    return 1;
  }
  return VantrelSetShell(text->c_str());
}

int Report(int result) {
  switch (result) {
    case VANTREL_OK:
      return 0;
    case VANTREL_E_SETTINGS:
      std::fputs("vantrel-open: the program's settings file could not be changed\n", stderr);
      break;
    case VANTREL_E_HANDLER:
      std::fputs("vantrel-open: the handler of vantrel: links could not be changed\n", stderr);
      break;
    default:
      std::fputs("vantrel-open: the program to register is not an executable file\n", stderr);
      break;
  }
  return 1;
}

std::string OwnPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--register" && argc == 2) return Report(VantrelRegister());
  if (first == "--register" && argc == 4 && std::string_view(argv[2]) == "--program") {
    return Report(VantrelRegisterPaths(argv[3], OwnPath().c_str()));
  }
  if (first == "--unregister" && argc == 2) return Report(VantrelUnregister());
  if (argc == 2 && !first.starts_with("--")) return OpenLink(first);
  std::fputs(kUsage, stderr);
  return 2;
}
