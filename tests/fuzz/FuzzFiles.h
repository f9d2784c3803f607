// Files of the fuzz targets: one private folder per fuzzing process, made on first use, where
// each input is written before the code under test reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qvl::fuzz {

// The folder of this process (under the temporary folder; removed at exit).
const std::filesystem::path& WorkFolder();

// Writes `size` bytes at `data` to `path`, replacing the file.
void WriteInput(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
void WriteInput(const std::filesystem::path& path, const std::string& text);

}  // namespace qvl::fuzz
