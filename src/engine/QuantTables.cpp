#include "engine/QuantTables.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/Error.h"
#include "base/Rounding.h"
#include "base/Simd.h"

namespace qvl {

namespace {

constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;
constexpr int kMaxEntry = 255;
// The library defaults: quality 75 on our curve, scale 62 % (libjpeg's own curve
// would give 50).
constexpr int kLibraryDefaultScale = 62;
constexpr int kOriginalModeQuality = 96;
constexpr std::size_t kTableBytes = 64;

// The constant 0.01 is an x87 extended value: the one nearest 0.01, just below it.
// A decimal tie x x 0.01 (x = 100 k + 50) then lands, after the product is rounded to 64
// bits, either exactly on k + 0.5 (rounded to even) or just below it (rounded down),
// depending on x; the tests model this in exact integer arithmetic.
constexpr long double kPercent = 0.01L;

const TQuantTable& BaseTable(TTableKind kind) {
  return kind == TTableKind::Luma ? kStdLuminanceQuantTable : kStdChrominanceQuantTable;
}

std::uint16_t LimitEntry(long double v) {
  return static_cast<std::uint16_t>(std::clamp<long double>(v, 1.0L, kMaxEntry));
}

[[noreturn]] void ThrowNoQuantTable(int slot) {
  // libjpeg formats JERR_NO_QUANT_TABLE as "0x%02x" of the (int) slot number.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(slot));
  throw EQvlError(std::string("Quantization table 0x") + hex + " was not defined");
}

// The hot loops: written so that -O3 vectorises them (one multiply, two adds, a convert per
// coefficient; the selective form adds a compare and a blend), with an AVX2 clone.
QVL_TARGET_CLONES void QuantizePlain(const std::int16_t* __restrict dct, const float* __restrict d,
                                     std::int16_t* __restrict out) {
  for (int k = 0; k < 64; ++k) {
    const float product = static_cast<float>(dct[k]) * d[k];
    out[k] = static_cast<std::int16_t>(static_cast<int>(RoundHalfEvenSmall(product)));
  }
}

QVL_TARGET_CLONES void QuantizeSelective(const std::int16_t* __restrict dct,
                                         const float* __restrict area, const float* __restrict file,
                                         std::int16_t* __restrict out) {
  for (int k = 0; k < 64; ++k) {
    const float c = static_cast<float>(dct[k]);
    // Selected with a mask, not a condition: GCC would sink the file-table conversion into
    // a branch, and a conversion under a branch keeps the loop from vectorising.
    const int inArea = static_cast<int>(RoundHalfEvenSmall(c * area[k]));
    const int inFile = static_cast<int>(RoundHalfEvenSmall(c * file[k]));
    const int keep = -static_cast<int>(inArea != 0);
    out[k] = static_cast<std::int16_t>(inFile & keep);
  }
}

}  // namespace

int QualityScale(int q, TTableKind kind) {
  q = std::clamp(q, kMinQuality, kMaxQuality);
  if (q >= 20) return (500 - 5 * q) / 2;  // 250 - 2.5 q, truncated
  const bool luma = kind == TTableKind::Luma;
  if (q >= 5) return luma ? 4000 / q : 4800 / (q + 5);
  return luma ? 5000 / (q + 1) : 2100 / q;
}

TQuantTable BuildTable(TTableKind kind, int q, const TEqualizerBands& bands, bool fullControl) {
  const TQuantTable& base = BaseTable(kind);
  const bool full = fullControl && kind == TTableKind::Luma;

  // Per band: the factor f_k (full control) or the offset a_k = e_k x weight_k (percent).
  std::array<long double, kEqualizerBands> anchorValue{};
  for (int k = 0; k < kEqualizerBands; ++k) {
    const int e = bands[k];
    if (full) {
      anchorValue[k] = static_cast<long double>(QualityScale(e + 50, TTableKind::Luma)) * kPercent;
    } else {
      const float weight = e >= 0 ? kEqualizerWeightsUp[k] : kEqualizerWeightsDown[k];
      anchorValue[k] = static_cast<long double>(e) * static_cast<long double>(weight);
    }
  }
  const int s = QualityScale(q, kind);

  TQuantTable table{};
  int band = 0;
  for (int j = 0; j < 64; ++j) {
    // At an inner anchor the upper band is used, so the value there is that band's own value
    // exactly (the band ranges overlap at the anchors and the later band writes last).
    while (band < kEqualizerBands - 2 && j >= kEqualizerAnchors[band + 1]) ++band;
    const int lo = kEqualizerAnchors[band];
    const int hi = kEqualizerAnchors[band + 1];
    const long double v =
        anchorValue[band] + (anchorValue[band + 1] - anchorValue[band]) * (j - lo) / (hi - lo);
    const int b = base[kZigzagToNatural[j]];
    long double entry;
    if (full) {
      entry = std::nearbyintl(static_cast<long double>(b) * v);
    } else {
      const long double shift = std::nearbyintl(static_cast<long double>(b) * kPercent * v);
      const int adjusted = b - static_cast<int>(shift);
      entry = std::nearbyintl(static_cast<long double>(s * adjusted) * kPercent);
    }
    table[kZigzagToNatural[j]] = LimitEntry(entry);
  }
  return table;
}

TQuantTable LibraryDefaultTable(TTableKind kind) {
  const TQuantTable& base = BaseTable(kind);
  TQuantTable table{};
  for (int k = 0; k < 64; ++k) {
    table[k] = static_cast<std::uint16_t>(
        std::clamp((base[k] * kLibraryDefaultScale + 50) / 100, 1, kMaxEntry));
  }
  return table;
}

TTableSet BuildTableSet(TJPEGProfile& current, bool sourceIsJPEG,
                        const std::vector<std::uint8_t>& sourceTables) {
  TTableSet set;
  const bool original = current.CompressionMode == kModeOriginal;

  // C.1: the source's own tables over the library defaults.
  if (original && sourceIsJPEG) {
    set.Slots[0] = LibraryDefaultTable(TTableKind::Luma);
    set.Slots[1] = LibraryDefaultTable(TTableKind::Chroma);
    const std::size_t count =
        std::min<std::size_t>(sourceTables.size() / kTableBytes, kQuantTableSlots);
    for (std::size_t t = 0; t < count; ++t) {
      TQuantTable table{};
      for (std::size_t k = 0; k < kTableBytes; ++k) {
        table[k] = std::max<std::uint16_t>(sourceTables[t * kTableBytes + k], 1);
      }
      set.Slots[t] = table;
    }
    return set;
  }

  // C.2
  if (original) {
    current.Base.LumQuality = kOriginalModeQuality;
    current.Base.ChromQuality = kOriginalModeQuality;
  }

  const bool full = current.EqualizerFullControl != 0;
  const TEqualizerBands flat{};
  const TEqualizerBands& mainBands = current.Base.QualityEqualizerBand;

  // C.4: selective compression acts only in Free mode.
  if (current.SelectiveCompression != 0 && current.CompressionMode == kModeFree) {
    const TEqualizerBands& selBands = current.Selected.QualityEqualizerBand;
    TEqualizerBands finer{};
    for (int k = 0; k < kEqualizerBands; ++k) finer[k] = std::max(mainBands[k], selBands[k]);
    set.Slots[0] =
        BuildTable(TTableKind::Luma, std::max(current.Base.LumQuality, current.Selected.LumQuality),
                   finer, full);
    set.Slots[1] =
        BuildTable(TTableKind::Chroma,
                   std::max(current.Base.ChromQuality, current.Selected.ChromQuality), flat, false);
    set.Slots[2] = BuildTable(TTableKind::Luma, current.Base.LumQuality, mainBands, full);
    set.Slots[3] = BuildTable(TTableKind::Chroma, current.Base.ChromQuality, flat, false);
    set.Slots[4] = BuildTable(TTableKind::Luma, current.Selected.LumQuality, selBands, full);
    set.Slots[5] = BuildTable(TTableKind::Chroma, current.Selected.ChromQuality, flat, false);
    return set;
  }

  // C.3: the equalizer never acts on chroma.
  set.Slots[0] = BuildTable(TTableKind::Luma, current.Base.LumQuality, mainBands, full);
  set.Slots[1] = BuildTable(TTableKind::Chroma, current.Base.ChromQuality, flat, false);
  return set;
}

TQuantizer::TQuantizer(const TTableSet& tables) : Tables_(tables) {
  for (int slot = 0; slot < kQuantTableSlots; ++slot) {
    if (!Tables_.Slots[slot]) continue;
    const TQuantTable& q = *Tables_.Slots[slot];
    const bool dropChroma = slot % 2 == 1 && q[0] == kMaxEntry;
    for (int k = 0; k < 64; ++k) {
      const int entry = std::max<int>(q[k], 1);
      // Rounded once from double; equal to the correctly rounded 1.0f / (8.0f * Q) for every
      // Q in 1..255 (the tests check it).
      Divisors_[slot].D[k] = dropChroma ? 0.0f : static_cast<float>(1.0 / (8.0 * entry));
    }
  }
}

void TQuantizer::CheckSlot(int slot, bool selective) const {
  const auto check = [this](int t) {
    if (t < 0 || t >= kQuantTableSlots || !Tables_.Slots[t]) ThrowNoQuantTable(t);
  };
  check(slot);
  if (selective) {
    check(slot + 2);
    check(slot + 4);
  }
}

void TQuantizer::QuantizeBlock(int slot, const std::int16_t* dct, bool selective, bool selected,
                               std::int16_t* out) const {
  assert(slot >= 0 && slot < kQuantTableSlots && Tables_.Slots[slot]);
  if (!selective) {
    QuantizePlain(dct, Divisors_[slot].D.data(), out);
    return;
  }
  const int area = selected ? slot + 4 : slot + 2;
  assert(area < kQuantTableSlots && Tables_.Slots[area]);
  QuantizeSelective(dct, Divisors_[area].D.data(), Divisors_[slot].D.data(), out);
}

}  // namespace qvl
