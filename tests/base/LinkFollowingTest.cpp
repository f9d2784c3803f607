/*
 * Tests FollowOwnLinks, which resolves a path through symbolic links to a TLinkTarget holding
 * either the final Target or a Refusal text. The fixture makes a world-writable sticky "shared"
 * folder and a "home/file" target, and PlantForeignLink hands a fresh link to another user with
 * lchown. Links owned by someone else are refused in the shared folder but followed elsewhere. The
 * process's own links and chains of them are followed, plain or absent paths come back unchanged,
 * and dangling or looping links are refused with a reason.
 */
#include "base/LinkFollowing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/TempDir.h"

namespace qvl {
namespace {

namespace fs = std::filesystem;

// 65534 is used as the foreign owner; giving a link to it only succeeds for a process allowed to
// change ownership.
constexpr uid_t kOtherUser = 65534;  // nobody

class LinkFollowingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_ = dir_.Path() / "shared";
    fs::create_directory(shared_);
    // 01777 lets every user write here, with the sticky bit set.
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    fs::create_directory(dir_.Path() / "home");
    victim_ = dir_.Path() / "home" / "file";
    std::ofstream(victim_) << "theirs";
  }

  // A link at `link` to `target` that belongs to another user; false when this process may not
  // give a file away.
  static bool PlantForeignLink(const fs::path& link, const fs::path& target) {
    fs::create_symlink(target, link);
    // lchown changes the link itself rather than its target; a gid of -1 leaves the group as it
    // was.
    return ::lchown(link.c_str(), kOtherUser, static_cast<gid_t>(-1)) == 0;
  }

  test::TempDir dir_;
  fs::path shared_, victim_;
};

TEST_F(LinkFollowingTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  struct Case {
    const char* Name;
    fs::path Target;
  };
  // Both a link to an existing file and one to a file not yet made must be refused.
  for (const Case& c : {Case{"existing", victim_}, Case{"new", dir_.Path() / "home" / "new"}}) {
    SCOPED_TRACE(c.Name);
    const fs::path link = shared_ / c.Name;
    // GTEST_SKIP leaves the whole test, so the private-folder check below runs only when ownership
    // could be changed.
    if (!PlantForeignLink(link, c.Target)) GTEST_SKIP() << "cannot give a link to another user";
    const TLinkTarget found = FollowOwnLinks(link);
    EXPECT_TRUE(found.Target.empty());
    EXPECT_NE(found.Refusal.find("another user"), std::string::npos) << found.Refusal;
  }
  // The same link in a folder that only its owner may write to is followed.
  const fs::path privateLink = dir_.Path() / "private";
  ASSERT_TRUE(PlantForeignLink(privateLink, victim_));
  EXPECT_EQ(FollowOwnLinks(privateLink).Target, victim_);
}

TEST_F(LinkFollowingTest, OwnLinksAreFollowedButNeverToANewFile) {
  const fs::path own = shared_ / "own";
  fs::create_symlink(victim_, own);
  const fs::path chain = dir_.Path() / "chain";
  // chain is an own link to another own link; both end at the victim.
  fs::create_symlink(own, chain);
  EXPECT_EQ(FollowOwnLinks(own).Target, victim_);
  EXPECT_EQ(FollowOwnLinks(chain).Target, victim_);
  // A path that is not a link is returned as given, whether it exists or not.
  EXPECT_EQ(FollowOwnLinks(victim_).Target, victim_);
  EXPECT_EQ(FollowOwnLinks(dir_.Path() / "absent").Target, dir_.Path() / "absent");

  const fs::path dangling = dir_.Path() / "dangling";
  // An own link to a missing file is refused: links are never followed to a file that would be
  // new.
  fs::create_symlink(dir_.Path() / "home" / ".bash_logout", dangling);
  const TLinkTarget refused = FollowOwnLinks(dangling);
  EXPECT_TRUE(refused.Target.empty());
  EXPECT_NE(refused.Refusal.find("does not exist"), std::string::npos) << refused.Refusal;

  const fs::path loop = dir_.Path() / "loop";
  // A link to itself never resolves; the refusal reports too many links.
  fs::create_symlink(loop, loop);
  EXPECT_NE(FollowOwnLinks(loop).Refusal.find("too many"), std::string::npos);
}

}  // namespace
}  // namespace qvl
