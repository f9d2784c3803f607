// ForwardTransform: the encoder's front end. Pixel rows become YCbCr (or grey) component
// planes, are down-sampled and cut into 8x8 blocks, and each block goes through the accurate
// integer DCT. Colour conversion, edge padding and down-sampling reproduce libjpeg's own
// arithmetic exactly, so the blocks equal those libjpeg's compressor would quantize.
// The DCT output does not depend on the quality settings: TDCTCache keeps it so that a
// target search repeats only quantization and entropy coding.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/LargeBuffer.h"

namespace qvl {

// Horizontal and vertical sampling factor of one component.
struct TSampling {
  std::uint8_t H = 1, V = 1;
  bool operator==(const TSampling&) const = default;
};

inline constexpr int kDCTBlockSize = 64;

// Block geometry of one component, as libjpeg computes it.
struct TComponentGeometry {
  int H = 1, V = 1;       // sampling factors
  int WidthInBlocks = 0;  // blocks holding real samples
  int HeightInBlocks = 0;
  int DownsampledWidth = 0;  // samples per row before edge padding
  int DownsampledHeight = 0;
};

struct TFrameGeometry {
  int Width = 0, Height = 0;
  int MaxH = 1, MaxV = 1;
  std::vector<TComponentGeometry> Components;  // 1 (grey) or 3 (Y, Cb, Cr)

  int IMCURows() const { return 8 * MaxV; }  // full-resolution rows per iMCU row
  int IMCURowCount() const { return (Height + IMCURows() - 1) / IMCURows(); }
};

// `sampling` is ignored for grey output (one component, 1x1).
TFrameGeometry ComputeFrameGeometry(int width, int height, bool grayscale,
                                    const std::array<TSampling, 3>& sampling);

// Supplies picture row y (BGR, `width` pixels), called for y = 0, 1, 2, ... in order.
using TRowSource = std::function<const std::uint8_t*(int y)>;
// Receives one row of DCT blocks of a component: WidthInBlocks * 64 coefficients, natural
// order, scaled by 8 as libjpeg's accurate integer DCT leaves them.
using TBlockRowSink = std::function<void(int component, int blockRow, const std::int16_t* blocks)>;
// Called after each iMCU row with the number of iMCU rows done.
using TRowProgress = std::function<void(int iMCURowsDone)>;

// Pulls every row from `source`, converts, pads, down-samples and transforms it, handing each
// finished block row to `sink`. Exceptions from the callbacks propagate.
void RunForwardTransform(const TFrameGeometry& frame, const TRowSource& source,
                         const TBlockRowSink& sink, const TRowProgress& progress);
// The same for iMCU rows first .. end-1 only: `source` is asked for their picture rows in order
// and `progress` gets the number of this range's iMCU rows done.
void RunForwardTransform(const TFrameGeometry& frame, int first, int end, const TRowSource& source,
                         const TBlockRowSink& sink, const TRowProgress& progress);

// A fresh row source for one part of a split transform (each part reads from its own).
using TRowSourceMaker = std::function<TRowSource()>;

// DCT output of a whole picture, reusable by every pass with the same geometry and pixels.
class TDCTCache {
 public:
  bool Valid() const { return valid_; }
  void Invalidate() { valid_ = false; }
  const TFrameGeometry& Frame() const { return frame_; }
  // Fills the cache from `source`; on an exception the cache stays invalid.
  void Build(const TFrameGeometry& frame, const TRowSource& source, const TRowProgress& progress);
  // The same in `parts` bands of iMCU rows on the worker pool, each band reading from a source
  // of its own; `progress` is called on the calling thread only, with the iMCU rows done in all.
  void Build(const TFrameGeometry& frame, int parts, const TRowSourceMaker& makeSource,
             const TRowProgress& progress);
  const std::int16_t* BlockRow(int component, int blockRow) const;

 private:
  TFrameGeometry frame_;
  std::vector<TLargeVector<std::int16_t>> planes_;
  bool valid_ = false;
};

bool SameGeometry(const TFrameGeometry& a, const TFrameGeometry& b);

}  // namespace qvl
