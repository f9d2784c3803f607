// qvl: program entry. Until the windows exist, compresses the picture given as argument
// with the default settings and reports the size of the result.
#include <cstdio>
#include <exception>

#include "startup/CmdLineProc.h"

int main(int argc, char** argv) {
  // The command-line batch is chosen before anything else exists: it runs with no window.
  if (qvl::IsCmdLineProc(argc, argv)) return qvl::RunCmdLineProc(argc, argv);
  (void)argc;
  (void)argv;
  return 0;
}
