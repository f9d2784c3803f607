/*
 * Turns BGR picture rows into DCT coefficient block rows, one iMCU row at a time. Each picture row
 * is colour-converted with libjpeg's fixed-point constants into full-resolution component rows,
 * padded on the right by edge repetition and at the bottom by repeating the last row. It is then
 * down-sampled as libjpeg does and transformed by ForwardDCTRow, and each block row goes to the
 * sink with its component and block-row index. ComputeFrameGeometry derives the block counts from
 * the sampling factors. TDCTCache stores every block row in per-component planes, optionally
 * splitting the iMCU rows into contiguous ranges run on the worker pool, each range with its own
 * row source.
 */
#include "engine/ForwardTransform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "base/Error.h"
#include "base/Simd.h"
#include "base/WorkerPool.h"
#include "engine/ForwardDCT.h"

namespace qvl {

namespace {

// The row loops take __restrict pointers and a pointer-sized index so that GCC vectorises the
// interleaved BGR loads. libjpeg's fixed-point RGB -> YCbCr constants (16 fraction bits, rounded to
// nearest).
constexpr int kScaleBits = 16;
// Rounds to nearest by adding 0.5 before truncation, which holds for positive x; the negative
// constants negate a positive Fix. Example: 0.299 * 65536 = 19595.26, giving 19595.
constexpr std::int32_t Fix(double x) {
  return static_cast<std::int32_t>(x * (1 << kScaleBits) + 0.5);
}
constexpr std::int32_t kOneHalf = 1 << (kScaleBits - 1);
constexpr std::int32_t kCbCrOffset = 128 << kScaleBits;
constexpr std::int32_t kRY = Fix(0.29900), kGY = Fix(0.58700), kBY = Fix(0.11400);
constexpr std::int32_t kRCb = -Fix(0.16874), kGCb = -Fix(0.33126), kBCb = Fix(0.5);
constexpr std::int32_t kRCr = Fix(0.5), kGCr = -Fix(0.41869), kBCr = -Fix(0.08131);
// Cb and Cr carry the offset and rounding of libjpeg's shared B->Cb / R->Cr table.
constexpr std::int32_t kChromaBias = kCbCrOffset + kOneHalf - 1;

QVL_TARGET_CLONES
void ConvertRowYCbCr(const std::uint8_t* __restrict bgr, int width, std::uint8_t* __restrict y,
                     std::uint8_t* __restrict cb, std::uint8_t* __restrict cr) {
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    const std::int32_t b = bgr[3 * x], g = bgr[3 * x + 1], r = bgr[3 * x + 2];
    // The three Y constants sum to 19595 + 38470 + 7471 = 65536, so white (255, 255, 255) gives
    // (65536 * 255 + 32768) >> 16 = 255 and never exceeds 8 bits.
    y[x] = static_cast<std::uint8_t>((kRY * r + kGY * g + kBY * b + kOneHalf) >> kScaleBits);
    // The Cb constants sum to -11059 - 21709 + 32768 = 0, so any grey gives (128 << 16 + 32767) >>
    // 16 = 128; the bias is a half minus one, so exact halves round down.
    cb[x] = static_cast<std::uint8_t>((kRCb * r + kGCb * g + kBCb * b + kChromaBias) >> kScaleBits);
    cr[x] = static_cast<std::uint8_t>((kRCr * r + kGCr * g + kBCr * b + kChromaBias) >> kScaleBits);
  }
}

QVL_TARGET_CLONES
void ConvertRowGray(const std::uint8_t* __restrict bgr, int width, std::uint8_t* __restrict y) {
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    const std::int32_t b = bgr[3 * x], g = bgr[3 * x + 1], r = bgr[3 * x + 2];
    y[x] = static_cast<std::uint8_t>((kRY * r + kGY * g + kBY * b + kOneHalf) >> kScaleBits);
  }
}

// Repeats the last real sample to the padded width.
void ExpandRightEdge(std::uint8_t* row, int realWidth, int paddedWidth) {
  // Needs at least one real sample, since row[realWidth - 1] is read.
  if (paddedWidth > realWidth)
    std::memset(row + realWidth, row[realWidth - 1], paddedWidth - realWidth);
}

// Down-sampling exactly as libjpeg does it without smoothing: 2:1 averages use an alternating
// bias so that rounding does not drift; other ratios round the plain average.
QVL_TARGET_CLONES
void DownsampleH2V1(const std::uint8_t* in, int outWidth, std::uint8_t* out) {
  for (int x = 0; x < outWidth; ++x) {
    // Bias alternates 0, 1: inputs 10 and 11 give 10 at even x and 11 at odd x.
    const int bias = x & 1;
    out[x] = static_cast<std::uint8_t>((in[2 * x] + in[2 * x + 1] + bias) >> 1);
  }
}

QVL_TARGET_CLONES
void DownsampleH2V2(const std::uint8_t* in0, const std::uint8_t* in1, int outWidth,
                    std::uint8_t* out) {
  for (int x = 0; x < outWidth; ++x) {
    // Bias alternates 1, 2 over four samples, the same alternation as the 2:1 case.
    const int bias = 1 + (x & 1);
    out[x] = static_cast<std::uint8_t>(
        (in0[2 * x] + in0[2 * x + 1] + in1[2 * x] + in1[2 * x + 1] + bias) >> 2);
  }
}

void DownsampleGeneric(const std::uint8_t* const* in, int hExpand, int vExpand, int outWidth,
                       std::uint8_t* out) {
  const int numPixels = hExpand * vExpand;
  for (int x = 0; x < outWidth; ++x) {
    int sum = 0;
    for (int v = 0; v < vExpand; ++v) {
      for (int h = 0; h < hExpand; ++h) sum += in[v][x * hExpand + h];
    }
    // Plain rounded average: for 4 x 1, (sum + 2) / 4.
    out[x] = static_cast<std::uint8_t>((sum + numPixels / 2) / numPixels);
  }
}

// Working rows of one component for one iMCU row.
struct TComponentBuffers {
  // Expansion factors are MaxH / H and MaxV / V, so one output sample averages HExpand x VExpand
  // full-resolution samples.
  int HExpand = 1, VExpand = 1;
  int FullWidth = 0;               // padded full-resolution width
  int OutWidth = 0;                // WidthInBlocks * 8
  std::vector<std::uint8_t> Full;  // IMCURows rows of FullWidth
  std::vector<std::uint8_t> Out;   // 8 * V rows of OutWidth

  std::uint8_t* FullRow(int r) { return Full.data() + static_cast<std::size_t>(r) * FullWidth; }
  std::uint8_t* OutRow(int r) { return Out.data() + static_cast<std::size_t>(r) * OutWidth; }
};

// Output row outRow reads full rows outRow * VExpand onward; the fixed cases use the specialised
// kernels, and any other ratio goes to the generic average.
void Downsample(TComponentBuffers& buf, int outRow) {
  std::uint8_t* out = buf.OutRow(outRow);
  const int firstIn = outRow * buf.VExpand;
  if (buf.HExpand == 1 && buf.VExpand == 1) {
    std::memcpy(out, buf.FullRow(firstIn), static_cast<std::size_t>(buf.OutWidth));
  } else if (buf.HExpand == 2 && buf.VExpand == 1) {
    DownsampleH2V1(buf.FullRow(firstIn), buf.OutWidth, out);
  } else if (buf.HExpand == 2 && buf.VExpand == 2) {
    DownsampleH2V2(buf.FullRow(firstIn), buf.FullRow(firstIn + 1), buf.OutWidth, out);
  } else {
    // Room for four input rows, so the generic path relies on VExpand being at most 4.
    std::array<const std::uint8_t*, 4> rows{};
    for (int v = 0; v < buf.VExpand; ++v)
      rows[static_cast<std::size_t>(v)] = buf.FullRow(firstIn + v);
    DownsampleGeneric(rows.data(), buf.HExpand, buf.VExpand, buf.OutWidth, out);
  }
}

}  // namespace

TFrameGeometry ComputeFrameGeometry(int width, int height, bool grayscale,
                                    const std::array<TSampling, 3>& sampling) {
  TFrameGeometry frame;
  frame.Width = width;
  frame.Height = height;
  // A grey frame keeps the default 1 x 1 sampling whatever `sampling` says.
  const int count = grayscale ? 1 : 3;
  for (int c = 0; c < count; ++c) {
    TComponentGeometry comp;
    if (!grayscale) {
      comp.H = sampling[static_cast<std::size_t>(c)].H;
      comp.V = sampling[static_cast<std::size_t>(c)].V;
    }
    frame.MaxH = std::max(frame.MaxH, comp.H);
    frame.MaxV = std::max(frame.MaxV, comp.V);
    frame.Components.push_back(comp);
  }
  auto divUp = [](long a, long b) { return static_cast<int>((a + b - 1) / b); };
  for (TComponentGeometry& comp : frame.Components) {
    // Rounded up: width 100 with H = 1, MaxH = 2 gives ceil(100 / 16) = 7 blocks, and ceil(100 /
    // 2) = 50 down-sampled samples below.
    comp.WidthInBlocks = divUp(static_cast<long>(width) * comp.H, 8L * frame.MaxH);
    comp.HeightInBlocks = divUp(static_cast<long>(height) * comp.V, 8L * frame.MaxV);
    comp.DownsampledWidth = divUp(static_cast<long>(width) * comp.H, frame.MaxH);
    comp.DownsampledHeight = divUp(static_cast<long>(height) * comp.V, frame.MaxV);
  }
  return frame;
}

// Only size and sampling factors are compared; the other fields are derived from them.
bool SameGeometry(const TFrameGeometry& a, const TFrameGeometry& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Components.size() != b.Components.size()) {
    return false;
  }
  for (std::size_t c = 0; c < a.Components.size(); ++c) {
    if (a.Components[c].H != b.Components[c].H || a.Components[c].V != b.Components[c].V)
      return false;
  }
  return true;
}

void RunForwardTransform(const TFrameGeometry& frame, const TRowSource& source,
                         const TBlockRowSink& sink, const TRowProgress& progress) {
  RunForwardTransform(frame, 0, frame.IMCURowCount(), source, sink, progress);
}

void RunForwardTransform(const TFrameGeometry& frame, int first, int end, const TRowSource& source,
                         const TBlockRowSink& sink, const TRowProgress& progress) {
  const int componentCount = static_cast<int>(frame.Components.size());
  const int imcuRows = frame.IMCURows();
  std::vector<TComponentBuffers> buffers(static_cast<std::size_t>(componentCount));
  int maxBlocks = 0;
  for (int c = 0; c < componentCount; ++c) {
    const TComponentGeometry& comp = frame.Components[static_cast<std::size_t>(c)];
    TComponentBuffers& buf = buffers[static_cast<std::size_t>(c)];
    buf.HExpand = frame.MaxH / comp.H;
    buf.VExpand = frame.MaxV / comp.V;
    buf.OutWidth = comp.WidthInBlocks * 8;
    buf.FullWidth = buf.OutWidth * buf.HExpand;
    // Full holds one iMCU row at full resolution, and Out the component's 8 * V down-sampled rows.
    buf.Full.resize(static_cast<std::size_t>(imcuRows) * buf.FullWidth);
    buf.Out.resize(static_cast<std::size_t>(8 * comp.V) * buf.OutWidth);
    maxBlocks = std::max(maxBlocks, comp.WidthInBlocks);
  }
  // One coefficient buffer, sized for the widest component, is reused for every block row.
  std::vector<std::int16_t> dct(static_cast<std::size_t>(maxBlocks) * kDCTBlockSize);

  for (int imcu = first; imcu < end; ++imcu) {
    const int y0 = imcu * imcuRows;
    // The last iMCU row may reach past the picture's height, so only its real rows are read from
    // the source.
    const int rows = std::min(imcuRows, frame.Height - y0);
    // Colour conversion of the real rows, each padded on the right.
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* bgr = source(y0 + r);
      if (componentCount == 1) {
        ConvertRowGray(bgr, frame.Width, buffers[0].FullRow(r));
      } else {
        ConvertRowYCbCr(bgr, frame.Width, buffers[0].FullRow(r), buffers[1].FullRow(r),
                        buffers[2].FullRow(r));
      }
      for (TComponentBuffers& buf : buffers)
        ExpandRightEdge(buf.FullRow(r), frame.Width, buf.FullWidth);
    }
    // The last row group of the picture is completed by repeating its last row.
    const int groupRows = (rows + frame.MaxV - 1) / frame.MaxV * frame.MaxV;
    // Completes the vertical sampling group: with rows = 5 and MaxV = 2, groupRows is 6 and row 5
    // copies row 4.
    for (TComponentBuffers& buf : buffers) {
      for (int r = rows; r < groupRows; ++r) {
        std::memcpy(buf.FullRow(r), buf.FullRow(rows - 1), static_cast<std::size_t>(buf.FullWidth));
      }
    }
    for (int c = 0; c < componentCount; ++c) {
      const TComponentGeometry& comp = frame.Components[static_cast<std::size_t>(c)];
      TComponentBuffers& buf = buffers[static_cast<std::size_t>(c)];
      // Down-sample, then repeat the last down-sampled row to the iMCU height.
      const int outRows = groupRows / buf.VExpand;
      for (int o = 0; o < outRows; ++o) Downsample(buf, o);
      // Fills the strip to 8 * V rows so that every block has eight sample rows.
      for (int o = outRows; o < 8 * comp.V; ++o) {
        std::memcpy(buf.OutRow(o), buf.OutRow(outRows - 1), static_cast<std::size_t>(buf.OutWidth));
      }
      // Emits only the component's real block rows: with HeightInBlocks 7 and V = 2, iMCU row 3
      // gives min(2, 7 - 6) = 1 block row.
      const int blockRows = std::min(comp.V, comp.HeightInBlocks - imcu * comp.V);
      for (int br = 0; br < blockRows; ++br) {
        const std::uint8_t* strip[8];
        for (int r = 0; r < 8; ++r) strip[r] = buf.OutRow(8 * br + r);
        ForwardDCTRow(strip, comp.WidthInBlocks, dct.data());
        // The coefficients are overwritten by the next ForwardDCTRow, so the sink must use or copy
        // them before returning.
        sink(c, imcu * comp.V + br, dct.data());
      }
    }
    // The count is of iMCU rows done within this range, not of the frame.
    if (progress) progress(imcu + 1 - first);
  }
}

void TDCTCache::Build(const TFrameGeometry& frame, const TRowSource& source,
                      const TRowProgress& progress) {
  // One part, whose factory returns the same source.
  Build(
      frame, 1, [&source] { return source; }, progress);
}

void TDCTCache::Build(const TFrameGeometry& frame, int parts, const TRowSourceMaker& makeSource,
                      const TRowProgress& progress) {
  // Stays false until every row is stored, so an exception leaves the cache marked invalid.
  valid_ = false;
  frame_ = frame;
  planes_.resize(frame.Components.size());
  for (std::size_t c = 0; c < frame.Components.size(); ++c) {
    const TComponentGeometry& comp = frame.Components[c];
    planes_[c].resize(static_cast<std::size_t>(comp.WidthInBlocks) * comp.HeightInBlocks *
                      kDCTBlockSize);
  }
  // Copies a block row into its place in the component plane; parts cover disjoint iMCU rows, so
  // concurrent writes never overlap.
  const TBlockRowSink store = [this](int c, int blockRow, const std::int16_t* blocks) {
    const std::size_t rowSize =
        static_cast<std::size_t>(frame_.Components[static_cast<std::size_t>(c)].WidthInBlocks) *
        kDCTBlockSize;
    std::memcpy(
        planes_[static_cast<std::size_t>(c)].data() + rowSize * static_cast<std::size_t>(blockRow),
        blocks, rowSize * sizeof(std::int16_t));
  };
  const int rows = frame.IMCURowCount();
  // At least one part and no more parts than iMCU rows: 8 parts over 3 rows become 3.
  parts = std::clamp(parts, 1, std::max(rows, 1));
  if (parts == 1) {
    RunForwardTransform(frame, 0, rows, makeSource(), store, progress);
    valid_ = true;
    return;
  }
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> done{0};
  RunTasks(parts, [&](int part) {
    // Even integer split: 10 rows in 3 parts give 0..3, 3..6 and 6..10.
    const int first = static_cast<int>(static_cast<long>(rows) * part / parts);
    const int end = static_cast<int>(static_cast<long>(rows) * (part + 1) / parts);
    RunForwardTransform(frame, first, end, makeSource(), store, [&](int) {
      // done counts rows across all parts, and only the calling thread reports it; a worker thread
      // instead throws Abort once another task of this run has failed, ending its range early.
      const int total = ++done;
      if (std::this_thread::get_id() == caller) {
        if (progress) progress(total);
      } else if (TaskOfThisRunFailed()) {
        throw Abort();
      }
    });
  });
  valid_ = true;
}

// Points into the stored plane for any row index, whether or not the last Build finished.
const std::int16_t* TDCTCache::BlockRow(int component, int blockRow) const {
  const std::size_t rowSize =
      static_cast<std::size_t>(
          frame_.Components[static_cast<std::size_t>(component)].WidthInBlocks) *
      kDCTBlockSize;
  return planes_[static_cast<std::size_t>(component)].data() +
         rowSize * static_cast<std::size_t>(blockRow);
}

}  // namespace qvl
