// KeepMask: the bits of a keep mask (an image's KeepJPEGDataMask, the KeepMetadataOptions
// preference), which say which of a source's marker texts travel into its result: bit n keeps
// the APPn segments (n 0..15), bit 16 the text comment. Stored masks keep these numbers.
#pragma once

#include <cstdint>

namespace qvl {

// Index of the comment among an image's marker texts; APP0..APP15 come first.
inline constexpr int kCommentMarkerIndex = 16;

// The bit that keeps marker text `index` (0..16).
constexpr std::int32_t KeepBit(int index) { return std::int32_t{1} << index; }

inline constexpr std::int32_t kKeepExifBit = KeepBit(1);  // APP1 carries the EXIF block
inline constexpr std::int32_t kKeepCommentBit = KeepBit(kCommentMarkerIndex);
// The mask of a new image and the preference's default: the comment only.
inline constexpr std::int32_t kDefaultKeepMask = kKeepCommentBit;

}  // namespace qvl
