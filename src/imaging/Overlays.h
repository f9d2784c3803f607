// Overlays: text and picture watermarks burned into the compressed result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvl {

enum : std::uint8_t { kOverlayText = 0, kOverlayPicture = 1 };

// The plain value record of one overlay as profiles carry it. `Description` is compared with
// other profiles but never written to profile files.
struct TOverlayRecord {
  std::uint8_t OverlayType = kOverlayText;
  std::uint8_t OverlayHPos = 0;
  std::uint8_t OverlayVPos = 0;
  std::int32_t OverlayOpacity = 0;
  std::string OverlayText;  // lines joined with CR LF
  std::string OverlayFontName;
  std::int32_t OverlayFontSize = 0;
  std::int32_t OverlayFontColor = 0;  // 0x00BBGGRR
  std::uint8_t OverlayFontStyle = 0;  // bold 1, italic 2, underline 4, strike-out 8
  std::uint8_t OverlayFontCharset = 0;
  std::uint8_t OverlayTextAlignment = 0;
  std::string OverlayImageFileName;
  std::uint8_t OverlayUseTranspColor = 0;
  std::int32_t OverlayTranspColor = 0;
  std::int32_t OverlayToleranceLevel = 0;
  std::string Description;

  bool operator==(const TOverlayRecord&) const = default;
};

enum : std::uint8_t {
  kOverlayAppearanceChanged = 1,
  kOverlayPositionChanged = 2,
  kOverlayReloadPicture = 4,
};

// One watermark of an image. A new overlay is the text "Sample" in white bold 96-point
// "Verdana", right-aligned, centred, fully opaque, and flagged for layout.
class TOverlay {
 public:
  std::int32_t X = 0, Y = 0;                // top-left of the laid-out content (computed)
  std::int32_t ContentW = 0, ContentH = 0;  // size of the laid-out content (computed)
  std::int32_t ImageW = 0, ImageH = 0;      // picture size the overlay is laid out for
  std::uint8_t Kind = kOverlayText;
  std::uint8_t Flags = kOverlayAppearanceChanged;
  std::uint8_t HPos = 50;
  std::uint8_t VPos = 50;
  std::int32_t Opacity = 100;
  std::vector<std::string> Lines{"Sample"};
  std::string FontName = "Verdana";
  std::int32_t FontSize = 96;
  std::uint8_t FontStyle = 1;
  std::uint8_t FontCharset = 0;
  std::int32_t FontColor = 0xFFFFFF;
  std::uint8_t Alignment = 1;
  std::string FileName;
  std::uint8_t UseTranspColor = 0;
  std::int32_t TranspColor = 0xFFFFFF;
  std::int32_t Tolerance = 25;
  std::string Description;

  TOverlayRecord ToRecord() const;
  // Writes the record's fields; sets the appearance flag, and the reload flag when the
  // caller says the picture file must be read again.
  void FromRecord(const TOverlayRecord& record, bool reloadPicture);
};

std::unique_ptr<TOverlay> CreateOverlay(int width, int height);

// Lines joined with CR LF, and split back (a trailing CR LF gives no empty last line).
std::string JoinLines(const std::vector<std::string>& lines);
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace qvl
