// TargetSearch: finds the levels (or, in equalizer full-control mode, the bands) whose result
// comes closest to a target size or ratio. Candidates share one DCT computation and are sized
// exactly without being entropy-coded; only the kept levels are coded. The level arithmetic
// lives here as plain functions so it can be checked alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/Rounding.h"
#include "engine/JPEGProfile.h"

namespace qvl {

class TJPEGImage;

// The ratio of a size target of `kilobytes` for a picture of width x height: a whole number
// (picture bytes at 24 bits over the target bytes, rounded half to even).
float SizeTargetRatio(int width, int height, std::int32_t kilobytes);

// Overall percentage while searching: pass n (1-based) of at most M at pass percentage p.
int SearchProgress(int n, int M, int p);

// The state the adjust steps carry from one pass to the next.
struct TSearchState {
  int LumLo = 1, LumHi = 100;      // luma quality range (narrowed on overshoot)
  int ChromLo = 1, ChromHi = 100;  // chroma quality range
  int StepL = 0, StepC = 0, StepB = 0;
  int PrevDir = 0;
  bool FirstAdjust = true;
  bool Saturated = false;
};

// True when a new request is close enough to the previous one to start from its final levels.
bool IsCloseRequest(const TJPEGProfile& requested, const TJPEGProfile& last);

// Starting levels of a search, written into `current` (which holds the request, or the
// previous final levels when the request was close).
void InitialLevels(TJPEGProfile& current);

// One adjustment after a pass with ratio `achieved` (A), previous ratio `previous` (A') and
// target ratio `target` (R); moves the levels of `current` and updates `state`.
void AdjustLevels(TJPEGProfile& current, TSearchState& state, float achieved, float previous,
                  float target);

// The stop rule after adjustment i (1-based) of at most `limit`, with result ratio `achieved`,
// target ratio `target` and tolerance `tolerance` (in ratio units).
bool SearchDone(int i, int limit, const TSearchState& state, float achieved, float target,
                float tolerance);

// The search loop on `image`: from the initial levels of its current profile, adjusts them
// after each pass until the stop rule holds; `passSize` gives the byte count of a pass with
// the current levels (0: nothing produced). Counts the passes in image.IterationNumber.
// Returns the levels to keep: those of the largest result at or below the target size (its
// ratio at or above the target ratio, the terms the search steers by), or, when no result got
// there, of the smallest one; nothing when a pass produced nothing.
std::optional<TJPEGProfile> SearchLevels(TJPEGImage& image,
                                         const std::function<std::size_t()>& passSize);

}  // namespace qvl
