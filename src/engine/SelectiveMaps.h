// SelectiveMaps: selective compression's view of the drawn areas. The complete selection
// units become a 1-bit mask of the picture, the mask becomes one selected-or-not byte per
// 8x8 block of every component, and the quantizer and the prefilters read them per pass.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ForwardTransform.h"
#include "engine/SelectionUnits.h"
#include "imaging/MonoBitmap.h"

namespace qvl {

class TJPEGImage;

// One byte per block of a component (1 selected, 0 not), rows of blocks one after another.
struct TBlockMap {
  int Columns = 0, Rows = 0;
  int GroupW = 1, GroupH = 1;  // mask blocks covered by one of these blocks
  std::vector<std::uint8_t> Bytes;

  const std::uint8_t* Row(int blockRow) const {
    return Bytes.data() + static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(Columns);
  }
};

// The mask and the maps of one pass; rebuilt by every pass with selective compression on.
struct TSelectiveMaps {
  // The picture size rounded up to whole 8x8 blocks; bit 0 (black) inside a selected area.
  TMonoBitmap Mask;
  // Maps[0] is the fine map (one byte per block of the mask, the full-resolution component's
  // map); a sub-sampled component has its own coarse map; equal sampling shares one map.
  std::vector<TBlockMap> Maps;
  std::vector<int> ComponentMap;  // index into Maps per component

  bool Empty() const { return Mask.Empty(); }
  void Clear() { *this = TSelectiveMaps(); }
  // Map bytes of block row `blockRow` of component c.
  const std::uint8_t* MapRow(int component, int blockRow) const {
    return Maps[static_cast<std::size_t>(ComponentMap[static_cast<std::size_t>(component)])].Row(
        blockRow);
  }
};

// Pixel position of a coordinate in millionths of `size`: round(coordinate * size / 10^6),
// ties to even, kept within a few picture sizes of the picture so shapes stay cheap to draw.
int SelectionPixel(std::int32_t coordinate, int size);

// White mask of width x height rounded up to multiples of 8, with every complete unit drawn
// in black, outline included, in list order: kind 0 a rectangle between its corners, 1 the
// inscribed ellipse, 2 the closed polygon through its points; other kinds draw nothing.
TMonoBitmap RenderSelectionMask(const TSelUnitList& units, int width, int height);

// Pixels of a threshold of 0..100 percent of a block: round(threshold * 64 / 100).
int BlockThreshold(int selThreshold);

// The fine map: a block of the mask is selected when it holds at least
// BlockThreshold(selThreshold) black pixels.
TBlockMap BuildFineMap(const TMonoBitmap& mask, int selThreshold);

// The map of a component whose blocks each cover groupW x groupH fine blocks from the top
// left: selected when every fine block of a whole group is selected; a group cut off by the
// picture's edge is never selected.
TBlockMap BuildCoarseMap(const TBlockMap& fine, int groupW, int groupH, int columns, int rows);

// Mask and maps for a frame: components sampled at the frame's largest factors use the fine
// map, the others a coarse map whose groups are the ratio of the largest factors to theirs.
TSelectiveMaps BuildSelectiveMaps(const TSelUnitList& units, int selThreshold,
                                  const TFrameGeometry& frame);

// The pass's step before the first row: builds the image's Selection from its units and the
// threshold of its current profile when selective compression is on, clears it otherwise.
void PrepareSelection(TJPEGImage& image, const TFrameGeometry& frame);

}  // namespace qvl
