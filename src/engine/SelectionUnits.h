// Selection units: the rectangles, ellipses and polygons a user draws for selective
// compression, in millionths of the picture's width and height, and their flat encoding in
// a profile's selection data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/GrowableArrays.h"

namespace qvl {

enum : std::uint8_t { kSelRectangle = 0, kSelEllipse = 1, kSelPolygon = 2 };

struct TSelPoint {
  std::int32_t X = 0, Y = 0;
  bool operator==(const TSelPoint&) const = default;
};

struct TSelUnit {
  std::uint8_t Kind = kSelRectangle;
  std::int32_t BegX = 0, BegY = 0;
  std::int32_t EndX = 0, EndY = 0;
  std::int32_t PrevEndX = 0, PrevEndY = 0;
  std::uint8_t Moved = 0;
  std::vector<TSelPoint> Points;  // polygons only
  std::uint8_t Started = 0;
  std::uint8_t Complete = 0;
};

using TSelUnitList = TEnhList<TSelUnit>;

// Element 0: elements used after element 0; element 1: number of units; then the units.
inline constexpr int kSelectionDataSize = 8193;
using TSelectionData = std::array<std::int32_t, kSelectionDataSize>;

// Encodes the complete units in list order; a unit that no longer fits is left out with
// everything after it, so the data never holds a partial unit.
void EncodeSelections(const TSelUnitList& units, TSelectionData& data);
// Appends the units held in `data` to `units`, each marked complete. A polygon's corners are
// its first and last point. Data whose counts run past its end is read only as far as it is whole.
void DecodeSelections(const TSelectionData& data, TSelUnitList& units);

}  // namespace qvl
