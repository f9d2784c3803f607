#include "engine/ForwardDCT.h"

#include <cstring>

#include "base/Simd.h"
#include "engine/JPEGImage.h"  // EQvlError only (header-only class)

namespace qvl {

namespace {

// jfdctint.c: 13-bit fixed-point constants, 2 extra bits kept between the passes.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int kCenterSample = 128;

constexpr std::int32_t kFix_0_298631336 = 2446;
constexpr std::int32_t kFix_0_390180644 = 3196;
constexpr std::int32_t kFix_0_541196100 = 4433;
constexpr std::int32_t kFix_0_765366865 = 6270;
constexpr std::int32_t kFix_0_899976223 = 7373;
constexpr std::int32_t kFix_1_175875602 = 9633;
constexpr std::int32_t kFix_1_501321110 = 12299;
constexpr std::int32_t kFix_1_847759065 = 15137;
constexpr std::int32_t kFix_1_961570560 = 16069;
constexpr std::int32_t kFix_2_053119869 = 16819;
constexpr std::int32_t kFix_2_562915447 = 20995;
constexpr std::int32_t kFix_3_072711026 = 25172;

// libjpeg's DESCALE(x, n) is (x + Half<n>) >> n: divide by 2^n, halves up (arithmetic shift).
template <int n>
constexpr std::int32_t Half = std::int32_t{1} << (n - 1);

// GCC vector extensions, used only in the AVX2 version (one register per TLane32). Values are
// passed by reference only, so no function signature carries a 32-byte vector. Other compilers
// (clang builds the fuzzers) lack __builtin_shuffle and take the scalar form throughout, which
// gives the same coefficients.
#if defined(__GNUC__) && !defined(__clang__)
#define QVL_VECTOR_DCT 1
#else
#define QVL_VECTOR_DCT 0
#endif

#if QVL_VECTOR_DCT
typedef std::int32_t TLane32 __attribute__((vector_size(32)));  // 8 x int32
typedef std::int16_t TLane16 __attribute__((vector_size(16)));  // 8 x int16
typedef std::uint8_t TLane8 __attribute__((vector_size(8)));    // 8 x uint8
#endif

// One 1-D pass of jfdctint.c over independent lanes: element i of every lane is in[i], and
// output frequency u goes to out[u]. The first pass (rows) keeps kPass1Bits extra bits; the
// second (columns) removes them and yields 8 times the coefficients.
// T is TLane32 (8 lanes at once) or std::int32_t (one lane).
template <bool kRowPass, typename T>
[[gnu::always_inline]] inline void Pass(const T (&in)[8], T (&out)[8]) {
  constexpr int kOddShift = kRowPass ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
  const T tmp0 = in[0] + in[7];
  const T tmp7 = in[0] - in[7];
  const T tmp1 = in[1] + in[6];
  const T tmp6 = in[1] - in[6];
  const T tmp2 = in[2] + in[5];
  const T tmp5 = in[2] - in[5];
  const T tmp3 = in[3] + in[4];
  const T tmp4 = in[3] - in[4];

  // Even part.
  const T tmp10 = tmp0 + tmp3;
  const T tmp13 = tmp0 - tmp3;
  const T tmp11 = tmp1 + tmp2;
  const T tmp12 = tmp1 - tmp2;
  if constexpr (kRowPass) {
    out[0] = (tmp10 + tmp11) * (1 << kPass1Bits);
    out[4] = (tmp10 - tmp11) * (1 << kPass1Bits);
  } else {
    out[0] = (tmp10 + tmp11 + Half<kPass1Bits>) >> kPass1Bits;
    out[4] = (tmp10 - tmp11 + Half<kPass1Bits>) >> kPass1Bits;
  }
  const T z1e = (tmp12 + tmp13) * kFix_0_541196100;
  out[2] = (z1e + tmp13 * kFix_0_765366865 + Half<kOddShift>) >> kOddShift;
  out[6] = (z1e + tmp12 * -kFix_1_847759065 + Half<kOddShift>) >> kOddShift;

  // Odd part.
  const T z1 = tmp4 + tmp7;
  const T z2 = tmp5 + tmp6;
  const T z3 = tmp4 + tmp6;
  const T z4 = tmp5 + tmp7;
  const T z5 = (z3 + z4) * kFix_1_175875602;
  const T p4 = tmp4 * kFix_0_298631336;
  const T p5 = tmp5 * kFix_2_053119869;
  const T p6 = tmp6 * kFix_3_072711026;
  const T p7 = tmp7 * kFix_1_501321110;
  const T q1 = z1 * -kFix_0_899976223;
  const T q2 = z2 * -kFix_2_562915447;
  const T q3 = z3 * -kFix_1_961570560 + z5;
  const T q4 = z4 * -kFix_0_390180644 + z5;
  out[7] = (p4 + q1 + q3 + Half<kOddShift>) >> kOddShift;
  out[5] = (p5 + q2 + q4 + Half<kOddShift>) >> kOddShift;
  out[3] = (p6 + q2 + q3 + Half<kOddShift>) >> kOddShift;
  out[1] = (p7 + q1 + q4 + Half<kOddShift>) >> kOddShift;
}

#if QVL_VECTOR_DCT
// 8 x 8 transpose of 32-bit lanes: interleave 32-bit then 64-bit elements within each 128-bit
// half, then exchange halves (vpunpck[lh]dq, vpunpck[lh]qdq, vperm2i128 with AVX2).
[[gnu::always_inline]] inline void Transpose(TLane32 (&v)[8]) {
  const TLane32 lo32 = {0, 8, 1, 9, 4, 12, 5, 13};
  const TLane32 hi32 = {2, 10, 3, 11, 6, 14, 7, 15};
  const TLane32 lo64 = {0, 1, 8, 9, 4, 5, 12, 13};
  const TLane32 hi64 = {2, 3, 10, 11, 6, 7, 14, 15};
  const TLane32 lo128 = {0, 1, 2, 3, 8, 9, 10, 11};
  const TLane32 hi128 = {4, 5, 6, 7, 12, 13, 14, 15};
  TLane32 a[8];
  TLane32 b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = __builtin_shuffle(v[2 * i], v[2 * i + 1], lo32);
    a[2 * i + 1] = __builtin_shuffle(v[2 * i], v[2 * i + 1], hi32);
  }
  // b[4h + k] holds element k (and k + 4) of rows 4h..4h+3.
  for (int h = 0; h < 2; ++h) {
    b[4 * h + 0] = __builtin_shuffle(a[4 * h + 0], a[4 * h + 2], lo64);
    b[4 * h + 1] = __builtin_shuffle(a[4 * h + 0], a[4 * h + 2], hi64);
    b[4 * h + 2] = __builtin_shuffle(a[4 * h + 1], a[4 * h + 3], lo64);
    b[4 * h + 3] = __builtin_shuffle(a[4 * h + 1], a[4 * h + 3], hi64);
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = __builtin_shuffle(b[k], b[k + 4], lo128);
    v[k + 4] = __builtin_shuffle(b[k], b[k + 4], hi128);
  }
}

// One block at column x of the strip, 8 lanes at once. The row pass runs with the rows as
// lanes (so the samples are transposed after loading), the column pass with the columns as
// lanes, which leaves the result in natural order. Every output fits in 16 bits (libjpeg
// stores them in a 16-bit DCTELEM), so the final narrowing is exact.
[[gnu::always_inline]] inline void VectorBlock(const std::uint8_t* const rows[8], int x,
                                               std::int16_t* out) {
  TLane32 v[8];
  TLane32 f[8];
  for (int r = 0; r < 8; ++r) {
    TLane8 bytes;
    std::memcpy(&bytes, rows[r] + x, sizeof bytes);
    // Through 16 bits: GCC widens 8 -> 16 -> 32 with vector moves, 8 -> 32 element by element.
    const TLane16 words = __builtin_convertvector(bytes, TLane16);
    v[r] = __builtin_convertvector(words, TLane32) - kCenterSample;
  }
  Transpose(v);       // v[c] = column c, lanes are rows
  Pass<true>(v, f);   // f[u] = horizontal frequency u, lanes are rows
  Transpose(f);       // f[r] = row r, lanes are horizontal frequencies
  Pass<false>(f, v);  // v[k] = vertical frequency k, lanes are horizontal ones: natural order
  for (int i = 0; i < 8; ++i) {
    const TLane16 narrow = __builtin_convertvector(v[i], TLane16);
    std::memcpy(out + 8 * i, &narrow, sizeof narrow);
  }
}
#endif

// The same block one row and one column at a time, in libjpeg's order.
[[gnu::always_inline]] inline void ScalarBlock(const std::uint8_t* const rows[8], int x,
                                               std::int16_t* out) {
  std::int32_t work[8][8];  // [row][horizontal frequency]
  for (int r = 0; r < 8; ++r) {
    std::int32_t in[8];
    for (int c = 0; c < 8; ++c) in[c] = rows[r][x + c] - kCenterSample;
    Pass<true>(in, work[r]);
  }
  for (int u = 0; u < 8; ++u) {
    std::int32_t in[8];
    std::int32_t coef[8];
    for (int r = 0; r < 8; ++r) in[r] = work[r][u];
    Pass<false>(in, coef);
    for (int v = 0; v < 8; ++v) out[8 * v + u] = static_cast<std::int16_t>(coef[v]);
  }
}

}  // namespace

void CheckDCTMethod(int method) {
  if (method != kDCTMethodISlow) {
    throw EQvlError("Requested feature was omitted at compile time");
  }
}

void ForwardDCTRowScalar(const std::uint8_t* const rows[8], int blocks, std::int16_t* out) {
  for (int b = 0; b < blocks; ++b) ScalarBlock(rows, 8 * b, out + 64 * b);
}

#if QVL_VECTOR_DCT
// The vector form needs AVX2: without it GCC splits the 256-bit shuffles element by element
// and expands every 32-bit multiply (measured 2-3x slower than the scalar form).
[[gnu::target("avx2")]] void ForwardDCTRowAVX2(const std::uint8_t* const rows[8], int blocks,
                                               std::int16_t* out) {
  for (int b = 0; b < blocks; ++b) VectorBlock(rows, 8 * b, out + 64 * b);
}
#else
void ForwardDCTRowAVX2(const std::uint8_t* const rows[8], int blocks, std::int16_t* out) {
  ForwardDCTRowScalar(rows, blocks, out);
}
#endif

void ForwardDCTRow(const std::uint8_t* const rows[8], int blocks, std::int16_t* out) {
  static const auto kernel = CpuHasAvx2() ? ForwardDCTRowAVX2 : ForwardDCTRowScalar;
  kernel(rows, blocks, out);
}

void ForwardDCTBlock(const std::uint8_t* samples, std::ptrdiff_t stride, std::int16_t* out) {
  const std::uint8_t* rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = samples + r * stride;
  ForwardDCTRow(rows, 1, out);
}

}  // namespace qvl
