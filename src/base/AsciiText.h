// AsciiText: letter case of ASCII text (file-name extensions, URL schemes and hosts, service
// answers), the same in every locale; other bytes, UTF-8 included, pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace qvl {

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

}  // namespace qvl
