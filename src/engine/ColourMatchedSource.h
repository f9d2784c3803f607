// ColourMatchedSource: the picture an image window compresses. A result that leaves out the ICC
// profile its source carries holds no colour description, so its pixels must be sRGB already:
// the source is converted once (ColourMatch, lcms2) and the copy kept until the source or the
// profile changes, so that the result as shown is the result as saved. Otherwise the source
// itself is compressed.
#pragma once

#include <string>

#include "imaging/Bitmap.h"

namespace qvl {

class TJPEGImage;

// True when `image` re-encodes pixels (any mode but Lossless) and its keep mask leaves out the
// APP2 segment that carries a profile in its markers.
bool ProfileLeftOut(const TJPEGImage& image);

class TColourMatchedSource {
 public:
  // The picture `image` is to compress from `source`: the sRGB copy when ProfileLeftOut holds and
  // the profile describes other colours than sRGB's, else `source`. The reference stays valid
  // until the next call or Forget.
  const TBitmap& Picture(const TBitmap& source, const TJPEGImage& image);
  // Why lcms2 refused the profile the last Picture met ("" when none was refused).
  const std::string& Refusal() const { return refusal_; }
  // Drops the copy: to be called whenever the source's pixels change.
  void Forget();

 private:
  TBitmap converted_;
  std::string profile_;   // the profile the copy (or the refusal) was made for
  bool decided_ = false;  // profile_ was tried on the current source
  bool useCopy_ = false;
  std::string refusal_;
};

}  // namespace qvl
