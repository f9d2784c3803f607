// Target-size search on real photos: ours (load + search) against ImageMagick's
// `-define jpeg:extent=` and jpegoptim's `--size=`, each run as a whole command on the same
// files in the same run. Prints wall times, their ratio, and how often each result lands at or
// below the target and within 5 % of it.
#include <spawn.h>
#include <sys/wait.h>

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

const char* const kPhotos[] = {
    "photos/mate_Blinds.jpg",
    "photos/mate_Dune.jpg",
    "photos/mate_Elephants_3840x2160.jpg",
    "photos/plasma_BytheWater_2560x1600.jpg",
    "photos/mate_Garden.jpg",
};
constexpr int kTargetsKB[] = {100, 300};

struct TTally {
  double Seconds = 0;
  int Landed = 0;
};

double Elapsed(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

bool Landed(std::uintmax_t bytes, int targetKB) {
  const double target = targetKB * 1024.0;
  return bytes <= target && bytes >= 0.95 * target;
}

// Runs a command from an argument list (no shell) and waits for it.
bool RunCommand(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uintmax_t Ours(const std::string& source, int targetKB, double& seconds) {
  const auto start = TClock::now();
  qvl::TJPEGImage image;
  qvl::TSourceInfo info;
  qvl::LoadPicture(image, source, true, info, 0, 0);
  image.TargetOn = true;
  image.TargetKind = qvl::kTargetSize;
  image.SetTargetSize(targetKB);
  image.Compress();
  seconds = Elapsed(start);
  return image.CompressedSize();
}

std::uintmax_t Peer(const std::vector<std::string>& args, const fs::path& output, double& seconds) {
  const auto start = TClock::now();
  if (!RunCommand(args)) std::fprintf(stderr, "command failed: %s\n", args[0].c_str());
  seconds = Elapsed(start);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(output, ec);
  return ec ? 0 : size;
}

}  // namespace

int main(int, char** argv) {
  qvl::bench::SkipUnlessCorpusPresent();
  qvl::InitializePictureReaders(argv[0]);
  const fs::path work = fs::temp_directory_path() / "qvl-target-bench";
  fs::create_directories(work);
  TTally ours, magick, optim;
  int runs = 0;
  std::printf("%-34s %6s | %9s %7s | %9s %7s | %9s %7s\n", "photo", "target", "ours s", "KiB",
              "IM s", "KiB", "jpegopt s", "KiB");
  for (const char* photo : kPhotos) {
    const std::string source = qvl::bench::CorpusPath(photo);
    for (const int targetKB : kTargetsKB) {
      ++runs;
      double t = 0;
      const std::uintmax_t mine = Ours(source, targetKB, t);
      ours.Seconds += t;
      ours.Landed += Landed(mine, targetKB);

      const fs::path imOut = work / "magick.jpg";
      double tm = 0;
      const std::uintmax_t im =
          Peer({"/usr/bin/convert", source, "-define",
                "jpeg:extent=" + std::to_string(targetKB) + "KB", imOut.string()},
               imOut, tm);
      magick.Seconds += tm;
      magick.Landed += Landed(im, targetKB);

      const fs::path optDir = work / "jpegoptim";
      fs::create_directories(optDir);
      const fs::path optOut = optDir / fs::path(source).filename();
      double to = 0;
      const std::uintmax_t jo =
          Peer({"/usr/bin/jpegoptim", "-q", "-f", "-o", "--size=" + std::to_string(targetKB), "-d",
                optDir.string(), source},
               optOut, to);
      optim.Seconds += to;
      optim.Landed += Landed(jo, targetKB);

      std::printf("%-34s %4d KB | %9.3f %7.1f | %9.3f %7.1f | %9.3f %7.1f\n", photo, targetKB, t,
                  mine / 1024.0, tm, im / 1024.0, to, jo / 1024.0);
    }
  }
  std::printf("\n%-12s %10s %14s %20s\n", "tool", "total s", "ours faster by",
              "landed (<= target, >= 95 %)");
  std::printf("%-12s %10.3f %14s %17d/%d\n", "ours", ours.Seconds, "-", ours.Landed, runs);
  std::printf("%-12s %10.3f %13.2fx %17d/%d\n", "ImageMagick", magick.Seconds,
              magick.Seconds / ours.Seconds, magick.Landed, runs);
  std::printf("%-12s %10.3f %13.2fx %17d/%d\n", "jpegoptim", optim.Seconds,
              optim.Seconds / ours.Seconds, optim.Landed, runs);
  fs::remove_all(work);
  return 0;
}
