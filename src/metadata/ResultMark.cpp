/*
 * Makes, inserts and finds the APP9 mark of a batch result: the signature followed by a 16-byte
 * cut of a SHA-256 digest. AddResultMark splices the mark into encoded JPEG bytes after the start
 * of image and any JFIF APP0. FindResultMark walks the header segments to find it, and
 * FileCarriesResultMark runs that walk over the first 4096 bytes of a file. IsResultMarkSegment is
 * also used by BuildMarkerSegments, so a source's mark never reaches a result.
 */
#include "metadata/ResultMark.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace qvl {

namespace {

// The program's signature, its terminating zero and the layout's version.
constexpr std::string_view kSignature("Quenvale\0\x01", 10);
// 10 signature bytes plus 16 digest bytes make 26 data bytes, or a length field of 28.
constexpr std::size_t kMarkDataSize = kSignature.size() + kResultDigestSize;
// The start of a file that FileCarriesResultMark reads: far more than the start of image, a
// JFIF header and the mark take.
constexpr std::size_t kMarkSearchBytes = 4096;

constexpr std::uint8_t kMarkerLead = 0xFF, kStartOfImage = 0xD8, kStartOfScan = 0xDA,
                       kEndOfImage = 0xD9, kApp0 = 0xE0;

// A marker that stands alone, without a length: TEM and the restart markers.
bool StandsAlone(std::uint8_t marker) {
  // 0x01 is TEM and 0xD0 to 0xD7 are the restart markers.
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// A start of frame (SOF0..SOF15 without DHT, JPG and DAC).
bool StartsFrame(std::uint8_t marker) {
  // 0xC4 (DHT), 0xC8 (JPG) and 0xCC (DAC) share the SOF range but start no frame.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsJFIFHeader(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kJFIF("JFIF\0", 5);
  return size >= kJFIF.size() && std::equal(kJFIF.begin(), kJFIF.end(), data);
}

std::size_t SegmentLength(const std::uint8_t* lengthBytes) {
  // A big-endian length that counts its own two bytes: 0x00 0x1C gives 28.
  return static_cast<std::size_t>(lengthBytes[0]) << 8 | lengthBytes[1];
}

}  // namespace

std::string ResultMarkDigest(std::string_view profileBytes, std::string_view settingsText) {
  std::string input(profileBytes);
  // The zero byte separates the two inputs, so moving bytes from the profile into the settings
  // changes the digest.
  input.push_back('\0');
  input.append(settingsText);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // A failed or short digest gives an empty string. AddResultMark then leaves the bytes unchanged,
  // and FileCarriesResultMark never matches.
  if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length < kResultDigestSize)
    return {};
  return std::string(reinterpret_cast<const char*>(digest.data()), kResultDigestSize);
}

bool IsResultMarkSegment(int code, std::string_view data) {
  return code == kResultMarkCode && data.size() == kMarkDataSize && data.starts_with(kSignature);
}

void AddResultMark(std::vector<std::uint8_t>& bytes, std::string_view digest) {
  if (bytes.size() < 2 || bytes[0] != kMarkerLead || bytes[1] != kStartOfImage ||
      digest.size() != kResultDigestSize)
    return;
  std::size_t at = 2;
  // Only an APP0 directly after the start of image is considered. A JFIF header stays first, and
  // the mark goes after it.
  if (bytes.size() >= at + 4 && bytes[at] == kMarkerLead && bytes[at + 1] == kApp0) {
    const std::size_t length = SegmentLength(&bytes[at + 2]);
    if (at + 2 + length <= bytes.size() && IsJFIFHeader(&bytes[at + 4], length - 2))
      at += 2 + length;
  }
  std::vector<std::uint8_t> segment{kMarkerLead, static_cast<std::uint8_t>(kResultMarkCode), 0,
                                    static_cast<std::uint8_t>(kMarkDataSize + 2)};
  segment.insert(segment.end(), kSignature.begin(), kSignature.end());
  segment.insert(segment.end(), digest.begin(), digest.end());
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
}

std::optional<std::string> FindResultMark(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || data[0] != kMarkerLead || data[1] != kStartOfImage) return {};
  std::size_t at = 2;
  while (at + 2 <= size && data[at] == kMarkerLead) {
    const std::uint8_t marker = data[at + 1];
    // For 0xFF 0xFF, advancing by one makes the second 0xFF the next marker's lead byte.
    if (marker == kMarkerLead) {  // a fill byte
      ++at;
      continue;
    }
    // A mark is searched for only before the first frame, scan or end of image.
    if (StartsFrame(marker) || marker == kStartOfScan || marker == kEndOfImage) return {};
    if (StandsAlone(marker)) {
      at += 2;
      continue;
    }
    if (at + 4 > size) return {};
    const std::size_t length = SegmentLength(&data[at + 2]);
    // A segment cut off by `size`, as in a 4096-byte read, ends the search without reading past
    // the data.
    if (length < 2 || at + 2 + length > size) return {};
    const std::string_view segment(reinterpret_cast<const char*>(&data[at + 4]), length - 2);
    // Returns the 16 digest bytes after the signature.
    if (IsResultMarkSegment(marker, segment)) return std::string(segment.substr(kSignature.size()));
    at += 2 + length;
  }
  return {};
}

bool FileCarriesResultMark(const std::filesystem::path& path, std::string_view digest) {
  std::ifstream file(path, std::ios::binary);
  std::array<char, kMarkSearchBytes> start{};
  file.read(start.data(), start.size());
  // gcount gives the bytes actually read: fewer for a short file and 0 for a file that cannot be
  // opened, so no mark is found.
  const auto read = static_cast<std::size_t>(file.gcount());
  const std::optional<std::string> found =
      FindResultMark(reinterpret_cast<const std::uint8_t*>(start.data()), read);
  return found && !digest.empty() && *found == digest;
}

}  // namespace qvl
