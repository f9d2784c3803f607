// Bitmap: luma and factor tables, rounding, and the basic bitmap routines.
#include "imaging/Bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/BitmapAssert.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::MakeFlat;
using test::MakeNoise;
using test::MakePhotoLike;
// Most tests run bottom-up bitmaps beside top-down ones, and comparisons go through ScanLine and
// PixelAddr by logical row, so a routine that mishandles the row order shows up as a mismatch.
constexpr auto kBottomUp = TBitmap::RowOrder::BottomUp;

// Ties go to the even neighbour: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2, and 76.5 gives 76 rather
// than 77. The case 2.4999 shows that only exact halves count as ties.
TEST(BitmapRounding, HalvesGoToEven) {
  const struct {
    double v;
    int expected;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {76.5, 76}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(RoundHalfEven(c.v), c.expected);
  }
}

TEST(BitmapRounding, RoundRatioIsExact) {
  const struct {
    std::int64_t num, den, expected;
  } cases[] = {{5, 2, 2},     {7, 2, 4},     {-5, 2, -2},     {-7, 2, -4}, {150, 100, 2},
               {250, 100, 2}, {251, 100, 3}, {-251, 100, -3}, {1, 3, 0},   {2, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
    EXPECT_EQ(RoundRatio(c.num, c.den), c.expected);
  }
}

TEST(BitmapLuma, PrimaryColoursAndWhite) {
  const TLumaTables& t = LumaTables();
  const struct {
    std::uint8_t b, g, r;
    int luma;
  } cases[] = {
      {255, 255, 255, 255}, {0, 0, 255, 76}, {0, 255, 0, 150}, {255, 0, 0, 29}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    // Pixels are stored blue, green, red. Full red gives round(255 × 0.299) = 76, full green 150
    // and full blue 29, and these three sum to 255, so white stays 255.
    const std::uint8_t p[3] = {c.b, c.g, c.r};
    EXPECT_EQ(PixelLuma(t, p), c.luma);
  }
}

// The weights are float constants widened to double before the product, so the expected values
// carry the same float rounding as the tables, and the integer tables must hold exactly the same
// numbers.
TEST(BitmapLuma, TablesMatchWeightsAndIntegerCopies) {
  const TLumaTables& t = LumaTables();
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(t.R[v], std::nearbyint(v * static_cast<double>(0.299f)));
    EXPECT_EQ(t.G[v], std::nearbyint(v * static_cast<double>(0.587f)));
    EXPECT_EQ(t.B[v], std::nearbyint(v * static_cast<double>(0.114f)));
    EXPECT_EQ(t.IntR[v], t.R[v]);
    EXPECT_EQ(t.IntG[v], t.G[v]);
    EXPECT_EQ(t.IntB[v], t.B[v]);
  }
}

// The expected rows trace a grid that coarsens as the factor grows. It steps by 0.01 up to row 200
// (factor 2), by 0.1 up to 280 (10), by 1 up to 290 (20), by 5 up to 296 (50) and by 10 up to 301
// (100), then 127 sits at 302 and 255 at 303. An off-grid factor takes the row at or below it, as
// 2.05 gives 200 and 112 gives 301. Anything past 255 clamps to 303, and negatives clamp to 0.
TEST(BitmapFactor, RowsForFactors) {
  const struct {
    double f;
    int row;
  } cases[] = {{0.0, 0},     {1.0, 100},  {2.0, 200},  {2.05, 200},  {2.1, 201},   {3.0, 210},
               {10.0, 280},  {10.5, 280}, {11.0, 281}, {20.0, 290},  {22.5, 290},  {25.0, 291},
               {50.0, 296},  {55.0, 296}, {60.0, 297}, {100.0, 301}, {112.0, 301}, {127.0, 302},
               {255.0, 303}, {1e9, 303},  {-1.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(FactorRow(c.f), c.row);
  }
}

TEST(BitmapFactor, ChosenRowHoldsThatFactor) {
  // For factors on the table's grid the chosen row's factor is the factor itself.
  for (const double f : {0.37, 1.0, 1.99, 2.5, 7.3, 15.0, 35.0, 80.0, 127.0, 255.0}) {
    SCOPED_TRACE(f);
    // The tolerance only absorbs floating error in the grid value; a row one step off would miss
    // by at least 0.01.
    EXPECT_NEAR(FactorOfRow(FactorRow(f)), f, 1e-9);
  }
}

TEST(BitmapFactor, EntriesAreFixedPointProducts) {
  // Each entry is v × 256 × factor, a fixed-point product with eight fraction bits, and
  // ApplyFactor shifts that back and caps it at 255. Row 100 holds factor 1, so 200 stores 51200
  // and comes back as 200; row 50 holds 0.5.
  EXPECT_EQ(FactorTableRow(100)[200], 51200);
  EXPECT_EQ(ApplyFactor(FactorTableRow(100), 200), 200);
  EXPECT_EQ(FactorTableRow(210)[10], 7680);               // 10 * 256 * 3
  EXPECT_EQ(ApplyFactor(FactorTableRow(210), 100), 255);  // 300 saturates
  EXPECT_EQ(ApplyFactor(FactorTableRow(50), 201), 100);   // 100.5 truncates by the shift
  EXPECT_EQ(FactorTableRow(303)[255], 255 * 256 * 255);
  for (int row = 0; row < kFactorRows; ++row) {
    SCOPED_TRACE(row);
    const std::int32_t* entries = FactorTableRow(row);
    // Every 17th value from 0 to 255 samples each row without checking every entry.
    for (int v = 0; v < 256; v += 17) {
      EXPECT_EQ(entries[v], std::nearbyint(v * 256.0 * FactorOfRow(row)));
    }
  }
}

// CloneEmpty keeps the source's size and row order, while NewBitmap24 keeps the size but comes out
// top-down here. Both start white, which is checked against a flat 0xFFFFFF.
TEST(BitmapBitmaps, NewBitmapsAreWhiteAndSized) {
  const TBitmap src = MakeNoise(35, 39, 3, kBottomUp);
  const TBitmap clone = CloneEmpty(src);
  EXPECT_EQ(clone.Width(), 35);
  EXPECT_EQ(clone.Height(), 39);
  EXPECT_EQ(clone.Order(), kBottomUp);
  EXPECT_TRUE(test::SameBitmap(clone, MakeFlat(35, 39, 0xFFFFFF)));
  const TBitmap fresh = NewBitmap24(src);
  EXPECT_EQ(fresh.Order(), TBitmap::RowOrder::TopDown);
  EXPECT_TRUE(test::SameBitmap(fresh, MakeFlat(35, 39, 0xFFFFFF)));

  TBitmap mutableSrc = src.Clone();
  // The expected size counts right and bottom inclusively: columns 2 to 11 make 10 and rows 3 to 7
  // make 5. A right edge left of the left edge throws.
  const TBitmap forRect = NewBitmapForRect(DescribeBitmap(mutableSrc), TRect{2, 3, 11, 7});
  EXPECT_EQ(forRect.Width(), 10);
  EXPECT_EQ(forRect.Height(), 5);
  EXPECT_THROW(NewBitmapForRect(DescribeBitmap(mutableSrc), TRect{5, 0, 2, 0}),
               std::invalid_argument);
}

TEST(BitmapBitmaps, UnfilledBitmapsAreSizedWithWhiteRowPadding) {
  // Memory a picture just left, so that a fill would show.
  { TBitmap dirty = MakeNoise(37, 41, 9); }
  const TBitmap bitmap = TBitmap::Unfilled(37, 41, kBottomUp);
  EXPECT_EQ(bitmap.Width(), 37);
  EXPECT_EQ(bitmap.Height(), 41);
  EXPECT_EQ(bitmap.Order(), kBottomUp);
  EXPECT_EQ(bitmap.Stride(), RowBytes24(37));
  for (int y = 0; y < 41; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    // Only the padding after each row's 37 × 3 = 111 pixel bytes is expected white; the pixels
    // themselves are left unwritten.
    for (int i = 37 * 3; i < bitmap.Stride(); ++i) EXPECT_EQ(row[i], 0xFF) << "row " << y;
  }
}

TEST(BitmapBitmaps, DiscardedRowsLoseTheirMemoryAndOtherRowsKeepTheirPixels) {
  for (const TBitmap::RowOrder order : {TBitmap::RowOrder::TopDown, kBottomUp}) {
    SCOPED_TRACE(order == kBottomUp ? "bottom-up" : "top-down");
    // A width of 1001 makes each row about 3 KB, so a 100-row band spans many whole memory pages.
    const TBitmap original = MakeNoise(1001, 300, 4, order);
    TBitmap bitmap = original.Clone();
    // This drops rows 100 to 199. The next call asks for 290 to 339 and drops only 290 to 299, and
    // a zero count with a negative start changes nothing.
    bitmap.DiscardRows(100, 100);
    bitmap.DiscardRows(290, 50);  // clipped to the last rows
    bitmap.DiscardRows(-5, 0);
    const std::size_t rowBytes = 3 * 1001;
    for (int y = 0; y < 300; ++y) {
      const bool kept = y < 100 || (y >= 200 && y < 290);
      if (!kept) continue;
      ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), original.ScanLine(y), rowBytes), 0) << y;
    }
    // Rows well inside the discarded band lie on whole pages, which read as zero now.
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    // Row 150 lies mid-band, away from the pages shared with the kept rows 99 and 200, which is
    // why only this row is checked for zeros.
    EXPECT_EQ(std::memcmp(bitmap.ScanLine(150), zeros.data(), rowBytes), 0);
  }
}

TEST(BitmapBitmaps, CopyPixelsAcrossRowOrders) {
  const TBitmap src = MakePhotoLike(41, 35, 7, kBottomUp);
  // The source is bottom-up and this destination comes from the plain constructor, so the copy
  // must match rows by position. A destination one column narrower throws.
  TBitmap dst(41, 35);
  CopyPixels(src, dst);
  EXPECT_TRUE(test::SameBitmap(dst, src));
  TBitmap wrong(40, 35);
  EXPECT_THROW(CopyPixels(src, wrong), std::invalid_argument);
}

// A clone holds the same pixels in its own memory; a move hands the memory over and leaves an
// empty bitmap behind.
TEST(BitmapBitmaps, CloneCopiesAndMoveHandsOver) {
  for (const auto order : {TBitmap::RowOrder::TopDown, kBottomUp}) {
    SCOPED_TRACE(order == kBottomUp ? "bottom-up" : "top-down");
    TBitmap original = MakeNoise(35, 39, 3, order);
    const TBitmap kept = original.Clone();
    EXPECT_EQ(kept.Order(), order);
    EXPECT_TRUE(test::SameBitmap(kept, original));
    // Different Bits pointers show that the clone owns separate memory.
    EXPECT_NE(kept.Bits(), original.Bits());

    const std::uint8_t* memory = original.Bits();
    TBitmap moved = std::move(original);
    // The moved-to bitmap keeps the very same buffer, so the move copies no pixels.
    EXPECT_EQ(moved.Bits(), memory);
    EXPECT_EQ(moved.Order(), order);
    EXPECT_TRUE(test::SameBitmap(moved, kept));
    EXPECT_TRUE(original.Empty());  // NOLINT(bugprone-use-after-move): the state is the point
    EXPECT_EQ(original.Width(), 0);
    EXPECT_EQ(original.Row0(), nullptr);

    // A move assignment onto a bitmap that already owns 5 × 5 pixels must replace them and leave
    // the source empty.
    TBitmap target(5, 5);
    target = std::move(moved);
    EXPECT_TRUE(test::SameBitmap(target, kept));
    EXPECT_TRUE(moved.Empty());  // NOLINT(bugprone-use-after-move)
  }
  // Cloning an empty bitmap gives an empty bitmap.
  EXPECT_TRUE(TBitmap().Clone().Empty());
}

TEST(BitmapBitmaps, ClipRectClampsEachSide) {
  const TBitmap b(20, 10);
  const struct {
    TRect in, out;
  } cases[] = {{{-5, -5, 30, 30}, {0, 0, 20, 10}},
               {{3, 4, 7, 8}, {3, 4, 7, 8}},
               {{25, 12, 40, 20}, {20, 10, 20, 10}},
               {{-9, -9, -1, -1}, {0, 0, 0, 0}}};
  // Each side clamps on its own to 0 to width or 0 to height. A rect wholly past the bottom right
  // collapses to the empty {20, 10, 20, 10}, and one wholly above and to the left collapses to all
  // zeros.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.Left << "," << c.in.Top);
    EXPECT_EQ(ClipRect(c.in, b), c.out);
  }
}

TEST(BitmapBitmaps, DarkenRectHalvesOnlyTheInsidePart) {
  for (const auto order : {TBitmap::RowOrder::TopDown, kBottomUp}) {
    const TBitmap original = MakeNoise(35, 39, 5, order);
    TBitmap b = original.Clone();
    // Here right and bottom are exclusive: the inside test is x < 10 and y >= 30, with the bottom
    // clipped at the last row, 38.
    const TRect rect{-4, 30, 10, 50};  // sticks out on the left and at the bottom
    DarkenRect(b, rect);
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) {
        const bool inside = x < 10 && y >= 30;
        for (int ch = 0; ch < 3; ++ch) {
          const int before = original.ScanLine(y)[3 * x + ch];
          // Darkening halves each channel with a right shift, so 255 becomes 127 and 1 becomes 0.
          ASSERT_EQ(PixelAddr(b, x, y)[ch], inside ? before >> 1 : before)
              << "x=" << x << " y=" << y;
        }
      }
    }
    TBitmap untouched = original.Clone();
    DarkenRect(untouched, TRect{8, 8, 8, 20});  // empty
    EXPECT_TRUE(test::SameBitmap(untouched, original));
  }
}

TEST(BitmapBitmaps, BlendIntoRoundsHalvesToEven) {
  // out = round(s + p/100 * (o - s)); the ties show the even rounding.
  const struct {
    int s, o, percent, expected;
  } cases[] = {{1, 2, 50, 2},    {3, 4, 50, 4},        {2, 3, 50, 2},      {0, 255, 100, 255},
               {10, 200, 0, 10}, {10, 200, -150, 200}, {200, 10, 30, 143}, {5, 6, 50, 6}};
  // BlendInto treats out's current bytes as o and src as s, so 0 percent gives src and 100 keeps
  // out. For example, 200 toward 10 at 30 percent is 200 − 57 = 143; 1 toward 2 at 50 is 1.5 and
  // rounds to 2, while 2 toward 3 is 2.5 and rounds to 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << "->" << c.o << " at " << c.percent);
    // Multiplying a byte by 0x010101 repeats it in all three channels, so 143 becomes 0x8F8F8F.
    TBitmap out = MakeFlat(3, 2, static_cast<std::uint32_t>(c.o * 0x010101));
    const TBitmap src = MakeFlat(3, 2, static_cast<std::uint32_t>(c.s * 0x010101));
    BlendInto(out, src, c.percent);
    EXPECT_TRUE(
        test::SameBitmap(out, MakeFlat(3, 2, static_cast<std::uint32_t>(c.expected * 0x010101))));
    EXPECT_EQ(BlendByte(c.s, c.o, c.percent), c.expected);
  }
}

TEST(BitmapBitmaps, BlendIntoMatchesPerByteFormula) {
  const TBitmap src = MakeNoise(41, 35, 1);
  const TBitmap other = MakeNoise(41, 35, 2, kBottomUp);
  for (const int percent : {1, 33, 50, 67, 99}) {
    SCOPED_TRACE(percent);
    TBitmap out = other.Clone();
    BlendInto(out, src, percent);
    for (int y = 0; y < 35; ++y) {
      for (int q = 0; q < 41 * 3; ++q) {
        const int s = src.ScanLine(y)[q], o = other.ScanLine(y)[q];
        // RoundRatio(100s + p(o − s), 100) is the exact integer form of the blend, so every byte,
        // ties included, must match it.
        ASSERT_EQ(out.ScanLine(y)[q], RoundRatio(100 * s + percent * (o - s), 100));
      }
    }
  }
}

TEST(BitmapBitmaps, CountColorsMatchesASet) {
  const struct {
    const char* name;
    TBitmap bitmap;
  } cases[] = {
      {"flat", MakeFlat(35, 39, 0x123456)},
      {"checker", test::MakeCheckerboard(41, 35, 4, 0x000000, 0xFFFFFF)},
      {"noise", MakeNoise(64, 64, 9, kBottomUp)},
      {"photo", MakePhotoLike(80, 60, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The set of distinct byte triples is the reference count of colours.
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < c.bitmap.Height(); ++y) {
      const std::uint8_t* p = c.bitmap.ScanLine(y);
      for (int x = 0; x < c.bitmap.Width(); ++x, p += 3) colours.emplace(p[0], p[1], p[2]);
    }
    EXPECT_EQ(CountColors(c.bitmap), static_cast<int>(colours.size()));
  }
  // Triples differing only in blue share one set.
  TBitmap b(256, 1);
  for (int x = 0; x < 256; ++x) {
    std::uint8_t* p = PixelAddr(b, x, 0);
    p[0] = static_cast<std::uint8_t>(x);
    p[1] = 7;
    p[2] = 9;
  }
  EXPECT_EQ(CountColors(b), 256);
  // An empty bitmap has no colours to count.
  EXPECT_EQ(CountColors(TBitmap()), 0);
}

}  // namespace
}  // namespace qvl
