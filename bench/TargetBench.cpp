// Target-size search on real photos: ours (load + search) against ImageMagick's
// `-define jpeg:extent=` and jpegoptim's `--size=`, each run as a whole command on the same
// files in the same run. Prints wall and CPU times (user + system; the fairer figure on a
// shared machine), their ratios, and how often each result lands at or below the target and
// within 5 % of it.
#include <spawn.h>
#include <sys/resource.h>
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

struct TTime {
  double Wall = 0, Cpu = 0;
};

struct TTally {
  TTime Time;
  int Landed = 0;
  void Add(const TTime& t, bool landed) {
    Time.Wall += t.Wall;
    Time.Cpu += t.Cpu;
    Landed += landed;
  }
};

double Elapsed(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

double CpuOf(const rusage& usage) { return Seconds(usage.ru_utime) + Seconds(usage.ru_stime); }

double OwnCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuOf(usage);
}

bool Landed(std::uintmax_t bytes, int targetKB) {
  const double target = targetKB * 1024.0;
  return bytes <= target && bytes >= 0.95 * target;
}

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

std::uintmax_t Ours(const std::string& source, int targetKB, TTime& time) {
  const auto start = TClock::now();
  const double cpu = OwnCpu();
  qvl::TJPEGImage image;
  qvl::TSourceInfo info;
  qvl::LoadPicture(image, source, true, info, 0, 0);
  image.TargetOn = true;
  image.TargetKind = qvl::kTargetSize;
  image.SetTargetSize(targetKB);
  image.Compress();
  time = {Elapsed(start), OwnCpu() - cpu};
  return image.CompressedSize();
}

std::uintmax_t Peer(const std::vector<std::string>& args, const fs::path& output, TTime& time) {
  const auto start = TClock::now();
  if (!RunCommand(args, time.Cpu)) std::fprintf(stderr, "command failed: %s\n", args[0].c_str());
  time.Wall = Elapsed(start);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(output, ec);
  return ec ? 0 : size;
}

}  // namespace

void PrintTotal(const char* tool, const TTally& tally, const TTally& ours, int runs) {
  std::printf("%-12s %9.3f %9.3f %9.2fx %9.2fx %11d/%d\n", tool, tally.Time.Wall, tally.Time.Cpu,
              tally.Time.Wall / ours.Time.Wall, tally.Time.Cpu / ours.Time.Cpu, tally.Landed, runs);
}

int main(int, char** argv) {
  qvl::bench::SkipUnlessCorpusPresent();
  qvl::InitializePictureReaders(argv[0]);
  const fs::path work = fs::temp_directory_path() / "qvl-target-bench";
  fs::create_directories(work);
  TTally ours, magick, optim;
  int runs = 0;
  std::printf("%-38s %6s | %15s %7s | %15s %7s %6s | %15s %7s\n", "photo", "target",
              "ours wall/cpu s", "KiB", "IM wall/cpu s", "KiB", "cpu x", "jpegopt wall/cpu", "KiB");
  for (const char* photo : kPhotos) {
    const std::string source = qvl::bench::CorpusPath(photo);
    for (const int targetKB : kTargetsKB) {
      ++runs;
      TTime t;
      const std::uintmax_t mine = Ours(source, targetKB, t);
      ours.Add(t, Landed(mine, targetKB));

      const fs::path imOut = work / "magick.jpg";
      TTime tm;
      const std::uintmax_t im =
          Peer({"/usr/bin/convert", source, "-define",
                "jpeg:extent=" + std::to_string(targetKB) + "KB", imOut.string()},
               imOut, tm);
      magick.Add(tm, Landed(im, targetKB));

      const fs::path optDir = work / "jpegoptim";
      fs::create_directories(optDir);
      const fs::path optOut = optDir / fs::path(source).filename();
      TTime to;
      const std::uintmax_t jo =
          Peer({"/usr/bin/jpegoptim", "-q", "-f", "-o", "--size=" + std::to_string(targetKB), "-d",
                optDir.string(), source},
               optOut, to);
      optim.Add(to, Landed(jo, targetKB));

      std::printf(
          "%-38s %3d KB | %7.3f %7.3f %7.1f | %7.3f %7.3f %7.1f %5.2fx | %7.3f %7.3f %7.1f\n",
          photo, targetKB, t.Wall, t.Cpu, mine / 1024.0, tm.Wall, tm.Cpu, im / 1024.0,
          tm.Cpu / t.Cpu, to.Wall, to.Cpu, jo / 1024.0);
    }
  }
  std::printf("\n%-12s %9s %9s %10s %10s %13s\n", "tool", "wall s", "cpu s", "wall x", "cpu x",
              "landed");
  PrintTotal("ours", ours, ours, runs);
  PrintTotal("ImageMagick", magick, ours, runs);
  PrintTotal("jpegoptim", optim, ours, runs);
  std::printf(
      "x = the tool's time over ours (above 1.00: ours is faster); landed = at or below the\n"
      "target and within 5 %% of it\n");
  fs::remove_all(work);
  return 0;
}
