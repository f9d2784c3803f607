/*
 * Parses INI-style text into TIniLine records that hold byte offsets into that text, and edits
 * values by splicing at those offsets so all other bytes are kept. The settings-store form is read
 * with NextSettingsLine, which tracks quotes, escapes and comments across line breaks, and its
 * keys and group names are unescaped before they are compared. The key-file form is split on '\n'
 * and only trimmed. WithIniValue and InsertionPoint use offsets from ParseIni, so they must parse
 * the same text they splice. DecodeSettingsText and EncodeSettingsText convert one value between
 * the store's escaped form and plain text.
 */
#include "IniText.h"

#include <array>
#include <cstdint>

namespace vantrel {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int OctalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// One UTF-16 code unit of an escape, as UTF-8.
void AppendCodeUnit(std::string& out, std::uint16_t unit) {
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

// A key or section name of the settings store without its escapes.
std::string UnescapeSettingsKey(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size();) {
    // In a stored key, a backslash stands for '/'.
    if (key[i] == '\\') {
      out += '/';
      ++i;
      continue;
    }
    // "%U" is followed by four hex digits and a plain '%' by two. So "%2F" gives unit 0x2F, '/',
    // and "%U00e9" starts its digits two bytes after the '%' and gives 0xE9. With too few digits,
    // or a non-hex one, the '%' is copied as a literal byte.
    const std::size_t digits = (key[i] == '%' && i + 1 < key.size() && key[i + 1] == 'U') ? 4 : 2;
    const std::size_t first = i + 1 + (digits == 4 ? 1 : 0);
    std::uint32_t unit = 0;
    bool escape = key[i] == '%' && first + digits <= key.size();
    for (std::size_t d = 0; escape && d < digits; ++d) {
      const int h = HexDigit(key[first + d]);
      escape = h >= 0;
      unit = unit * 16 + static_cast<std::uint32_t>(h);
    }
    if (escape) {
      AppendCodeUnit(out, static_cast<std::uint16_t>(unit));
      i = first + digits;
    } else {
      out += key[i++];
    }
  }
  return out;
}

// The group a settings-store header names: "[General]" in any case is the root group.
std::string SettingsSectionName(std::string_view name) {
  if (EqualsIgnoringCase(name, "general")) return "";
  // "[%General]" in any case names a group literally called "General": the name without its '%',
  // in its written case.
  if (EqualsIgnoringCase(name, "%general")) return std::string(name.substr(1));
  return UnescapeSettingsKey(name);
}

// The next logical line of the settings store's form, read the way the store reads it: quotes
// may hold line breaks, a backslash escapes the next byte, ';' outside quotes starts a comment.
// Sets [begin, end) and the position of the first '=' outside quotes (kNone when there is none);
// false at the end of the text.
bool NextSettingsLine(std::string_view t, std::size_t& pos, std::size_t& begin, std::size_t& end,
                      std::size_t& equals) {
  bool inQuotes = false;
  equals = kNone;
  begin = pos;
  while (begin < t.size() && IsSpace(t[begin])) ++begin;
  std::size_t i = begin;
  while (i < t.size()) {
    const char c = t[i++];
    if (c == '=') {
      if (!inQuotes && equals == kNone) equals = i - 1;
    } else if (c == '\n' || c == '\r') {
      // A break at the very start of the line only moves begin forward. Inside quotes, a break
      // belongs to the line. Otherwise the break ends the line and is left for the next call.
      if (i == begin + 1) {
        ++begin;
      } else if (!inQuotes) {
        --i;
        break;
      }
    } else if (c == '\\') {
      // An escaped CR LF or LF CR pair is taken as one, so a backslash continues the line across
      // either order.
      if (i < t.size()) {
        const char escaped = t[i++];
        if (i < t.size() &&
            ((escaped == '\n' && t[i] == '\r') || (escaped == '\r' && t[i] == '\n')))
          ++i;
      }
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == ';') {
      if (i == begin + 1) {  // a comment line: skip it and the blanks after it
        while (i < t.size() && t[i] != '\n' && t[i] != '\r') ++i;
        while (i < t.size() && IsSpace(t[i])) ++i;
        begin = i;
      } else if (!inQuotes) {
        --i;
        break;
      }
    }
  }
  pos = i;
  end = i;
  // At the end of the text begin reaches end, which stops the caller's loop.
  return end > begin;
}

std::vector<TIniLine> ParseSettingsStore(std::string_view text) {
  std::vector<TIniLine> lines;
  std::string section;
  std::size_t pos = 0, begin = 0, end = 0, equals = kNone;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a UTF-8 byte-order mark
  while (NextSettingsLine(text, pos, begin, end, equals)) {
    const std::string_view line = text.substr(begin, end - begin);
    TIniLine parsed{begin, end, false, {}, {}, {}};
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // A header without ']' takes the rest of its line as the group name.
      section = SettingsSectionName(Trimmed(line.substr(1, close == kNone ? kNone : close - 1)));
      parsed.Header = true;
    } else if (equals == kNone) {
      // An entry without '=' outside quotes is dropped and leaves the current group unchanged.
      continue;
    } else {
      parsed.Key = UnescapeSettingsKey(Trimmed(text.substr(begin, equals - begin)));
      // The raw value keeps its leading blanks and escapes for DecodeSettingsText, and it views
      // `text`, so it is valid only while that text lives.
      parsed.RawValue = text.substr(equals + 1, end - equals - 1);
    }
    parsed.Section = section;
    lines.push_back(std::move(parsed));
  }
  return lines;
}

std::vector<TIniLine> ParseKeyFile(std::string_view text) {
  std::vector<TIniLine> lines;
  std::string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lineEnd = text.find('\n', pos);
    if (lineEnd == kNone) lineEnd = text.size();
    std::size_t begin = pos, end = lineEnd;
    // pos moves past the '\n'. A CR before it is trimmed as a blank below.
    pos = lineEnd + 1;
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    const std::string_view line = text.substr(begin, end - begin);
    // '#' starts a comment only as the first byte of the trimmed line.
    if (line.empty() || line.front() == '#') continue;
    TIniLine parsed{begin, end, false, {}, {}, {}};
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      section = std::string(line.substr(1, close == kNone ? kNone : close - 1));
      parsed.Header = true;
    } else {
      const std::size_t equals = line.find('=');
      if (equals == kNone) continue;
      parsed.Key = std::string(Trimmed(line.substr(0, equals)));
      parsed.RawValue = Trimmed(line.substr(equals + 1));
    }
    parsed.Section = section;
    lines.push_back(std::move(parsed));
  }
  return lines;
}

// Where a new entry of `section` goes: after the section's last line (its header or its last
// entry); kNone when the file has no such section.
std::size_t InsertionPoint(const std::vector<TIniLine>& lines, std::string_view section) {
  std::size_t at = kNone;
  for (const TIniLine& line : lines) {
    if (line.Section == section) at = line.End;
  }
  return at;
}

// The end of the line break after `end`, for removing a whole line.
std::size_t AfterLineBreak(std::string_view text, std::size_t end) {
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  if (end < text.size() && text[end] == '\r') ++end;
  if (end < text.size() && text[end] == '\n') ++end;
  return end;
}

std::string NewSection(std::string_view text, TIniDialect dialect, std::string_view section,
                       std::string_view entry) {
  // The root group goes first, after any byte-order mark. For example, "[x]\na=1" with entry "k=v"
  // becomes "[General]\nk=v\n\n[x]\na=1".
  if (dialect == TIniDialect::SettingsStore && section.empty()) {
    const std::size_t bom = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::string result(text.substr(0, bom));
    result.append("[General]\n").append(entry).append("\n");
    if (text.size() > bom) result.append("\n").append(text.substr(bom));
    return result;
  }
  std::string result(text);
  // Other groups are added at the end, after a line break if the text lacks a final one, then a
  // blank line.
  if (!result.empty() && result.back() != '\n') result += '\n';
  if (!result.empty()) result += '\n';
  result.append("[").append(section).append("]\n").append(entry).append("\n");
  return result;
}

}  // namespace

std::vector<TIniLine> ParseIni(std::string_view text, TIniDialect dialect) {
  return dialect == TIniDialect::SettingsStore ? ParseSettingsStore(text) : ParseKeyFile(text);
}

std::optional<std::string> FindIniValue(std::string_view text, TIniDialect dialect,
                                        std::string_view section, std::string_view key) {
  std::optional<std::string> value;
  for (const TIniLine& line : ParseIni(text, dialect)) {
    // Later matches overwrite earlier ones, so the last entry counts.
    if (!line.Header && line.Section == section && line.Key == key) value = line.RawValue;
  }
  return value;
}

std::string WithIniValue(std::string_view text, TIniDialect dialect, std::string_view section,
                         std::string_view key, const std::optional<std::string>& value) {
  const std::vector<TIniLine> lines = ParseIni(text, dialect);
  // The new entry has no spaces around '=' and uses `key` exactly as passed, while matching
  // compares it with the parsed, unescaped keys.
  const std::string entry = value ? std::string(key) + "=" + *value : std::string();
  std::string result;
  std::size_t copied = 0;
  bool written = false;
  for (const TIniLine& line : lines) {
    if (line.Header || line.Section != section || line.Key != key) continue;
    if (value && !written) {  // the first entry takes the new value in its place
      // Text between matches is copied unchanged. The first match keeps its place, and only its
      // span from Begin to End is replaced.
      result.append(text.substr(copied, line.Begin - copied)).append(entry);
      copied = line.End;
      written = true;
    } else {  // later entries, or every entry when removing, go with their line
      result.append(text.substr(copied, line.Begin - copied));
      copied = AfterLineBreak(text, line.End);
    }
  }
  result.append(text.substr(copied));
  if (!value || written) return result;

  const std::size_t at = InsertionPoint(lines, section);
  if (at == kNone) return NewSection(text, dialect, section, entry);
  // With "[a]\nx=1\n" and entry "y=2" in group a, at is 7, the end of "x=1", giving
  // "[a]\nx=1\ny=2\n".
  return std::string(text.substr(0, at)) + "\n" + entry + std::string(text.substr(at));
}

std::optional<std::string> DecodeSettingsText(std::string_view raw) {
  static constexpr std::array<std::pair<char, char>, 11> kEscapes = {{{'a', '\a'},
                                                                      {'b', '\b'},
                                                                      {'f', '\f'},
                                                                      {'n', '\n'},
                                                                      {'r', '\r'},
                                                                      {'t', '\t'},
                                                                      {'v', '\v'},
                                                                      {'"', '"'},
                                                                      {'?', '?'},
                                                                      {'\'', '\''},
                                                                      {'\\', '\\'}}};
  std::string out;
  bool inQuotes = false, quoted = false;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
  };
  skipBlanks();
  std::size_t chopLimit = 0;  // blanks written by escapes are never chopped
  while (i < raw.size()) {
    const char c = raw[i++];
    if (c == '\\') {
      // A lone backslash at the end is dropped.
      if (i == raw.size()) break;
      const char e = raw[i++];
      bool simple = false;
      for (const auto& [code, meaning] : kEscapes) {
        if (e == code) {
          out += meaning;
          simple = true;
          break;
        }
      }
      // "\x" reads any number of hex digits and an octal escape any number of octal digits, kept
      // to 16 bits. For example, "\101" gives 65, 'A'. "\x" without digits writes nothing.
      if (!simple && (e == 'x' || OctalDigit(e) >= 0)) {
        const int base = e == 'x' ? 16 : 8;
        std::uint16_t unit = e == 'x' ? 0 : static_cast<std::uint16_t>(OctalDigit(e));
        bool any = e != 'x';
        for (int d; i < raw.size() && (d = base == 16 ? HexDigit(raw[i]) : OctalDigit(raw[i])) >= 0;
             ++i) {
          unit = static_cast<std::uint16_t>(unit * base + d);
          any = true;
        }
        if (any) AppendCodeUnit(out, unit);
      }  // any other escaped byte (a line break included) is dropped
      chopLimit = out.size();
    } else if (c == '"') {
      quoted = true;
      // After a closing quote, blanks are skipped, and what was written so far is shielded from
      // chopping.
      inQuotes = !inQuotes;
      if (!inQuotes) {
        skipBlanks();
        chopLimit = out.size();
      }
    } else if (c == ',' && !inQuotes) {
      return std::nullopt;  // a list of texts
    } else {
      out += c;
    }
  }
  // Trailing unquoted blanks are chopped only when the value has no quote at all.
  if (!quoted) {
    while (out.size() > chopLimit && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  }
  // A value counts as typed only when it also ends in ')'. A leading "@@" stands for a literal
  // '@'.
  if (!out.empty() && out.front() == '@') {
    static constexpr std::string_view kTyped[] = {"@ByteArray(", "@String(", "@Variant(",
                                                  "@DateTime(",  "@Rect(",   "@Size(",
                                                  "@Point(",     "@Invalid("};
    if (out.back() == ')') {
      for (std::string_view typed : kTyped) {
        if (out.starts_with(typed)) return std::nullopt;
      }
    }
    if (out.starts_with("@@")) out.erase(0, 1);
  }
  return out;
}

std::string EncodeSettingsText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A text starting with '@' gets a second one, so that it is not read as a typed value.
  std::string value(text.starts_with('@') ? 1 : 0, '@');
  value.append(text);
  std::string out;
  bool needsQuotes = false, escapeNextIfDigit = false;
  const auto appendHex = [&](unsigned char c) {
    out += "\\x";
    // Bytes under 16 get a single digit. After 0x01 is written as "\x1", a following '7' becomes
    // "\x37", so that it is not read as "\x17".
    if (c >= 16) out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Any of these bytes puts the whole value in quotes.
    if (c == ';' || c == ',' || c == '=') needsQuotes = true;
    // After a numeric escape a hex digit would be read as part of it, so it is escaped too.
    if (escapeNextIfDigit && HexDigit(ch) >= 0) {
      appendHex(c);
      continue;
    }
    escapeNextIfDigit = false;
    switch (c) {
      case '\0':
        // Digits after "\0" are escaped by the rule above, so they are not read into the escape.
        out += "\\0";
        escapeNextIfDigit = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += ch;
        break;
      default:
        if (c <= 0x1F) {
          appendHex(c);
          escapeNextIfDigit = true;
        } else {
          out += ch;
        }
    }
  }
  // A leading or trailing space needs quotes, because DecodeSettingsText skips leading blanks and
  // chops trailing ones outside quotes.
  if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
    out.insert(out.begin(), '"');
    out += '"';
  }
  return out;
}

}  // namespace vantrel
