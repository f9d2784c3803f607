/*
 * Chooses the picture to compress: the source itself, or an sRGB copy when the result leaves the
 * profile out. Picture caches its decision keyed only on the profile text, so Forget must follow
 * any change to the source's pixels.
 */
#include "engine/ColourMatchedSource.h"

#include "engine/ColourMatch.h"
#include "engine/JPEGImage.h"

namespace qvl {

bool ProfileLeftOut(const TJPEGImage& image) {
  return image.CompressionMode != kModeLossless && (image.KeepJPEGDataMask & kKeepICCBit) == 0 &&
         !ICCProfileFromMarkers(image.MarkerTexts).empty();
}

const TBitmap& TColourMatchedSource::Picture(const TBitmap& source, const TJPEGImage& image) {
  if (!ProfileLeftOut(image)) {
    refusal_.clear();
    return source;
  }
  const std::string profile = ICCProfileFromMarkers(image.MarkerTexts);
  // A new profile text converts again, while the same one reuses the earlier decision; a refused
  // or sRGB-like profile keeps no copy.
  if (!decided_ || profile != profile_) {
    converted_ = source.Clone();
    const TColourMatchResult match = ConvertToSRGB(converted_, profile);
    useCopy_ = match.Outcome == TColourMatch::Converted;
    refusal_ = match.Outcome == TColourMatch::Refused ? match.Message : std::string();
    if (!useCopy_) converted_ = TBitmap();
    profile_ = profile;
    decided_ = true;
  }
  return useCopy_ ? converted_ : source;
}

void TColourMatchedSource::Forget() {
  converted_ = TBitmap();
  profile_.clear();
  decided_ = useCopy_ = false;
  refusal_.clear();
}

}  // namespace qvl
