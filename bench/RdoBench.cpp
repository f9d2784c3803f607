// Rate-distortion optimised quantization against `cjpeg -optimize` at equal perceived quality.
// For each corpus photo: cjpeg at quality Q gives bytes and a Ssimulacra2 score; our encoder
// (4:2:0, sequential, optimized Huffman) is searched for the smallest file of the lowest level
// whose score reaches cjpeg's, once with plain quantization and once with rate-distortion
// optimization. Prints bytes saved per photo and their median, and the pass time of an
// optimized pass over a plain one at the same level (best of several, in this process).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/JPEGImage.h"
#include "imaging/Ssimulacra2.h"

namespace {

namespace fs = std::filesystem;

// The quality passed to cjpeg, also reported as the peer's level in its TResult.
constexpr int kPeerQuality = 75;
// PassSeconds keeps the fastest of this many passes.
constexpr int kTimingRuns = 3;

const char* const kPhotos[] = {
    "photos/mate_Aqua.jpg",     "photos/mate_Blinds.jpg",
    "photos/mate_Dune.jpg",     "photos/mate_Elephants_3840x2160.jpg",
    "photos/mate_Garden.jpg",   "photos/plasma_BytheWater_2560x1600.jpg",
    "photos/sklearn_china.jpg", "photos/visp_Solvay1927_1280x881_gray.jpg",
};

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Binary PPM (P6) wants RGB bytes while the bitmap rows are read as BGR, three bytes per pixel, so
// the first and third byte of each pixel are swapped.
void WritePPM(const fs::path& path, const qvl::TBitmap& picture) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << picture.Width() << " " << picture.Height() << "\n255\n";
  std::vector<char> row(static_cast<std::size_t>(picture.Width()) * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* bgr = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x) {
      row[3 * x] = static_cast<char>(bgr[3 * x + 2]);
      row[3 * x + 1] = static_cast<char>(bgr[3 * x + 1]);
      row[3 * x + 2] = static_cast<char>(bgr[3 * x]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

// Level is the quality level at which Bytes and Score were obtained.
struct TResult {
  std::size_t Bytes = 0;
  double Score = 0;
  int Level = 0;
};

// The file is decoded from disk, so cjpeg's output and ours are scored through the same loader, on
// what a decoder sees.
double ScoreOf(const qvl::TBitmap& original, const fs::path& jpeg) {
  return qvl::Ssimulacra2(original, qvl::bench::LoadJPEGFile(jpeg.string()));
}

// Writes the original as a PPM for cjpeg and runs it through the shell with single-quoted paths; a
// non-zero exit ends the whole program with status 2.
TResult Peer(const qvl::TBitmap& original, const fs::path& work) {
  const fs::path ppm = work / "source.ppm", out = work / "peer.jpg";
  WritePPM(ppm, original);
  const std::string command = "cjpeg -quality " + std::to_string(kPeerQuality) + " -optimize '" +
                              ppm.string() + "' > '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cjpeg failed: %s\n", command.c_str());
    std::exit(2);
  }
  return {fs::file_size(out), ScoreOf(original, out), kPeerQuality};
}

// Every option a pass depends on is set again before each pass, because one TJPEGImage is reused
// for every level and both modes.
void SetUp(qvl::TJPEGImage& image, int level, bool rdo) {
  image.Base.LumQuality = image.Base.ChromQuality = static_cast<std::uint8_t>(level);
  image.ProgressiveEncoding = 0;
  image.SetPrecision(0);
  image.RateDistortionOptimization = rdo ? 1 : 0;
}

// Each pass overwrites ours.jpg in the work folder and scores that file.
TResult Ours(qvl::TJPEGImage& image, const qvl::TBitmap& original, int level, bool rdo,
             const fs::path& work) {
  SetUp(image, level, rdo);
  image.Compress();
  const fs::path out = work / "ours.jpg";
  WriteBytes(out, image.Data()->Bytes);
  return {image.Data()->Bytes.size(), ScoreOf(original, out), level};
}

// The lowest level (fewest bytes) whose score reaches `score`; levels are searched by halving,
// the score rising with the level.
TResult Matching(qvl::TJPEGImage& image, const qvl::TBitmap& original, double score, bool rdo,
                 const fs::path& work) {
  // A binary search over levels 1 to 100: from lo 1, hi 100 the first probe is 50; a reaching
  // score sets hi to 50, a short one lo to 51, ending after about seven passes when lo equals hi.
  // The level-100 result is the fallback when no level reaches the score.
  int lo = 1, hi = 100;
  TResult best = Ours(image, original, hi, rdo, work);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const TResult r = Ours(image, original, mid, rdo, work);
    if (r.Score >= score) {
      hi = mid;
      // Keeps the smallest reaching result, and replaces the level-100 start whenever that start
      // fell short of the score.
      if (r.Bytes < best.Bytes || best.Score < score) best = r;
    } else {
      lo = mid + 1;
    }
  }
  return best;
}

// Only Compress is timed; SetUp runs before the clock starts.
double PassSeconds(qvl::TJPEGImage& image, int level, bool rdo) {
  double best = 1e30;
  for (int i = 0; i < kTimingRuns; ++i) {
    SetUp(image, level, rdo);
    const auto start = std::chrono::steady_clock::now();
    image.Compress();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

// Takes a copy, so the caller's order is kept; an even count averages the middle two, so {1, 2, 3,
// 4} gives 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main() {
  qvl::bench::SkipUnlessCorpusPresent();
  // The process id in the folder name keeps concurrent runs apart; the folder is removed at the
  // end.
  const fs::path work = fs::temp_directory_path() / ("qvl-rdo-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::printf("cjpeg -quality %d -optimize against ours at the lowest level with a score >= its\n",
              kPeerQuality);
  std::printf("%-40s %9s %6s | %5s %9s %6s | %5s %9s %6s | %7s %7s | %s\n", "photo", "cjpeg B",
              "score", "lvl", "plain B", "score", "lvl", "rdo B", "score", "plain%", "rdo%",
              "time rdo/plain");
  std::vector<double> savedPlain, savedRdo, timeRatios;
  for (const char* photo : kPhotos) {
    const qvl::TBitmap original = qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath(photo));
    const TResult peer = Peer(original, work);
    qvl::TJPEGImage image;
    image.Assign(original.Clone());
    // Both searches use the same image, which holds the clone of the original throughout.
    const TResult plain = Matching(image, original, peer.Score, false, work);
    const TResult rdo = Matching(image, original, peer.Score, true, work);
    // Percent saved against cjpeg: 80,000 bytes against 100,000 gives 20 %, and a larger file
    // gives a negative figure.
    const double plainSaved = 100.0 * (1.0 - static_cast<double>(plain.Bytes) / peer.Bytes);
    const double rdoSaved = 100.0 * (1.0 - static_cast<double>(rdo.Bytes) / peer.Bytes);
    // Both modes are timed at the level the optimized search chose, so the ratio compares passes
    // at one level.
    const double ratio = PassSeconds(image, rdo.Level, true) / PassSeconds(image, rdo.Level, false);
    savedPlain.push_back(plainSaved);
    savedRdo.push_back(rdoSaved);
    timeRatios.push_back(ratio);
    std::printf("%-40s %9zu %6.2f | %5d %9zu %6.2f | %5d %9zu %6.2f | %6.1f%% %6.1f%% | %.2f\n",
                photo, peer.Bytes, peer.Score, plain.Level, plain.Bytes, plain.Score, rdo.Level,
                rdo.Bytes, rdo.Score, plainSaved, rdoSaved, ratio);
    // Flushed so that each row shows as soon as its photo is done.
    std::fflush(stdout);
  }
  std::printf(
      "median bytes saved against cjpeg: plain %.1f%%, rdo %.1f%%; median pass time "
      "rdo/plain %.2f\n",
      Median(savedPlain), Median(savedRdo), Median(timeRatios));
  fs::remove_all(work);
  return 0;
}
