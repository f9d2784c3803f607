// ProcessStart: starting other programs from an argument list, never through a shell: detached
// (the launcher's start of the program) or waited for (the desktop's helper tools).
#pragma once

#include <string>
#include <vector>

namespace vantrel {

// Starts the executable file `program` with `arguments` (argument 0 is `program` itself) in a
// session of its own, with default signal handling and none of the caller's descriptors beyond
// standard input, output and error. The caller is left no child to wait for: an intermediate
// process starts the program and ends at once, so the program never becomes a zombie. False
// when `program` is not an executable regular file or could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// Runs `tool`, looked up on PATH when it holds no '/', with `arguments` and waits for it.
// Returns its exit status, or -1 when it could not be started or did not exit normally.
int RunTool(const std::string& tool, const std::vector<std::string>& arguments);

}  // namespace vantrel
