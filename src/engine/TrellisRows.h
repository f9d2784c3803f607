// TrellisRows: rate-distortion optimisation over the block rows of one pass. Each component's
// blocks go through a trellis priced by the code lengths of that component's own optimised
// blocks so far, so a block row's result depends only on the rows of its component before it,
// never on how the pass interleaves the components.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/HuffmanTables.h"
#include "engine/TrellisQuantizer.h"

namespace qvl {

class TTrellisRows {
 public:
  // `components`: 1 or 3 (component 0 is luma, weighed by `lumaLambda`; the others by
  // `chromaLambda`). With `optimizedCoding` the prices follow the counted symbols; without,
  // they stay the standard tables' code lengths the file will carry.
  TTrellisRows(int components, bool optimizedCoding, float lumaLambda, float chromaLambda);

  // Optimises `count` blocks (natural order) of block row `blockRow` of `component` in place:
  // `dct` their DCT output, `divisors` their table's (1 / (8 Q)). Each component's rows must
  // come in order from row 0.
  void OptimizeBlockRow(int component, int blockRow, const std::int16_t* dct, const float* divisors,
                        std::int16_t* blocks, int count);

 private:
  struct TComponent {
    TTrellisQuantizer Trellis;
    TSymbolCounts Counts{};  // AC symbols of the optimised blocks so far
  };
  std::vector<TComponent> components_;
  bool counting_;
};

}  // namespace qvl
