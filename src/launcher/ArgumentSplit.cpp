#include "ArgumentSplit.h"

namespace vantrel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads one argument starting at `i` (not a blank) and leaves `i` after it.
std::string NextArgument(std::string_view text, std::size_t& i) {
  std::string argument;
  bool quoted = false;
  while (i < text.size() && (quoted || !IsBlank(text[i]))) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t count = 0;
      while (i < text.size() && text[i] == '\\') {
        ++count;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        argument.append(count / 2, '\\');
        if (count % 2 == 1) {  // an escaped, literal quote
          argument += '"';
          ++i;
        }  // else the quote is read as a quote mark in the next round
      } else {
        argument.append(count, '\\');
      }
    } else if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        argument += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      argument += c;
      ++i;
    }
  }
  return argument;
}

}  // namespace

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) break;
    arguments.push_back(NextArgument(text, i));
  }
  return arguments;
}

}  // namespace vantrel
