// The interactive start: hands the arguments to an instance that already runs, or else shows
// the splash and runs the main window until it closes.
#pragma once

namespace qvl {

// Returns the process's exit status (0).
int RunInteractiveStart(int argc, char** argv);

}  // namespace qvl
