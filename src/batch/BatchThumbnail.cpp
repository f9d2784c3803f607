/*
 * Draws the batch window's thumbnail into a fixed-size bitmap with three bytes per pixel.
 * FitIntoBox places the picture, the result is shifted one pixel in, and StretchDraw copies it
 * with nearest sampling, sometimes through a sixteenth-size intermediate. FrameRect then outlines
 * it. The returned rectangle tells the caller which area was drawn.
 */
#include "batch/BatchThumbnail.h"

#include <algorithm>
#include <cstring>

namespace qvl {

namespace {

constexpr int kBoxSize = 28;
constexpr int kReduction = 16;
constexpr std::uint32_t kButtonFace = 0xF0F0F0;  // 0x00BBGGRR
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The rectangle is clipped to the bitmap first. Each pixel gets three bytes, blue first, taken
// from a 0x00BBGGRR color.
void FillRect(TBitmap& bitmap, const TRect& rect, std::uint32_t color) {
  const TRect r = ClipRect(rect, bitmap);
  for (int y = r.Top; y < r.Bottom; ++y) {
    for (int x = r.Left; x < r.Right; ++x) {
      std::uint8_t* p = PixelAddr(bitmap, x, y);
      p[0] = static_cast<std::uint8_t>(color >> 16);
      p[1] = static_cast<std::uint8_t>(color >> 8);
      p[2] = static_cast<std::uint8_t>(color);
    }
  }
}

// A one-pixel line along the inside of `rect`.
void FrameRect(TBitmap& bitmap, const TRect& rect, std::uint32_t color) {
  FillRect(bitmap, {rect.Left, rect.Top, rect.Right, rect.Top + 1}, color);
  FillRect(bitmap, {rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, color);
  FillRect(bitmap, {rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, color);
  FillRect(bitmap, {rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, color);
}

// Nearest-sample stretch of the whole of `src` onto `rect` of `dst`.
void StretchDraw(const TBitmap& src, TBitmap& dst, const TRect& rect) {
  // Source coordinates round down. With 28 output columns from 64 source columns, the last column
  // reads 27 * 64 / 28 = 61.
  const int w = rect.Width(), h = rect.Height();
  for (int y = 0; y < h; ++y) {
    const int sy = static_cast<int>(static_cast<long long>(y) * src.Height() / h);
    const std::uint8_t* in = src.ScanLine(sy);
    std::uint8_t* out = PixelAddr(dst, rect.Left, rect.Top + y);
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(static_cast<long long>(x) * src.Width() / w);
      std::memcpy(out + 3 * x, in + 3 * sx, 3);
    }
  }
}

}  // namespace

TRect FitIntoBox(int width, int height, int boxW, int boxH) {
  int w = width, h = height;
  // 100 x 50 into 28 x 28 gives 28 x 14 at {0, 7, 28, 21}. A square picture takes the height
  // branch.
  if (width > boxW || height > boxH) {
    if (width > height) {
      w = boxW;
      h = std::max(1, static_cast<int>(static_cast<long long>(height) * boxW / width));
    } else {
      h = boxH;
      w = std::max(1, static_cast<int>(static_cast<long long>(width) * boxH / height));
    }
  }
  const int left = (boxW - w) / 2, top = (boxH - h) / 2;
  return {left, top, left + w, top + h};
}

TRect DrawBatchThumbnail(TBitmap& thumbnail, const TBitmap* picture) {
  if (thumbnail.Width() != kThumbnailSize || thumbnail.Height() != kThumbnailSize) {
    thumbnail = TBitmap(kThumbnailSize, kThumbnailSize);
  }
  // The empty state leaves the rest of the bitmap as it is and draws no frame.
  if (picture == nullptr || picture->Empty()) {
    const TRect empty{3, 8, 28, 24};
    FillRect(thumbnail, empty, kWhite);
    return empty;
  }
  FillRect(thumbnail, {0, 0, kThumbnailSize, kThumbnailSize}, kButtonFace);
  TRect rect = FitIntoBox(picture->Width(), picture->Height(), kBoxSize, kBoxSize);
  // The shift leaves a one-pixel margin for the frame, which then spans 0 to 30 when the picture
  // fills the box.
  rect = {rect.Left + 1, rect.Top + 1, rect.Right + 1, rect.Bottom + 1};
  // A 1024 x 512 picture fits as 28 x 14, and 1024 > 16 * 28, so it is first reduced to 64 x 32.
  if (picture->Width() > kReduction * rect.Width() ||
      picture->Height() > kReduction * rect.Height()) {
    TBitmap reduced(
        std::max(1, RoundHalfEven(picture->Width() / static_cast<double>(kReduction))),
        std::max(1, RoundHalfEven(picture->Height() / static_cast<double>(kReduction))));
    StretchDraw(*picture, reduced, {0, 0, reduced.Width(), reduced.Height()});
    StretchDraw(reduced, thumbnail, rect);
  } else {
    StretchDraw(*picture, thumbnail, rect);
  }
  const TRect framed{rect.Left - 1, rect.Top - 1, rect.Right + 1, rect.Bottom + 1};
  FrameRect(thumbnail, framed, kWhite);
  return framed;
}

}  // namespace qvl
