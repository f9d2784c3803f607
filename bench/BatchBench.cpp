// A command-line batch of 40 photos of 8 to 18 megapixels under a fixed-level profile (quality
// 75): files per second of "qvl /cmdlineproc" with one worker and with one worker per core
// against a loop of ImageMagick's convert -quality 75 (one thread) on the same files in the same
// run, and the peak memory of each.
// The photos are corpus photos tiled to size and written as JPEG into a temporary folder.
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using qvl::TBitmap;

// Six sizes cycle over 40 files (40 = 6 × 6 + 4), so the first four sizes are used 7 times and the
// last two 6 times. Five photos cycle, so each photo is used 8 times. The size and photo pairs
// repeat every 30 files, so files 31 to 40 repeat the pairs of files 1 to 10.
constexpr int kFileCount = 40;
// Quality of the generated source files only, kept apart from the quality 75 being measured.
constexpr int kSourceQuality = 92;

struct TSize {
  int Width, Height;
};
// 8.0, 10.1, 12.0, 14.2, 16.0 and 17.9 megapixels.
constexpr TSize kSizes[] = {{3456, 2304}, {3888, 2592}, {4000, 3000},
                            {4608, 3072}, {4896, 3264}, {5184, 3456}};
// Each photo is decoded once with LoadJPEGFile, which ends the process if a file is missing or
// cannot be decoded.
const char* const kPhotos[] = {"photos/mate_Elephants_3840x2160.jpg",
                               "photos/plasma_BytheWater_2560x1600.jpg", "photos/mate_Blinds.jpg",
                               "photos/mate_Dune.jpg", "photos/mate_Garden.jpg"};

// Encodes a BGR bitmap as a baseline JPEG at kSourceQuality. It uses libjpeg's standard error
// manager, whose default error exit ends the process on an encoding error.
void WriteJPEG(const TBitmap& picture, const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  cinfo.input_components = 3;
  // The input colour space must be set before jpeg_set_defaults, because the defaults pick the
  // JPEG colour space from it.
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kSourceQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's JSAMPROW is not const, although compression only reads the row; rows go in one at
    // a time from the top.
    JSAMPROW row = const_cast<JSAMPROW>(picture.ScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

// Collects the results of one or more Spawn calls: Seconds is summed, PeakKiB is the largest peak
// of any one process, and Failed stays set once set.
struct TRun {
  double Seconds = 0;
  long PeakKiB = 0;  // largest peak resident memory of the processes started
  bool Failed = false;
};

// Starts `args` (no shell), waits, and adds its time and peak memory to `run`.
void Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, TRun& run) {
  // argv and envp point into the strings of `args` and `env`, so those must outlive the spawn;
  // both arrays end with a null pointer.
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Until its program starts, the child shares this process's memory, and the peak it reports
  // starts from this process's own peak (the photos written above): give the freed memory of
  // the photos back and bring the peak down to what this process holds now, so that the figure
  // is the child's.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path. envp replaces the whole
  // environment, so the child sees only the variables given. A start failure adds no time.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    run.Failed = true;
    return;
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the usage of this child only, and ru_maxrss is in KiB on Linux.
  wait4(pid, &status, 0, &usage);
  run.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakKiB = std::max(run.PeakKiB, usage.ru_maxrss);
  // A non-zero exit or death by signal marks the run failed, but its time and peak are still
  // counted.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.Failed = true;
}

}  // namespace

int main() {
  qvl::bench::SkipUnlessCorpusPresent();
  // The folder is named after the process id, so two benchmarks running at once do not share
  // files.
  const fs::path root = fs::temp_directory_path() / ("qvl-batch-bench-" + std::to_string(getpid()));
  const fs::path sources = root / "in", ours = root / "qvl", oursAll = root / "qvl-all",
                 peers = root / "convert";
  for (const fs::path& folder : {sources, ours, oursAll, peers, root / "cfg"})
    fs::create_directories(folder);

  std::printf("Writing %d photos of 8 to 18 MP...\n", kFileCount);
  std::vector<TBitmap> photos;
  for (const char* photo : kPhotos)
    photos.push_back(qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath(photo)));
  std::vector<std::string> names;
  // Example: the largest size is 5184 × 3456 = 17,915,904 pixels; summed over the 40 files the
  // total is 512,751,360 pixels, printed as 512.8 MP.
  long long pixels = 0, largest = 0;
  for (int i = 0; i < kFileCount; ++i) {
    const TSize size = kSizes[i % std::size(kSizes)];
    char name[32];
    // The names run from photo01.jpg to photo40.jpg, so sorted order follows the file order.
    std::snprintf(name, sizeof name, "photo%02d.jpg", i + 1);
    names.push_back(name);
    WriteJPEG(qvl::bench::TileToSize(photos[static_cast<std::size_t>(i) % photos.size()],
                                     size.Width, size.Height),
              sources / name);
    pixels += static_cast<long long>(size.Width) * size.Height;
    largest = std::max(largest, static_cast<long long>(size.Width) * size.Height);
  }
  // Frees the decoded corpus photos before any child starts; Spawn's malloc_trim then returns
  // their memory.
  photos.clear();
  std::ofstream(root / "fixed.qvp", std::ios::binary)
      << "[ Quenvale ]\r\nVersion=7\r\nLumCompressionLevel=26\r\nChromCompressionLevel=26\r\n";

  // hardware_concurrency may return 0; the result is at least 1. It is used only for the label and
  // the per-worker division of the /workers=0 run.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const auto runOurs = [&](const fs::path& dest, const char* workers) {
    std::printf("Running qvl /cmdlineproc /workers=%s...\n", workers);
    TRun run;
    // No shell runs here, so qvl itself receives the literal "*.jpg" pattern. The environment
    // points the child's configuration and home folders into the temporary root.
    Spawn({QVL_BINARY, "/cmdlineproc", (root / "log.txt").string(), (root / "fixed.qvp").string(),
           (sources / "*.jpg").string(), dest.string(), std::string("/workers=") + workers},
          {"XDG_CONFIG_HOME=" + (root / "cfg").string(), "HOME=" + root.string()}, run);
    return run;
  };
  TRun ourRun = runOurs(ours, "1");
  TRun allRun = runOurs(oursAll, "0");

  std::printf("Running /usr/bin/convert -quality 75, one file at a time...\n");
  TRun peerRun;
  // One convert process per file, so peerRun.Seconds includes 40 process starts, and PeakKiB is
  // the largest single convert rather than a sum.
  for (const std::string& name : names) {
    Spawn({"/usr/bin/convert", "-limit", "thread", "1", (sources / name).string(), "-quality", "75",
           (peers / name).string()},
          {"MAGICK_THREAD_LIMIT=1", "HOME=" + root.string()}, peerRun);
  }

  // The error_code overload of file_size does not throw; a missing output marks that run failed.
  std::uintmax_t ourBytes = 0, allBytes = 0, peerBytes = 0;
  for (const std::string& name : names) {
    std::error_code e1, e2, e3;
    ourBytes += fs::file_size(ours / name, e1);
    allBytes += fs::file_size(oursAll / name, e2);
    peerBytes += fs::file_size(peers / name, e3);
    if (e1) ourRun.Failed = true;
    if (e2) allRun.Failed = true;
    if (e3) peerRun.Failed = true;
  }
  // Example: 17,915,904 × 3 bytes / 1,048,576 ≈ 51.26 MiB. The "x largest" column divides each
  // peak by this figure.
  const double largest24MiB = static_cast<double>(largest) * 3 / (1 << 20);
  std::printf("\n%d files, %.1f MP in all, largest %.1f MP (%.1f MiB at 24 bits)\n", kFileCount,
              static_cast<double>(pixels) / 1e6, static_cast<double>(largest) / 1e6, largest24MiB);
  std::printf("| %-34s | %8s | %7s | %9s | %10s | %12s |\n", "run", "seconds", "files/s",
              "peak MiB", "x largest", "output MiB");
  // Each dash run is its column width plus the two padding spaces, for example 34 + 2 = 36.
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(10, '-').c_str(),
              std::string(9, '-').c_str(), std::string(11, '-').c_str(),
              std::string(12, '-').c_str(), std::string(14, '-').c_str());
  const auto row = [&](const char* label, const TRun& run, std::uintmax_t bytes) {
    const double peakMiB = static_cast<double>(run.PeakKiB) / 1024;
    std::printf("| %-34s | %8.2f | %7.2f | %9.1f | %10.2f | %12.1f |%s\n", label, run.Seconds,
                kFileCount / run.Seconds, peakMiB, peakMiB / largest24MiB,
                static_cast<double>(bytes) / (1 << 20), run.Failed ? "  FAILED" : "");
  };
  const std::string allLabel = "qvl /cmdlineproc, " + std::to_string(cores) + " workers";
  row("qvl /cmdlineproc, 1 worker", ourRun, ourBytes);
  row(allLabel.c_str(), allRun, allBytes);
  row("convert -quality 75, 1 thread", peerRun, peerBytes);
  // Example: a peak of 300 MiB over 4 workers gives 300 / 51.26 / 4 ≈ 1.46 times the largest
  // picture per worker.
  const auto perWorker = [&](const TRun& run, int workers) {
    return static_cast<double>(run.PeakKiB) / 1024 / largest24MiB / workers;
  };
  // Both speed ratios are peer time divided by qvl time, so above 1.0 means qvl finished sooner.
  std::printf(
      "\nqvl speed against ImageMagick: %.2fx with 1 worker (goal >= 1.0x), %.2fx with %d "
      "(goal >= 2.8x with 2 cores); peak memory per worker %.2fx and %.2fx the largest picture "
      "at 24 bits (goal < 3x)\n",
      peerRun.Seconds / ourRun.Seconds, peerRun.Seconds / allRun.Seconds, cores,
      perWorker(ourRun, 1), perWorker(allRun, cores));
  fs::remove_all(root);
  return ourRun.Failed || allRun.Failed || peerRun.Failed ? 1 : 0;
}
