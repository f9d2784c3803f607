// Target-size search on the corpus photos: ours (load + search + the kept pass) against
// ImageMagick's `-define jpeg:extent=`, run as a whole command on the same files in the same
// run, at 100 and 300 KiB. Prints a landing table (size reached, share of the target, passes,
// CPU time) and a summary: how many reachable targets each lands within [0.97 T, T], how many
// end over the target, our median passes, and the CPU-time ratio. A target is reachable when
// our smallest levels (1/1) give a file at or below it and our largest (100/100) one no more
// than 3 % below it ("max": even the largest file is smaller).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int kTargetsKiB[] = {100, 300};
constexpr double kLeast = 0.97;  // the lowest share of the target that counts as landed

struct TTime {
  double Wall = 0, Cpu = 0;
};

struct TRunResult {
  std::uintmax_t Bytes = 0;
  TTime Time;
  int Passes = 0;
};

struct TTally {
  TTime Time;
  int Landed = 0, Over = 0;
  void Add(const TRunResult& r, std::uintmax_t target, bool reachable) {
    Time.Wall += r.Time.Wall;
    Time.Cpu += r.Time.Cpu;
    Landed += reachable && r.Bytes <= target && r.Bytes >= kLeast * static_cast<double>(target);
    Over += r.Bytes > target;
  }
};

double Elapsed(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

double CpuOf(const rusage& usage) { return Seconds(usage.ru_utime) + Seconds(usage.ru_stime); }

// Runs a command from an argument list (no shell) and waits for it; `cpu` gets its CPU time.
bool RunCommand(const std::vector<std::string>& args, double& cpu) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  cpu = CpuOf(usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Load(qvl::TJPEGImage& image, const std::string& source) {
  qvl::TSourceInfo info;
  qvl::LoadPicture(image, source, true, info, 0, 0);
}

TRunResult Ours(const std::string& source, int targetKiB) {
  const auto start = TClock::now();
  const double cpu = qvl::bench::ProcessCpuSeconds();
  qvl::TJPEGImage image;
  Load(image, source);
  image.TargetOn = true;
  image.TargetKind = qvl::kTargetSize;
  image.SetTargetSize(targetKiB);
  image.Compress();
  return {image.CompressedSize(),
          {Elapsed(start), qvl::bench::ProcessCpuSeconds() - cpu},
          image.IterationNumber};
}

// Our file of the photo at levels `level`/`level`.
std::uintmax_t AtLevels(const std::string& source, int level, int& width, int& height) {
  qvl::TJPEGImage image;
  Load(image, source);
  width = image.Width();
  height = image.Height();
  image.Base.LumQuality = image.Base.ChromQuality = static_cast<std::uint8_t>(level);
  image.Compress();
  return image.CompressedSize();
}

TRunResult Magick(const std::string& source, int targetKiB, const fs::path& output) {
  TRunResult result;
  const auto start = TClock::now();
  if (!RunCommand({"/usr/bin/convert", source, "-define",
                   "jpeg:extent=" + std::to_string(targetKiB) + "KB", output.string()},
                  result.Time.Cpu)) {
    std::fprintf(stderr, "ImageMagick failed on %s\n", source.c_str());
  }
  result.Time.Wall = Elapsed(start);
  std::error_code ec;
  result.Bytes = fs::file_size(output, ec);
  if (ec) result.Bytes = 0;
  return result;
}

std::vector<std::string> CorpusPhotos() {
  std::vector<std::string> photos;
  for (const fs::directory_entry& entry : fs::directory_iterator(qvl::bench::CorpusPath("photos")))
    if (entry.is_regular_file()) photos.push_back(entry.path().string());
  std::sort(photos.begin(), photos.end());
  return photos;
}

void PrintTotal(const char* tool, const TTally& tally, const TTally& ours, int reachable,
                int runs) {
  std::printf("%-12s %9.2f %9.2f %8.2fx %10d/%-3d %6d/%d\n", tool, tally.Time.Wall, tally.Time.Cpu,
              tally.Time.Cpu / ours.Time.Cpu, tally.Landed, reachable, tally.Over, runs);
}

}  // namespace

int main(int, char** argv) {
  qvl::bench::SkipUnlessCorpusPresent();
  qvl::InitializePictureReaders(argv[0]);
  const fs::path work = fs::temp_directory_path() / "qvl-target-bench";
  fs::create_directories(work);
  TTally ours, magick;
  std::vector<int> passes;
  int runs = 0, reachableRuns = 0;
  std::printf("%-34s %9s %4s %5s | %8s %6s %6s %7s | %8s %6s %7s %6s\n", "photo", "size", "T KiB",
              "reach", "ours KiB", "of T", "passes", "cpu s", "IM KiB", "of T", "cpu s", "cpu x");
  for (const std::string& source : CorpusPhotos()) {
    int width = 0, height = 0;
    const std::uintmax_t smallest = AtLevels(source, 1, width, height);
    const std::uintmax_t largest = AtLevels(source, 100, width, height);
    for (const int targetKiB : kTargetsKiB) {
      const std::uintmax_t target = static_cast<std::uintmax_t>(targetKiB) * 1024;
      // Between our smallest and largest file, so that a result can land within the band.
      const bool reachable = smallest <= target && largest >= kLeast * static_cast<double>(target);
      const char* reach = reachable ? "yes" : smallest > target ? "no" : "max";
      ++runs;
      reachableRuns += reachable;
      const TRunResult mine = Ours(source, targetKiB);
      ours.Add(mine, target, reachable);
      passes.push_back(mine.Passes);
      const TRunResult im = Magick(source, targetKiB, work / "magick.jpg");
      magick.Add(im, target, reachable);
      const std::string size = std::to_string(width) + "x" + std::to_string(height);
      std::printf("%-34s %9s %5d %5s | %8.1f %6.3f %6d %7.3f | %8.1f %6.3f %7.3f %5.2fx\n",
                  fs::path(source).filename().string().c_str(), size.c_str(), targetKiB, reach,
                  mine.Bytes / 1024.0,
                  static_cast<double>(mine.Bytes) / static_cast<double>(target), mine.Passes,
                  mine.Time.Cpu, im.Bytes / 1024.0,
                  static_cast<double>(im.Bytes) / static_cast<double>(target), im.Time.Cpu,
                  im.Time.Cpu / mine.Time.Cpu);
    }
  }
  std::sort(passes.begin(), passes.end());
  std::printf("\n%-12s %9s %9s %9s %14s %8s\n", "tool", "wall s", "cpu s", "cpu x", "landed",
              "over");
  PrintTotal("ours", ours, ours, reachableRuns, runs);
  PrintTotal("ImageMagick", magick, ours, reachableRuns, runs);
  std::printf(
      "our median passes: %d (most %d)\n"
      "landed = a reachable target ended within [%.2f T, T]; over = ended above T;\n"
      "reach: no = our smallest file is above T, max = our largest file is below the band\n"
      "cpu x = the tool's CPU time over ours (above 1.00: ours is faster)\n",
      passes[passes.size() / 2], passes.back(), kLeast);
  fs::remove_all(work);
  return 0;
}
