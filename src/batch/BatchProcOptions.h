// TBatchProcOptions: the options of one batch run (sources' folder, destination, profile and the
// naming of results), copied whole into the batch thread by its starter. A default-constructed
// record has every field zero, empty or false, which is how the command line starts it.
#pragma once

#include <cstdint>
#include <string>

namespace qvl {

enum : std::uint8_t { kAffixNone = 0, kAffixText = 1, kAffixNumber = 2 };

struct TBatchProcOptions {
  // Folder of the selected sources; a source's folder below it is rebuilt under DestFolder.
  std::string SrcFolder;
  // Ends with "/"; empty writes every result beside its source.
  std::string DestFolder;
  std::string DestFoldersList;  // destination history of the options window, one per line
  std::string ProfileFile;
  bool ToWeb = false;     // upload each result to the sharing service instead of writing it
  std::string WebUserID;  // the sharing account and gallery of the uploads
  std::string WebGallery;
  bool KeepOrigName = false;  // the result name holds the source's base name
  std::uint8_t PrefixKind = kAffixNone;
  std::uint8_t SuffixKind = kAffixNone;
  std::string PrefixText;
  std::string SuffixText;
  std::int32_t PrefixNumber = 0;  // numeral of the next file; the engine advances it per file
  std::int32_t SuffixNumber = 0;
  bool LeadingZeros = false;  // pad numerals with "0" up to NumDigits characters
  std::int32_t NumDigits = 0;
  std::uint8_t UIMode = 0;   // interface mode of the batch windows, 0..3
  bool ForceJpgExt = false;  // set by the engine per file: the result ends with ".jpg"
  // A result larger than its JPEG source is not kept: the source is copied unchanged in its
  // place (or, when the result would replace the source, the source stays as it is).
  bool SkipBigger = false;
  // A quality target (the score, 1..100) that replaces the profile's target; 0 keeps the
  // profile's.
  std::int32_t TargetQuality = 0;
  // Results carry no mark of the run's profile (ResultMark.h); then a later run neither knows
  // them as its own nor leaves a source that carries the mark as it is.
  bool NoResultMark = false;

  bool operator==(const TBatchProcOptions&) const = default;
};

}  // namespace qvl
