// ICC profiles made with lcms2 for the colour tests: sRGB, a wider RGB space, a grey space, a
// CMYK space whose inks are swapped on purpose (so that a decode through it cannot be mistaken
// for one by formula), the APP2 segments that carry a profile in a JPEG, and lcms2's own
// conversion of single colours as the reference.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "metadata/Markers.h"

namespace qvl::test {

std::string SRGBProfile();
// Adobe RGB (1998) primaries, D65 white, gamma 2.2: its saturated colours lie beyond sRGB's.
std::string WideRGBProfile();
// Grey with gamma 1.0 (linear light), so that its mid-greys come out lighter in sRGB.
std::string LinearGreyProfile();
// CMYK whose cyan ink takes green away and magenta ink red (the reverse of real inks); black
// takes everything.
std::string SwappedInkCMYKProfile();

// APP2 segments carrying `profile`, `chunkBytes` of it per segment.
std::vector<TMarkerSegment> ICCSegments(const std::string& profile, std::size_t chunkBytes = 60000);

// The sRGB colour (red, green, blue) of `rgb` (red, green, blue, or grey in the first value
// with a grey profile) in the colours of `profile`, by lcms2 with the perceptual intent.
std::array<int, 3> ReferenceSRGB(const std::string& profile, std::array<std::uint8_t, 3> rgb);

}  // namespace qvl::test
