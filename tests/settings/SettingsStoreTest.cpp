// The settings accessors over a real INI store and over name=value lines, the preferences and
// batch values as a whole (defaults, derivation, guarded groups) and the "don't show again" states.
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/NameValueLines.h"
#include "settings/SettingKeys.h"
#include "support/TempDir.h"

namespace qvl {
namespace {

// The store of every test in this program lives in a private folder; it is chosen before any
// settings object exists, since the store's location is fixed on first use.
class ConfigHome {
 public:
  // Points XDG_CONFIG_HOME at this object's temporary folder. The last argument, 1, replaces any
  // value that is already set.
  ConfigHome() { setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1); }
  const std::filesystem::path& Path() const { return dir_.Path(); }

 private:
  test::TempDir dir_;
};
// The function-local static builds the folder once and keeps it for the whole program, so every
// test sees the same config home.
const ConfigHome& TheConfigHome() {
  static const ConfigHome home;
  return home;
}
// This reference is initialised during static initialisation. That calls TheConfigHome before
// main, and so before any test opens a store. The attribute silences the warning about an unused
// variable.
[[maybe_unused]] const ConfigHome& kEarlyConfigHome = TheConfigHome();

class SettingsStoreTest : public ::testing::Test {
 protected:
  // This is the fixture's own INI file, separate from the config home. Most tests pass a QSettings
  // over this file straight to the functions under test.
  QString IniPath() const { return QString::fromStdString((dir_.Path() / "QVL.ini").string()); }
  std::unique_ptr<QSettings> Store() const {
    return std::make_unique<QSettings>(IniPath(), QSettings::IniFormat);
  }
  // Returns the file's raw text so that tests can look for exact name=value lines.
  std::string IniText() const {
    std::ifstream in(dir_.Path() / "QVL.ini");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Writes raw values into the store, as another program version or a user might have left them.
  void Put(std::initializer_list<std::pair<const char*, QVariant>> values) {
    // Each Put opens its own QSettings. That object is destroyed at the end of the call, which
    // writes the values to the file before a later store reads it.
    auto store = Store();
    for (const auto& [name, value] : values) store->setValue(QString::fromLatin1(name), value);
  }
  // The options start fresh on each call, but batch values go into the fixture's batch_. Batch
  // values therefore carry over between calls within one test.
  ProgramOptions ReadOptions(TSettingsSource source) {
    ProgramOptions options;
    ReadProgramOptions(source, options, batch_);
    return options;
  }

  test::TempDir dir_;
  TSavedBatchOptions batch_;
};

// The file goes into a subfolder of the config home chosen above, named QVL.ini, and uses INI
// format.
TEST_F(SettingsStoreTest, OpenSettingsStoreUsesTheXdgConfigFolder) {
  const auto store = OpenSettingsStore();
  EXPECT_EQ(store->fileName().toStdString(),
            (TheConfigHome().Path() / "Tolvenard" / "QVL.ini").string());
  EXPECT_EQ(store->format(), QSettings::IniFormat);
}

TEST_F(SettingsStoreTest, EmptyStoreGivesEveryDefault) {
  ProgramOptions options;
  options.ComprDelay = 1;  // every field is read, none is left as it was
  options.DefaultsOnly = false;
  batch_.UIMode = 3;
  batch_.DestFolder = "/old";
  auto store = Store();
  ReadProgramOptions(*store, options, batch_);
  // Comparing with default-constructed structs proves that every field was overwritten by the
  // read, including the seeded ComprDelay, DefaultsOnly, UIMode and DestFolder.
  EXPECT_TRUE(options == ProgramOptions{});
  EXPECT_TRUE(options.DefaultsOnly);
  EXPECT_EQ(options.ComprDelay, 1500);
  EXPECT_TRUE(batch_ == TSavedBatchOptions{});
  EXPECT_EQ(batch_.UIMode, 0);  // the older "BatchFGProcess" defaults to true
  EXPECT_TRUE(batch_.KeepOrigName);
}

TEST_F(SettingsStoreTest, MissingBatchUIModeIsDerivedFromTheOlderValues) {
  struct Case {
    const char* Name;
    std::initializer_list<std::pair<const char*, QVariant>> Values;
    int Mode;
  };
  // A stored BatchUIMode of 0 or more is used as it is. A negative or absent mode is derived from
  // the older values. BatchMinWnd=1 gives 2 whatever BatchFGProcess says. Otherwise
  // BatchFGProcess=0 gives 1, and anything else gives 0.
  const Case cases[] = {
      {"only BatchMinWnd", {{"BatchMinWnd", "1"}}, 2},
      {"BatchMinWnd wins", {{"BatchMinWnd", "1"}, {"BatchFGProcess", "0"}}, 2},
      {"background", {{"BatchFGProcess", "0"}}, 1},
      {"foreground", {{"BatchMinWnd", "0"}, {"BatchFGProcess", "1"}}, 0},
      {"negative is missing", {{"BatchUIMode", "-1"}, {"BatchMinWnd", "1"}}, 2},
      {"stored mode wins", {{"BatchUIMode", "3"}, {"BatchMinWnd", "1"}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears the file so that keys from the previous case are gone before this case's values are
    // written.
    Store()->clear();
    Put(c.Values);
    auto store = Store();
    ReadOptions(*store);
    EXPECT_EQ(batch_.UIMode, c.Mode);
  }
}

// Each bad value falls back only for its own key. "abc", the fraction "12.5" and 99999999999,
// which is beyond the 32-bit range, all read as their defaults. The valid 7 is still read.
TEST_F(SettingsStoreTest, UnparsableNumberInTheStoreGivesItsDefault) {
  Put({{"ComprDelay", "abc"},
       {"ComprRatioMaxDiff", "7"},
       {"CropWidth", "12.5"},
       {"RedEyeRadius", "99999999999"}});
  auto store = Store();
  const ProgramOptions options = ReadOptions(*store);
  EXPECT_EQ(options.ComprDelay, 1500);
  EXPECT_EQ(options.ComprRatioMaxDiff, 7);
  EXPECT_EQ(options.CropWidth, 50);
  EXPECT_EQ(options.RedEyeRadius, 5);
}

TEST_F(SettingsStoreTest, ValueThatIsNotTextEndsOnlyItsGroup) {
  // "a, b" unquoted in the INI file reads back as a list, not as text.
  Put({{"ComprDelay", "700"}, {"WarnToSave", "0"}, {"BatchFNPrefix", "img_"}});
  { std::ofstream(dir_.Path() / "QVL.ini", std::ios::app) << "ImageInfoOptions=a, b\n"; }
  // The stream in the block above is closed before this store opens the file, so the appended line
  // is part of what the store reads.
  auto store = Store();
  // Checks the premise of the test. If the value were read as text, the test would prove nothing.
  ASSERT_EQ(store->value("ImageInfoOptions").typeId(), QMetaType::QStringList);
  ProgramOptions options;
  // WarnToSave is set against a stored 0, so a field that was skipped can be told apart from one
  // that was read.
  options.WarnToSave = true;
  ReadProgramOptions(*store, options, batch_);
  EXPECT_EQ(options.ComprDelay, 700);    // read before the bad value
  EXPECT_TRUE(options.WarnToSave);       // after it: kept as it was
  EXPECT_EQ(batch_.PrefixText, "img_");  // the batch group still runs
}

// The memory budget and the batch workers: a missing, malformed or out-of-range value reads as
// the default (1024 MB; 0, one worker per core).
TEST_F(SettingsStoreTest, BudgetAndWorkersFallBackToTheirDefaults) {
  const struct {
    const char* Key;
    const char* Stored;  // nullptr: no value
    std::int32_t Expected;
  } cases[] = {{"MaxPictureMemory", nullptr, 1024},
               {"MaxPictureMemory", "256", 256},
               {"MaxPictureMemory", "0", 1024},
               {"MaxPictureMemory", "-5", 1024},
               {"MaxPictureMemory", "lots", 1024},
               {"BatchWorkers", nullptr, 0},
               {"BatchWorkers", "3", 3},
               {"BatchWorkers", "-2", 0},
               {"BatchWorkers", "all", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + "=" + (c.Stored != nullptr ? c.Stored : "(none)"));
    // Clears the file so that a value stored by the previous case does not count as this case's
    // value.
    Store()->clear();
    if (c.Stored != nullptr) Put({{c.Key, c.Stored}});
    auto store = Store();
    const ProgramOptions read = ReadOptions(*store);
    // Picks the field that belongs to this case's key.
    EXPECT_EQ(std::string(c.Key) == "BatchWorkers" ? read.BatchWorkers : read.MaxPictureMemory,
              c.Expected);
  }
}

TEST_F(SettingsStoreTest, WrittenOptionsReadBackWithTheirTextForms) {
  ProgramOptions written;
  written.ShowTips = false;
  written.EmailMethod = 3;
  // An unquoted comma would turn an INI value into a list, so this text must still round-trip as
  // text.
  written.NameDefProfile = "Web, 100 KB";
  written.ComprDelay = -250;
  // 0x1FFFF is 131071, which checks that numbers are written in decimal.
  written.KeepMetadataOptions = 0x1FFFF;
  written.ImageBrowseDirection = -1;
  written.SharingUserID = "ABCD1234";
  written.SharingServiceURL = "https://share.example.org:8443";
  written.MaxPictureMemory = 300;
  written.BatchWorkers = 2;
  TSavedBatchOptions batch;
  batch.DestFolder = "/home/me/Pictures/out/";
  batch.DestFoldersList = "/a\n/b";
  batch.PrefixKind = 2;
  batch.PrefixNumber = 17;
  batch.LeadingZeros = true;
  batch.UIMode = 1;
  batch.SkipBigger = true;
  // The temporary store is destroyed at the end of this statement, which writes the file before
  // IniText reads it.
  WriteProgramOptions(*Store(), written, batch);

  const std::string ini = IniText();
  // ParamsSaved=1 is written by every save. FlatButtons=1 is a default that was never set.
  // HostingServiceURL is written even though it is empty.
  for (const char* line :
       {"ParamsSaved=1", "ShowTips=0", "FlatButtons=1", "EmailMethod=3", "ComprDelay=-250",
        "KeepMetadataOptions=131071", "ImageBrowseDirection=-1", "BatchFNPrefType=2",
        "BatchUIMode=1", "BatchSkipBigger=1",
        "HostingServiceURL=", "SharingServiceURL=https://share.example.org:8443",
        "MaxPictureMemory=300", "BatchWorkers=2"}) {
    // The trailing "\n" makes each match end with the value, so a longer value on the same line
    // would not match.
    EXPECT_NE(ini.find(std::string(line) + "\n"), std::string::npos) << line;
  }
  // Only BatchUIMode is saved; the older BatchMinWnd is not written.
  EXPECT_EQ(ini.find("BatchMinWnd"), std::string::npos);

  auto store = Store();
  const ProgramOptions read = ReadOptions(*store);
  written.DefaultsOnly = false;  // saved once now
  EXPECT_TRUE(read == written);
  EXPECT_TRUE(batch_ == batch);
}

// Texts are cut to their field sizes: NameDefProfile keeps 64 characters and SharingUserID keeps
// 8. So 70 'n' become 64, and "ABCDEFGHIJ" becomes "ABCDEFGH".
TEST_F(SettingsStoreTest, LongTextsAreCutToTheirFieldSizes) {
  Put({{"NameDefProfile", QString(70, 'n')}, {"SharingUserID", "ABCDEFGHIJ"}});
  auto store = Store();
  const ProgramOptions options = ReadOptions(*store);
  EXPECT_EQ(options.NameDefProfile, std::string(64, 'n'));
  EXPECT_EQ(options.SharingUserID, "ABCDEFGH");
}

TEST_F(SettingsStoreTest, StoreAndListReadBooleansAndEmptyTextsByTheirOwnRules) {
  Put({{"Flag", "256"}, {"Empty", ""}});
  // The name=value lines are separated by CRLF. 256 has its low 8 bits all zero, so the list
  // source reads it as false. In the list source an empty value counts as missing, while the store
  // keeps it as a value.
  TNameValueLines lines = TNameValueLines::Parse("Flag=256\r\nEmpty=");
  auto store = Store();
  EXPECT_TRUE(ReadBoolSetting(*store, "Flag", false));  // not 0
  EXPECT_FALSE(ReadBoolSetting(lines, "Flag", true));   // low 8 bits
  EXPECT_EQ(ReadStringSetting(*store, "Empty", "def"), "");
  EXPECT_EQ(ReadStringSetting(lines, "Empty", "def"), "def");
  EXPECT_EQ(ReadStringSetting(*store, "Missing", "def"), "def");
}

TEST_F(SettingsStoreTest, BooleansWrittenByHandAsWordsReadAsSuch) {
  const struct {
    const char* Text;
    bool Fallback, Expected;
  } cases[] = {
      {"true", false, true},  {"TRUE", false, true},  {" True ", false, true},
      {"false", true, false}, {"False", true, false}, {"0", true, false},
      {"1", false, true},     {"yes", true, true},    {"yes", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The same key is overwritten each round, so no clear is needed.
    Put({{"KeepOrigDatetime", c.Text}});
    auto store = Store();
    EXPECT_EQ(ReadBoolSetting(*store, "KeepOrigDatetime", c.Fallback), c.Expected);
  }
  // Through the preferences as a whole.
  Put({{"KeepOrigDatetime", "false"}, {"LargeButtons", "true"}});
  auto store = Store();
  const ProgramOptions options = ReadOptions(*store);
  EXPECT_FALSE(options.KeepOrigDatetime);  // true by default
  EXPECT_TRUE(options.LargeButtons);       // false by default
}

TEST_F(SettingsStoreTest, ListSourceStopsAGroupAtAnUnparsableNumber) {
  // Unlike the store, the list source stops the rest of a group at an unparsable number.
  // ComprDelay takes its default, and ComprRatioMaxDiff keeps its default of 5 instead of 9. The
  // batch group is read separately, so BatchFNSufInitN still counts.
  TNameValueLines lines = TNameValueLines::Parse(
      "ShowTips=0\r\nComprDelay=abc\r\nComprRatioMaxDiff=9\r\nBatchFNSufInitN=5");
  ProgramOptions options;
  ReadProgramOptions(lines, options, batch_);
  EXPECT_FALSE(options.ShowTips);
  EXPECT_EQ(options.ComprDelay, 1500);
  EXPECT_EQ(options.ComprRatioMaxDiff, 5);  // not reached
  EXPECT_EQ(batch_.SuffixNumber, 5);
}

TEST_F(SettingsStoreTest, FailedBatchGroupLeavesDefaultsNotStaleValues) {
  TNameValueLines lines = TNameValueLines::Parse(
      "BatchDestFolder=/out/\r\nBatchFNContOrig=yes\r\nBatchFNPrefix=new_\r\nShowTips=0");
  batch_.PrefixText = "stale_";
  batch_.KeepOrigName = false;
  batch_.UIMode = 3;
  ProgramOptions options;
  ReadProgramOptions(lines, options, batch_);
  EXPECT_FALSE(options.ShowTips);  // the preferences group is not affected
  EXPECT_EQ(batch_.DestFolder, "/out/");
  EXPECT_TRUE(batch_.KeepOrigName);
  EXPECT_EQ(batch_.PrefixText, "");
  EXPECT_EQ(batch_.UIMode, 0);
}

TEST_F(SettingsStoreTest, ListTargetSetsOneLinePerName) {
  TNameValueLines lines = TNameValueLines::Parse("ComprDelay=1");
  // Writing the same values twice leaves one line per name. The existing ComprDelay=1 line is
  // replaced in place at the front rather than added to. Reading the lines back clears
  // DefaultsOnly.
  WriteProgramOptions(lines, ProgramOptions{}, TSavedBatchOptions{});
  WriteProgramOptions(lines, ProgramOptions{}, TSavedBatchOptions{});
  EXPECT_EQ(lines.Lines().front(), "ComprDelay=1500");
  ProgramOptions read;
  read.DefaultsOnly = true;
  ReadProgramOptions(lines, read, batch_);
  EXPECT_FALSE(read.DefaultsOnly);
  // Each name once; empty texts are not written to a list.
  std::set<std::string> names;
  for (const std::string& line : lines.Lines()) {
    // insert().second is false for a name already seen, so any duplicate line fails here.
    EXPECT_TRUE(names.insert(line.substr(0, line.find('='))).second) << line;
  }
  EXPECT_EQ(names.count(settingkey::NameDefProfile), 0u);
  EXPECT_EQ(names.count(settingkey::QResizeSize), 1u);
}

TEST_F(SettingsStoreTest, WithoutASourceReadsGiveZeroAndWritesDoNothing) {
  // A default-constructed source has nothing behind it. Reads give zero, false or empty text even
  // when a fallback is given, and the write leaves no INI file in the fixture's folder.
  const TSettingsSource none;
  EXPECT_EQ(ReadIntSetting(none, "ComprDelay", 1500), 0);
  EXPECT_FALSE(ReadBoolSetting(none, "ShowTips", true));
  EXPECT_EQ(ReadStringSetting(none, "OpenDir", "/home"), "");
  WriteIntSetting(none, "ComprDelay", 5);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "QVL.ini"));
}

TEST_F(SettingsStoreTest, CheckMessageIsShownUntilTheUserTicksTheBox) {
  auto store = Store();
  int shown = 0;
  // Builds a message callback that counts each showing, sets the "don't show again" box as given,
  // and answers yes.
  const auto answerYes = [&](bool tick) {
    return [&shown, tick](bool& dontShowAgain) {
      ++shown;
      dontShowAgain = tick;
      return static_cast<int>(kAnswerYes);
    };
  };
  // After an unticked answer the stored state is "0". After a ticked answer it is "1". Once the
  // state is "1", ShowCheckMessage returns kAnswerNone without calling the callback, which is why
  // the count stays at 2.
  EXPECT_EQ(ShowCheckMessage(*store, settingkey::ConfirmOverwrite, answerYes(false)), kAnswerYes);
  EXPECT_EQ(ReadStringSetting(*store, settingkey::ConfirmOverwrite, ""), "0");
  EXPECT_EQ(ShowCheckMessage(*store, settingkey::ConfirmOverwrite, answerYes(true)), kAnswerYes);
  EXPECT_EQ(ReadStringSetting(*store, settingkey::ConfirmOverwrite, ""), "1");
  EXPECT_EQ(ShowCheckMessage(*store, settingkey::ConfirmOverwrite, answerYes(false)), kAnswerNone);
  EXPECT_EQ(shown, 2);
  // Another message keeps its own state.
  EXPECT_EQ(ShowCheckMessage(*store, settingkey::ResizeInfo, answerYes(false)), kAnswerYes);
  // The count rising to 3 shows that the ResizeInfo message was shown.
  EXPECT_EQ(shown, 3);
}

}  // namespace
}  // namespace qvl
