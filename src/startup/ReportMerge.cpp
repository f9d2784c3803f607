/*
 * Merges JSON Lines reports by reading each text line by line and sorting each line into one of
 * three cases. File lines go into a map keyed by source, where a rule decides which line of a
 * source is kept. Summary lines feed TRunsSeen, which records the shares seen and the ones that
 * finished, and add up the seconds. Once every report is read, the kept lines are written in
 * source order, followed by a fresh summary computed from their counted fields. Unfinished shares
 * become problem lines and mark the result stopped. RunMergeReports reads the files or standard
 * input, calls the merge, and turns the result into standard output, standard error and an exit
 * status.
 */
#include "startup/ReportMerge.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "batch/BatchProcess.h"
#include "batch/BatchReport.h"
#include "batch/CmdLineSwitches.h"
#include "batch/ResultName.h"
#include "batch/SourceList.h"

namespace qvl {

namespace {

// The merge command's exit statuses, as the header lists them: 0, 1 and 2.
enum : int { kMergeComplete = 0, kMergeIncomplete = 1, kMergeUnreadable = 2 };

// The line of one source that the merge keeps so far.
struct TKeptLine {
  // The line exactly as it was read; the merged report writes it back unchanged.
  std::string Text;
  TBatchFileOutcome Outcome;  // the fields the summary counts
};

std::optional<QJsonObject> ParsedObject(std::string_view line) {
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
  // Text that is not JSON, or JSON that is not an object, gives no object; the caller then treats
  // the line as no report line.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
  return document.object();
}

std::int64_t Integer(const QJsonObject& object, const char* name, std::int64_t missing) {
  const QJsonValue value = object.value(QLatin1String(name));
  // A string, a missing value or a number that is not an integer (12.5, say) gives `missing`.
  return value.isDouble() ? value.toInteger(missing) : missing;
}

bool Flag(const QJsonObject& object, const char* name) {
  // A missing or non-boolean value counts as false.
  return object.value(QLatin1String(name)).toBool(false);
}

// What the summary counts of a file line.
TBatchFileOutcome CountedFields(const QJsonObject& line) {
  TBatchFileOutcome outcome;
  outcome.Source = line.value(QLatin1String("source")).toString().toStdString();
  outcome.SourceBytes = Integer(line, "source_bytes", 0);
  // A missing result size becomes -1, whereas a missing source size becomes 0.
  outcome.ResultBytes = Integer(line, "result_bytes", -1);
  outcome.SourceKept = Flag(line, "source_kept");
  outcome.Skipped = Flag(line, "skipped");
  const QJsonValue error = line.value(QLatin1String("error"));
  // Null or absent means no error. Any other value is an error, and one that is not a non-empty
  // string (a number, or "") becomes "error", so a non-empty Error always marks a failed file.
  if (!error.isNull() && !error.isUndefined()) {
    outcome.Error = error.toString().toStdString();
    if (outcome.Error.empty()) outcome.Error = "error";
  }
  return outcome;
}

// Which runs finished: the shares ("K/N") or the whole run ("") that have a summary of a run
// that was not stopped, and the shares any summary names.
struct TRunsSeen {
  std::set<std::string> Finished;
  std::set<std::uint32_t> ShareCounts;
  bool AnySummary = false;

  void Add(const QJsonObject& summary) {
    AnySummary = true;
    // A summary with no shard gives "", the whole run.
    const std::string share = summary.value(QLatin1String("shard")).toString().toStdString();
    // Only shard texts that ParseShard accepts add a count; "" adds none.
    if (const std::optional<TShard> shard = ParseShard(share)) ShareCounts.insert(shard->Count);
    // Sets ignore order, so a share whose first run stopped is finished by any later unstopped
    // summary of that share.
    if (!Flag(summary, "stopped")) Finished.insert(share);
  }

  // The shares (or the whole run) without a finished run, as problem lines.
  std::vector<std::string> Unfinished() const {
    std::vector<std::string> missing;
    if (!AnySummary) return {"no report has a summary: no run finished"};
    // The whole run is checked only when no summary named a share.
    if (ShareCounts.empty() && !Finished.contains("")) missing.emplace_back("the run was stopped");
    // Every index of every count must have finished. Summaries naming only "1/3" give problems for
    // 0/3 and 2/3.
    for (const std::uint32_t count : ShareCounts) {
      for (std::uint32_t index = 0; index < count; ++index) {
        const std::string share = std::to_string(index) + "/" + std::to_string(count);
        if (!Finished.contains(share)) missing.push_back("no finished run of share " + share);
      }
    }
    return missing;
  }
};

}  // namespace

TMergedReports MergeReports(const std::vector<std::string>& names,
                            const std::vector<std::string>& reports) {
  TMergedReports merged;
  // std::string compares bytes, so the map's order is the byte order of the sources.
  std::map<std::string, TKeptLine> kept;  // by source, in byte order
  TRunsSeen runs;
  double seconds = 0;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const std::string_view text = reports[r];
    std::size_t from = 0;
    // Lines are counted from 1, empty ones included, so problem lines point to the line as it
    // stands in the file.
    for (int number = 1; from < text.size(); ++number) {
      const std::size_t end = text.find('\n', from);
      const std::string_view line = text.substr(from, end - from);
      // A last line with no newline runs to the end of the text, and the loop then stops.
      from = end == std::string_view::npos ? text.size() : end + 1;
      if (line.empty()) continue;
      const std::optional<QJsonObject> object = ParsedObject(line);
      const QString type = object ? object->value(QLatin1String("type")).toString() : QString();
      // A file line whose source is not a string counts as no report line.
      const bool isFile =
          type == QLatin1String("file") && object->value(QLatin1String("source")).isString();
      if (!isFile && type != QLatin1String("summary")) {
        const std::string where = names[r] + " line " + std::to_string(number);
        // A bad line followed by a newline fails the whole merge. A bad last line without one,
        // such as a cut-off {"type":"fi, is left out and the merge goes on.
        if (end != std::string_view::npos) {
          merged.Problems.push_back(where + " is no line of a report");
          merged.Failed = true;
          merged.Text.clear();
          return merged;
        }
        merged.Problems.push_back(where + " is cut short (its run was killed); it is left out");
        continue;
      }
      if (!isFile) {
        runs.Add(*object);
        // Seconds are added from every summary, stopped runs included.
        seconds += object->value(QLatin1String("seconds")).toDouble(0);
        continue;
      }
      TKeptLine candidate{std::string(line), CountedFields(*object)};
      const auto [at, added] = kept.try_emplace(candidate.Outcome.Source, candidate);
      // The newer line replaces the kept one unless it skipped the file and the kept one did not.
      // If run A converted x.jpg and its resumed run B skipped it, A's line stays; if both did the
      // work, B's later line wins.
      if (!added && !(candidate.Outcome.Skipped && !at->second.Outcome.Skipped))
        at->second = std::move(candidate);
    }
  }
  std::vector<TBatchFileOutcome> outcomes;
  outcomes.reserve(kept.size());
  for (auto& [source, line] : kept) {
    merged.Text.append(line.Text).append("\n");
    outcomes.push_back(std::move(line.Outcome));
  }
  const std::vector<std::string> unfinished = runs.Unfinished();
  merged.Problems.insert(merged.Problems.end(), unfinished.begin(), unfinished.end());
  merged.Stopped = !unfinished.empty();
  // The summary is recomputed from the kept lines; none of the input summaries is copied.
  merged.Text.append(MergedSummaryLine(outcomes, seconds, merged.Stopped)).append("\n");
  return merged;
}

int RunMergeReports(int argc, char** argv) {
  std::vector<std::string> names, reports;
  for (int i = 2; i < argc; ++i) {
    names.emplace_back(argv[i]);
    const bool standardInput = names.back() == kStandardStreamName;
    std::ifstream file;
    // Binary mode reads the bytes unchanged.
    if (!standardInput) file.open(argv[i], std::ios::binary);
    std::istream& in = standardInput ? std::cin : file;
    // The first report that cannot be opened ends the command before any merging.
    if (!standardInput && !file.is_open()) {
      std::cerr << "qvl: the report \"" << EscapedText(names.back()) << "\" cannot be read\n";
      return kMergeUnreadable;
    }
    reports.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Giving no report names also returns status 2.
  if (reports.empty()) {
    std::cerr << "qvl: " << kMergeReportsArgument << " needs the reports to merge\n";
    return kMergeUnreadable;
  }
  const TMergedReports merged = MergeReports(names, reports);
  for (const std::string& problem : merged.Problems)
    std::cerr << "qvl: " << EscapedText(problem) << '\n';
  // On failure nothing goes to standard output; the problems have already been printed.
  if (merged.Failed) return kMergeUnreadable;
  std::fwrite(merged.Text.data(), 1, merged.Text.size(), stdout);
  return merged.Stopped ? kMergeIncomplete : kMergeComplete;
}

}  // namespace qvl
