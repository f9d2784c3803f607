// CmdLineSwitches: the switches of the command-line batch ("/nofn", "/r", "/textprefix=...",
// "/numprefix=...", "/textsuffix=...", "/numsuffix=...", "/lz=...") read into the naming fields
// of the batch options, and "/workers=..." (files worked on at the same time). Plain text work,
// apart from the program entry so that it can be tested and fuzzed alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/BatchProcOptions.h"

namespace qvl {

// Reads the switches (already lowercased) into the options; returns whether "/r" (results may
// replace sources) is given. A switch is present when an argument equals its word or begins
// with the word and "="; its value is the text after "=" of the first argument of that form. A
// number that is not a decimal 32-bit integer reads as 0. A number switch is read after its
// text twin, so the number wins when both are given.
bool ReadCmdLineSwitches(const std::vector<std::string>& switches, TBatchProcOptions& options);

// The worker count of "/workers=n" (0: one per processor core), which replaces the setting for
// this run; none when the switch is absent or its value is not a number of 0 or more.
std::optional<int> ReadWorkersSwitch(const std::vector<std::string>& switches);

}  // namespace qvl
