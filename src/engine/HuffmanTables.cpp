/*
 * Supplies the fixed tables, builds optimal tables from symbol counts, turns a table into
 * per-symbol codes and sizes the DHT segment that carries a table. A table made by
 * OptimalHuffmanTable or StandardHuffmanTable goes to DeriveHuffmanCodes for the entropy coder and
 * to HuffmanSegmentBytes for size estimates. Both use Bits[1..16] as the symbol count per length
 * and read only the first Count() entries of Values. No state is shared between calls.
 */
#include "engine/HuffmanTables.h"

#include <algorithm>
#include <numeric>

#include "base/Error.h"

namespace qvl {

namespace {

constexpr int kMaxCodeLength = 16;
constexpr int kMaxInitialLength = 32;   // the longest code Huffman's procedure may give
constexpr long kNoCount = 1000000000L;  // above any real count
constexpr int kReservedSymbol = 256;

// clang-format off
constexpr THuffmanTable MakeTable(std::array<std::uint8_t, 17> bits,
                                  std::initializer_list<std::uint8_t> values) {
  // Values entries past the given list stay zero from value-initialization; only the first Count()
  // of them are meaningful.
  THuffmanTable t;
  t.Bits = bits;
  std::size_t i = 0;
  for (std::uint8_t v : values) t.Values[i++] = v;
  return t;
}

const THuffmanTable kDCLuma = MakeTable({0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
const THuffmanTable kDCChroma = MakeTable({0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
const THuffmanTable kACLuma = MakeTable(
    {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
     0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
     0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
     0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
     0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
     0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
     0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
     0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
     0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
     0xf9, 0xfa});
const THuffmanTable kACChroma = MakeTable(
    {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
     0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
     0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
     0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
     0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
     0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
     0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
     0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
     0xf9, 0xfa});
// clang-format on

}  // namespace

// Bits[0] is skipped, so the sum covers lengths 1 through 16 only.
int THuffmanTable::Count() const { return std::accumulate(Bits.begin() + 1, Bits.end(), 0); }

// Values past Count() are not compared, so leftover entries cannot make two equal tables differ.
bool THuffmanTable::operator==(const THuffmanTable& other) const {
  const int count = Count();
  return Bits == other.Bits &&
         std::equal(Values.begin(), Values.begin() + count, other.Values.begin());
}

// Any table number other than 0 gives the chroma table.
const THuffmanTable& StandardHuffmanTable(THuffmanClass kind, int table) {
  if (kind == THuffmanClass::DC) return table == 0 ? kDCLuma : kDCChroma;
  return table == 0 ? kACLuma : kACChroma;
}

THuffmanTable OptimalHuffmanTable(TSymbolCounts counts) {
  // `counts` is a copy, so the caller's array is untouched. With one occurrence the reserved
  // symbol gets a longest code, and that code is dropped again further down.
  counts[kReservedSymbol] = 1;  // keeps every real code from being all ones

  // Only the symbols that occur take part; they are kept in increasing order, so taking the
  // last of equal counts takes the larger symbol.
  std::array<int, 257> symbol{};
  std::array<long, 257> freq{};
  int n = 0;
  // Symbols with zero count get no entry; since 256 is counted, n is at least 1 and the reserved
  // symbol is always the last entry.
  for (int s = 0; s <= kReservedSymbol; ++s) {
    if (counts[static_cast<std::size_t>(s)] == 0) continue;
    symbol[static_cast<std::size_t>(n)] = s;
    freq[static_cast<std::size_t>(n)] = counts[static_cast<std::size_t>(s)];
    ++n;
  }
  std::array<int, 257> codeSize{};
  std::array<int, 257> next{};  // next member of the same subtree
  next.fill(-1);

  for (;;) {
    // The two smallest counts: c1 the smallest, c2 the next (later index on ties).
    int c1 = -1, c2 = -1;
    long v1 = kNoCount, v2 = kNoCount;
    // Example: freq {5, 2, 2, 1} ends with c1 = 3 (count 1) and c2 = 2 (count 2), because an equal
    // count at a later index replaces the earlier one. Merged entries hold more than the starting
    // v2 and are skipped.
    for (int i = 0; i < n; ++i) {
      const long f = freq[static_cast<std::size_t>(i)];
      if (f > v2) continue;
      if (f <= v1) {
        c2 = c1;
        v2 = v1;
        c1 = i;
        v1 = f;
      } else {
        c2 = i;
        v2 = f;
      }
    }
    // Fewer than two live entries means the tree is complete; with only the reserved symbol no
    // merge happens and its length stays 0.
    if (c2 < 0) break;
    freq[static_cast<std::size_t>(c1)] += freq[static_cast<std::size_t>(c2)];
    // Above the starting v2, so this entry is never picked again.
    freq[static_cast<std::size_t>(c2)] = kNoCount + 1;  // merged away
    // Every symbol in c1's subtree sinks one level; the walk ends at its last member, where c2's
    // chain is attached.
    for (int s = c1;; s = next[static_cast<std::size_t>(s)]) {
      ++codeSize[static_cast<std::size_t>(s)];
      if (next[static_cast<std::size_t>(s)] < 0) {
        next[static_cast<std::size_t>(s)] = c2;  // chain c2's subtree onto c1's
        break;
      }
    }
    // c2's members sink one level as well; they are counted here, not in the walk above.
    for (int s = c2; s >= 0; s = next[static_cast<std::size_t>(s)])
      ++codeSize[static_cast<std::size_t>(s)];
  }

  std::array<int, kMaxInitialLength + 2> bits{};
  for (int i = 0; i < n; ++i) {
    const int size = codeSize[static_cast<std::size_t>(i)];
    if (size > kMaxInitialLength) throw EQvlError("Huffman code size table overflow");
    ++bits[static_cast<std::size_t>(size)];
  }
  // Symbols sorted by their unadjusted length, then by value (the reserved one is last).
  std::array<int, kMaxInitialLength + 1> position{};
  // position[l] is the index in Values of the first symbol of unadjusted length l; for bits[2] = 1
  // and bits[3] = 2 it gives position[2] = 0 and position[3] = 1.
  for (int l = 1, p = 0; l <= kMaxInitialLength; ++l) {
    position[static_cast<std::size_t>(l)] = p;
    p += bits[static_cast<std::size_t>(l)];
  }

  // Lengths above 16: two symbols of the longest length move up; a shorter code becomes the
  // prefix of two codes one bit longer.
  int l = kMaxInitialLength;
  for (; l > kMaxCodeLength; --l) {
    while (bits[static_cast<std::size_t>(l)] > 0) {
      // Example: bits[17] = 2, bits[16] = 0, bits[15] = 1 gives j = 15 and ends with bits[17] = 0,
      // bits[16] = 3, bits[15] = 0. Code space stays equal: 1/2^15 + 2/2^17 = 3/2^16.
      int j = l - 2;
      while (bits[static_cast<std::size_t>(j)] == 0) --j;
      bits[static_cast<std::size_t>(l)] -= 2;
      ++bits[static_cast<std::size_t>(l - 1)];
      bits[static_cast<std::size_t>(j + 1)] += 2;
      --bits[static_cast<std::size_t>(j)];
    }
  }
  while (bits[static_cast<std::size_t>(l)] == 0) --l;
  // Only counts change, so the reserved symbol, last in the symbol order, is the entry that
  // disappears from the table.
  --bits[static_cast<std::size_t>(l)];  // the reserved symbol's code

  THuffmanTable table;
  for (int k = 1; k <= kMaxCodeLength; ++k) {
    table.Bits[static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(bits[static_cast<std::size_t>(k)]);
  }
  // n - 1 leaves out the reserved symbol, which is the last entry.
  for (int i = 0; i < n - 1; ++i) {
    // The unadjusted length chooses the slot, so the order in Values follows the lengths before
    // the 16-bit limit.
    const auto size = static_cast<std::size_t>(codeSize[static_cast<std::size_t>(i)]);
    table.Values[static_cast<std::size_t>(position[size]++)] =
        static_cast<std::uint8_t>(symbol[static_cast<std::size_t>(i)]);
  }
  return table;
}

// Canonical codes: within one length codes count up by one, and each step to the next length
// doubles the code. For Bits[2] = 1 and Bits[3] = 2 the codes are 00, 010, 011. A symbol that
// appears twice keeps its later code.
THuffmanCodes DeriveHuffmanCodes(const THuffmanTable& table) {
  THuffmanCodes codes;
  unsigned code = 0;
  int p = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (int i = 0; i < table.Bits[static_cast<std::size_t>(length)]; ++i, ++p) {
      const std::uint8_t value = table.Values[static_cast<std::size_t>(p)];
      codes.Code[value] = static_cast<std::uint16_t>(code++);
      codes.Length[value] = static_cast<std::uint8_t>(length);
    }
    code <<= 1;
  }
  return codes;
}

std::size_t HuffmanSegmentBytes(const THuffmanTable& table) {
  // FF C4, length, class and slot, 16 counts, the symbols.
  return 2 + 2 + 1 + 16 + static_cast<std::size_t>(table.Count());
}

}  // namespace qvl
