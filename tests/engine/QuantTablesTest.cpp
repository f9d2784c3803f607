// Quality curve, equalizer tables, table slots of a pass and the quantizer.
// Oracles: libjpeg's own table builder, an exact integer model of the extended-precision
// rounding, and a plain scalar quantization loop.
#include "engine/QuantTables.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "engine/JPEGImage.h"

// libjpeg's zigzag-to-natural table; exported, but declared only in its internal jpegint.h.
extern "C" const int jpeg_natural_order[];

namespace qvl {
namespace {

constexpr TEqualizerBands kFlat{};

TEqualizerBands Bands(int e0, int e1, int e2, int e3, int e4) {
  return {static_cast<std::int8_t>(e0), static_cast<std::int8_t>(e1), static_cast<std::int8_t>(e2),
          static_cast<std::int8_t>(e3), static_cast<std::int8_t>(e4)};
}

TQuantTable Filled(std::uint16_t v) {
  TQuantTable t;
  t.fill(v);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Quality curve.

TEST(QualityScaleTest, CurveTable) {
  struct Case {
    int q, luma, chroma;
  };
  const Case cases[] = {
      {100, 0, 0},     {99, 2, 2},       {75, 62, 62},    {50, 125, 125},
      {21, 197, 197},  {20, 200, 200},   {19, 210, 200},  {10, 400, 320},
      {5, 800, 480},   {4, 1000, 525},   {2, 1666, 1050}, {1, 2500, 2100},
      {0, 2500, 2100}, {-7, 2500, 2100}, {101, 0, 0},     {255, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("q " + std::to_string(c.q));
    EXPECT_EQ(QualityScale(c.q, TTableKind::Luma), c.luma);
    EXPECT_EQ(QualityScale(c.q, TTableKind::Chroma), c.chroma);
  }
}

// ---------------------------------------------------------------------------------------------
// Constants against libjpeg's own.

TEST(QuantConstantsTest, ZigzagMatchesLibjpeg) {
  for (int j = 0; j < 64; ++j) EXPECT_EQ(kZigzagToNatural[j], jpeg_natural_order[j]) << j;
}

// libjpeg's table builder at a linear scale, from its built-in K.1/K.2 tables.
TQuantTable LibjpegLinearTable(int slot, int scale) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  jpeg_set_linear_quality(&cinfo, scale, TRUE);
  TQuantTable t{};
  for (int k = 0; k < 64; ++k) t[k] = cinfo.quant_tbl_ptrs[slot]->quantval[k];
  jpeg_destroy_compress(&cinfo);
  return t;
}

TEST(QuantConstantsTest, BaseTablesMatchLibjpeg) {
  EXPECT_EQ(LibjpegLinearTable(0, 100), kStdLuminanceQuantTable);
  EXPECT_EQ(LibjpegLinearTable(1, 100), kStdChrominanceQuantTable);
}

TEST(QuantConstantsTest, LibraryDefaultsAreLibjpegAtScale62) {
  EXPECT_EQ(LibraryDefaultTable(TTableKind::Luma), LibjpegLinearTable(0, 62));
  EXPECT_EQ(LibraryDefaultTable(TTableKind::Chroma), LibjpegLinearTable(1, 62));
  EXPECT_EQ(LibraryDefaultTable(TTableKind::Luma)[0], 10);  // (16 x 62 + 50) / 100
}

// ---------------------------------------------------------------------------------------------
// Single tables.

// Independent model of entry = round(x * 0.01L) in x87 extended precision, in exact integer
// arithmetic: 0.01L = M / 2^70 with M the 64-bit mantissa nearest 2^70 / 100 (below it), the
// product is rounded to 64 significant bits (ties to even), then to an integer (ties to even).
long ExtendedPercentRound(unsigned long x) {
  using u128 = unsigned __int128;
  const u128 two70 = u128{1} << 70;
  const u128 m = two70 / 100;  // remainder 24 < 50: the nearest mantissa is below 0.01
  u128 p = u128{x} * m;
  int bits = 0;
  for (u128 t = p; t != 0; t >>= 1) ++bits;
  if (bits > 64) {
    const int drop = bits - 64;
    const u128 mask = (u128{1} << drop) - 1;
    const u128 rem = p & mask;
    const u128 half = u128{1} << (drop - 1);
    u128 q = p >> drop;
    if (rem > half || (rem == half && (q & 1) != 0)) ++q;
    p = q << drop;
  }
  u128 whole = p >> 70;
  const u128 frac = p & (two70 - 1);
  const u128 half = two70 >> 1;
  if (frac > half || (frac == half && (whole & 1) != 0)) ++whole;
  return static_cast<long>(whole);
}

TEST(BuildTableTest, FlatEqualizerMatchesExactModel) {
  for (TTableKind kind : {TTableKind::Luma, TTableKind::Chroma}) {
    const TQuantTable& base =
        kind == TTableKind::Luma ? kStdLuminanceQuantTable : kStdChrominanceQuantTable;
    for (int q = 1; q <= 100; ++q) {
      SCOPED_TRACE((kind == TTableKind::Luma ? "luma q " : "chroma q ") + std::to_string(q));
      const TQuantTable t = BuildTable(kind, q, kFlat, false);
      const unsigned long s = static_cast<unsigned long>(QualityScale(q, kind));
      for (int k = 0; k < 64; ++k) {
        const long expected = std::clamp(ExtendedPercentRound(s * base[k]), 1L, 255L);
        ASSERT_EQ(t[k], expected) << "k " << k;
      }
    }
  }
}

TEST(BuildTableTest, ExactModelAgreesWithDecimalRoundingOffTies) {
  // Away from s x b = 100 k + 50 the deviation of 0.01L cannot matter.
  for (unsigned long x = 0; x < 400000; ++x) {
    if (x % 100 == 50) continue;
    ASSERT_EQ(ExtendedPercentRound(x), static_cast<long>((x + 50) / 100)) << x;
  }
}

TEST(BuildTableTest, EdgeCasesOfThePart) {
  // Luma quality 100, flat equalizer: all 1s (also chroma).
  EXPECT_EQ(BuildTable(TTableKind::Luma, 100, kFlat, false), Filled(1));
  EXPECT_EQ(BuildTable(TTableKind::Chroma, 100, kFlat, false), Filled(1));
  // Chroma quality 1: scale 2100, every entry (17 x 21 = 357 and up) limited to 255.
  EXPECT_EQ(BuildTable(TTableKind::Chroma, 1, kFlat, false), Filled(255));
  // Full-control luma, every band +50: every factor is 0, entries limited to 1.
  EXPECT_EQ(BuildTable(TTableKind::Luma, 50, Bands(50, 50, 50, 50, 50), true), Filled(1));
}

TEST(BuildTableTest, DCBandPlus50AtQuality50) {
  // a0 = 50 x 1.5 = 75: b' = 16 - round(16 x 0.75) = 4, entry = round(125 x 4 x 0.01) = 5.
  const TQuantTable eq = BuildTable(TTableKind::Luma, 50, Bands(50, 0, 0, 0, 0), false);
  const TQuantTable flat = BuildTable(TTableKind::Luma, 50, kFlat, false);
  EXPECT_EQ(eq[0], 5);
  // Zigzag 1..4 lie between the anchors 0 and 5 and get finer; from zigzag 5 on, p = 0.
  for (int j = 1; j < 5; ++j) EXPECT_LT(eq[kZigzagToNatural[j]], flat[kZigzagToNatural[j]]) << j;
  for (int j = 5; j < 64; ++j) EXPECT_EQ(eq[kZigzagToNatural[j]], flat[kZigzagToNatural[j]]) << j;
}

TEST(BuildTableTest, WorkedBandValues) {
  // Hand-computed entries: b' = b - round(b x 0.01 x p), entry = round(s x b' x 0.01).
  struct Case {
    TTableKind kind;
    int q;
    TEqualizerBands bands;
    int zigzag;
    int expected;
  };
  const Case cases[] = {
      // Band 4 at -50 (weight 4.0): p = -200 at zigzag 63, b = 99 -> b' = 297, s = 125 -> 371
      // -> 255.
      {TTableKind::Luma, 50, Bands(0, 0, 0, 0, -50), 63, 255},
      // Same at q 90 (s 25): round(25 x 297 x 0.01) = round(74.25) = 74.
      {TTableKind::Luma, 90, Bands(0, 0, 0, 0, -50), 63, 74},
      // Band 1 at +10 (weight 1.0): p = 10 at zigzag 5 (b = 10 at natural 2) -> b' = 10 - 1 = 9,
      // q 75 (s 62): round(5.58) = 6.
      {TTableKind::Luma, 75, Bands(0, 10, 0, 0, 0), 5, 6},
      // The weights are single precision. Band 3 at +30: at zigzag 38 (b = 64) p = a3 x 25/32;
      // with a decimal 1.3, b x 0.01 x p would be the tie 19.5 (-> 20, b' 44, entry 55), but
      // 1.3f lies below 1.3: 19.4999993 -> 19, b' = 45, round(125 x 45 x 0.01) = 56.
      {TTableKind::Luma, 50, Bands(0, 0, 0, 30, 0), 38, 56},
      // 2.2f lies above 2.2. Band 2 at -50: at zigzag 21 (b = 49) p = a2 x 10/14, the decimal
      // tie -38.5 (-> -38, entry 109) becomes -38.5000008 -> -39, b' = 88, entry 110.
      {TTableKind::Luma, 50, Bands(0, 0, -50, 0, 0), 21, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("zigzag " + std::to_string(c.zigzag) + " q " + std::to_string(c.q));
    EXPECT_EQ(BuildTable(c.kind, c.q, c.bands, false)[kZigzagToNatural[c.zigzag]], c.expected);
  }
}

TEST(BuildTableTest, NegativeBandsCoarsenPositiveBandsRefine) {
  const TQuantTable flat = BuildTable(TTableKind::Luma, 60, kFlat, false);
  const TQuantTable up = BuildTable(TTableKind::Luma, 60, Bands(20, 20, 20, 20, 20), false);
  const TQuantTable down = BuildTable(TTableKind::Luma, 60, Bands(-20, -20, -20, -20, -20), false);
  for (int k = 0; k < 64; ++k) {
    EXPECT_LE(up[k], flat[k]) << k;
    EXPECT_GE(down[k], flat[k]) << k;
  }
  EXPECT_LT(up[63], flat[63]);
  EXPECT_GT(down[0], flat[0]);
}

TEST(BuildTableTest, FullControl) {
  // Quality is not used.
  const TEqualizerBands bands = Bands(10, -20, 30, 0, -40);
  EXPECT_EQ(BuildTable(TTableKind::Luma, 1, bands, true),
            BuildTable(TTableKind::Luma, 100, bands, true));
  // Each band's factor is its own quality curve x 0.01: band values 0 give scale 125 % at every
  // anchor, so entries are round(b x 1.25): DC 16 -> 20, zigzag 63 (99) -> round(123.75) = 124.
  const TQuantTable mid = BuildTable(TTableKind::Luma, 7, kFlat, true);
  EXPECT_EQ(mid[0], 20);
  EXPECT_EQ(mid[63], 124);
  // At an inner anchor the entry is the band's own factor x b: band 1 at -50 (quality 1,
  // scale 2500) gives 25 x 10 = 250 at zigzag 5; band 0 at +50 (factor 0) gives DC 0 -> 1.
  const TQuantTable anchors = BuildTable(TTableKind::Luma, 50, Bands(50, -50, 0, 0, 0), true);
  EXPECT_EQ(anchors[0], 1);
  EXPECT_EQ(anchors[kZigzagToNatural[5]], 250);
  // An inner anchor, where two bands meet, belongs to the upper band, so the factor there is
  // exactly that band's own rather than the end of an interpolation from the lower band. The
  // two differ in the last bit: band 0 at -50 (factor 25) and band 1 at -8 (factor 1.45) give at
  // zigzag 5 (b = 10) 10 x 1.45L = 14.4999... -> 14, where 25 + (1.45L - 25) x 5 / 5 would
  // give 14.5000...07 -> 15.
  EXPECT_EQ(BuildTable(TTableKind::Luma, 50, Bands(-50, -8, 0, 0, 0), true)[kZigzagToNatural[5]],
            14);
  // Chroma ignores full control.
  EXPECT_EQ(BuildTable(TTableKind::Chroma, 40, bands, true),
            BuildTable(TTableKind::Chroma, 40, bands, false));
}

TEST(BuildTableTest, EntriesStayInRange) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> band(-50, 50);
  std::uniform_int_distribution<int> quality(-5, 110);
  for (int i = 0; i < 2000; ++i) {
    const TEqualizerBands b = Bands(band(rng), band(rng), band(rng), band(rng), band(rng));
    const int q = quality(rng);
    for (TTableKind kind : {TTableKind::Luma, TTableKind::Chroma}) {
      for (bool full : {false, true}) {
        for (std::uint16_t e : BuildTable(kind, q, b, full)) {
          ASSERT_GE(e, 1);
          ASSERT_LE(e, 255);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Table set of a pass.

TJPEGProfile Profile(std::uint8_t mode, int lum, int chrom) {
  TJPEGProfile p;
  p.CompressionMode = mode;
  p.Base.LumQuality = static_cast<std::uint8_t>(lum);
  p.Base.ChromQuality = static_cast<std::uint8_t>(chrom);
  return p;
}

int UsedSlots(const TTableSet& set) {
  int n = 0;
  for (const auto& slot : set.Slots) n += slot.has_value() ? 1 : 0;
  return n;
}

TEST(BuildTableSetTest, FreeModeTwoSlotsEqualizerOnLumaOnly) {
  TJPEGProfile p = Profile(kModeFree, 70, 40);
  p.Base.QualityEqualizerBand = Bands(30, 0, -10, 0, 20);
  const TTableSet set = BuildTableSet(p, false, {});
  ASSERT_EQ(UsedSlots(set), 2);
  EXPECT_EQ(*set.Slots[0], BuildTable(TTableKind::Luma, 70, p.Base.QualityEqualizerBand, false));
  EXPECT_EQ(*set.Slots[1], BuildTable(TTableKind::Chroma, 40, kFlat, false));
  EXPECT_EQ(p.Base.LumQuality, 70);  // untouched outside Original mode
}

TEST(BuildTableSetTest, FullControlActsOnEveryLumaSlot) {
  TJPEGProfile p = Profile(kModeFree, 70, 40);
  p.EqualizerFullControl = 1;
  p.SelectiveCompression = 1;
  p.Selected.LumQuality = 90;
  p.Selected.ChromQuality = 80;
  p.Base.QualityEqualizerBand = Bands(-10, 0, 0, 0, 0);
  p.Selected.QualityEqualizerBand = Bands(20, 0, 0, 0, -30);
  const TTableSet set = BuildTableSet(p, false, {});
  EXPECT_EQ(*set.Slots[0], BuildTable(TTableKind::Luma, 0, Bands(20, 0, 0, 0, 0), true));
  EXPECT_EQ(*set.Slots[2], BuildTable(TTableKind::Luma, 0, p.Base.QualityEqualizerBand, true));
  EXPECT_EQ(*set.Slots[4], BuildTable(TTableKind::Luma, 0, p.Selected.QualityEqualizerBand, true));
  EXPECT_EQ(*set.Slots[1], BuildTable(TTableKind::Chroma, 80, kFlat, false));
}

TEST(BuildTableSetTest, SelectiveFreeModeSixSlots) {
  TJPEGProfile p = Profile(kModeFree, 30, 25);
  p.SelectiveCompression = 1;
  p.Selected.LumQuality = 90;
  p.Selected.ChromQuality = 20;
  p.Base.QualityEqualizerBand = Bands(10, -20, 0, 5, 0);
  p.Selected.QualityEqualizerBand = Bands(-5, 10, 0, 0, 15);
  const TTableSet set = BuildTableSet(p, false, {});
  ASSERT_EQ(UsedSlots(set), 6);
  EXPECT_EQ(*set.Slots[0], BuildTable(TTableKind::Luma, 90, Bands(10, 10, 0, 5, 15), false));
  EXPECT_EQ(*set.Slots[1], BuildTable(TTableKind::Chroma, 25, kFlat, false));
  EXPECT_EQ(*set.Slots[2], BuildTable(TTableKind::Luma, 30, p.Base.QualityEqualizerBand, false));
  EXPECT_EQ(*set.Slots[3], BuildTable(TTableKind::Chroma, 25, kFlat, false));
  EXPECT_EQ(*set.Slots[4],
            BuildTable(TTableKind::Luma, 90, p.Selected.QualityEqualizerBand, false));
  EXPECT_EQ(*set.Slots[5], BuildTable(TTableKind::Chroma, 20, kFlat, false));
}

TEST(BuildTableSetTest, SelectiveHasNoEffectInOriginalOrLossless) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool sourceIsJPEG;
  };
  const Case cases[] = {{"Original, JPEG source", kModeOriginal, true},
                        {"Original, other source", kModeOriginal, false},
                        {"Lossless", kModeLossless, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGProfile p = Profile(c.mode, 30, 30);
    p.SelectiveCompression = 1;
    p.Selected.LumQuality = 90;
    p.Selected.ChromQuality = 90;
    const TTableSet set = BuildTableSet(p, c.sourceIsJPEG, std::vector<std::uint8_t>(128, 9));
    EXPECT_EQ(UsedSlots(set), 2);
    for (int slot = 2; slot < kQuantTableSlots; ++slot) EXPECT_FALSE(set.Slots[slot]) << slot;
  }
}

TEST(BuildTableSetTest, OriginalWithoutJPEGSourceUsesQuality96) {
  TJPEGProfile p = Profile(kModeOriginal, 20, 10);
  p.Base.QualityEqualizerBand = Bands(0, 0, 10, 0, 0);
  const TTableSet set = BuildTableSet(p, false, {});
  EXPECT_EQ(p.Base.LumQuality, 96);
  EXPECT_EQ(p.Base.ChromQuality, 96);
  EXPECT_EQ(*set.Slots[0], BuildTable(TTableKind::Luma, 96, p.Base.QualityEqualizerBand, false));
  EXPECT_EQ(*set.Slots[1], BuildTable(TTableKind::Chroma, 96, kFlat, false));
}

TEST(BuildTableSetTest, OriginalReproducesSourceTables) {
  // Stored bytes are the low 8 bits of each entry: a stored 0 (an entry of 256) becomes 1.
  std::vector<std::uint8_t> source(3 * 64);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  source[0] = 0;
  source[64 + 5] = 255;
  TJPEGProfile p = Profile(kModeOriginal, 10, 10);
  p.Base.QualityEqualizerBand = Bands(50, 50, 50, 50, 50);
  const TTableSet set = BuildTableSet(p, true, source);
  ASSERT_EQ(UsedSlots(set), 3);
  for (int t = 0; t < 3; ++t) {
    for (int k = 0; k < 64; ++k) {
      const std::uint8_t stored = source[static_cast<std::size_t>(t * 64 + k)];
      EXPECT_EQ((*set.Slots[t])[k], stored == 0 ? 1 : stored) << t << " " << k;
    }
  }
  EXPECT_EQ(p.Base.LumQuality, 10);  // levels are not used and not changed
}

TEST(BuildTableSetTest, OriginalSourceTableCounts) {
  struct Case {
    std::size_t bytes;
    int tablesFromSource;
  };
  // Fewer than 64 bytes: the library defaults; one table: slot 1 keeps its default;
  // more than six tables: six slots; a partial trailing table is ignored.
  const Case cases[] = {{0, 0}, {63, 0}, {64, 1}, {100, 1}, {7 * 64, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    TJPEGProfile p = Profile(kModeOriginal, 50, 50);
    const TTableSet set = BuildTableSet(p, true, std::vector<std::uint8_t>(c.bytes, 3));
    ASSERT_EQ(UsedSlots(set), std::max(2, c.tablesFromSource));
    for (int slot = 0; slot < kQuantTableSlots; ++slot) {
      if (slot < c.tablesFromSource) {
        EXPECT_EQ(*set.Slots[slot], Filled(3)) << slot;
      } else if (slot < 2) {
        EXPECT_EQ(*set.Slots[slot],
                  LibraryDefaultTable(slot == 0 ? TTableKind::Luma : TTableKind::Chroma))
            << slot;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Quantization stage.

// The plain per-coefficient version: double-precision reciprocal rounded once to float is the
// library's choice; the independent one here divides in float.
std::int16_t ScalarQuantize(std::int16_t c, std::uint16_t q) {
  const float d = 1.0f / (8.0f * static_cast<float>(q));
  const float product = static_cast<float>(c) * d;
  return static_cast<std::int16_t>(std::nearbyint(product));
}

std::vector<std::int16_t> RandomCoefficients(std::mt19937& rng, int blocks) {
  // The ISLOW range is +-8192 at DC and a little more at AC; mix large and small values so
  // that both saturating and near-zero quotients occur.
  std::uniform_int_distribution<int> wide(-16384, 16383);
  std::uniform_int_distribution<int> narrow(-300, 300);
  std::vector<std::int16_t> v(static_cast<std::size_t>(blocks) * 64);
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<std::int16_t>(i % 3 == 0 ? wide(rng) : narrow(rng));
  }
  return v;
}

TEST(QuantizerTest, DivisorsAreTheCorrectlyRoundedReciprocal) {
  // float(1.0 / (8.0 * Q)) rounds twice (to double, then to float); for every Q in 1..255 it
  // equals the correctly rounded 1.0f / (8.0f * Q), so the two formulas are interchangeable.
  for (int first = 1; first <= 255; first += 64) {
    TQuantTable table{};
    for (int k = 0; k < 64; ++k) table[k] = static_cast<std::uint16_t>(std::min(255, first + k));
    TTableSet set;
    set.Slots[0] = table;
    const TQuantizer quantizer(set);
    for (int k = 0; k < 64; ++k) {
      EXPECT_EQ(quantizer.Divisors(0)[k], 1.0f / (8.0f * static_cast<float>(table[k]))) << table[k];
    }
  }
}

TEST(QuantizerTest, MatchesScalarLoopOnRandomBlocks) {
  std::mt19937 rng(11);
  const std::vector<std::int16_t> coefs = RandomCoefficients(rng, 400);
  std::int16_t out[64];
  for (int q = 1; q <= 100; q += 3) {
    for (bool full : {false, true}) {
      TJPEGProfile p = Profile(kModeFree, q, q);
      p.EqualizerFullControl = full ? 1 : 0;
      p.Base.QualityEqualizerBand = Bands(q % 50, -(q % 37), 0, q % 20, -(q % 50));
      const TTableSet set = BuildTableSet(p, false, {});
      const TQuantizer quantizer(set);
      for (int slot = 0; slot < 2; ++slot) {
        const TQuantTable& table = *set.Slots[static_cast<std::size_t>(slot)];
        const bool dropped = slot == 1 && table[0] == 255;
        for (std::size_t b = 0; b < coefs.size() / 64; ++b) {
          const std::int16_t* c = &coefs[64 * b];
          quantizer.QuantizeBlock(slot, c, false, false, out);
          for (int k = 0; k < 64; ++k) {
            const std::int16_t expected = dropped ? 0 : ScalarQuantize(c[k], table[k]);
            ASSERT_EQ(out[k], expected)
                << "q " << q << " slot " << slot << " k " << k << " c " << c[k];
          }
        }
      }
    }
  }
}

TEST(QuantizerTest, ExactTiesRoundToEven) {
  // With Q a power of two the reciprocal is exact, so c = (2k + 1) x 4 x Q lands on k + 0.5.
  // libjpeg would round these away from zero (1, 2, 3, ...).
  struct Case {
    std::uint16_t q;
    std::int16_t c;
    std::int16_t expected;
  };
  const Case cases[] = {{16, 64, 0},  {16, 192, 2},  {16, 320, 2},   {16, -320, -2},
                        {16, -64, 0}, {1, 4, 0},     {1, 12, 2},     {1, 20, 2},
                        {1, -12, -2}, {128, 512, 0}, {128, 1536, 2}, {2, 8 * 2 * 5 + 8, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Q " + std::to_string(c.q) + " c " + std::to_string(c.c));
    TTableSet set;
    set.Slots[0] = Filled(c.q);
    const TQuantizer quantizer(set);
    std::int16_t dct[64] = {};
    std::int16_t out[64];
    std::fill(std::begin(dct), std::end(dct), c.c);
    quantizer.QuantizeBlock(0, dct, false, false, out);
    for (std::int16_t v : out) ASSERT_EQ(v, c.expected);
  }
}

TEST(QuantizerTest, AllTieCandidatesFollowTheScalarRule) {
  // Every c = (2k + 1) x 4 x Q in range, for every Q: the float product is either exactly
  // k + 0.5 (then even) or a neighbour (then nearest); both are what the scalar loop gives.
  int exactTies = 0;
  std::int16_t dct[64];
  std::int16_t out[64];
  for (int q = 1; q <= 255; ++q) {
    TTableSet set;
    set.Slots[0] = Filled(static_cast<std::uint16_t>(q));
    const TQuantizer quantizer(set);
    for (long c0 = 4L * q; c0 <= 16383; c0 += 64L * 8 * q) {
      for (int i = 0; i < 64; ++i) {
        const long c = c0 + 8L * q * i;  // (2k + 1) x 4 x Q for consecutive k
        dct[i] = static_cast<std::int16_t>(c <= 16383 ? (i % 2 != 0 ? -c : c) : 0);
      }
      quantizer.QuantizeBlock(0, dct, false, false, out);
      for (int i = 0; i < 64; ++i) {
        const float product = static_cast<float>(dct[i]) * quantizer.Divisors(0)[i];
        ASSERT_EQ(out[i], static_cast<std::int16_t>(std::nearbyint(product)));
        if (dct[i] != 0 && product - std::trunc(product) == std::copysign(0.5f, product)) {
          ++exactTies;
          ASSERT_EQ(out[i] % 2, 0) << "Q " << q << " c " << dct[i];
        }
      }
    }
  }
  EXPECT_GT(exactTies, 1000);
}

TEST(QuantizerTest, ChromaDCOf255DropsChroma) {
  TJPEGProfile p = Profile(kModeFree, 1, 1);
  const TTableSet set = BuildTableSet(p, false, {});
  ASSERT_EQ((*set.Slots[0])[0], 255);  // luma q1 is limited too, but luma keeps its blocks
  ASSERT_EQ((*set.Slots[1])[0], 255);
  const TQuantizer quantizer(set);
  std::mt19937 rng(5);
  const std::vector<std::int16_t> coefs = RandomCoefficients(rng, 50);
  std::int16_t out[64];
  bool lumaKept = false;
  for (std::size_t b = 0; b < coefs.size() / 64; ++b) {
    quantizer.QuantizeBlock(1, &coefs[64 * b], false, false, out);
    for (std::int16_t v : out) ASSERT_EQ(v, 0);
    quantizer.QuantizeBlock(0, &coefs[64 * b], false, false, out);
    for (std::int16_t v : out) lumaKept = lumaKept || v != 0;
  }
  EXPECT_TRUE(lumaKept);
}

TEST(QuantizerTest, SelectedAreaChromaDCOf255DropsThoseBlocksOnly) {
  TJPEGProfile p = Profile(kModeFree, 50, 50);
  p.SelectiveCompression = 1;
  p.Selected.LumQuality = 50;
  p.Selected.ChromQuality = 1;  // slot 5 has DC 255; the file's slot 1 takes the finer quality 50
  const TQuantizer quantizer(BuildTableSet(p, false, {}));
  std::int16_t dct[64];
  std::fill(std::begin(dct), std::end(dct), std::int16_t{4000});
  std::int16_t out[64];
  quantizer.QuantizeBlock(1, dct, true, true, out);
  for (std::int16_t v : out) EXPECT_EQ(v, 0);
  quantizer.QuantizeBlock(1, dct, true, false, out);
  EXPECT_NE(out[0], 0);
}

TEST(QuantizerTest, SelectiveQuality90InsideQuality30Outside) {
  TJPEGProfile p = Profile(kModeFree, 30, 30);
  p.SelectiveCompression = 1;
  p.Selected.LumQuality = 90;
  p.Selected.ChromQuality = 90;
  const TTableSet set = BuildTableSet(p, false, {});
  const TQuantTable q90 = BuildTable(TTableKind::Luma, 90, kFlat, false);
  const TQuantTable q30 = BuildTable(TTableKind::Luma, 30, kFlat, false);
  ASSERT_EQ(*set.Slots[0], q90);  // the file's luma table is the quality-90 table
  const TQuantizer quantizer(set);
  quantizer.CheckSlot(0, true);
  quantizer.CheckSlot(1, true);

  std::mt19937 rng(3);
  const std::vector<std::int16_t> coefs = RandomCoefficients(rng, 300);
  std::int16_t inside[64];
  std::int16_t outside[64];
  int droppedOutside = 0;
  int keptOutside = 0;
  for (std::size_t b = 0; b < coefs.size() / 64; ++b) {
    const std::int16_t* c = &coefs[64 * b];
    quantizer.QuantizeBlock(0, c, true, true, inside);
    quantizer.QuantizeBlock(0, c, true, false, outside);
    for (int k = 0; k < 64; ++k) {
      const std::int16_t fine = ScalarQuantize(c[k], q90[k]);
      ASSERT_EQ(inside[k], fine);
      if (ScalarQuantize(c[k], q30[k]) == 0) {
        ASSERT_EQ(outside[k], 0);
        droppedOutside += fine != 0 ? 1 : 0;
      } else {
        ASSERT_EQ(outside[k], fine);  // quality-90 precision, not the quality-30 value
        keptOutside += fine != ScalarQuantize(c[k], q30[k]) ? 1 : 0;
      }
    }
  }
  EXPECT_GT(droppedOutside, 100);  // both effects actually occur in the sample
  EXPECT_GT(keptOutside, 100);
}

// ---------------------------------------------------------------------------------------------
// Failures.

TEST(QuantizerTest, UndefinedSlotsFailWithLibjpegText) {
  TJPEGProfile p = Profile(kModeFree, 50, 50);
  const TQuantizer quantizer(BuildTableSet(p, false, {}));
  struct Case {
    int slot;
    bool selective;
    std::string message;  // empty: no failure
  };
  const Case cases[] = {
      {0, false, ""},
      {1, false, ""},
      {2, false, "Quantization table 0x02 was not defined"},
      {6, false, "Quantization table 0x06 was not defined"},
      {-1, false, "Quantization table 0xffffffff was not defined"},
      {0, true, "Quantization table 0x02 was not defined"},  // selective needs slots 2 and 4
      {1, true, "Quantization table 0x03 was not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    if (c.message.empty()) {
      EXPECT_NO_THROW(quantizer.CheckSlot(c.slot, c.selective));
      continue;
    }
    try {
      quantizer.CheckSlot(c.slot, c.selective);
      ADD_FAILURE() << "no exception";
    } catch (const EQvlError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace qvl
