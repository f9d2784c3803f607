// Sizes of passes found without entropy coding: the optimal Huffman tables against libjpeg's
// own procedure, and the predicted byte count against the file the writer really produces,
// over pictures, sampling, grey, progressive scans, restart intervals, coding options,
// qualities, drawn areas and markers.
#include "engine/EncodedSize.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/ScopeGuard.h"
#include "base/WorkerPool.h"
#include "engine/ForwardDCT.h"
#include "engine/HuffmanTables.h"
#include "engine/JPEGImage.h"
#include "support/AreaUnits.h"
#include "support/TestPictures.h"

// Exported by libjpeg but declared only in its private headers.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* table, long freq[]);

namespace qvl {
namespace {

// libjpeg's jpeg_gen_optimal_table on a throw-away compressor.
THuffmanTable LibraryOptimalTable(const TSymbolCounts& counts) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  JHUFF_TBL* table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
  // jpeg_gen_optimal_table reads 257 frequency slots and writes into the array it is given, so the
  // counts are copied into a local array rather than passed directly.
  long freq[257];
  std::copy(counts.begin(), counts.end(), freq);
  jpeg_gen_optimal_table(&cinfo, table, freq);
  THuffmanTable result;
  // Both arrays are copied out before jpeg_destroy_compress, because the table was allocated from
  // the compressor's memory pool and is freed with it.
  std::copy(std::begin(table->bits), std::end(table->bits), result.Bits.begin());
  std::copy(std::begin(table->huffval), std::end(table->huffval), result.Values.begin());
  jpeg_destroy_compress(&cinfo);
  return result;
}

// Builds cases with random, tied and Fibonacci-like counts, then requires the table from
// OptimalHuffmanTable to match libjpeg's procedure exactly in both Bits and Values.
TEST(HuffmanTables, OptimalTablesEqualTheLibrarys) {
  struct Case {
    const char* Name;
    TSymbolCounts Counts;
  };
  std::vector<Case> cases;
  std::mt19937 random(5);
  // Each case draws n random symbol positions with counts 1..5000. Repeated positions overwrite
  // one another, so a case can hold fewer than n distinct symbols.
  for (int n : {1, 2, 3, 12, 162, 256}) {
    TSymbolCounts counts{};
    for (int i = 0; i < n; ++i)
      counts[static_cast<std::size_t>(random() % 256)] = 1 + random() % 5000;
    cases.push_back({"random counts", counts});
  }
  // Many equal counts: ties decide the tree.
  TSymbolCounts ties{};
  // Symbols 0, 3, ..., 198 give 67 symbols, all with count 7.
  for (int s = 0; s < 200; s += 3) ties[static_cast<std::size_t>(s)] = 7;
  cases.push_back({"ties", ties});
  // Counts growing like Fibonacci numbers give codes far beyond 16 bits before the limit.
  TSymbolCounts deep{};
  // Counts run 1, 1, 2, 3, 5, ... over 40 symbols at positions 0, 5, ..., 195. An unlimited
  // Huffman tree for such weights is a chain about 39 levels deep, so the length-limiting step
  // must reshape it.
  long a = 1, b = 1;
  for (int s = 0; s < 40; ++s) {
    deep[static_cast<std::size_t>(s * 5)] = a;
    const long next = a + b;
    a = b;
    b = next;
  }
  cases.push_back({"lengths over 16 bits", deep});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const THuffmanTable ours = OptimalHuffmanTable(c.Counts);
    EXPECT_TRUE(ours == LibraryOptimalTable(c.Counts));
    // Bits[l] holds the number of codes of length l, with index 0 unused as in libjpeg's bits
    // array. The loop keeps the last length that has any code.
    int longest = 0;
    for (int l = 1; l <= 16; ++l)
      longest = ours.Bits[static_cast<std::size_t>(l)] != 0 ? l : longest;
    EXPECT_LE(longest, 16);
  }
}

// jpeg_set_defaults installs libjpeg's standard DC and AC tables in slots 0 and 1. It needs
// in_color_space and input_components to be set before it is called.
TEST(HuffmanTables, StandardTablesEqualTheLibraryDefaults) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  for (int t = 0; t < 2; ++t) {
    for (const bool dc : {true, false}) {
      SCOPED_TRACE(testing::Message() << (dc ? "DC " : "AC ") << t);
      const JHUFF_TBL* library = dc ? cinfo.dc_huff_tbl_ptrs[t] : cinfo.ac_huff_tbl_ptrs[t];
      THuffmanTable expected;
      std::copy(std::begin(library->bits), std::end(library->bits), expected.Bits.begin());
      std::copy(std::begin(library->huffval), std::end(library->huffval), expected.Values.begin());
      EXPECT_TRUE(StandardHuffmanTable(dc ? THuffmanClass::DC : THuffmanClass::AC, t) == expected);
    }
  }
  jpeg_destroy_compress(&cinfo);
}

// Canonical assignment gives the two length-2 symbols 00 and 01 in Values order. The next code is
// (01 + 1) << 1 = 100 for the length-3 symbol. Symbol 2 appears in no slot, so its length stays 0.
// The segment size is 2 marker + 2 length + 1 class/id + 16 counts + 3 values = 24 bytes.
TEST(HuffmanTables, DerivedCodesAreCanonical) {
  THuffmanTable table;
  table.Bits[2] = 2;  // symbols 5, 9: codes 00, 01
  table.Bits[3] = 1;  // symbol 1: 100
  table.Values[0] = 5;
  table.Values[1] = 9;
  table.Values[2] = 1;
  const THuffmanCodes codes = DeriveHuffmanCodes(table);
  EXPECT_EQ(codes.Code[5], 0b00);
  EXPECT_EQ(codes.Code[9], 0b01);
  EXPECT_EQ(codes.Code[1], 0b100);
  EXPECT_EQ(codes.Length[1], 3);
  EXPECT_EQ(codes.Length[2], 0);
  EXPECT_EQ(HuffmanSegmentBytes(table), 24u);
}

enum class TPicture { Photo, Noise, Flat, Checker, SameBlocks };

// A grey picture of one repeated 8x8 block whose AC coefficients at quality 100 are all 0 or
// at least 2 in magnitude: the last refinement scan then finds no newly nonzero coefficient
// and buffers correction bits until the buffer's limit forces them out.
TBitmap MakeSameBlocks(int width, int height) {
  // Seed 1 makes the search, and so the picture, the same on every run. Random tiles are drawn
  // until the AC condition holds.
  std::mt19937 random(1);
  for (;;) {
    std::uint8_t tile[64];
    for (std::uint8_t& v : tile) v = static_cast<std::uint8_t>(random());
    std::int16_t dct[64];
    ForwardDCTBlock(tile, 8, dct);
    // Dividing by 8 and rounding scales the ForwardDCTBlock output down. A tile is rejected if any
    // AC coefficient rounds to magnitude 1.
    const bool noOnes = std::none_of(
        dct + 1, dct + 64, [](std::int16_t c) { return std::abs(std::nearbyint(c / 8.0)) == 1; });
    if (!noOnes) continue;
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = picture.ScanLine(y);
      // All three channels get the same tile sample, so the picture is grey and repeats the 8x8
      // tile from the top-left corner.
      for (int x = 0; x < width; ++x)
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = tile[8 * (y % 8) + x % 8];
    }
    return picture;
  }
}

struct TSizeCase {
  const char* Name;
  TPicture Picture;
  int Width, Height;
  // Values of 0 and above go to SetPrecision. A negative value sets the sampling directly instead.
  int Precision;  // -1: luma 2x1, chroma 1x1 (as from a source file)
  bool Grayscale, Progressive, Optimize;
  unsigned Restart;
  int LumQuality, ChromQuality;
  bool Selective, Markers;
  // This has a default, so cases that omit the last initializer run without trellis quantization.
  bool RateDistortion = false;  // trellis quantization
};

TBitmap MakePicture(const TSizeCase& tc) {
  switch (tc.Picture) {
    case TPicture::Noise:
      return test::MakeNoise(tc.Width, tc.Height, 3);
    case TPicture::Flat:
      return test::MakeFlat(tc.Width, tc.Height, 0x406080);
    case TPicture::Checker:
      return test::MakeCheckerboard(tc.Width, tc.Height, 3, 0xFFFFFF, 0x000000);
    case TPicture::SameBlocks:
      return MakeSameBlocks(tc.Width, tc.Height);
    case TPicture::Photo:
      break;
  }
  // Photo, and any value not handled in the switch, falls through to a bottom-up photo-like
  // picture with seed 11.
  return test::MakePhotoLike(tc.Width, tc.Height, 11, TBitmap::RowOrder::BottomUp);
}

void Configure(TJPEGImage& image, const TSizeCase& tc) {
  // The picture is assigned first, and LoadCurrentProfile runs last so the profile it loads sees
  // every setting made in between. The test later edits CurrentProfile directly.
  image.Assign(MakePicture(tc));
  if (tc.Precision >= 0) {
    image.SetPrecision(tc.Precision);
  } else {
    image.Sampling = {TSampling{2, 1}, TSampling{1, 1}, TSampling{1, 1}};
  }
  image.Grayscale = tc.Grayscale;
  image.ProgressiveEncoding = tc.Progressive;
  image.OptimizeCoding = tc.Optimize;
  image.RestartInterval = tc.Restart;
  image.Base.LumQuality = static_cast<std::uint8_t>(tc.LumQuality);
  image.Base.ChromQuality = static_cast<std::uint8_t>(tc.ChromQuality);
  image.RateDistortionOptimization = tc.RateDistortion ? 1 : 0;
  if (tc.Selective) {
    // The selected area gets its own qualities, 90 and 80, independent of the case's base
    // qualities.
    image.SelUnits.Add(test::AreaUnit(100000, 200000, 700000, 900000));
    image.SelectiveCompression = 1;
    image.Selected.LumQuality = 90;
    image.Selected.ChromQuality = 80;
  }
  if (tc.Markers) {
    // The length argument of 8 keeps the embedded NUL bytes, which the const char* constructor
    // would cut off. The marker body then continues with 300 bytes of 0xFF.
    image.MarkerTexts[1] = std::string("Exif\0\0MM", 8) + std::string(300, '\xFF');
    image.MarkerTexts[kCommentMarkerIndex] = "kept";
    image.Comments = "own";
    image.KeepJPEGDataMask = 0x10000 | 0x2;
  }
  image.LoadCurrentProfile();
}

class PassSizeTest : public ::testing::TestWithParam<TSizeCase> {};

// The size found without coding equals the size of the file the pass then writes, whether
// the frame is counted whole or in parts on several threads.
TEST_P(PassSizeTest, EqualsTheWrittenFile) {
  const TSizeCase& tc = GetParam();
  // The guard resets the work parts to 0 when the test leaves, including after a failed ASSERT.
  // This keeps the setting from leaking into other tests.
  const TScopeGuard defaultParts([] { SetWorkParts(0); });
  // Each part count repeats the whole check on a fresh image. The frame is counted whole with 1
  // part, and split at different boundaries with 2, 3 and 7.
  for (const int parts : {1, 2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << parts << " parts");
    SetWorkParts(parts);
    TJPEGImage image;
    Configure(image, tc);
    TPassCache cache;
    // PassSize fills the cache, and CompressPass then reuses its DCT data. The prediction must
    // match the size of the file that this same cache produces.
    const std::size_t predicted = image.PassSize(cache);
    ASSERT_TRUE(image.CompressPass(&cache.DCT));
    EXPECT_EQ(predicted, image.CompressedSize());

    // A second candidate on the same cache and counter, at other levels.
    image.CurrentProfile.Base.LumQuality =
        static_cast<std::uint8_t>(std::max(1, tc.LumQuality - 37));
    image.CurrentProfile.Base.ChromQuality =
        static_cast<std::uint8_t>(std::min(100, tc.ChromQuality + 21));
    const std::size_t second = image.PassSize(cache);
    ASSERT_TRUE(image.CompressPass(&cache.DCT));
    EXPECT_EQ(second, image.CompressedSize());
  }
}

// Fields are positional: name, picture, width, height, precision, grey, progressive, optimize,
// restart interval, luma and chroma quality, selective, markers, and an optional rate-distortion
// flag. Optimize false means the standard tables are used. The 1456x1448 grey case has 182 x 181 =
// 32942 blocks. Each case's Name becomes the test name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Passes, PassSizeTest,
    ::testing::Values(TSizeCase{"Photo35x39Normal", TPicture::Photo, 35, 39, 0, false, false, true,
                                0, 50, 50, false, false},
                      TSizeCase{"Photo41x35HighRestart3", TPicture::Photo, 41, 35, 1, false, false,
                                true, 3, 70, 40, false, false},
                      TSizeCase{"Photo35x39LowProgressive", TPicture::Photo, 35, 39, 2, false, true,
                                true, 0, 90, 60, false, false},
                      TSizeCase{"OnePixelProgressive", TPicture::Photo, 1, 1, 0, false, true, true,
                                0, 50, 50, false, false},
                      TSizeCase{"Photo301x203Progressive", TPicture::Photo, 301, 203, 0, false,
                                true, true, 0, 95, 90, false, false},
                      TSizeCase{"Photo301x203ProgressiveRestart7", TPicture::Photo, 301, 203, 0,
                                false, true, true, 7, 60, 45, false, false},
                      TSizeCase{"GreyProgressiveRestart2", TPicture::Photo, 97, 61, 0, true, true,
                                true, 2, 95, 95, false, false},
                      TSizeCase{"GreySequentialRestart1", TPicture::Checker, 97, 61, 0, true, false,
                                true, 1, 80, 80, false, false},
                      // Restart intervals longer than a part: parts without a marker.
                      TSizeCase{"Photo301x203Restart50", TPicture::Photo, 301, 203, 0, false, false,
                                true, 50, 60, 45, false, false},
                      TSizeCase{"Source2x1Sampling", TPicture::Photo, 123, 77, -1, false, false,
                                true, 5, 75, 60, false, false},
                      TSizeCase{"Source2x1Progressive", TPicture::Photo, 123, 77, -1, false, true,
                                true, 4, 75, 60, false, false},
                      TSizeCase{"StandardTables", TPicture::Photo, 200, 150, 0, false, false, false,
                                0, 60, 50, false, false},
                      TSizeCase{"StandardTablesRestart", TPicture::Noise, 99, 101, 1, false, false,
                                false, 9, 85, 85, false, false},
                      TSizeCase{"NoiseQuality100Progressive", TPicture::Noise, 128, 96, 1, false,
                                true, true, 0, 100, 100, false, false},
                      TSizeCase{"NoiseQuality100Sequential", TPicture::Noise, 64, 64, 0, false,
                                false, true, 0, 100, 100, false, false},
                      TSizeCase{"CheckerQuality1", TPicture::Checker, 80, 48, 0, false, true, true,
                                0, 1, 1, false, false},
                      TSizeCase{"SelectiveProgressive", TPicture::Photo, 160, 120, 0, false, true,
                                true, 0, 30, 30, true, false},
                      TSizeCase{"SelectiveSequential", TPicture::Noise, 90, 70, 1, false, false,
                                true, 3, 40, 20, true, false},
                      TSizeCase{"MarkersWithoutJFIF", TPicture::Photo, 64, 48, 0, false, false,
                                true, 0, 50, 50, false, true},
                      TSizeCase{"CorrectionBitsOverflow", TPicture::SameBlocks, 256, 64, 0, true,
                                true, true, 0, 100, 100, false, false},
                      // More than 32767 empty blocks in a row: the end-of-band run is forced out.
                      TSizeCase{"FlatGreyLongEndOfBandRuns", TPicture::Flat, 1456, 1448, 0, true,
                                true, true, 0, 50, 50, false, false},
                      TSizeCase{"RateDistortionSequential", TPicture::Photo, 301, 203, 0, false,
                                false, true, 2, 70, 60, false, false, true},
                      TSizeCase{"RateDistortionProgressive", TPicture::Photo, 160, 120, 1, false,
                                true, true, 0, 90, 80, false, false, true},
                      TSizeCase{"RateDistortionStandardTables", TPicture::Noise, 99, 101, 0, false,
                                false, false, 0, 85, 85, false, false, true},
                      TSizeCase{"RateDistortionSelective", TPicture::Photo, 160, 120, 0, false,
                                false, true, 0, 30, 30, true, false, true}),
    [](const ::testing::TestParamInfo<TSizeCase>& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace qvl
