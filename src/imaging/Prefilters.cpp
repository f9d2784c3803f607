#include "imaging/Prefilters.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace qvl {

namespace {

constexpr int kNoiseWeightCount = 511;

// Round to nearest, ties to even, for |v| < 2^51: adding and removing 1.5 * 2^52 leaves the
// integer the default rounding mode picks. Exact and much cheaper than a library call; it
// relies on strict IEEE evaluation (the project never builds with -ffast-math).
inline int RoundTiesEven(double v) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  return static_cast<int>((v + kShift) - kShift);
}

inline std::uint8_t ToByte(int v) { return static_cast<std::uint8_t>(v); }

double UnsharpAmount(int level) {
  if (level <= 10) return 0.03 * level;
  if (level <= 50) return (30 + 0.5 * (level - 10)) / 100;
  return (50 + 0.6 * (level - 50)) / 100;
}

int NoiseThreshold(int level) {
  if (level <= 50) return level;
  if (level <= 70) return 5 * (level - 50) + 50;
  return RoundHalfEven((level - 70) * 700.0 / 30) + 150;
}

double SmoothingWeight(int level, int radius) {
  return radius == 1 ? (100 - level) / 100.0 : (20 - 0.2 * level) / 100;
}

}  // namespace

TNeighbourhood MakeNeighbourhood(int radius) {
  TNeighbourhood hood;
  hood.Radius = std::clamp(radius, kMinFilterRadius, kMaxFilterRadius);
  const int r = hood.Radius;
  const int limit = r == 1 ? 2 : r * r;
  hood.HalfWidths.resize(static_cast<std::size_t>(2 * r + 1));
  for (int dy = -r; dy <= r; ++dy) {
    int w = 0;
    while ((w + 1) * (w + 1) + dy * dy <= limit) ++w;
    hood.HalfWidths[static_cast<std::size_t>(dy + r)] = w;
    hood.Size += 2 * w + 1;
  }
  return hood;
}

int OrderRank(int n, int percent) {
  return std::max<int>(1,
                       static_cast<int>(RoundRatio(static_cast<std::int64_t>(n) * percent, 100)));
}

int MirrorIndex(int i, int n) {
  if (i < 0) return std::min(-1 - i, n - 1);
  if (i >= n) return std::max(2 * n - 1 - i, 0);
  return i;
}

TPrefilterSetup MakePrefilterSetup(int filterNo, int radius, int level, int percentile) {
  if (filterNo < 1 || filterNo > kPrefilterCount) {
    throw std::invalid_argument("Unknown prefilter number");
  }
  TPrefilterSetup s;
  s.FilterNo = filterNo;
  level = std::clamp(level, 0, 100);
  s.Hood = MakeNeighbourhood(radius);
  const int n = s.Hood.Size;
  s.K = OrderRank(n);
  s.LumaRank = OrderRank(n, std::clamp(percentile, 0, 100));
  s.InvN = static_cast<float>(1.0 / n);
  switch (filterNo) {
    case kFilterUnsharpMasking:
      s.Amount = UnsharpAmount(level);
      break;
    case kFilterLumaEqualizing:
    case kFilterRangeEqualizing:
      s.Amount = level / 100.0;
      break;
    case kFilterNoiseRemoving:
      s.NoiseThreshold = NoiseThreshold(level);
      for (int i = 1; i < kNoiseWeightCount; ++i)
        s.NoiseWeights[static_cast<std::size_t>(i)] = 300.0f / static_cast<float>(i);
      break;
    case kFilterSmoothing:
      s.Amount = SmoothingWeight(level, s.Hood.Radius);
      break;
    default:
      break;
  }
  return s;
}

// The rows around the band, each grown by R mirrored pixels on both sides, kept in a ring
// indexed by virtual row (-R .. height+R-1), so a row is grown once while bands move down.
class TPrefilter::TRows {
 public:
  TRows(const TBitmap& source, int radius, bool withLuma, TDynRGBArray& store)
      : source_(source),
        radius_(radius),
        withLuma_(withLuma),
        store_(store),
        grownWidth_(source.Width() + 2 * radius) {}

  // Makes room so that `rows` consecutive virtual rows stay in the ring together.
  void Reserve(int rows) {
    if (rows <= capacity_) return;
    capacity_ = rows;
    store_.Resize(static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(grownWidth_));
    if (withLuma_)
      luma_.resize(static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(grownWidth_));
    tags_.assign(static_cast<std::size_t>(capacity_), INT_MIN);
  }

  // Grows virtual rows first..last into the ring unless they are there already. The ring must
  // hold them all (Reserve); the filter then only reads them.
  void Prepare(int first, int last) {
    for (int p = first; p <= last; ++p) {
      const int slot = Slot(p);
      if (tags_[static_cast<std::size_t>(slot)] == p) continue;
      Grow(p, slot);
      tags_[static_cast<std::size_t>(slot)] = p;
    }
  }

  // Prepared virtual row p: pixel i is column i - R, 3 bytes each; its luma 1 byte each.
  const std::uint8_t* Pixels(int p) const {
    return reinterpret_cast<const std::uint8_t*>(store_.Data() + Offset(Slot(p)));
  }
  const std::uint8_t* Luma(int p) const { return luma_.data() + Offset(Slot(p)); }

 private:
  std::size_t Offset(int slot) const {
    return static_cast<std::size_t>(slot) * static_cast<std::size_t>(grownWidth_);
  }
  int Slot(int p) const { return ((p % capacity_) + capacity_) % capacity_; }

  void Grow(int p, int slot) {
    const int width = source_.Width();
    const std::uint8_t* src = source_.ScanLine(MirrorIndex(p, source_.Height()));
    std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(store_.Data() + Offset(slot));
    std::memcpy(dst + 3 * radius_, src, 3 * static_cast<std::size_t>(width));
    for (int i = 0; i < radius_; ++i) {
      std::memcpy(dst + 3 * i, src + 3 * MirrorIndex(i - radius_, width), 3);
      std::memcpy(dst + 3 * (radius_ + width + i), src + 3 * MirrorIndex(width + i, width), 3);
    }
    if (!withLuma_) return;
    const TLumaTables& t = LumaTables();
    std::uint8_t* luma = luma_.data() + Offset(slot);
    for (int i = 0; i < grownWidth_; ++i) luma[i] = PixelLuma(t, dst + 3 * i);
  }

  const TBitmap& source_;
  const int radius_;
  const bool withLuma_;
  TDynRGBArray& store_;
  const int grownWidth_;
  int capacity_ = 0;
  std::vector<std::uint8_t> luma_;
  std::vector<int> tags_;
};

namespace {

// The neighbourhood of one output row. Window row j (dy = j - R) covers, for output column
// x, the grown pixels from First[j] + x * PixelBytes to Last[j] + x * PixelBytes.
struct TWindow {
  int Rows = 0;  // 2R + 1
  int PixelBytes = 3;
  std::array<const std::uint8_t*, 2 * kMaxFilterRadius + 1> First{}, Last{};
};

// Per-channel neighbourhood sums, slid one column at a time.
struct TSums {
  int S[3] = {0, 0, 0};

  void Start(const TWindow& w) {
    for (int j = 0; j < w.Rows; ++j) {
      for (const std::uint8_t* p = w.First[j]; p <= w.Last[j]; p += 3) {
        S[0] += p[0];
        S[1] += p[1];
        S[2] += p[2];
      }
    }
  }
  // Moves the window from column x - 1 to x.
  void Slide(const TWindow& w, int x) {
    for (int j = 0; j < w.Rows; ++j) {
      const std::uint8_t* in = w.Last[j] + 3 * x;
      const std::uint8_t* out = w.First[j] + 3 * (x - 1);
      S[0] += in[0] - out[0];
      S[1] += in[1] - out[1];
      S[2] += in[2] - out[2];
    }
  }
};

// A 256-bin histogram that tracks its K-th largest value V: Above counts the values above
// V; V is corrected lazily, only when asked for, by walking from where it was (a few steps in
// a photo, since neighbouring windows share most of their pixels).
struct TRankedHistogram {
  std::array<std::uint16_t, 256> Bins{};
  int V = 0;
  int Above = 0;

  void Add(int value) {
    ++Bins[static_cast<std::size_t>(value)];
    Above += value > V;
  }
  // The window gains `in` and loses `out`; the caller accounts for Above.
  void Exchange(int in, int out) {
    ++Bins[static_cast<std::size_t>(in)];
    --Bins[static_cast<std::size_t>(out)];
  }
  // The K-th largest value (K >= 1, at most the number of values held).
  int Rank(int k) {
    while (Above >= k) Above -= Bins[static_cast<std::size_t>(++V)];
    while (Above + Bins[static_cast<std::size_t>(V)] < k)
      Above += Bins[static_cast<std::size_t>(V--)];
    return V;
  }
};

// Histograms of the three channels over the window.
struct TChannelHistograms {
  TRankedHistogram H[3];

  void Start(const TWindow& w) {
    for (int j = 0; j < w.Rows; ++j) {
      for (const std::uint8_t* p = w.First[j]; p <= w.Last[j]; p += 3) {
        H[0].Add(p[0]);
        H[1].Add(p[1]);
        H[2].Add(p[2]);
      }
    }
  }
  // The counts above each V are gathered in registers and stored once per column: kept in
  // memory they would chain every update through a store and a reload.
  void Slide(const TWindow& w, int x) {
    const int v0 = H[0].V, v1 = H[1].V, v2 = H[2].V;
    int a0 = 0, a1 = 0, a2 = 0;
    for (int j = 0; j < w.Rows; ++j) {
      const std::uint8_t* in = w.Last[j] + 3 * x;
      const std::uint8_t* out = w.First[j] + 3 * (x - 1);
      H[0].Exchange(in[0], out[0]);
      H[1].Exchange(in[1], out[1]);
      H[2].Exchange(in[2], out[2]);
      a0 += (in[0] > v0) - (out[0] > v0);
      a1 += (in[1] > v1) - (out[1] > v1);
      a2 += (in[2] > v2) - (out[2] > v2);
    }
    H[0].Above += a0;
    H[1].Above += a1;
    H[2].Above += a2;
  }
};

// Histogram of the luma of the window (rows of luma bytes, one per grown pixel).
struct TLumaHistogram {
  TRankedHistogram H;

  void Start(const TWindow& w) {
    for (int j = 0; j < w.Rows; ++j) {
      for (const std::uint8_t* p = w.First[j]; p <= w.Last[j]; ++p) H.Add(*p);
    }
  }
  void Slide(const TWindow& w, int x) {
    const int v = H.V;
    int above = 0;
    for (int j = 0; j < w.Rows; ++j) {
      const int in = w.Last[j][x];
      const int out = w.First[j][x - 1];
      H.Exchange(in, out);
      above += (in > v) - (out > v);
    }
    H.Above += above;
  }
};

// Per-pixel rules; `px` is the source pixel, `out` receives the result.
struct TUnsharp {
  const TPrefilterSetup& S;
  void operator()(TSums& sums, int /*x*/, const std::uint8_t* px, std::uint8_t* out) const {
    for (int c = 0; c < 3; ++c) {
      const double mean = sums.S[c] * static_cast<double>(S.InvN);
      out[c] = ToByte(RoundTiesEven(px[c] + (mean - px[c]) * S.Amount));
    }
  }
};

struct TSmoothing {
  const TPrefilterSetup& S;
  void operator()(TSums& sums, int /*x*/, const std::uint8_t* px, std::uint8_t* out) const {
    for (int c = 0; c < 3; ++c) {
      const double mean = sums.S[c] * static_cast<double>(S.InvN);
      out[c] = ToByte(RoundTiesEven(mean + (px[c] - mean) * S.Amount));
    }
  }
};

struct TNoiseRemoving {
  const TPrefilterSetup& S;
  void operator()(TChannelHistograms& h, int /*x*/, const std::uint8_t* px,
                  std::uint8_t* out) const {
    int v[3];
    int distance = 0;
    for (int c = 0; c < 3; ++c) {
      v[c] = h.H[c].Rank(S.K);
      const int diff = px[c] > v[c] ? px[c] - v[c] : v[c] - px[c];
      distance += RoundTiesEven(
          diff * static_cast<double>(S.NoiseWeights[static_cast<std::size_t>(px[c] + v[c])]));
    }
    for (int c = 0; c < 3; ++c) out[c] = distance <= S.NoiseThreshold ? ToByte(v[c]) : px[c];
  }
};

struct TRangeEqualizing {
  const TPrefilterSetup& S;
  void operator()(TChannelHistograms& h, int /*x*/, const std::uint8_t* px,
                  std::uint8_t* out) const {
    for (int c = 0; c < 3; ++c) {
      const int v = h.H[c].Rank(S.K);
      out[c] = ToByte(RoundTiesEven(px[c] + (v - px[c]) * S.Amount));
    }
  }
};

struct TLumaEqualizing {
  const TPrefilterSetup& S;
  const std::uint8_t* Luma;  // luma of the output row's pixels
  void operator()(TLumaHistogram& h, int x, const std::uint8_t* px, std::uint8_t* out) const {
    // The K'-th smallest of N values is their (N - K' + 1)-th largest.
    const int m = 1 + h.H.Rank(S.Hood.Size - S.LumaRank + 1);
    const int y = Luma[x];
    const double f = 1 + (static_cast<double>(m) / (y + 1) - 1) * S.Amount;
    for (int c = 0; c < 3; ++c) out[c] = ToByte(std::min(255, RoundTiesEven(px[c] * f)));
  }
};

// Slides the state along one row and writes every pixel the mask lets through; the state
// follows every column, filtered or not, since the neighbourhood ignores the mask.
template <typename TState, typename TRule>
void RunRow(const TWindow& window, int width, const TRule& rule, const std::uint8_t* src,
            const std::uint8_t* maskRow, int maskFlip, bool copyUnfiltered, std::uint8_t* out) {
  TState state;
  state.Start(window);
  for (int x = 0; x < width; ++x) {
    if (x > 0) state.Slide(window, x);
    const bool filtered = maskRow == nullptr || (TMonoBitmap::RowBit(maskRow, x) ^ maskFlip) != 0;
    if (filtered) {
      rule(state, x, src + 3 * x, out + 3 * x);
    } else if (copyUnfiltered) {
      std::memcpy(out + 3 * x, src + 3 * x, 3);
    }
  }
}

}  // namespace

TPrefilter::TPrefilter(const TBitmap& source, int filterNo, int radius, int level,
                       TDynRGBArray& scratch, int percentile)
    : source_(source), setup_(MakePrefilterSetup(filterNo, radius, level, percentile)) {
  rows_ = std::make_unique<TRows>(source, setup_.Hood.Radius, filterNo == kFilterLumaEqualizing,
                                  scratch);
}

TPrefilter::~TPrefilter() = default;

void TPrefilter::Run(int firstRow, int rowCount, const TMonoBitmap* mask, std::uint8_t maskValue,
                     bool copyUnfiltered, TBitmap& work) {
  if (source_.Empty() || rowCount <= 0) return;
  const int r = setup_.Hood.Radius;
  rows_->Reserve(rowCount + 2 * r);
  rows_->Prepare(firstRow - r, firstRow + rowCount - 1 + r);
  const int maskFlip = maskValue & 1;
  for (int i = 0; i < rowCount; ++i) {
    const int y = firstRow + i;
    FilterRow(y, mask != nullptr ? mask->Row(y) : nullptr, maskFlip, copyUnfiltered,
              work.ScanLine(i));
  }
}

void TPrefilter::FilterRow(int y, const std::uint8_t* maskRow, int maskFlip, bool copyUnfiltered,
                           std::uint8_t* out) const {
  const int r = setup_.Hood.Radius;
  const bool luma = setup_.FilterNo == kFilterLumaEqualizing;
  TWindow window;
  window.Rows = 2 * r + 1;
  window.PixelBytes = luma ? 1 : 3;
  for (int j = 0; j < window.Rows; ++j) {
    const std::uint8_t* grown = luma ? rows_->Luma(y - r + j) : rows_->Pixels(y - r + j);
    const int w = setup_.Hood.HalfWidths[static_cast<std::size_t>(j)];
    window.First[static_cast<std::size_t>(j)] = grown + window.PixelBytes * (r - w);
    window.Last[static_cast<std::size_t>(j)] = grown + window.PixelBytes * (r + w);
  }
  const std::uint8_t* src = source_.ScanLine(y);
  const int width = source_.Width();
  switch (setup_.FilterNo) {
    case kFilterUnsharpMasking:
      RunRow<TSums>(window, width, TUnsharp{setup_}, src, maskRow, maskFlip, copyUnfiltered, out);
      break;
    case kFilterSmoothing:
      RunRow<TSums>(window, width, TSmoothing{setup_}, src, maskRow, maskFlip, copyUnfiltered, out);
      break;
    case kFilterNoiseRemoving:
      RunRow<TChannelHistograms>(window, width, TNoiseRemoving{setup_}, src, maskRow, maskFlip,
                                 copyUnfiltered, out);
      break;
    case kFilterRangeEqualizing:
      RunRow<TChannelHistograms>(window, width, TRangeEqualizing{setup_}, src, maskRow, maskFlip,
                                 copyUnfiltered, out);
      break;
    case kFilterLumaEqualizing:
      RunRow<TLumaHistogram>(window, width, TLumaEqualizing{setup_, rows_->Luma(y) + r}, src,
                             maskRow, maskFlip, copyUnfiltered, out);
      break;
    default:
      break;
  }
}

void Prefilter(const TBitmap& source, const TRect& rect, int radius, int level, int percentile,
               std::uint8_t maskValue, bool copyUnfiltered, int filterNo, const TMonoBitmap* mask,
               TBitmap& work, TDynRGBArray& scratch) {
  if (work.Empty()) work = CloneEmpty(source);
  const TRect band = ClipRect(rect, source);
  if (band.IsEmpty()) return;
  TPrefilter filter(source, filterNo, radius, level, scratch, percentile);
  filter.Run(band.Top, band.Height(), mask, maskValue, copyUnfiltered, work);
}

}  // namespace qvl
