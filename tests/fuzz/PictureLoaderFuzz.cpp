// Feeds arbitrary files to the shared picture loader, by name and by content: the first byte
// picks the file name's extension among every one the loader reads (".pstlv" included), no
// extension or an unknown one, and the rest is the file. The loader decodes JPEGs too, at a
// preview scale for some inputs. No crash, no hang, memory within the budget: a refusal arrives
// as EQvlError, and a loaded picture has the size its source facts give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/PictureLoader.h"
#include "fuzz/FuzzFiles.h"

namespace {

// A small budget keeps each input quick; the limits themselves are what is checked.
constexpr std::uint64_t kFuzzPictureBytes = std::uint64_t{32} << 20;

const std::vector<std::string>& Extensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> all = qvl::PictureFileExtensions();
    all.emplace_back("");     // no extension: read by content
    all.emplace_back("dat");  // an extension no reader takes
    return all;
  }();
  return extensions;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvl::InitializePictureReaders(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& extension = Extensions()[data[0] % Extensions().size()];
  const std::filesystem::path path =
      qvl::fuzz::WorkFolder() / (extension.empty() ? "input" : "input." + extension);
  qvl::fuzz::WriteInput(path, data + 1, size - 1);

  qvl::TJPEGImage picture;
  picture.MaxPictureBytes = kFuzzPictureBytes;
  picture.DoAutoRotate = 1;
  qvl::TSourceInfo info;
  const bool preview = (data[0] & 0x80) != 0;
  try {
    qvl::LoadPicture(picture, path, true, info, preview ? 160 : 0, preview ? 120 : 0);
  } catch (const qvl::EQvlError&) {
    return 0;  // a clear refusal
  }
  // A picture that loaded has its size in the facts; a bitmap source has that bitmap.
  if (info.Width <= 0 || info.Height <= 0) __builtin_trap();
  if (!picture.HasJPEG() &&
      (picture.Bitmap().Width() != info.Width || picture.Bitmap().Height() != info.Height)) {
    __builtin_trap();
  }
  return 0;
}
