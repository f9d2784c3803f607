// QualitySearch: the quality target: the smallest result whose Ssimulacra2 score against the
// picture compressed reaches a chosen value. The levels move together by one offset (as the
// size search moves them, keeping their differences) and a bisection over that offset finds the
// lowest one whose result reaches the value; every candidate is a real pass, decoded and scored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/JPEGProfile.h"
#include "imaging/Bitmap.h"

namespace qvl {

// The offsets a quality search may add to the levels of `requested`: from the one that puts
// every level it moves at its lowest to the one that puts every level at its highest. It moves
// the luma and chroma levels, or, in equalizer full control, the bands (as levels 0..100) and
// the chroma level.
struct TOffsetRange {
  int Lowest = 0, Highest = 0;
};
TOffsetRange QualityOffsetRange(const TJPEGProfile& requested);

// `requested` with its levels moved by `offset`, each kept within its own range.
TJPEGProfile QualityCandidate(const TJPEGProfile& requested, int offset);

// The offset the search tries first: the one that brings the luma level (in full control, the
// bands' mean level) to the target value, which is near the answer on ordinary photos.
int FirstQualityOffset(const TJPEGProfile& requested, std::int32_t target);

// One candidate as the search saw it.
struct TQualityProbe {
  int Offset = 0;
  std::size_t Bytes = 0;  // 0: the pass produced nothing
  double Score = 0;
};

// The bisection over the offsets of `range`: from `first`, each probe halves the interval
// between the highest offset known to miss `target` and the lowest known to reach it, until
// they are neighbours or `limit` probes are made. `probe` compresses and scores one offset.
// Returns the probes in order; the search stops early at a probe that produced nothing.
std::vector<TQualityProbe> BisectQuality(TOffsetRange range, int first, double target, int limit,
                                         const std::function<TQualityProbe(int offset)>& probe);

// The probe to keep: of those that reach `target`, the smallest file (the lower offset of equal
// ones); when none reaches it, the best score (the smaller file of equal ones). Nothing when no
// probe produced a file.
std::optional<TQualityProbe> KeptQualityProbe(const std::vector<TQualityProbe>& probes,
                                              double target);

// The pixels of JPEG `bytes`, decoded as the result is shown (BGR, top-down).
TBitmap DecodeResultPixels(const std::vector<std::uint8_t>& bytes);

}  // namespace qvl
