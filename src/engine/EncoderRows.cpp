#include "engine/EncoderRows.h"

#include <algorithm>
#include <cstring>

#include "engine/JPEGImage.h"

namespace qvl {

TEncoderRows::TEncoderRows(TJPEGImage& image, const TBitmap& picture)
    : image_(image), picture_(picture) {
  touchesRows_ = !image_.OverlayList.empty();
  if (touchesRows_) strip_ = TBitmap(picture.Width(), kStripRows);
}

const std::uint8_t* TEncoderRows::Row(int y) {
  if (!touchesRows_) return picture_.ScanLine(y);
  if (stripFirst_ < 0 || y >= stripFirst_ + kStripRows) ProduceStrip(y - y % kStripRows);
  return strip_.ScanLine(y - stripFirst_);
}

// Copies the band of rows into the strip; the row work of the image is applied there.
void TEncoderRows::ProduceStrip(int firstRow) {
  stripFirst_ = firstRow;
  const int rows = std::min(kStripRows, picture_.Height() - firstRow);
  const std::size_t rowBytes = static_cast<std::size_t>(picture_.Width()) * 3;
  for (int r = 0; r < rows; ++r) std::memcpy(strip_.ScanLine(r), picture_.ScanLine(firstRow + r), rowBytes);
}

}  // namespace qvl
