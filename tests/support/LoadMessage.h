// The loader's answer for a test: the failure message of loading a file, or "" after a load that
// succeeded. For tests that link the engine.
#pragma once

#include <filesystem>
#include <string>

#include "base/Error.h"
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"

namespace qvl::test {

inline std::string LoadMessage(const std::filesystem::path& path, TJPEGImage& picture) {
  TSourceInfo info;
  try {
    LoadPicture(picture, path, true, info, 0, 0);
    return "";
  } catch (const EQvlError& error) {
    return error.what();
  }
}

}  // namespace qvl::test
