// EncoderRows: the picture rows on their way to the encoder. Rows that need work (prefilters,
// overlays) are produced into a 3-row strip bitmap so that no second full-size copy of the
// picture is made; untouched rows come straight from the bitmap.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/Bitmap.h"
#include "imaging/GrowableArrays.h"
#include "imaging/Prefilters.h"

namespace qvl {

class TJPEGImage;
struct TJPEGProfile;

// The prefilter passes a profile asks for: the main filter acts outside the selected areas
// (everywhere without selective compression), the selected-area filter inside them. A filter
// runs when its number is 1..5 and its strength is not 0.
struct TPrefilterPlan {
  bool Main = false;
  bool Selected = false;
};
TPrefilterPlan PlanPrefilters(const TJPEGProfile& profile);

class TEncoderRows {
 public:
  static constexpr int kStripRows = 3;

  // `picture` is the bitmap being compressed; it must outlive this object. Reads the image's
  // current profile, its selection mask (built for this pass) and its laid-out overlays.
  TEncoderRows(TJPEGImage& image, const TBitmap& picture);
  ~TEncoderRows();

  // Row y (BGR), valid until the next call; rows are requested in increasing order.
  const std::uint8_t* Row(int y);
  // True when a row is made from picture rows around it too (a prefilter runs).
  bool ReadsAround() const { return filtered_; }

 private:
  void ProduceStrip(int firstRow);
  // Runs the overlays over one row in list order, each reading the previous one's output.
  // Returns the row to encode: `in` itself when no overlay touches the row, else `buffer`.
  const std::uint8_t* BlendOverlays(int y, const std::uint8_t* in, std::uint8_t* buffer);

  TJPEGImage& image_;
  const TBitmap& picture_;
  bool hasOverlays_ = false;
  bool filtered_ = false;
  TBitmap strip_;
  int stripFirst_ = -1;
  TDynRGBArray mainScratch_, selScratch_;
  std::unique_ptr<TPrefilter> main_, selected_;
};

}  // namespace qvl
