// JPEGReader: the one place where the decoder talks to libjpeg. It reads a JPEG held in memory:
// its header and saved APPn/COM segments, its pixels (optionally scaled down) as BGR rows, or
// its quantized coefficients for lossless re-encoding. libjpeg's fatal errors arrive through a
// longjmp inside this module and leave it as EQvlError carrying the library's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ColourMatch.h"
#include "engine/ForwardTransform.h"
#include "engine/JPEGWriter.h"
#include "metadata/Markers.h"

namespace qvl {

enum class TJPEGColorSpace { Unknown, Grayscale, YCbCr, RGB, CMYK, YCCK };

struct TJPEGHeader {
  int Width = 0, Height = 0;  // frame size
  int Components = 0;
  TJPEGColorSpace ColorSpace = TJPEGColorSpace::Unknown;
  bool Progressive = false;
  bool SawJFIF = false;
  int DensityUnit = 0, XDensity = 0, YDensity = 0;  // as the JFIF header gives them
  bool SawAdobe = false;
  std::vector<TSampling> Sampling;      // per component, in component order
  std::vector<TMarkerSegment> Markers;  // APPn and COM segments in file order
};

struct TDecodeOptions {
  int Scale = 0;  // 0 full size, 1 half, 2 quarter, 3 eighth
  bool BlockSmoothing = true;
  std::uint64_t MaxBytes = 0;  // memory the decode may take (PictureLimits); 0 means no limit
  TCmykRowConverter CmykRows;  // CMYK to BGR through the source's profile; empty: by formula
};

// The segments of JPEG bytes as a decoder meets them: segments are skipped by their length,
// entropy-coded data up to the next marker that is not a restart marker; the walk ends at EOI,
// at the end of the bytes, or as soon as the scan count exceeds `stopAfter`.
struct TJPEGSegments {
  int Scans = 0;
  std::uint64_t MarkerBytes = 0;   // APPn and COM segments, their length fields included
  std::uint64_t EntropyBytes = 0;  // entropy-coded data of every scan
  bool Arithmetic = false;         // an arithmetic-coded frame
};
TJPEGSegments SurveyJPEGSegments(const std::uint8_t* data, std::size_t size, int stopAfter);
int CountJPEGScans(const std::uint8_t* data, std::size_t size, int stopAfter);

class TJPEGReader {
 public:
  // Reads the header of the `size` bytes at `data`, which must outlive the reader.
  // Throws EQvlError with libjpeg's message ("Empty input buffer" for no bytes), and
  // EPictureLimit, before libjpeg copies any of them, when the metadata segments exceed
  // kMaxJPEGMarkerBytes.
  TJPEGReader(const std::uint8_t* data, std::size_t size, TLibraryProgress progress = {});
  ~TJPEGReader();
  TJPEGReader(const TJPEGReader&) = delete;
  TJPEGReader& operator=(const TJPEGReader&) = delete;

  const TJPEGHeader& Header() const;
  // Output width and height at `scale` (0..3), without decoding anything.
  void ScaledSize(int scale, int& width, int& height);

  // Starts decoding to BGR rows; CMYK and YCCK files are converted here, through the options'
  // converter or else by formula (inverted CMYK when the file carries an Adobe segment). Throws
  // EQvlError when the output rows (or, for a progressive file, its coefficients) would exceed the
  // memory limit, or, while reading, when the file has more than kMaxJPEGScans scans.
  void Start(const TDecodeOptions& options);
  int OutputWidth() const;
  int OutputHeight() const;
  // 64-byte tables (low 8 bits, natural order) of every slot from 0 up to the first undefined.
  std::vector<std::uint8_t> QuantTables() const;
  // Decodes up to `count` rows into `rows` (each OutputWidth BGR pixels); returns rows read.
  // Exceptions from the progress callback (a cancel) pass through unchanged.
  int ReadRows(std::uint8_t* const* rows, int count);
  void Finish();

  // Bytes that every coefficient of the frame takes in memory (128 per block).
  std::uint64_t CoefficientBytes() const;
  // The 8 x 8 blocks of every component of the frame.
  std::uint64_t BlockCount() const;
  // Reads every coefficient of the frame (refused when they need more than `maxBytes`, 0 no
  // limit, or when the file has more than kMaxJPEGScans scans). The result stays valid while
  // the reader lives.
  TJPEGCoefficientSource ReadCoefficients(std::uint64_t maxBytes);

  // Library warnings so far, one line each (at most a few dozen are kept).
  const std::vector<std::string>& Warnings() const;

  struct TContext;

 private:
  void LimitLibraryMemory(std::uint64_t maxBytes);

  std::unique_ptr<TContext> ctx_;
};

}  // namespace qvl
