// The command-line batch at scale, on generated pictures (no corpus needed):
// 1. "qvl /cmdlineproc ... /recurse /report=-" over 100,000 small JPEGs in 100 folders: files per
//    second over the whole run and for each tenth of it, the program's resident memory at each
//    tenth and its peak, against the same run over one share of 16 (/shard=0/16);
// 2. a file list of 1,000,000 paths (hard links to those pictures): reading, sharding and the
//    checks of the result paths, whole and for one share of 16, with time and peak memory.
// Usage: qvl_bench_scale [FILES [PATHS]] (defaults 100000 and 1000000).
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "batch/BatchProcOptions.h"
#include "batch/ResultName.h"
#include "batch/SourceList.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 100;
constexpr int kWidth = 48, kHeight = 32;
constexpr int kTenths = 10;

// A small JPEG whose pixels depend on `seed`, so that no two files are alike.
std::vector<std::uint8_t> SmallJPEG(unsigned seed) {
  qvl::TBitmap picture(kWidth, kHeight);
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* pixel = picture.ScanLine(y);
    for (int x = 0; x < kWidth; ++x, pixel += 3) {
      state = state * 1103515245u + 12345u;
      pixel[0] = static_cast<std::uint8_t>(x * 5 + (state >> 28));
      pixel[1] = static_cast<std::uint8_t>(y * 7 + seed % 64);
      pixel[2] = static_cast<std::uint8_t>((x + y) * 3 + ((state >> 24) & 15));
    }
  }
  return qvl::bench::PeerCompress(picture, nullptr, false);
}

// "d007", "l12" and the like: a letter and a number.
std::string FolderName(char letter, int index) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%03d", letter, index);
  return name;
}

// Resident memory of process `pid` in KiB (0 when it is gone).
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct TStreamedRun {
  double Seconds = 0;
  long PeakKiB = 0;
  int Lines = 0;
  std::vector<double> TenthSeconds;  // wall time of each tenth of the files
  std::vector<long> TenthKiB;        // resident memory when each tenth was done
  bool Failed = false;
};

// Runs qvl with `args` (no shell), its standard output read line by line: each file's report
// line counts a file done; at each tenth of `expectedFiles` the time and the resident memory are
// noted.
TStreamedRun RunStreamed(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         int expectedFiles) {
  TStreamedRun run;
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int ends[2];
  if (::pipe(ends) != 0) std::exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  malloc_trim(0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    run.Failed = true;
    return run;
  }
  FILE* out = ::fdopen(ends[0], "r");
  char line[8192];
  const int tenth = std::max(1, expectedFiles / kTenths);
  auto tenthStart = start;
  while (std::fgets(line, sizeof line, out) != nullptr) {
    if (std::string_view(line).find("\"type\":\"file\"") == std::string_view::npos) continue;
    if (++run.Lines % tenth != 0) continue;
    const auto now = Clock::now();
    run.TenthSeconds.push_back(std::chrono::duration<double>(now - tenthStart).count());
    run.TenthKiB.push_back(ResidentKiB(pid));
    tenthStart = now;
  }
  std::fclose(out);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.PeakKiB = usage.ru_maxrss;
  run.Failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.Lines != expectedFiles;
  return run;
}

void PrintStreamed(const char* label, const TStreamedRun& run) {
  std::printf("%s: %d files in %.1f s, %.0f files/s, peak %.1f MiB%s\n", label, run.Lines,
              run.Seconds, run.Lines / run.Seconds, static_cast<double>(run.PeakKiB) / 1024,
              run.Failed ? "  FAILED" : "");
  const int perTenth = run.Lines / kTenths;
  std::printf("  tenth:     ");
  for (std::size_t i = 0; i < run.TenthSeconds.size(); ++i) std::printf(" %7zu", i + 1);
  std::printf("\n  files/s:   ");
  for (const double seconds : run.TenthSeconds) std::printf(" %7.0f", perTenth / seconds);
  std::printf("\n  RSS MiB:   ");
  for (const long kib : run.TenthKiB) std::printf(" %7.1f", static_cast<double>(kib) / 1024);
  std::printf("\n");
}

// Reads the list, takes `shard` of it and checks its result paths, as the command line does
// before it runs.
void PlanFromList(const fs::path& list, const fs::path& folder, const fs::path& dest,
                  qvl::TShard shard) {
  const auto start = Clock::now();
  std::ifstream in(list);
  const qvl::TSourceList sources =
      qvl::ReadSourceList(in, {folder.string() + "/", "*.jpg", false, shard});
  const auto read = Clock::now();
  qvl::TBatchProcOptions options;
  options.SrcFolder = sources.Folder;
  options.DestFolder = dest.string() + "/";
  options.KeepOrigName = true;
  const std::string problem =
      qvl::CheckResultPaths(sources.Files, options, qvl::kReplaceNothing).Problem;
  const auto checked = Clock::now();
  std::printf(
      "    %zu of %zu paths, %zu not found; read and sharded in %.2f s, checked in %.2f s%s\n",
      sources.Files.size(), sources.Listed, sources.Problems.size(),
      std::chrono::duration<double>(read - start).count(),
      std::chrono::duration<double>(checked - read).count(),
      problem.empty() ? "" : ("  PROBLEM: " + problem).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int paths = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const fs::path root = fs::temp_directory_path() / ("qvl-scale-bench-" + std::to_string(getpid()));
  const fs::path in = root / "in", links = root / "links";
  for (const fs::path& folder : {in, root / "out", root / "out16", root / "cfg", links})
    fs::create_directories(folder);

  std::printf("Writing %d JPEGs of %dx%d in %d folders...\n", files, kWidth, kHeight, kFolders);
  std::fflush(stdout);
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) {
    const std::string name = FolderName('d', i % kFolders) + "/IMG_" + std::to_string(i) + ".jpg";
    if (i < kFolders) fs::create_directories(in / FolderName('d', i));
    const std::vector<std::uint8_t> bytes = SmallJPEG(static_cast<unsigned>(i));
    std::ofstream(in / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    names.push_back(name);
  }
  std::ofstream(root / "fixed.qvp", std::ios::binary)
      << "[ Quenvale ]\r\nVersion=7\r\nLumCompressionLevel=26\r\nChromCompressionLevel=26\r\n";

  const std::vector<std::string> env{"XDG_CONFIG_HOME=" + (root / "cfg").string(),
                                     "HOME=" + root.string()};
  const auto runQvl = [&](const fs::path& dest, const std::vector<std::string>& more,
                          int expected) {
    std::vector<std::string> args{QVL_BINARY,
                                  "/cmdlineproc",
                                  (root / "log.txt").string(),
                                  (root / "fixed.qvp").string(),
                                  (in / "*.jpg").string(),
                                  dest.string(),
                                  "/recurse",
                                  "/report=-",
                                  "/workers=1"};
    args.insert(args.end(), more.begin(), more.end());
    return RunStreamed(args, env, expected);
  };
  int inShare = 0;
  for (const std::string& name : names) inShare += qvl::ShareOf(name, 16) == 0 ? 1 : 0;

  std::printf("Running qvl over all %d files (1 worker)...\n", files);
  std::fflush(stdout);
  const TStreamedRun whole = runQvl(root / "out", {}, files);
  std::printf("Running qvl over share 0 of 16 (%d files, 1 worker)...\n", inShare);
  std::fflush(stdout);
  const TStreamedRun share = runQvl(root / "out16", {"/shard=0/16"}, inShare);

  std::printf("\nMaking a list of %d paths (hard links to the pictures)...\n", paths);
  std::fflush(stdout);
  {
    std::ofstream list(root / "list.txt");
    for (int i = 0; i < paths; ++i) {
      const std::string folder = FolderName('l', i / 1000);
      if (i % 1000 == 0) fs::create_directories(links / folder);
      const std::string name = folder + "/P_" + std::to_string(i) + ".jpg";
      fs::create_hard_link(in / names[static_cast<std::size_t>(i) % names.size()], links / name);
      list << name << '\n';
    }
  }
  std::printf("\n");
  PrintStreamed("qvl, all files      ", whole);
  PrintStreamed("qvl, share 0 of 16  ", share);
  std::printf("share of 16 against the whole: %.2fx the files/s, %.2fx the peak memory\n",
              (share.Lines / share.Seconds) / (whole.Lines / whole.Seconds),
              static_cast<double>(share.PeakKiB) / static_cast<double>(whole.PeakKiB));

  std::printf("\nA file list of %d paths, read, sharded and checked:\n", paths);
  for (const qvl::TShard shard : {qvl::TShard{0, 1}, qvl::TShard{0, 16}}) {
    std::printf("  share %u of %u:\n", shard.Index, shard.Count);
    std::fflush(stdout);
    const qvl::bench::TMeasurement m = qvl::bench::MeasureInChild(
        [] {}, [&] { PlanFromList(root / "list.txt", links, root / "planned", shard); }, 1);
    std::printf("    %.2f s in all (%.2f s of CPU), %.0f paths/s, peak %.1f MiB\n", m.Seconds,
                m.CpuSeconds, paths / m.Seconds, static_cast<double>(m.PeakKiB) / 1024);
  }
  fs::remove_all(root);
  return whole.Failed || share.Failed ? 1 : 0;
}
