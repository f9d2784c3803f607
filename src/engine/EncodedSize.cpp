#include "engine/EncodedSize.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "base/Error.h"
#include "base/LargeBuffer.h"
#include "base/Simd.h"
#include "base/WorkerPool.h"
#include "engine/JPEGWriter.h"
#include "engine/QuantTables.h"

namespace qvl {

namespace {

// The coder's limits for 8-bit samples, and libjpeg's buffer of refinement bits.
constexpr int kMaxACBits = 10;
constexpr int kMaxDCDifferenceBits = 11;
constexpr unsigned kMaxEobRun = 0x7FFF;
constexpr int kMaxCorrectionBits = 1000;
constexpr int kZeroRun = 0xF0;  // sixteen zeros

// Table slots of a scan: DC tables 0 and 1, AC tables 0 and 1. Luma uses table 0, chroma 1.
constexpr int kSlots = 4;
int DCSlot(int component) { return component == 0 ? 0 : 1; }
int ACSlot(int component) { return component == 0 ? 2 : 3; }

[[noreturn]] void ThrowCoefficientRange() { throw EQvlError("DCT coefficient out of range"); }

int BitLength(unsigned value) { return static_cast<int>(std::bit_width(value)); }

// Bits that carry a difference or coefficient after its magnitude category: the value itself
// when positive, else its one's complement.
unsigned ValueBits(int value) { return static_cast<unsigned>(value < 0 ? value - 1 : value); }

// --- Zigzag masks: bit z stands for the coefficient at zigzag position z ---

struct TZigzagBits {
  // Byte r of a natural-order mask (natural positions 8r..8r+7) as zigzag bits.
  std::array<std::array<std::uint64_t, 256>, 8> OfRowByte{};
};

constexpr TZigzagBits MakeZigzagBits() {
  std::array<int, 64> zigzagOf{};
  for (int z = 0; z < 64; ++z) zigzagOf[kZigzagToNatural[static_cast<std::size_t>(z)]] = z;
  TZigzagBits bits;
  for (int r = 0; r < 8; ++r) {
    for (int b = 0; b < 256; ++b) {
      std::uint64_t m = 0;
      for (int i = 0; i < 8; ++i) {
        if ((b >> i) & 1) m |= std::uint64_t{1} << zigzagOf[static_cast<std::size_t>(8 * r + i)];
      }
      bits.OfRowByte[static_cast<std::size_t>(r)][static_cast<std::size_t>(b)] = m;
    }
  }
  return bits;
}

constexpr TZigzagBits kZigzagBits = MakeZigzagBits();

// Masks a block's coder reads: bit z of mask a is set when the coefficient at zigzag position
// z is at least 2^a in magnitude (nonzero after a point transform by a). Sequential scans need
// a = 0 only, progressive ones a = 0, 1 and 2.
constexpr int kMaxMasks = 3;

// Natural-order masks for a = 0 .. count - 1.
[[gnu::target("avx2")]] void NaturalMasksAVX2(const std::int16_t* block, int count,
                                              std::uint64_t* masks) {
  __m256i magnitude[4];
  for (int i = 0; i < 4; ++i) {
    magnitude[i] =
        _mm256_abs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block) + i));
  }
  for (int a = 0; a < count; ++a) {
    const __m256i limit = _mm256_set1_epi16(static_cast<short>((1 << a) - 1));
    std::uint64_t mask = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i lo = _mm256_cmpgt_epi16(magnitude[2 * half], limit);
      const __m256i hi = _mm256_cmpgt_epi16(magnitude[2 * half + 1], limit);
      // packs interleaves the 128-bit halves; the permutation puts the 32 bytes back in order.
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(lo, hi), 0xD8);
      mask |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes))} << (32 * half);
    }
    masks[a] = mask;
  }
}

void NaturalMasksScalar(const std::int16_t* block, int count, std::uint64_t* masks) {
  for (int a = 0; a < count; ++a) masks[a] = 0;
  for (int k = 0; k < 64; ++k) {
    const int magnitude = std::abs(block[k]);
    for (int a = 0; a < count; ++a) {
      if (magnitude >> a != 0) masks[a] |= std::uint64_t{1} << k;
    }
  }
}

void ZigzagMasks(const std::int16_t* block, int count, std::uint64_t* masks) {
  static const auto natural = CpuHasAvx2() ? NaturalMasksAVX2 : NaturalMasksScalar;
  natural(block, count, masks);
  for (int a = 0; a < count; ++a) {
    const std::uint64_t n = masks[a];
    std::uint64_t z = 0;
    for (int r = 0; r < 8; ++r) {
      z |= kZigzagBits.OfRowByte[static_cast<std::size_t>(r)][(n >> (8 * r)) & 0xFF];
    }
    masks[a] = z;
  }
}

// Zigzag positions Ss..Se.
std::uint64_t BandMask(int ss, int se) {
  const std::uint64_t upTo = se == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (se + 1)) - 1;
  return upTo & ~((std::uint64_t{1} << ss) - 1);
}

// --- Sinks: what a coder's symbols and bits become ---

// Counts the symbols of a scan, per table slot.
struct TCountSink {
  std::array<TSymbolCounts, kSlots>* Counts;
  void Symbol(int slot, int symbol) {
    ++(*Counts)[static_cast<std::size_t>(slot)][static_cast<std::size_t>(symbol)];
  }
  void Bits(unsigned, int) {}
  void Restart() {}
  void Finish() {}
};

// The 0xFF bytes of a 32-bit word (each gets a stuffed 0 byte in the file): a byte of the
// complement is zero exactly when adding 0x7F to its low 7 bits and or-ing leaves bit 7 clear.
int StuffedBytes(std::uint32_t word) {
  const std::uint32_t complement = ~word;
  const std::uint32_t nonzero = ((complement & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | complement;
  const std::uint32_t flags = ~(nonzero | 0x7F7F7F7Fu) >> 7;  // one bit per 0xFF byte
  return static_cast<int>((flags * 0x01010101u) >> 24);       // their sum in the top byte
}

// Counts the bytes a scan's bits make: a 0 stuffed after every 0xFF, the last byte of an
// interval padded with one bits, two bytes per restart marker.
// A sink that counts a later part of a scan does not know where in a byte its first bit lands:
// made with `captureHead`, it keeps the bits up to its first restart marker (its head) rather
// than counting them, and the sink of the part before takes them over (Continue).
class TByteSink {
 public:
  TByteSink(const std::array<THuffmanCodes, kSlots>* codes, bool captureHead)
      : codes_(codes), capturing_(captureHead) {}

  void Symbol(int slot, int symbol) {
    const THuffmanCodes& c = (*codes_)[static_cast<std::size_t>(slot)];
    const int length = c.Length[static_cast<std::size_t>(symbol)];
    if (length == 0) throw EQvlError("Missing Huffman code table entry");
    Bits(c.Code[static_cast<std::size_t>(symbol)], length);
  }

  // At most 16 bits at a time.
  void Bits(unsigned value, int count) {
    buffer_ = (buffer_ << count) | (value & ((1u << count) - 1));
    filled_ += count;
    if (filled_ >= 32) {
      filled_ -= 32;
      const auto word = static_cast<std::uint32_t>(buffer_ >> filled_);
      if (capturing_) {
        head_.push_back(word);
      } else {
        bytes_ += 4 + StuffedBytes(word);
      }
    }
  }

  void Restart() {
    if (capturing_) {
      EndHead();
      restarted_ = true;
    } else {
      Finish();
    }
    bytes_ += 2;
  }

  // Whole bytes out, the last one padded with one bits.
  void Finish() {
    if (filled_ % 8 != 0) Bits(0xFF, 8 - filled_ % 8);
    for (; filled_ > 0; filled_ -= 8) bytes_ += ((buffer_ >> (filled_ - 8)) & 0xFF) == 0xFF ? 2 : 1;
    buffer_ = 0;
  }

  // The end of a part that is not the scan's end: a head still open ends here.
  void EndPart() {
    if (capturing_) EndHead();
  }

  // Takes over the bits of the sink of the part that follows this one; when that part met a
  // restart marker, this sink ends its interval and goes on from the other's state.
  void Continue(const TByteSink& next) {
    for (const std::uint32_t word : next.head_) {
      Bits(word >> 16, 16);
      Bits(word & 0xFFFF, 16);
    }
    const int tail = next.headTailBits_;
    if (tail > 16) Bits(static_cast<unsigned>(next.headTail_ >> 16), tail - 16);
    Bits(static_cast<unsigned>(next.headTail_ & 0xFFFF), std::min(tail, 16));
    if (!next.restarted_) return;
    Finish();
    bytes_ += next.bytes_;
    buffer_ = next.buffer_;
    filled_ = next.filled_;
  }

  std::size_t Bytes() const { return bytes_; }

 private:
  void EndHead() {
    headTail_ = filled_ == 0 ? 0 : buffer_ & ((std::uint64_t{1} << filled_) - 1);
    headTailBits_ = filled_;
    buffer_ = 0;
    filled_ = 0;
    capturing_ = false;
  }

  const std::array<THuffmanCodes, kSlots>* codes_;
  std::uint64_t buffer_ = 0;
  int filled_ = 0;
  std::size_t bytes_ = 0;
  bool capturing_ = false;
  bool restarted_ = false;
  std::vector<std::uint32_t> head_;  // whole 32-bit words of the head, first bit highest
  std::uint64_t headTail_ = 0;       // its last headTailBits_ (< 32) bits
  int headTailBits_ = 0;
};

// --- Coders, one per kind of scan, shared by the statistics and the byte count ---

template <class TSink>
void CodeDifference(TSink& sink, int slot, int difference) {
  const int nbits = BitLength(static_cast<unsigned>(std::abs(difference)));
  if (nbits > kMaxDCDifferenceBits) ThrowCoefficientRange();
  sink.Symbol(slot, nbits);
  if (nbits != 0) sink.Bits(ValueBits(difference), nbits);
}

// The AC coefficients of a block in a sequential scan: `ac` marks the nonzero ones (zigzag
// positions), `values` holds them in zigzag order.
template <class TSink>
void CodeSequentialAC(TSink& sink, int slot, std::uint64_t ac, const std::int16_t* values) {
  int previous = 0;
  for (std::uint64_t m = ac; m != 0; m &= m - 1) {
    const int z = std::countr_zero(m);
    int run = z - previous - 1;
    previous = z;
    for (; run > 15; run -= 16) sink.Symbol(slot, kZeroRun);
    const int value = *values++;
    const int nbits = BitLength(static_cast<unsigned>(std::abs(value)));
    if (nbits > kMaxACBits) ThrowCoefficientRange();
    sink.Symbol(slot, (run << 4) + nbits);
    sink.Bits(ValueBits(value), nbits);
  }
  if (previous != 63) sink.Symbol(slot, 0);  // end of block
}

// MCUs of a scan: a single component's blocks, or the interleaved MCUs of the frame.
std::uint64_t MCUCount(const TFrameGeometry& frame, const TScanSpec& scan) {
  if (scan.ComponentCount == 1) {
    const TComponentGeometry& comp = frame.Components[static_cast<std::size_t>(scan.Components[0])];
    return static_cast<std::uint64_t>(comp.WidthInBlocks) * comp.HeightInBlocks;
  }
  const std::uint64_t columns = (frame.Width + 8 * frame.MaxH - 1) / (8 * frame.MaxH);
  const std::uint64_t rows = (frame.Height + 8 * frame.MaxV - 1) / (8 * frame.MaxV);
  return columns * rows;
}

// Blocks of MCUs first..end-1 of a scan in coding order: a single component's blocks row by
// row, or the MCUs of an interleaved scan, each with the component's blocks inside it row by
// row. Blocks of an MCU beyond the component's real blocks are dummies (zero AC, the DC of the
// block before). `restart` runs before each MCU that opens a new restart interval.
template <class TRestart, class TBlock>
void WalkMCUs(const TFrameGeometry& frame, const TScanSpec& scan, unsigned restartInterval,
              std::uint64_t first, std::uint64_t end, TRestart&& restart, TBlock&& block) {
  auto next = [&](std::uint64_t mcu) {
    if (restartInterval != 0 && mcu != 0 && mcu % restartInterval == 0) restart();
  };
  if (scan.ComponentCount == 1) {
    const int c = scan.Components[0];
    const int width = frame.Components[static_cast<std::size_t>(c)].WidthInBlocks;
    for (std::uint64_t mcu = first; mcu < end; ++mcu) {
      next(mcu);
      block(c, static_cast<int>(mcu / width), static_cast<int>(mcu % width), true);
    }
    return;
  }
  const std::uint64_t mcuColumns = (frame.Width + 8 * frame.MaxH - 1) / (8 * frame.MaxH);
  for (std::uint64_t mcu = first; mcu < end; ++mcu) {
    next(mcu);
    const auto mr = static_cast<int>(mcu / mcuColumns), mc = static_cast<int>(mcu % mcuColumns);
    for (int i = 0; i < scan.ComponentCount; ++i) {
      const int c = scan.Components[static_cast<std::size_t>(i)];
      const TComponentGeometry& comp = frame.Components[static_cast<std::size_t>(c)];
      for (int y = 0; y < comp.V; ++y) {
        const int row = mr * comp.V + y;
        for (int x = 0; x < comp.H; ++x) {
          const int col = mc * comp.H + x;
          block(c, row, col, row < comp.HeightInBlocks && col < comp.WidthInBlocks);
        }
      }
    }
  }
}

// One progressive AC scan of one component, fed its blocks in raster order.
class TACScanCoder {
 public:
  TACScanCoder(const TScanSpec& scan, unsigned restartInterval)
      : scan_(scan),
        slot_(ACSlot(scan.Components[0])),
        band_(BandMask(scan.Ss, scan.Se)),
        restartInterval_(restartInterval) {}

  // `zigzag` holds the block's coefficients by zigzag position (at least where masks[0] is set).
  template <class TSink>
  void Block(TSink& sink, const std::int16_t* zigzag, const std::uint64_t* masks) {
    StartBlock(sink);
    if (scan_.Ah == 0) {
      First(sink, zigzag, masks[scan_.Al] & band_);
    } else {
      Refine(sink, zigzag, masks[scan_.Al] & band_, masks[scan_.Ah] & band_);
    }
  }

  // A block without a nonzero AC coefficient: in any scan it only lengthens the end-of-band
  // run (its correction bits, none, cannot reach the buffer's limit).
  template <class TSink>
  void EmptyBlock(TSink& sink) {
    StartBlock(sink);
    if (++eobRun_ == kMaxEobRun) FlushEobRun(sink);
  }

  template <class TSink>
  void End(TSink& sink) {
    FlushEobRun(sink);
    sink.Finish();
  }

 private:
  template <class TSink>
  void StartBlock(TSink& sink) {
    if (restartInterval_ != 0 && blocks_ != 0 && blocks_ % restartInterval_ == 0) {
      FlushEobRun(sink);
      sink.Restart();
    }
    ++blocks_;
  }

  template <class TSink>
  void FlushEobRun(TSink& sink) {
    if (eobRun_ == 0) return;
    const int nbits = BitLength(eobRun_) - 1;
    sink.Symbol(slot_, nbits << 4);
    if (nbits != 0) sink.Bits(eobRun_, nbits);
    eobRun_ = 0;
    for (int i = 0; i < pending_; ++i) sink.Bits(pendingBits_[static_cast<std::size_t>(i)], 1);
    pending_ = 0;
  }

  // First pass over the band: the coefficients shifted right by Al.
  template <class TSink>
  void First(TSink& sink, const std::int16_t* zigzag, std::uint64_t mask) {
    if (mask != 0) FlushEobRun(sink);
    int previous = scan_.Ss - 1;
    for (std::uint64_t m = mask; m != 0; m &= m - 1) {
      const int z = std::countr_zero(m);
      int run = z - previous - 1;
      previous = z;
      for (; run > 15; run -= 16) sink.Symbol(slot_, kZeroRun);
      const int value = zigzag[z];
      const unsigned magnitude = static_cast<unsigned>(std::abs(value)) >> scan_.Al;
      const int nbits = BitLength(magnitude);
      if (nbits > kMaxACBits) ThrowCoefficientRange();
      sink.Symbol(slot_, (run << 4) + nbits);
      sink.Bits(value < 0 ? ~magnitude : magnitude, nbits);
    }
    if (previous < scan_.Se && ++eobRun_ == kMaxEobRun) FlushEobRun(sink);
  }

  // Refinement of bit Al: a coefficient that becomes nonzero is coded with its run; one that
  // was nonzero before sends one correction bit, held back until the next symbol.
  // `nonzero`: the coefficients nonzero after this scan, `earlier`: those nonzero before it.
  template <class TSink>
  void Refine(TSink& sink, const std::int16_t* zigzag, std::uint64_t nonzero,
              std::uint64_t earlier) {
    const std::uint64_t fresh = nonzero & ~earlier;
    // Zero runs that end before the last newly nonzero coefficient need ZRL codes; later ones
    // fold into the end-of-band run.
    const int lastFresh = fresh != 0 ? 63 - std::countl_zero(fresh) : scan_.Ss;
    std::array<std::uint8_t, 64> bits;
    int count = 0;
    auto emitBlockBits = [&] {
      for (int i = 0; i < count; ++i) sink.Bits(bits[static_cast<std::size_t>(i)], 1);
      count = 0;
    };
    int run = 0;
    int previous = scan_.Ss - 1;
    for (std::uint64_t m = nonzero; m != 0; m &= m - 1) {
      const int z = std::countr_zero(m);
      run += z - previous - 1;
      previous = z;
      while (run > 15 && z <= lastFresh) {
        FlushEobRun(sink);
        sink.Symbol(slot_, kZeroRun);
        run -= 16;
        emitBlockBits();
      }
      const int value = zigzag[z];
      const unsigned magnitude = static_cast<unsigned>(std::abs(value)) >> scan_.Al;
      if (magnitude > 1) {
        bits[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(magnitude & 1);
        continue;
      }
      FlushEobRun(sink);
      sink.Symbol(slot_, (run << 4) + 1);
      sink.Bits(value > 0 ? 1 : 0, 1);
      emitBlockBits();
      run = 0;
    }
    if (run > 0 || previous < scan_.Se || count > 0) {
      ++eobRun_;
      for (int i = 0; i < count; ++i)
        pendingBits_[static_cast<std::size_t>(pending_++)] = bits[static_cast<std::size_t>(i)];
      if (eobRun_ == kMaxEobRun || pending_ > kMaxCorrectionBits - 64 + 1) FlushEobRun(sink);
    }
  }

  TScanSpec scan_;
  int slot_;
  std::uint64_t band_;
  unsigned restartInterval_;
  std::uint64_t blocks_ = 0;
  unsigned eobRun_ = 0;
  int pending_ = 0;
  std::array<std::uint8_t, kMaxCorrectionBits> pendingBits_{};
};

bool IsDCRefinement(const TScanSpec& scan) { return scan.Ss == 0 && scan.Ah != 0; }

// Table slots a scan codes with; none for a DC refinement.
std::vector<int> ScanSlots(const TScanSpec& scan) {
  std::vector<int> slots;
  auto add = [&slots](int slot) {
    if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
  };
  for (int i = 0; i < scan.ComponentCount; ++i) {
    const int c = scan.Components[static_cast<std::size_t>(i)];
    if (scan.Ss == 0 && scan.Ah == 0) add(DCSlot(c));
    if (scan.Se != 0) add(ACSlot(c));
  }
  return slots;
}

TScanSpec Scan(std::initializer_list<int> components, int ss, int se, int ah, int al) {
  TScanSpec s;
  for (int c : components) s.Components[static_cast<std::size_t>(s.ComponentCount++)] = c;
  s.Ss = ss;
  s.Se = se;
  s.Ah = ah;
  s.Al = al;
  return s;
}

}  // namespace

std::vector<TScanSpec> ScanScript(int components, bool progressive) {
  if (!progressive) {
    return {components == 1 ? Scan({0}, 0, 63, 0, 0) : Scan({0, 1, 2}, 0, 63, 0, 0)};
  }
  if (components == 1) {
    return {Scan({0}, 0, 0, 0, 1),  Scan({0}, 1, 5, 0, 2), Scan({0}, 6, 63, 0, 2),
            Scan({0}, 1, 63, 2, 1), Scan({0}, 0, 0, 1, 0), Scan({0}, 1, 63, 1, 0)};
  }
  return {Scan({0, 1, 2}, 0, 0, 0, 1), Scan({0}, 1, 5, 0, 2),  Scan({2}, 1, 63, 0, 1),
          Scan({1}, 1, 63, 0, 1),      Scan({0}, 6, 63, 0, 2), Scan({0}, 1, 63, 2, 1),
          Scan({0, 1, 2}, 0, 0, 1, 0), Scan({2}, 1, 63, 1, 0), Scan({1}, 1, 63, 1, 0),
          Scan({0}, 1, 63, 1, 0)};
}

std::size_t FrameOverheadBytes(const TJPEGWriteSettings& settings) {
  constexpr std::size_t kSOI = 2, kEOI = 2, kJFIF = 18;
  const std::size_t components = settings.Frame.Components.size();
  std::size_t bytes = kSOI + kEOI + (settings.WriteJFIF ? kJFIF : 0);
  for (const TMarkerSegment& marker : settings.Markers) bytes += 4 + marker.Data.size();
  for (std::size_t t = 0; t < (components == 1 ? 1u : 2u); ++t) {
    const auto& table = settings.Tables[t];
    const bool wide =
        std::any_of(table.begin(), table.end(), [](std::uint16_t q) { return q > 255; });
    bytes += 2 + 2 + 1 + 64 * (wide ? 2 : 1);  // DQT
  }
  return bytes + 2 + 2 + 6 + 3 * components;  // SOF
}

namespace {

// Progressive AC scans of one component that one task codes together (each block's values are
// gathered once per task).
constexpr std::size_t kScansPerTask = 2;

// Runs task(0..count-1) on the pool's threads when `split`, else one after the other here.
void RunAll(bool split, int count, const std::function<void(int)>& task) {
  if (split) {
    RunTasks(count, task);
  } else {
    for (int i = 0; i < count; ++i) task(i);
  }
}

}  // namespace

struct TEncodedSize::TState {
  TFrameGeometry Frame;
  bool Progressive = false;
  bool Optimize = true;
  unsigned RestartInterval = 0;
  bool KeepCoefficients = true;
  std::vector<TScanSpec> Scans;
  std::vector<std::array<TSymbolCounts, kSlots>> Counts;  // per scan
  // Parts of the frame by iMCU rows: part p holds iMCU rows PartStart[p] .. PartStart[p+1]-1.
  std::vector<int> PartStart;
  std::vector<std::array<TSymbolCounts, kSlots>> PartCounts;  // a sequential scan's, per part
  // Per component, in raster order of its blocks: DC values, masks (MaskCount per block), and
  // with KeepCoefficients the nonzero AC values in zigzag order, kept per part, with each
  // block's first index in its part's values.
  std::vector<TLargeVector<std::int16_t>> DC;
  int MaskCount = 1;
  std::vector<TLargeVector<std::uint64_t>> Masks;
  std::vector<std::vector<TLargeVector<std::int16_t>>> ACValues;  // [part][component]
  std::vector<TLargeVector<std::uint32_t>> ACStart;
  std::vector<std::vector<const std::int16_t*>> RowValues;  // [component][block row]
  std::vector<std::vector<int>> ACScans;  // progressive: the AC scans of each component
  bool Counted = false;

  int Parts() const { return static_cast<int>(PartStart.size()) - 1; }
  bool Split() const { return Parts() > 1; }

  void SetParts(int parts) {
    const int rows = Frame.IMCURowCount();
    parts = std::clamp(parts, 1, std::max(rows, 1));
    PartStart.resize(static_cast<std::size_t>(parts) + 1);
    for (int p = 0; p <= parts; ++p)
      PartStart[static_cast<std::size_t>(p)] =
          static_cast<int>(static_cast<long>(rows) * p / parts);
    PartCounts.assign(static_cast<std::size_t>(parts), {});
    ACValues.resize(static_cast<std::size_t>(parts));
    for (auto& values : ACValues) values.resize(Frame.Components.size());
  }

  int PartOfRow(int c, int blockRow) const {
    const int imcu = blockRow / Frame.Components[static_cast<std::size_t>(c)].V;
    int p = 0;
    while (PartStart[static_cast<std::size_t>(p) + 1] <= imcu) ++p;
    return p;
  }

  std::size_t BlockIndex(int c, int row, int col) const {
    return static_cast<std::size_t>(row) *
               Frame.Components[static_cast<std::size_t>(c)].WidthInBlocks +
           col;
  }
  std::int16_t DCAt(int c, std::size_t block) const {
    return DC[static_cast<std::size_t>(c)][block];
  }
  const std::uint64_t* MasksAt(int c, std::size_t block) const {
    return Masks[static_cast<std::size_t>(c)].data() + block * static_cast<std::size_t>(MaskCount);
  }
  const std::int16_t* ACAt(int c, int row, std::size_t block) const {
    const auto k = static_cast<std::size_t>(c);
    return RowValues[k][static_cast<std::size_t>(row)] + ACStart[k][block];
  }

  // Where each block row's values lie, once every row is in.
  void LocateRows() {
    if (!KeepCoefficients) return;
    RowValues.resize(Frame.Components.size());
    for (std::size_t c = 0; c < Frame.Components.size(); ++c) {
      const int rows = Frame.Components[c].HeightInBlocks;
      RowValues[c].resize(static_cast<std::size_t>(rows));
      for (int r = 0; r < rows; ++r) {
        RowValues[c][static_cast<std::size_t>(r)] =
            ACValues[static_cast<std::size_t>(PartOfRow(static_cast<int>(c), r))][c].data();
      }
    }
  }

  // The DC values that the blocks of MCU `mcu` of `scan` follow (the last real block of each
  // component in the MCU before; the first block of every MCU is real), raw and shifted.
  void DCBefore(const TScanSpec& scan, std::uint64_t mcu, std::array<int, 4>& raw,
                std::array<int, 4>& shifted) const {
    raw.fill(0);
    shifted.fill(0);
    if (mcu == 0 || (RestartInterval != 0 && mcu % RestartInterval == 0)) return;
    WalkMCUs(
        Frame, scan, RestartInterval, mcu - 1, mcu, [] {},
        [&](int c, int row, int col, bool real) {
          if (!real) return;
          const auto k = static_cast<std::size_t>(c);
          raw[k] = DCAt(c, BlockIndex(c, row, col));
          shifted[k] = raw[k] >> scan.Al;
        });
  }

  // The scans of ACScans[c] that one task codes: group g of at most kScansPerTask.
  std::vector<std::pair<int, int>> ACTasks() const {
    std::vector<std::pair<int, int>> tasks;  // (component, group)
    for (std::size_t c = 0; c < ACScans.size(); ++c) {
      const std::size_t groups = (ACScans[c].size() + kScansPerTask - 1) / kScansPerTask;
      for (std::size_t g = 0; g < groups; ++g)
        tasks.emplace_back(static_cast<int>(c), static_cast<int>(g));
    }
    return tasks;
  }

  // Codes the progressive AC scans of group `group` of component c over every block of the
  // component in raster order; sinkFor(scan) gives the sink of each scan.
  template <class TSinkFor>
  void CodeACGroup(int c, int group, TSinkFor&& sinkFor) const {
    const auto k = static_cast<std::size_t>(c);
    const std::size_t first = static_cast<std::size_t>(group) * kScansPerTask;
    const std::size_t end = std::min(ACScans[k].size(), first + kScansPerTask);
    std::vector<std::pair<int, TACScanCoder>> coders;
    for (std::size_t i = first; i < end; ++i) {
      const int scan = ACScans[k][i];
      coders.emplace_back(scan,
                          TACScanCoder(Scans[static_cast<std::size_t>(scan)], RestartInterval));
    }
    const TComponentGeometry& comp = Frame.Components[k];
    std::array<std::int16_t, 64> zigzag;  // set where the block is nonzero
    std::size_t block = 0;
    for (int row = 0; row < comp.HeightInBlocks; ++row) {
      for (int col = 0; col < comp.WidthInBlocks; ++col, ++block) {
        const std::uint64_t* masks = MasksAt(c, block);
        const std::uint64_t ac = masks[0] & ~std::uint64_t{1};
        if (ac == 0) {
          for (auto& [scan, coder] : coders) coder.EmptyBlock(sinkFor(scan));
          continue;
        }
        const std::int16_t* values = ACAt(c, row, block);
        for (std::uint64_t m = ac; m != 0; m &= m - 1) {
          zigzag[static_cast<std::size_t>(std::countr_zero(m))] = *values++;
        }
        for (auto& [scan, coder] : coders) coder.Block(sinkFor(scan), zigzag.data(), masks);
      }
    }
    for (auto& [scan, coder] : coders) coder.End(sinkFor(scan));
  }

  // The statistics that need every row: the DC scans' (and, sequential, the dummy blocks'
  // end-of-block codes), which follow the MCU order, the progressive AC scans', and the sum of
  // the parts' counts.
  void FinishCounting() {
    if (Counted) return;
    Counted = true;
    LocateRows();
    if (!Progressive) {
      for (const auto& part : PartCounts) {
        for (std::size_t slot = 0; slot < kSlots; ++slot) {
          for (std::size_t i = 0; i < part[slot].size(); ++i) Counts[0][slot][i] += part[slot][i];
        }
      }
    }
    std::vector<int> dcScans;
    for (std::size_t s = 0; s < Scans.size(); ++s) {
      if (Scans[s].Ss == 0 && Scans[s].Ah == 0) dcScans.push_back(static_cast<int>(s));
    }
    const std::vector<std::pair<int, int>> acTasks = ACTasks();
    std::vector<TCountSink> sinks;
    for (auto& counts : Counts) sinks.push_back(TCountSink{&counts});
    // The long tasks first, so that the short ones fill in at the end.
    RunAll(Split(), static_cast<int>(acTasks.size() + dcScans.size()), [&](int t) {
      if (t < static_cast<int>(acTasks.size())) {
        const auto [c, group] = acTasks[static_cast<std::size_t>(t)];
        CodeACGroup(c, group, [&sinks](int scan) -> TCountSink& {
          return sinks[static_cast<std::size_t>(scan)];
        });
        return;
      }
      const auto s =
          static_cast<std::size_t>(dcScans[static_cast<std::size_t>(t) - acTasks.size()]);
      const TScanSpec& scan = Scans[s];
      TCountSink sink{&Counts[s]};
      std::array<int, 4> last{};
      WalkMCUs(
          Frame, scan, RestartInterval, 0, MCUCount(Frame, scan), [&] { last.fill(0); },
          [&](int c, int row, int col, bool real) {
            const auto k = static_cast<std::size_t>(c);
            const int value = real ? DCAt(c, BlockIndex(c, row, col)) >> scan.Al : last[k];
            CodeDifference(sink, DCSlot(c), value - last[k]);
            last[k] = value;
            if (!real && scan.Se == 63) sink.Symbol(ACSlot(c), 0);
          });
    });
  }

  // Bytes of the DC (or sequential) scan s over MCUs first..end-1 into `sink`.
  void CodeDCScan(std::size_t s, std::uint64_t first, std::uint64_t end, TByteSink& sink) const {
    const TScanSpec& scan = Scans[s];
    std::array<int, 4> last{}, lastRaw{};
    DCBefore(scan, first, lastRaw, last);
    WalkMCUs(
        Frame, scan, RestartInterval, first, end,
        [&] {
          sink.Restart();
          last.fill(0);
        },
        [&](int c, int row, int col, bool real) {
          const auto k = static_cast<std::size_t>(c);
          const std::size_t block = real ? BlockIndex(c, row, col) : 0;
          const int raw = real ? DCAt(c, block) : lastRaw[k];
          lastRaw[k] = raw;
          if (IsDCRefinement(scan)) {
            sink.Bits(static_cast<unsigned>(raw >> scan.Al) & 1, 1);
            return;
          }
          const int value = raw >> scan.Al;
          CodeDifference(sink, DCSlot(c), value - last[k]);
          last[k] = value;
          if (scan.Se == 0) return;
          if (real) {
            CodeSequentialAC(sink, ACSlot(c), MasksAt(c, block)[0] & ~std::uint64_t{1},
                             ACAt(c, row, block));
          } else {
            sink.Symbol(ACSlot(c), 0);
          }
        });
  }

  std::array<THuffmanTable, kSlots> Tables(std::size_t s) const {
    std::array<THuffmanTable, kSlots> tables;
    for (int slot : ScanSlots(Scans[s])) {
      const auto i = static_cast<std::size_t>(slot);
      const bool dc = slot < 2;
      tables[i] = Optimize || Progressive
                      ? OptimalHuffmanTable(Counts[s][i])
                      : StandardHuffmanTable(dc ? THuffmanClass::DC : THuffmanClass::AC, slot % 2);
    }
    return tables;
  }
};

TEncodedSize::TEncodedSize(const TFrameGeometry& frame, bool progressive, bool optimize,
                           unsigned restartInterval, bool keepCoefficients)
    : state_(std::make_unique<TState>()) {
  TState& s = *state_;
  s.Frame = frame;
  s.Progressive = progressive;
  s.Optimize = optimize;
  s.RestartInterval = restartInterval;
  // The progressive scans' statistics are gathered from the kept values once every row is in.
  s.KeepCoefficients = keepCoefficients || progressive;
  const int components = static_cast<int>(frame.Components.size());
  s.Scans = ScanScript(components, progressive);
  s.MaskCount = progressive ? kMaxMasks : 1;
  s.DC.resize(frame.Components.size());
  s.Masks.resize(frame.Components.size());
  s.ACStart.resize(frame.Components.size());
  for (std::size_t c = 0; c < frame.Components.size(); ++c) {
    const std::size_t blocks = static_cast<std::size_t>(frame.Components[c].WidthInBlocks) *
                               frame.Components[c].HeightInBlocks;
    s.DC[c].resize(blocks);
    s.Masks[c].resize(blocks * static_cast<std::size_t>(s.MaskCount));
    if (s.KeepCoefficients) s.ACStart[c].resize(blocks);
  }
  s.ACScans.resize(frame.Components.size());
  for (std::size_t i = 0; progressive && i < s.Scans.size(); ++i) {
    if (s.Scans[i].Ss != 0)
      s.ACScans[static_cast<std::size_t>(s.Scans[i].Components[0])].push_back(static_cast<int>(i));
  }
  Reset(1);
}

TEncodedSize::~TEncodedSize() = default;

bool TEncodedSize::Fits(const TFrameGeometry& frame, bool progressive, bool optimize,
                        unsigned restartInterval) const {
  const TState& s = *state_;
  return SameGeometry(s.Frame, frame) && s.Progressive == progressive && s.Optimize == optimize &&
         s.RestartInterval == restartInterval && s.KeepCoefficients;
}

void TEncodedSize::Reset(int parts) {
  TState& s = *state_;
  s.Counts.assign(s.Scans.size(), {});
  s.SetParts(parts);
  for (auto& values : s.ACValues) {
    for (auto& v : values) v.clear();
  }
  s.Counted = false;
}

int TEncodedSize::Parts() const { return state_->Parts(); }

void TEncodedSize::PartRows(int part, int& first, int& end) const {
  first = state_->PartStart[static_cast<std::size_t>(part)];
  end = state_->PartStart[static_cast<std::size_t>(part) + 1];
}

void TEncodedSize::AddBlockRow(int component, int blockRow, const std::int16_t* blocks) {
  TState& s = *state_;
  const auto k = static_cast<std::size_t>(component);
  const int width = s.Frame.Components[k].WidthInBlocks;
  const std::size_t first = s.BlockIndex(component, blockRow, 0);
  const auto part = static_cast<std::size_t>(s.PartOfRow(component, blockRow));
  TLargeVector<std::int16_t>& values = s.ACValues[part][k];
  TCountSink sequential{&s.PartCounts[part]};
  std::array<std::int16_t, 64> compact;
  for (int b = 0; b < width; ++b) {
    const std::int16_t* block = blocks + kDCTBlockSize * b;
    const std::size_t index = first + static_cast<std::size_t>(b);
    std::uint64_t* masks = s.Masks[k].data() + index * static_cast<std::size_t>(s.MaskCount);
    s.DC[k][index] = block[0];
    ZigzagMasks(block, s.MaskCount, masks);
    const std::uint64_t ac = masks[0] & ~std::uint64_t{1};
    int count = 0;
    for (std::uint64_t m = ac; m != 0; m &= m - 1) {
      const int z = std::countr_zero(m);
      compact[static_cast<std::size_t>(count++)] =
          block[kZigzagToNatural[static_cast<std::size_t>(z)]];
    }
    if (s.KeepCoefficients) {
      s.ACStart[k][index] = static_cast<std::uint32_t>(values.size());
      values.insert(values.end(), compact.begin(), compact.begin() + count);
    }
    if (!s.Progressive) CodeSequentialAC(sequential, ACSlot(component), ac, compact.data());
  }
}

std::array<THuffmanTable, 4> TEncodedSize::SequentialTables() {
  state_->FinishCounting();
  return state_->Tables(0);
}

std::size_t TEncodedSize::ScanBytes() {
  TState& s = *state_;
  if (!s.KeepCoefficients) throw std::logic_error("The coefficients were not kept");
  s.FinishCounting();
  constexpr std::size_t kDRI = 6;
  std::size_t total = s.RestartInterval != 0 ? kDRI : 0;
  std::vector<std::array<THuffmanCodes, kSlots>> codes(s.Scans.size());
  std::vector<TByteSink> sinks;
  sinks.reserve(s.Scans.size());
  for (std::size_t i = 0; i < s.Scans.size(); ++i) {
    const TScanSpec& scan = s.Scans[i];
    total += 2 + 2 + 4 + 2 * static_cast<std::size_t>(scan.ComponentCount);  // SOS
    if (!IsDCRefinement(scan)) {
      const std::array<THuffmanTable, kSlots> tables = s.Tables(i);
      for (int slot : ScanSlots(scan)) {
        const auto k = static_cast<std::size_t>(slot);
        total += HuffmanSegmentBytes(tables[k]);
        codes[i][k] = DeriveHuffmanCodes(tables[k]);
      }
    }
    sinks.emplace_back(&codes[i], false);
  }

  // Tasks: a sequential scan in the frame's parts, the progressive AC scans a component's
  // group at a time (the long tasks first), and each DC scan of a progressive file whole.
  const int sequentialParts = s.Progressive ? 0 : s.Parts();
  std::vector<TByteSink> partSinks;
  for (int p = 1; p < sequentialParts; ++p) partSinks.emplace_back(&codes[0], true);
  std::vector<int> dcScans;
  for (std::size_t i = 0; s.Progressive && i < s.Scans.size(); ++i) {
    if (s.Scans[i].Ss == 0) dcScans.push_back(static_cast<int>(i));
  }
  const std::vector<std::pair<int, int>> acTasks = s.ACTasks();
  const int taskCount = sequentialParts + static_cast<int>(acTasks.size() + dcScans.size());
  RunAll(s.Split(), taskCount, [&](int t) {
    if (t < sequentialParts) {
      const std::uint64_t perRow = MCUCount(s.Frame, s.Scans[0]) / s.Frame.IMCURowCount();
      int first = 0, end = 0;
      PartRows(t, first, end);
      TByteSink& sink = t == 0 ? sinks[0] : partSinks[static_cast<std::size_t>(t) - 1];
      s.CodeDCScan(0, perRow * first, perRow * end, sink);
      if (t != 0) sink.EndPart();
      return;
    }
    t -= sequentialParts;
    if (t < static_cast<int>(acTasks.size())) {
      const auto [c, group] = acTasks[static_cast<std::size_t>(t)];
      s.CodeACGroup(c, group, [&sinks](int scan) -> TByteSink& {
        return sinks[static_cast<std::size_t>(scan)];
      });
      return;
    }
    const auto scan =
        static_cast<std::size_t>(dcScans[static_cast<std::size_t>(t) - acTasks.size()]);
    s.CodeDCScan(scan, 0, MCUCount(s.Frame, s.Scans[scan]), sinks[scan]);
    sinks[scan].Finish();
  });
  if (!s.Progressive) {
    for (const TByteSink& part : partSinks) sinks[0].Continue(part);
    sinks[0].Finish();
  }

  for (const TByteSink& sink : sinks) total += sink.Bytes();
  return total;
}

std::size_t EncodedFileSize(const TJPEGWriteSettings& settings, TEncodedSize& counted) {
  return FrameOverheadBytes(settings) + counted.ScanBytes();
}

}  // namespace qvl
