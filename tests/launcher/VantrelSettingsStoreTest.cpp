// The launcher reads and writes the program's settings file exactly as the program's settings
// store (QSettings, INI form) does: the same file, and texts that survive a trip through the
// store in both directions. This test alone links Qt, as the oracle; the launcher does not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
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

// What the launcher starts for a stored path: an absolute path as it is, never a relative one,
// which would name a program in whatever folder the launcher's host works in.
std::optional<std::string> Started(const char* path) {
  if (path[0] != '/') return std::nullopt;
  return path;
}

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
    EXPECT_EQ(RegisteredProgram(), Started(path));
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
    EXPECT_EQ(RegisteredProgram(), Started(path));
  }
  {
    QSettings store = Store();
    store.setValue("EXEPATH", QStringList{"/a", "/b"});
  }
  EXPECT_EQ(RegisteredProgram(), std::nullopt);
}

// A settings file that is a FIFO is refused at once: opened without waiting for a writer, then
// found not to be a regular file (the launcher waited for a writer for good before).
TEST(VantrelSettingsStoreTest, ASettingsFileThatIsAFifoIsRefusedWithoutWaiting) {
  const qvl::test::TempDir dir;
  const std::filesystem::path fifo = dir.Path() / "QVL.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&fifo] { return ReadTextFile(fifo); });
  if (read.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waits for a writer";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the reader go
    read.wait();
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(read.get(), std::nullopt);
}

}  // namespace
}  // namespace vantrel
