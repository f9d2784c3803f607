// Profile text: turns a compression profile into the lines of a ".qvp" profile file and back.
// The writer always produces version 7; the reader accepts any version, fills missing keys with
// their defaults, clamps values to their ranges and upgrades older content.
#pragma once

#include <string>

#include "engine/JPEGProfile.h"

namespace qvl {

inline constexpr int kProfileFileVersion = 7;

// The file text of `profile`: single-byte text, every line ended by CR LF. Text values never
// break a line: CR LF, and a lone CR or LF, are written as "*CRLF*".
std::string WriteProfileText(const TJPEGProfile& profile);

// Reads profile file text over `profile`, which holds the settings of the image the file is
// loaded into: every key read overwrites its field, fields whose keys are not read keep their
// values. Keys are found in the whole text, ignoring sections and ASCII case. A value that is not
// an integer where one is expected throws EQvlError and leaves `profile` unchanged. ProfileName
// is not touched (it comes from the file's name).
void ReadProfileText(const std::string& text, TJPEGProfile& profile);

}  // namespace qvl
