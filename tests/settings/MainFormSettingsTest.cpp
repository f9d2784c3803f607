// What the main window keeps between runs, over a real INI store: where the window goes at
// start, which bounds and counters the exit writes, and the numbered lists of recent folders.
#include "settings/MainFormSettings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <memory>

#include "support/TempDir.h"

namespace qvl {
namespace {

using TValues = std::initializer_list<std::pair<const char*, const char*>>;

class MainFormSettingsTest : public ::testing::Test {
 protected:
  // Opens a QSettings over QVL.ini in the fixture's temporary folder and writes each name/value
  // pair as text. Every call opens the same file, so values from an earlier call stay until the
  // store is cleared.
  std::unique_ptr<QSettings> Store(TValues values = {}) const {
    auto store = std::make_unique<QSettings>(
        QString::fromStdString((dir_.Path() / "QVL.ini").string()), QSettings::IniFormat);
    for (const auto& [name, value] : values) {
      store->setValue(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    return store;
  }
  // Reads a stored value back as std::string. A name that is not stored gives an empty string,
  // because an invalid QVariant converts to an empty QString.
  static std::string Text(QSettings& store, const char* name) {
    return store.value(QString::fromLatin1(name)).toString().toStdString();
  }

  test::TempDir dir_;
};

// These are the designed bounds passed to ReadMainFormSettings. Any of Left, Top, Width or Height
// that is missing takes the matching number from here. For example, Left 5 with no Top gives (5,
// 40).
constexpr QPoint kDesignedPosition(30, 40);
constexpr QSize kDesignedSize(1100, 780);

TEST_F(MainFormSettingsTest, PlacementFollowsThePreferences) {
  struct Case {
    const char* Name;
    TValues Values;
    bool Maximized;
    std::optional<QPoint> Position;
    std::optional<QSize> Size;
  };
  // Without ParamsSaved the stored bounds are ignored and the window starts maximised.
  // MainFormMaximized overrides the bounds. SaveWindowSize 0 drops the size and the maximised
  // state but keeps the position. SaveWindowPos 0 drops only the position, and the size then falls
  // back to the designed one.
  const Case cases[] = {
      {"the first start is maximised",
       {{"MainFormLeft", "5"}, {"MainFormTop", "6"}, {"MainFormWidth", "900"}},
       true,
       std::nullopt,
       std::nullopt},
      {"saved bounds",
       {{"ParamsSaved", "1"},
        {"MainFormLeft", "5"},
        {"MainFormTop", "6"},
        {"MainFormWidth", "900"},
        {"MainFormHeight", "700"}},
       false,
       QPoint(5, 6),
       QSize(900, 700)},
      {"missing values take the designed ones",
       {{"ParamsSaved", "1"}, {"MainFormLeft", "5"}, {"MainFormHeight", "700"}},
       false,
       QPoint(5, 40),
       QSize(1100, 700)},
      {"maximised wins over bounds",
       {{"ParamsSaved", "1"}, {"MainFormMaximized", "1"}, {"MainFormLeft", "5"}},
       true,
       std::nullopt,
       std::nullopt},
      {"position only",
       {{"ParamsSaved", "1"},
        {"SaveWindowSize", "0"},
        {"MainFormMaximized", "1"},
        {"MainFormLeft", "5"},
        {"MainFormWidth", "900"}},
       false,
       QPoint(5, 40),
       std::nullopt},
      {"size only",
       {{"ParamsSaved", "1"}, {"SaveWindowPos", "0"}, {"MainFormLeft", "5"}},
       false,
       std::nullopt,
       kDesignedSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto store = Store(c.Values);
    const TMainFormSettings s = ReadMainFormSettings(*store, kDesignedPosition, kDesignedSize);
    EXPECT_EQ(s.Maximized, c.Maximized);
    EXPECT_EQ(s.Position, c.Position);
    EXPECT_EQ(s.Size, c.Size);
    // Every Store call opens the same INI, so the file is cleared here to keep one case's values
    // out of the next case.
    store->clear();
  }
}

TEST_F(MainFormSettingsTest, ExitWhileMaximisedLeavesTheStoredBounds) {
  auto store = Store({{"ParamsSaved", "1"}, {"MainFormWidth", "900"}, {"MainFormTop", "6"}});
  TMainFormSettings s = ReadMainFormSettings(*store, kDesignedPosition, kDesignedSize);
  // This is a maximised exit with no position or size. The write must leave the earlier Width and
  // Top in place and must not add a Height.
  s.Maximized = true;
  s.Position.reset();
  s.Size.reset();
  WriteMainFormSettings(*store, s);
  // Booleans and numbers are checked in the text form they take in the INI file.
  EXPECT_EQ(Text(*store, "MainFormMaximized"), "1");
  EXPECT_EQ(Text(*store, "MainFormWidth"), "900");
  EXPECT_EQ(Text(*store, "MainFormTop"), "6");
  EXPECT_FALSE(store->contains(QStringLiteral("MainFormHeight")));

  s.Maximized = false;
  // Once bounds are present again, they replace the stored ones.
  s.Position = QPoint(7, 8);
  s.Size = QSize(640, 480);
  WriteMainFormSettings(*store, s);
  EXPECT_EQ(Text(*store, "MainFormMaximized"), "0");
  EXPECT_EQ(Text(*store, "MainFormLeft"), "7");
  EXPECT_EQ(Text(*store, "MainFormTop"), "8");
  EXPECT_EQ(Text(*store, "MainFormHeight"), "480");
}

TEST_F(MainFormSettingsTest, StartsAreCountedUpToThree) {
  struct Case {
    const char* Stored;
    bool FirstStarts;
    const char* Written;
  };
  // With no counter, the start counts as a first start and 1 is written. A stored 2 is still a
  // first start and becomes 3. A stored 3 is no longer a first start and stays 3, so the counter
  // stops at three.
  for (const Case& c : {Case{"", true, "1"}, Case{"2", true, "3"}, Case{"3", false, "3"}}) {
    SCOPED_TRACE(c.Stored);
    auto store = Store();
    store->clear();
    // An empty Stored text leaves StartCtr absent from the store.
    if (*c.Stored != '\0')
      store->setValue(QStringLiteral("StartCtr"), QString::fromLatin1(c.Stored));
    const TMainFormSettings s = ReadMainFormSettings(*store, kDesignedPosition, kDesignedSize);
    EXPECT_EQ(s.FirstStarts(), c.FirstStarts);
    WriteMainFormSettings(*store, s);
    EXPECT_EQ(Text(*store, "StartCtr"), c.Written);
  }
}

TEST_F(MainFormSettingsTest, RecentFoldersAreNumberedWithoutGaps) {
  auto store = Store({{"RecentOpenDir1", "/a"},
                      {"RecentOpenDir2", "/b"},
                      {"RecentOpenDir4", "/after a gap"},
                      {"SaveDir", "/saved"}});
  // Reading stops at the first missing number. RecentOpenDir3 is absent, so RecentOpenDir4 is
  // never read.
  TMainFormSettings s = ReadMainFormSettings(*store, kDesignedPosition, kDesignedSize);
  EXPECT_EQ(s.RecentOpenDirs, QStringList({QStringLiteral("/a"), QStringLiteral("/b")}));
  EXPECT_EQ(s.ExportDir.toStdString(), "/saved");  // the export folder starts at the save folder

  // An empty entry is skipped on write, so "/d" becomes number 2 and no gap is left.
  s.RecentOpenDirs = {QStringLiteral("/c"), QString(), QStringLiteral("/d")};
  WriteMainFormSettings(*store, s);
  EXPECT_EQ(Text(*store, "RecentOpenDir1"), "/c");
  EXPECT_EQ(Text(*store, "RecentOpenDir2"), "/d");
  EXPECT_EQ(Text(*store, "RecentOpenDir4"), "/after a gap");  // beyond the count: left alone
}

}  // namespace
}  // namespace qvl
