// The batch report's text: JSON string escaping for any file name (quotes, backslashes, control
// characters, non-ASCII and bytes that are not UTF-8), one source's line and the summary's totals.
#include "batch/BatchReport.h"

#include <gtest/gtest.h>

#include <string>

namespace qvl {
namespace {

TEST(BatchReportTest, JsonStringEscapesWhatJsonRequires) {
  struct {
    const char* Label;
    std::string Text;
    std::string Expected;
  } const cases[] = {
      {"plain", "a/b.jpg", R"("a/b.jpg")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(say "hi"\now)", R"("say \"hi\"\\now")"},
      {"short control escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other control characters", std::string("\x01\x1f\x7f", 3) + std::string(1, '\0'),
       R"("\u0001\u001f\u007f\u0000")"},
      {"valid UTF-8 stays", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7",
       "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7\""},
      {"a byte that is no UTF-8",
       "a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"a sequence cut short", "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(JsonString(c.Text), c.Expected);
  }
}

TEST(BatchReportTest, FileLinesOfAWrittenAndAFailedSource) {
  TBatchFileOutcome written{.Source = "/in/a \"1\".jpg",
                            .Result = "/out/a \"1\".jpg",
                            .SourceBytes = 2000,
                            .ResultBytes = 2000,
                            .LumLevel = 26,
                            .ChromLevel = 30,
                            .Passes = 3,
                            .Seconds = 0.25,
                            .SourceKept = true,
                            .Warnings = {"kept\nas it was"}};
  EXPECT_EQ(FileReportLine(written),
            R"({"type":"file","source":"/in/a \"1\".jpg","result":"/out/a \"1\".jpg",)"
            R"("source_bytes":2000,"result_bytes":2000,"luminance_level":26,)"
            R"("chrominance_level":30,"passes":3,"score":null,"seconds":0.250,)"
            R"("source_kept":true,"skipped":false,"warnings":["kept\nas it was"],"error":null})");
  // A quality search's score, with two decimals.
  TBatchFileOutcome scored = written;
  // Only the score differs from `written`, so finding the fragment from passes to seconds is
  // enough; 81.236 rounds to 81.24.
  scored.Score = 81.236;
  EXPECT_NE(FileReportLine(scored).find(R"("passes":3,"score":81.24,"seconds")"),
            std::string::npos);

  // A failed outcome with an empty Result: the result, result bytes and both levels come out null,
  // warnings is an empty array, and an unset Seconds prints as 0.000.
  const TBatchFileOutcome failed{
      .Source = "/in/b.jpg", .Result = "", .SourceBytes = 10, .Error = "Bad"};
  EXPECT_EQ(FileReportLine(failed),
            R"({"type":"file","source":"/in/b.jpg","result":null,"source_bytes":10,)"
            R"("result_bytes":null,"luminance_level":null,"chrominance_level":null,)"
            R"("passes":0,"score":null,"seconds":0.000,"source_kept":false,"skipped":false,)"
            R"("warnings":[],"error":"Bad"})");
}

TEST(BatchReportTest, SummaryCountsAndTotals) {
  // One outcome of each kind: a plain success, a success whose source was kept, a failure and a
  // skip. The failed file's bytes are left out of the totals while the skipped file's count:
  // source_bytes is 100 + 50 + 30 = 180 and result_bytes 60 + 50 + 20 = 130.
  const std::vector<TBatchFileOutcome> outcomes = {
      {.Source = "a", .Result = "a.jpg", .SourceBytes = 100, .ResultBytes = 60},
      {.Source = "b", .Result = "b.jpg", .SourceBytes = 50, .ResultBytes = 50, .SourceKept = true},
      {.Source = "c", .Result = "c.jpg", .SourceBytes = 70, .Error = "broken"},
      {.Source = "d", .Result = "d.jpg", .SourceBytes = 30, .ResultBytes = 20, .Skipped = true},
  };
  // FileCount is the number of sources the run meant to reach; when it exceeds the outcomes given
  // (5 against 4) the summary says stopped.
  struct {
    const char* Label;
    int FileCount;
    std::string RunError;
    std::string Expected;
  } const cases[] = {
      {"every file reached", 4, "",
       R"({"type":"summary","files":4,"succeeded":2,"failed":1,"skipped":1,"sources_kept":1,)"
       R"("source_bytes":180,"result_bytes":130,"seconds":1.500,"stopped":false})"},
      {"stopped before the last file", 5, "",
       R"({"type":"summary","files":5,"succeeded":2,"failed":1,"skipped":1,"sources_kept":1,)"
       R"("source_bytes":180,"result_bytes":130,"seconds":1.500,"stopped":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(SummaryReportLine(outcomes, c.FileCount, 1.5, c.RunError), c.Expected);
  }
  // With a run error and no outcomes, the files count is still echoed and stopped stays false even
  // though 2 exceeds 0. The error is added as the last key, its line break escaped.
  EXPECT_EQ(SummaryReportLine({}, 2, 0, "No source files found\nProfile required"),
            R"({"type":"summary","files":2,"succeeded":0,"failed":0,"skipped":0,"sources_kept":0,)"
            R"("source_bytes":0,"result_bytes":0,"seconds":0.000,"stopped":false,)"
            R"("error":"No source files found\nProfile required"})");
  // A shard label given as fifth argument adds a last "shard" key and changes nothing else.
  EXPECT_EQ(SummaryReportLine(outcomes, 4, 1.5, "", "3/16"),
            R"({"type":"summary","files":4,"succeeded":2,"failed":1,"skipped":1,"sources_kept":1,)"
            R"("source_bytes":180,"result_bytes":130,"seconds":1.500,"stopped":false,)"
            R"("shard":"3/16"})");
  // MergedSummaryLine takes files from the outcomes themselves (4) and the stopped flag as passed
  // in.
  EXPECT_EQ(MergedSummaryLine(outcomes, 2.25, true),
            R"({"type":"summary","files":4,"succeeded":2,"failed":1,"skipped":1,"sources_kept":1,)"
            R"("source_bytes":180,"result_bytes":130,"seconds":2.250,"stopped":true})");
  // The full report is each file line in outcome order, then the summary, every line ended by a
  // bare LF.
  const std::string text = ReportText(outcomes, 4, 1.5);
  std::string expected;
  for (const TBatchFileOutcome& outcome : outcomes) expected += FileReportLine(outcome) + "\n";
  EXPECT_EQ(text, expected + SummaryReportLine(outcomes, 4, 1.5) + "\n");
}

}  // namespace
}  // namespace qvl
