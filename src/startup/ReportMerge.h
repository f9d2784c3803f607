// ReportMerge: "qvl --merge-reports REPORT...", the JSON Lines reports of several command-line
// runs (the shares of one job, a run that was stopped and the run that resumed it) as one report
// on standard output: each source's line once, in byte order of the sources, then one summary.
#pragma once

#include <string>
#include <vector>

namespace qvl {

inline constexpr char kMergeReportsArgument[] = "--merge-reports";

struct TMergedReports {
  std::string Text;                   // the merged report, each line ended by "\n"
  std::vector<std::string> Problems;  // what stops the merge, or what it left out; one a line
  bool Failed = false;                // a report could not be read: Text is empty
  bool Stopped = false;               // some share, or the run, has no finished report
};

// Merges the report texts `reports` (named by `names` in the problem lines), in the order they
// were written. Of the lines of one source, one that did the work wins over one that skipped the
// file as done earlier, and among those the later one wins. The summary counts the lines kept;
// its seconds add up the runs' summaries; it says "stopped" unless every share (or the whole
// run) has a summary of a run that was not stopped. A last line cut short (a run that was
// killed while writing it) is left out with a problem line; any other line that is not a
// report's object fails the merge.
TMergedReports MergeReports(const std::vector<std::string>& names,
                            const std::vector<std::string>& reports);

// The command: reads each REPORT ("-" standard input), writes the merged report to standard
// output and problems to standard error. Exit status 0 when the merged runs finished, 1 when
// some did not (or a share is missing), 2 when a report cannot be read.
int RunMergeReports(int argc, char** argv);

}  // namespace qvl
