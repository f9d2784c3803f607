// Feeds arbitrary bytes to the JPEG side of the loader: header reading, marker collection,
// EXIF reading, decoding with auto-rotation (a lossless turn), the EXIF rewrite and lossless
// re-encoding with every marker kept. No crash, no hang, bounded memory: failures must arrive
// as EQvlError, and whatever re-encodes must read back as JPEG.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/JPEGImage.h"
#include "engine/JPEGReader.h"
#include "metadata/Exif.h"
#include "metadata/Markers.h"

namespace {

// Keeps one input's decode small: the limit is the loader's own budget, set low here.
constexpr std::uint64_t kFuzzMaxPictureBytes = 64u << 20;

void CheckReadsBack(const qvl::TJPEGImage& image) {
  if (!image.HasJPEG()) return;
  const std::vector<std::uint8_t>& bytes = image.Data()->Bytes;
  qvl::TJPEGReader reader(bytes.data(), bytes.size());  // throws (a finding) when unreadable
  if (reader.Header().Width != image.Data()->Width) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvl::TJPEGImage image;
  image.MaxPictureBytes = kFuzzMaxPictureBytes;
  image.DoAutoRotate = 1;
  try {
    image.LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
    image.SetScale(static_cast<int>(size & 3));
    image.Decode();
  } catch (const qvl::EQvlError&) {
    // A clear refusal is the expected outcome for most inputs.
  }
  (void)qvl::ExifDisplayTexts(image.MarkerTexts[1]);
  (void)qvl::BuildMarkerSegments(image.MarkerTexts, 0x1FFFF, "fuzz");

  image.CompressionMode = qvl::kModeLossless;
  image.KeepJPEGDataMask = 0x1FFFF;
  image.LoadCurrentProfile();
  bool encoded = false;
  try {
    encoded = image.HasJPEG() && image.CompressLosslessPass();
  } catch (const qvl::EQvlError&) {
    // Damaged coefficient data refuses to re-encode.
  }
  if (encoded) CheckReadsBack(image);
  return 0;
}
