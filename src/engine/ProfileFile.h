// Profile files (".qvp"): saving an image's settings as a profile file, loading one into an
// image, and the folders that hold them. The text form itself is in ProfileText.h.
#pragma once

#include <filesystem>
#include <vector>

#include "base/ProgramNames.h"
#include "engine/ProfileText.h"

namespace qvl {

class TJPEGImage;

inline constexpr char kProfileExtension[] = ".qvp";
inline constexpr char kProfilesFolderName[] = "Profiles";

// Writes GetProfile(image) to `path`, replacing any file there. The text goes to a temporary
// file in the same folder that is renamed over `path`, so a failure never leaves a partial or
// damaged profile; it throws EQvlError naming the file and the reason.
void SaveProfile(const TJPEGImage& image, const std::filesystem::path& path);

// The text of a profile file; throws EQvlError naming the file and the reason when it cannot be
// read or is far larger than any profile.
std::string ReadProfileFile(const std::filesystem::path& path);

// Reads the file over the image's current settings, names the profile after the file, applies it
// (ApplyProfile) and re-fits every overlay to the image's size. A file that cannot be read, or a
// number that does not parse, throws EQvlError and leaves the image unchanged.
void LoadProfile(TJPEGImage& image, const std::filesystem::path& path);

// The profile's name for a file: its name without folder and extension, cut to 64 bytes (never
// inside a UTF-8 character).
std::string ProfileNameOf(const std::filesystem::path& path);

// Folders that hold profile files, in listing order: "Profiles" beside the program and, when
// that folder cannot be written, the user's own profile folder in the XDG data folder, which is
// then where new profiles go. An installed program has no "Profiles" beside it: its shipped
// profiles are in the installed data folder ("../share/quenvale/Profiles" from the program's
// folder), listed first, and the user's folder follows.
std::vector<std::filesystem::path> ProfileFolders();
// The same for a program living in `programFolder`.
std::vector<std::filesystem::path> ProfileFolders(const std::filesystem::path& programFolder);

}  // namespace qvl
