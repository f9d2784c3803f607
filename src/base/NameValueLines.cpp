/*
 * Splits name=value text into lines and keeps an index from each lower-cased name to the first
 * line that holds it; the typed reads and writes go through that index. Parse and AddLine feed the
 * index through IndexLine. SetValue keeps lines_ and firstLine_ in step and rebuilds the index
 * whenever a removal shifts line positions. Bad integers are reported with a line number that
 * matches the input, because skippedLines_ counts the lines Parse trimmed away before the first
 * one.
 */
#include "base/NameValueLines.h"

#include <charconv>
#include <limits>

#include "base/AsciiText.h"
#include "base/Error.h"

namespace qvl {

namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Values quoted in error messages are cut so that a hostile file cannot make a huge message.
std::string Quoted(std::string_view text) {
  // Longer texts keep their first 40 bytes plus "...", so a 1000-byte value quotes as 43
  // characters between the quotes.
  constexpr std::size_t kMaxQuoted = 40;
  if (text.size() <= kMaxQuoted) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kMaxQuoted)) + "...\"";
}

[[noreturn]] void ThrowNotInteger(std::string_view name, std::string_view value,
                                  std::size_t lineNumber) {
  throw EQvlError(Quoted(value) + " is not a valid integer value for " + Quoted(name) + " (line " +
                  std::to_string(lineNumber) + ")");
}

// The number of lines that end within `text`: CR LF, CR and LF each end one.
std::size_t CountLineEnds(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR directly followed by LF is passed over and the LF counts, so "\r\n\r" counts 2.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++count;
  }
  return count;
}

}  // namespace

bool ParseDecimal(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  // from_chars takes no "+" and no blanks; after a "+" only digits may follow.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  }
  std::int64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Requiring the parse to end at the text's end rejects trailing characters such as "12 " or
  // "12abc"; a value beyond int64 fails with result_out_of_range.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < min || parsed > max) return false;
  // On any failure `value` is left as it was.
  value = parsed;
  return true;
}

void TruncateUtf8(std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

TNameValueLines TNameValueLines::Parse(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  // NULs are dropped before trimming and splitting, so line numbers count the lines of the text
  // without them.
  for (char c : text) {
    if (c != '\0') clean.push_back(c);
  }
  std::size_t first = 0;
  std::size_t last = clean.size();
  while (first < last && IsBlankOrControl(clean[first])) ++first;
  while (last > first && IsBlankOrControl(clean[last - 1])) --last;

  TNameValueLines result;
  // For "\n\na=1" the line a=1 gets index 0 and skippedLines_ 2, so LineNumber gives 3.
  result.skippedLines_ = CountLineEnds(std::string_view(clean).substr(0, first));
  std::size_t start = first;
  while (start < last) {
    std::size_t end = start;
    while (end < last && clean[end] != '\r' && clean[end] != '\n') ++end;
    result.AddLine(clean.substr(start, end - start));
    // A CR LF pair is consumed as one line end. Blank lines between content lines survive as empty
    // lines, and because trailing controls were trimmed, no empty line follows the last one.
    if (end < last && clean[end] == '\r' && end + 1 < last && clean[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return result;
}

void TNameValueLines::AddLine(std::string line) {
  lines_.push_back(std::move(line));
  IndexLine(lines_.size() - 1);
}

std::string TNameValueLines::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    // Every line is ended with CR LF, whatever line ends the parsed text used.
    text += "\r\n";
  }
  return text;
}

void TNameValueLines::IndexLine(std::size_t index) {
  const std::string& line = lines_[index];
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  // try_emplace keeps an existing entry, so a repeated name stays indexed at its first line. The
  // name is taken as written, blanks included, so "a =1" is named "a ".
  firstLine_.try_emplace(AsciiLower(std::string_view(line).substr(0, eq)), index);
}

void TNameValueLines::Reindex() {
  firstLine_.clear();
  for (std::size_t i = 0; i < lines_.size(); ++i) IndexLine(i);
}

std::size_t TNameValueLines::LineNumber(std::string_view name) const {
  const auto it = firstLine_.find(AsciiLower(name));
  // Stored indices count from 0 among the kept lines, hence the +1 plus the lines trimmed before
  // the first.
  return it == firstLine_.end() ? 0 : skippedLines_ + it->second + 1;
}

std::optional<std::string_view> TNameValueLines::Find(std::string_view name) const {
  const auto it = firstLine_.find(AsciiLower(name));
  if (it == firstLine_.end()) return std::nullopt;
  const std::string& line = lines_[it->second];
  // Everything after the first "=" is the value, so "a=b=c" gives "b=c". The view points into
  // lines_ and is valid only until the lines change.
  return std::string_view(line).substr(line.find('=') + 1);
}

void TNameValueLines::SetValue(std::string_view name, std::string_view value) {
  const auto it = firstLine_.find(AsciiLower(name));
  if (it == firstLine_.end()) {
    // An empty value for an absent name writes nothing.
    if (!value.empty()) AddLine(std::string(name) + "=" + std::string(value));
    return;
  }
  const std::size_t index = it->second;
  if (value.empty()) {
    // Erasing shifts every later line's index down by one, so the map is rebuilt rather than
    // patched.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    Reindex();  // a later line of the same name now comes first
    return;
  }
  std::string& line = lines_[index];
  // Only the value part is replaced; the name keeps its original case and its position.
  line.replace(line.find('=') + 1, std::string::npos, value);
}

std::int32_t TNameValueLines::ReadInt(std::string_view name, std::int32_t fallback) const {
  const auto text = Find(name);
  // An empty value gives the fallback rather than throwing.
  if (!text || text->empty()) return fallback;
  std::int64_t value = 0;
  if (!ParseDecimal(*text, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), value)) {
    ThrowNotInteger(name, *text, LineNumber(name));
  }
  return static_cast<std::int32_t>(value);
}

std::uint32_t TNameValueLines::ReadUInt(std::string_view name, std::uint32_t fallback) const {
  const auto text = Find(name);
  if (!text || text->empty()) return fallback;
  std::int64_t value = 0;
  // The lower bound is the int32 minimum, so "-1" parses and the cast yields 4294967295;
  // "4294967296" is rejected.
  if (!ParseDecimal(*text, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::uint32_t>::max(), value)) {
    ThrowNotInteger(name, *text, LineNumber(name));
  }
  return static_cast<std::uint32_t>(value);
}

bool TNameValueLines::ReadBool(std::string_view name, bool fallback) const {
  // Only the low byte counts, so "256" reads as false and "257" as true; a value outside int32
  // still throws through ReadInt.
  return (ReadInt(name, fallback ? 1 : 0) & 0xFF) != 0;
}

std::string TNameValueLines::ReadString(std::string_view name, const std::string& fallback) const {
  const auto text = Find(name);
  if (!text || text->empty()) return fallback;
  return std::string(*text);
}

void TNameValueLines::WriteInt(std::string_view name, std::int64_t value) {
  SetValue(name, std::to_string(value));
}

void TNameValueLines::WriteBool(std::string_view name, bool value) {
  SetValue(name, value ? "1" : "0");
}

void TNameValueLines::WriteString(std::string_view name, std::string_view text) {
  SetValue(name, text);
}

}  // namespace qvl
