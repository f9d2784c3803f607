/*
 * Turns batch outcomes into JSON Lines text. JsonString makes every string valid JSON by escaping
 * control bytes and replacing bytes outside valid UTF-8 with U+FFFD. TJsonObject joins members in
 * call order, and FileReportLine writes one object per outcome. TReportTotals gathers counts and
 * byte totals one outcome at a time. Both SummaryReportLine overloads and MergedSummaryLine hand
 * those totals to SummaryOf, which alone writes the summary object. ReportText puts the summary
 * after every file line.
 */
#include "batch/BatchReport.h"

#include <cstdio>

namespace qvl {

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `text`, 0 when it is not one (overlong
// forms, surrogates and code points beyond U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed second-byte ranges reject overlong and surrogate forms: after 0xE0 it must be
    // at least 0xA0, after 0xED at most 0x9F, after 0xF0 at least 0x90 and after 0xF4 at most
    // 0x8F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes (0x80 to 0xBF), the overlong leads 0xC0 and 0xC1, and 0xF5 to 0xFF never
    // start a valid sequence.
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid; a lone 0xE2 as the last byte
  // gives 0.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void AppendEscapedByte(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  const auto code = static_cast<unsigned char>(c);
  if (code < 0x20 || code == 0x7F) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    out += escaped;
  } else {
    out += c;
  }
}

std::string Number(std::int64_t value) { return std::to_string(value); }

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// A score with two decimals (a JSON number).
std::string ScoreNumber(double score) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", score);
  return text;
}

// A negative value stands for "absent" and is written as null.
std::string NumberOrNull(std::int64_t value) { return value < 0 ? "null" : Number(value); }

// An empty string is written as null, never as "".
std::string StringOrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

// Builds one object, member after member, in the order they are added.
class TJsonObject {
 public:
  // The first member opens the brace and each later one adds a comma. Names are not checked for
  // duplicates.
  TJsonObject& Add(std::string_view name, const std::string& json) {
    text_ += text_.empty() ? "{" : ",";
    text_.append(JsonString(name)).append(":").append(json);
    return *this;
  }
  // An object with no members closes as "{}".
  std::string Close() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

std::string StringArray(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (std::size_t i = 0; i < texts.size(); ++i)
    json.append(i == 0 ? "" : ",").append(JsonString(texts[i]));
  return json + "]";
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    // Only one byte is replaced per failed check, so a broken sequence can yield several U+FFFD.
    // The bytes 0xE2 0x82 'A' give two replacements and then 'A'.
    if (length == 0) {
      out += kReplacementCharacter;
      text.remove_prefix(1);
    } else if (length == 1) {
      AppendEscapedByte(out, text.front());
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out + "\"";
}

std::string FileReportLine(const TBatchFileOutcome& outcome) {
  // A negative luminance level marks a source that was not compressed, and both levels then read
  // null.
  const bool compressed = outcome.LumLevel >= 0;
  return TJsonObject()
      .Add("type", JsonString("file"))
      .Add("source", JsonString(outcome.Source))
      .Add("result", StringOrNull(outcome.Result))
      .Add("source_bytes", Number(outcome.SourceBytes))
      .Add("result_bytes", NumberOrNull(outcome.ResultBytes))
      .Add("luminance_level", compressed ? Number(outcome.LumLevel) : "null")
      .Add("chrominance_level", compressed ? Number(outcome.ChromLevel) : "null")
      .Add("passes", Number(outcome.Passes))
      .Add("score", outcome.Score ? ScoreNumber(*outcome.Score) : "null")
      .Add("seconds", Seconds(outcome.Seconds))
      .Add("source_kept", outcome.SourceKept ? "true" : "false")
      .Add("skipped", outcome.Skipped ? "true" : "false")
      .Add("warnings", StringArray(outcome.Warnings))
      .Add("error", StringOrNull(outcome.Error))
      .Close();
}

// Every outcome counts as reached. Bytes are summed only when the result size is non-negative, so
// a source without a result adds to neither byte total.
void TReportTotals::Add(const TBatchFileOutcome& outcome) {
  ++Reached;
  if (outcome.Failed()) ++Failed;
  if (outcome.Skipped) ++Skipped;
  if (outcome.SourceKept) ++SourcesKept;
  if (outcome.ResultBytes < 0) return;
  SourceBytes += outcome.SourceBytes;
  ResultBytes += outcome.ResultBytes;
}

namespace {

TReportTotals TotalsOf(const std::vector<TBatchFileOutcome>& outcomes) {
  TReportTotals totals;
  for (const TBatchFileOutcome& outcome : outcomes) totals.Add(outcome);
  return totals;
}

// The summary line, as SummaryReportLine describes it, with `stopped` as given.
std::string SummaryOf(const TReportTotals& totals, std::int64_t fileCount, double seconds,
                      bool stopped, std::string_view runError, std::string_view shard) {
  TJsonObject summary;
  summary.Add("type", JsonString("summary"))
      .Add("files", Number(fileCount))
      .Add("succeeded", Number(totals.Reached - totals.Failed - totals.Skipped))
      .Add("failed", Number(totals.Failed))
      .Add("skipped", Number(totals.Skipped))
      .Add("sources_kept", Number(totals.SourcesKept))
      .Add("source_bytes", Number(totals.SourceBytes))
      .Add("result_bytes", Number(totals.ResultBytes))
      .Add("seconds", Seconds(seconds))
      .Add("stopped", stopped ? "true" : "false");
  // The shard and error members appear only when they are non-empty.
  if (!shard.empty()) summary.Add("shard", JsonString(shard));
  if (!runError.empty()) summary.Add("error", JsonString(runError));
  return summary.Close();
}

}  // namespace

std::string SummaryReportLine(const TReportTotals& totals, std::int64_t fileCount, double seconds,
                              std::string_view runError, std::string_view shard) {
  // A run counts as stopped when it reached fewer files than planned, unless a run error explains
  // the gap. For example, 7 of 10 reached with no error gives true.
  const bool stopped = runError.empty() && totals.Reached < fileCount;
  return SummaryOf(totals, fileCount, seconds, stopped, runError, shard);
}

std::string SummaryReportLine(const std::vector<TBatchFileOutcome>& outcomes, int fileCount,
                              double seconds, std::string_view runError, std::string_view shard) {
  return SummaryReportLine(TotalsOf(outcomes), fileCount, seconds, runError, shard);
}

std::string MergedSummaryLine(const std::vector<TBatchFileOutcome>& outcomes, double seconds,
                              bool stopped) {
  // A merged summary counts one file per outcome and carries no error or shard.
  return SummaryOf(TotalsOf(outcomes), static_cast<std::int64_t>(outcomes.size()), seconds, stopped,
                   {}, {});
}

std::string ReportText(const std::vector<TBatchFileOutcome>& outcomes, int fileCount,
                       double seconds, std::string_view runError, std::string_view shard) {
  std::string text;
  // Each line ends with "\n", and so does the summary.
  for (const TBatchFileOutcome& outcome : outcomes)
    text.append(FileReportLine(outcome)).append("\n");
  return text.append(SummaryReportLine(outcomes, fileCount, seconds, runError, shard)).append("\n");
}

}  // namespace qvl
