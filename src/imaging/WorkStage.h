// WorkStage: the stage a progress report speaks of, one numbering for the image windows'
// background jobs, the resampler and batch runs.
#pragma once

#include <cstdint>

namespace qvl {

enum TWorkStage : std::uint8_t {
  kStageCompressing = 0,
  kStageDecompressing = 1,  // a source, or a compressed result for display
  kStageResampling = 2,
  kStageLoading = 3,
  kStageSaving = 4,
  kStageModifying = 6,  // a pending picture modification
};

}  // namespace qvl
