// Quantization tables and the quantization stage of the encoder: the quality curve,
// the five-band equalizer, the six table slots of a pass and the per-block quantizer that turns
// ISLOW DCT outputs into quantized coefficients with single-precision reciprocals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/JPEGProfile.h"

namespace qvl {

enum class TTableKind { Luma, Chroma };

// 64 entries in natural (row-major) order.
using TQuantTable = std::array<std::uint16_t, 64>;

inline constexpr int kQuantTableSlots = 6;

// ITU T.81 Annex K, table K.1 (luminance), natural order.
// clang-format off
inline constexpr TQuantTable kStdLuminanceQuantTable = {
    16, 11, 10, 16,  24,  40,  51,  61,
    12, 12, 14, 19,  26,  58,  60,  55,
    14, 13, 16, 24,  40,  57,  69,  56,
    14, 17, 22, 29,  51,  87,  80,  62,
    18, 22, 37, 56,  68, 109, 103,  77,
    24, 35, 55, 64,  81, 104, 113,  92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103,  99};

// ITU T.81 Annex K, table K.2 (chrominance), natural order.
inline constexpr TQuantTable kStdChrominanceQuantTable = {
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99};

// Natural index of zigzag position j (libjpeg's jpeg_natural_order).
inline constexpr std::array<std::uint8_t, 64> kZigzagToNatural = {
     0,  1,  8, 16,  9,  2,  3, 10,
    17, 24, 32, 25, 18, 11,  4,  5,
    12, 19, 26, 33, 40, 48, 41, 34,
    27, 20, 13,  6,  7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46,
    53, 60, 61, 54, 47, 55, 62, 63};
// clang-format on

// Zigzag positions of the five equalizer bands (band 0 at DC, band 4 at the highest frequency).
inline constexpr std::array<int, kEqualizerBands> kEqualizerAnchors = {0, 5, 17, 31, 63};
// Band weights (single precision) for values >= 0 and < 0.
inline constexpr std::array<float, kEqualizerBands> kEqualizerWeightsUp = {1.5f, 1.0f, 1.0f, 1.3f,
                                                                           1.8f};
inline constexpr std::array<float, kEqualizerBands> kEqualizerWeightsDown = {3.0f, 2.0f, 2.2f, 3.0f,
                                                                             4.0f};

// Quality curve: scale percentage s of quality q (clamped to 1..100) for a table kind.
int QualityScale(int q, TTableKind kind);

// One table from quality q and the equalizer bands, natural order, entries 1..255.
// fullControl takes effect for luma only (the q argument is then unused).
TQuantTable BuildTable(TTableKind kind, int q, const TEqualizerBands& bands, bool fullControl);

// libjpeg's default table after jpeg_set_defaults (quality 75): (std * 62 + 50) / 100, 1..255.
TQuantTable LibraryDefaultTable(TTableKind kind);

// The six slots of a pass: 0/1 luma/chroma written to the file, 2/3 outside and 4/5 inside
// the selected areas (present only under selective compression).
struct TTableSet {
  std::array<std::optional<TQuantTable>, kQuantTableSlots> Slots;
};

// The table set of a pass. Reads the mode, levels, bands, Sel* fields, EqualizerFullControl and
// SelectiveCompression of `current`; in Original mode without a JPEG source it first sets
// current.Base.LumQuality and current.Base.ChromQuality to 96. sourceTables holds the source's
// tables, 64 bytes each in natural order.
TTableSet BuildTableSet(TJPEGProfile& current, bool sourceIsJPEG,
                        const std::vector<std::uint8_t>& sourceTables);

// Quantization stage: quantizes ISLOW DCT outputs (8 times the true coefficients, natural order)
// with the divisor tables d[k] = float(1.0 / (8.0 * Q[k])) of every used slot. A chroma slot (1, 3,
// 5) whose DC entry is 255 gets all divisors 0, which drops the picture's chroma. Built once per
// pass; QuantizeBlock is const and may be called from several threads.
class TQuantizer {
 public:
  explicit TQuantizer(const TTableSet& tables);

  // Throws EQvlError with libjpeg's undefined-table text unless `slot` (and, when selective,
  // its companions slot + 2 and slot + 4) is in 0..5 and holds a table. Call once per
  // component before its blocks: QuantizeBlock itself does not check.
  void CheckSlot(int slot, bool selective = false) const;

  // out[k] = round(float(dct[k]) * d_slot[k]), ties to even. With `selective`, the area table
  // (slot + 4 when `selected`, else slot + 2) first decides whether the coefficient survives;
  // a survivor is quantized with the file's table `slot` (0 or 1).
  void QuantizeBlock(int slot, const std::int16_t* dct, bool selective, bool selected,
                     std::int16_t* out) const;

  const TTableSet& Tables() const { return Tables_; }
  const std::array<float, 64>& Divisors(int slot) const { return Divisors_[slot].D; }

 private:
  struct alignas(32) TDivisors {
    std::array<float, 64> D{};
  };
  TTableSet Tables_;
  std::array<TDivisors, kQuantTableSlots> Divisors_{};
};

}  // namespace qvl
