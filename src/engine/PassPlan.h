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
#include "engine/TrellisQuantizer.h"

namespace qvl {

struct TPassPlan {
  TJPEGWriteSettings Settings;
  TQuantizer Quantizer;
  bool Selective = false;        // per-block tables for the drawn areas
  bool PrefilterActive = false;  // the main prefilter runs
  // With rate-distortion optimization: re-decides each block after the plain quantizer, from
  // the code lengths of a first statistics pass (set by the pass once it has them).
  std::optional<TTrellisQuantizer> Trellis;
};

// Quantizes block row `blockRow` of component c: WidthInBlocks blocks of DCT output (natural
// order) into `out`, with the component's table slot and, under selective compression, the
// block map of `selection`; then, when the plan has one, through the trellis quantizer with the
// file's table.
void QuantizeBlockRow(const TPassPlan& plan, const TSelectiveMaps& selection, int component,
                      int blockRow, const std::int16_t* dct, std::int16_t* out);

}  // namespace qvl
