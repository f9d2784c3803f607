// Selective compression: the mask of the drawn units, the fine and coarse block maps, and
// whole passes read back with libjpeg (tables in the file, coefficients per block against
// plain passes at the inside and outside qualities), in Free and in Original mode.
#include "engine/SelectiveMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/JPEGImage.h"
#include "engine/OverlayPictures.h"
#include "engine/QuantTables.h"
#include "support/AreaUnits.h"
#include "support/JPEGTestTools.h"
#include "support/PictureFiles.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

// Selection coordinates are millionths of the picture size; this value spans the full width or
// height.
constexpr std::int32_t kWhole = 1000000;

// Marked as started and complete, because incomplete units draw nothing in the mask.
TSelUnit Polygon(const std::vector<TSelPoint>& points) {
  TSelUnit unit;
  unit.Kind = kSelPolygon;
  unit.Points = points;
  unit.Started = 1;
  unit.Complete = 1;
  return unit;
}

TSelUnitList Units(const std::vector<TSelUnit>& units) {
  TSelUnitList list;
  for (const TSelUnit& u : units) list.Add(u);
  return list;
}

// In the mask, 0 marks selected pixels and 1 marks the rest.
int BlackCount(const TMonoBitmap& mask) {
  int count = 0;
  for (int y = 0; y < mask.Height(); ++y) {
    for (int x = 0; x < mask.Width(); ++x) count += mask.Bit(x, y) == 0;
  }
  return count;
}

// --- Mask -------------------------------------------------------------------------------------

TEST(SelectionMask, CoordinatesRoundToNearestEven) {
  struct TCase {
    std::int32_t Coordinate;
    int Size, Pixel;
  };
  // Halves go to the even pixel: 2.5 gives 2, 3.5 gives 4, and -1.5 gives -2. 333333 of 35 is
  // about 11.67, which gives 12. Coordinates far outside are held at ±48 for size 10.
  const TCase cases[] = {{250000, 10, 2},      {350000, 10, 4},       {0, 10, 0},
                         {kWhole, 10, 10},     {333333, 35, 12},      {-150000, 10, -2},
                         {2000000000, 10, 48}, {-2000000000, 10, -48}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Coordinate) + " of " + std::to_string(c.Size));
    EXPECT_EQ(SelectionPixel(c.Coordinate, c.Size), c.Pixel);
  }
}

TEST(SelectionMask, SizeIsRoundedUpToWholeBlocks) {
  // 35 x 39 is rounded up to multiples of 8, giving 40 x 40; an empty list selects nothing.
  const TMonoBitmap odd = RenderSelectionMask({}, 35, 39);
  EXPECT_EQ(odd.Width(), 40);
  EXPECT_EQ(odd.Height(), 40);
  EXPECT_EQ(BlackCount(odd), 0);
  const TMonoBitmap even = RenderSelectionMask({}, 64, 64);
  EXPECT_EQ(even.Width(), 64);
  EXPECT_EQ(even.Height(), 64);
}

// Corners in either order; right and bottom edges exclusive.
TEST(SelectionMask, RectangleCoversItsBoxWithoutTheFarEdges) {
  const TMonoBitmap mask =
      RenderSelectionMask(Units({test::AreaUnit(800000, 750000, 200000, 250000)}), 10, 8);
  for (int y = 0; y < mask.Height(); ++y) {
    for (int x = 0; x < mask.Width(); ++x) {
      const bool inside = x >= 2 && x < 8 && y >= 2 && y < 6;
      EXPECT_EQ(mask.Bit(x, y), inside ? 0 : 1) << x << "," << y;
    }
  }
}

TEST(SelectionMask, EllipseIsInscribedSymmetricAndReachesEveryEdge) {
  const TMonoBitmap mask =
      RenderSelectionMask(Units({test::AreaUnit(0, 0, kWhole, kWhole, kSelEllipse)}), 40, 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Mirror symmetry both left to right and top to bottom.
      EXPECT_EQ(mask.Bit(x, y), mask.Bit(39 - x, y)) << x << "," << y;
      EXPECT_EQ(mask.Bit(x, y), mask.Bit(x, 23 - y)) << x << "," << y;
    }
  }
  int top = 0, left = 0;
  for (int x = 0; x < 40; ++x) top += mask.Bit(x, 0) == 0;
  for (int y = 0; y < 24; ++y) left += mask.Bit(0, y) == 0;
  EXPECT_GT(top, 0);
  EXPECT_GT(left, 0);
  // The corner lies outside the inscribed ellipse and the centre lies inside.
  EXPECT_EQ(mask.Bit(0, 0), 1);
  EXPECT_EQ(mask.Bit(20, 12), 0);
  // The area should be near π/4 of the box, about 754 of 960 pixels, within 96.
  EXPECT_NEAR(BlackCount(mask), M_PI / 4 * 40 * 24, 0.1 * 40 * 24);
}

TEST(SelectionMask, PolygonFillsEvenOddWithItsOutline) {
  // A square through pixel positions (2,2)..(7,6): interior and outline, 6 x 5 pixels.
  const int w = 10, h = 10;
  // Pixel to millionths by integer division; at size 10, pixel 7 is exactly 700000.
  const auto px = [](int p, int size) { return static_cast<std::int32_t>(p * kWhole / size); };
  const TMonoBitmap square = RenderSelectionMask(Units({Polygon({{px(2, w), px(2, h)},
                                                                 {px(7, w), px(2, h)},
                                                                 {px(7, w), px(6, h)},
                                                                 {px(2, w), px(6, h)}})}),
                                                 w, h);
  // 6 x 5 = 30 means the outline at x = 7 and y = 6 is filled too, unlike the rectangle's
  // exclusive far edges.
  EXPECT_EQ(BlackCount(square), 30);
  for (int y = 2; y <= 6; ++y) {
    for (int x = 2; x <= 7; ++x) EXPECT_EQ(square.Bit(x, y), 0) << x << "," << y;
  }

  // A five-pointed star drawn in one stroke: the pentagon in its middle is crossed twice and
  // stays white under the alternate rule, while the tips are black.
  const int size = 100;
  std::vector<TSelPoint> star;
  for (int i = 0; i < 5; ++i) {
    // A step of 4π/5 visits every second corner of a pentagon, so the outline crosses itself. The
    // first point is the top, (50, 5).
    const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
    star.push_back({px(static_cast<int>(std::lround(50 + 45 * std::cos(angle))), size),
                    px(static_cast<int>(std::lround(50 + 45 * std::sin(angle))), size)});
  }
  const TMonoBitmap mask = RenderSelectionMask(Units({Polygon(star)}), size, size);
  EXPECT_EQ(mask.Bit(50, 52), 1) << "centre of the star";
  EXPECT_EQ(mask.Bit(50, 12), 0) << "top tip";
  EXPECT_EQ(mask.Bit(50, 5), 0) << "top point, on the outline";
}

TEST(SelectionMask, OnlyCompleteUnitsOfKnownKindsDraw) {
  TSelUnit unfinished = test::AreaUnit(0, 0, kWhole, kWhole);
  unfinished.Complete = 0;
  const TSelUnit unknown = test::AreaUnit(0, 0, kWhole, kWhole, 7);
  // Neither the incomplete unit nor the unit of kind 7 adds a single black pixel.
  EXPECT_EQ(BlackCount(RenderSelectionMask(Units({unfinished, unknown}), 16, 16)), 0);
}

// --- Block maps ------------------------------------------------------------------------------

TEST(SelectionMaps, ThresholdInPixelsOfABlock) {
  struct TCase {
    int Percent, Pixels;
  };
  // Percent of the 64 pixels of a block, rounded to nearest: 1% is 0.64 and gives 1, 2% is 1.28
  // and gives 1, and 99% is 63.36 and gives 63.
  const TCase cases[] = {{0, 0}, {1, 1}, {2, 1}, {50, 32}, {99, 63}, {100, 64}};
  for (const TCase& c : cases) EXPECT_EQ(BlockThreshold(c.Percent), c.Pixels) << c.Percent;
}

TEST(SelectionMaps, FineMapCountsBlackPixelsPerBlock) {
  TMonoBitmap mask(24, 8);
  // Rows 0 to 3 of block 0 are filled, giving 32 black pixels.
  for (int i = 0; i < 32; ++i) mask.SetBit(i % 8, i / 8, 0);      // block 0: 32 black
  // The same as block 0 but missing the last pixel of row 3, giving 31.
  for (int i = 0; i < 31; ++i) mask.SetBit(8 + i % 8, i / 8, 0);  // block 1: 31 black
  mask.FillRect({16, 0, 24, 8}, 0);                               // block 2: 64 black
  struct TCase {
    int Threshold;
    std::vector<std::uint8_t> Map;
  };
  // A block is selected when its black count reaches the threshold. 50% is 32 pixels, so block 1
  // with 31 fails; 49% is 31 pixels, so block 1 passes; 100% is 64 pixels, so only the full block
  // passes.
  const TCase cases[] = {{0, {1, 1, 1}}, {50, {1, 0, 1}}, {49, {1, 1, 1}}, {100, {0, 0, 1}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("threshold " + std::to_string(c.Threshold));
    const TBlockMap map = BuildFineMap(mask, c.Threshold);
    EXPECT_EQ(map.Columns, 3);
    EXPECT_EQ(map.Rows, 1);
    EXPECT_EQ(map.Bytes, c.Map);
  }
}

// The component's map, concatenated row after row with WidthInBlocks bytes each.
std::vector<std::uint8_t> MapOf(const TSelectiveMaps& maps, int component,
                                const TFrameGeometry& frame) {
  const TComponentGeometry& c = frame.Components[static_cast<std::size_t>(component)];
  std::vector<std::uint8_t> bytes;
  for (int by = 0; by < c.HeightInBlocks; ++by) {
    const std::uint8_t* row = maps.MapRow(component, by);
    bytes.insert(bytes.end(), row, row + c.WidthInBlocks);
  }
  return bytes;
}

struct TMapCase {
  const char* Name;
  int Width, Height;
  int Precision;  // 0 Normal, 1 High, 2 Low; 3 grey
  std::vector<TSelUnit> Units;
  int Threshold;
  std::vector<std::vector<std::uint8_t>> Maps;  // per component
};

TEST(SelectionMaps, FineAndCoarseMapsPerComponent) {
  // Sampling per precision index: Normal has 2x2 luma (4:2:0), High has 1x1 everywhere, and Low
  // has 1x1 luma with 2x2 chroma.
  const std::array<std::array<TSampling, 3>, 3> samplings = {{
      {TSampling{2, 2}, TSampling{1, 1}, TSampling{1, 1}},
      {TSampling{1, 1}, TSampling{1, 1}, TSampling{1, 1}},
      {TSampling{1, 1}, TSampling{2, 2}, TSampling{2, 2}},
  }};
  const TSelUnit all = test::AreaUnit(0, 0, kWhole, kWhole);
  const TMapCase cases[] = {
      // One 8-pixel column of luma blocks: its chroma blocks need their whole 2x2 group.
      {"one block column, Normal",
       32,
       16,
       0,
       {test::AreaUnit(250000, 0, 500000, kWhole)},
       100,
       {{0, 1, 0, 0, 0, 1, 0, 0}, {0, 0}, {0, 0}}},
      {"two block columns, Normal",
       32,
       16,
       0,
       {test::AreaUnit(0, 0, 500000, kWhole)},
       100,
       {{1, 1, 0, 0, 1, 1, 0, 0}, {1, 0}, {1, 0}}},
      // 24 pixels wide: the third luma column is selected, the second chroma column is not.
      {"24 wide, everything, Normal", 24, 16, 0, {all}, 100, {{1, 1, 1, 1, 1, 1}, {1, 0}, {1, 0}}},
      {"24 wide, everything, High",
       24,
       16,
       1,
       {all},
       100,
       {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}}},
      // Low: chroma has full resolution and the fine map; luma gets the coarse one.
      {"24 wide, everything, Low",
       24,
       16,
       2,
       {all},
       100,
       {{1, 0}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}}},
      {"24 wide, everything, grey", 24, 16, 3, {all}, 100, {{1, 1, 1, 1, 1, 1}}},
      {"threshold 0 selects everything",
       32,
       16,
       0,
       {test::AreaUnit(0, 0, 10000, 10000)},
       0,
       {{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1}, {1, 1}}},
      {"no units", 32, 16, 0, {}, 100, {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}, {0, 0}}},
  };
  for (const TMapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool grey = c.Precision == 3;
    const TFrameGeometry frame = ComputeFrameGeometry(
        c.Width, c.Height, grey, samplings[static_cast<std::size_t>(grey ? 0 : c.Precision)]);
    const TSelectiveMaps maps = BuildSelectiveMaps(Units(c.Units), c.Threshold, frame);
    ASSERT_EQ(frame.Components.size(), c.Maps.size());
    for (std::size_t comp = 0; comp < c.Maps.size(); ++comp) {
      EXPECT_EQ(MapOf(maps, static_cast<int>(comp), frame), c.Maps[comp]) << "component " << comp;
    }
    // The maps are compared by value, so the last component must carry the same block choices as
    // the chroma map before it.
    EXPECT_EQ(maps.ComponentMap.back(), maps.ComponentMap[grey ? 0 : 1])
        << "second chroma shares the first's map";
  }
}

// --- Whole passes -------------------------------------------------------------------------------

std::vector<std::uint8_t> Compressed(TJPEGImage& image) {
  image.Compress();
  EXPECT_TRUE(image.HasJPEG()) << image.LastError;
  // Empty bytes on failure, after the expectation has already recorded it.
  return image.HasJPEG() ? image.Data()->Bytes : std::vector<std::uint8_t>{};
}

void AssignPicture(TJPEGImage& image, const TBitmap& picture, int lum, int chrom) {
  // Each image gets its own copy of the picture.
  image.Assign(picture.Clone());
  image.Base.LumQuality = static_cast<std::uint8_t>(lum);
  image.Base.ChromQuality = static_cast<std::uint8_t>(chrom);
}

std::vector<std::uint16_t> Table(TTableKind kind, int quality) {
  const TQuantTable t = BuildTable(kind, quality, {}, false);
  // Copied into a vector so it compares directly with the tables read back from a file.
  return std::vector<std::uint16_t>(t.begin(), t.end());
}

// Everything selected (the whole picture at threshold 100, or a dot at threshold 0): every
// block of every component gets the inside quality, so the file equals a plain pass at it.
TEST(SelectivePass, EveryBlockSelectedEqualsAPlainPassAtTheInsideQuality) {
  const TBitmap picture = test::MakePhotoLike(64, 64, 21);
  TJPEGImage plain;
  AssignPicture(plain, picture, 90, 85);
  const std::vector<std::uint8_t> expected = Compressed(plain);

  struct TCase {
    const char* Name;
    TSelUnit Unit;
    int Threshold;
  };
  const TCase cases[] = {
      {"whole picture, threshold 100", test::AreaUnit(0, 0, kWhole, kWhole), 100},
      {"a dot, threshold 0", test::AreaUnit(500000, 500000, 520000, 520000), 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage image;
    // The outside qualities 30 and 20 must not show anywhere, because every block is inside.
    AssignPicture(image, picture, 30, 20);
    image.SelectiveCompression = 1;
    image.Selected.LumQuality = 90;
    image.Selected.ChromQuality = 85;
    // Threshold 0 needs 0 black pixels per block, so even the tiny dot selects every block.
    image.SelThreshold = static_cast<std::uint8_t>(c.Threshold);
    image.SelUnits.Add(c.Unit);
    EXPECT_EQ(Compressed(image), expected);
  }
}

// Quality 90 inside, 30 outside: the file carries the quality-90 tables; outside blocks keep a
// coefficient at its quality-90 value exactly when quality 30 would not zero it.
TEST(SelectivePass, OutsideBlocksDropWhatTheOutsideQualityDrops) {
  // The rows are stored bottom-up; the block positions checked below must still match the plain
  // passes.
  const TBitmap picture = test::MakePhotoLike(64, 48, 5, TBitmap::RowOrder::BottomUp);
  TJPEGImage fine, coarse, image;
  AssignPicture(fine, picture, 90, 90);
  AssignPicture(coarse, picture, 30, 30);
  // Reference coefficients of plain passes at the inside and outside qualities.
  const test::TDecodedJPEG at90 = test::ReadCoefficients(Compressed(fine));
  const test::TDecodedJPEG at30 = test::ReadCoefficients(Compressed(coarse));
  AssignPicture(image, picture, 30, 30);
  image.SelectiveCompression = 1;
  image.Selected.LumQuality = image.Selected.ChromQuality = 90;
  image.SelUnits.Add(test::AreaUnit(0, 0, 500000, kWhole));  // the left half
  const test::TDecodedJPEG mine = test::ReadCoefficients(Compressed(image));

  // Only the inside tables are written; the outside quality acts by zeroing values, not through
  // its own tables.
  EXPECT_EQ(mine.Tables[0], Table(TTableKind::Luma, 90));
  EXPECT_EQ(mine.Tables[1], Table(TTableKind::Chroma, 90));
  ASSERT_EQ(mine.Components.size(), 3u);
  long dropped = 0, selectedBlocks = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const test::TDecodedComponent& m = mine.Components[c];
    for (int by = 0; by < m.HeightInBlocks; ++by) {
      // The maps the pass built, read after Compressed has run.
      const std::uint8_t* map = image.Selection.MapRow(static_cast<int>(c), by);
      for (int bx = 0; bx < m.WidthInBlocks; ++bx) {
        const bool selected = map[bx] != 0;
        // The picture is 64 wide, so luma has 8 block columns (4 selected) and 4:2:0 chroma has 4
        // (2 selected), whose 16-pixel blocks lie wholly in the left half.
        EXPECT_EQ(selected, bx < m.WidthInBlocks / 2)
            << "component " << c << " block " << bx << "," << by;
        selectedBlocks += selected;
        for (int k = 0; k < 64; ++k) {
          const std::int16_t keep = at90.Components[c].At(bx, by, k);
          const bool zeroedOutside = at30.Components[c].At(bx, by, k) == 0;
          // A value at quality 90 of 2 whose quality-30 value is 0 must read 0 outside and 2
          // inside.
          const std::int16_t expected = selected || !zeroedOutside ? keep : 0;
          dropped += !selected && zeroedOutside && keep != 0;
          ASSERT_EQ(m.At(bx, by, k), expected)
              << "component " << c << " block " << bx << "," << by << " k " << k;
        }
      }
    }
  }
  EXPECT_GT(dropped, 0) << "the picture must have coefficients that only the outside drops";
  EXPECT_GT(selectedBlocks, 0);
}

// Original mode ignores the areas in quantization, but the selected-area prefilter still acts
// inside them and nowhere else.
TEST(SelectivePass, OriginalModeFiltersInsideButQuantizesAlike) {
  // Noise gives smoothing something to change in every block.
  const TBitmap picture = test::MakeNoise(48, 48, 8);
  TJPEGImage plain, image;
  AssignPicture(plain, picture, 50, 50);
  plain.CompressionMode = kModeOriginal;
  AssignPicture(image, picture, 50, 50);
  image.CompressionMode = kModeOriginal;
  image.SelectiveCompression = 1;
  // An inside quality of 10 must not reach the tables in Original mode, as the comparison below
  // checks.
  image.Selected.LumQuality = image.Selected.ChromQuality = 10;
  image.SelThreshold = 100;
  image.Selected.ActiveFilter = 5;  // "Smoothing"
  image.Selected.FilterValues[4] = 100;
  image.Selected.FilterRadius = 2;
  // 500000 of 48 pixels is 24.
  image.SelUnits.Add(test::AreaUnit(0, 0, 500000, 500000));  // the top-left 24 x 24 pixels
  const test::TDecodedJPEG a = test::ReadCoefficients(Compressed(plain));
  const test::TDecodedJPEG b = test::ReadCoefficients(Compressed(image));
  EXPECT_EQ(a.Tables[0], b.Tables[0]);
  EXPECT_EQ(a.Tables[1], b.Tables[1]);
  ASSERT_EQ(a.Components.size(), b.Components.size());
  long insideChanged = 0;
  for (std::size_t c = 0; c < a.Components.size(); ++c) {
    const test::TDecodedComponent& ca = a.Components[c];
    // Pixels of picture per block of this component: with 4:2:0 chroma it is 8 * 2 / 1 = 16.
    const int pixelsPerBlock = 8 * (a.Components[0].H / ca.H);
    for (int by = 0; by < ca.HeightInBlocks; ++by) {
      for (int bx = 0; bx < ca.WidthInBlocks; ++bx) {
        // A block touches the selection when its first pixel lies before 24 on both axes; chroma
        // block 1 starts at 16, so it touches.
        const bool touchesSelection = bx * pixelsPerBlock < 24 && by * pixelsPerBlock < 24;
        bool same = true;
        for (int k = 0; k < 64; ++k)
          same = same && ca.At(bx, by, k) == b.Components[c].At(bx, by, k);
        // Blocks away from the selection must match the plain pass exactly; touching blocks only
        // count towards the change.
        if (!touchesSelection) {
          EXPECT_TRUE(same) << "component " << c << " block " << bx << "," << by;
        } else {
          insideChanged += !same;
        }
      }
    }
  }
  EXPECT_GT(insideChanged, 0);
}

// The loader's own message for a file, as the loader gives it outside a pass.
std::string LoaderMessage(const std::string& path) {
  try {
    // Expected to throw for an unreadable file; if it returns, the test fails below.
    LoadOverlayPicture(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << path << " was read";
  return {};
}

TEST(SelectivePass, UnreadableWatermarkFailsThePassAndKeepsThePreviousBytes) {
  test::TempDir dir;
  // Never created, so the loader finds no file.
  const std::string missing = (dir.Path() / "missing.png").string();
  const std::string garbage = (dir.Path() / "garbage.ppm").string();
  // Text under a picture extension, so the file exists but holds no picture.
  std::ofstream(garbage) << "this is no picture";
  for (const std::string& file : {missing, garbage}) {
    SCOPED_TRACE(file);
    const std::string message = LoaderMessage(file);
    // A non-empty message keeps the comparisons below meaningful.
    ASSERT_FALSE(message.empty());
    TJPEGImage image;
    AssignPicture(image, test::MakePhotoLike(40, 30, 2), 50, 50);
    // The bytes of an earlier successful pass, which the failing pass must leave in place.
    const std::vector<std::uint8_t> before = Compressed(image);
    image.AddOverlay();
    image.OverlayList.back()->Kind = kOverlayPicture;
    image.OverlayList.back()->FileName = file;
    image.OverlayList.back()->Flags = kOverlayAppearanceChanged | kOverlayReloadPicture;
    image.LoadCurrentProfile();
    try {
      // CompressPass lets the loader's exception through with its own message.
      image.CompressPass();
      ADD_FAILURE() << "the pass did not fail";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    ASSERT_TRUE(image.HasJPEG());
    // The failed pass keeps the previous result intact.
    EXPECT_EQ(image.Data()->Bytes, before);
    EXPECT_EQ(image.OverlayList.back()->Flags, 5);
    // Nothing is described for a picture that could not be read.
    EXPECT_TRUE(image.OverlayList.back()->Description.empty());

    image.Compress();  // the caller's view: no bytes, and the loader's message
    EXPECT_FALSE(image.HasJPEG());
    EXPECT_EQ(image.LastError, message);
  }
}

// A picture file read by the shared loader is burned into the result where it lies.
TEST(SelectivePass, WatermarkIsBurnedIntoTheResult) {
  test::TempDir dir;
  const std::string file = (dir.Path() / "mark.ppm").string();
  // A white 16 x 16 mark on a black 48 x 32 picture, placed at the top left.
  test::WritePPM(file, test::MakeFlat(16, 16, 0xFFFFFF));
  TJPEGImage image;
  AssignPicture(image, test::MakeFlat(48, 32, 0x000000), 90, 90);
  image.AddOverlay();
  TOverlay& mark = *image.OverlayList.back();
  mark.Kind = kOverlayPicture;
  mark.FileName = file;
  mark.HPos = mark.VPos = 0;
  mark.Flags = kOverlayReloadPicture;
  const TBitmap decoded = test::DecodePixels(Compressed(image));
  // Three bytes per pixel, so 3 * x + 1 is the middle channel of pixel x. Pixel (4, 4) lies inside
  // the mark; (40, 4) and (4, 28) lie outside it.
  EXPECT_GT(decoded.ScanLine(4)[3 * 4 + 1], 240) << "inside the watermark";
  EXPECT_LT(decoded.ScanLine(4)[3 * 40 + 1], 15) << "beside it";
  EXPECT_LT(decoded.ScanLine(28)[3 * 4 + 1], 15) << "below it";
  // The loader fills the description with a CRLF-separated line holding the mark's dimensions.
  EXPECT_NE(mark.Description.find("\r\nDimensions: 16 x 16"), std::string::npos)
      << mark.Description;
}

}  // namespace
}  // namespace qvl
