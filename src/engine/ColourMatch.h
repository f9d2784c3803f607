// ColourMatch: a source's ICC colour profile (the ICC_PROFILE chunks of its APP2 segments, or the
// profile a picture reader hands over) and the conversion of its pixels to sRGB through lcms2,
// for results that leave the profile behind, and for CMYK sources, whose colours only their
// profile describes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "imaging/Bitmap.h"
#include "metadata/Markers.h"

namespace qvl {

inline constexpr int kICCMarkerIndex = 2;  // APP2 carries the ICC profile
inline constexpr std::int32_t kKeepICCBit = KeepBit(kICCMarkerIndex);

// The profile the APP2 text carries (chunks "ICC_PROFILE", a zero byte, the chunk's number from
// 1, the chunk count, then the data), its chunks joined in number order; "" when there is none
// or the chunks do not make one whole profile (a number missing, twice or beyond the count).
std::string ICCProfileFromMarkers(const TMarkerTexts& texts);

// Puts `profile` into the APP2 text as the ICC chunks a JPEG carries (each at most 65,519 bytes
// of data), after whatever APP2 pieces the text holds that are not ICC chunks. An empty profile
// only removes the ICC chunks. Profiles of more than 255 chunks are not stored.
void SetICCProfileInMarkers(TMarkerTexts& texts, std::string_view profile);

enum class TColourMatch {
  NoChange,   // no profile, or one whose colours are sRGB's (within one step)
  Converted,  // the pixels now hold sRGB colours
  Refused,    // lcms2 refused the profile, or it describes colours of another kind: pixels kept
};

struct TColourMatchResult {
  TColourMatch Outcome = TColourMatch::NoChange;
  std::string Message;  // why a profile was refused
};

// Converts the BGR pixels of `bitmap` from the colours that `profile` (RGB or grey) describes
// to sRGB, in place, with the perceptual intent. A grey profile takes the first channel of each
// pixel as the grey value.
TColourMatchResult ConvertToSRGB(TBitmap& bitmap, std::string_view profile);

// Turns one row of `width` CMYK pixels (4 bytes each) into BGR pixels (3 bytes each).
using TCmykRowConverter =
    std::function<void(const std::uint8_t* cmyk, std::uint8_t* bgr, int width)>;

// The converter from the CMYK colours `profile` describes to sRGB; `inverted` for Adobe's
// convention (0 is full ink). Empty when lcms2 refuses the profile or it is not a CMYK one, with
// the reason in `refusal`.
TCmykRowConverter MakeCmykConverter(std::string_view profile, bool inverted, std::string& refusal);

}  // namespace qvl
