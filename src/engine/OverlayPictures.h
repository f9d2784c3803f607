// OverlayPictures: joins the watermarks of an image to the engine. Picture overlays read
// their files through the shared picture loader, and a pass lays out every overlay of the
// image for the size of the bitmap it encodes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/PictureLimits.h"
#include "imaging/Overlays.h"

namespace qvl {

class TJPEGImage;

// Reads a picture file at full size as a 24-bit bitmap with the loader's type name, within the
// loader's limits for a memory budget of `maxPictureBytes`; throws with the loader's message
// when the file cannot be read or is refused.
TOverlayPicture LoadOverlayPicture(const std::string& path,
                                   std::uint64_t maxPictureBytes = kDefaultMaxPictureBytes);

// The pass's overlay step: every overlay of the image laid out for width x height, pictures
// read through LoadOverlayPicture with the image's memory budget. A picture that cannot be
// read raises the loader's error and ends the pass.
void PrepareOverlays(TJPEGImage& image, int width, int height);

}  // namespace qvl
