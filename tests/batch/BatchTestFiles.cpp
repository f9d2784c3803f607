/*
 * Helpers for batch tests that work with real files. Pictures are written through Magick++ from a
 * TBitmap. Profile files are built in memory and written in binary so their CR LF endings survive.
 * Dates are set and read in whole seconds through POSIX utimensat and stat. Folder listings walk
 * the whole tree, and a JPEG's facts come from decoding its coefficients and markers.
 */
#include "batch/BatchTestFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <Magick++.h>

#include <fstream>

#include "support/JPEGTestTools.h"
#include "support/MagickPicture.h"
#include "support/SourceFiles.h"

namespace qvl::test {

namespace fs = std::filesystem;

void WritePictureFile(const fs::path& path, const TBitmap& bitmap, const std::string& iccProfile) {
  Magick::Image image = MagickPicture(bitmap, iccProfile);
  image.write(path.string());
}

void WriteProfileFile(const fs::path& path, const std::vector<std::string>& lines) {
  // The header and version lines always come first, so every profile written here is of the
  // current version whatever `lines` holds.
  std::string text = "[ Quenvale ]\r\nVersion=7\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  // Binary mode keeps each CR LF exactly as written.
  std::ofstream(path, std::ios::binary) << text;
}

void SetModified(const fs::path& path, std::int64_t seconds) {
  // Sets both the access and the modification time; flags 0 follows a link at the path. A failed
  // ASSERT returns only from this void helper, not from the calling test.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::int64_t ModifiedSeconds(const fs::path& path) {
  struct stat info {};
  // On failure the test is marked failed and `info` stays zeroed, so 0 is returned.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mtim.tv_sec;
}

std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads stop the walk at the first error instead of throwing, so a missing
  // folder gives an empty list.
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory()) names.push_back(fs::relative(it->path(), folder).string());
  }
  // Sorted by bytes, so listings compare equal whatever order the directory gives.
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
    // 0xFE is the JPEG comment marker; each COM payload is kept in file order.
    if (marker.Code == 0xFE) facts.Comments.push_back(marker.Data);
  }
  return facts;
}

}  // namespace qvl::test
