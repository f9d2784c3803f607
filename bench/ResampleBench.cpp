// Resampling and corrections on a 24-megapixel photo. The picture is mate_Elephants (a real
// 3840 x 2160 photo decoded by libjpeg) tiled with mirrored copies to 6000 x 4000. Each
// reduction (to 50 % and to 1600 pixels wide; area averaging, Lanczos3, Mitchell) runs in our
// code and in ImageMagick's `convert` with the same filter, both on one thread, in the same
// run. Then every correction kind runs over the whole picture.
//
// Fairness: our figures are the best wall and CPU times of the call alone, run in a child
// process (the source is in memory; allocating the target is not timed, the resampler's own
// work bitmap is). Starting `convert` and reading the picture are taken out of its figures by
// reading from ImageMagick's own memory-mapped cache format (.mpc) and subtracting the best
// times of the same command without the resize. Peak memory is each process's peak resident
// size. On a shared machine the CPU times are the steadier figures.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "imaging/Corrections.h"
#include "imaging/ResampleProc.h"

extern char** environ;

namespace {

using qvl::TBitmap;
namespace fs = std::filesystem;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kRuns = 3;
constexpr const char* kConvert = "/usr/bin/convert";

struct TProcessRun {
  double Seconds = 0;     // wall
  double CpuSeconds = 0;  // user + system
  long PeakKiB = 0;
  bool Ok = false;
};

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs `work` kRuns times in a forked child after `prepare` (not timed): best wall and CPU
// times of one run, and the child's peak memory.
TProcessRun MeasureOurs(const std::function<void()>& prepare, const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    prepare();
    double best[2] = {1e30, 1e30};
    for (int i = 0; i < kRuns; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu = CpuNow();
      work();
      best[1] = std::min(best[1], CpuNow() - cpu);
      best[0] = std::min(
          best[0], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    _exit(write(fds[1], best, sizeof best) == sizeof best ? 0 : 3);
  }
  close(fds[1]);
  double best[2] = {-1, -1};
  TProcessRun run;
  run.Ok = read(fds[0], best, sizeof best) == sizeof best;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.Seconds = best[0];
  run.CpuSeconds = best[1];
  run.PeakKiB = usage.ru_maxrss;
  return run;
}

// Runs a program with an argument list (no shell) and waits for it.
TProcessRun RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  TProcessRun run;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.CpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec * 1e-6;
  run.PeakKiB = usage.ru_maxrss;
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Best of kRuns runs of `convert` with one thread.
TProcessRun BestConvert(const std::vector<std::string>& operation) {
  std::vector<std::string> args{kConvert, "-limit", "thread", "1"};
  args.insert(args.end(), operation.begin(), operation.end());
  TProcessRun best;
  best.Seconds = best.CpuSeconds = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    const TProcessRun run = RunProcess(args);
    if (!run.Ok) {
      std::fprintf(stderr, "convert failed\n");
      std::exit(2);
    }
    best.Seconds = std::min(best.Seconds, run.Seconds);
    best.CpuSeconds = std::min(best.CpuSeconds, run.CpuSeconds);
    best.PeakKiB = std::max(best.PeakKiB, run.PeakKiB);
    best.Ok = true;
  }
  return best;
}

void WritePPM(const TBitmap& b, const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::exit(2);
  std::fprintf(f, "P6\n%d %d\n255\n", b.Width(), b.Height());
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(b.Width()));
  for (int y = 0; y < b.Height(); ++y) {
    const std::uint8_t* s = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      row[3 * x] = s[3 * x + 2];
      row[3 * x + 1] = s[3 * x + 1];
      row[3 * x + 2] = s[3 * x];
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

double MiB(long kib) { return kib / 1024.0; }

struct TResampleCase {
  const char* Name;
  int Width, Height;
  std::function<void(const TBitmap&, TBitmap&)> Ours;
  std::vector<std::string> Theirs;  // ImageMagick operators between input and output
};

}  // namespace

int main() {
  qvl::bench::SkipUnlessCorpusPresent();
  const TBitmap photo =
      qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath("photos/mate_Elephants_3840x2160.jpg"));
  const TBitmap picture = qvl::bench::TileToSize(photo, kWidth, kHeight);

  char pattern[] = "/tmp/TLVbenchXXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const fs::path folder(pattern);
  const std::string ppm = (folder / "picture.ppm").string();
  const std::string mpc = (folder / "picture.mpc").string();
  WritePPM(picture, ppm);
  if (!RunProcess({kConvert, ppm, mpc}).Ok) return 2;

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf(
      "Resampling %d x %d (%.1f MP, tiled mate_Elephants photo), one thread each, "
      "best of %d; load average %.1f\n\n",
      kWidth, kHeight, kWidth * double(kHeight) / 1e6, kRuns, load[0]);

  const int w1600h = static_cast<int>(std::lround(kHeight * 1600.0 / kWidth));
  const std::string half = std::to_string(kWidth / 2) + "x" + std::to_string(kHeight / 2) + "!";
  const std::string narrow = "1600x" + std::to_string(w1600h) + "!";
  const auto area = [](const TBitmap& s, TBitmap& d) {
    qvl::AreaResample(qvl::DescribeBitmap(s), qvl::DescribeBitmap(d), 256);
  };
  const auto lanczos = [](const TBitmap& s, TBitmap& d) {
    qvl::FilterResample(s, d, qvl::kFilterLanczos3);
  };
  const auto mitchell = [](const TBitmap& s, TBitmap& d) {
    qvl::FilterResample(s, d, qvl::kFilterMitchell);
  };
  const TResampleCase cases[] = {
      {"area 50%", kWidth / 2, kHeight / 2, area, {"-filter", "Box", "-resize", half}},
      {"area 1600 wide", 1600, w1600h, area, {"-filter", "Box", "-resize", narrow}},
      {"Lanczos3 50%", kWidth / 2, kHeight / 2, lanczos, {"-filter", "Lanczos", "-resize", half}},
      {"Lanczos3 1600 wide", 1600, w1600h, lanczos, {"-filter", "Lanczos", "-resize", narrow}},
      {"Mitchell 50%", kWidth / 2, kHeight / 2, mitchell, {"-filter", "Mitchell", "-resize", half}},
      {"Mitchell 1600 wide", 1600, w1600h, mitchell, {"-filter", "Mitchell", "-resize", narrow}},
  };

  const TProcessRun baseline = BestConvert({mpc, "null:"});
  std::printf("ImageMagick start and read (subtracted below): %.0f ms wall, %.0f ms CPU\n\n",
              baseline.Seconds * 1e3, baseline.CpuSeconds * 1e3);
  std::printf("%-20s | %7s %7s %8s | %7s %7s %8s | %s\n", "case", "wall ms", "CPU ms", "peak MiB",
              "wall ms", "CPU ms", "peak MiB", "IM/ours wall, CPU");
  std::printf("%-20s | %-24s | %-24s |\n", "", "ours", "ImageMagick");
  for (const TResampleCase& c : cases) {
    TBitmap target;
    const TProcessRun ours =
        MeasureOurs([&] { target = TBitmap(c.Width, c.Height); }, [&] { c.Ours(picture, target); });
    std::vector<std::string> op{mpc};
    op.insert(op.end(), c.Theirs.begin(), c.Theirs.end());
    op.push_back("null:");
    const TProcessRun theirs = BestConvert(op);
    const double wall = std::max(theirs.Seconds - baseline.Seconds, 1e-6);
    const double cpu = std::max(theirs.CpuSeconds - baseline.CpuSeconds, 1e-6);
    std::printf("%-20s | %7.0f %7.0f %8.0f | %7.0f %7.0f %8.0f | %5.1f x, %5.1f x\n", c.Name,
                ours.Seconds * 1e3, ours.CpuSeconds * 1e3, MiB(ours.PeakKiB), wall * 1e3, cpu * 1e3,
                MiB(theirs.PeakKiB), wall / ours.Seconds, cpu / ours.CpuSeconds);
  }

  std::printf("\nCorrections over %.1f MP (goal: at most 100 ms each)\n\n",
              kWidth * double(kHeight) / 1e6);
  std::printf("%-22s %8s %8s %9s\n", "correction", "wall ms", "CPU ms", "peak MiB");
  const struct {
    const char* Name;
    std::function<void(const TBitmap&, TBitmap&)> Correct;
  } corrections[] = {
      {"brightness 40", [](const TBitmap& s, TBitmap& d) { qvl::CorrectBrightness(s, d, 40); }},
      {"color levels 20/-10/5",
       [](const TBitmap& s, TBitmap& d) { qvl::CorrectColorLevels(s, d, 20, -10, 5); }},
      {"saturation 50", [](const TBitmap& s, TBitmap& d) { qvl::CorrectSaturation(s, d, 50); }},
      {"saturation -50", [](const TBitmap& s, TBitmap& d) { qvl::CorrectSaturation(s, d, -50); }},
      {"temperature 60", [](const TBitmap& s, TBitmap& d) { qvl::CorrectTemperature(s, d, 60); }},
      {"sharpness 60", [](const TBitmap& s, TBitmap& d) { qvl::CorrectSharpness(s, d, 60); }},
      {"sharpness -60 (blur)",
       [](const TBitmap& s, TBitmap& d) { qvl::CorrectSharpness(s, d, -60); }},
      {"contrast 50", [](const TBitmap& s, TBitmap& d) { qvl::CorrectContrast(s, d, 50); }},
      {"contrast -50", [](const TBitmap& s, TBitmap& d) { qvl::CorrectContrast(s, d, -50); }},
  };
  for (const auto& c : corrections) {
    TBitmap target;
    const TProcessRun m = MeasureOurs([&] { target = TBitmap(kWidth, kHeight); },
                                      [&] { c.Correct(picture, target); });
    std::printf("%-22s %8.0f %8.0f %9.0f%s\n", c.Name, m.Seconds * 1e3, m.CpuSeconds * 1e3,
                MiB(m.PeakKiB), m.CpuSeconds > 0.1 ? "  over the goal" : "");
  }

  fs::remove_all(folder);
  return 0;
}
