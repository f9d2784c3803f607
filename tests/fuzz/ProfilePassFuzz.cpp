// Feeds arbitrary profile text through one batch step on a small picture: the profile read and
// applied to the working image (levels, target, resize, corrections, prefilters, watermarks,
// selections, modes), its modifications replayed, one compression (a pass, or a target search)
// and the result written. The batch runs as the command line runs it. No crash, no hang,
// memory within the budget; a result that was written reads back as a JPEG. Watermark picture
// names are pointed at one small picture of ours, so the run reads no other file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/ProgramOptions.h"
#include "batch/BatchProcess.h"
#include "engine/JPEGImage.h"
#include "engine/JPEGReader.h"
#include "engine/PictureLoader.h"
#include "engine/ProfileText.h"
#include "fuzz/FuzzFiles.h"
#include "imaging/BitmapFile.h"

namespace {

namespace fs = std::filesystem;

// A picture with edges, gradients and a flat area, so that every filter and level matters.
qvl::TBitmap SourcePicture(int width, int height) {
  qvl::TBitmap bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x + 0] = static_cast<std::uint8_t>(x * 255 / width);
      row[3 * x + 1] = static_cast<std::uint8_t>((x / 4 + y / 4) % 2 != 0 ? 220 : 30);
      row[3 * x + 2] = static_cast<std::uint8_t>(y < height / 2 ? 128 : y * 255 / height);
    }
  }
  return bitmap;
}

struct TFixture {
  fs::path In = qvl::fuzz::WorkFolder() / "in";
  fs::path Out = qvl::fuzz::WorkFolder() / "out";
  fs::path Profile = qvl::fuzz::WorkFolder() / "profile.qvp";
  fs::path Mark = qvl::fuzz::WorkFolder() / "mark.bmp";
  std::vector<std::string> Sources;

  TFixture() {
    fs::create_directories(In);
    fs::create_directories(Out);
    qvl::fuzz::WriteInput(Mark, WriteBytes(qvl::EncodeBMP(SourcePicture(9, 7))));
    // A bitmap source and a JPEG one (the Original and Lossless modes need a JPEG).
    qvl::TJPEGImage jpeg;
    jpeg.Assign(SourcePicture(37, 29));
    jpeg.Compress();
    qvl::fuzz::WriteInput(In / "photo.jpg", WriteBytes(jpeg.Data()->Bytes));
    qvl::fuzz::WriteInput(In / "drawing.bmp", WriteBytes(qvl::EncodeBMP(SourcePicture(41, 23))));
    Sources = {(In / "photo.jpg").string(), (In / "drawing.bmp").string()};
  }

  static std::string WriteBytes(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }
};

const TFixture& Fixture() {
  static const TFixture fixture;
  return fixture;
}

// Every written result must read back as a JPEG; the folder is emptied for the next input.
void CheckAndClearResults(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    qvl::TJPEGReader reader(bytes.data(), bytes.size());  // throws (a finding) when unreadable
    if (reader.Header().Width <= 0) __builtin_trap();
  }
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvl::InitializePictureReaders(nullptr);
  (void)Fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFixture& fixture = Fixture();
  qvl::TJPEGProfile profile;
  profile.MatchMask = qvl::kDefaultMatchMask;
  profile.KeepJPEGDataMask = 0x10000;
  try {
    qvl::ReadProfileText(std::string(reinterpret_cast<const char*>(data), size), profile);
  } catch (const qvl::EQvlError&) {
    return 0;  // the batch would log the same refusal
  }
  for (qvl::TOverlayRecord& overlay : profile.Overlays) {
    if (!overlay.OverlayImageFileName.empty()) overlay.OverlayImageFileName = fixture.Mark.string();
  }
  qvl::fuzz::WriteInput(fixture.Profile, qvl::WriteProfileText(profile));

  qvl::TBatchProcOptions options;
  options.SrcFolder = fixture.In.string() + "/";
  options.DestFolder = fixture.Out.string() + "/";
  options.ProfileFile = fixture.Profile.string();
  options.KeepOrigName = true;
  qvl::ProgramOptions preferences;
  preferences.MaxPictureMemory = 32;     // megabytes: a resize beyond is refused
  preferences.ComprRatioMaxNumAppr = 4;  // a target search of at most four passes
  // One source per input, the JPEG or the bitmap.
  const std::vector<std::string> files = {fixture.Sources[size % fixture.Sources.size()]};
  qvl::TBatchProcess batch(files, options, preferences, qvl::InvokeDirectly);
  batch.Start();
  batch.Wait();
  CheckAndClearResults(fixture.Out);
  return 0;
}
