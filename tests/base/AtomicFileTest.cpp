// Whole-file writes and their temporary files: what a later run removes of those a killed
// process left, and what it must leave alone.
#include "base/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::string TemporaryOf(pid_t writer) {
  return ".qvl0123456789ab." + std::to_string(writer) + ".tmp";
}

TEST(AtomicFileTest, TemporaryFilesOfEndedWritersAreRemovedAndNothingElse) {
  test::TempDir dir;
  const fs::path folder = dir.Path();
  const pid_t ended = EndedProcess();
  const std::string stale = TemporaryOf(ended);
  const std::string kept[] = {
      TemporaryOf(::getpid()),   // this process's own, being written
      TemporaryOf(::getppid()),  // another live process's
      ".qvl0123456789ab.tmp",    // an earlier version's: its writer cannot be told
      ".b.jpg.123456789.tmp",
      ".qvl0123456789ab.12x.tmp",  // not a name of ours
      "photo.jpg",
  };
  for (const std::string& name : kept) std::ofstream(folder / name) << name;
  std::ofstream(folder / stale) << "left by a killed run";
  // Only regular files are removed: a folder or a link with a stale name stays.
  fs::create_directory(folder / TemporaryOf(EndedProcess()));
  fs::create_symlink("photo.jpg", folder / TemporaryOf(EndedProcess()));

  EXPECT_EQ(RemoveStaleTemporaryFiles(folder), 1);
  EXPECT_FALSE(fs::exists(folder / stale));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_EQ(RemoveStaleTemporaryFiles(folder), 0);
  EXPECT_EQ(RemoveStaleTemporaryFiles(folder / "missing"), 0);
}

TEST(AtomicFileTest, TodaysTemporaryNamesCarryTheWriterAndAreNeverListed) {
  const struct {
    std::string Name;
    bool Temporary;
  } cases[] = {
      {TemporaryOf(4242), true},
      {".qvl0123456789ab.tmp", true},
      {".qvl0123456789ab.-1.tmp", false},
      {".qvl0123456789ab..tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryFileName(c.Name), c.Temporary) << c.Name;

  // A write leaves its target alone in the folder, whoever removes stale files meanwhile.
  test::TempDir dir;
  WriteFileAtomically(dir.Path() / "a.txt", "text");
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir.Path()), 0);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace qvl
