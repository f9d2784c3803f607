/*
 * Turns the drawn selection units into the per-block maps that selective compression reads.
 * Complete units are drawn in black on a white 1-bit mask rounded up to whole 8x8 blocks. The fine
 * map marks each block with enough black pixels. Each differently sampled component gets a coarse
 * map, whose block is selected only when its whole group of fine blocks is. PrepareSelection
 * rebuilds all of this per pass, or empties it when selective compression is off.
 */
#include "engine/SelectiveMaps.h"

#include <algorithm>
#include <bit>

#include "engine/JPEGImage.h"

namespace qvl {

namespace {

constexpr std::int64_t kMillion = 1000000;
constexpr int kBlock = 8;
constexpr int kBlackBit = 0;

// 13 becomes 16, so every mask row and column splits into whole blocks.
int RoundUpToBlock(int size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Black pixels of the 8x8 block (bx, by) of the mask.
int BlackPixels(const TMonoBitmap& mask, int bx, int by) {
  // Each mask byte holds eight pixels, so byte bx of a row is block column bx's slice. Set bits
  // are white, and 64 minus their count gives the black ones.
  int white = 0;
  for (int y = 0; y < kBlock; ++y)
    white += std::popcount(static_cast<unsigned>(mask.Row(by * kBlock + y)[bx]));
  return kBlock * kBlock - white;
}

void DrawUnit(TMonoBitmap& mask, const TSelUnit& unit, int width, int height) {
  // Corners scale by the picture's size, not the mask's rounded size, so the padding is drawn on
  // only where a shape reaches past the picture.
  const int x1 = SelectionPixel(unit.BegX, width), y1 = SelectionPixel(unit.BegY, height);
  const int x2 = SelectionPixel(unit.EndX, width), y2 = SelectionPixel(unit.EndY, height);
  switch (unit.Kind) {
    case kSelRectangle:
      FillRectangleShape(mask, x1, y1, x2, y2, kBlackBit);
      break;
    case kSelEllipse:
      FillEllipseShape(mask, x1, y1, x2, y2, kBlackBit);
      break;
    case kSelPolygon: {
      std::vector<TPoint> points;
      points.reserve(unit.Points.size());
      for (const TSelPoint& p : unit.Points)
        points.push_back({SelectionPixel(p.X, width), SelectionPixel(p.Y, height)});
      FillPolygonShape(mask, points, kBlackBit);
      break;
    }
    default:
      break;
  }
}

}  // namespace

int SelectionPixel(std::int32_t coordinate, int size) {
  // Done in 64 bits: 500000 of 640 pixels gives 320. The clamp holds 2^31-1 over 640 pixels to
  // 2568.
  const std::int64_t pixel = RoundRatio(static_cast<std::int64_t>(coordinate) * size, kMillion);
  const std::int64_t far = 4 * static_cast<std::int64_t>(size) + kBlock;
  return static_cast<int>(std::clamp(pixel, -far, far));
}

TMonoBitmap RenderSelectionMask(const TSelUnitList& units, int width, int height) {
  TMonoBitmap mask(RoundUpToBlock(width), RoundUpToBlock(height));
  for (const TSelUnit& unit : units) {
    if (unit.Complete != 0) DrawUnit(mask, unit, width, height);
  }
  return mask;
}

int BlockThreshold(int selThreshold) {
  // 50 percent needs 32 of 64 pixels. 0 needs none, so every block is selected.
  return static_cast<int>(RoundRatio(static_cast<std::int64_t>(selThreshold) * 64, 100));
}

TBlockMap BuildFineMap(const TMonoBitmap& mask, int selThreshold) {
  TBlockMap map;
  map.Columns = mask.Width() / kBlock;
  map.Rows = mask.Height() / kBlock;
  map.Bytes.resize(static_cast<std::size_t>(map.Columns) * static_cast<std::size_t>(map.Rows));
  const int threshold = BlockThreshold(selThreshold);
  for (int by = 0; by < map.Rows; ++by) {
    std::uint8_t* row =
        map.Bytes.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(map.Columns);
    for (int bx = 0; bx < map.Columns; ++bx)
      row[bx] = BlackPixels(mask, bx, by) >= threshold ? 1 : 0;
  }
  return map;
}

TBlockMap BuildCoarseMap(const TBlockMap& fine, int groupW, int groupH, int columns, int rows) {
  TBlockMap map;
  map.Columns = columns;
  map.Rows = rows;
  map.GroupW = groupW;
  map.GroupH = groupH;
  map.Bytes.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < columns; ++bx) {
      int sum = 0;
      for (int j = 0; j < groupH; ++j) {
        const int fy = by * groupH + j;
        if (fy >= fine.Rows) break;
        const std::uint8_t* fineRow = fine.Row(fy);
        // A group that runs past the fine map's last row or column adds fewer than groupW*groupH
        // terms, so it stays unselected.
        for (int i = 0; i < groupW && bx * groupW + i < fine.Columns; ++i)
          sum += fineRow[bx * groupW + i];
      }
      map.Bytes[static_cast<std::size_t>(by) * static_cast<std::size_t>(columns) +
                static_cast<std::size_t>(bx)] = sum >= groupW * groupH ? 1 : 0;
    }
  }
  return map;
}

TSelectiveMaps BuildSelectiveMaps(const TSelUnitList& units, int selThreshold,
                                  const TFrameGeometry& frame) {
  TSelectiveMaps maps;
  maps.Mask = RenderSelectionMask(units, frame.Width, frame.Height);
  maps.Maps.push_back(BuildFineMap(maps.Mask, selThreshold));
  for (const TComponentGeometry& c : frame.Components) {
    // MaxH 2 over H 1 gives groups two blocks wide. A component at the largest factors gets 1 x 1,
    // which matches the fine map's defaults and shares index 0.
    const int groupW = std::max(frame.MaxH / std::max(c.H, 1), 1);
    const int groupH = std::max(frame.MaxV / std::max(c.V, 1), 1);
    auto same = std::find_if(maps.Maps.begin(), maps.Maps.end(), [&](const TBlockMap& m) {
      return m.GroupW == groupW && m.GroupH == groupH;
    });
    // `same` is reset after the push_back, because adding a map may move the vector's elements.
    if (same == maps.Maps.end()) {
      maps.Maps.push_back(
          BuildCoarseMap(maps.Maps.front(), groupW, groupH, c.WidthInBlocks, c.HeightInBlocks));
      same = maps.Maps.end() - 1;
    }
    maps.ComponentMap.push_back(static_cast<int>(same - maps.Maps.begin()));
  }
  return maps;
}

void PrepareSelection(TJPEGImage& image, const TFrameGeometry& frame) {
  if (image.CurrentProfile.SelectiveCompression == 0) {
    image.Selection.Clear();
    return;
  }
  image.Selection = BuildSelectiveMaps(image.SelUnits, image.CurrentProfile.SelThreshold, frame);
}

}  // namespace qvl
