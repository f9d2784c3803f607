// The metadata side of TJPEGImage: what a decoded source leaves in the image (marker texts,
// density, EXIF resolution and orientation) and the EXIF rewrite before a result is written.
#include "engine/JPEGImage.h"
#include "engine/JPEGReader.h"
#include "metadata/Exif.h"

namespace qvl {

void TJPEGImage::TakeSourceMetadata(const TJPEGHeader& header) {
  MarkerTexts = CollectMarkerTexts(header.Markers);
  DensityUnit = static_cast<std::uint8_t>(header.DensityUnit);
  XDensity = header.XDensity;
  YDensity = header.YDensity;
  if (!HasExif()) return;
  const std::optional<TExifFacts> facts = ReadExifFacts(MarkerTexts[1]);
  if (!facts) return;
  // A block without resolution tags leaves the JFIF density in force.
  if (facts->HasResolution) {
    DensityUnit = static_cast<std::uint8_t>(std::clamp(facts->ResolutionUnit - 1, 0, 255));
    XDensity = RoundHalfEven(std::min(facts->XResolution, 1e6));
    YDensity = RoundHalfEven(std::min(facts->YResolution, 1e6));
  }
  ExifOrientation = facts->Orientation;
}

void TJPEGImage::UpdateExif(int width, int height) {
  if (!HasExif()) return;
  const int rotationEntry = Modifications.FindModifier(kModRotate);
  const int rotation = rotationEntry != 0 ? Modifications.Entry(rotationEntry).Value1 : 0;
  TExifUpdate update;
  update.DensityUnit = DensityUnit;
  update.XDensity = XDensity;
  update.YDensity = YDensity;
  update.Width = width;
  update.Height = height;
  update.Orientation = WrittenOrientation(rotation, ExifOrientation);
  RewriteExif(MarkerTexts[1], update);
}

}  // namespace qvl
