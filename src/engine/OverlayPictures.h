// OverlayPictures: joins the watermarks of an image to the engine. Picture overlays read
// their files through the shared picture loader, and a pass lays out every overlay of the
// image for the size of the bitmap it encodes.
#pragma once

#include <string>

#include "imaging/Overlays.h"

namespace qvl {

class TJPEGImage;

// Reads a picture file at full size as a 24-bit bitmap with the loader's type name; throws
// with the loader's message when the file cannot be read.
TOverlayPicture LoadOverlayPicture(const std::string& path);

// The pass's overlay step: every overlay of the image laid out for width x height, pictures
// read through LoadOverlayPicture. A picture that cannot be read raises the loader's error
// and ends the pass.
void PrepareOverlays(TJPEGImage& image, int width, int height);

}  // namespace qvl
