/*
 * Reads and writes typed values through a TSettingsSource, which is either a name-value list or a
 * QSettings INI store; every value goes into the store as text, and reads parse it back. The
 * preferences and the last batch options are tables of keys and member pointers walked by
 * ReadFields and WriteFields, so one entry fixes both the key and the order for reading and for
 * writing. Reading a group stops at the first value that throws, and ShowCheckMessage keeps its
 * "don't show again" states through the same calls.
 */
#include "settings/SettingsStore.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Error.h"
#include "base/NameValueLines.h"
#include "base/ProgramNames.h"
#include "settings/SettingKeys.h"

namespace qvl {

namespace {

namespace key = settingkey;

// Converts with an explicit length, as a string_view need not end with a null character.
QString KeyOf(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// The text stored under `name`, nullopt when there is none; a value of another type throws.
std::optional<std::string> StoredText(QSettings& store, std::string_view name) {
  const QVariant value = store.value(KeyOf(name));
  if (!value.isValid()) return std::nullopt;
  // Only text is accepted, since every writer here stores text; any other type throws EQvlError,
  // which ends the reading of a group.
  if (value.typeId() != QMetaType::QString) {
    throw EQvlError("The setting \"" + std::string(name) + "\" does not hold text");
  }
  return value.toString().toStdString();
}

std::uint8_t ReadByteSetting(TSettingsSource source, std::string_view name, std::int32_t fallback) {
  // The conversion keeps the low 8 bits, so a stored 300 reads as 44.
  return static_cast<std::uint8_t>(ReadIntSetting(source, name, fallback));
}

// A state that cannot be read counts as not suppressed: the message is rather shown than lost.
bool IsSuppressed(TSettingsSource settings, std::string_view valueName) {
  try {
    return ReadBoolSetting(settings, valueName, false);
  } catch (const EQvlError&) {
    return false;
  }
}

// One stored value and the member that holds it: the same entry reads it and writes it back.
// A text may be limited to a number of bytes (cut at a character boundary on reading).
template <typename Record>
struct TStoredField {
  const char* Key;
  std::variant<bool Record::*, std::uint8_t Record::*, std::int32_t Record::*,
               std::string Record::*>
      Member;
  std::size_t MaxBytes = 0;  // 0: no limit
};

// The preferences in the order they are read: a value that cannot be read ends the reading.
// DefaultsOnly is stored inverted, as ParamsSaved, and written only with the whole record.
const std::vector<TStoredField<ProgramOptions>>& PreferenceFields() {
  using O = ProgramOptions;
  // Built once on the first call and shared by reading and writing; the optional third value of an
  // entry is its MaxBytes limit.
  static const std::vector<TStoredField<O>> fields = {
      {key::SaveWindowSize, &O::SaveWindowSize},
      {key::SaveWindowPos, &O::SaveWindowPos},
      {key::SaveToolbarsPos, &O::SaveToolbarsPos},
      {key::ShowTips, &O::ShowTips},
      {key::FlatButtons, &O::FlatButtons},
      {key::HiliteButtons, &O::HiliteButtons},
      {key::EmailMethod, &O::EmailMethod},
      {key::InitComprParams, &O::InitComprParams},
      {key::NameDefProfile, &O::NameDefProfile, kMaxNameDefProfileLength},
      {key::ComprPriority, &O::ComprPriority},
      {key::ComprDelay, &O::ComprDelay},
      {key::ComprRatioMaxNumAppr, &O::ComprRatioMaxNumAppr},
      {key::ComprRatioMaxDiff, &O::ComprRatioMaxDiff},
      {key::ExtraOptimization, &O::ExtraOptimization},
      {key::KeepOrigDatetime, &O::KeepOrigDatetime},
      {key::ImageInfoOptions, &O::ImageInfoOptions},
      {key::WarnToSave, &O::WarnToSave},
      {key::InitWindowSize, &O::InitWindowSize},
      {key::InitImagesArrangement, &O::InitImagesArrangement},
      {key::InitImageScale, &O::InitImageScale},
      {key::AutoComprOnAccept, &O::AutoComprOnAccept},
      {key::ConnectedLevels, &O::ConnectedLevels},
      {key::KeepMetadataOptions, &O::KeepMetadataOptions},
      {key::CropAspect, &O::CropAspect},
      {key::CropWidth, &O::CropWidth},
      {key::CropHeight, &O::CropHeight},
      {key::RedEyeRadius, &O::RedEyeRadius},
      {key::LargeButtons, &O::LargeButtons},
      {key::CloseAfterSaving, &O::CloseAfterSaving},
      {key::ImageBrowseDirection, &O::ImageBrowseDirection},
      {key::AutoRotate, &O::AutoRotate},
      {key::SharingUserID, &O::SharingUserID, kMaxSharingUserIDLength},
      {key::QResizeIndex, &O::QResizeIndex},
      {key::QResizeSize, &O::QResizeSize},
      {key::HostingServiceURL, &O::HostingServiceURL},
      {key::SharingServiceURL, &O::SharingServiceURL},
      {key::SupportAddress, &O::SupportAddress},
      {key::FeedbackAddress, &O::FeedbackAddress},
      {key::WebSiteURL, &O::WebSiteURL},
      {key::MaxPictureMemory, &O::MaxPictureMemory},
      {key::BatchWorkers, &O::BatchWorkers},
      {key::OutsideProgramReaders, &O::OutsideProgramReaders},
  };
  return fields;
}

// The batch window's values but its interface mode, which older settings hold otherwise.
const std::vector<TStoredField<TSavedBatchOptions>>& BatchFields() {
  using B = TSavedBatchOptions;
  // UIMode has no entry: ReadBatchValues and WriteBatchValues handle it after the table.
  static const std::vector<TStoredField<B>> fields = {
      {key::BatchDestFolder, &B::DestFolder},     {key::BatchDestFoldersList, &B::DestFoldersList},
      {key::BatchProfile, &B::ProfileFile},       {key::BatchFNContOrig, &B::KeepOrigName},
      {key::BatchFNPrefType, &B::PrefixKind},     {key::BatchFNSufType, &B::SuffixKind},
      {key::BatchFNPrefix, &B::PrefixText},       {key::BatchFNSuffix, &B::SuffixText},
      {key::BatchFNPrefInitN, &B::PrefixNumber},  {key::BatchFNSufInitN, &B::SuffixNumber},
      {key::BatchFNLeadZeroes, &B::LeadingZeros}, {key::BatchFNLeadZeroesN, &B::NumDigits},
      {key::BatchSkipBigger, &B::SkipBigger},
  };
  return fields;
}

// ReadFields picks the overload by the member's type through std::visit; only the text overload
// uses the byte limit.
void ReadValue(TSettingsSource s, const char* key, std::size_t, bool fallback, bool& value) {
  value = ReadBoolSetting(s, key, fallback);
}
void ReadValue(TSettingsSource s, const char* key, std::size_t, std::uint8_t fallback,
               std::uint8_t& value) {
  value = ReadByteSetting(s, key, fallback);
}
void ReadValue(TSettingsSource s, const char* key, std::size_t, std::int32_t fallback,
               std::int32_t& value) {
  value = ReadIntSetting(s, key, fallback);
}
void ReadValue(TSettingsSource s, const char* key, std::size_t maxBytes,
               const std::string& fallback, std::string& value) {
  value = ReadStringSetting(s, key, fallback);
  if (maxBytes > 0) TruncateUtf8(value, maxBytes);
}

// A byte member takes the int32 overload, since promoting to int ranks above converting to bool.
void WriteValue(TSettingsSource t, const char* key, bool value) { WriteBoolSetting(t, key, value); }
void WriteValue(TSettingsSource t, const char* key, std::int32_t value) {
  WriteIntSetting(t, key, value);
}
void WriteValue(TSettingsSource t, const char* key, const std::string& value) {
  WriteStringSetting(t, key, value);
}

// Reads every field of `fields` into `record`, each missing one taking its default.
template <typename Record>
void ReadFields(TSettingsSource s, const std::vector<TStoredField<Record>>& fields,
                Record& record) {
  // Defaults come from a fresh Record, so a missing value resets the member instead of keeping
  // what `record` held.
  const Record defaults;
  for (const TStoredField<Record>& field : fields) {
    std::visit(
        [&](auto member) {
          ReadValue(s, field.Key, field.MaxBytes, defaults.*member, record.*member);
        },
        field.Member);
  }
}

// Texts are written as they are; the byte limit applies only on reading.
template <typename Record>
void WriteFields(TSettingsSource t, const std::vector<TStoredField<Record>>& fields,
                 const Record& record) {
  for (const TStoredField<Record>& field : fields) {
    // A byte is promoted to the whole number it is stored as.
    std::visit([&](auto member) { WriteValue(t, field.Key, record.*member); }, field.Member);
  }
}

void ReadPreferences(TSettingsSource s, ProgramOptions& o) {
  const ProgramOptions d;  // defaults
  // ParamsSaved is read inverted; when it is missing, the fallback makes DefaultsOnly equal its
  // default.
  o.DefaultsOnly = !ReadBoolSetting(s, key::ParamsSaved, !d.DefaultsOnly);
  ReadFields(s, PreferenceFields(), o);
  // Values out of range go back to their defaults: a MaxPictureMemory of 0 is replaced, and so is
  // a negative BatchWorkers, while a BatchWorkers of 0 stays.
  if (o.MaxPictureMemory < 1) o.MaxPictureMemory = d.MaxPictureMemory;
  if (o.BatchWorkers < 0) o.BatchWorkers = d.BatchWorkers;
}

void ReadBatchValues(TSettingsSource s, TSavedBatchOptions& b) {
  ReadFields(s, BatchFields(), b);
  // The fallback of -1 marks a missing value, and any negative stored value is treated the same
  // way; only then are the older BatchMinWnd and BatchFGProcess read.
  const std::int32_t stored = ReadIntSetting(s, key::BatchUIMode, -1);
  b.UIMode = stored >= 0 ? static_cast<std::uint8_t>(stored)
                         : DeriveBatchUIMode(ReadBoolSetting(s, key::BatchMinWnd, false),
                                             ReadBoolSetting(s, key::BatchFGProcess, true));
}

void WritePreferences(TSettingsSource t, const ProgramOptions& o) {
  // DefaultsOnly is not in the table; WriteProgramOptions stores it as ParamsSaved.
  WriteFields(t, PreferenceFields(), o);
}

void WriteBatchValues(TSettingsSource t, const TSavedBatchOptions& b) {
  WriteFields(t, BatchFields(), b);
  // UIMode is always written, so the next read takes it and skips the derivation from the older
  // values.
  WriteIntSetting(t, key::BatchUIMode, b.UIMode);
}

}  // namespace

std::unique_ptr<QSettings> OpenSettingsStore() {
  // An INI file in the user's scope, placed by organization and application name.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QString::fromLatin1(kOrganizationName),
                                     QString::fromLatin1(kApplicationName));
}

std::int32_t ReadIntSetting(TSettingsSource source, std::string_view name, std::int32_t fallback) {
  // A source with a list reads only from the list, even when it also has a store.
  if (TNameValueLines* lines = source.Lines()) return lines->ReadInt(name, fallback);
  QSettings* store = source.Store();
  // With neither a list nor a store the result is 0, not `fallback`.
  if (store == nullptr) return 0;
  const std::optional<std::string> text = StoredText(*store, name);
  std::int64_t value = 0;
  // Text that is not a decimal number, or lies outside int32, gives the fallback: "abc" and
  // "3000000000" both do. A stored value that is not text throws from StoredText instead.
  if (!text || !ParseDecimal(*text, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), value)) {
    return fallback;
  }
  return static_cast<std::int32_t>(value);
}

bool ReadBoolSetting(TSettingsSource source, std::string_view name, bool fallback) {
  if (TNameValueLines* lines = source.Lines()) return lines->ReadBool(name, fallback);
  // The program writes 0 or 1; a hand-edited file may say true or false.
  if (QSettings* store = source.Store()) {
    // A missing value becomes an empty text here, matches neither word and so reaches
    // ReadIntSetting below, which returns the fallback.
    const QString text = QString::fromStdString(StoredText(*store, name).value_or("")).trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  }
  // Numbers count as true when they are not zero, so "2" reads as true; text that is neither a
  // word above nor a number gives the fallback.
  return ReadIntSetting(source, name, fallback ? 1 : 0) != 0;
}

std::string ReadStringSetting(TSettingsSource source, std::string_view name,
                              const std::string& fallback) {
  if (TNameValueLines* lines = source.Lines()) return lines->ReadString(name, fallback);
  QSettings* store = source.Store();
  // Again an empty text, not `fallback`, when there is no store.
  if (store == nullptr) return {};
  return StoredText(*store, name).value_or(fallback);
}

void WriteIntSetting(TSettingsSource target, std::string_view name, std::int32_t value) {
  // Unlike reading, writing goes to both the list and the store when a source has both.
  if (TNameValueLines* lines = target.Lines()) lines->WriteInt(name, value);
  if (QSettings* store = target.Store()) store->setValue(KeyOf(name), QString::number(value));
}

void WriteBoolSetting(TSettingsSource target, std::string_view name, bool value) {
  WriteIntSetting(target, name, value ? 1 : 0);
}

void WriteStringSetting(TSettingsSource target, std::string_view name, std::string_view text) {
  if (TNameValueLines* lines = target.Lines()) lines->WriteString(name, text);
  if (QSettings* store = target.Store()) {
    store->setValue(KeyOf(name),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
}

void ReadProgramOptions(TSettingsSource source, ProgramOptions& options,
                        TSavedBatchOptions& batch) {
  // `options` is not reset, so when a value throws, the later fields keep what the caller passed
  // in. Only EQvlError is caught here; other exceptions reach the caller.
  try {
    ReadPreferences(source, options);
  } catch (const EQvlError&) {
    // The group ends at the value that could not be read.
  }
  // `batch` is reset first, so fields after a failing one keep their defaults.
  batch = TSavedBatchOptions{};
  try {
    ReadBatchValues(source, batch);
  } catch (const EQvlError&) {
    // As above.
  }
}

// Neither the store nor a list can fail part-way through a write; the store reports a folder it
// cannot write only when it is flushed, which leaves the values in memory as they are.
void WriteProgramOptions(TSettingsSource target, const ProgramOptions& options,
                         const TSavedBatchOptions& batch) {
  // Written first and always true, so the next read sets DefaultsOnly to false.
  WriteBoolSetting(target, key::ParamsSaved, true);
  WritePreferences(target, options);
  WriteBatchValues(target, batch);
  // Only a store is flushed; a list is left as written.
  if (QSettings* store = target.Store()) store->sync();
}

int ShowCheckMessage(TSettingsSource settings, std::string_view valueName,
                     const TCheckMessageWindow& show) {
  // A suppressed message returns kAnswerNone without calling `show`.
  if (IsSuppressed(settings, valueName)) return kAnswerNone;
  bool dontShowAgain = false;
  const int answer = show(dontShowAgain);
  // Written after every showing, checked or not, which also replaces a state that could not be
  // read.
  WriteBoolSetting(settings, valueName, dontShowAgain);
  return answer;
}

}  // namespace qvl
