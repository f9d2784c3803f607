/*
 * Checks the batch window's rules without opening any window, each rule being a plain function or
 * small class called directly. Covered are: which naming controls are enabled for the prefix and
 * suffix kinds and the destination, the naming example, the round trip of the saved options, and
 * the profile list and its selection. Also covered are profile lookup across folders and the
 * checks that block a start, the recent-folder history, when result names can collide, the
 * progress and log texts, and the path of the flying thumbnail.
 */
#include "batch/BatchWindowRules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace qvl {
namespace {

// NameGroupTags records from the kinds and the zeros box which controls apply, and
// NameGroupEnabled applies the destination to them; Web switches every field off. The tags do not
// depend on the destination, so going back from Web restores them, as the last three checks show.
TEST(BatchWindowRulesTest, NameGroupFollowsKindsAndDestination) {
  struct Case {
    const char* Name;
    std::uint8_t Prefix, Suffix;
    bool ZerosChecked;
    TBatchDestination Destination;
    TNameGroupState Expected;
  };
  const Case cases[] = {
      {"none",
       kAffixNone,
       kAffixNone,
       true,
       kDestSource,
       {true, false, false, false, false, false, false}},
      {"numeral prefix enables zeros",
       kAffixNumber,
       kAffixNone,
       false,
       kDestSource,
       {true, false, true, false, false, true, false}},
      {"checked zeros enable digits",
       kAffixNumber,
       kAffixNone,
       true,
       kDestOther,
       {true, false, true, false, false, true, true}},
      {"textual prefix, numeral suffix",
       kAffixText,
       kAffixNumber,
       true,
       kDestSource,
       {true, true, false, false, true, true, true}},
      {"web disables everything", kAffixText, kAffixNumber, true, kDestWeb, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(NameGroupEnabled(NameGroupTags(c.Prefix, c.Suffix, c.ZerosChecked), c.Destination),
              c.Expected);
  }
  // Textual prefix, then Web, then Source: the text field is back, the number stays off.
  const TNameGroupState tags = NameGroupTags(kAffixText, kAffixNone, false);
  EXPECT_FALSE(NameGroupEnabled(tags, kDestWeb).PrefixText);
  EXPECT_TRUE(NameGroupEnabled(tags, kDestSource).PrefixText);
  EXPECT_FALSE(NameGroupEnabled(tags, kDestSource).PrefixNumber);
}

// The example is prefix, source name, suffix and ".jpg". A text prefix "web_", the name kept and a
// number suffix 7 padded to three digits give "web_filename007.jpg". Dropping the name gives
// "web_007.jpg". A text suffix "_s" then gives "web__s.jpg", the double underscore being prefix
// and suffix side by side.
TEST(BatchWindowRulesTest, ExampleFollowsEveryNamingControl) {
  TBatchProcOptions options;
  options.KeepOrigName = true;
  EXPECT_EQ(NamingExample(options), "filename.jpg");
  options.PrefixKind = kAffixText;
  options.PrefixText = "web_";
  options.SuffixKind = kAffixNumber;
  options.SuffixNumber = 7;
  options.LeadingZeros = true;
  options.NumDigits = 3;
  EXPECT_EQ(NamingExample(options), "web_filename007.jpg");
  options.KeepOrigName = false;
  EXPECT_EQ(NamingExample(options), "web_007.jpg");
  options.LeadingZeros = false;
  options.SuffixText = "_s";
  options.SuffixKind = kAffixText;
  EXPECT_EQ(NamingExample(options), "web__s.jpg");
  // The destination never shows in the example.
  options.DestFolder = "/out/";
  EXPECT_EQ(NamingExample(options), "web__s.jpg");
}

TEST(BatchWindowRulesTest, LastUsedRecordRoundTrips) {
  // The record is converted to options and back; the final equality fails if either direction
  // drops or alters a field.
  TSavedBatchOptions saved;
  saved.DestFolder = "/out/";
  saved.DestFoldersList = "/out/\n/other/\n";
  saved.ProfileFile = "/p/Web 100 KB.qvp";
  saved.KeepOrigName = false;
  saved.PrefixKind = 2;
  saved.PrefixNumber = 40;
  saved.SuffixKind = 1;
  saved.SuffixText = "_w";
  saved.LeadingZeros = true;
  saved.NumDigits = 6;
  saved.UIMode = 3;
  saved.SkipBigger = true;
  const TBatchProcOptions options = BatchOptionsFromSaved(saved);
  EXPECT_EQ(options.PrefixNumber, 40);
  EXPECT_TRUE(options.SkipBigger);
  EXPECT_EQ(options.UIMode, 3);
  EXPECT_EQ(SavedFromBatchOptions(options), saved);
}

TEST(BatchWindowRulesTest, ProfileListSelectsOrInsertsTheLastProfile) {
  const std::vector<std::string> names = {"Archive", "Web 100 KB"};
  struct Case {
    const char* File;
    std::vector<std::string> Entries;
    int Selected;
  };
  // An empty last profile selects nothing. A path whose file name without ".qvp" is listed selects
  // that entry. A path not in the list is put first and selected. A bare name not in the list is
  // neither inserted nor selected.
  const Case cases[] = {
      {"", names, -1},
      {"/shipped/Web 100 KB.qvp", names, 1},
      {"/gone/Mine.qvp", {"/gone/Mine.qvp", "Archive", "Web 100 KB"}, 0},
      {"Mine", names, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const TProfileEntries list = ProfileEntriesFor(names, c.File);
    EXPECT_EQ(list.Entries, c.Entries);
    EXPECT_EQ(list.Selected, c.Selected);
  }

  // A listed name is selected without changing the list. A new path goes first, and a second path
  // replaces the first rather than stacking, so at most one path leads the list.
  std::vector<std::string> entries = names;
  EXPECT_EQ(ChooseProfileEntry(entries, "/any/Archive.qvp"), 0);
  EXPECT_EQ(entries, names);
  EXPECT_EQ(ChooseProfileEntry(entries, "/a/One.qvp"), 0);
  EXPECT_EQ(ChooseProfileEntry(entries, "/b/Two.qvp"), 0);  // replaces the path put first
  EXPECT_EQ(entries, (std::vector<std::string>{"/b/Two.qvp", "Archive", "Web 100 KB"}));
}

TEST(BatchWindowRulesTest, ProfileNamesAndFilesComeFromTheFolders) {
  test::TempDir shipped, user;
  for (const auto& file :
       {shipped.Path() / "Web 100 KB.qvp", shipped.Path() / "Archive.qvp", user.Path() / "Mine.qvp",
        user.Path() / "Archive.qvp", user.Path() / "notes.txt"}) {
    std::ofstream(file) << "[ Quenvale ]\n";
  }
  // Profile names are the stems of the .qvp files in every folder, merged, sorted and without
  // duplicates; notes.txt is ignored. For a name found in both folders the earlier folder wins,
  // and an argument that is already a path comes back unchanged.
  const std::vector<std::filesystem::path> folders = {shipped.Path(), user.Path()};
  EXPECT_EQ(ProfileNamesIn(folders), (std::vector<std::string>{"Archive", "Mine", "Web 100 KB"}));
  EXPECT_EQ(ProfileFileOf("Mine", folders), (user.Path() / "Mine.qvp").string());
  EXPECT_EQ(ProfileFileOf("Archive", folders), (shipped.Path() / "Archive.qvp").string());
  EXPECT_EQ(ProfileFileOf("/x/y.qvp", folders), "/x/y.qvp");

  // BlockingOptionsProblem returns one message. Problems come in this order: no profile selected,
  // then a profile that cannot be loaded (its path appended to kCannotLoadFile), then no
  // destination folder for kDestOther. An empty string means the run may start.
  TBatchProcOptions options;
  EXPECT_EQ(BlockingOptionsProblem(options, false, kDestSource), kProfileNotSelected);
  options.ProfileFile = (user.Path() / "Gone.qvp").string();
  EXPECT_EQ(BlockingOptionsProblem(options, true, kDestSource),
            kCannotLoadFile + options.ProfileFile);
  options.ProfileFile = ProfileFileOf("Mine", folders);
  EXPECT_EQ(BlockingOptionsProblem(options, true, kDestOther), kDestNotSelected);
  EXPECT_EQ(BlockingOptionsProblem(options, true, kDestSource), "");
}

TEST(BatchWindowRulesTest, DestinationHistoryKeepsTwentyNewestFirst) {
  std::vector<std::string> folders;
  // 25 folders added to an empty history keep the newest 20, "/f24/" first and "/f5/" last. Adding
  // "/f10/", already present, moves it to the front without growing the list. Join then Split
  // returns the same list, and Split accepts CR LF or LF and drops empty lines.
  for (int i = 0; i < 25; ++i) AddRecentFolder(folders, "/f" + std::to_string(i) + "/");
  ASSERT_EQ(folders.size(), 20u);
  EXPECT_EQ(folders.front(), "/f24/");
  EXPECT_EQ(folders.back(), "/f5/");
  AddRecentFolder(folders, "/f10/");
  EXPECT_EQ(folders.size(), 20u);
  EXPECT_EQ(folders.front(), "/f10/");
  EXPECT_EQ(SplitFolderList(JoinFolderList(folders)), folders);
  EXPECT_EQ(SplitFolderList("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(BatchWindowRulesTest, NamesDifferOnlyWithTheSourceNameOrANumeral) {
  // Names can only differ when the source name is kept or a number is added. Default options, or a
  // text prefix alone, give every result the same name.
  TBatchProcOptions options;
  EXPECT_TRUE(NamesWillNotDiffer(options));
  options.PrefixKind = kAffixText;
  EXPECT_TRUE(NamesWillNotDiffer(options));
  options.SuffixKind = kAffixNumber;
  EXPECT_FALSE(NamesWillNotDiffer(options));
  options.SuffixKind = kAffixNone;
  options.KeepOrigName = true;
  EXPECT_FALSE(NamesWillNotDiffer(options));
}

TEST(BatchWindowRulesTest, ProgressTexts) {
  // Minutes are not folded into hours: 3600 seconds is "60 min 0 sec". The batch heading subtracts
  // errors from the total (1 of 3 leaves 2), while the upload heading prints its second argument
  // as the count uploaded.
  EXPECT_EQ(BatchTimeText(0), "0 sec");
  EXPECT_EQ(BatchTimeText(59), "59 sec");
  EXPECT_EQ(BatchTimeText(70), "1 min 10 sec");
  EXPECT_EQ(BatchTimeText(3600), "60 min 0 sec");
  EXPECT_EQ(BatchStageText(3, 0), "Loading...");
  EXPECT_EQ(BatchStageText(4, 99), "Saving...");
  EXPECT_EQ(BatchStageText(4, 100), "...");
  EXPECT_EQ(FilesDoneText(2, 40), "2 file(s) of 40");
  EXPECT_EQ(BatchLogHeading(1, 3),
            "1 errors encountered during batch processing.\r\nSuccessfully processed 2 image(s) "
            "of 3");
  EXPECT_EQ(UploadLogHeading(2, 5),
            "2 errors encountered during uploading of processed images.\r\nSuccessfully uploaded "
            "5 image(s).");
}

TEST(BatchWindowRulesTest, ThumbnailFliesFromTheLeftFolderToTheRightOne) {
  constexpr int kWidth = 333, kHeight = 61, kFolder = 32;
  // Seeded, so the random part of the path is the same on every run of the test.
  std::minstd_rand random(7);
  TThumbnailFlight flight(kWidth, kHeight, kFolder);
  flight.Start(random);
  // 61 - 32 + 5 = 34.
  const int startHeight = kHeight - kFolder + 5;
  // It starts low in the left folder, is at the top in the middle and ends low at the right.
  const auto start = flight.Frame(0, 24, random);
  EXPECT_EQ(start.U, 4);
  EXPECT_EQ(start.V, startHeight);
  const auto middle = flight.Frame(0.5, 24, random);
  EXPECT_EQ(middle.V, 0);
  const auto end = flight.Frame(1, 24, random);
  EXPECT_EQ(end.V, flight.Landing().V);
  // The end lies one pixel right of the landing point, within 333 - 41 + 4 = 296 to 303.
  EXPECT_EQ(end.U, flight.Landing().U + 1);
  EXPECT_GE(end.U, kWidth - 41 + 4);
  EXPECT_LE(end.U, kWidth - 41 + 7 + 4);
  // The descent ends inside the area whatever the random part.
  EXPECT_LE(flight.Landing().V + 24, kHeight);
  int last = -1;
  // Stepping from 0 to 1 by 0.05, the horizontal position must rise strictly at every frame.
  for (double a = 0; a <= 1.0; a += 0.05) {
    const auto frame = flight.Frame(a, 24, random);
    EXPECT_GT(frame.U, last);
    last = frame.U;
  }
}

}  // namespace
}  // namespace qvl
