/*
 * Reads watermark pictures through the shared picture loader within an image's memory budget, and
 * lays out every overlay of an image for a bitmap size, giving each overlay a loader that carries
 * that budget.
 */
#include "engine/OverlayPictures.h"

#include <utility>

#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"

namespace qvl {

TOverlayPicture LoadOverlayPicture(const std::string& path, std::uint64_t maxPictureBytes) {
  TJPEGImage picture;
  picture.MaxPictureBytes = maxPictureBytes;
  TSourceInfo info;
  // No preview area: a JPEG is decoded at full size.
  LoadPicture(picture, path, true, info, 0, 0);
  // An empty bitmap after loading means the loader read nothing, so the path is reported instead.
  if (picture.Bitmap().Empty()) throw EQvlError("Cannot read the picture " + path);
  return TOverlayPicture{std::move(picture.Bitmap()), info.FormatDescription};
}

void PrepareOverlays(TJPEGImage& image, int width, int height) {
  const std::uint64_t budget = image.MaxPictureBytes;
  // The budget is captured by value, so the loader does not read the image again.
  const TOverlayPictureLoader loader = [budget](const std::string& path) {
    return LoadOverlayPicture(path, budget);
  };
  for (const std::unique_ptr<TOverlay>& overlay : image.OverlayList)
    PrepareOverlay(*overlay, width, height, loader);
}

}  // namespace qvl
