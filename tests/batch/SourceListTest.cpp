// Source lists past one folder: the share of a source (stable, exactly one of N, independent of
// the list it is in), "K/N" parsing, lexical path folding, folder listings with subfolders and
// file lists (relative and absolute entries, CR LF, repeats, entries that name no file, masks).
#include "batch/SourceList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "batch/ResultName.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(SourceListTest, ShardTextsAreReadOrRefused) {
  struct {
    const char* Text;
    std::optional<TShard> Expected;
  } const cases[] = {
      {"0/1", TShard{0, 1}},
      {"3/16", TShard{3, 16}},
      {"15/16", TShard{15, 16}},
      {"16/16", std::nullopt},
      {"0/0", std::nullopt},
      {"1/0", std::nullopt},
      {"a/4", std::nullopt},
      {"1/b", std::nullopt},
      {"1", std::nullopt},
      {"", std::nullopt},
      {"/4", std::nullopt},
      {"1/", std::nullopt},
      {"-1/4", std::nullopt},
      {"+1/4", std::nullopt},
      {" 1/4", std::nullopt},
      {"1/4 ", std::nullopt},
      {"1/2/3", std::nullopt},
      {"0/99999999999", std::nullopt},
      {"4294967294/4294967295", TShard{4294967294u, 4294967295u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseShard(c.Text), c.Expected);
  }
}

// The shares of running jobs depend on these values: they must never change.
TEST(SourceListTest, SharesAreFixedForEveryVersionAndMachine) {
  EXPECT_EQ(ShareOf("a.jpg", 1), 0u);
  EXPECT_EQ(ShareOf("anything", 0), 0u);
  const std::map<std::string, std::uint32_t> pinned = {
      {"a.jpg", 7}, {"b.jpg", 12}, {"2004/May/IMG_0012.JPG", 11}, {"\xC3\xA9t\xC3\xA9.png", 0}};
  for (const auto& [path, share] : pinned) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ShareOf(path, 16), share);
  }
}

TEST(SourceListTest, SharesSpreadEvenly) {
  constexpr std::uint32_t kCount = 16, kFiles = 16000;
  std::vector<int> perShare(kCount, 0);
  for (std::uint32_t i = 0; i < kFiles; ++i)
    ++perShare[ShareOf("photos/" + std::to_string(i / 100) + "/IMG_" + std::to_string(i) + ".jpg",
                       kCount)];
  for (std::uint32_t share = 0; share < kCount; ++share) {
    SCOPED_TRACE(share);
    EXPECT_GT(perShare[share], 900);  // 1000 each on average
    EXPECT_LT(perShare[share], 1100);
  }
}

TEST(SourceListTest, PathsAreFoldedLexically) {
  struct {
    const char* Path;
    const char* Expected;
  } const cases[] = {
      {"a/b.jpg", "a/b.jpg"},
      {"./a/./b.jpg", "a/b.jpg"},
      {"a//b.jpg", "a/b.jpg"},
      {"a/x/../b.jpg", "a/b.jpg"},
      {"../a.jpg", "../a.jpg"},
      {"a/../../b", "../b"},
      {"/../a", "/a"},
      {"/", "/"},
      {".", ""},
      {"", ""},
      {"a/", "a"},
      {"//x//y/", "/x/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(NormalPath(c.Path), c.Expected);
  }
  EXPECT_EQ(RelativeSourcePath("/in/sub/a.jpg", "/in/"), "sub/a.jpg");
  EXPECT_EQ(RelativeSourcePath("/in/./sub/a.jpg", "/in"), "sub/a.jpg");
  EXPECT_EQ(RelativeSourcePath("/inside/a.jpg", "/in"), "/inside/a.jpg");
  EXPECT_EQ(RelativeSourcePath("/in/a.jpg", "/"), "in/a.jpg");
  EXPECT_EQ(RelativeSourcePath("in/a.jpg", ""), "in/a.jpg");
}

class SourceListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.jpg", "b.JPG", "c.png", "sub/d.jpg", "sub/deeper/e.jpg",
                             "other/f.jpg", ".qvl0123456789ab.tmp"}) {
      fs::create_directories((In() / name).parent_path());
      std::ofstream(In() / name) << name;
    }
  }
  fs::path In() const { return tmp_.Path() / "in"; }
  std::string Folder() const { return In().string() + "/"; }

  static std::set<std::string> Union(const std::vector<TSourceList>& lists) {
    std::set<std::string> all;
    for (const TSourceList& list : lists) all.insert(list.Files.begin(), list.Files.end());
    return all;
  }

  test::TempDir tmp_;
};

TEST_F(SourceListFiles, ListingsReachIntoSubfoldersOnlyWhenAsked) {
  const TSourceList flat = ListSources({Folder(), "*.jpg", false, {}});
  EXPECT_EQ(flat.Files, (Lines{Folder() + "a.jpg", Folder() + "b.JPG"}));
  EXPECT_EQ(flat.Folder, Folder());
  const TSourceList deep = ListSources({Folder(), "*.jpg", true, {}});
  EXPECT_EQ(deep.Files, (Lines{Folder() + "a.jpg", Folder() + "b.JPG", Folder() + "other/f.jpg",
                               Folder() + "sub/d.jpg", Folder() + "sub/deeper/e.jpg"}));
  EXPECT_EQ(deep.Listed, 5u);
}

// N shares together are the whole list, each file in exactly one of them, and a file's share is
// the same whether it is listed from its folder or named by a list, relatively or absolutely.
TEST_F(SourceListFiles, SharesCoverEveryFileOnceWhateverListNamesThem) {
  const TSourceList whole = ListSources({Folder(), "*", true, {}});
  ASSERT_EQ(whole.Files.size(), 6u);
  std::ostringstream relative, absolute;
  for (const std::string& file : whole.Files) {
    relative << file.substr(Folder().size()) << "\n";
    absolute << file << "\r\n";
  }
  for (const std::uint32_t count : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(count);
    std::vector<TSourceList> listed, fromRelative, fromAbsolute;
    std::size_t total = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
      const TSourceRequest request{Folder(), "*", true, {index, count}};
      listed.push_back(ListSources(request));
      std::istringstream r(relative.str()), a(absolute.str());
      fromRelative.push_back(ReadSourceList(r, {Folder(), "", false, {index, count}}));
      fromAbsolute.push_back(ReadSourceList(a, {Folder(), "", false, {index, count}}));
      EXPECT_EQ(fromRelative.back().Files, listed.back().Files);
      EXPECT_EQ(fromAbsolute.back().Files, listed.back().Files);
      total += listed.back().Files.size();
    }
    EXPECT_EQ(total, whole.Files.size());
    EXPECT_EQ(Union(listed), std::set<std::string>(whole.Files.begin(), whole.Files.end()));
  }
}

TEST_F(SourceListFiles, FileListsTakeEachFileOnceAndNameTheLinesThatNameNone) {
  std::istringstream list(
      "a.jpg\r\n"
      "\n"
      "./sub/d.jpg\n" +
      In().string() + "/a.jpg\n" +  // the first line again, written absolutely
      "missing.jpg\n"
      "sub\n"                   // a folder
      "sub/x/../d.jpg\n"        // the third line again
      ".qvl0123456789ab.tmp\n"  // a temporary file of a run is never a source
      "c.png");                 // the last line without a line break
  const TSourceList read = ReadSourceList(list, {Folder(), "", false, {}});
  EXPECT_EQ(read.Files, (Lines{Folder() + "a.jpg", Folder() + "sub/d.jpg", Folder() + "c.png"}));
  ASSERT_EQ(read.Problems.size(), 2u);
  EXPECT_EQ(read.Problems[0].Line, 5u);
  EXPECT_EQ(read.Problems[0].Path, Folder() + "missing.jpg");
  EXPECT_EQ(read.Problems[1].Line, 6u);
  EXPECT_EQ(read.Problems[1].Path, Folder() + "sub");
  EXPECT_EQ(read.Listed, 8u);

  std::istringstream masked("a.jpg\nb.JPG\nc.png\nsub/d.jpg\n");
  EXPECT_EQ(ReadSourceList(masked, {Folder(), "*.jpg", false, {}}).Files,
            (Lines{Folder() + "a.jpg", Folder() + "b.JPG", Folder() + "sub/d.jpg"}));
}

}  // namespace
}  // namespace qvl
