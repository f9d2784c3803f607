/*
 * Converts selection units to and from the flat integer array a profile keeps. Encoding writes
 * each complete unit as its kind, then either four corners or a point count and points. It stops
 * at the first unit that would overrun the array. Decoding appends units back to the list. It
 * stops at the first unit the counts say is cut off.
 */
#include "engine/SelectionUnits.h"

#include <algorithm>

namespace qvl {

namespace {

// Array elements one unit takes: a rectangle or ellipse 5, a polygon of 3 points 2 + 6 = 8, and
// any other kind 1 for the kind alone.
int EncodedLength(const TSelUnit& unit) {
  switch (unit.Kind) {
    case kSelRectangle:
    case kSelEllipse:
      return 5;
    case kSelPolygon:
      return 2 + 2 * static_cast<int>(unit.Points.size());
    default:
      return 1;
  }
}

}  // namespace

void EncodeSelections(const TSelUnitList& units, TSelectionData& data) {
  data.fill(0);
  int pos = 2;
  int count = 0;
  for (const TSelUnit& unit : units) {
    if (!unit.Complete) continue;
    if (pos + EncodedLength(unit) > kSelectionDataSize) break;
    data[pos++] = unit.Kind;
    if (unit.Kind == kSelRectangle || unit.Kind == kSelEllipse) {
      data[pos++] = unit.BegX;
      data[pos++] = unit.BegY;
      data[pos++] = unit.EndX;
      data[pos++] = unit.EndY;
    } else if (unit.Kind == kSelPolygon) {
      data[pos++] = static_cast<std::int32_t>(unit.Points.size());
      for (const TSelPoint& p : unit.Points) {
        data[pos++] = p.X;
        data[pos++] = p.Y;
      }
    }
    ++count;
  }
  // Elements 1..pos-1 are in use: a single rectangle leaves pos at 7, so data[0] is 6.
  data[0] = pos - 1;
  data[1] = count;
}

void DecodeSelections(const TSelectionData& data, TSelUnitList& units) {
  // Elements 1..data[0] are in use; `limit` is one past the last of them.
  const int limit = 1 + std::min(std::max(data[0], 0), kSelectionDataSize - 1);
  int pos = 2;
  for (int u = 0; u < data[1] && pos < limit; ++u) {
    TSelUnit unit;
    unit.Kind = static_cast<std::uint8_t>(data[pos++]);
    unit.Complete = 1;
    if (unit.Kind == kSelRectangle || unit.Kind == kSelEllipse) {
      // A unit the limit cuts off is dropped with every unit after it, never appended half read.
      if (pos + 4 > limit) break;
      unit.BegX = data[pos++];
      unit.BegY = data[pos++];
      unit.EndX = data[pos++];
      unit.EndY = data[pos++];
    } else if (unit.Kind == kSelPolygon) {
      if (pos + 1 > limit) break;
      const int n = data[pos++];
      if (n < 0 || pos + 2 * n > limit) break;
      for (int i = 0; i < n; ++i) {
        unit.Points.push_back({data[pos], data[pos + 1]});
        pos += 2;
      }
      unit.Started = n >= 2 ? 1 : 0;
      if (n > 0) {
        unit.BegX = unit.Points.front().X;
        unit.BegY = unit.Points.front().Y;
        unit.EndX = unit.Points.back().X;
        unit.EndY = unit.Points.back().Y;
      }
    }
    units.Add(unit);
  }
}

}  // namespace qvl
