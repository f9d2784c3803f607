// Geometry: quarter-turn rotation, the crop frame an image window edits (aspect presets, size
// entry in physical units, dragging) and red-eye removal at clicked points. Everything here
// works on plain bitmaps and numbers, so the windows only wire mouse events to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Orientation.h"
#include "imaging/Bitmap.h"

namespace qvl {

// --- Rotation -----------------------------------------------------------------------------

// A new bitmap: codes 1 and 2 give a height x width result, 3 and 0 (a copy) width x height.
// Pixel (x, y) goes to (H-1-y, x) for 1, (y, W-1-x) for 2, (W-1-x, H-1-y) for 3. Throws
// std::invalid_argument for another code.
TBitmap RotateBitmap(const BitmapDesc& desc, int code);

// --- Crop ---------------------------------------------------------------------------------

enum : int { kCropPixels = 0, kCropInches = 1, kCropCm = 2, kCropMm = 3 };
inline constexpr int kCropAspectCount = 13;
inline constexpr int kCropMinSide = 8;

// List text of aspect preset `index` (0..12) as the crop panel shows it.
const char* CropAspectName(int index);
// Width / height of preset `index` for a W x H picture; 0 for "Free, not fixed" (index 0) or
// an unknown index.
float CropAspectRatio(int index, int pictureW, int pictureH);

// The crop settings remembered between pictures: sizes are percentages of the picture when
// an aspect is set, pixels otherwise.
struct TCropMemory {
  std::int32_t CropAspect = 3;
  std::int32_t CropWidth = 50;
  std::int32_t CropHeight = 50;
};

enum class TCropZone {
  Inside,
  TopLeft,
  Top,
  TopRight,
  Right,
  BottomRight,
  Bottom,
  BottomLeft,
  Left
};

// The drag zone under picture point (x, y) for a frame, tested in this order: inside the frame
// shrunk by `margin` on every side; the squares reaching `margin` around the four corners; the
// bands reaching `margin` around the top, bottom, left and right sides between the other two
// sides moved inwards by `margin`. False when the point is in none of them.
bool CropZoneAt(const TRect& frame, int x, int y, int margin, TCropZone& zone);
// The zone margin in picture pixels at a zoom in percent: round(300 / zoom).
int CropZoneMargin(int zoomPercent);

// The crop frame of one picture: a rectangle in picture pixels (Right, Bottom exclusive) kept
// inside the picture, an aspect preset and a size unit.
class TCropState {
 public:
  // Starts cropping a W x H picture whose output resolution is (horzDPI, vertDPI); a
  // resolution below 1 counts as 96 dots per inch for the physical units.
  void BeginCrop(int pictureW, int pictureH, int horzDPI, int vertDPI, const TCropMemory& memory);
  // Fixes the frame to preset k's ratio around its centre (index 0 keeps the frame).
  void SetCropAspect(int k);
  void SetCropUnits(int unit);
  // Size entry, v > 0 in the current unit (pixels, or inches/cm/mm). The entered values stay
  // as entered (with an aspect the other side follows them); the frame is made from both,
  // fitted into the picture, kept at least 8 pixels and centred on its old centre. Values
  // <= 0 are ignored.
  void SetCropWidth(double v);
  void SetCropHeight(double v);
  // One pointer step of (dx, dy) picture pixels while dragging `zone`; returns whether the
  // frame changed.
  bool Drag(TCropZone zone, int dx, int dy);
  // Double-click with a fixed aspect: the frame spans the picture's width (ratio > 1), height
  // (ratio < 1) or shorter side (ratio 1), then the aspect is applied again.
  void StretchToPicture();

  // The panel's numbers: the frame's size in the current unit (pixels, or hundredths of the
  // unit rounded, divided by 100) and their texts ("%.0f", "%.2f" for inches, "%.1f" for cm
  // and mm).
  double DisplayWidth() const;
  double DisplayHeight() const;
  std::string DisplayText(double value) const;
  // Value3/Value4 of the preview entry: the entered sizes, or the frame's after any other
  // change, in pixels or hundredths of the unit.
  std::int32_t StoredWidth() const { return RoundHalfEven(storedW_); }
  std::int32_t StoredHeight() const { return RoundHalfEven(storedH_); }

  // The frame's part of `source` (which must be the picture being cropped) and the settings to
  // remember.
  TBitmap ApplyCrop(const TBitmap& source) const;
  TCropMemory Remembered() const;

  const TRect& Rect() const { return rect_; }
  int Aspect() const { return aspect_; }
  int Units() const { return units_; }
  float Ratio() const { return CropAspectRatio(aspect_, pictureW_, pictureH_); }

 private:
  double DotsPerInch(bool horizontal) const;
  int ToPixels(double stored, bool horizontal) const;
  double ToUnit(int pixels, bool horizontal) const;
  void SetSize();
  void SyncStored();
  void PlaceCentred(int w, int h, int centreX, int centreY);
  void MoveInside(int dx, int dy);
  bool Fits(const TRect& r) const;

  int pictureW_ = 0, pictureH_ = 0;
  int horzDPI_ = 96, vertDPI_ = 96;
  int aspect_ = 0;
  int units_ = kCropPixels;
  TRect rect_;
  double storedW_ = 0, storedH_ = 0;
};

// --- Red eyes -----------------------------------------------------------------------------

inline constexpr int kRedEyeMinRadius = 1;
inline constexpr int kRedEyeMaxRadius = 23;

// The red-eye rule for one pixel (blue, green, red bytes at p), in place.
void RedEyePixel(std::uint8_t* p);

struct TRedEye {
  std::int32_t X = 0, Y = 0, R = 0;
  bool operator==(const TRedEye&) const = default;
};

// The eyes clicked on one picture, the last one being the current eye. Corrections read the
// source picture and write the result picture, which have the same size.
class TRedEyeList {
 public:
  // Throws std::invalid_argument when the sizes differ.
  TRedEyeList(const TBitmap& source, TBitmap& result);

  // Ignores a point outside the picture (returns false). Reuses the last eye within 2r
  // (restoring its square first), moves the eye to the end and corrects it.
  bool AddRedEye(int x, int y, int radius);
  // When the current eye's centre lies inside `view`: restores it, gives it radius r and
  // corrects it again; returns whether it did (the caller then remembers r).
  bool SetRedEyeRadius(int radius, const TRect& view);
  // Copies eye i's square back from the source.
  void RemoveRedEye(int i);
  // Takes eye i off the list: its square comes back from the source and the eyes left are
  // corrected again, since their squares may overlap it.
  void DeleteRedEye(int i);
  // Writes eye i's square into the result: pixels strictly inside its circle go through
  // RedEyePixel, the others keep their source values.
  void CorrectRedEye(int i);
  // After the result has been baked into the source.
  void Clear() { eyes_.clear(); }

  const std::vector<TRedEye>& Eyes() const { return eyes_; }

 private:
  TRect Square(const TRedEye& eye) const;

  const TBitmap& source_;
  TBitmap& result_;
  std::vector<TRedEye> eyes_;
};

}  // namespace qvl
