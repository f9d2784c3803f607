// File dates: what the loader reads and how a result takes the source's last-write date.
#include "metadata/FileDate.h"

#include <gtest/gtest.h>

#include <system_error>

#include "support/SourceFiles.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

TEST(FileDate, ResultTakesTheSourceDateInWholeSeconds) {
  test::TempDir dir;
  const auto result = dir.Path() / "result.jpg";
  test::WriteFileBytes(result, {1, 2, 3});
  // 1 000 000 000 s plus 750 ms becomes 1 000 000 000 s on the result: the fraction is dropped,
  // not rounded up.
  const TFileTime source =
      TFileTime(std::chrono::seconds(1'000'000'000) + std::chrono::milliseconds(750));
  KeepSourceFileDate(result, source);
  TFileTimes times;
  ASSERT_TRUE(ReadFileTimes(result, times));
  EXPECT_EQ(times.LastWrite, TFileTime(std::chrono::seconds(1'000'000'000)));
  // Only the date changes; the three bytes written stay.
  EXPECT_EQ(std::filesystem::file_size(result), 3u);  // contents untouched
}

TEST(FileDate, MissingFilesAreReportedNotInvented) {
  test::TempDir dir;
  TFileTimes times;
  times.LastWrite = TFileTime(std::chrono::seconds(5));
  // A failed read leaves the caller's times as they were, here 5 s.
  EXPECT_FALSE(ReadFileTimes(dir.Path() / "absent.jpg", times));
  EXPECT_EQ(times.LastWrite, TFileTime(std::chrono::seconds(5)));
  // A missing target throws instead of being created.
  EXPECT_THROW(KeepSourceFileDate(dir.Path() / "absent.jpg", TFileTime{}), std::system_error);
}

}  // namespace
}  // namespace qvl
