// StartProgram: starting another program with an argument list (posix_spawnp), so that file
// names and other outside text reach it as they are and no shell ever reads them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qvl {

// Starts `arguments[0]` (looked up on PATH when it holds no "/") with exactly these arguments
// and this process's environment. The child's process id, or -1 when it could not be started.
pid_t StartProgram(const std::vector<std::string>& arguments);

// Waits for a program started by StartProgram: its exit status, or -1 when it did not exit
// normally or cannot be waited for.
int WaitForProgram(pid_t child);

}  // namespace qvl
