// Profile summary: what a profile sets, as the rows ("Name", "Value") of the profile window's
// list under a match mask being edited, and as the one line shown as a profile's tool tip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/JPEGProfile.h"

namespace qvl {

struct TProfileRow {
  std::string Name;
  std::string Value;
  bool operator==(const TProfileRow&) const = default;
};

// The rows "Active options and parameters:" of `profile` with `mask` as its match mask, in the
// window's order. Parts whose mask bit is clear are left out, and so are those the mode makes
// meaningless while the mode itself is part of the mask (Lossless has no levels or filters,
// Original and Lossless have no levels or targets). Levels are shown as 101 minus the quality.
std::vector<TProfileRow> ProfileOptionRows(const TJPEGProfile& profile, std::uint32_t mask);

// One line on what loading the profile does to the levels, the target and the size, for
// example "Levels 51 | 51, target 100 KB, no resize".
std::string ProfileSummaryLine(const TJPEGProfile& profile);

// The match mask of "Restore Defaults": every part except integrity marks and resolution.
inline constexpr std::uint32_t kRestoredMatchMask = 2080639;

}  // namespace qvl
