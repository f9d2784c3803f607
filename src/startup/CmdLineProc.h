// CmdLineProc: the command-line batch, "qvl /cmdlineproc <log> <profile> <folder/mask>
// <destination> [switches]". It checks the arguments, runs one batch with no window (and no
// display) and reports the outcome in the log file and in the exit status.
#pragma once

namespace qvl {

inline constexpr char kCmdLineProcArgument[] = "/cmdlineproc";

// Exit status of the command-line batch.
enum : int {
  kCmdLineOK = 0,      // the log says "OK"
  kCmdLineErrors = 1,  // the log reports errors, or there were too few arguments
  // The log could not be written, or its path names something other than a log (the reason is
  // on standard error). No batch runs before the log's place has been checked and written.
  kCmdLineLogFailed = 2,
  // SIGINT, SIGTERM or SIGHUP stopped the run before its last file: the file in work was neither
  // written nor logged, the log ends with the line naming the signal, the report's summary says
  // "stopped": true.
  kCmdLineStopped = 3,
};

// True when the first argument, lowercased, is "/cmdlineproc".
bool IsCmdLineProc(int argc, char** argv);

// Runs the whole command-line batch and returns the exit status above.
int RunCmdLineProc(int argc, char** argv);

// The usage text "--help" prints: how to start the program, the batch's arguments and switches
// and its exit statuses, each line ended by "\n".
const char* CmdLineUsage();

}  // namespace qvl
