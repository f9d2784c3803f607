// Prefilters on a 12-megapixel photo: each of the five filters at radius 5 and level 50,
// our sliding-window code against the straightforward per-pixel reference (the tests'
// oracle), then whole compression passes with each filter on against a pass without.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "BenchSupport.h"
#include "engine/JPEGImage.h"
#include "imaging/PrefilterReference.h"
#include "imaging/Prefilters.h"

namespace {

using qvl::TBitmap;
using TClock = std::chrono::steady_clock;

// 4000 × 3000 is 12 MP.
constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kRadius = 5, kLevel = 50;
// Rows per filter call. 3000 divides by 3, so every band is full here; the std::min calls handle
// other heights.
constexpr int kBand = 3;
constexpr int kRuns = 3;

// Process CPU time of all threads, in seconds.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best wall time and best processor time of `runs` runs. The machine may be shared: the
// processor time is what the work itself needs.
struct TTimes {
  // Both start at 1e30 so the first run replaces them.
  double Wall = 1e30, Cpu = 1e30;
};

TTimes Measure(const std::function<void()>& work, int runs) {
  TTimes best;
  for (int i = 0; i < runs; ++i) {
    const auto wall = TClock::now();
    const double cpu = CpuNow();
    work();
    best.Cpu = std::min(best.Cpu, CpuNow() - cpu);
    best.Wall = std::min(best.Wall, std::chrono::duration<double>(TClock::now() - wall).count());
  }
  return best;
}

// Pulls every band of the picture through one filter, as the encoder does.
void FilterPicture(const TBitmap& picture, int filterNo, TBitmap& work) {
  // The scratch buffer outlives the filter, which keeps using it over every band.
  qvl::TDynRGBArray scratch;
  qvl::TPrefilter filter(picture, filterNo, kRadius, kLevel, scratch);
  for (int y = 0; y < picture.Height(); y += kBand) {
    // The bands go from the top down.
    filter.Run(y, std::min(kBand, picture.Height() - y), nullptr, 0, true, work);
  }
}

void ReferencePicture(const TBitmap& picture, int filterNo, TBitmap& work) {
  for (int y = 0; y < picture.Height(); y += kBand) {
    qvl::test::ReferencePrefilter(picture, y, std::min(kBand, picture.Height() - y), filterNo,
                                  kRadius, kLevel, nullptr, 0, true, work);
  }
}

// Compresses the same image kRuns times. FilterValues is indexed from 0 for filter 1, and filter 0
// sets no level, meaning no prefilter.
TTimes PassTimes(const TBitmap& picture, int filterNo) {
  qvl::TJPEGImage image;
  image.SetSourceBitmap(&picture);
  image.Base.ActiveFilter = filterNo;
  image.Base.FilterRadius = kRadius;
  if (filterNo > 0) image.Base.FilterValues[static_cast<std::size_t>(filterNo - 1)] = kLevel;
  const TTimes times = Measure([&] { image.Compress(); }, kRuns);
  // Checked once after all runs; a failed pass ends the benchmark with status 1.
  if (!image.HasJPEG()) {
    std::fprintf(stderr, "the pass failed: %s\n", image.LastError.c_str());
    std::exit(1);
  }
  return times;
}

const char* FilterName(int filterNo) {
  return filterNo == 0 ? "none"
                       : qvl::kPrefilterNames[static_cast<std::size_t>(filterNo - 1)].data();
}

}  // namespace

int main() {
  qvl::bench::SkipUnlessCorpusPresent();
  const TBitmap photo =
      qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath("photos/mate_Elephants_3840x2160.jpg"));
  const TBitmap picture = qvl::bench::TileToSize(photo, kWidth, kHeight);
  std::printf("Prefilters, %dx%d (%.1f MP) photo, radius %d, level %d, bands of %d rows\n", kWidth,
              kHeight, kWidth * kHeight / 1e6, kRadius, kLevel, kBand);
  std::printf("%-18s %11s %10s %15s %9s\n", "filter", "ours wall s", "ours cpu s",
              "reference cpu s", "speed-up");
  // One band-sized output reused by every call, so filtered rows are not kept; both
  // implementations write into it.
  TBitmap work(kWidth, kBand);
  for (int filter = 1; filter <= qvl::kPrefilterCount; ++filter) {
    const TTimes ours = Measure([&] { FilterPicture(picture, filter, work); }, kRuns);
    // The reference runs once because it is slow; only its CPU time is compared.
    const TTimes reference = Measure([&] { ReferencePicture(picture, filter, work); }, 1);
    std::printf("%-18s %11.3f %10.3f %15.3f %8.1fx\n", FilterName(filter), ours.Wall, ours.Cpu,
                reference.Cpu, reference.Cpu / ours.Cpu);
  }

  std::printf("\nWhole pass (quality 50/50, 4:2:0, optimized Huffman), best of %d\n", kRuns);
  std::printf("%-18s %11s %10s %14s\n", "prefilter", "pass wall s", "pass cpu s", "cpu vs none");
  // Measured once and reused, both for the "none" row and as the divisor of every row.
  const TTimes plain = PassTimes(picture, 0);
  for (int filter = 0; filter <= qvl::kPrefilterCount; ++filter) {
    const TTimes pass = filter == 0 ? plain : PassTimes(picture, filter);
    std::printf("%-18s %11.3f %10.3f %13.2fx\n", FilterName(filter), pass.Wall, pass.Cpu,
                pass.Cpu / plain.Cpu);
  }
  return 0;
}
