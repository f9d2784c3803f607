// ProgramOptions: the program-wide preferences kept between runs, and the last batch options,
// as plain records with their defaults. No Qt here: the batch and the command line use them.
#pragma once

#include <cstdint>
#include <string>

#include "base/KeepMask.h"

namespace qvl {

inline constexpr std::size_t kMaxNameDefProfileLength = 64;
inline constexpr std::size_t kMaxSharingUserIDLength = 8;

// A default-constructed record holds the defaults of a first start.
struct ProgramOptions {
  bool DefaultsOnly = true;  // until the settings were saved once (stored inverted as ParamsSaved)
  bool SaveWindowSize = true;
  bool SaveWindowPos = true;
  bool SaveToolbarsPos = true;
  bool ShowTips = true;
  bool FlatButtons = true;
  bool HiliteButtons = true;
  std::uint8_t EmailMethod = 0;  // 0 MAPI, 1 MIME EML, 2 MIME MSG, 3 MAILTO
  // 0 program defaults, 1 last profile, 2 NameDefProfile, 3 Original, 4 Lossless
  std::uint8_t InitComprParams = 0;
  std::string NameDefProfile;      // at most 64 characters
  std::uint8_t ComprPriority = 2;  // 0 lowest .. 4 highest
  std::int32_t ComprDelay = 1500;  // milliseconds
  std::int32_t ComprRatioMaxNumAppr = 10;
  std::int32_t ComprRatioMaxDiff = 5;  // percent
  bool ExtraOptimization = true;
  bool KeepOrigDatetime = true;
  std::uint8_t ImageInfoOptions = 4;  // 4 kilobytes, 8 time at 28.8 kbit/s, 16 time at 56 kbit/s
  bool WarnToSave = true;
  std::uint8_t InitWindowSize = 0;         // 0 normal, 2 maximised
  std::uint8_t InitImagesArrangement = 0;  // 0 horizontal, 1 vertical, 2 result only
  std::uint8_t InitImageScale = 0;         // 0 automatic, 1 fit in window, 2 100 %
  bool AutoComprOnAccept = false;
  bool ConnectedLevels = false;
  std::int32_t KeepMetadataOptions = kDefaultKeepMask;  // bits as in KeepMask.h
  std::uint8_t CropAspect = 3;
  std::int32_t CropWidth = 50;
  std::int32_t CropHeight = 50;
  std::int32_t RedEyeRadius = 5;
  bool LargeButtons = false;
  bool CloseAfterSaving = false;
  std::int32_t ImageBrowseDirection = 1;  // 1 or -1
  bool AutoRotate = true;
  std::string SharingUserID;  // at most 8 characters
  std::int32_t QResizeIndex = 4;
  std::int32_t QResizeSize = 0;
  // Base addresses of the photo hosting and photo sharing services; empty until configured,
  // and an upload without its address fails with a message naming the setting.
  std::string HostingServiceURL;
  std::string SharingServiceURL;
  // Where the Help menu's Support, Feedback and Web Site items lead: two e-mail addresses and a
  // web address, set by whoever ships the program; empty, the item says which setting to set.
  std::string SupportAddress;
  std::string FeedbackAddress;
  std::string WebSiteURL;
  // Memory, in megabytes of 2^20 bytes, that reading one picture may take for its pixels: a
  // larger picture is refused (the engine takes it as a byte count, PictureMemoryBytes).
  std::int32_t MaxPictureMemory = 1024;
  // Files a batch run works on at the same time, one per worker thread; 0 gives one worker per
  // processor core.
  std::int32_t BatchWorkers = 0;
  // Reading PostScript and EPS files (through Ghostscript) and DNG files (through dcraw), which
  // runs those programs on the file: off unless the user turns it on.
  bool OutsideProgramReaders = false;

  bool operator==(const ProgramOptions&) const = default;
};

// The batch options that are remembered between runs, under the field names of the batch-options
// record, which takes them over. A default-constructed record holds the defaults.
struct TSavedBatchOptions {
  std::string DestFolder;
  std::string DestFoldersList;  // one folder per line
  std::string ProfileFile;
  bool KeepOrigName = true;
  std::uint8_t PrefixKind = 0;  // 0 none, 1 text, 2 number
  std::uint8_t SuffixKind = 0;
  std::string PrefixText;
  std::string SuffixText;
  std::int32_t PrefixNumber = 1;
  std::int32_t SuffixNumber = 1;
  bool LeadingZeros = false;
  std::int32_t NumDigits = 4;
  std::uint8_t UIMode = 0;  // interface mode 0..3
  bool SkipBigger = false;  // keep a JPEG source whose result would be larger

  bool operator==(const TSavedBatchOptions&) const = default;
};

// The batch interface mode when "BatchUIMode" is missing, from the two older values that came
// before it: 2 for a minimised window, else 0 for a run in the foreground, else 1.
std::uint8_t DeriveBatchUIMode(bool minimizedWindow, bool foregroundProcess);

}  // namespace qvl
