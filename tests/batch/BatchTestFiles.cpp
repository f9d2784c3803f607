#include "batch/BatchTestFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <Magick++.h>

#include <fstream>
#include <mutex>

#include "support/JPEGTestTools.h"
#include "support/SourceFiles.h"

namespace qvl::test {

namespace fs = std::filesystem;

void WritePictureFile(const fs::path& path, const TBitmap& bitmap, const std::string& iccProfile) {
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
  image.write(path.string());
}

void WriteProfileFile(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text = "[ Quenvale ]\r\nVersion=7\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  std::ofstream(path, std::ios::binary) << text;
}

void SetModified(const fs::path& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::int64_t ModifiedSeconds(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mtim.tv_sec;
}

std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory()) names.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TJPEGFacts ReadJPEGFacts(const fs::path& path) {
  const TDecodedJPEG decoded = ReadCoefficients(ReadFileBytes(path));
  TJPEGFacts facts;
  facts.Width = decoded.Width;
  facts.Height = decoded.Height;
  facts.Components = static_cast<int>(decoded.Components.size());
  facts.Progressive = decoded.Progressive;
  for (const TDecodedMarker& marker : decoded.Markers) {
    if (marker.Code == 0xFE) facts.Comments.push_back(marker.Data);
  }
  return facts;
}

}  // namespace qvl::test
