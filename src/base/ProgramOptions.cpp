/*
 * Derives the batch interface mode; a minimised window outranks the foreground flag.
 */
#include "base/ProgramOptions.h"

namespace qvl {

std::uint8_t DeriveBatchUIMode(bool minimizedWindow, bool foregroundProcess) {
  if (minimizedWindow) return 2;
  return foregroundProcess ? 0 : 1;
}

}  // namespace qvl
