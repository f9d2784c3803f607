// The windowed starts: the interactive start, which hands the arguments to an instance that
// already runs or else shows the splash and runs the main window until it closes, and the
// batch-window start ("." first), which runs only the batch command.
#pragma once

namespace qvl {

// Returns the process's exit status (0).
int RunInteractiveStart(int argc, char** argv);

// True when the first argument is exactly ".".
bool IsBatchWindowStart(int argc, char** argv);
// Runs "Batch Processing..." of a main window that is never shown, on the files named after
// "." (the selection dialog, at the first folder named, when no file is named), and returns
// once the command has returned (0).
int RunBatchWindowStart(int argc, char** argv);

}  // namespace qvl
