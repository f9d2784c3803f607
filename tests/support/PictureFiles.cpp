/*
 * Writes and reads binary PPM pictures for tests without any image library. WritePPM emits the P6
 * header and then each row, and ReadPPM parses the same header and fills a bitmap row by row. Both
 * reverse each pixel's three bytes, because the bitmap keeps them in the opposite order to the
 * file's red, green, blue, so a bitmap written and read back comes out unchanged.
 */
#include "support/PictureFiles.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvl::test {

void WritePPM(const std::filesystem::path& path, const TBitmap& bitmap) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << bitmap.Width() << " " << bitmap.Height() << "\n255\n";
  // One row buffer of three bytes a pixel, reused so that each row goes to the stream in a single
  // write.
  std::vector<char> row(3 * static_cast<std::size_t>(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      row[3 * static_cast<std::size_t>(x) + 0] = static_cast<char>(p[3 * x + 2]);
      row[3 * static_cast<std::size_t>(x) + 1] = static_cast<char>(p[3 * x + 1]);
      row[3 * static_cast<std::size_t>(x) + 2] = static_cast<char>(p[3 * x + 0]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  // Errors are checked once at the end; a failed write anywhere earlier leaves the stream failed,
  // so it is reported here.
  if (!out) throw std::runtime_error("Cannot write picture file " + path.string());
}

TBitmap ReadPPM(const std::filesystem::path& path) {
  const std::runtime_error failure("Cannot read picture file " + path.string());
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  // Non-positive sizes are refused, and so are sizes above 65535, so a header cannot make the
  // bitmap allocation larger than 65535 x 65535 pixels.
  if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255 ||
      width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    throw failure;
  }
  // Consumes the single whitespace byte that ends the header; without it every pixel would be read
  // one byte off.
  in.get();
  TBitmap bitmap(width, height);
  std::vector<char> row(3 * static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (!in.read(row.data(), static_cast<std::streamsize>(row.size()))) throw failure;
    std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      p[3 * x + 2] = static_cast<std::uint8_t>(row[3 * static_cast<std::size_t>(x) + 0]);
      p[3 * x + 1] = static_cast<std::uint8_t>(row[3 * static_cast<std::size_t>(x) + 1]);
      p[3 * x + 0] = static_cast<std::uint8_t>(row[3 * static_cast<std::size_t>(x) + 2]);
    }
  }
  return bitmap;
}

}  // namespace qvl::test
