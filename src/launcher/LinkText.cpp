/*
 * Turns a "vantrel:" link into parameter text and judges whether that text may be followed.
 * LinkParameterText matches the scheme in any case, removes it and percent-decodes the rest.
 * LinkRefusal splits the result with SplitArguments and returns a message for a "/cmdlineproc"
 * batch, a "." batch start or any option. nullopt means the text may be used.
 */
#include "LinkText.h"

#include <vector>

#include "ArgumentSplit.h"

namespace vantrel {

namespace {

constexpr std::string_view kScheme = "vantrel:";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithScheme(std::string_view link) {
  if (link.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = link[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

std::string Lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::optional<std::string> LinkParameterText(std::string_view link) {
  if (!StartsWithScheme(link)) return std::nullopt;
  link.remove_prefix(kScheme.size());
  std::string text;
  for (std::size_t i = 0; i < link.size(); ++i) {
    // A '%' is decoded only with two more characters that are both hex, so "%41" gives 'A', while
    // "%zz", or a '%' too near the end, is kept literally.
    const int high = link[i] == '%' && i + 2 < link.size() ? HexValue(link[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(link[i + 2]) : -1;
    if (low >= 0) {
      text += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      text += link[i];
    }
  }
  // A decoded NUL, such as from "%00", refuses the whole link.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

std::optional<std::string> LinkRefusal(std::string_view text) {
  const std::vector<std::string> arguments = SplitArguments(text);
  if (arguments.empty()) return std::nullopt;
  // The batch switch matches in any case, but only as the first argument. "." must match exactly.
  if (Lowercase(arguments.front()) == "/cmdlineproc") {
    return "This link asks Quenvale to run a command-line batch (/cmdlineproc), which writes "
           "files without asking. It was not followed: links may only open pictures.";
  }
  if (arguments.front() == ".") {
    return "This link asks Quenvale to start a batch run (\".\"). It was not followed: links may "
           "only open pictures.";
  }
  // Every argument is checked, not only the first.
  for (const std::string& argument : arguments) {
    if (argument.starts_with('-')) {
      return "This link passes Quenvale an option (an argument starting with \"-\"). It was "
             "not followed: links may only open pictures.";
    }
  }
  return std::nullopt;
}

}  // namespace vantrel
