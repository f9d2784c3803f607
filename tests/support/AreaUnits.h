// A finished drawn area for the tests: a rectangle (or another kind) between two corners given
// in the picture-relative units of the selection list.
#pragma once

#include <cstdint>

#include "engine/SelectionUnits.h"

namespace qvl::test {

inline TSelUnit AreaUnit(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                         std::uint8_t kind = kSelRectangle) {
  TSelUnit unit;
  unit.Kind = kind;
  unit.BegX = x1;
  unit.BegY = y1;
  unit.EndX = x2;
  unit.EndY = y2;
  unit.Complete = 1;
  return unit;
}

}  // namespace qvl::test
