// The names the program's per-user folders and settings file are made from: XDG data and
// configuration folders "<organisation>/<application>".
#pragma once

namespace qvl {

inline constexpr char kOrganizationName[] = "Tolvenard";
inline constexpr char kApplicationName[] = "QVL";

}  // namespace qvl
