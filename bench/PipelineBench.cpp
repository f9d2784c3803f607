// One file through the whole single-file pipeline: load the JPEG, decode it, compress it in one
// pass and write the result. Ours (LoadPicture, Compress at levels 80/80, which give libjpeg's
// quality-75 tables, baseline 4:2:0, optimized Huffman, written to disk) against
// `djpeg file | cjpeg -quality 75 -optimize > out`. Prints best wall and CPU times (CPU is the
// fairer figure on a shared machine) and the ratios ours / peer.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;

const char* const kPhotos[] = {
    "photos/mate_Elephants_3840x2160.jpg",
    "photos/plasma_BytheWater_2560x1600.jpg",
    "photos/mate_Dune.jpg",
};

// Best wall and CPU time of the peer's pipeline, run through the shell as a user would.
qvl::bench::TMeasurement MeasurePeer(const std::string& source, const fs::path& output) {
  const std::string command =
      "djpeg '" + source + "' | cjpeg -quality 75 -optimize > '" + output.string() + "'";
  qvl::bench::TMeasurement m{1e30, 0, 1e30};
  for (int i = 0; i < kRuns; ++i) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      std::exit(2);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "peer pipeline failed: %s\n", command.c_str());
      std::exit(2);
    }
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    m.Seconds = std::min(m.Seconds, elapsed.count());
    m.CpuSeconds = std::min(m.CpuSeconds, cpu);
  }
  return m;
}

void Ours(const std::string& source, const fs::path& output) {
  qvl::TJPEGImage image;
  qvl::TSourceInfo info;
  qvl::LoadPicture(image, source, true, info, 0, 0);
  image.Base.LumQuality = image.Base.ChromQuality = 80;
  image.ProgressiveEncoding = 0;
  image.SetPrecision(0);
  image.Compress();
  std::ofstream(output, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.Data()->Bytes.data()),
             static_cast<std::streamsize>(image.Data()->Bytes.size()));
}

}  // namespace

int main(int, char** argv) {
  qvl::bench::SkipUnlessCorpusPresent();
  const fs::path work = fs::temp_directory_path() / "qvl-pipeline-bench";
  fs::create_directories(work);
  std::printf("load + decode + one pass + write, best of %d\n", kRuns);
  std::printf("%-38s %15s %8s | %15s %8s | %s\n", "photo", "ours wall/cpu s", "KiB",
              "peer wall/cpu s", "KiB", "ratio wall/cpu");
  for (const char* photo : kPhotos) {
    const std::string source = qvl::bench::CorpusPath(photo);
    const fs::path ours = work / "ours.jpg", peer = work / "peer.jpg";
    const qvl::bench::TMeasurement mine = qvl::bench::MeasureInChild(
        [&argv] { qvl::InitializePictureReaders(argv[0]); }, [&] { Ours(source, ours); }, kRuns);
    const qvl::bench::TMeasurement theirs = MeasurePeer(source, peer);
    std::printf("%-38s %7.3f %7.3f %8.1f | %7.3f %7.3f %8.1f | %.2f/%.2f\n", photo, mine.Seconds,
                mine.CpuSeconds, fs::file_size(ours) / 1024.0, theirs.Seconds, theirs.CpuSeconds,
                fs::file_size(peer) / 1024.0, mine.Seconds / theirs.Seconds,
                mine.CpuSeconds / theirs.CpuSeconds);
  }
  std::printf("ratio = our time / the peer's (below 1.00 is faster)\n");
  fs::remove_all(work);
  return 0;
}
