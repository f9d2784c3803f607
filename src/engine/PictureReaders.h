// PictureReaders: the readers of our own for the formats GraphicsMagick's Debian build has none
// for: Photoshop documents (their flattened composite), Paint Shop Pro images (their composite
// image) and Autodesk Animator pictures. Each takes the whole file in memory, checks the size
// its header declares against the format's own limits and the memory budget before allocating,
// and fails on damage or truncation with a message naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl {

// A picture one of these readers made.
struct TReadPicture {
  TBitmap Bitmap;  // transparent pixels laid over white
  int BitsPerPixel = 0;
  std::string Profile;  // an RGB or grey picture's ICC profile, to travel with it ("" for none)
  std::vector<std::string> ColourMessages;  // a CMYK profile that was not used, and why
};

// The file kinds, recognised by their first bytes.
bool LooksLikePSD(const std::uint8_t* data, std::size_t size);
bool LooksLikePSP(const std::uint8_t* data, std::size_t size);
bool LooksLikeAutodesk(const std::uint8_t* data, std::size_t size);

// Each reader throws EQvlError for a file it cannot read (EPictureLimit, PictureLimits.h, for
// one beyond `budget` bytes, 0 for no limit); `name` is the file named in the messages.
TReadPicture ReadPSD(const std::uint8_t* data, std::size_t size, std::uint64_t budget,
                     const std::string& name);
TReadPicture ReadPSP(const std::uint8_t* data, std::size_t size, std::uint64_t budget,
                     const std::string& name);
TReadPicture ReadAutodesk(const std::uint8_t* data, std::size_t size, std::uint64_t budget,
                          const std::string& name);

// `value` laid over white with opacity `alpha` (both 0..255), rounded.
inline std::uint8_t OverWhite(int value, int alpha) {
  return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace qvl
