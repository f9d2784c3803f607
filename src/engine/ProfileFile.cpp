/*
 * Saves and loads profile files and chooses the folders that hold them. Saving writes the profile
 * text through WriteFileAtomically; loading reads the file under a size cap, parses it over the
 * image's current profile, names the profile after the file, applies it and marks each overlay for
 * new layout. ProfileFolders picks between the folder beside the program, the shipped data folder
 * and the user's XDG folder, by whether the program looks installed and whether its own folder can
 * be written.
 */
#include "engine/ProfileFile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/AtomicFile.h"
#include "base/NameValueLines.h"
#include "base/ProgramFolders.h"
#include "engine/JPEGImage.h"

namespace qvl {

namespace {

// No real profile comes near this; a larger file is not read into memory.
constexpr std::size_t kMaxProfileFileSize = 16u << 20;

[[noreturn]] void ThrowReadError(const std::filesystem::path& path, const std::string& reason) {
  throw EQvlError("Cannot read the profile file \"" + path.string() + "\": " + reason);
}

// A folder can take new profiles when it is writable, or when it is missing and can be made.
bool CanWriteFolder(const std::filesystem::path& folder) {
  // Both write and search rights are needed to create a file inside the folder.
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
  // Only a missing folder is checked further; the parent is tested one level up, so a missing
  // parent also gives false.
  if (errno != ENOENT) return false;
  return ::access(folder.parent_path().c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; without a password entry either, "/" is used.
  if (home != nullptr && *home != '\0') return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// $XDG_DATA_HOME (an absolute path) or ~/.local/share, then our organisation and program.
std::filesystem::path UserProfileFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored and the home fallback is used instead.
  if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute()) {
    base = dataHome;
  } else {
    base = HomeFolder() / ".local" / "share";
  }
  return base / kOrganizationName / kApplicationName / kProfilesFolderName;
}

}  // namespace

std::string ReadProfileFile(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) ThrowReadError(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0) ThrowReadError(path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) ThrowReadError(path, std::strerror(EISDIR));
  // This early refusal spares reading a large file; the loop below repeats the cap because a file
  // can grow or report size 0.
  if (static_cast<std::size_t>(info.st_size) > kMaxProfileFileSize) {
    ThrowReadError(path, "the file is too large for a profile");
  }
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, got);
    if (text.size() > kMaxProfileFileSize)
      ThrowReadError(path, "the file is too large for a profile");
  }
  // A short read alone cannot tell end of file from an error, so ferror decides.
  if (std::ferror(file.get())) ThrowReadError(path, std::strerror(errno));
  return text;
}

void SaveProfile(const TJPEGImage& image, const std::filesystem::path& path) {
  WriteFileAtomically(path, WriteProfileText(GetProfile(image)));
}

void LoadProfile(TJPEGImage& image, const std::filesystem::path& path) {
  const std::string text = ReadProfileFile(path);
  // Starting from the current profile keeps any setting the text does not mention.
  TJPEGProfile profile = GetProfile(image);
  try {
    ReadProfileText(text, profile);
  } catch (const EQvlError& error) {
    // The parse error is rethrown with the file's name; ApplyProfile has not run, so the image is
    // unchanged.
    ThrowReadError(path, error.what());
  }
  profile.ProfileName = ProfileNameOf(path);
  ApplyProfile(image, profile);
  // The real layout follows when the overlays are next drawn; here they learn the picture size.
  for (const std::unique_ptr<TOverlay>& overlay : image.OverlayList) {
    overlay->ImageW = image.Width();
    overlay->ImageH = image.Height();
    overlay->Flags |= kOverlayAppearanceChanged;
  }
}

std::string ProfileNameOf(const std::filesystem::path& path) {
  std::string name = path.stem().string();
  TruncateUtf8(name, kMaxProfileNameLength);
  return name;
}

std::vector<std::filesystem::path> ProfileFolders() { return ProfileFolders(ProgramFolder()); }

std::vector<std::filesystem::path> ProfileFolders(const std::filesystem::path& programFolder) {
  const std::filesystem::path beside = programFolder / kProfilesFolderName;
  const std::filesystem::path shipped = ShippedDataFolder(programFolder, kProfilesFolderName);
  // When the shipped data folder differs from the folder beside the program, the program counts as
  // installed.
  if (shipped != beside) return {shipped, UserProfileFolder()};  // an installed program
  // A writable or creatable folder beside the program is then the only folder listed.
  if (CanWriteFolder(beside)) return {beside};
  return {beside, UserProfileFolder()};
}

}  // namespace qvl
