// IniText: reading and editing single values in INI-style text, in the two forms the launcher
// meets: the program's settings file, written by the settings store (QSettings' INI form), and
// the desktop's key files (mimeapps.list). Everything it does not touch stays byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

enum class TIniDialect {
  // The settings store's INI form: quotes may span lines, ';' outside quotes starts a comment,
  // '\' escapes the next character; "[General]" (any case) and the lines before any section form
  // the root group, named ""; keys are unescaped (%XX, %UXXXX, '\' for '/').
  SettingsStore,
  // The desktop's key files: one entry per line, '#' starts a comment line, no escapes.
  KeyFile,
};

// One logical line of a parsed file.
struct TIniLine {
  std::size_t Begin = 0;      // first byte of the line (after leading blanks)
  std::size_t End = 0;        // one past its last byte, before the line break or a trailing comment
  bool Header = false;        // a "[section]" line; otherwise a key=value entry
  std::string Section;        // the group the header opens, or the group the entry belongs to
  std::string Key;            // the entry's key, unescaped
  std::string_view RawValue;  // the entry's value as written (still escaped)
};

// The headers and entries of `text`; comments, blank lines and lines without "=" are left out.
std::vector<TIniLine> ParseIni(std::string_view text, TIniDialect dialect);

// The raw value of `key` in group `section`, nullopt when absent. When the key appears more
// than once, the last one counts, as for the program that owns the file.
std::optional<std::string> FindIniValue(std::string_view text, TIniDialect dialect,
                                        std::string_view section, std::string_view key);

// `text` with `key` in `section` set to the raw value `value` (the first entry is replaced, later
// ones dropped), or with every entry of `key` removed when `value` is nullopt. A value for a
// missing group adds the group: the settings store's root group as "[General]" at the start (as
// the store writes it), any other at the end.
std::string WithIniValue(std::string_view text, TIniDialect dialect, std::string_view section,
                         std::string_view key, const std::optional<std::string>& value);

// A value of the settings store read as text, nullopt when it is not a plain text (a list of
// texts or a typed value such as "@ByteArray(...)").
std::optional<std::string> DecodeSettingsText(std::string_view raw);
// A text written as the settings store writes it, so that the store reads it back unchanged.
std::string EncodeSettingsText(std::string_view text);

}  // namespace vantrel
