// Prefilters on a 12-megapixel photo: each of the five filters at radius 5 and level 50,
// our sliding-window code against the straightforward per-pixel reference (the tests'
// oracle), then whole compression passes with each filter on against a pass without.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "BenchSupport.h"
#include "engine/JPEGImage.h"
#include "imaging/PrefilterReference.h"
#include "imaging/Prefilters.h"

namespace {

using qvl::TBitmap;
using TClock = std::chrono::steady_clock;

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kRadius = 5, kLevel = 50;
constexpr int kBand = 3;
constexpr int kRuns = 3;

double Seconds(const std::function<void()>& work, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = TClock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count());
  }
  return best;
}

// Pulls every band of the picture through one filter, as the encoder does.
void FilterPicture(const TBitmap& picture, int filterNo, TBitmap& work) {
  qvl::TDynRGBArray scratch;
  qvl::TPrefilter filter(picture, filterNo, kRadius, kLevel, scratch);
  for (int y = 0; y < picture.Height(); y += kBand) {
    filter.Run(y, std::min(kBand, picture.Height() - y), nullptr, 0, true, work);
  }
}

void ReferencePicture(const TBitmap& picture, int filterNo, TBitmap& work) {
  for (int y = 0; y < picture.Height(); y += kBand) {
    qvl::test::ReferencePrefilter(picture, y, std::min(kBand, picture.Height() - y), filterNo, kRadius,
                                  kLevel, nullptr, 0, true, work);
  }
}

double PassSeconds(const TBitmap& picture, int filterNo) {
  qvl::TJPEGImage image;
  image.SetSourceBitmap(&picture);
  image.ActiveFilter = filterNo;
  image.FilterRadius = kRadius;
  if (filterNo > 0) image.FilterValues[static_cast<std::size_t>(filterNo - 1)] = kLevel;
  const double seconds = Seconds([&] { image.Compress(); }, kRuns);
  if (!image.HasJPEG()) {
    std::fprintf(stderr, "the pass failed: %s\n", image.LastError.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main() {
  const TBitmap photo =
      qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath("photos/mate_Elephants_3840x2160.jpg"));
  const TBitmap picture = qvl::bench::TileToSize(photo, kWidth, kHeight);
  std::printf("Prefilters, %dx%d (%.1f MP) photo, radius %d, level %d, bands of %d rows\n", kWidth,
              kHeight, kWidth * kHeight / 1e6, kRadius, kLevel, kBand);
  std::printf("%-18s %10s %12s %9s\n", "filter", "ours s", "reference s", "speed-up");
  TBitmap work(kWidth, kBand);
  for (int filter = 1; filter <= qvl::kPrefilterCount; ++filter) {
    const double ours = Seconds([&] { FilterPicture(picture, filter, work); }, kRuns);
    const double reference = Seconds([&] { ReferencePicture(picture, filter, work); }, 1);
    std::printf("%-18s %10.3f %12.3f %8.1fx\n",
                std::string(qvl::kPrefilterNames[static_cast<std::size_t>(filter - 1)]).c_str(), ours,
                reference, reference / ours);
  }

  std::printf("\nWhole pass (quality 50/50, 4:2:0, optimized Huffman), best of %d\n", kRuns);
  std::printf("%-18s %10s %14s\n", "prefilter", "pass s", "vs no filter");
  const double plain = PassSeconds(picture, 0);
  std::printf("%-18s %10.3f %13.2fx\n", "none", plain, 1.0);
  for (int filter = 1; filter <= qvl::kPrefilterCount; ++filter) {
    const double pass = PassSeconds(picture, filter);
    std::printf("%-18s %10.3f %13.2fx\n",
                std::string(qvl::kPrefilterNames[static_cast<std::size_t>(filter - 1)]).c_str(), pass,
                pass / plain);
  }
  return 0;
}
