/*
 * Keeps one trellis quantizer per component: component 0 uses the luma lambda and every other
 * component the chroma lambda. Each starts priced by the standard AC table of its class. With
 * optimised coding, each block's final symbols go into that component's own counts, and the prices
 * are rebuilt from those counts before selected rows.
 */
#include "engine/TrellisRows.h"

#include <bit>

#include "engine/QuantTables.h"

namespace qvl {

namespace {

constexpr int kBlockSize = 64;

// The prices follow the counts after rows 1, 2, 4 and 8, then after every 16th: early rows
// settle the common symbols, later ones change the lengths little.
bool RepriceBefore(int blockRow) {
  // Row 0 has nothing counted yet, so it keeps the starting prices. Rows 1, 2, 4, 8, 16, 32, 48,
  // 64 and so on reprice; 12 or 24 do not.
  return blockRow > 0 &&
         (std::has_single_bit(static_cast<unsigned>(blockRow)) || blockRow % 16 == 0);
}

THuffmanCodes StandardACCodes(int component) {
  return DeriveHuffmanCodes(StandardHuffmanTable(THuffmanClass::AC, component == 0 ? 0 : 1));
}

}  // namespace

TTrellisRows::TTrellisRows(int components, bool optimizedCoding, float lumaLambda,
                           float chromaLambda)
    : counting_(optimizedCoding) {
  components_.reserve(static_cast<std::size_t>(components));
  for (int c = 0; c < components; ++c) {
    components_.push_back(
        TComponent{TTrellisQuantizer(StandardACCodes(c), c == 0 ? lumaLambda : chromaLambda), {}});
  }
}

void TTrellisRows::OptimizeBlockRow(int component, int blockRow, const std::int16_t* dct,
                                    const float* divisors, std::int16_t* blocks, int count) {
  TComponent& own = components_[static_cast<std::size_t>(component)];
  // Repricing comes before the row, so the whole row is priced by codes from every earlier row of
  // this component.
  if (counting_ && RepriceBefore(blockRow))
    own.Trellis.UseCodes(DeriveHuffmanCodes(OptimalHuffmanTable(own.Counts)));
  for (int b = 0; b < count; ++b) {
    own.Trellis.OptimizeBlock(dct + kBlockSize * b, divisors, blocks + kBlockSize * b,
                              counting_ ? &own.Counts : nullptr);
  }
}

}  // namespace qvl
