// qvl: the program's entry. The first argument chooses how it runs: "/cmdlineproc" runs one
// batch with no window; "." runs only the batch command with its windows; anything else is the
// interactive program, which first hands its arguments to an instance that already runs.
// "--version" or "--help" (also "-h") alone prints the version or the usage and ends;
// "--merge-reports" merges the reports of command-line batches.
#include <cstdio>
#include <cstring>

#include "startup/CmdLineProc.h"
#include "startup/InteractiveStart.h"
#include "startup/ReportMerge.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("qvl %s\n", QVL_VERSION);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(qvl::CmdLineUsage(), stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], qvl::kMergeReportsArgument) == 0)
    return qvl::RunMergeReports(argc, argv);
  // The command-line batch is chosen before anything else exists: it runs with no window.
  if (qvl::IsCmdLineProc(argc, argv)) return qvl::RunCmdLineProc(argc, argv);
  if (qvl::IsBatchWindowStart(argc, argv)) return qvl::RunBatchWindowStart(argc, argv);
  return qvl::RunInteractiveStart(argc, argv);
}
