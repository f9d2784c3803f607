/*
 * Builds the texts of an image window's status bar from a TStatusFacts record. Each size panel is
 * a list of runs, where number runs are flagged true and take a colour from StatusColors and
 * separator runs are flagged false and drawn in black; Plain joins their text. The source panel
 * compares the source with the result and the result panel the reverse; the result panel also adds
 * the compression ratio and a score with a warning note. In correction mode both panels show fixed
 * before/after words instead of numbers. The remaining functions format the file type, the source
 * size line, progress text and the widths of the two flexible panels.
 */
#include "shell/StatusTexts.h"
#include "base/Rounding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qvl {

namespace {

const QColor kRed(Qt::red);
const QColor kBlue(Qt::blue);

double DownloadSeconds(std::int64_t bytes, int infoOptions) {
  // kInfoTime288 selects 28,800 bit/s, otherwise 56,000; for example 72,000 bytes is 576,000 bits,
  // which takes about 10.3 seconds at 56,000.
  const double bitsPerSecond = (infoOptions & kInfoTime288) != 0 ? 28800.0 : 56000.0;
  return static_cast<double>(bytes) * 8.0 / bitsPerSecond;
}

bool ShowsTime(int infoOptions) { return (infoOptions & (kInfoTime288 | kInfoTime56)) != 0; }

// One panel's numbers: size, optional download time, and the size as a percentage of the
// other side; an unknown size or percentage shows "?".
void AppendSizeRuns(TStatusPanelText& panel, std::int64_t bytes, bool sizeKnown, bool percentKnown,
                    double percent, const QString& otherName, int infoOptions,
                    const QColor& color) {
  panel.Runs.push_back(
      {sizeKnown ? FileSizeText(bytes, infoOptions) : QStringLiteral("?"), true, color});
  if (sizeKnown && ShowsTime(infoOptions)) {
    panel.Runs.push_back({QStringLiteral(", "), false, Qt::black});
    panel.Runs.push_back({DownloadTimeText(bytes, infoOptions), true, color});
    panel.Runs.push_back({QStringLiteral(" sec  ["), false, Qt::black});
  } else {
    panel.Runs.push_back({QStringLiteral("  ["), false, Qt::black});
  }
  panel.Runs.push_back(
      {percentKnown ? QString::asprintf("%2.0f", percent) : QStringLiteral("?"), true, color});
  panel.Runs.push_back({QStringLiteral("%*") + otherName + QStringLiteral("]"), false, Qt::black});
}

}  // namespace

QString TStatusPanelText::Plain() const {
  QString text;
  for (const TStatusRun& run : Runs) text += run.Text;
  return text;
}

QString FileSizeText(std::int64_t bytes, int infoOptions) {
  if ((infoOptions & kInfoKilobytes) == 0) return QString::number(bytes) + QStringLiteral(" bytes");
  const double kilobytes = static_cast<double>(bytes) / 1024.0;
  // Fewer decimals for larger sizes: 5,000 bytes gives 4.88 Kbytes, 500,000 gives 488.3, and
  // 2,000,000 gives 1953.
  const int decimals = bytes <= 10239 ? 2 : bytes < 1024000 ? 1 : 0;
  return QString::asprintf("%1.*f", decimals, kilobytes) + QStringLiteral(" Kbytes");
}

QString DownloadTimeText(std::int64_t bytes, int infoOptions) {
  if (!ShowsTime(infoOptions)) return {};
  const double seconds = DownloadSeconds(bytes, infoOptions);
  // Under 1 second shows two decimals, under 100 one, and above that none, for example 0.52, 10.3,
  // 412.
  const int decimals = seconds < 1 ? 2 : seconds < 100 ? 1 : 0;
  return QString::asprintf("%1.*f", decimals, seconds);
}

TStatusColors StatusColors(const TStatusFacts& facts) {
  TStatusColors colors;
  // With no result or a lossless one both colours stay at their defaults; equal sizes also leave
  // them there.
  if (facts.ResultBytes <= 0 || facts.Lossless) return colors;
  // A smaller result makes the source red and the result blue and raises the source panel; a
  // larger result reverses the colours without raising it.
  if (facts.ResultBytes < facts.SourceBytes) {
    colors.Source = kRed;
    colors.Result = kBlue;
    colors.Raised = true;
  } else if (facts.ResultBytes > facts.SourceBytes) {
    colors.Source = kBlue;
    colors.Result = kRed;
  }
  return colors;
}

TStatusPanelText SourcePanelText(const TStatusFacts& facts) {
  TStatusPanelText panel;
  panel.Runs.push_back({QStringLiteral("Source: "), false, Qt::black});
  if (facts.CorrectionMode) {
    panel.Runs.push_back({QStringLiteral("before"), false, Qt::black});
    return panel;
  }
  const TStatusColors colors = StatusColors(facts);
  panel.Raised = colors.Raised;
  const bool hasResult = facts.ResultBytes > 0;
  // Source as a percentage of the result: a 200,000-byte source against a 50,000-byte result shows
  // 400.
  const double percent =
      hasResult ? 100.0 * static_cast<double>(facts.SourceBytes) / facts.ResultBytes : 0;
  AppendSizeRuns(panel, facts.SourceBytes, true, hasResult, percent, QStringLiteral("Result"),
                 facts.InfoOptions, colors.Source);
  return panel;
}

double ShownScore(double score) { return std::max(score, 0.0); }

TStatusPanelText ResultPanelText(const TStatusFacts& facts) {
  TStatusPanelText panel;
  panel.Runs.push_back({QStringLiteral("Result: "), false, Qt::black});
  if (facts.CorrectionMode) {
    panel.Runs.push_back(
        {facts.CorrectionPending
             ? QStringLiteral("after modifying. Click \"Apply\" to accept this change.")
             : QStringLiteral("after (no changes)"),
         false, Qt::black});
    return panel;
  }
  const TStatusColors colors = StatusColors(facts);
  const bool hasResult = facts.ResultBytes > 0;
  // The percentage is known only when both sizes are positive, which also avoids dividing by zero.
  const double percent = hasResult && facts.SourceBytes > 0
                             ? 100.0 * static_cast<double>(facts.ResultBytes) / facts.SourceBytes
                             : 0;
  AppendSizeRuns(panel, facts.ResultBytes, hasResult, hasResult && facts.SourceBytes > 0, percent,
                 QStringLiteral("Source"), facts.InfoOptions, colors.Result);
  // The spaces are added to the last run, so they keep that run's black plain style before the
  // ratio.
  panel.Runs.back().Text += QStringLiteral("   ");
  if (hasResult) {
    const double ratio =
        static_cast<double>(facts.UncompressedBytes) / static_cast<double>(facts.ResultBytes);
    panel.Runs.push_back({QString::asprintf("1:%2.1f", ratio), true, colors.Result});
  }
  if (hasResult && facts.Score) {
    panel.Runs.push_back({QStringLiteral("   Score "), false, Qt::black});
    // A quality target the levels could not reach shows in red with the value it asked for.
    const double score = ShownScore(*facts.Score);
    // A negative score is shown as 0, and that clamped value is what is compared with the target
    // and with kVeryPoorScore.
    const bool missed = facts.TargetScore && score < *facts.TargetScore;
    const bool veryPoor = score < kVeryPoorScore;
    panel.Runs.push_back(
        {QString::asprintf("%.1f", score), true, missed || veryPoor ? QColor(Qt::red) : Qt::black});
    // A missed target takes precedence, so at most one note is added.
    if (missed) {
      panel.Runs.push_back(
          {QStringLiteral(" (target %1 not reached)").arg(*facts.TargetScore), false, Qt::red});
    } else if (veryPoor) {
      panel.Runs.push_back({QStringLiteral(" (very poor quality)"), false, Qt::red});
    }
  }
  return panel;
}

QString FormatName(int formatNumber) {
  static const std::array<const char*, 17> kNames = {"",    "BMP", "JPEG", "TIFF", "EPS",     "PCX",
                                                     "PSD", "GIF", "PNG",  "PCD",  "Targa",   "PSP",
                                                     "CUT", "PPM", "SGI",  "RLA",  "Autodesk"};
  // An out-of-range number gives an empty name instead of reading outside the table.
  if (formatNumber < 0 || formatNumber >= static_cast<int>(kNames.size())) return {};
  return QString::fromLatin1(kNames[static_cast<std::size_t>(formatNumber)]);
}

QString SourceDescription(int width, int height, int bitsPerPixel, int formatNumber) {
  // For example 640, 480, 24 and format 2 give "Source: [640x480]x24 JPEG".
  return QString::asprintf("%s[%dx%d]x%d %s", "Source: ", width, height, bitsPerPixel,
                           FormatName(formatNumber).toLatin1().constData());
}

QString ProgressText(const QString& stage, int percent) {
  // The percentage is padded to three places, for example "Saving" and 7 give "Saving..  7%".
  return stage + QString::asprintf("..%3d%s", percent, "%");
}

TPanelWidths StatusPanelWidths(int barWidth, int fixedPanels, int sourceMost) {
  const int rest = barWidth - fixedPanels;
  TPanelWidths widths;
  // The source panel gets 40% of the space the fixed panels leave, rounded half to even and capped
  // at sourceMost; for example a 1,000 bar with 300 fixed leaves 700, giving 280, or 250 when
  // sourceMost is 250, and the hints get the remaining 450.
  widths.Source = std::max(0, std::min(RoundHalfEven(0.4 * rest), sourceMost));
  widths.Hints = std::max(0, rest - widths.Source);
  return widths;
}

}  // namespace qvl
