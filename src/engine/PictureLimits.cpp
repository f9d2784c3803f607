/*
 * Builds the byte counts that the picture readers compare with their memory budget, and throws
 * EPictureLimit with a message naming the file, the size needed and the limit. Every count
 * saturates at the largest 64-bit value instead of wrapping, so an overflowing size still compares
 * above any budget. A budget of 0 turns the memory and file-size checks off.
 */
#include "engine/PictureLimits.h"

#include <algorithm>
#include <limits>

namespace qvl {

namespace {

// With an empty name the subject reads "The picture"; otherwise the name follows in quotes.
std::string Subject(const char* what, const std::string& name) {
  return name.empty() ? std::string("The ") + what
                      : std::string("The ") + what + " \"" + name + "\"";
}

}  // namespace

std::uint64_t SaturatingSum(std::initializer_list<std::uint64_t> parts) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  // Checks the room left before each addition: with sum at max - 5 and a part of 10, the result is
  // max rather than a wrapped 4.
  for (const std::uint64_t part : parts) sum = part > kMax - sum ? kMax : sum + part;
  return sum;
}

std::uint64_t EncodingBytes(std::int64_t width, std::int64_t height) {
  return PixelBytes(width, height, kEncodingBytesPerPixel);
}

std::string MegabytesText(std::uint64_t bytes) {
  // Rounds up: 1 byte and exactly 2^20 bytes both give "1 MB", while 2^20 + 1 bytes gives "2 MB".
  return std::to_string(bytes / kBytesPerMegabyte + (bytes % kBytesPerMegabyte != 0 ? 1 : 0)) +
         " MB";
}

std::uint64_t PictureMemoryBytes(std::int64_t megabytes) {
  // The largest megabyte count whose bytes fit in 64 bits; larger settings are clamped to it so
  // the multiplication below cannot wrap.
  constexpr std::int64_t kMaxMegabytes =
      static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / kBytesPerMegabyte);
  if (megabytes < 1) return kDefaultMaxPictureBytes;
  return static_cast<std::uint64_t>(std::min(megabytes, kMaxMegabytes)) * kBytesPerMegabyte;
}

std::uint64_t PixelBytes(std::int64_t width, std::int64_t height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return 0;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  const auto b = static_cast<std::uint64_t>(bytesPerPixel);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Tests for overflow by division, without forming the product. Both width and height are
  // positive here, so dividing by them is sound.
  if (w > kMax / h || w * h > kMax / b) return kMax;
  return w * h * b;
}

void CheckPictureMemory(std::int64_t width, std::int64_t height, std::uint64_t bytes,
                        std::uint64_t budget, const std::string& name) {
  if (budget == 0 || bytes <= budget) return;
  throw EPictureLimit(Subject("picture", name) + " is too large: " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels need " + MegabytesText(bytes) +
                      " (the limit is " + MegabytesText(budget) + ")");
}

void CheckFileSize(std::uint64_t size, std::uint64_t budget, const std::string& name) {
  if (budget == 0 || size <= budget) return;
  throw EPictureLimit(Subject("file", name) + " is too large to read: " + MegabytesText(size) +
                      " (the limit is " + MegabytesText(budget) + ")");
}

void CheckJPEGMarkerBytes(std::uint64_t bytes, const std::string& name) {
  if (bytes <= kMaxJPEGMarkerBytes) return;
  throw EPictureLimit(Subject("JPEG file", name) + " carries " + MegabytesText(bytes) +
                      " of metadata segments (the limit is " + MegabytesText(kMaxJPEGMarkerBytes) +
                      ")");
}

void CheckJPEGDataFillsPicture(std::int64_t width, std::int64_t height, std::uint64_t blocks,
                               std::uint64_t dataBytes, const std::string& name) {
  constexpr std::uint64_t kBitsPerByte = 8;
  // blocks / 8 is the minimum number of bytes at one bit per block, rounded down: 1000 blocks need
  // 125 bytes, so 124 bytes are refused.
  if (dataBytes >= blocks / kBitsPerByte) return;
  throw EPictureLimit(Subject("JPEG file", name) + " is damaged: its " + std::to_string(dataBytes) +
                      " bytes of picture data cannot fill " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels");
}

std::string ScanCountMessage(const std::string& name) {
  return Subject("JPEG file", name) + " has too many scans (the limit is " +
         std::to_string(kMaxJPEGScans) + ")";
}

void RefuseScanCount(const std::string& name) { throw EPictureLimit(ScanCountMessage(name)); }

}  // namespace qvl
