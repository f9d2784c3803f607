/*
 * Makes HEIF, WebP and other picture files in memory from a BGR bitmap for tests. HEIFFile drives
 * libheif directly: it gets an encoder, fills an interleaved RGB image from the bitmap, adds an
 * optional raw ICC profile, encodes with an orientation, then writes through AppendBytes into a
 * vector. The other makers go through MagickPicture and Written. Each libheif call is checked by
 * Ok, which records a non-fatal test failure. A failure before writing returns an empty vector.
 */
#include "support/ModernFormats.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <Magick++.h>

#include <algorithm>
#include <memory>

#include "support/MagickPicture.h"
#include "support/SourceFiles.h"

namespace qvl::test {

namespace {

bool Ok(const heif_error& error) {
  EXPECT_EQ(error.code, heif_error_Ok) << (error.message != nullptr ? error.message : "");
  return error.code == heif_error_Ok;
}

// Collects what libheif writes.
heif_error AppendBytes(heif_context*, const void* data, size_t size, void* userdata) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(userdata);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The image as GraphicsMagick writes it in its format `magick`.
std::vector<std::uint8_t> Written(Magick::Image& image, const char* magick) {
  image.magick(magick);
  Magick::Blob blob;
  image.write(&blob);
  const auto* data = static_cast<const std::uint8_t*>(blob.data());
  return {data, data + blob.length()};
}

}  // namespace

std::vector<std::uint8_t> HEIFFile(const TBitmap& bitmap, THeifCoding coding, int orientation,
                                   const std::string& iccProfile) {
  std::vector<std::uint8_t> bytes;
  const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                            heif_context_free);
  heif_encoder* encoder = nullptr;
  if (!Ok(heif_context_get_encoder_for_format(
          context.get(), coding == THeifCoding::HEVC ? heif_compression_HEVC : heif_compression_AV1,
          &encoder)))
    return bytes;
  const std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoderOwner(
      encoder, heif_encoder_release);
  // Quality 95 on libheif's 0..100 scale keeps the result near lossless without a lossless mode.
  heif_encoder_set_lossy_quality(encoder, 95);

  heif_image* image = nullptr;
  const int width = bitmap.Width(), height = bitmap.Height();
  if (!Ok(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                            &image)))
    return bytes;
  const std::unique_ptr<heif_image, decltype(&heif_image_release)> imageOwner(image,
                                                                              heif_image_release);
  if (!Ok(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8))) return bytes;
  int stride = 0;
  // The plane's stride can exceed 3 * width, so each row is located by stride. The bytes are
  // swapped from the bitmap's B, G, R to R, G, B.
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* bgr = bitmap.ScanLine(y);
    std::uint8_t* rgb = plane + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      rgb[3 * x] = bgr[3 * x + 2];
      rgb[3 * x + 1] = bgr[3 * x + 1];
      rgb[3 * x + 2] = bgr[3 * x];
    }
  }
  // "prof" marks the bytes as an ICC profile to libheif.
  if (!iccProfile.empty() &&
      !Ok(heif_image_set_raw_color_profile(image, "prof", iccProfile.data(), iccProfile.size())))
    return bytes;

  heif_encoding_options* options = heif_encoding_options_alloc();
  // The cast relies on heif_orientation using the EXIF numbering 1..8.
  options->image_orientation = static_cast<heif_orientation>(orientation);
  const bool encoded =
      Ok(heif_context_encode_image(context.get(), image, encoder, options, nullptr));
  heif_encoding_options_free(options);
  if (!encoded) return bytes;
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = AppendBytes;
  Ok(heif_context_write(context.get(), &writer, &bytes));
  return bytes;
}

std::vector<std::uint8_t> WebPFile(const TBitmap& bitmap, const std::string& iccProfile,
                                   int orientation) {
  Magick::Image image = MagickPicture(bitmap, iccProfile);
  // Orientation 1 is the unrotated default, so no EXIF data is attached then. Otherwise
  // MakeExifText's text goes in as the EXIF profile.
  if (orientation != 1) {
    TExifFields fields;
    fields.Orientation = orientation;
    const std::string exif = MakeExifText(fields);
    image.profile("EXIF", Magick::Blob(exif.data(), exif.size()));
  }
  image.defineValue("WEBP", "lossless", "true");
  return Written(image, "WEBP");
}

std::vector<std::uint8_t> MagickFile(const TBitmap& bitmap, const char* magick) {
  Magick::Image image = MagickPicture(bitmap, {});
  return Written(image, magick);
}

std::vector<std::uint8_t> HEIFWithoutImage(const std::vector<std::uint8_t>& heif) {
  if (heif.size() < 4) return heif;
  // The first four bytes are the first box's size, big-endian; for example, a size of 24 keeps
  // bytes 0..23. A size beyond the file keeps the whole file, and a file shorter than four bytes
  // is returned unchanged.
  const std::size_t size =
      static_cast<std::size_t>(heif[0]) << 24 | heif[1] << 16 | heif[2] << 8 | heif[3];
  return {heif.begin(), heif.begin() + static_cast<std::ptrdiff_t>(std::min(size, heif.size()))};
}

}  // namespace qvl::test
