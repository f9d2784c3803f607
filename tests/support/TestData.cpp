/*
 * Resolves names against the data folder fixed at build time by QVL_TEST_DATA_DIR, and hands out
 * owner-writable copies for tests that change a file.
 */
#include "support/TestData.h"

namespace qvl::test {

std::filesystem::path TestDataFile(const char* name) {
  return std::filesystem::path(QVL_TEST_DATA_DIR) / name;
}

std::filesystem::path CopyTestDataFile(const char* name, const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  fs::copy_file(TestDataFile(name), target, fs::copy_options::overwrite_existing);
  // Permissions are added rather than set, so a read-only source does not leave the copy
  // unwritable.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  return target;
}

}  // namespace qvl::test
