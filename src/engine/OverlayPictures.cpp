#include "engine/OverlayPictures.h"

#include "engine/JPEGImage.h"

namespace qvl {

TOverlayPicture LoadOverlayPicture(const std::string& path) {
  throw EQvlError("Cannot read the picture " + path + ": no picture reader is available");
}

void PrepareOverlays(TJPEGImage& image, int width, int height) {
  const TOverlayPictureLoader loader =
      image.OverlayPictureLoader ? image.OverlayPictureLoader : TOverlayPictureLoader(LoadOverlayPicture);
  for (const std::unique_ptr<TOverlay>& overlay : image.OverlayList) PrepareOverlay(*overlay, width, height, loader);
}

}  // namespace qvl
