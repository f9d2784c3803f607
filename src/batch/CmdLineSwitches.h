// CmdLineSwitches: the switches of the command-line batch ("/nofn", "/r", "/textprefix=...",
// "/numprefix=...", "/textsuffix=...", "/numsuffix=...", "/lz=...", "/skipbigger") read into the
// batch options, "/workers=..." (files worked on at the same time), "/quality=..." (a quality
// target for every file), "/report=FILE", and the switches of runs past one machine
// (ReadScaleSwitches), which the command line handles itself; and the check that every argument
// is one of them with a value it takes. Plain text work, apart from the program entry so that
// it can be tested and fuzzed alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchProcOptions.h"
#include "batch/SourceList.h"

namespace qvl {

// A switch of the command line: whether it is given and the text after "=" in the first argument
// written "word=value" ("" when none is).
struct TSwitch {
  bool Present = false;
  std::string Value;
};

// Finds the switch `word` (lowercase, with its "/") among `switches`, its name compared without
// regard to ASCII case; the value keeps the case it was given in.
TSwitch FindSwitch(const std::vector<std::string>& switches, std::string_view word);

inline constexpr char kUnknownSwitch[] = "Unknown switch: ";

// What is wrong with the switches, one error line per argument in the order given, escaped: an
// argument that names no switch (kUnknownSwitch), or a value its switch does not take (a value
// given to a switch that takes none, a number switch's value that is no whole number, "/workers"
// below 0, "/quality" outside 1..100, "/report" without a file). Empty when all are right.
std::vector<std::string> SwitchProblems(const std::vector<std::string>& switches);

// Reads the switches (already lowercased) into the options; returns whether "/r" (results may
// replace sources) is given. A switch is present when an argument equals its word or begins
// with the word and "="; its value is the text after "=" of the first argument of that form. A
// number that is not a decimal 32-bit integer reads as 0. A number switch is read after its
// text twin, so the number wins when both are given.
bool ReadCmdLineSwitches(const std::vector<std::string>& switches, TBatchProcOptions& options);

// The worker count of "/workers=n" (0: one per processor core), which replaces the setting for
// this run; none when the switch is absent or its value is not a number of 0 or more.
std::optional<int> ReadWorkersSwitch(const std::vector<std::string>& switches);

// The score of "/quality=n" (1..100), a quality target that replaces the profile's target for
// this run; none when the switch is absent or its value is not a number from 1 to 100.
std::optional<int> ReadQualitySwitch(const std::vector<std::string>& switches);

// --- Runs past one machine: source lists, shares, resumable runs ----------------------------
// "/recurse" (the mask matches in subfolders too), "/filelist=FILE" (the sources a file names, one
// a line; "-" reads standard input), "/shard=K/N" (share K of N), "/resume" (skip the sources
// whose result this profile already made) and "/nomark" (results carry no mark of the profile).
struct TScaleSwitches {
  bool Recurse = false;
  bool Resume = false;
  bool NoMark = false;
  std::string FileList;  // "" without /filelist, as given (its case kept)
  TShard Shard;
  std::vector<std::string> Errors;  // one line per switch that is given wrongly
};

inline constexpr char kStandardStreamName[] = "-";

// Reads these switches from the arguments as they were given (a file's name keeps its case).
// Errors: "/filelist" without a file; "/shard" with anything but K/N, 0 <= K < N; "/resume"
// with "/nomark" (only the mark tells a finished result); "/recurse" with "/filelist" (a list
// names its files itself).
TScaleSwitches ReadScaleSwitches(const std::vector<std::string>& givenSwitches);

}  // namespace qvl
