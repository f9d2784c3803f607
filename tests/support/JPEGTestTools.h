// Test tools around real libjpeg: read a JPEG file's quantized coefficients, tables, sampling
// and markers, and compress a bitmap with libjpeg's own compressor as an oracle.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl::test {

struct TDecodedComponent {
  int H = 1, V = 1;
  int WidthInBlocks = 0, HeightInBlocks = 0;
  int QuantTable = 0;
  std::vector<std::int16_t> Coefficients;  // HeightInBlocks * WidthInBlocks * 64, natural order

  std::int16_t At(int bx, int by, int k) const {
    return Coefficients[(static_cast<std::size_t>(by) * WidthInBlocks + bx) * 64 + k];
  }
};

struct TDecodedMarker {
  int Code = 0;
  std::string Data;
};

struct TDecodedJPEG {
  int Width = 0, Height = 0;
  bool Progressive = false;
  bool HasJFIF = false;
  int DensityUnit = 0, XDensity = 0, YDensity = 0;
  unsigned RestartInterval = 0;
  int ColorSpace = 0;  // libjpeg's J_COLOR_SPACE of the file
  std::vector<TDecodedComponent> Components;
  std::array<std::vector<std::uint16_t>, 4> Tables;  // natural order; empty when undefined
  std::vector<TDecodedMarker> Markers;               // APPn and COM in file order
};

// Reads the coefficients without decoding pixels; fails the current test on a libjpeg error.
TDecodedJPEG ReadCoefficients(const std::vector<std::uint8_t>& jpeg);

// How the reference compressor codes the colours: YCbCr (or grey), RGB stored as is (libjpeg
// marks it with an Adobe segment, transform 0), or CMYK in Adobe's inverted convention (also
// marked by an Adobe segment). RGB and CMYK ignore Sampling and use 1x1.
enum class TReferenceColor { YCbCr, RGB, CMYK };

struct TReferenceOptions {
  std::array<std::array<std::uint16_t, 64>, 2> Tables{};
  TReferenceColor Color = TReferenceColor::YCbCr;
  std::array<int, 6> Sampling{2, 2, 1, 1, 1, 1};  // H, V of each component
  bool Grayscale = false;
  bool Progressive = false;
  bool Optimize = true;
  unsigned RestartInterval = 0;
};

// libjpeg's own compressor (accurate integer DCT) on the bitmap's pixels.
std::vector<std::uint8_t> ReferenceCompress(const TBitmap& bitmap,
                                            const TReferenceOptions& options);

// The file's coefficients (and tables, sampling, restart interval, JFIF values, markers)
// written again by libjpeg with its own optimized Huffman coding, sequential.
std::vector<std::uint8_t> RecodeWithLibraryTables(const std::vector<std::uint8_t>& jpeg);

// Decodes to a top-down BGR bitmap with libjpeg.
TBitmap DecodePixels(const std::vector<std::uint8_t>& jpeg);

// Decoded samples in the file's own colour family, rows top-down without padding: grey (1
// component), CMYK as stored (4) or RGB (3).
struct TDecodedSamples {
  int Width = 0, Height = 0, Components = 0;
  std::vector<std::uint8_t> Samples;
};
TDecodedSamples DecodeSamples(const std::vector<std::uint8_t>& jpeg);

}  // namespace qvl::test
