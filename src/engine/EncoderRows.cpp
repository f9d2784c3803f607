/*
 * Decides from the current profile which prefilter passes run, then hands the encoder one BGR row
 * at a time. While a prefilter runs, rows are made three at a time into the strip: the main-area
 * pass, then the selected-area pass, both guided by the selection mask, then the overlays over
 * each row. Without prefilters, overlays are blended into the strip's first row for the single row
 * asked for, and rows are otherwise returned straight from the picture. A strip is produced only
 * when the requested row lies outside the one held.
 */
#include "engine/EncoderRows.h"

#include <algorithm>
#include <cstring>

#include "engine/JPEGImage.h"

namespace qvl {

namespace {

// The main pass works where the selection mask holds 0, the selected pass where it holds 255.
constexpr std::uint8_t kMainAreaMaskValue = 0;
constexpr std::uint8_t kSelectedAreaMaskValue = 255;

bool FilterRuns(const TProfileArea& area) {
  // A filter number outside 1..kPrefilterCount, or a strength of 0, leaves that pass out.
  return area.ActiveFilter >= 1 && area.ActiveFilter <= kPrefilterCount && area.FilterValue != 0;
}

std::unique_ptr<TPrefilter> MakePrefilter(const TBitmap& picture, const TProfileArea& area,
                                          TDynRGBArray& scratch) {
  return std::make_unique<TPrefilter>(picture, area.ActiveFilter, area.FilterRadius,
                                      area.FilterValue, scratch);
}

}  // namespace

TPrefilterPlan PlanPrefilters(const TJPEGProfile& profile) {
  TPrefilterPlan plan;
  plan.Main = FilterRuns(profile.Base);
  // The selected-area settings count only with selective compression on.
  plan.Selected = profile.SelectiveCompression != 0 && FilterRuns(profile.Selected);
  return plan;
}

TEncoderRows::TEncoderRows(TJPEGImage& image, const TBitmap& picture)
    : image_(image), picture_(picture) {
  const TJPEGProfile& profile = image_.CurrentProfile;
  const TPrefilterPlan plan = PlanPrefilters(profile);
  if (plan.Main) main_ = MakePrefilter(picture, profile.Base, mainScratch_);
  if (plan.Selected) selected_ = MakePrefilter(picture, profile.Selected, selScratch_);
  filtered_ = plan.Main || plan.Selected;
  hasOverlays_ = !image_.OverlayList.empty();
  // The strip exists only when some row may be rewritten; otherwise Row never touches it.
  if (filtered_ || hasOverlays_) strip_ = TBitmap(picture.Width(), kStripRows);
}

TEncoderRows::~TEncoderRows() = default;

const std::uint8_t* TEncoderRows::Row(int y) {
  if (filtered_) {
    // Strips start at multiples of kStripRows: y = 7 produces rows 6..8, and y = 8 is then served
    // from that strip.
    if (stripFirst_ < 0 || y < stripFirst_ || y >= stripFirst_ + kStripRows)
      ProduceStrip(y - y % kStripRows);
    return strip_.ScanLine(y - stripFirst_);
  }
  // Overlays alone write into strip row 0, which is why a row is valid only until the next call.
  if (hasOverlays_) return BlendOverlays(y, picture_.ScanLine(y), strip_.ScanLine(0));
  return picture_.ScanLine(y);
}

// Filters the band into the strip (main-area pass first, then the selected-area pass, each
// copying the pixels it leaves only when the other does not run), then stamps the overlays.
void TEncoderRows::ProduceStrip(int firstRow) {
  stripFirst_ = firstRow;
  // The last strip may hold fewer rows when the height is not a multiple of kStripRows.
  const int rows = std::min(kStripRows, picture_.Height() - firstRow);
  const TMonoBitmap* mask = image_.Selection.Empty() ? nullptr : &image_.Selection.Mask;
  if (main_) main_->Run(firstRow, rows, mask, kMainAreaMaskValue, !selected_, strip_);
  if (selected_) selected_->Run(firstRow, rows, mask, kSelectedAreaMaskValue, !main_, strip_);
  if (!hasOverlays_) return;
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* row = strip_.ScanLine(r);
    // In place: the row is both the input and the buffer.
    BlendOverlays(firstRow + r, row, row);
  }
}

const std::uint8_t* TEncoderRows::BlendOverlays(int y, const std::uint8_t* in,
                                                std::uint8_t* buffer) {
  const int width = picture_.Width();
  const std::uint8_t* current = in;
  for (const std::unique_ptr<TOverlay>& overlay : image_.OverlayList) {
    if (BlendOverlayRow(*overlay, buffer, current, y, width)) current = buffer;
  }
  return current;
}

}  // namespace qvl
