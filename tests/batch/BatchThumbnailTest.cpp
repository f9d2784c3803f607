// The batch thumbnail: the empty state, the fit rule, the frame, the background and the reduced
// path for large pictures, checked pixel by pixel.
#include "batch/BatchThumbnail.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestPictures.h"

namespace qvl {
namespace {

std::uint32_t ColorAt(const TBitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  return static_cast<std::uint32_t>(p[2]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[0]) << 16;
}

bool Inside(const TRect& r, int x, int y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

TEST(FitIntoBoxTest, Table) {
  struct {
    int W, H;
    TRect Expected;
  } const cases[] = {
      {100, 50, {0, 7, 28, 21}},   // wider: scaled by the box width
      {50, 100, {7, 0, 21, 28}},   // higher: by the box height
      {28, 28, {0, 0, 28, 28}},    // fits exactly
      {10, 5, {9, 11, 19, 16}},    // smaller: kept, centred with halves rounded down
      {5000, 1, {0, 13, 28, 14}},  // never thinner than one pixel
      {40, 40, {0, 0, 28, 28}},    // square: by the height
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    EXPECT_EQ(FitIntoBox(c.W, c.H, 28, 28), c.Expected);
  }
}

TEST(DrawBatchThumbnailTest, EmptyStateIsAWhiteRectangle) {
  TBitmap thumbnail = test::MakeFlat(30, 30, 0x123456);
  const TRect rect = DrawBatchThumbnail(thumbnail, nullptr);
  EXPECT_EQ(rect, (TRect{3, 8, 28, 24}));
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      EXPECT_EQ(ColorAt(thumbnail, x, y), Inside(rect, x, y) ? 0xFFFFFFu : 0x123456u)
          << x << "," << y;
    }
  }
}

// A picture whose left half is red and right half blue, so a wrong sampling shows.
TBitmap TwoHalves(int width, int height) {
  TBitmap picture = test::MakeFlat(width, height, 0x0000FF);
  for (int y = 0; y < height; ++y) {
    for (int x = width / 2; x < width; ++x) {
      std::uint8_t* p = picture.ScanLine(y) + 3 * x;
      p[0] = 0xFF;
      p[1] = p[2] = 0;
    }
  }
  return picture;
}

void ExpectFramedPicture(const TBitmap& thumbnail, const TRect& framed) {
  const TRect inner{framed.Left + 1, framed.Top + 1, framed.Right - 1, framed.Bottom - 1};
  const int middle = (inner.Left + inner.Right) / 2;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      std::uint32_t expected = 0xF0F0F0;  // button face
      if (Inside(inner, x, y)) {
        expected = x < middle ? 0x0000FF : 0xFF0000;
      } else if (Inside(framed, x, y)) {
        expected = 0xFFFFFF;
      }
      EXPECT_EQ(ColorAt(thumbnail, x, y), expected) << x << "," << y;
    }
  }
}

TEST(DrawBatchThumbnailTest, PictureFittedCentredAndFramed) {
  for (const auto order : {TBitmap::RowOrder::TopDown, TBitmap::RowOrder::BottomUp}) {
    SCOPED_TRACE(order == TBitmap::RowOrder::TopDown ? "top-down" : "bottom-up");
    TBitmap picture = TwoHalves(100, 50);
    TBitmap source(100, 50, order);
    CopyPixels(picture, source);
    TBitmap thumbnail;
    const TRect framed = DrawBatchThumbnail(thumbnail, &source);
    EXPECT_EQ(thumbnail.Width(), 30);
    // Fitted to 28 x 14 at (0, 7), moved by one pixel, grown by one for the frame.
    EXPECT_EQ(framed, (TRect{0, 7, 30, 23}));
    ExpectFramedPicture(thumbnail, framed);
  }
}

TEST(DrawBatchThumbnailTest, LargePictureGoesThroughTheReducedCopy) {
  const TBitmap picture = TwoHalves(3000, 1200);
  TBitmap thumbnail;
  const TRect framed = DrawBatchThumbnail(thumbnail, &picture);
  EXPECT_EQ(framed, (TRect{0, 8, 30, 21}));  // 28 x 11 at (0, 8), moved and grown
  ExpectFramedPicture(thumbnail, framed);
}

TEST(DrawBatchThumbnailTest, SmallPictureKeepsItsSize) {
  const TBitmap picture = TwoHalves(8, 4);
  TBitmap thumbnail;
  const TRect framed = DrawBatchThumbnail(thumbnail, &picture);
  EXPECT_EQ(framed, (TRect{10, 12, 20, 18}));
  ExpectFramedPicture(thumbnail, framed);
}

}  // namespace
}  // namespace qvl
