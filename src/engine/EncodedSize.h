// EncodedSize: what the entropy coder will make of a picture's quantized coefficients, found
// without writing the file. It gathers the symbol statistics the encoder's own statistics pass
// gathers (end-of-band runs and refinement bits of progressive scans included), builds the
// Huffman tables from them, and counts the bits of every scan with byte stuffing, restart
// markers and padding, so the size it gives is the size the writer produces, byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ForwardTransform.h"
#include "engine/HuffmanTables.h"

namespace qvl {

struct TJPEGWriteSettings;

// One scan of the file: its components (indexes into the frame), spectral band and successive
// approximation bits.
struct TScanSpec {
  int ComponentCount = 0;
  std::array<int, 4> Components{};
  int Ss = 0, Se = 63, Ah = 0, Al = 0;
};

// The scans the writer codes: one sequential scan of every component, or libjpeg's simple
// progression script (10 scans for colour, 6 for grey).
std::vector<TScanSpec> ScanScript(int components, bool progressive);

// Bytes of everything in the file but the scans: SOI, the JFIF segment, the given marker
// segments, DQT, SOF and EOI.
std::size_t FrameOverheadBytes(const TJPEGWriteSettings& settings);

class TEncodedSize {
 public:
  // With `keepCoefficients` the nonzero coefficients are kept for ScanBytes; without, only
  // the statistics are (SequentialTables).
  TEncodedSize(const TFrameGeometry& frame, bool progressive, bool optimize,
               unsigned restartInterval, bool keepCoefficients);
  ~TEncodedSize();
  TEncodedSize(const TEncodedSize&) = delete;
  TEncodedSize& operator=(const TEncodedSize&) = delete;

  // True when this counter serves a pass with these settings (its coefficients kept).
  bool Fits(const TFrameGeometry& frame, bool progressive, bool optimize,
            unsigned restartInterval) const;
  // Forgets every row counted, keeping the memory, for the next pass of the same frame, whose
  // rows come in `parts` parts (PartRows) that may be added from different threads at once;
  // the counting that needs every row is split over the worker pool as well. The sizes and
  // tables do not depend on the number of parts. A new counter has one part.
  void Reset(int parts);
  int Parts() const;
  // The iMCU rows first .. end-1 that make part `part`.
  void PartRows(int part, int& first, int& end) const;

  // Counts the symbols of block row `blockRow` of component c (WidthInBlocks blocks). In each
  // part, each component's rows must come in order from the part's first row; components may
  // interleave. Throws EQvlError with the library's message for a coefficient the coder
  // cannot represent.
  void AddBlockRow(int component, int blockRow, const std::int16_t* blocks);

  // Sequential file only, after every row: its tables (DC 0, DC 1, AC 0, AC 1), optimal for
  // the counted symbols when optimizing, else the standard ones.
  std::array<THuffmanTable, 4> SequentialTables();

  // Bytes of all scans with their DHT, DRI and SOS segments, after every row, with the
  // coefficients kept.
  std::size_t ScanBytes();

  struct TState;

 private:
  std::unique_ptr<TState> state_;
};

// The size of the file the writer makes from `settings` and the coefficients `counted` saw.
std::size_t EncodedFileSize(const TJPEGWriteSettings& settings, TEncodedSize& counted);

}  // namespace qvl
