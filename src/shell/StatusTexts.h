// StatusTexts: what the status bars say — the image windows' two size panels (texts, bold
// runs and colours, by the file-size units the user chose) and the main window's source
// description, progress text and panel widths. Drawing is left to the widgets.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvl {

// Bits of ImageInfoOptions.
enum : int { kInfoKilobytes = 4, kInfoTime288 = 8, kInfoTime56 = 16 };

struct TStatusRun {
  QString Text;
  bool Bold = false;
  QColor Color = Qt::black;
};

struct TStatusPanelText {
  std::vector<TStatusRun> Runs;
  bool Raised = false;  // the source panel stands out while the result is smaller
  QString Plain() const;
};

// What an image window's status panels are made from.
struct TStatusFacts {
  std::int64_t SourceBytes = 0;        // the source file's size
  std::int64_t ResultBytes = 0;        // 0 without a result
  std::int64_t UncompressedBytes = 0;  // width x height x 3
  int InfoOptions = kInfoKilobytes;
  bool Lossless = false;
  bool CorrectionMode = false;
  bool CorrectionPending = false;
  std::optional<double> Score;     // the result's Ssimulacra2 score, once known
  std::optional<int> TargetScore;  // the score a held quality target asks for
};

// "12.34 Kbytes" (kilobytes: 2 decimals up to 10239 bytes, 1 below 1024000, else none) or
// "12345 bytes".
QString FileSizeText(std::int64_t bytes, int infoOptions);
// Download time in seconds at 28.8 or 56 kbit/s ("%1.2f" below 1, "%1.1f" below 100, else
// "%1.0f"); empty when neither time is asked for.
QString DownloadTimeText(std::int64_t bytes, int infoOptions);

// The quality score on its documented scale, from 100 (no visible loss) down to 0: the
// metric's values below 0 (a heavy watermark, an extreme target) show as 0.
double ShownScore(double score);
// Below this shown score a result is called very poor beside its score.
inline constexpr double kVeryPoorScore = 30;

TStatusPanelText SourcePanelText(const TStatusFacts& facts);
TStatusPanelText ResultPanelText(const TStatusFacts& facts);

// Colours of the source and result numbers: red/blue while the result is smaller, blue/red
// when it is larger (not in Lossless mode), black otherwise and without a result.
struct TStatusColors {
  QColor Source = Qt::black;
  QColor Result = Qt::black;
  bool Raised = false;
};
TStatusColors StatusColors(const TStatusFacts& facts);

// The main window's status bar.
// Name of a source format number (0 empty, 1 "BMP", 2 "JPEG", ... 16 "Autodesk").
QString FormatName(int formatNumber);
// "Source: [800x600]x24 JPEG".
QString SourceDescription(int width, int height, int bitsPerPixel, int formatNumber);
// "Compressing.. 45%".
QString ProgressText(const QString& stage, int percent);
// Widths of panels 0 (hints) and 1 (source) for a bar of `barWidth` pixels whose panels 2 and 3
// take `fixedPanels` together: the source panel gets 40 % of the rest, up to `sourceMost` (the
// width its text needs in the bar's font), and the hints what is left.
struct TPanelWidths {
  int Hints = 0;
  int Source = 0;
};
inline constexpr int kProgressPanelWidth = 140;  // the least widths of panels 2, 3 and 1
inline constexpr int kActivityPanelWidth = 60;
inline constexpr int kSourcePanelWidth = 160;
TPanelWidths StatusPanelWidths(int barWidth,
                               int fixedPanels = kProgressPanelWidth + kActivityPanelWidth,
                               int sourceMost = kSourcePanelWidth);

}  // namespace qvl
