/*
 * Makes one private work folder per process under the system temporary folder on the first call to
 * WorkFolder, and writes fuzz inputs there as binary files, replacing any earlier content. A
 * function-local static holds the folder, so its destructor removes the folder and everything in
 * it at normal exit.
 */
#include "fuzz/FuzzFiles.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace qvl::fuzz {

namespace {

struct TWorkFolder {
  std::filesystem::path Path;
  TWorkFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "qvl-fuzz-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX inside the string's own buffer, so afterwards the
    // string holds the real folder name.
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a work folder");
    Path = name;
  }
  ~TWorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};

}  // namespace

const std::filesystem::path& WorkFolder() {
  static const TWorkFolder folder;
  return folder.Path;
}

void WriteInput(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void WriteInput(const std::filesystem::path& path, const std::string& text) {
  WriteInput(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace qvl::fuzz
