// EncoderRows: the picture rows on their way to the encoder. Rows that need work (prefilters,
// overlays) are produced into a 3-row strip bitmap so that no second full-size copy of the
// picture is made; untouched rows come straight from the bitmap.
#pragma once

#include <cstdint>

#include "imaging/GrLib.h"

namespace qvl {

class TJPEGImage;

class TEncoderRows {
 public:
  static constexpr int kStripRows = 3;

  // `picture` is the bitmap being compressed; it must outlive this object.
  TEncoderRows(TJPEGImage& image, const TBitmap& picture);

  // Row y (BGR), valid until the next call; rows are requested in increasing order.
  const std::uint8_t* Row(int y);

 private:
  void ProduceStrip(int firstRow);

  TJPEGImage& image_;
  const TBitmap& picture_;
  bool touchesRows_ = false;
  TBitmap strip_;
  int stripFirst_ = -1;
};

}  // namespace qvl
