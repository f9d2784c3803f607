// The real picture files kept with the tests in tests/data (origin and licence of each in its
// README.md): their paths, and writable copies for tests that change or rename a file.
#pragma once

#include <filesystem>

namespace qvl::test {

// Path of the file `name` in tests/data; the files there are never changed.
std::filesystem::path TestDataFile(const char* name);

// Copies the file `name` of tests/data to `target` (replacing a file there) and makes the copy
// writable by its owner; returns `target`.
std::filesystem::path CopyTestDataFile(const char* name, const std::filesystem::path& target);

}  // namespace qvl::test
