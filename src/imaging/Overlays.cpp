#include "imaging/Overlays.h"

namespace qvl {

TOverlayRecord TOverlay::ToRecord() const {
  TOverlayRecord r;
  r.OverlayType = Kind;
  r.OverlayHPos = HPos;
  r.OverlayVPos = VPos;
  r.OverlayOpacity = Opacity;
  r.OverlayText = JoinLines(Lines);
  r.OverlayFontName = FontName;
  r.OverlayFontSize = FontSize;
  r.OverlayFontColor = FontColor;
  r.OverlayFontStyle = FontStyle;
  r.OverlayFontCharset = FontCharset;
  r.OverlayTextAlignment = Alignment;
  r.OverlayImageFileName = FileName;
  r.OverlayUseTranspColor = UseTranspColor;
  r.OverlayTranspColor = TranspColor;
  r.OverlayToleranceLevel = Tolerance;
  r.Description = Description;
  return r;
}

void TOverlay::FromRecord(const TOverlayRecord& r, bool reloadPicture) {
  Kind = r.OverlayType;
  HPos = r.OverlayHPos;
  VPos = r.OverlayVPos;
  Opacity = r.OverlayOpacity;
  Lines = SplitLines(r.OverlayText);
  FontName = r.OverlayFontName;
  FontSize = r.OverlayFontSize;
  FontColor = r.OverlayFontColor;
  FontStyle = r.OverlayFontStyle;
  FontCharset = r.OverlayFontCharset;
  Alignment = r.OverlayTextAlignment;
  FileName = r.OverlayImageFileName;
  UseTranspColor = r.OverlayUseTranspColor;
  TranspColor = r.OverlayTranspColor;
  Tolerance = r.OverlayToleranceLevel;
  Description = r.Description;
  Flags |= kOverlayAppearanceChanged;
  if (reloadPicture) Flags |= kOverlayReloadPicture;
}

std::unique_ptr<TOverlay> CreateOverlay(int width, int height) {
  auto overlay = std::make_unique<TOverlay>();
  overlay->ImageW = width;
  overlay->ImageH = height;
  return overlay;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace qvl
