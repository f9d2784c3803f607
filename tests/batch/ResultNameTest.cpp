// Naming of results and source lists: every example and edge case of the naming rule as a table,
// the path helpers, masks, filter texts, folder listings in name order with subfolders, the
// escaping of file names for logs, and the check of a planned run's result paths.
#include "batch/ResultName.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;

// One row of the naming table: the label that SCOPED_TRACE prints, the source path, the options,
// and the exact path BuildResultName must return.
struct TNamingCase {
  const char* Label;
  const char* Source;
  TBatchProcOptions Options;
  const char* Expected;
};

// Only the folders and KeepOrigName are set, and every affix keeps its default, so a row without a
// With... helper has no prefix or suffix.
TBatchProcOptions Naming(const char* srcFolder, const char* destFolder, bool keepName) {
  TBatchProcOptions o;
  o.SrcFolder = srcFolder;
  o.DestFolder = destFolder;
  o.KeepOrigName = keepName;
  return o;
}

// Each helper takes the options by value and returns the changed copy, so calls nest, as in
// Forced(WithSuffixText(Naming(...), "_s")).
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
// LeadingZeros and NumDigits are single fields shared by prefix and suffix, so when both numeral
// helpers are nested the outer call's zero flag and width are the ones left.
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
// Sets ForceJpgExt as the engine does for sources that are not JPEG; rows without it keep the
// source's extension, except that a source with no extension still gets ".jpg".
TBatchProcOptions Forced(TBatchProcOptions o) {
  o.ForceJpgExt = true;
  return o;
}

// Traced: the second row drops the name, pads prefix 7 with zeros to 4 digits and forces the
// extension, giving "/Out/" + "0007" + ".jpg". The "only starts like SrcFolder" row shows that
// "/Photos" is not taken as a parent of "/Photos2/", so x.jpg goes straight into /Out/ with no
// rebuilt subfolder.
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
  // SCOPED_TRACE adds the row's label to every failure inside this iteration, so a failing row is
  // named and the loop still runs the rest.
  for (const TNamingCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(BuildResultName(c.Source, c.Options), c.Expected);
  }
}

// Two calls with one options value must agree and leave it equal to the copy, which needs
// operator== on TBatchProcOptions; prefix 5 with no zeros and width 0 gives "5" + "a" + ".jpg".
TEST(BuildResultNameTest, ReadsOnlyItsOptions) {
  const TBatchProcOptions options = WithPrefixNumber(Naming("/In/", "/Out/", true), 5, false, 0);
  const TBatchProcOptions before = options;
  EXPECT_EQ(BuildResultName("/In/a.jpg", options), "/Out/5a.jpg");
  EXPECT_EQ(BuildResultName("/In/a.jpg", options), "/Out/5a.jpg");
  EXPECT_EQ(options, before);
}

// Zeros pad on the left up to Digits characters, counting a minus sign, so -5 at width 4 becomes
// "00-5"; a zero width, a negative width or one shorter than the number leaves the plain digits.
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

// A width of two billion is cut to 255 characters, 254 zeros and the final '1', rather than
// building a string of that length.
TEST(NumeralTest, AbsurdWidthIsCappedAtTheLongestFileName) {
  const std::string text = Numeral(1, true, 2000000000);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.back(), '1');
}

// The extension is taken from the last dot within the file name only, so "/a.b/c" has none, while
// ".hidden" counts wholly as an extension and leaves an empty base name; FolderPart keeps the
// trailing slash and is empty for a bare name.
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
  // CompleteFolder adds a slash only when one is missing, and leaves the empty path empty instead
  // of turning it into the root.
  EXPECT_EQ(CompleteFolder("/a"), "/a/");
  EXPECT_EQ(CompleteFolder("/a/"), "/a/");
  EXPECT_EQ(CompleteFolder("/"), "/");
  EXPECT_EQ(CompleteFolder(""), "");
}

// Masks match the whole name without regard to case: "*" takes any run, "?" exactly one character,
// and "*.*" also matches a name that has no dot.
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
      // Names may hold "*" and "?" themselves (found by fuzzing: "*x.jpg" missed "*.jpg").
      {"*x.jpg", "*.jpg", true},
      {"*.(", "*", true},
      {"a*b", "a*", true},
      {"?.jpg", "*.jpg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " ~ " + c.Mask);
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Expected);
  }
}

// The filter alternates labels and mask lists separated by "|"; the index is 1-based over those
// pairs, 0 or past the end gives no masks, and empty entries between or after ";" are dropped.
TEST(FilterMasksTest, Table) {
  const char* filter = "JPEG files|*.jpg;*.jpeg|Bitmaps|*.bmp|All|*.*";
  EXPECT_EQ(FilterMasks(filter, 1), (std::vector<std::string>{"*.jpg", "*.jpeg"}));
  EXPECT_EQ(FilterMasks(filter, 2), (std::vector<std::string>{"*.bmp"}));
  EXPECT_EQ(FilterMasks(filter, 3), (std::vector<std::string>{"*.*"}));
  EXPECT_TRUE(FilterMasks(filter, 4).empty());
  EXPECT_TRUE(FilterMasks(filter, 0).empty());
  EXPECT_EQ(FilterMasks("Odd|*.a;;*.b;", 1), (std::vector<std::string>{"*.a", "*.b"}));
}

// Builds a tree in a temporary folder with names made out of order, a folder and a FIFO whose
// names end in ".jpg", and a symbolic link to a subfolder, so each listing shows what is left out.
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
    // ASSERT_EQ in SetUp ends the test at once if the FIFO cannot be made; opening a FIFO for
    // reading waits for a writer, so a listing must not open it.
    ASSERT_EQ(::mkfifo((root_ + "/pipe.jpg").c_str(), 0600), 0);  // would block a reader
  }

  // Wraps the out-parameter form of ListFolderFiles, starting each call from an empty list.
  std::vector<std::string> List(const std::string& folder, const char* mask, bool withSubfolders) {
    std::vector<std::string> list;
    ListFolderFiles(list, folder, mask, withSubfolders);
    return list;
  }

  test::TempDir tmp_;
  std::string root_;
};

// The order ignores case: ".hidden.jpg" comes before "A.JPG", and "c.png" before "README", which
// byte order would put first. Neither folder.jpg, pipe.jpg nor link_to_sub appears, and a trailing
// slash on the folder yields no doubled slash.
TEST_F(ListFolderFilesTest, OneFolderInNameOrder) {
  EXPECT_EQ(List(root_, "*.jpg", false),
            (std::vector<std::string>{root_ + "/.hidden.jpg", root_ + "/A.JPG", root_ + "/b.jpg"}));
  EXPECT_EQ(List(root_ + "/", "*.*", false),
            (std::vector<std::string>{root_ + "/.hidden.jpg", root_ + "/A.JPG", root_ + "/b.jpg",
                                      root_ + "/c.png", root_ + "/README"}));
}

// A folder's own files come first, then its subfolders in name order, each listed in full: a_sub
// before sub, and sub/a.jpg and sub/z.jpg before sub/deeper; link_to_sub is not followed.
TEST_F(ListFolderFilesTest, SubfoldersFollowTheFolderOwnFiles) {
  EXPECT_EQ(List(root_, "*.jpg", true),
            (std::vector<std::string>{root_ + "/.hidden.jpg", root_ + "/A.JPG", root_ + "/b.jpg",
                                      root_ + "/a_sub/m.jpg", root_ + "/sub/a.jpg",
                                      root_ + "/sub/z.jpg", root_ + "/sub/deeper/e.jpg"}));
}

// Results are appended after whatever the list already holds, so "kept" stays first and each
// mask's files follow in call order.
TEST_F(ListFolderFilesTest, AppendsToTheListPerMask) {
  std::vector<std::string> list{"kept"};
  ListFolderFiles(list, root_, "*.png", false);
  ListFolderFiles(list, root_, "b.*", false);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", root_ + "/c.png", root_ + "/b.jpg"}));
}

// A missing folder and a path naming a file both give an empty list rather than an error.
TEST_F(ListFolderFilesTest, MissingOrUnreadableFolderGivesNothing) {
  EXPECT_TRUE(List(root_ + "/missing", "*.*", true).empty());
  EXPECT_TRUE(List(root_ + "/b.jpg", "*.*", true).empty());
}

// An empty folder lists the current one and yields bare names with no folder part; the old working
// folder is restored before the check, so a failure does not leave the test inside root_.
TEST_F(ListFolderFilesTest, EmptyFolderMeansTheCurrentOne) {
  const fs::path old = fs::current_path();
  fs::current_path(root_);
  const std::vector<std::string> list = List("", "*.png", false);
  fs::current_path(old);
  EXPECT_EQ(list, (std::vector<std::string>{"c.png"}));
}

// Temporary names have two forms: ".qvl", exactly twelve lowercase characters and ".tmp"; or a
// dot, a non-empty name, a dot, one to nine digits and ".tmp". ".qvl.tmp" fits neither and is
// listed.
TEST_F(ListFolderFilesTest, TemporaryFilesOfWholeFileWritesAreNeverListed) {
  // Left by a run that was killed while it wrote: today's names and those of earlier versions.
  for (const char* name : {".qvl0123456789ab.tmp", ".b.jpg.123456789.tmp"})
    std::ofstream(fs::path(root_) / name) << name;
  std::ofstream(fs::path(root_) / ".qvl.tmp") << "not one of ours";
  // The mask ".*" matches both leftover temporary files, so only their names keep them out of the
  // listing.
  EXPECT_EQ(List(root_, ".*", false),
            (std::vector<std::string>{root_ + "/.hidden.jpg", root_ + "/.qvl.tmp"}));
  struct {
    const char* Name;
    bool Temporary;
  } const cases[] = {
      {".qvl0123456789ab.tmp", true},
      {".qvl0123456789AB.tmp", false},
      {".qvl0123456789a.tmp", false},
      {".photo.jpg.7.tmp", true},
      {".photo.jpg.1234567890.tmp", false},
      {"photo.jpg.7.tmp", false},
      {"..7.tmp", false},
      {".photo.jpg.x7.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryFileName(c.Name), c.Temporary) << c.Name;
}

// Control bytes become "\n", "\r" or "\x" with two lowercase hex digits, DEL included; a backslash
// is doubled, and bytes from 0x80 up are kept, so UTF-8 names stay readable.
TEST(EscapedTextTest, Table) {
  const struct {
    std::string Text, Expected;
  } cases[] = {
      {"/in/a b.jpg", "/in/a b.jpg"},
      {"two\nlines\r\nOK", "two\\nlines\\r\\nOK"},
      {std::string("nul\0tab\tesc\x1b del\x7f", 17), "nul\\x00tab\\x09esc\\x1b del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays as it is
  };
  for (const auto& c : cases) EXPECT_EQ(EscapedText(c.Text), c.Expected) << c.Expected;
}

// The check of a planned run on real files in the working folder: relative and resolved paths
// meet, JPEG sources keep their extensions, and numerals count per file as in the run.
class CheckResultPathsTest : public ::testing::Test {
 protected:
  // Works inside the temporary folder so the table's relative paths resolve there; TearDown runs
  // before the members are destroyed, so the folder is left before tmp_ removes it.
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(tmp_.Path());
    fs::create_directories("in");
    fs::create_directories("out");
    // in_link is a second spelling of in/, so the destination must be compared after links are
    // resolved.
    fs::create_directory_symlink("in", "in_link");
    // The content decides the extension: a JPEG keeps its own, anything else gets ".jpg".
    for (const char* name :
         {"a.jpg", "a_s.jpg", "1.jpg", "2.jpg", "3.jpg", "x.jpg", "x.jpeg", "q.png"})
      WriteBytes(fs::path("in") / name, "\xFF\xD8\xFF\xE0");
    // "BM" is not JPEG content, so these sources get ".jpg" results.
    for (const char* name : {"x.bmp", "x.png", "b.bmp"}) WriteBytes(fs::path("in") / name, "BM");
    // A file that is no source, and a folder, where results would go.
    fs::create_directories("taken/x.jpg");
    WriteBytes(fs::path("taken") / "a.jpg", "taken");
    // A camera card's names that a folder ignoring case takes for one.
    fs::create_directories("cam");
    WriteBytes(fs::path("cam") / "IMG_0001.JPG", "\xFF\xD8\xFF\xE0");
    WriteBytes(fs::path("cam") / "IMG_0001.png", "BM");
    // Other names of sources: the file system's identity tells them.
    fs::create_directories("links");
    // Both hard links share in/a.jpg's identity, so a result named links/a.jpg or links/1.jpg
    // counts as a source although no path matches it.
    fs::create_hard_link("in/a.jpg", "links/a.jpg");
    fs::create_hard_link("in/a.jpg", "links/1.jpg");
  }
  void TearDown() override { fs::current_path(old_); }

  static void WriteBytes(const fs::path& path, const char* bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path old_;
  test::TempDir tmp_;
};

// Each row runs CheckResultPaths on the real files with a rights value: kReplaceNothing,
// kReplaceOwnSources, kReplaceOtherFiles or kReplaceAll. Traced: numeral prefixes from 2 with no
// name turn in/1.jpg into in/2.jpg, another source, which even kReplaceAll refuses; starting at 1,
// each source maps onto itself and kReplaceAll passes.
TEST_F(CheckResultPathsTest, Table) {
  const std::string root = fs::current_path().string(), in = root + "/in/";
  // A std::string built with an explicit length of three keeps the NUL at which a plain C string
  // would end.
  const auto withNul = [](TBatchProcOptions o) {
    o.PrefixKind = kAffixText;
    o.PrefixText = std::string("a\0b", 3);
    return o;
  };
  // kWouldOverwrite is the problem text when results land on sources that the rights do not allow
  // replacing; it is copied into a string so rows can hold it and compare it.
  const std::string kOverwrite = kWouldOverwrite;
  const struct {
    const char* Label;
    std::vector<std::string> Sources;
    TBatchProcOptions Options;
    unsigned Rights;
    std::string Expected;
  } cases[] = {
      {"relative mask, destination \".\"",
       {"a.jpg", "x.jpg"},
       Naming("", "./", true),
       kReplaceNothing,
       kOverwrite},
      {"... with /r each result replaces its own source",
       {"a.jpg", "x.jpg"},
       Naming("", "./", true),
       kReplaceAll,
       ""},
      {"relative sources, absolute destination",
       {"in/a.jpg"},
       Naming("in/", in.c_str(), true),
       kReplaceNothing,
       kOverwrite},
      {"destination through a link to the sources' folder",
       {in + "a.jpg"},
       Naming(in.c_str(), "in_link/", true),
       kReplaceNothing,
       kOverwrite},
      {"a later file's source is an earlier result",
       {"in/a.jpg", "in/a_s.jpg"},
       WithSuffixText(Naming("in/", "in/", true), "_s"),
       kReplaceNothing,
       kOverwrite},
      {"... with /r",
       {"in/a.jpg", "in/a_s.jpg"},
       WithSuffixText(Naming("in/", "in/", true), "_s"),
       kReplaceAll,
       "The result of in/a.jpg would replace another source, in/a_s.jpg"},
      {"numerals landing on the next sources",
       {"in/1.jpg", "in/2.jpg", "in/3.jpg"},
       WithPrefixNumber(Naming("in/", "in/", false), 2, false, 0),
       kReplaceAll,
       "The result of in/1.jpg would replace another source, in/2.jpg"},
      {"numerals that give each source its own name",
       {"in/1.jpg", "in/2.jpg", "in/3.jpg"},
       WithPrefixNumber(Naming("in/", "in/", false), 1, false, 0),
       kReplaceAll,
       ""},
      {"no name, no prefix, no suffix",
       {"in/a.jpg", "in/x.jpg"},
       Naming("in/", "out/", false),
       kReplaceNothing,
       "The results of in/a.jpg and in/x.jpg would have the same name out/.jpg"},
      {"two pictures that both become .jpg",
       {"in/x.bmp", "in/x.png"},
       Naming("in/", "out/", true),
       kReplaceAll,
       "The results of in/x.bmp and in/x.png would have the same name out/x.jpg"},
      {"a picture that becomes another source",
       {"in/x.bmp", "in/x.jpg"},
       Naming("in/", "in/", true),
       kReplaceAll,
       "The result of in/x.bmp would replace another source, in/x.jpg"},
      {"two JPEGs keep their own extensions",
       {"in/x.jpg", "in/x.jpeg"},
       Naming("in/", "out/", true),
       kReplaceAll,
       ""},
      {"JPEG content under another name keeps that name",
       {"in/q.png", "in/x.jpg"},
       Naming("in/", "out/", false),
       kReplaceNothing,
       ""},  // results out/.png and out/.jpg
      {"a bitmap beside itself becomes a new .jpg",
       {"in/b.bmp"},
       Naming("in/", "", true),
       kReplaceNothing,
       ""},
      {"prefix that climbs out",
       {"in/a.jpg"},
       WithPrefixText(Naming("in/", "out/", true), "../../x_"),
       kReplaceNothing,
       "File name prefix or suffix holds \"/\" or NUL: ../../x_"},
      {"suffix that makes folders",
       {"in/a.jpg"},
       WithSuffixText(Naming("in/", "out/", true), "/../../y"),
       kReplaceAll,
       "File name prefix or suffix holds \"/\" or NUL: /../../y"},
      {"NUL in a prefix",
       {"in/a.jpg"},
       withNul(Naming("in/", "out/", true)),
       kReplaceNothing,
       "File name prefix or suffix holds \"/\" or NUL: a\\x00b"},
      {"a result over an existing file that is no source",
       {"in/a.jpg"},
       Naming("in/", "taken/", true),
       kReplaceNothing,
       "The result of in/a.jpg would replace an existing file, taken/a.jpg"},
      {"... allowed to replace sources only",
       {"in/a.jpg"},
       Naming("in/", "taken/", true),
       kReplaceOwnSources,
       "The result of in/a.jpg would replace an existing file, taken/a.jpg"},
      {"... allowed to replace other files",
       {"in/a.jpg"},
       Naming("in/", "taken/", true),
       kReplaceOtherFiles,
       ""},
      {"a folder in the result's place is left to the write",
       {"in/x.jpg"},
       Naming("in/", "taken/", true),
       kReplaceNothing,
       ""},
      {"names that differ only in case: the PNG's result is the JPEG source",
       {"cam/IMG_0001.JPG", "cam/IMG_0001.png"},
       Naming("cam/", "", true),
       kReplaceAll,
       "The result of cam/IMG_0001.png would replace another source, cam/IMG_0001.JPG"},
      {"... without /r",
       {"cam/IMG_0001.JPG", "cam/IMG_0001.png"},
       Naming("cam/", "", true),
       kReplaceNothing,
       kOverwrite},
      {"... into another folder, where their results meet",
       {"cam/IMG_0001.JPG", "cam/IMG_0001.png"},
       Naming("cam/", "out/", true),
       kReplaceAll,
       "The results of cam/IMG_0001.JPG and cam/IMG_0001.png would have the same name "
       "out/IMG_0001.jpg"},
      {"a result that is another name of its own source",
       {"in/a.jpg"},
       Naming("in/", "links/", true),
       kReplaceNothing,
       kOverwrite},
      {"... with /r", {"in/a.jpg"}, Naming("in/", "links/", true), kReplaceAll, ""},
      {"a result that is another name of another source",
       {"in/1.jpg", "in/a.jpg"},
       Naming("in/", "links/", true),
       kReplaceAll,
       "The result of in/1.jpg would replace another source, in/a.jpg"},
      // A line feed would split the log's line and every listing of the name.
      {"line feed in a prefix",
       {"in/a.jpg"},
       WithPrefixText(Naming("in/", "out/", true), "x\nOK\n"),
       kReplaceNothing,
       "File name prefix or suffix holds a line feed or another control character: x\\nOK\\n"},
      {"escape in a suffix",
       {"in/a.jpg"},
       WithSuffixText(Naming("in/", "out/", true), "_\x1b[2J"),
       kReplaceNothing,
       "File name prefix or suffix holds a line feed or another control character: _\\x1b[2J"},
      {"a source spelt above its folder",
       {"in/../../a.jpg"},
       Naming("in/", "out/", true),
       kReplaceNothing,
       "Result image would lie outside the destination folder: out/../../a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const TResultPathCheck check = CheckResultPaths(c.Sources, c.Options, c.Rights);
    // The problem text must match exactly, and an empty text means the plan is clear.
    EXPECT_EQ(check.Problem, c.Expected);
    // Only a replacement may be allowed by an answer; what it replaces decides the question.
    const TResultPathCheck::TKind kind = c.Expected.empty() ? TResultPathCheck::kClear
                                         : c.Expected == kOverwrite
                                             ? TResultPathCheck::kReplacesSources
                                         : c.Expected.find("an existing file") != std::string::npos
                                             ? TResultPathCheck::kReplacesFiles
                                             : TResultPathCheck::kRefused;
    // The expected kind follows from the text alone: empty is kClear, kOverwrite is
    // kReplacesSources, a text naming "an existing file" is kReplacesFiles even under
    // kReplaceOwnSources, and everything else is kRefused.
    EXPECT_EQ(check.Kind, kind);
  }
}

}  // namespace
}  // namespace qvl
