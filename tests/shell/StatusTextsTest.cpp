// What the status bars say: size texts by unit, the two panels of an image window with their
// bold numbers and colours, and the main window's panels.
#include "shell/StatusTexts.h"

#include <gtest/gtest.h>

namespace qvl {
namespace {

// Converts to std::string so that EXPECT_EQ compares against C strings and prints readable values
// on failure.
std::string Text(const QString& text) { return text.toStdString(); }

// Kilobyte texts switch decimals at 10 and 1000 Kbytes: 10239 / 1024 = 9.999 rounds to "10.00",
// while 10240 is exactly 10 and gets one decimal; 1023999 / 1024 = 999.999 stays below the bound
// as "1000.0". Without kInfoKilobytes the size is given in bytes.
TEST(StatusTextsTest, FileSizesChangeDecimalsAtTheirBounds) {
  struct Case {
    std::int64_t Bytes;
    int Options;
    const char* Expected;
  };
  for (const Case& c :
       {Case{10239, kInfoKilobytes, "10.00 Kbytes"}, Case{10240, kInfoKilobytes, "10.0 Kbytes"},
        Case{1023999, kInfoKilobytes, "1000.0 Kbytes"},
        Case{1024000, kInfoKilobytes, "1000 Kbytes"}, Case{5000, 0, "5000 bytes"},
        Case{5000, kInfoTime288, "5000 bytes"}}) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(Text(FileSizeText(c.Bytes, c.Options)), c.Expected);
  }
}

TEST(StatusTextsTest, DownloadTimesAtBothSpeeds) {
  struct Case {
    std::int64_t Bytes;
    int Options;
    const char* Expected;
  };
  // The expectations imply 3600 bytes per second for kInfoTime288 (1000 / 3600 = 0.28, 36000 /
  // 3600 = 10.0) and 7000 for kInfoTime56. Without a time option the text is empty.
  for (const Case& c : {Case{1000, kInfoTime288, "0.28"}, Case{36000, kInfoTime288, "10.0"},
                        Case{360000, kInfoTime288, "100"}, Case{7000, kInfoTime56, "1.0"},
                        Case{7000, kInfoKilobytes, ""}}) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(Text(DownloadTimeText(c.Bytes, c.Options)), c.Expected);
  }
}

// Builds status facts with the given sizes and options; only the uncompressed size is fixed.
TStatusFacts Facts(std::int64_t source, std::int64_t result, int options = kInfoKilobytes) {
  TStatusFacts facts;
  facts.SourceBytes = source;
  facts.ResultBytes = result;
  // 640 * 427 * 3 = 819840 bytes; the ratio 1:16.4 below is 819840 / 50000 = 16.397.
  facts.UncompressedBytes = 640 * 427 * 3;
  facts.InfoOptions = options;
  return facts;
}

TEST(StatusTextsTest, PanelsShowSizesPercentagesAndRatio) {
  const TStatusFacts facts = Facts(200000, 50000);
  // 200000 / 1024 = 195.3 Kbytes, and the percentage is 200000 / 50000 = 400 % of the result.
  EXPECT_EQ(Text(SourcePanelText(facts).Plain()), "Source: 195.3 Kbytes  [400%*Result]");
  EXPECT_EQ(Text(ResultPanelText(facts).Plain()), "Result: 48.8 Kbytes  [25%*Source]   1:16.4");

  const TStatusFacts timed = Facts(200000, 50000, kInfoKilobytes | kInfoTime288);
  // The times are 200000 / 3600 = 55.6 s and 50000 / 3600 = 13.9 s, added after the size.
  EXPECT_EQ(Text(SourcePanelText(timed).Plain()), "Source: 195.3 Kbytes, 55.6 sec  [400%*Result]");
  EXPECT_EQ(Text(ResultPanelText(timed).Plain()),
            "Result: 48.8 Kbytes, 13.9 sec  [25%*Source]   1:16.4");

  const TStatusFacts none = Facts(200000, 0, 0);
  // With no options the size stays in bytes, and a zero result leaves every percentage and the
  // ratio unknown.
  EXPECT_EQ(Text(SourcePanelText(none).Plain()), "Source: 200000 bytes  [?%*Result]");
  EXPECT_EQ(Text(ResultPanelText(none).Plain()), "Result: ?  [?%*Source]   ");

  // The quality score follows once it is known, and only beside a result.
  TStatusFacts scored = facts;
  scored.Score = 84.24;
  EXPECT_EQ(Text(ResultPanelText(scored).Plain()),
            "Result: 48.8 Kbytes  [25%*Source]   1:16.4   Score 84.2");
  // A held quality target that was not reached says so, in red; one that was reached adds nothing.
  scored.TargetScore = 90;
  const TStatusPanelText missed = ResultPanelText(scored);
  EXPECT_EQ(Text(missed.Plain()),
            "Result: 48.8 Kbytes  [25%*Source]   1:16.4   Score 84.2 (target 90 not reached)");
  EXPECT_EQ(missed.Runs.back().Color, QColor(Qt::red));
  // 84.24 is at least 84, so the target counts as reached.
  scored.TargetScore = 84;
  EXPECT_EQ(Text(ResultPanelText(scored).Plain()),
            "Result: 48.8 Kbytes  [25%*Source]   1:16.4   Score 84.2");
  TStatusFacts scoredNone = none;
  scoredNone.Score = 84.24;
  // With no result there is no score, even though one is set.
  EXPECT_EQ(Text(ResultPanelText(scoredNone).Plain()), "Result: ?  [?%*Source]   ");
}

// The score shows on its documented scale, never below 0, and a result below 30 is called very
// poor beside it, in red.
TEST(StatusTextsTest, TheScoreIsClampedAtZeroAndAVeryPoorResultSaysSo) {
  const struct {
    double score;
    const char* shown;
  } cases[] = {
      {-65.7, "Score 0.0 (very poor quality)"},
      {-22.8, "Score 0.0 (very poor quality)"},
      {29.9, "Score 29.9 (very poor quality)"},
      {30.0, "Score 30.0"},
      {100.0, "Score 100.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    TStatusFacts facts = Facts(200000, 50000);
    facts.Score = c.score;
    const TStatusPanelText panel = ResultPanelText(facts);
    EXPECT_TRUE(Text(panel.Plain()).ends_with(c.shown)) << Text(panel.Plain());
    // The last run carries the score, so its colour shows whether the result is very poor.
    EXPECT_EQ(panel.Runs.back().Color, c.score < 30 ? QColor(Qt::red) : QColor(Qt::black));
  }
}

TEST(StatusTextsTest, NumbersAreBoldAndWordsAreNot) {
  TStatusFacts facts = Facts(200000, 50000);
  facts.Score = 71.5;
  const TStatusPanelText panel = ResultPanelText(facts);
  for (const TStatusRun& run : panel.Runs) {
    SCOPED_TRACE(Text(run.Text));
    // Runs that start with a digit, or with the "1:" of the ratio, count as numbers.
    const bool number = run.Text.front().isDigit() || run.Text.startsWith(QStringLiteral("1:"));
    EXPECT_EQ(run.Bold, number);
  }
}

TEST(StatusTextsTest, ColoursFollowWhichSideIsSmaller) {
  struct Case {
    const char* Name;
    std::int64_t Result;
    bool Lossless;
    QColor Source, ResultColor;
    bool Raised;
  };
  // A smaller result colours the source's numbers red and the result's blue and raises the source
  // panel; a larger one swaps the colours. Equal sizes, a lossless result or no result leave
  // everything black.
  for (const Case& c : {Case{"smaller", 50000, false, Qt::red, Qt::blue, true},
                        Case{"larger", 300000, false, Qt::blue, Qt::red, false},
                        Case{"equal", 200000, false, Qt::black, Qt::black, false},
                        Case{"lossless larger", 300000, true, Qt::black, Qt::black, false},
                        Case{"no result", 0, false, Qt::black, Qt::black, false}}) {
    SCOPED_TRACE(c.Name);
    TStatusFacts facts = Facts(200000, c.Result);
    facts.Lossless = c.Lossless;
    const TStatusPanelText source = SourcePanelText(facts);
    const TStatusPanelText result = ResultPanelText(facts);
    EXPECT_EQ(source.Raised, c.Raised);
    for (const TStatusRun& run : source.Runs)
      EXPECT_EQ(run.Color, run.Bold ? c.Source : QColor(Qt::black));
    for (const TStatusRun& run : result.Runs)
      EXPECT_EQ(run.Color, run.Bold ? c.ResultColor : QColor(Qt::black));
  }
}

TEST(StatusTextsTest, CorrectionModeNamesBeforeAndAfter) {
  TStatusFacts facts = Facts(200000, 50000);
  facts.CorrectionMode = true;
  EXPECT_EQ(Text(SourcePanelText(facts).Plain()), "Source: before");
  EXPECT_EQ(Text(ResultPanelText(facts).Plain()), "Result: after (no changes)");
  // A pending correction replaces the "no changes" text with the prompt to apply.
  facts.CorrectionPending = true;
  EXPECT_EQ(Text(ResultPanelText(facts).Plain()),
            "Result: after modifying. Click \"Apply\" to accept this change.");
}

TEST(StatusTextsTest, MainWindowPanels) {
  EXPECT_EQ(Text(SourceDescription(800, 600, 24, 2)), "Source: [800x600]x24 JPEG");
  EXPECT_EQ(Text(SourceDescription(35, 39, 8, 8)), "Source: [35x39]x8 PNG");
  EXPECT_EQ(Text(ProgressText(QStringLiteral("Compressing"), 45)), "Compressing.. 45%");
  // The percentage fills three characters, so 45 gets a leading space and 100 none.
  EXPECT_EQ(Text(ProgressText(QStringLiteral("Decompressing"), 100)), "Decompressing..100%");
  EXPECT_EQ(Text(FormatName(16)), "Autodesk");
  // A code outside the known formats gives an empty name.
  EXPECT_EQ(Text(FormatName(17)), "");
}

TEST(StatusTextsTest, PanelWidthsFollowTheBarWidth) {
  struct Case {
    int Bar, Hints, Source;
  };
  // Below some bar width both panels get nothing; in the other cases the expected Hints plus
  // Source leave 200 of the bar for the other panels (500 - 300, 600 - 400, 1000 - 800).
  for (const Case& c : {Case{200, 0, 0}, Case{150, 0, 0}, Case{500, 180, 120}, Case{600, 240, 160},
                        Case{1000, 640, 160}}) {
    SCOPED_TRACE(c.Bar);
    const TPanelWidths widths = StatusPanelWidths(c.Bar);
    EXPECT_EQ(widths.Hints, c.Hints);
    EXPECT_EQ(widths.Source, c.Source);
  }
}

// Wider fonts: the source panel grows to what its text needs while the bar has room, and the
// wider progress panel is taken off first.
TEST(StatusTextsTest, PanelWidthsMakeRoomForTheMeasuredTexts) {
  struct Case {
    int Bar, Fixed, SourceMost, Hints, Source;
  };
  // Here Hints plus Source is always Bar minus Fixed: 1280 - 240 = 1040 = 810 + 230. At 600 the
  // 360 left is too little for a 230 source, which gets 144. With no room left both are 0, and a
  // source that needs only 100 gets just that.
  for (const Case& c : {Case{1280, 240, 230, 810, 230}, Case{600, 240, 230, 216, 144},
                        Case{240, 240, 230, 0, 0}, Case{1280, 200, 100, 980, 100}}) {
    SCOPED_TRACE(c.Bar);
    const TPanelWidths widths = StatusPanelWidths(c.Bar, c.Fixed, c.SourceMost);
    EXPECT_EQ(widths.Hints, c.Hints);
    EXPECT_EQ(widths.Source, c.Source);
  }
}

}  // namespace
}  // namespace qvl
