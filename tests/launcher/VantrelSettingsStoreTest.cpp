// The launcher reads and writes the program's settings file exactly as the program's settings
// store (QSettings, INI form) does: the same file, and texts that survive a trip through the
// store in both directions. This test alone links Qt, as the oracle; the launcher does not.
#include <gtest/gtest.h>

#include <QSettings>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "IniFile.h"
#include "IniText.h"
#include "Registration.h"
#include "UserFolders.h"
#include "support/TempDir.h"

namespace vantrel {
namespace {

// The store's location is fixed on its first use in a process, so it is chosen before that.
const qvl::test::TempDir& ConfigHome() {
  static const qvl::test::TempDir home;
  return home;
}
[[maybe_unused]] const bool kConfigHomeSet =
    setenv("XDG_CONFIG_HOME", ConfigHome().Path().c_str(), 1) == 0;

QSettings Store() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "Tolvenard", "QVL");
}

const char* const kPaths[] = {
    "/usr/bin/qvl",
    "/home/me/My Apps/qvl",
    " /leading blank",
    "/trailing blank ",
    "/a,b",
    "/a=b",
    "/a;b",
    "/quote\"back\\slash",
    "@at/qvl",
    "/tab\tnew\nline",
    "/\x01"
    "1",
    "/Fotoğraf/qvl",
};

TEST(VantrelSettingsStoreTest, TheLauncherUsesTheStoresFile) {
  EXPECT_EQ(SettingsFilePath().string(), Store().fileName().toStdString());
}

TEST(VantrelSettingsStoreTest, WhatTheLauncherWritesTheStoreReadsAndKeeps) {
  std::size_t round = 0;
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(EditIniFile(SettingsFilePath(), TIniDialect::SettingsStore, "", kExePathKey,
                            EncodeSettingsText(path)));
    // The store of this process keeps the file's contents while its size and time stay the
    // same; a filler that grows each round makes every rewrite look new to it.
    ASSERT_TRUE(EditIniFile(SettingsFilePath(), TIniDialect::SettingsStore, "Test", "Filler",
                            std::string(100 * ++round, 'x')));
    {
      QSettings store = Store();
      EXPECT_EQ(store.value("EXEPATH").toString().toStdString(), path);
      // The program saves its own settings: the value survives the store's rewrite.
      store.setValue("ComprDelay", QString::number(std::rand()));
      store.sync();
      ASSERT_EQ(store.status(), QSettings::NoError);
    }
    EXPECT_EQ(RegisteredProgram(), path);
  }
}

TEST(VantrelSettingsStoreTest, WhatTheStoreWritesTheLauncherReads) {
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    {
      QSettings store = Store();
      store.setValue("EXEPATH", QString::fromUtf8(path));
      store.setValue("NameDefProfile", "Web, small");
      store.sync();
    }
    EXPECT_EQ(RegisteredProgram(), path);
  }
  {
    QSettings store = Store();
    store.setValue("EXEPATH", QStringList{"/a", "/b"});
  }
  EXPECT_EQ(RegisteredProgram(), std::nullopt);
}

}  // namespace
}  // namespace vantrel
