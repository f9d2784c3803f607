// JPEGWriter: the one place where the encoder talks to libjpeg. Our own pipeline supplies
// quantized coefficients; libjpeg writes the headers, markers, Huffman tables (optimized or
// not), progressive scans and restart markers. libjpeg's fatal errors arrive through a
// longjmp inside this module and leave it as EQvlError carrying the library's message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ForwardTransform.h"
#include "engine/HuffmanTables.h"
#include "metadata/Markers.h"

struct jpeg_decompress_struct;
struct jvirt_barray_control;

namespace qvl {

// Coefficients of a source file read for lossless re-encoding (TJPEGReader::ReadCoefficients).
struct TJPEGCoefficientSource {
  const jpeg_decompress_struct* Info = nullptr;
  jvirt_barray_control** Arrays = nullptr;
};

struct TJPEGWriteSettings {
  TFrameGeometry Frame;  // size, component count and sampling
  bool Progressive = false;
  bool OptimizeCoding = true;
  // Sequential optimized coding whose tables the caller builds from its own statistics and
  // hands over (SetHuffmanTables) before Finish: libjpeg then codes in one pass, not two.
  bool TablesFromStatistics = false;
  unsigned RestartInterval = 0;  // MCUs
  std::uint8_t DensityUnit = 1;
  std::uint16_t XDensity = 96;
  std::uint16_t YDensity = 96;
  bool WriteJFIF = true;
  // Tables written to the file (natural order): slot 0 for luma, slot 1 for both chroma.
  std::array<std::array<std::uint16_t, 64>, 2> Tables{};
  std::vector<TMarkerSegment> Markers;
};

// Progress of libjpeg's passes: counter/limit inside pass `done` of `total`.
using TLibraryProgress = std::function<void(long counter, long limit, int done, int total)>;

class TJPEGWriter {
 public:
  // Starts the file: validates the settings (libjpeg's limits included), writes the headers
  // and the markers. Throws EQvlError with libjpeg's message.
  TJPEGWriter(const TJPEGWriteSettings& settings, TLibraryProgress progress);
  // Lossless re-encoding: the file takes the source's frame, colour space, sampling, tables and
  // coefficients and is sequential; of `settings` only OptimizeCoding, RestartInterval, the
  // density and Markers apply. libjpeg writes the JFIF header for YCbCr and grey files and its
  // Adobe segment for CMYK and YCCK ones. The source must outlive the writer.
  TJPEGWriter(const TJPEGCoefficientSource& source, const TJPEGWriteSettings& settings,
              TLibraryProgress progress);
  ~TJPEGWriter();
  TJPEGWriter(const TJPEGWriter&) = delete;
  TJPEGWriter& operator=(const TJPEGWriter&) = delete;

  // Writable coefficients of one block row: WidthInBlocks blocks of 64, natural order.
  std::int16_t* BlockRow(int component, int blockRow);
  // The Huffman tables for a file set up with TablesFromStatistics: DC 0, DC 1, AC 0, AC 1
  // (those of chroma unused for grey).
  void SetHuffmanTables(const std::array<THuffmanTable, 4>& tables);
  // Entropy-codes the coefficients and returns the file. Exceptions raised by the progress
  // callback (a cancel) are passed on unchanged; library errors become EQvlError.
  std::vector<std::uint8_t> Finish();
  // Library warnings collected so far, one line each.
  const std::vector<std::string>& Warnings() const;

  struct TContext;

 private:
  void Prepare(const TJPEGWriteSettings& settings, TLibraryProgress progress);

  std::unique_ptr<TContext> ctx_;
};

}  // namespace qvl
