// Base64Enc: Base64 in the RFC 2045 alphabet with "=" padding, as mail attachments carry it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qvl {

// The Base64 text of `data` on one line.
std::string Base64Encode(std::span<const std::uint8_t> data);

// The Base64 text of `data` in lines of `lineLength` characters (the last may be shorter)
// separated by CR LF, with no line end after the last line. `lineLength` must be positive.
std::string Base64Lines(std::span<const std::uint8_t> data, std::size_t lineLength = 76);

}  // namespace qvl
