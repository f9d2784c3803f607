// PassPlan: what a compression pass takes from the image's settings before any pixel is
// touched: the writer's settings (frame, options, the file's tables, markers), the quantizer
// with every table slot, and whether blocks choose their tables by the drawn areas. The pass
// and the target search's size calculation share it.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/JPEGWriter.h"
#include "engine/QuantTables.h"
#include "engine/SelectiveMaps.h"
#include "engine/TrellisRows.h"

namespace qvl {

struct TPassPlan {
  TJPEGWriteSettings Settings;
  TQuantizer Quantizer;
  bool Selective = false;        // per-block tables for the drawn areas
  bool PrefilterActive = false;  // the main prefilter runs
  // With rate-distortion optimization: re-decides each block after the plain quantizer, priced
  // by the code lengths of the blocks before it.
  std::optional<TTrellisRows> Trellis;
};

// Quantizes block row `blockRow` of component c: WidthInBlocks blocks of DCT output (natural
// order) into `out`, with the component's table slot and, under selective compression, the
// block map of `selection`; then, when the plan has one, through its trellis with the file's
// table (which counts the row).
void QuantizeBlockRow(TPassPlan& plan, const TSelectiveMaps& selection, int component, int blockRow,
                      const std::int16_t* dct, std::int16_t* out);

}  // namespace qvl
