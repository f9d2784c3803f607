// TNameValueLines: a list of text lines in which a line "name=value" holds a named value. It is
// the one parser and writer behind profile files and the settings accessors' line lists, so both
// read names, numbers, flags and texts by the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qvl {

class TNameValueLines {
 public:
  TNameValueLines() = default;

  // Removes every NUL and the leading and trailing blanks and control characters of `text`, then
  // splits it into lines at CR LF, CR or LF.
  static TNameValueLines Parse(std::string_view text);

  // Appends a line as it is (section headers, empty lines).
  void AddLine(std::string line);
  const std::vector<std::string>& Lines() const { return lines_; }
  // Every line followed by CR LF.
  std::string Text() const;

  // The value of the first line whose name (the text before its first "=") equals `name`,
  // ignoring ASCII case; nullopt when no line has that name. Lines without "=" have no name.
  std::optional<std::string_view> Find(std::string_view name) const;
  // The number, counted from 1 in the parsed text, of the first line named `name`; 0 when none.
  std::size_t LineNumber(std::string_view name) const;
  // Gives the first line named `name` the value, or appends "name=value" when there is none, so a
  // name is never held twice by our own writes. An empty value removes that line instead.
  void SetValue(std::string_view name, std::string_view value);

  // Typed reads. A name that is missing or whose value is empty gives `fallback`. A value that is
  // not a decimal integer of the asked range throws EQvlError naming the key and its line.
  std::int32_t ReadInt(std::string_view name, std::int32_t fallback) const;
  // Accepts 0..4294967295, and negative 32-bit values as their two's complement.
  std::uint32_t ReadUInt(std::string_view name, std::uint32_t fallback) const;
  // A flag: the low 8 bits of the integer decide (non-zero is true).
  bool ReadBool(std::string_view name, bool fallback) const;
  std::string ReadString(std::string_view name, const std::string& fallback) const;

  void WriteInt(std::string_view name, std::int64_t value);
  void WriteBool(std::string_view name, bool value);
  void WriteString(std::string_view name, std::string_view text);

 private:
  void IndexLine(std::size_t index);
  void Reindex();

  std::vector<std::string> lines_;
  std::unordered_map<std::string, std::size_t> firstLine_;  // lower-case name -> first line
  std::size_t skippedLines_ = 0;  // blank lines that Parse removed before the first line
};

// Cuts `text` to at most `maxBytes` bytes, never inside a UTF-8 character.
void TruncateUtf8(std::string& text, std::size_t maxBytes);

// Parses an optionally signed decimal integer with nothing around it; false when `text` is not
// one or lies outside [min, max].
bool ParseDecimal(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value);

}  // namespace qvl
