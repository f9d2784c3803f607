// CmdLineProc: the command-line batch, "qvl /cmdlineproc <log> <profile> <folder/mask>
// <destination> [switches]". It checks the arguments, runs one batch with no window (and no
// display) and reports the outcome in the log file and in the exit status.
#pragma once

namespace qvl {

inline constexpr char kCmdLineProcArgument[] = "/cmdlineproc";

// Exit status of the command-line batch.
enum : int {
  kCmdLineOK = 0,         // the log says "OK"
  kCmdLineErrors = 1,     // the log reports errors, or there were too few arguments
  kCmdLineLogFailed = 2,  // the log file could not be written; no batch ran
};

// True when the first argument, lowercased, is "/cmdlineproc".
bool IsCmdLineProc(int argc, char** argv);

// Runs the whole command-line batch and returns the exit status above.
int RunCmdLineProc(int argc, char** argv);

}  // namespace qvl
