/*
 * Rotates 3-byte-per-pixel bitmaps by quarter and half turns, keeps the state of an interactive
 * crop frame, and applies red-eye correction. TCropState holds the frame rectangle inside a
 * picture of known size, the aspect preset, the display unit and the stored width and height,
 * which are pixels or hundredths of the unit; each method that moves the frame ends in SyncStored
 * so the stored size follows it. BeginCrop must run first, because it sets the picture size and
 * DPI that the other methods clamp and convert against. TRedEyeList writes into a result bitmap of
 * the source's size, where each listed eye's square is copied back from the source and then
 * corrected inside its circle.
 */
#include "imaging/Geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qvl {

// --- Rotation -----------------------------------------------------------------------------

namespace {

// Quarter turns walk the source in square tiles so the scattered writes stay in cache.
constexpr int kRotateTile = 32;

// Each source row of a 32x32 tile becomes part of one destination column, and dst has the swapped
// size. Clockwise with w=3, h=2, source pixel (0,0) lands in dst row 0, column h-1-0 = 1.
void RotateQuarter(const BitmapDesc& src, const BitmapDesc& dst, bool clockwise) {
  const int w = src.Width, h = src.Height;
  for (int y0 = 0; y0 < h; y0 += kRotateTile) {
    const int y1 = std::min(y0 + kRotateTile, h);
    for (int x0 = 0; x0 < w; x0 += kRotateTile) {
      const int x1 = std::min(x0 + kRotateTile, w);
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* s = PixelAddr(src, x0, y);
        // Clockwise: (x, y) -> (h-1-y, x); counter-clockwise: (x, y) -> (y, w-1-x).
        const std::ptrdiff_t column = 3 * static_cast<std::ptrdiff_t>(clockwise ? h - 1 - y : y);
        for (int x = x0; x < x1; ++x, s += 3) {
          // The destination row depends only on x, and the byte offset of the column depends only
          // on y, so the offset is worked out once per source row.
          std::uint8_t* d = RowAddr(dst, clockwise ? x : w - 1 - x) + column;
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
      }
    }
  }
}

// Maps (x, y) to (w-1-x, h-1-y): d starts at the last pixel of the mirrored row and walks
// backwards while s walks forwards.
void RotateHalf(const BitmapDesc& src, const BitmapDesc& dst) {
  const int w = src.Width, h = src.Height;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = RowAddr(src, y);
    std::uint8_t* d = PixelAddr(dst, w - 1, h - 1 - y);
    for (int x = 0; x < w; ++x, s += 3, d -= 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

}  // namespace

// Codes outside kRotateNone..kRotateHalf throw. Quarter turns swap width and height. Any other
// code in that range that is not a half turn copies the rows unchanged.
TBitmap RotateBitmap(const BitmapDesc& desc, int code) {
  if (code < kRotateNone || code > kRotateHalf) throw std::invalid_argument("Unknown rotation");
  const bool quarter = code == kRotateClockwise || code == kRotateCounterClockwise;
  TBitmap out(quarter ? desc.Height : desc.Width, quarter ? desc.Width : desc.Height);
  // A zero-sized picture returns the empty bitmap before any pixel is addressed.
  if (out.Empty()) return out;
  const BitmapDesc dst = DescribeBitmap(out);
  if (quarter) {
    RotateQuarter(desc, dst, code == kRotateClockwise);
  } else if (code == kRotateHalf) {
    RotateHalf(desc, dst);
  } else {
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(desc.Width);
    for (int y = 0; y < desc.Height; ++y) std::memcpy(RowAddr(dst, y), RowAddr(desc, y), rowBytes);
  }
  return out;
}

// --- Crop ---------------------------------------------------------------------------------

namespace {

// Index 0 is the free frame and index 1 follows the picture. Every later preset is a fixed
// width-to-height ratio: above 1 is landscape and below 1 is portrait.
struct TAspectPreset {
  const char* Name;
  float Ratio;  // 0: none; negative: the picture's own ratio
};

constexpr std::array<TAspectPreset, kCropAspectCount> kAspects{{
    {"Free, not fixed", 0.0f},
    {"Use Photo Ratio", -1.0f},
    {"  1 : 1   | square |", 1.0f},
    {"  3 : 2   | printing services, film frame |", 1.5f},
    {"  4 : 3   | tv, digicams |", 1.333333f},
    {"16 : 9   | widescreen |", 1.777778f},
    {"  5 : 4   | printing services |", 1.25f},
    {"Metric Paper Size | A,B,C series, 7:5 | ", 1.41f},
    {"  3 : 2   | | Portrait", 0.66666f},
    {"  4 : 3   | | Portrait", 0.75f},
    {"16 : 9   | | Portrait", 0.5625f},
    {"  5 : 4   | | Portrait", 0.8f},
    {"Metric Paper Size | | Portrait", 0.70922f},
}};

constexpr int kDefaultDPI = 96;

// Hundredths of a unit per inch: inches 100, centimetres 254, millimetres 2540.
double HundredthsPerInch(int unit) {
  // Any unit other than inches and centimetres gets the millimetre factor, including pixels; the
  // callers handle pixels before calling this.
  switch (unit) {
    case kCropInches:
      return 100.0;
    case kCropCm:
      return 254.0;
    default:
      return 2540.0;
  }
}

}  // namespace

// An index outside the table gives an empty string rather than throwing.
const char* CropAspectName(int index) {
  return index >= 0 && index < kCropAspectCount ? kAspects[static_cast<std::size_t>(index)].Name
                                                : "";
}

// Returns 0 for the free preset and for out-of-range indices. Index 1 is computed from the
// picture, so 3000x2000 gives 1.5, and a zero height gives 0.
float CropAspectRatio(int index, int pictureW, int pictureH) {
  if (index <= 0 || index >= kCropAspectCount) return 0.0f;
  if (index == 1) {
    return pictureH > 0 ? static_cast<float>(static_cast<double>(pictureW) / pictureH) : 0.0f;
  }
  return kAspects[static_cast<std::size_t>(index)].Ratio;
}

namespace {

// Whether v lies within `margin` of `edge`.
bool Near(int v, int edge, int margin) { return v >= edge - margin && v <= edge + margin; }

}  // namespace

// The table is tested in order, so a point near both the left and the top edge reports TopLeft
// before Top. Inside needs the point to be more than the margin from every edge. With Left=100 and
// margin 4, x=103 is near the left edge but not between the sides. When no entry hits, the call
// returns false and leaves zone unchanged.
bool CropZoneAt(const TRect& frame, int x, int y, int margin, TCropZone& zone) {
  const bool nearLeft = Near(x, frame.Left, margin), nearRight = Near(x, frame.Right, margin);
  const bool nearTop = Near(y, frame.Top, margin), nearBottom = Near(y, frame.Bottom, margin);
  const bool betweenX = x > frame.Left + margin && x < frame.Right - margin;
  const bool betweenY = y > frame.Top + margin && y < frame.Bottom - margin;
  const struct {
    bool Hit;
    TCropZone Zone;
  } order[] = {
      {betweenX && betweenY, TCropZone::Inside},
      {nearLeft && nearTop, TCropZone::TopLeft},
      {nearRight && nearTop, TCropZone::TopRight},
      {nearLeft && nearBottom, TCropZone::BottomLeft},
      {nearRight && nearBottom, TCropZone::BottomRight},
      {nearTop && betweenX, TCropZone::Top},
      {nearBottom && betweenX, TCropZone::Bottom},
      {nearLeft && betweenY, TCropZone::Left},
      {nearRight && betweenY, TCropZone::Right},
  };
  for (const auto& test : order) {
    if (test.Hit) {
      zone = test.Zone;
      return true;
    }
  }
  return false;
}

// 100% zoom gives 3, 50% gives 6, and 400% gives 0.75, which rounds to 1. Zoom values of 0 or
// below count as 1, giving 300.
int CropZoneMargin(int zoomPercent) { return RoundHalfEven(300.0 / std::max(1, zoomPercent)); }

// A DPI below 1 (unknown) falls back to 96.
double TCropState::DotsPerInch(bool horizontal) const {
  const int dpi = horizontal ? horzDPI_ : vertDPI_;
  return dpi >= 1 ? dpi : kDefaultDPI;
}

// Stored values are hundredths of the unit. In centimetres at 96 dpi, stored 254 (2.54 cm) gives
// 254 * 96 / 254 = 96 pixels.
int TCropState::ToPixels(double stored, bool horizontal) const {
  if (units_ == kCropPixels) return RoundHalfEven(stored);
  return RoundHalfEven(stored * DotsPerInch(horizontal) / HundredthsPerInch(units_));
}

// The result is rounded to hundredths of the unit. For example, 96 pixels at 96 dpi in millimetres
// gives 2540 / 100 = 25.40.
double TCropState::ToUnit(int pixels, bool horizontal) const {
  if (units_ == kCropPixels) return pixels;
  return RoundHalfEven(pixels / DotsPerInch(horizontal) * HundredthsPerInch(units_)) / 100.0;
}

// Used to accept or reject a dragged frame: it must lie inside the picture and have both sides at
// least kCropMinSide.
bool TCropState::Fits(const TRect& r) const {
  return r.Left >= 0 && r.Top >= 0 && r.Right <= pictureW_ && r.Bottom <= pictureH_ &&
         r.Width() >= kCropMinSide && r.Height() >= kCropMinSide;
}

void TCropState::MoveInside(int dx, int dy) {
  // Clamped against the far edge first, then the near one (well defined even for a frame
  // that does not fit, which then sits at the near edge).
  dx = std::max(-rect_.Left, std::min(dx, pictureW_ - rect_.Right));
  // dx is confined to [-Left, pictureW - Right]. With Left 10, Right 90, picture width 100 and dx
  // 30, dx becomes 10.
  dy = std::max(-rect_.Top, std::min(dy, pictureH_ - rect_.Bottom));
  rect_.Left += dx;
  rect_.Right += dx;
  rect_.Top += dy;
  rect_.Bottom += dy;
}

// The size is clamped to the picture first, so the position clamp always has a valid range. A
// centre near an edge is pushed inwards: w=50 with centre 10 gives Left -15, clamped to 0.
void TCropState::PlaceCentred(int w, int h, int centreX, int centreY) {
  w = std::clamp(w, 0, pictureW_);
  h = std::clamp(h, 0, pictureH_);
  rect_.Left = std::clamp(centreX - w / 2, 0, pictureW_ - w);
  rect_.Top = std::clamp(centreY - h / 2, 0, pictureH_ - h);
  rect_.Right = rect_.Left + w;
  rect_.Bottom = rect_.Top + h;
}

// The memory's width and height are percentages of the picture when a preset is active and pixels
// when free; Remembered writes them the same way. With a preset, 50% of 1000x800 gives 500x400.
// The frame is centred, then SetCropAspect reshapes it.
void TCropState::BeginCrop(int pictureW, int pictureH, int horzDPI, int vertDPI,
                           const TCropMemory& memory) {
  pictureW_ = std::max(pictureW, 0);
  pictureH_ = std::max(pictureH, 0);
  horzDPI_ = horzDPI;
  vertDPI_ = vertDPI;
  const int aspect =
      memory.CropAspect >= 0 && memory.CropAspect < kCropAspectCount ? memory.CropAspect : 0;
  int w, h;
  if (aspect != 0) {
    w = RoundHalfEven(pictureW_ * (memory.CropWidth / 100.0));
    h = RoundHalfEven(pictureH_ * (memory.CropHeight / 100.0));
    // A preset that matches the picture's own shape would frame the whole picture.
    const float q = aspect >= 2 ? CropAspectRatio(aspect, pictureW_, pictureH_) : 0.0f;
    if (q > 0 && pictureH_ > 0 &&
        std::fabs(static_cast<double>(q) - static_cast<double>(pictureW_) / pictureH_) <= 0.01) {
      w = RoundHalfEven(0.9 * w);
      h = RoundHalfEven(0.9 * h);
    }
  } else {
    w = std::min(memory.CropWidth, pictureW_);
    h = std::min(memory.CropHeight, pictureH_);
    // In free mode, a remembered frame that covers the whole picture is halved so the frame stays
    // visible inside it.
    if (w == pictureW_ && h == pictureH_) {
      w /= 2;
      h /= 2;
    }
  }
  w = std::clamp(w, 0, pictureW_);
  h = std::clamp(h, 0, pictureH_);
  rect_ = TRect{(pictureW_ - w) / 2, (pictureH_ - h) / 2, 0, 0};
  rect_.Right = rect_.Left + w;
  rect_.Bottom = rect_.Top + h;
  SetCropAspect(aspect);
}

// The frame's longer side becomes the preset's long side, capped by the picture, and the other
// side is derived from it. With q=1.5 and a 400x300 frame in a 1000x800 picture, the new size is
// 400x267 (400 / 1.5 = 266.67). The frame is then recentred on its old centre. The free preset
// only resynchronises the stored size.
void TCropState::SetCropAspect(int k) {
  aspect_ = k >= 0 && k < kCropAspectCount ? k : 0;
  const float q = Ratio();
  if (q <= 0) {
    SyncStored();
    return;
  }
  const int longer = std::max(rect_.Width(), rect_.Height());
  int b, c;  // height, width
  if (q > 1) {
    c = std::min(longer, pictureW_);
    b = RoundHalfEven(c / static_cast<double>(q));
  } else {
    b = std::min(longer, pictureH_);
    c = RoundHalfEven(b * static_cast<double>(q));
  }
  if (b > pictureH_) {
    b = pictureH_;
    c = RoundHalfEven(b * static_cast<double>(q));
  }
  if (c > pictureW_) {
    c = pictureW_;
    b = RoundHalfEven(c / static_cast<double>(q));
  }
  // The old centre is kept, but the left and top edges stop at 0; MoveInside then handles overflow
  // on the other two sides.
  const int top = std::max(0, (rect_.Top + rect_.Bottom) / 2 - b / 2);
  const int left = std::max(0, (rect_.Left + rect_.Right) / 2 - c / 2);
  rect_ = TRect{left, top, left + c, top + b};
  MoveInside(0, 0);  // back inside where it sticks out on the right or bottom
  SyncStored();
}

// A unit outside the known range falls back to pixels.
void TCropState::SetCropUnits(int unit) {
  units_ = unit >= kCropPixels && unit <= kCropMm ? unit : kCropPixels;
  SyncStored();
}

// In a unit, the stored size is the displayed value times 100, already rounded to hundredths, so
// the edit fields and the frame agree.
void TCropState::SyncStored() {
  storedW_ = units_ == kCropPixels ? rect_.Width() : RoundHalfEven(DisplayWidth() * 100);
  storedH_ = units_ == kCropPixels ? rect_.Height() : RoundHalfEven(DisplayHeight() * 100);
}

// Converts the stored size to pixels and shrinks it to fit the picture. With a preset, both sides
// scale by the same factor to keep the ratio. Free, only an oversized side is scaled: 1200x500 in
// 1000x800 gives t = 0.833 and a size of 1000x500. The frame is then grown to the minimum side and
// placed on its old centre.
void TCropState::SetSize() {
  const double q = Ratio();
  int w = ToPixels(storedW_, true);
  int h = ToPixels(storedH_, false);
  // Fit into the picture.
  if (w > pictureW_ || h > pictureH_) {
    const double t =
        std::min(static_cast<double>(pictureW_) / w, static_cast<double>(pictureH_) / h);
    if (q > 0 || w > pictureW_) w = RoundHalfEven(w * t);
    if (q > 0 || h > pictureH_) h = RoundHalfEven(h * t);
  }
  // At least 8 pixels a side (a zero side first takes the minimum, so the growth is finite).
  if (q > 0) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (w < kCropMinSide || h < kCropMinSide) {
      const double g =
          std::max(static_cast<double>(kCropMinSide) / w, static_cast<double>(kCropMinSide) / h);
      w = RoundHalfEven(w * g);
      h = RoundHalfEven(h * g);
    }
  } else {
    w = std::max(w, kCropMinSide);
    h = std::max(h, kCropMinSide);
  }
  PlaceCentred(w, h, (rect_.Left + rect_.Right) / 2, (rect_.Top + rect_.Bottom) / 2);
}

// Values that are not positive, including NaN, are ignored. In inches, 2.5 is stored as 250. With
// a preset, the height follows as width / q before SetSize applies the size.
void TCropState::SetCropWidth(double v) {
  if (!(v > 0)) return;
  storedW_ = units_ == kCropPixels ? v : v * 100;
  const double q = Ratio();
  if (q > 0) storedH_ = storedW_ / q;
  SetSize();
}

void TCropState::SetCropHeight(double v) {
  if (!(v > 0)) return;
  storedH_ = units_ == kCropPixels ? v : v * 100;
  const double q = Ratio();
  if (q > 0) storedW_ = storedH_ * q;
  SetSize();
}

// Returns whether the frame changed. A rejected drag leaves the frame and the stored size as they
// were.
bool TCropState::Drag(TCropZone zone, int dx, int dy) {
  const TRect old = rect_;
  if (zone == TCropZone::Inside) {
    MoveInside(dx, dy);
    SyncStored();
    return !(rect_ == old);
  }
  const double q = Ratio();
  TRect r = rect_;
  int shiftX = 0, shiftY = 0;  // the centring move after an aspect-kept side drag
  switch (zone) {
    case TCropZone::TopLeft:
    case TCropZone::BottomRight:
    case TCropZone::TopRight:
    case TCropZone::BottomLeft: {
      const bool sameSigns = zone == TCropZone::TopLeft || zone == TCropZone::BottomRight;
      // A corner drag only counts when its motion lies along that corner's diagonal. TopLeft and
      // BottomRight need dx and dy of equal sign; the other two corners need opposite signs. Zero
      // motion counts for every corner.
      const bool counts = sameSigns ? ((dx <= 0 && dy <= 0) || (dx >= 0 && dy >= 0))
                                    : ((dx >= 0 && dy <= 0) || (dx <= 0 && dy >= 0));
      if (!counts) return false;
      const bool left = zone == TCropZone::TopLeft || zone == TCropZone::BottomLeft;
      const bool top = zone == TCropZone::TopLeft || zone == TCropZone::TopRight;
      (left ? r.Left : r.Right) += dx;
      (top ? r.Top : r.Bottom) += dy;
      // The side opposite the dragged corner stays put. Portrait or square ratios derive the width
      // from the height, and landscape ratios derive the height from the width.
      if (q > 0 && q <= 1) {
        const int w = RoundHalfEven(r.Height() * q);
        if (left)
          r.Left = r.Right - w;
        else
          r.Right = r.Left + w;
      } else if (q > 1) {
        const int h = RoundHalfEven(r.Width() / q);
        if (top)
          r.Top = r.Bottom - h;
        else
          r.Bottom = r.Top + h;
      }
      break;
    }
    case TCropZone::Top:
    case TCropZone::Bottom: {
      if (dy == 0) return false;
      (zone == TCropZone::Top ? r.Top : r.Bottom) += dy;
      if (q > 0) {
        // With q=1.5, a Top drag to height 200 on a width of 280 gives change 20. Left moves out
        // by 20 and shiftX 10 moves the frame right, so the widening is split 10/10. A Bottom drag
        // widens Right and shifts left instead.
        const int change = RoundHalfEven(r.Height() * q) - r.Width();
        if (zone == TCropZone::Top) {
          r.Left -= change;
          shiftX = change / 2;
        } else {
          r.Right += change;
          shiftX = -(change / 2);
        }
      }
      break;
    }
    case TCropZone::Left:
    case TCropZone::Right: {
      if (dx == 0) return false;
      (zone == TCropZone::Left ? r.Left : r.Right) += dx;
      if (q > 0) {
        // Left and right drags both grow the frame upwards, then shift it down by half the change
        // to centre it again.
        const int change = RoundHalfEven(r.Width() / q) - r.Height();
        r.Top -= change;
        shiftY = change / 2;
      }
      break;
    }
    case TCropZone::Inside:
      break;
  }
  // The side test rejects 7 pixels or fewer. The centring shift goes through MoveInside, so near
  // an edge it may be clamped short of centre.
  if (!Fits(r) || r.Width() <= 7 || r.Height() <= 7) return false;
  rect_ = r;
  MoveInside(shiftX, shiftY);
  SyncStored();
  return !(rect_ == old);
}

// Landscape ratios, and a square ratio in a picture no wider than it is tall, span the full width;
// other ratios span the full height. SetCropAspect then derives the other side and recentres. A
// free frame is left alone.
void TCropState::StretchToPicture() {
  const float q = Ratio();
  if (q <= 0) return;
  const bool fullWidth = q > 1 || (q == 1 && pictureW_ <= pictureH_);
  if (fullWidth) {
    rect_.Left = 0;
    rect_.Right = pictureW_;
  } else {
    rect_.Top = 0;
    rect_.Bottom = pictureH_;
  }
  SetCropAspect(aspect_);
}

double TCropState::DisplayWidth() const { return ToUnit(rect_.Width(), true); }
double TCropState::DisplayHeight() const { return ToUnit(rect_.Height(), false); }

// Pixels are shown without decimals, inches with two decimals, and centimetres and millimetres
// with one.
std::string TCropState::DisplayText(double value) const {
  char text[64];
  if (units_ == kCropPixels) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else if (units_ == kCropInches) {
    std::snprintf(text, sizeof text, "%.2f", value);
  } else {
    std::snprintf(text, sizeof text, "%.1f", value);
  }
  return text;
}

// The frame is clipped to the source before copying, so a frame that no longer fits the bitmap
// still yields whole rows.
TBitmap TCropState::ApplyCrop(const TBitmap& source) const {
  const TRect r = ClipRect(rect_, source);
  TBitmap out(r.Width(), r.Height());
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(r.Width());
  for (int y = 0; y < r.Height(); ++y) {
    std::memcpy(out.ScanLine(y), source.ScanLine(r.Top + y) + 3 * static_cast<std::size_t>(r.Left),
                rowBytes);
  }
  return out;
}

// With a preset, the size is saved as percentages of the picture, so 500x400 in 1000x800 saves 50
// and 50. A free frame, or an empty picture, saves pixels.
TCropMemory TCropState::Remembered() const {
  TCropMemory m;
  m.CropAspect = aspect_;
  if (aspect_ != 0 && pictureW_ > 0 && pictureH_ > 0) {
    m.CropWidth = RoundHalfEven(100.0 * rect_.Width() / pictureW_);
    m.CropHeight = RoundHalfEven(100.0 * rect_.Height() / pictureH_);
  } else {
    m.CropWidth = rect_.Width();
    m.CropHeight = rect_.Height();
  }
  return m;
}

// --- Red eyes -----------------------------------------------------------------------------

void RedEyePixel(std::uint8_t* p) {
  // p[2] is read as red, and each threshold is a share of the red value. For B=40, G=40, R=200,
  // f=88; the dark-pixel test fails (88 is not below 20), and 88 is at most 0.67*200=134, so all
  // three bytes become round(0.49*88)=43. Brighter pixels become grey at f, have only red lowered
  // to 0.9r, or stay as they are.
  const int r = p[2];
  // Brightness in extended precision, not through the luma tables.
  const int f = static_cast<int>(std::nearbyint(0.299L * r + 0.587L * p[1] + 0.114L * p[0]));
  const auto share = [r](long double k) { return static_cast<int>(std::nearbyint(k * r)); };
  if (f < 20 && f >= share(0.68L)) return;  // dark pixels stay
  if (f <= share(0.67L)) {
    const auto grey = static_cast<std::uint8_t>(std::nearbyint(0.49L * f));
    p[0] = p[1] = p[2] = grey;
  } else if (f <= share(0.76L)) {
    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(f);
  } else if (f <= share(0.86L)) {
    p[2] = static_cast<std::uint8_t>(share(0.9L));
  }
}

// Both bitmaps are held by reference and must outlive the list. A size mismatch throws at
// construction, so the later per-row copies stay within the result.
TRedEyeList::TRedEyeList(const TBitmap& source, TBitmap& result)
    : source_(source), result_(result) {
  if (source.Width() != result.Width() || source.Height() != result.Height()) {
    throw std::invalid_argument("Red eyes: source and result differ in size");
  }
}

// The eye's square is 2R+1 pixels on a side, centred on the eye and clipped to the source.
TRect TRedEyeList::Square(const TRedEye& eye) const {
  return ClipRect(TRect{eye.X - eye.R, eye.Y - eye.R, eye.X + eye.R + 1, eye.Y + eye.R + 1},
                  source_);
}

// Points outside the picture are refused. The last listed eye within 2r of the point (squared
// distance at most 4r²) is restored to the source and replaced; otherwise a new eye is appended.
// With r=10, an eye 15 pixels away is replaced, since 225 ≤ 400. The new eye is swapped to the
// back so SetRedEyeRadius acts on it.
bool TRedEyeList::AddRedEye(int x, int y, int radius) {
  if (x < 0 || y < 0 || x >= source_.Width() || y >= source_.Height()) return false;
  const int r = std::clamp(radius, kRedEyeMinRadius, kRedEyeMaxRadius);
  int slot = -1;
  for (std::size_t i = 0; i < eyes_.size(); ++i) {
    const std::int64_t dx = eyes_[i].X - x, dy = eyes_[i].Y - y;
    if (dx * dx + dy * dy <= 4LL * r * r) slot = static_cast<int>(i);
  }
  if (slot >= 0) {
    RemoveRedEye(slot);
  } else {
    eyes_.emplace_back();
    slot = static_cast<int>(eyes_.size()) - 1;
  }
  eyes_[static_cast<std::size_t>(slot)] = TRedEye{x, y, r};
  std::swap(eyes_[static_cast<std::size_t>(slot)], eyes_.back());
  CorrectRedEye(static_cast<int>(eyes_.size()) - 1);
  return true;
}

// Only the most recent eye can be resized, and only while its centre lies in the half-open view
// rectangle. Its old square is restored before the new radius is applied.
bool TRedEyeList::SetRedEyeRadius(int radius, const TRect& view) {
  if (eyes_.empty()) return false;
  TRedEye& eye = eyes_.back();
  if (eye.X < view.Left || eye.X >= view.Right || eye.Y < view.Top || eye.Y >= view.Bottom) {
    return false;
  }
  const int last = static_cast<int>(eyes_.size()) - 1;
  RemoveRedEye(last);
  eye.R = std::clamp(radius, kRedEyeMinRadius, kRedEyeMaxRadius);
  CorrectRedEye(last);
  return true;
}

// Copies the source over the eye's square in the result; at() throws on an invalid index.
void TRedEyeList::RemoveRedEye(int i) {
  const TRect sq = Square(eyes_.at(static_cast<std::size_t>(i)));
  const std::size_t bytes = 3 * static_cast<std::size_t>(sq.Width());
  for (int y = sq.Top; y < sq.Bottom; ++y) {
    const std::size_t offset = 3 * static_cast<std::size_t>(sq.Left);
    std::memcpy(result_.ScanLine(y) + offset, source_.ScanLine(y) + offset, bytes);
  }
}

// The remaining eyes are corrected again because the restored square may have erased parts of
// neighbouring corrections.
void TRedEyeList::DeleteRedEye(int i) {
  RemoveRedEye(i);
  eyes_.erase(eyes_.begin() + i);
  for (int k = 0; k < static_cast<int>(eyes_.size()); ++k) CorrectRedEye(k);
}

// The square is reset from the source before RedEyePixel runs, so correcting an eye twice does not
// compound. With R=3 the square is 7x7, and a pixel 3 pixels from the centre along an axis stays
// uncorrected, since 9 < 9 is false.
void TRedEyeList::CorrectRedEye(int i) {
  const TRedEye& eye = eyes_.at(static_cast<std::size_t>(i));
  const TRect sq = Square(eye);
  const std::int64_t r2 = static_cast<std::int64_t>(eye.R) * eye.R;
  for (int y = sq.Top; y < sq.Bottom; ++y) {
    const std::uint8_t* s = source_.ScanLine(y) + 3 * static_cast<std::size_t>(sq.Left);
    std::uint8_t* d = result_.ScanLine(y) + 3 * static_cast<std::size_t>(sq.Left);
    const std::int64_t dy = y - eye.Y;
    for (int x = sq.Left; x < sq.Right; ++x, s += 3, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      const std::int64_t dx = x - eye.X;
      if (dx * dx + dy * dy < r2) RedEyePixel(d);  // strictly inside the circle
    }
  }
}

}  // namespace qvl
