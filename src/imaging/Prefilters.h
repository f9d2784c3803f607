// Prefilters: the five neighbourhood filters applied to picture rows on their way into the
// JPEG encoder, band by band, optionally limited to one side of the selection mask. The
// source picture is never written; filtered rows go to a small work bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/GrowableArrays.h"
#include "imaging/MonoBitmap.h"

namespace qvl {

enum : int {
  kFilterNone = 0,
  kFilterUnsharpMasking = 1,
  kFilterLumaEqualizing = 2,
  kFilterNoiseRemoving = 3,
  kFilterRangeEqualizing = 4,
  kFilterSmoothing = 5,
};
inline constexpr int kPrefilterCount = 5;
inline constexpr int kMinFilterRadius = 1;
inline constexpr int kMaxFilterRadius = 32;
inline constexpr int kDefaultPercentile = 50;

// Menu and panel names of filters 1..5 (index 0 is filter 1).
inline constexpr std::array<std::string_view, kPrefilterCount> kPrefilterNames = {
    "Unsharp Masking", "Luma Equalizing", "Noise Removing", "Range Equalizing", "Smoothing"};

// The neighbourhood of a radius (clamped to 1..32): offsets with dx^2 + dy^2 <= R^2, or <= 2
// for radius 1 (the full 3x3 square). HalfWidths[dy + R] is the largest |dx| of row dy.
struct TNeighbourhood {
  int Radius = 1;
  int Size = 0;  // N
  std::vector<int> HalfWidths;
};
TNeighbourhood MakeNeighbourhood(int radius);
// K = max(1, round(N * percent / 100)), ties to even; percent 50 gives the median rank.
int OrderRank(int n, int percent = 50);

// Index of column (or row) i of a line of n pixels when the line is grown by mirroring with
// the edge pixel repeated: -1-k reads k, n+k reads n-1-k; past the far edge it stays there.
int MirrorIndex(int i, int n);

// Per-call quantities of a filter at a level (clamped to 0..100) and radius, fixed for the
// whole call.
struct TPrefilterSetup {
  int FilterNo = kFilterNone;
  TNeighbourhood Hood;
  int K = 1;                              // rank of the order statistics (K-th largest)
  int LumaRank = 1;                       // "Luma Equalizing": K' (K'-th smallest luma)
  float InvN = 1.0f;                      // 1/N in single precision
  double Amount = 0;                      // a (unsharp), s (luma and range), w (smoothing)
  int NoiseThreshold = 0;                 // T of "Noise Removing"
  std::array<float, 511> NoiseWeights{};  // W[i] = 300 / i, W[0] = 0
};
// Throws std::invalid_argument for a filter number outside 1..5.
TPrefilterSetup MakePrefilterSetup(int filterNo, int radius, int level,
                                   int percentile = kDefaultPercentile);

// Produces bands of filtered rows of one source picture on the calling thread. Built once per
// compression pass: the setup and the grown, mirrored copies of the rows around the band are
// kept between calls, so bands are cheapest when asked for top to bottom. Each window is slid
// along its row (sums and histograms updated by the pixels entering and leaving) instead of
// being counted afresh; the result equals the per-pixel definition exactly. The source must
// outlive it.
class TPrefilter {
 public:
  // `scratch` holds the grown row copies; it belongs to the caller's compression run and
  // must outlive this object.
  TPrefilter(const TBitmap& source, int filterNo, int radius, int level, TDynRGBArray& scratch,
             int percentile = kDefaultPercentile);
  ~TPrefilter();
  TPrefilter(const TPrefilter&) = delete;
  TPrefilter& operator=(const TPrefilter&) = delete;

  // Writes rows firstRow..firstRow+rowCount-1 of the picture into rows 0.. of `work` (as wide
  // as the source, at least rowCount rows). A pixel is filtered when its mask bit XOR the bit
  // of maskValue is 1, every pixel when there is no mask (the mask is at least as large as the
  // picture). Pixels not filtered are copied from the source when copyUnfiltered is set and
  // left alone otherwise.
  void Run(int firstRow, int rowCount, const TMonoBitmap* mask, std::uint8_t maskValue,
           bool copyUnfiltered, TBitmap& work);

  const TPrefilterSetup& Setup() const { return setup_; }

 private:
  class TRows;
  // Row y into `out`; reads only rows the ring has prepared.
  void FilterRow(int y, const std::uint8_t* maskRow, int maskFlip, bool copyUnfiltered,
                 std::uint8_t* out) const;

  const TBitmap& source_;
  TPrefilterSetup setup_;
  std::unique_ptr<TRows> rows_;
};

// One call on its own: filters the rows of `rect` (full width) of `source` into `work`
// (created as a white clone of the source when it is empty). The grown row copies live in
// `scratch`, which the caller may keep between calls.
void Prefilter(const TBitmap& source, const TRect& rect, int radius, int level, int percentile,
               std::uint8_t maskValue, bool copyUnfiltered, int filterNo, const TMonoBitmap* mask,
               TBitmap& work, TDynRGBArray& scratch);

}  // namespace qvl
