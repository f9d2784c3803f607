// AsciiText: letter case of ASCII text (file-name extensions, URL schemes and hosts, service
// answers), the same in every locale; other bytes, UTF-8 included, pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace qvl {

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace qvl
