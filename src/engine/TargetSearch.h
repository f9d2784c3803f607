// TargetSearch: finds the levels (or, in equalizer full-control mode, the bands) of the largest
// result that keeps to a target size or ratio. Candidates share one DCT computation and are sized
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

// The byte count a result may have at most: the kilobytes of a size target, or the picture's
// bytes at 24 bits over the ratio of a ratio target (of the picture as it is compressed).
std::size_t TargetBytes(const TJPEGImage& image);

// True when a new request is close enough to the previous one to start from its final levels.
bool IsCloseRequest(const TJPEGProfile& requested, const TJPEGProfile& last);

// Starting levels of a search, written into `current` (which holds the request, or the
// previous final levels when the request was close).
void InitialLevels(TJPEGProfile& current);

// The levels a size search tries, as one row of steps ordered by the size they give. Step 0 is
// the starting profile; each step up raises luma or chroma by one level, luma first and then in
// turn, the other alone once one stands at 100; each step down lowers them the same way,
// chroma first, down to 1. In grey-scale, where chroma is not coded, each step moves both. With
// equalizer full control the bands (all five together, each held to -50..50) take the place of
// the luma level. Everything else stays as in the starting profile.
class TLevelLadder {
 public:
  explicit TLevelLadder(const TJPEGProfile& start);
  int Lowest() const { return lowest_; }    // the step of the smallest levels
  int Highest() const { return highest_; }  // the step of the largest levels
  TJPEGProfile At(int step) const;

 private:
  struct TShift {
    int Luma, Chroma;
  };
  TShift ShiftAt(int step) const;

  TJPEGProfile start_;
  // The shifts at which luma (every band) and chroma reach their ends.
  int lumaDown_ = 0, lumaUp_ = 0, chromaDown_ = 0, chromaUp_ = 0;
  int lowest_ = 0, highest_ = 0;
};

// The search loop on `image`: from the initial levels of its current profile it brackets the
// target on the ladder (TLevelLadder) and narrows the bracket by interpolating the logarithm of
// the size over the logarithm of the quality scale, until a result lies at most TargetBytes and
// no more than the shortfall below it (TargetShortfallPercent). When two neighbouring steps
// hold the target between them, finer rows close the gap: chroma raised alone across a luma
// step, then the luma bands above DC raised one at a time. `passSize` gives the byte count of
// a pass with the current levels (0: nothing produced). Counts the passes in
// image.IterationNumber. Deterministic: the steps depend on the sizes only. Returns the levels
// to keep: those of the largest result at or below the target, or, when no result got there,
// of the smallest one; nothing when a pass produced nothing.
std::optional<TJPEGProfile> SearchLevels(TJPEGImage& image,
                                         const std::function<std::size_t()>& passSize);

// The share of the target by which a kept result may fall short of it, in percent: the
// tolerance preference, held to 3 %.
double TargetShortfallPercent(int tolerancePercent);

}  // namespace qvl
