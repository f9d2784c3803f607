#include "settings/SettingsStore.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <limits>
#include <optional>

#include "base/Error.h"
#include "base/NameValueLines.h"
#include "base/ProgramNames.h"
#include "settings/SettingKeys.h"

namespace qvl {

namespace {

namespace key = settingkey;

QString KeyOf(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// The text stored under `name`, nullopt when there is none; a value of another type throws.
std::optional<std::string> StoredText(QSettings& store, std::string_view name) {
  const QVariant value = store.value(KeyOf(name));
  if (!value.isValid()) return std::nullopt;
  if (value.typeId() != QMetaType::QString) {
    throw EQvlError("The setting \"" + std::string(name) + "\" does not hold text");
  }
  return value.toString().toStdString();
}

std::uint8_t ReadByteSetting(TSettingsSource source, std::string_view name, std::int32_t fallback) {
  return static_cast<std::uint8_t>(ReadIntSetting(source, name, fallback));
}

std::string ReadLimitedString(TSettingsSource source, std::string_view name, std::size_t maxBytes) {
  std::string text = ReadStringSetting(source, name, "");
  TruncateUtf8(text, maxBytes);
  return text;
}

// A state that cannot be read counts as not suppressed: the message is rather shown than lost.
bool IsSuppressed(TSettingsSource settings, std::string_view valueName) {
  try {
    return ReadBoolSetting(settings, valueName, false);
  } catch (const EQvlError&) {
    return false;
  }
}

void ReadPreferences(TSettingsSource s, ProgramOptions& o) {
  const ProgramOptions d;  // defaults
  o.DefaultsOnly = !ReadBoolSetting(s, key::ParamsSaved, !d.DefaultsOnly);
  o.SaveWindowSize = ReadBoolSetting(s, key::SaveWindowSize, d.SaveWindowSize);
  o.SaveWindowPos = ReadBoolSetting(s, key::SaveWindowPos, d.SaveWindowPos);
  o.SaveToolbarsPos = ReadBoolSetting(s, key::SaveToolbarsPos, d.SaveToolbarsPos);
  o.ShowTips = ReadBoolSetting(s, key::ShowTips, d.ShowTips);
  o.FlatButtons = ReadBoolSetting(s, key::FlatButtons, d.FlatButtons);
  o.HiliteButtons = ReadBoolSetting(s, key::HiliteButtons, d.HiliteButtons);
  o.EmailMethod = ReadByteSetting(s, key::EmailMethod, d.EmailMethod);
  o.InitComprParams = ReadByteSetting(s, key::InitComprParams, d.InitComprParams);
  o.NameDefProfile = ReadLimitedString(s, key::NameDefProfile, kMaxNameDefProfileLength);
  o.ComprPriority = ReadByteSetting(s, key::ComprPriority, d.ComprPriority);
  o.ComprDelay = ReadIntSetting(s, key::ComprDelay, d.ComprDelay);
  o.ComprRatioMaxNumAppr = ReadIntSetting(s, key::ComprRatioMaxNumAppr, d.ComprRatioMaxNumAppr);
  o.ComprRatioMaxDiff = ReadIntSetting(s, key::ComprRatioMaxDiff, d.ComprRatioMaxDiff);
  o.ExtraOptimization = ReadBoolSetting(s, key::ExtraOptimization, d.ExtraOptimization);
  o.KeepOrigDatetime = ReadBoolSetting(s, key::KeepOrigDatetime, d.KeepOrigDatetime);
  o.ImageInfoOptions = ReadByteSetting(s, key::ImageInfoOptions, d.ImageInfoOptions);
  o.WarnToSave = ReadBoolSetting(s, key::WarnToSave, d.WarnToSave);
  o.InitWindowSize = ReadByteSetting(s, key::InitWindowSize, d.InitWindowSize);
  o.InitImagesArrangement = ReadByteSetting(s, key::InitImagesArrangement, d.InitImagesArrangement);
  o.InitImageScale = ReadByteSetting(s, key::InitImageScale, d.InitImageScale);
  o.AutoComprOnAccept = ReadBoolSetting(s, key::AutoComprOnAccept, d.AutoComprOnAccept);
  o.ConnectedLevels = ReadBoolSetting(s, key::ConnectedLevels, d.ConnectedLevels);
  o.KeepMetadataOptions = ReadIntSetting(s, key::KeepMetadataOptions, d.KeepMetadataOptions);
  o.CropAspect = ReadByteSetting(s, key::CropAspect, d.CropAspect);
  o.CropWidth = ReadIntSetting(s, key::CropWidth, d.CropWidth);
  o.CropHeight = ReadIntSetting(s, key::CropHeight, d.CropHeight);
  o.RedEyeRadius = ReadIntSetting(s, key::RedEyeRadius, d.RedEyeRadius);
  o.LargeButtons = ReadBoolSetting(s, key::LargeButtons, d.LargeButtons);
  o.CloseAfterSaving = ReadBoolSetting(s, key::CloseAfterSaving, d.CloseAfterSaving);
  o.ImageBrowseDirection = ReadIntSetting(s, key::ImageBrowseDirection, d.ImageBrowseDirection);
  o.AutoRotate = ReadBoolSetting(s, key::AutoRotate, d.AutoRotate);
  o.SharingUserID = ReadLimitedString(s, key::SharingUserID, kMaxSharingUserIDLength);
  o.QResizeIndex = ReadIntSetting(s, key::QResizeIndex, d.QResizeIndex);
  o.QResizeSize = ReadIntSetting(s, key::QResizeSize, d.QResizeSize);
  o.HostingServiceURL = ReadStringSetting(s, key::HostingServiceURL, d.HostingServiceURL);
  o.SharingServiceURL = ReadStringSetting(s, key::SharingServiceURL, d.SharingServiceURL);
  o.SupportAddress = ReadStringSetting(s, key::SupportAddress, d.SupportAddress);
  o.FeedbackAddress = ReadStringSetting(s, key::FeedbackAddress, d.FeedbackAddress);
  o.WebSiteURL = ReadStringSetting(s, key::WebSiteURL, d.WebSiteURL);
  o.MaxPictureMemory = ReadIntSetting(s, key::MaxPictureMemory, d.MaxPictureMemory);
  if (o.MaxPictureMemory < 1) o.MaxPictureMemory = d.MaxPictureMemory;
  o.BatchWorkers = ReadIntSetting(s, key::BatchWorkers, d.BatchWorkers);
  if (o.BatchWorkers < 0) o.BatchWorkers = d.BatchWorkers;
}

void ReadBatchValues(TSettingsSource s, TSavedBatchOptions& b) {
  const TSavedBatchOptions d;  // defaults
  b.DestFolder = ReadStringSetting(s, key::BatchDestFolder, d.DestFolder);
  b.DestFoldersList = ReadStringSetting(s, key::BatchDestFoldersList, d.DestFoldersList);
  b.ProfileFile = ReadStringSetting(s, key::BatchProfile, d.ProfileFile);
  b.KeepOrigName = ReadBoolSetting(s, key::BatchFNContOrig, d.KeepOrigName);
  b.PrefixKind = ReadByteSetting(s, key::BatchFNPrefType, d.PrefixKind);
  b.SuffixKind = ReadByteSetting(s, key::BatchFNSufType, d.SuffixKind);
  b.PrefixText = ReadStringSetting(s, key::BatchFNPrefix, d.PrefixText);
  b.SuffixText = ReadStringSetting(s, key::BatchFNSuffix, d.SuffixText);
  b.PrefixNumber = ReadIntSetting(s, key::BatchFNPrefInitN, d.PrefixNumber);
  b.SuffixNumber = ReadIntSetting(s, key::BatchFNSufInitN, d.SuffixNumber);
  b.LeadingZeros = ReadBoolSetting(s, key::BatchFNLeadZeroes, d.LeadingZeros);
  b.NumDigits = ReadIntSetting(s, key::BatchFNLeadZeroesN, d.NumDigits);
  b.SkipBigger = ReadBoolSetting(s, key::BatchSkipBigger, d.SkipBigger);
  const std::int32_t stored = ReadIntSetting(s, key::BatchUIMode, -1);
  b.UIMode = stored >= 0 ? static_cast<std::uint8_t>(stored)
                         : DeriveBatchUIMode(ReadBoolSetting(s, key::BatchMinWnd, false),
                                             ReadBoolSetting(s, key::BatchFGProcess, true));
}

void WritePreferences(TSettingsSource t, const ProgramOptions& o) {
  WriteBoolSetting(t, key::SaveWindowSize, o.SaveWindowSize);
  WriteBoolSetting(t, key::SaveWindowPos, o.SaveWindowPos);
  WriteBoolSetting(t, key::SaveToolbarsPos, o.SaveToolbarsPos);
  WriteBoolSetting(t, key::ShowTips, o.ShowTips);
  WriteBoolSetting(t, key::FlatButtons, o.FlatButtons);
  WriteBoolSetting(t, key::HiliteButtons, o.HiliteButtons);
  WriteIntSetting(t, key::EmailMethod, o.EmailMethod);
  WriteIntSetting(t, key::InitComprParams, o.InitComprParams);
  WriteStringSetting(t, key::NameDefProfile, o.NameDefProfile);
  WriteIntSetting(t, key::ComprPriority, o.ComprPriority);
  WriteIntSetting(t, key::ComprDelay, o.ComprDelay);
  WriteIntSetting(t, key::ComprRatioMaxNumAppr, o.ComprRatioMaxNumAppr);
  WriteIntSetting(t, key::ComprRatioMaxDiff, o.ComprRatioMaxDiff);
  WriteBoolSetting(t, key::ExtraOptimization, o.ExtraOptimization);
  WriteBoolSetting(t, key::KeepOrigDatetime, o.KeepOrigDatetime);
  WriteIntSetting(t, key::ImageInfoOptions, o.ImageInfoOptions);
  WriteBoolSetting(t, key::WarnToSave, o.WarnToSave);
  WriteIntSetting(t, key::InitWindowSize, o.InitWindowSize);
  WriteIntSetting(t, key::InitImagesArrangement, o.InitImagesArrangement);
  WriteIntSetting(t, key::InitImageScale, o.InitImageScale);
  WriteBoolSetting(t, key::AutoComprOnAccept, o.AutoComprOnAccept);
  WriteBoolSetting(t, key::ConnectedLevels, o.ConnectedLevels);
  WriteIntSetting(t, key::KeepMetadataOptions, o.KeepMetadataOptions);
  WriteIntSetting(t, key::CropAspect, o.CropAspect);
  WriteIntSetting(t, key::CropWidth, o.CropWidth);
  WriteIntSetting(t, key::CropHeight, o.CropHeight);
  WriteIntSetting(t, key::RedEyeRadius, o.RedEyeRadius);
  WriteBoolSetting(t, key::LargeButtons, o.LargeButtons);
  WriteBoolSetting(t, key::CloseAfterSaving, o.CloseAfterSaving);
  WriteIntSetting(t, key::ImageBrowseDirection, o.ImageBrowseDirection);
  WriteBoolSetting(t, key::AutoRotate, o.AutoRotate);
  WriteStringSetting(t, key::SharingUserID, o.SharingUserID);
  WriteIntSetting(t, key::QResizeIndex, o.QResizeIndex);
  WriteIntSetting(t, key::QResizeSize, o.QResizeSize);
  WriteStringSetting(t, key::HostingServiceURL, o.HostingServiceURL);
  WriteStringSetting(t, key::SharingServiceURL, o.SharingServiceURL);
  WriteStringSetting(t, key::SupportAddress, o.SupportAddress);
  WriteStringSetting(t, key::FeedbackAddress, o.FeedbackAddress);
  WriteStringSetting(t, key::WebSiteURL, o.WebSiteURL);
  WriteIntSetting(t, key::MaxPictureMemory, o.MaxPictureMemory);
  WriteIntSetting(t, key::BatchWorkers, o.BatchWorkers);
}

void WriteBatchValues(TSettingsSource t, const TSavedBatchOptions& b) {
  WriteStringSetting(t, key::BatchDestFolder, b.DestFolder);
  WriteStringSetting(t, key::BatchDestFoldersList, b.DestFoldersList);
  WriteStringSetting(t, key::BatchProfile, b.ProfileFile);
  WriteBoolSetting(t, key::BatchFNContOrig, b.KeepOrigName);
  WriteIntSetting(t, key::BatchFNPrefType, b.PrefixKind);
  WriteIntSetting(t, key::BatchFNSufType, b.SuffixKind);
  WriteStringSetting(t, key::BatchFNPrefix, b.PrefixText);
  WriteStringSetting(t, key::BatchFNSuffix, b.SuffixText);
  WriteIntSetting(t, key::BatchFNPrefInitN, b.PrefixNumber);
  WriteIntSetting(t, key::BatchFNSufInitN, b.SuffixNumber);
  WriteBoolSetting(t, key::BatchFNLeadZeroes, b.LeadingZeros);
  WriteIntSetting(t, key::BatchFNLeadZeroesN, b.NumDigits);
  WriteBoolSetting(t, key::BatchSkipBigger, b.SkipBigger);
  WriteIntSetting(t, key::BatchUIMode, b.UIMode);
}

}  // namespace

std::unique_ptr<QSettings> OpenSettingsStore() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QString::fromLatin1(kOrganizationName),
                                     QString::fromLatin1(kApplicationName));
}

std::int32_t ReadIntSetting(TSettingsSource source, std::string_view name, std::int32_t fallback) {
  if (TNameValueLines* lines = source.Lines()) return lines->ReadInt(name, fallback);
  QSettings* store = source.Store();
  if (store == nullptr) return 0;
  const std::optional<std::string> text = StoredText(*store, name);
  std::int64_t value = 0;
  if (!text || !ParseDecimal(*text, std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), value)) {
    return fallback;
  }
  return static_cast<std::int32_t>(value);
}

bool ReadBoolSetting(TSettingsSource source, std::string_view name, bool fallback) {
  if (TNameValueLines* lines = source.Lines()) return lines->ReadBool(name, fallback);
  return ReadIntSetting(source, name, fallback ? 1 : 0) != 0;
}

std::string ReadStringSetting(TSettingsSource source, std::string_view name,
                              const std::string& fallback) {
  if (TNameValueLines* lines = source.Lines()) return lines->ReadString(name, fallback);
  QSettings* store = source.Store();
  if (store == nullptr) return {};
  return StoredText(*store, name).value_or(fallback);
}

void WriteIntSetting(TSettingsSource target, std::string_view name, std::int32_t value) {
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
  try {
    ReadPreferences(source, options);
  } catch (const EQvlError&) {
    // The group ends at the value that could not be read.
  }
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
  WriteBoolSetting(target, key::ParamsSaved, true);
  WritePreferences(target, options);
  WriteBatchValues(target, batch);
  if (QSettings* store = target.Store()) store->sync();
}

int ShowCheckMessage(TSettingsSource settings, std::string_view valueName,
                     const TCheckMessageWindow& show) {
  if (IsSuppressed(settings, valueName)) return kAnswerNone;
  bool dontShowAgain = false;
  const int answer = show(dontShowAgain);
  WriteBoolSetting(settings, valueName, dontShowAgain);
  return answer;
}

}  // namespace qvl
