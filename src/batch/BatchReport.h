// BatchReport: the machine-readable report of a batch run, in JSON Lines: one object per source
// ("type": "file") in the order of the run, then one "type": "summary" object. Plain text work on
// the outcomes a run gathered, so that it can be tested without running a batch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchProcess.h"

namespace qvl {

// `text` as a JSON string, quotes included: quote, backslash and control characters escaped;
// valid UTF-8 kept as it stands; each byte that is not part of valid UTF-8 (file names are only
// bytes) becomes U+FFFD, so that the line is always valid JSON.
std::string JsonString(std::string_view text);

// One source's line (no line break): type, source, result (the file written, null when none
// was), source_bytes, result_bytes (null without a result), luminance_level and chrominance_level
// (null when nothing was compressed), passes, score (the result's quality score where a quality
// target was searched, else null), seconds, source_kept, skipped (an earlier run with the same
// profile made the result), warnings (an array of strings) and error (null on success).
std::string FileReportLine(const TBatchFileOutcome& outcome);

// The counts and totals of a summary, gathered file by file.
struct TReportTotals {
  std::int64_t Reached = 0, Failed = 0, Skipped = 0, SourcesKept = 0;
  std::int64_t SourceBytes = 0, ResultBytes = 0;  // over the files with a result

  void Add(const TBatchFileOutcome& outcome);
};

// The summary line (no line break): type, files, succeeded, failed, skipped, sources_kept,
// source_bytes and result_bytes (totals over the files with a result), seconds (the whole run),
// stopped (the run ended before its last file), shard (the share "K/N" of a run over one share
// only) and, when the run could not start, error.
std::string SummaryReportLine(const std::vector<TBatchFileOutcome>& outcomes, int fileCount,
                              double seconds, std::string_view runError = {},
                              std::string_view shard = {});
// The same from the totals of the files reached.
std::string SummaryReportLine(const TReportTotals& totals, std::int64_t fileCount, double seconds,
                              std::string_view runError = {}, std::string_view shard = {});

// The summary of several reports merged into one (`outcomes` holds one outcome per source): as
// a run's summary over them, with `stopped` as given (some share or run did not finish).
std::string MergedSummaryLine(const std::vector<TBatchFileOutcome>& outcomes, double seconds,
                              bool stopped);

// The whole report text: every file line, then the summary, each ended by "\n".
std::string ReportText(const std::vector<TBatchFileOutcome>& outcomes, int fileCount,
                       double seconds, std::string_view runError = {}, std::string_view shard = {});

}  // namespace qvl
