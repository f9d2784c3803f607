// Overlays: text and picture watermarks burned into the compressed result. Before a pass
// each overlay lays itself out on a 1-bit mask the size of the picture; while the encoder
// takes rows, each overlay blends its colour or picture into the rows it covers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/MonoBitmap.h"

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

enum : std::uint8_t { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2 };

// What a text watermark may render: a notice of a few lines, at up to about twice the largest
// size the panel offers. Laying text out costs time in proportion to its characters and the
// square of its size, so longer text or a larger font is refused rather than left to run.
inline constexpr std::size_t kMaxOverlayTextChars = 1000;  // characters of all lines together
inline constexpr std::int32_t kMaxOverlayFontSize = 1000;  // points, either sign

enum : std::uint8_t {
  kOverlayAppearanceChanged = 1,
  kOverlayPositionChanged = 2,
  kOverlayReloadPicture = 4,
};

// A picture read for a picture overlay, with the loader's name of its type.
struct TOverlayPicture {
  TBitmap Bitmap;
  std::string TypeName;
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
  TMonoBitmap Mask;        // the image's size: bit 1 leaves the pixel, bit 0 blends it
  TMonoBitmap TranspMask;  // Picture's size: bit 1 transparent (made when first needed)
  TBitmap Picture;         // the loaded picture of a picture overlay
  // A picture already decoded by the open dialog (with its type name), used once by the next
  // layout instead of reading FileName.
  std::shared_ptr<const TOverlayPicture> PendingPicture;

  TOverlayRecord ToRecord() const;
  // Writes the record's fields; sets the appearance flag, and the reload flag when the
  // caller says the picture file must be read again.
  void FromRecord(const TOverlayRecord& record, bool reloadPicture);
};

// A new overlay with the defaults and a white mask of width x height.
std::unique_ptr<TOverlay> CreateOverlay(int width, int height);

// What puts an overlay back as it was: its record and its loaded picture (null when none is
// loaded), without the layout, which the next pass does again.
struct TOverlayState {
  TOverlayRecord Record;
  std::shared_ptr<const TBitmap> Picture;
};
// The overlay's state, its picture copied (none when the overlay holds no picture).
TOverlayState SaveOverlayState(const TOverlay& overlay);
// A new overlay for a picture of width x height holding `state`, flagged for layout; a
// picture overlay saved without its picture reads its file again.
std::unique_ptr<TOverlay> RestoreOverlay(const TOverlayState& state, int width, int height);

// Reads a picture file; throws an exception carrying the loader's message when it cannot.
using TOverlayPictureLoader = std::function<TOverlayPicture(const std::string& path)>;

// Lays the overlay out for a picture of width x height. Works only when Flags is not 0 or the
// mask has another size, and clears Flags. With Flags bit 4 and a file name it first loads
// the picture (PendingPicture when there is one, else through `loader`) and sets Description;
// when that fails Flags becomes 5, Description is cleared and the loader's error is passed on.
// A text overlay opens its font through fontconfig (std::runtime_error when none is usable);
// text beyond kMaxOverlayTextChars or a font beyond kMaxOverlayFontSize is refused with a
// std::runtime_error naming the limit.
void PrepareOverlay(TOverlay& overlay, int width, int height, const TOverlayPictureLoader& loader);

// Blends row y of a laid-out overlay: `in` and `out` hold `width` BGR pixels and may be the
// same buffer. Returns false, leaving `out` unwritten, when the overlay does not touch the row.
bool BlendOverlayRow(const TOverlay& overlay, std::uint8_t* out, const std::uint8_t* in, int y,
                     int width);

// Bit 1 (transparent) for every pixel of `picture` whose distance from `colour` (0x00BBGGRR)
// is below `threshold`: the sum over the channels of (min(d^2, 8192) + 15) div 96. The mask
// is made the picture's size. A threshold of 0 makes nothing transparent.
void BuildTranspMask(const TBitmap& picture, TMonoBitmap& tmask, std::int32_t colour,
                     int threshold);

// The text of Description for a loaded picture.
std::string OverlayPictureDescription(const std::string& fileName, const std::string& typeName,
                                      int width, int height);

// Choosing a picture file in the panel: sets FileName, takes the dialog's decoded picture
// (may be null), marks the picture for loading and lays the overlay out at once, so that
// Description is ready for the panel. Errors as PrepareOverlay.
void ChooseOverlayPicture(TOverlay& overlay, const std::string& fileName,
                          std::shared_ptr<const TOverlayPicture> decoded, int width, int height,
                          const TOverlayPictureLoader& loader);

// --- Panel values -------------------------------------------------------------------------

struct TOverlayPositionPreset {
  std::string_view Name;
  std::uint8_t HPos, VPos;
};
inline constexpr std::array<TOverlayPositionPreset, 9> kOverlayPositionPresets = {{
    {"Top Left", 0, 0},
    {"Top Center", 50, 0},
    {"Top Right", 100, 0},
    {"Center Left", 0, 50},
    {"Center ", 50, 50},
    {"Center Right", 100, 50},
    {"Bottom Left", 0, 100},
    {"Bottom Center", 50, 100},
    {"Bottom Right", 100, 100},
}};
// The list entry after the presets, shown for any other position.
inline constexpr int kOverlayPositionDefined = 9;
inline constexpr std::string_view kOverlayPositionDefinedName = "Defined";

// The position list's entry for a position: a preset's index, or kOverlayPositionDefined.
int OverlayPositionIndex(std::uint8_t hpos, std::uint8_t vpos);
// Choosing list entry `index`: a preset sets HPos and VPos and marks the position changed;
// "Defined" (or any other index) changes nothing. Returns whether the overlay changed.
bool ChooseOverlayPosition(TOverlay& overlay, int index);

// Tolerance stored for slider position p (0..100, clamped): p up to 50, 2p - 50 up to 80,
// 7p - 450 above; and the slider position that shows a stored tolerance (the nearest).
std::int32_t ToleranceFromSlider(int position);
int SliderFromTolerance(std::int32_t tolerance);

inline constexpr std::array<int, 12> kOverlayFontSizes = {8,  12, 16,  24,  32,  48,
                                                          72, 96, 128, 196, 256, 512};
inline constexpr std::array<std::string_view, 3> kOverlayAlignmentNames = {"Left", "Right",
                                                                           "Center"};
inline constexpr std::array<std::string_view, 2> kOverlayKindNames = {"Text", "Graphic"};

// Lines joined with CR LF, and split back (a trailing CR LF gives no empty last line).
std::string JoinLines(const std::vector<std::string>& lines);
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace qvl
