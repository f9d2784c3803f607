// Feeds arbitrary bytes to the profile reader: no crash, no hang, bounded memory. Whatever it
// reads must also write out as text that reads back without error and, after one write and read,
// writes out the same again, so that saving a loaded profile never drifts or breaks the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/JPEGImage.h"
#include "engine/ProfileText.h"

namespace {

qvl::TJPEGProfile StartProfile() {
  qvl::TJPEGProfile profile;
  profile.MatchMask = qvl::kDefaultMatchMask;
  profile.KeepJPEGDataMask = 0x10000;
  return profile;
}

// One write and read of `profile`; a failure to read our own text is a fault.
std::string WriteAndReadBack(qvl::TJPEGProfile& profile) {
  const std::string text = qvl::WriteProfileText(profile);
  qvl::ReadProfileText(text, profile);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvl::TJPEGProfile profile = StartProfile();
  try {
    qvl::ReadProfileText(std::string(reinterpret_cast<const char*>(data), size), profile);
  } catch (const qvl::EQvlError&) {
    return 0;  // a conversion error is the expected answer to a bad number
  }
  WriteAndReadBack(profile);
  const std::string second = WriteAndReadBack(profile);
  if (qvl::WriteProfileText(profile) != second) __builtin_trap();
  return 0;
}
