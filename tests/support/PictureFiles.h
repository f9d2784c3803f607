// Small picture files for tests that need a file on disk: binary PPM written and read here,
// with no image library involved.
#pragma once

#include <filesystem>

#include "imaging/Bitmap.h"

namespace qvl::test {

// Writes the bitmap as a binary PPM (P6, maximum 255).
void WritePPM(const std::filesystem::path& path, const TBitmap& bitmap);
// Reads a binary PPM with maximum 255 into a top-down bitmap; throws std::runtime_error
// "Cannot read picture file <path>" for anything else.
TBitmap ReadPPM(const std::filesystem::path& path);

}  // namespace qvl::test
