// One compression pass over a 24-megapixel photo: ours against libjpeg-turbo's own compressor
// given the same tables and options (optimized baseline 4:2:0, and progressive). Prints the
// time ratio and the peak memory of each, measured in separate child processes.
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "BenchSupport.h"
#include "engine/JPEGImage.h"
#include "engine/QuantTables.h"

namespace {

using qvl::TBitmap;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kRuns = 3;

std::size_t PeerCompress(const TBitmap& picture, const qvl::TQuantTable& luma,
                         const qvl::TQuantTable& chroma, bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  unsigned int table[64];
  for (int k = 0; k < 64; ++k) table[k] = luma[static_cast<std::size_t>(k)];
  jpeg_add_quant_table(&cinfo, 0, table, 100, FALSE);
  for (int k = 0; k < 64; ++k) table[k] = chroma[static_cast<std::size_t>(k)];
  jpeg_add_quant_table(&cinfo, 1, table, 100, FALSE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.ScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return size;
}

}  // namespace

int main() {
  const TBitmap photo =
      qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath("photos/mate_Elephants_3840x2160.jpg"));
  std::printf("One pass, %dx%d (%.1f MP) photo, quality 50/50, optimized Huffman, best of %d\n",
              kWidth, kHeight, kWidth * kHeight / 1e6, kRuns);
  std::printf("%-26s %10s %10s %8s %12s %12s\n", "mode", "ours s", "peer s", "ratio", "ours MiB",
              "peer MiB");
  const qvl::TQuantTable luma = qvl::BuildTable(qvl::TTableKind::Luma, 50, {}, false);
  const qvl::TQuantTable chroma = qvl::BuildTable(qvl::TTableKind::Chroma, 50, {}, false);
  for (const bool progressive : {false, true}) {
    TBitmap picture;
    qvl::TJPEGImage image;
    const auto prepare = [&] {
      picture = qvl::bench::TileToSize(photo, kWidth, kHeight);
    };
    const auto ours = qvl::bench::MeasureInChild(
        prepare,
        [&] {
          image.SetSourceBitmap(&picture);
          image.ProgressiveEncoding = progressive;
          image.Compress();
        },
        kRuns);
    const auto peer = qvl::bench::MeasureInChild(
        prepare, [&] { PeerCompress(picture, luma, chroma, progressive); }, kRuns);
    std::printf("%-26s %10.3f %10.3f %7.2fx %12.1f %12.1f\n",
                progressive ? "progressive 4:2:0" : "baseline optimized 4:2:0", ours.Seconds,
                peer.Seconds, ours.Seconds / peer.Seconds, ours.PeakKiB / 1024.0, peer.PeakKiB / 1024.0);
  }
  std::printf("ratio = our time / libjpeg-turbo time (below 1.00 is faster)\n");
  return 0;
}
