// One compression pass over a 24-megapixel photo: ours against libjpeg-turbo's own compressor
// given the same tables and options (optimized baseline 4:2:0, and progressive). Prints best
// wall and CPU times (CPU: the fairer figure on a shared machine), their ratios and the peak
// memory of each, measured in separate child processes.
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "engine/JPEGImage.h"
#include "engine/QuantTables.h"

namespace {

using qvl::TBitmap;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kRuns = 3;

}  // namespace

int main() {
  qvl::bench::SkipUnlessCorpusPresent();
  const TBitmap photo =
      qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath("photos/mate_Elephants_3840x2160.jpg"));
  std::printf("One pass, %dx%d (%.1f MP) photo, quality 50/50, optimized Huffman, best of %d\n",
              kWidth, kHeight, kWidth * kHeight / 1e6, kRuns);
  std::printf("%-26s %15s %15s %13s %9s %9s\n", "mode", "ours wall/cpu s", "peer wall/cpu s",
              "ratio w/cpu", "ours MiB", "peer MiB");
  const qvl::bench::TPeerTables tables = {qvl::BuildTable(qvl::TTableKind::Luma, 50, {}, false),
                                          qvl::BuildTable(qvl::TTableKind::Chroma, 50, {}, false)};
  for (const bool progressive : {false, true}) {
    TBitmap picture;
    qvl::TJPEGImage image;
    const auto prepare = [&] { picture = qvl::bench::TileToSize(photo, kWidth, kHeight); };
    const auto ours = qvl::bench::MeasureInChild(
        prepare,
        [&] {
          image.SetSourceBitmap(&picture);
          image.ProgressiveEncoding = progressive;
          image.Compress();
        },
        kRuns);
    const auto peer = qvl::bench::MeasureInChild(
        prepare, [&] { qvl::bench::PeerCompress(picture, &tables, progressive); }, kRuns);
    std::printf("%-26s %7.3f %7.3f %7.3f %7.3f %5.2fx %5.2fx %9.1f %9.1f\n",
                progressive ? "progressive 4:2:0" : "baseline optimized 4:2:0", ours.Seconds,
                ours.CpuSeconds, peer.Seconds, peer.CpuSeconds, ours.Seconds / peer.Seconds,
                ours.CpuSeconds / peer.CpuSeconds, ours.PeakKiB / 1024.0, peer.PeakKiB / 1024.0);
  }
  std::printf("ratio = our time / libjpeg-turbo time (below 1.00 is faster)\n");
  return 0;
}
