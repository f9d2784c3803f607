// HuffmanTables: the Huffman tables of a JPEG file as the encoder builds them: the standard
// tables of the JPEG standard (Annex K), optimal tables made from symbol counts by the
// encoder's own procedure (Annex K.2 with its 16-bit limit and reserved all-ones code), and the
// code of every symbol derived from a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qvl {

// A table as it is stored in a DHT segment: Bits[l] symbols of code length l (l = 1..16,
// Bits[0] unused), then the symbols in code order.
struct THuffmanTable {
  std::array<std::uint8_t, 17> Bits{};
  std::array<std::uint8_t, 256> Values{};

  int Count() const;  // symbols in the table
  bool operator==(const THuffmanTable& other) const;
};

// Occurrences of each symbol (0..255) counted by a statistics pass; entry 256 is the reserved
// code point the optimal procedure adds itself.
using TSymbolCounts = std::array<long, 257>;

enum class THuffmanClass { DC, AC };

// The standard tables (ITU T.81 Annex K.3): luma for table 0, chroma for table 1.
const THuffmanTable& StandardHuffmanTable(THuffmanClass kind, int table);

// The encoder's optimal table for `counts` (libjpeg's jpeg_gen_optimal_table): Huffman's
// procedure with ties to the larger symbol, the reserved symbol 256 with count 1, lengths
// limited to 16 bits by the Annex K.2 adjustment, symbols sorted by their unadjusted length
// and then by value. Throws EQvlError when a code would exceed 32 bits.
THuffmanTable OptimalHuffmanTable(TSymbolCounts counts);

// Code and length of every symbol; a length of 0 marks a symbol without a code.
struct THuffmanCodes {
  std::array<std::uint16_t, 256> Code{};
  std::array<std::uint8_t, 256> Length{};
};
THuffmanCodes DeriveHuffmanCodes(const THuffmanTable& table);

// Bytes of the DHT segment that carries one table (marker, length, class and slot, counts,
// symbols).
std::size_t HuffmanSegmentBytes(const THuffmanTable& table);

}  // namespace qvl
