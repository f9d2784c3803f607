// The quality target on a 12-megapixel photo: the whole search (each candidate a real pass,
// decoded and scored on the full picture) at a few score values, beside the cost of one plain
// pass and of one score from scratch, measured in the same run. Prints wall and CPU seconds,
// and the peak memory of each search.
#include <chrono>
#include <cstdio>

#include "BenchSupport.h"
#include "engine/JPEGImage.h"
#include "engine/QualitySearch.h"
#include "imaging/Ssimulacra2.h"

namespace {

using namespace qvl;
using TClock = std::chrono::steady_clock;

struct TTimed {
  double Wall = 0, Cpu = 0;
};

template <typename F>
TTimed Time(F&& work) {
  const double cpu = bench::ProcessCpuSeconds();
  const auto start = TClock::now();
  work();
  return {std::chrono::duration<double>(TClock::now() - start).count(),
          bench::ProcessCpuSeconds() - cpu};
}

}  // namespace

int main() {
  bench::SkipUnlessCorpusPresent();
  const TBitmap photo = bench::TileToSize(
      bench::LoadJPEGFile(bench::CorpusPath("photos/mate_Elephants_3840x2160.jpg")), 4000, 3000);
  std::printf("picture: %d x %d (tiled from mate_Elephants_3840x2160.jpg)\n", photo.Width(),
              photo.Height());

  TJPEGImage plain;
  plain.Assign(photo.Clone());
  plain.Base.LumQuality = plain.Base.ChromQuality = 70;
  const TTimed pass = Time([&] { plain.Compress(); });
  std::printf("one pass (levels 70):           %6.2f s wall %6.2f s CPU, %zu bytes\n", pass.Wall,
              pass.Cpu, plain.CompressedSize());
  TBitmap decoded;
  const TTimed decode = Time([&] { decoded = DecodeResultPixels(plain.Data()->Bytes); });
  std::printf("decoding it:                    %6.2f s wall %6.2f s CPU\n", decode.Wall,
              decode.Cpu);
  double score = 0;
  const TTimed full = Time([&] { score = Ssimulacra2(photo, decoded); });
  std::printf("one score from scratch:         %6.2f s wall %6.2f s CPU (score %.2f)\n", full.Wall,
              full.Cpu, score);
  std::optional<TSsimulacra2Reference> reference;
  const TTimed prepare = Time([&] { reference.emplace(photo); });
  const TTimed reused = Time([&] { score = reference->Score(decoded); });
  std::printf("original's side once:           %6.2f s wall %6.2f s CPU\n", prepare.Wall,
              prepare.Cpu);
  std::printf("one score against it:           %6.2f s wall %6.2f s CPU (score %.2f)\n",
              reused.Wall, reused.Cpu, score);
  reference.reset();
  // The searches below measure the program with the photo loaded, nothing else.
  plain.Assign(TBitmap());
  plain.SetJPEGData(nullptr);
  decoded = TBitmap();

  // Each search in a child of its own, so that its peak memory is the program's with the photo
  // loaded, not the earlier steps'.
  for (const int target : {50, 70, 85}) {
    std::fflush(stdout);  // the child must not print again what is waiting in the buffer
    TJPEGImage image;
    const bench::TMeasurement search = bench::MeasureInChild(
        [&] {
          image.Assign(photo.Clone());
          image.Base.LumQuality = image.Base.ChromQuality = 50;
          image.TargetOn = true;
          image.TargetKind = kTargetQuality;
          image.TargetQuality = target;
        },
        [&] {
          image.Compress();
          std::printf("quality search %3d: %d passes, levels %d|%d, score %.2f, %zu bytes\n",
                      target, image.IterationNumber, image.CurrentProfile.Base.LumQuality,
                      image.CurrentProfile.Base.ChromQuality, image.AchievedScore.value_or(-999),
                      image.CompressedSize());
          std::fflush(stdout);
        },
        1);
    std::printf("quality search %3d:             %6.2f s wall %6.2f s CPU, peak %ld MB\n", target,
                search.Seconds, search.CpuSeconds, search.PeakKiB / 1024);
  }
  return 0;
}
