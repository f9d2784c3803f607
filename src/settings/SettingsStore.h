// SettingsStore: the one way the program reads and writes its settings, over the user's
// settings store (QSettings in INI form) or a list of name=value lines; reading and writing the
// preferences and last batch options as a whole; the stored "don't show again" states.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/ProgramOptions.h"

class QSettings;

namespace qvl {

class TNameValueLines;

// Where settings are read from or written to: the settings store, a list of name=value lines,
// or neither (reads then give false, 0 or empty text, whatever the default; writes do nothing).
class TSettingsSource {
 public:
  TSettingsSource() = default;
  TSettingsSource(QSettings& store) : store_(&store) {}  // NOLINT(google-explicit-constructor)
  TSettingsSource(TNameValueLines& lines)
      : lines_(&lines) {}  // NOLINT(google-explicit-constructor)

  QSettings* Store() const { return store_; }
  TNameValueLines* Lines() const { return lines_; }

 private:
  QSettings* store_ = nullptr;
  TNameValueLines* lines_ = nullptr;
};

// The user's settings store: "Tolvenard/QVL.ini" in the XDG configuration folder.
std::unique_ptr<QSettings> OpenSettingsStore();

// Reads. In the store every value is text: a missing value, or for numbers a text that is not a
// decimal 32-bit integer, gives `fallback`; a value that is not text throws EQvlError. A boolean is
// an integer that is not 0, or the text "true" or "false" in any case. In a list of lines a missing
// or empty value gives `fallback`, a number that does not parse throws EQvlError, and a boolean is
// decided by the low 8 bits.
std::int32_t ReadIntSetting(TSettingsSource source, std::string_view name, std::int32_t fallback);
bool ReadBoolSetting(TSettingsSource source, std::string_view name, bool fallback);
std::string ReadStringSetting(TSettingsSource source, std::string_view name,
                              const std::string& fallback);

// Writes: integers as decimal text, booleans as "0" or "1", texts as they are. In a list of lines
// the first line of that name gets the value (an empty text removes it), or a line is appended.
void WriteIntSetting(TSettingsSource target, std::string_view name, std::int32_t value);
void WriteBoolSetting(TSettingsSource target, std::string_view name, bool value);
void WriteStringSetting(TSettingsSource target, std::string_view name, std::string_view text);

// Reads the preferences, then the batch values (the batch record starts from its defaults).
// Each group stops silently at a value that cannot be read; the fields it did not reach keep
// their contents, and the other group still runs.
void ReadProgramOptions(TSettingsSource source, ProgramOptions& options, TSavedBatchOptions& batch);
// Writes "ParamsSaved" = 1, the preferences, then the batch values; a store is flushed to disk.
void WriteProgramOptions(TSettingsSource target, const ProgramOptions& options,
                         const TSavedBatchOptions& batch);

// The buttons a message with a "Don't show this message again" box answers with.
enum TMessageAnswer : int {
  kAnswerNone = 0,  // the message was not shown
  kAnswerOK = 1,
  kAnswerCancel = 2,
  kAnswerYes = 6,
  kAnswerNo = 7,
};

// Shows a message unless the user asked not to see it again: `show` runs the message window and
// returns the pressed button, setting `dontShowAgain` from its check box, which is then stored
// under `valueName`. A message stored as not to be shown gives kAnswerNone without `show`.
using TCheckMessageWindow = std::function<int(bool& dontShowAgain)>;
int ShowCheckMessage(TSettingsSource settings, std::string_view valueName,
                     const TCheckMessageWindow& show);

}  // namespace qvl
