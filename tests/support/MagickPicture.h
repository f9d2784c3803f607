// A test picture handed to GraphicsMagick: the bitmap's pixels (B, G, R) as a Magick image with an
// optional ICC profile, for tests that write pictures in formats our code only reads.
#pragma once

#include <Magick++.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl::test {

inline Magick::Image MagickPicture(const TBitmap& bitmap, const std::string& iccProfile) {
  static std::once_flag once;
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>(bitmap.Width()) * bitmap.Height() * 3);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    pixels.insert(pixels.end(), row, row + 3 * bitmap.Width());
  }
  Magick::Image image(static_cast<unsigned>(bitmap.Width()), static_cast<unsigned>(bitmap.Height()),
                      "BGR", Magick::CharPixel, pixels.data());
  if (!iccProfile.empty())
    image.iccColorProfile(Magick::Blob(iccProfile.data(), iccProfile.size()));
  return image;
}

}  // namespace qvl::test
