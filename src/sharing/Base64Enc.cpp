/*
 * Encodes bytes as Base64 text: each three bytes become four alphabet characters, and a one- or
 * two-byte tail is padded with '=' to four characters. Base64Lines cuts that single-line text into
 * lines separated by CR LF.
 */
#include "sharing/Base64Enc.h"

namespace qvl {

std::string Base64Encode(std::span<const std::uint8_t> data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    // A tail of one byte, such as "M" (0x4D), gives the group 0x4D0000, which becomes 'T', 'Q',
    // '=', '='. A tail of two bytes also fills the third character.
    const std::uint32_t group = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string Base64Lines(std::span<const std::uint8_t> data, std::size_t lineLength) {
  const std::string text = Base64Encode(data);
  std::string lines;
  lines.reserve(text.size() + text.size() / lineLength * 2);
  for (std::size_t start = 0; start < text.size(); start += lineLength) {
    if (start > 0) lines += "\r\n";
    lines.append(text, start, lineLength);
  }
  return lines;
}

}  // namespace qvl
