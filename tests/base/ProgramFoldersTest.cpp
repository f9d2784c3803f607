// Where the program finds its shipped folders: beside it in a build tree, in the installed data
// folder of an installed program.
#include "base/ProgramFolders.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFoldersTest, TheProgramFolderHoldsThisTest) {
  EXPECT_TRUE(fs::exists(ProgramFolder() / "ProgramFoldersTest"));
}

TEST(ProgramFoldersTest, ShippedFoldersAreBesideTheProgramOrInTheDataFolder) {
  test::TempDir prefix;
  const fs::path bin = prefix.Path() / "bin";
  const fs::path data = prefix.Path() / "share" / "quenvale";
  fs::create_directories(bin / "help");
  fs::create_directories(data / "help");
  fs::create_directories(data / "icons");
  EXPECT_EQ(ShippedDataFolder(bin, "help"), bin / "help");     // a build tree or copied program
  EXPECT_EQ(ShippedDataFolder(bin, "icons"), data / "icons");  // an installed program
  EXPECT_EQ(ShippedDataFolder(bin, "Profiles"), bin / "Profiles");  // neither: beside
}

}  // namespace
}  // namespace qvl
