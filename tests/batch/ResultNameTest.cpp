// Naming of results and source lists: every example and edge case of the naming rule as a table,
// the path helpers, masks, filter texts, and folder listings in name order with subfolders.
#include "batch/ResultName.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;

struct TNamingCase {
  const char* Label;
  const char* Source;
  TBatchProcOptions Options;
  const char* Expected;
};

TBatchProcOptions Naming(const char* srcFolder, const char* destFolder, bool keepName) {
  TBatchProcOptions o;
  o.SrcFolder = srcFolder;
  o.DestFolder = destFolder;
  o.KeepOrigName = keepName;
  return o;
}

TBatchProcOptions WithPrefixText(TBatchProcOptions o, const char* text) {
  o.PrefixKind = kAffixText;
  o.PrefixText = text;
  return o;
}
TBatchProcOptions WithSuffixText(TBatchProcOptions o, const char* text) {
  o.SuffixKind = kAffixText;
  o.SuffixText = text;
  return o;
}
TBatchProcOptions WithPrefixNumber(TBatchProcOptions o, int n, bool zeros, int digits) {
  o.PrefixKind = kAffixNumber;
  o.PrefixNumber = n;
  o.LeadingZeros = zeros;
  o.NumDigits = digits;
  return o;
}
TBatchProcOptions WithSuffixNumber(TBatchProcOptions o, int n, bool zeros, int digits) {
  o.SuffixKind = kAffixNumber;
  o.SuffixNumber = n;
  o.LeadingZeros = zeros;
  o.NumDigits = digits;
  return o;
}
TBatchProcOptions Forced(TBatchProcOptions o) {
  o.ForceJpgExt = true;
  return o;
}

TEST(BuildResultNameTest, ExamplesAndEdgeCases) {
  const TNamingCase cases[] = {
      // The examples of the naming rule ("C:\X\" is "/X/" here); the engine forces ".jpg" for
      // sources that are not JPEG.
      {"text prefix beside the source", "/Photos/IMG_0012.JPG",
       WithPrefixText(Naming("/Photos/", "", true), "web_"), "/Photos/web_IMG_0012.JPG"},
      {"numeral prefix, no name", "/Scans/page.bmp",
       Forced(WithPrefixNumber(Naming("/Scans/", "/Out/", false), 7, true, 4)), "/Out/0007.jpg"},
      {"the next file's numeral", "/Scans/page2.bmp",
       Forced(WithPrefixNumber(Naming("/Scans/", "/Out/", false), 8, true, 4)), "/Out/0008.jpg"},
      {"subfolders rebuilt below the destination", "/Photos/2004/May/a.tif",
       Forced(WithSuffixText(Naming("/Photos", "/Web/", true), "_s")), "/Web/2004/May/a_s.jpg"},
      {"source name only is the source itself", "/Photos/b.jpeg", Naming("/Photos/", "", true),
       "/Photos/b.jpeg"},
      {"numeral suffix without zeros", "/Photos/c.png",
       Forced(WithSuffixNumber(Naming("/Photos/", "/Out/", true), 12, false, 4)), "/Out/c12.jpg"},
      // Edge cases.
      {"no name, no affixes, JPEG", "/In/x.jpg", Naming("/In/", "/Out/", false), "/Out/.jpg"},
      {"no name, no affixes, bitmap", "/In/y.bmp", Forced(Naming("/In/", "/Out/", false)),
       "/Out/.jpg"},
      {"numeral longer than the width", "/In/x.jpg",
       WithPrefixNumber(Naming("/In/", "/Out/", false), 123, true, 2), "/Out/123.jpg"},
      {"no extension, not forced", "/In/scan", Naming("/In/", "", true), "/In/scan.jpg"},
      {"no extension, forced", "/In/scan", Forced(Naming("/In/", "", true)), "/In/scan.jpg"},
      {"JPEG extension keeps its case", "/In/a.JPEG", Naming("/In/", "/Out/", true), "/Out/a.JPEG"},
      {"TIFF becomes .jpg", "/In/a.tiff", Forced(Naming("/In/", "/Out/", true)), "/Out/a.jpg"},
      {"dot in the destination's name", "/In/x.bmp", Forced(Naming("/In/", "/out.web/", true)),
       "/out.web/x.jpg"},
      {"dot in a source folder's name", "/In/v1.2/x", Naming("/In/", "/Out/", true),
       "/Out/v1.2/x.jpg"},
      {"all files of the root with subfolders", "/Sub/a.bmp", Forced(Naming("/", "/W/", true)),
       "/W/Sub/a.jpg"},
      {"the overwrite check keeps the extension", "/P/x.bmp", Naming("/P/", "", true), "/P/x.bmp"},
      {"both affixes, one width", "/In/x.jpg",
       WithSuffixNumber(WithPrefixNumber(Naming("/In/", "/Out/", true), 3, true, 3), 45, true, 3),
       "/Out/003x045.jpg"},
      {"text prefix and text suffix", "/In/x.png",
       Forced(WithSuffixText(WithPrefixText(Naming("/In/", "/O/", true), "a_"), "_b")),
       "/O/a_x_b.jpg"},
      {"a folder that only starts like SrcFolder", "/Photos2/x.jpg",
       Naming("/Photos", "/Out/", true), "/Out/x.jpg"},
      {"relative sources", "in/sub/x.jpg", Naming("in/", "out/", true), "out/sub/x.jpg"},
  };
  for (const TNamingCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(BuildResultName(c.Source, c.Options), c.Expected);
  }
}

TEST(BuildResultNameTest, ReadsOnlyItsOptions) {
  const TBatchProcOptions options = WithPrefixNumber(Naming("/In/", "/Out/", true), 5, false, 0);
  const TBatchProcOptions before = options;
  EXPECT_EQ(BuildResultName("/In/a.jpg", options), "/Out/5a.jpg");
  EXPECT_EQ(BuildResultName("/In/a.jpg", options), "/Out/5a.jpg");
  EXPECT_EQ(options, before);
}

TEST(NumeralTest, PaddingRules) {
  struct {
    std::int32_t Number;
    bool Zeros;
    std::int32_t Digits;
    const char* Expected;
  } const cases[] = {
      {7, true, 4, "0007"},
      {7, false, 4, "7"},
      {123, true, 2, "123"},
      {0, true, 3, "000"},
      {-5, false, 4, "-5"},
      {-5, true, 4, "00-5"},
      {12345678, true, 8, "12345678"},
      {1, true, 0, "1"},
      {1, true, -3, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Number) + " digits " + std::to_string(c.Digits));
    EXPECT_EQ(Numeral(c.Number, c.Zeros, c.Digits), c.Expected);
  }
}

TEST(NumeralTest, AbsurdWidthIsCappedAtTheLongestFileName) {
  const std::string text = Numeral(1, true, 2000000000);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.back(), '1');
}

TEST(PathHelpersTest, Table) {
  struct {
    const char* Path;
    const char* Name;
    const char* Folder;
    const char* Ext;
    const char* NoExt;
    const char* Base;
  } const cases[] = {
      {"/a/b.jpg", "b.jpg", "/a/", ".jpg", "/a/b", "b"},
      {"/a/b.tar.gz", "b.tar.gz", "/a/", ".gz", "/a/b.tar", "b.tar"},
      {"/a.b/c", "c", "/a.b/", "", "/a.b/c", "c"},
      {"/a/.hidden", ".hidden", "/a/", ".hidden", "/a/", ""},
      {"plain", "plain", "", "", "plain", "plain"},
      {"/dir/", "", "/dir/", "", "/dir/", ""},
      {"/x/Y.JPeG", "Y.JPeG", "/x/", ".JPeG", "/x/Y", "Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FileNamePart(c.Path), c.Name);
    EXPECT_EQ(FolderPart(c.Path), c.Folder);
    EXPECT_EQ(ExtensionOf(c.Path), c.Ext);
    EXPECT_EQ(WithoutExtension(c.Path), c.NoExt);
    EXPECT_EQ(BaseNameOf(c.Path), c.Base);
  }
  EXPECT_EQ(ChangeExtension("/a.d/b.bmp", ".jpg"), "/a.d/b.jpg");
  EXPECT_EQ(ChangeExtension("/a.d/b", ".jpg"), "/a.d/b.jpg");
  EXPECT_EQ(CompleteFolder("/a"), "/a/");
  EXPECT_EQ(CompleteFolder("/a/"), "/a/");
  EXPECT_EQ(CompleteFolder("/"), "/");
  EXPECT_EQ(CompleteFolder(""), "");
}

TEST(MatchesMaskTest, Table) {
  struct {
    const char* Name;
    const char* Mask;
    bool Expected;
  } const cases[] = {
      {"a.jpg", "*.jpg", true},
      {"A.JPG", "*.jpg", true},
      {"a.jpeg", "*.jpg", false},
      {"a.jpg.bak", "*.jpg", false},
      {"ab.jpg", "?.jpg", false},
      {"b.jpg", "?.jpg", true},
      {"scan", "*.*", true},
      {"x.y.z", "*.*", true},
      {"scan", "*.jpg", false},
      {"IMG_0012.JPG", "img_*", true},
      {"", "*", true},
      {"abc", "a*c*", true},
      {"aXbXc", "a*b*c", true},
      {"aXbX", "a*b*c", false},
      {".hidden.jpg", "*.jpg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " ~ " + c.Mask);
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Expected);
  }
}

TEST(FilterMasksTest, Table) {
  const char* filter = "JPEG files|*.jpg;*.jpeg|Bitmaps|*.bmp|All|*.*";
  EXPECT_EQ(FilterMasks(filter, 1), (std::vector<std::string>{"*.jpg", "*.jpeg"}));
  EXPECT_EQ(FilterMasks(filter, 2), (std::vector<std::string>{"*.bmp"}));
  EXPECT_EQ(FilterMasks(filter, 3), (std::vector<std::string>{"*.*"}));
  EXPECT_TRUE(FilterMasks(filter, 4).empty());
  EXPECT_TRUE(FilterMasks(filter, 0).empty());
  EXPECT_EQ(FilterMasks("Odd|*.a;;*.b;", 1), (std::vector<std::string>{"*.a", "*.b"}));
}

class ListFolderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.Path().string() + "/src";
    // Made out of name order: the listing must not follow the order of creation.
    for (const char* name : {"c.png", "b.jpg", "A.JPG", ".hidden.jpg", "README", "sub/z.jpg",
                             "sub/deeper/e.jpg", "sub/a.jpg", "a_sub/m.jpg"}) {
      const fs::path path = fs::path(root_) / name;
      fs::create_directories(path.parent_path());
      std::ofstream(path) << name;
    }
    fs::create_directories(fs::path(root_) / "folder.jpg");  // a folder is never listed as a file
    fs::create_directory_symlink(fs::path(root_) / "sub", fs::path(root_) / "link_to_sub");
    ASSERT_EQ(::mkfifo((root_ + "/pipe.jpg").c_str(), 0600), 0);  // would block a reader
  }

  std::vector<std::string> List(const std::string& folder, const char* mask, bool withSubfolders) {
    std::vector<std::string> list;
    ListFolderFiles(list, folder, mask, withSubfolders);
    return list;
  }

  test::TempDir tmp_;
  std::string root_;
};

TEST_F(ListFolderFilesTest, OneFolderInNameOrder) {
  EXPECT_EQ(List(root_, "*.jpg", false),
            (std::vector<std::string>{root_ + "/.hidden.jpg", root_ + "/A.JPG", root_ + "/b.jpg"}));
  EXPECT_EQ(List(root_ + "/", "*.*", false),
            (std::vector<std::string>{root_ + "/.hidden.jpg", root_ + "/A.JPG", root_ + "/b.jpg",
                                      root_ + "/c.png", root_ + "/README"}));
}

TEST_F(ListFolderFilesTest, SubfoldersFollowTheFolderOwnFiles) {
  EXPECT_EQ(List(root_, "*.jpg", true),
            (std::vector<std::string>{root_ + "/.hidden.jpg", root_ + "/A.JPG", root_ + "/b.jpg",
                                      root_ + "/a_sub/m.jpg", root_ + "/sub/a.jpg",
                                      root_ + "/sub/z.jpg", root_ + "/sub/deeper/e.jpg"}));
}

TEST_F(ListFolderFilesTest, AppendsToTheListPerMask) {
  std::vector<std::string> list{"kept"};
  ListFolderFiles(list, root_, "*.png", false);
  ListFolderFiles(list, root_, "b.*", false);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", root_ + "/c.png", root_ + "/b.jpg"}));
}

TEST_F(ListFolderFilesTest, MissingOrUnreadableFolderGivesNothing) {
  EXPECT_TRUE(List(root_ + "/missing", "*.*", true).empty());
  EXPECT_TRUE(List(root_ + "/b.jpg", "*.*", true).empty());
}

TEST_F(ListFolderFilesTest, EmptyFolderMeansTheCurrentOne) {
  const fs::path old = fs::current_path();
  fs::current_path(root_);
  const std::vector<std::string> list = List("", "*.png", false);
  fs::current_path(old);
  EXPECT_EQ(list, (std::vector<std::string>{"c.png"}));
}

}  // namespace
}  // namespace qvl
