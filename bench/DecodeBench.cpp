// Source loading against the tools users would reach for: decoding an 18-megapixel JPEG at full
// size and at one eighth (ours: TJPEGImage::Decode; peer: libjpeg-turbo's djpeg writing PPM to
// /dev/null), and loading a 12-megapixel PNG and TIFF into a bitmap (ours: LoadPicture; peer:
// GraphicsMagick's own `gm convert` to PNM). Prints best wall and CPU times (wall/CPU; CPU is
// the fairer figure on a shared machine), peak memory and the ratios ours / peer.
#include <fcntl.h>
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
#include "engine/JPEGImage.h"
#include "engine/PictureLoader.h"

extern char** environ;

namespace {

using qvl::TBitmap;

constexpr int kRuns = 3;

// Best wall time and the peak memory of a peer program run `runs` times (its output discarded).
qvl::bench::TMeasurement MeasurePeer(const std::vector<std::string>& arguments, int runs) {
  qvl::bench::TMeasurement m{1e30, 0};
  for (int i = 0; i < runs; ++i) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", argv[0]);
      std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", argv[0]);
      std::exit(2);
    }
    m.Seconds = std::min(m.Seconds, elapsed.count());
    m.PeakKiB = std::max(m.PeakKiB, usage.ru_maxrss);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    m.CpuSeconds = i == 0 ? cpu : std::min(m.CpuSeconds, cpu);
  }
  return m;
}

void Report(const char* what, const qvl::bench::TMeasurement& ours, const char* peer,
            const qvl::bench::TMeasurement& theirs) {
  std::printf(
      "%-32s ours %6.3f/%6.3f s %7ld KiB | %-17s %6.3f/%6.3f s %7ld KiB | ratio %.2f/%.2f\n", what,
      ours.Seconds, ours.CpuSeconds, ours.PeakKiB, peer, theirs.Seconds, theirs.CpuSeconds,
      theirs.PeakKiB, ours.Seconds / theirs.Seconds, ours.CpuSeconds / theirs.CpuSeconds);
}

void WritePPM(const TBitmap& picture, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << picture.Width() << " " << picture.Height() << "\n255\n";
  std::vector<char> row(3 * static_cast<std::size_t>(picture.Width()));
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* p = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x) {
      row[3 * static_cast<std::size_t>(x)] = static_cast<char>(p[3 * x + 2]);
      row[3 * static_cast<std::size_t>(x) + 1] = static_cast<char>(p[3 * x + 1]);
      row[3 * static_cast<std::size_t>(x) + 2] = static_cast<char>(p[3 * x]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void RunOrExit(const std::vector<std::string>& arguments) { MeasurePeer(arguments, 1); }

// An 18-megapixel JPEG (5200 x 3464, 4:2:0, level 10) written by our own pass, and a
// 12-megapixel picture as PPM for GraphicsMagick to turn into PNG and TIFF. The pictures are
// freed on return, so the peers' memory figures do not include them.
void MakeInputs(const std::filesystem::path& jpegPath, const std::filesystem::path& ppmPath) {
  const TBitmap photo =
      qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath("photos/mate_Elephants_3840x2160.jpg"));
  qvl::TJPEGImage image;
  image.Assign(qvl::bench::TileToSize(photo, 5200, 3464));
  image.Base.LumQuality = image.Base.ChromQuality = 90;
  image.Compress();
  std::ofstream(jpegPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.Data()->Bytes.data()),
             static_cast<std::streamsize>(image.Data()->Bytes.size()));
  WritePPM(qvl::bench::TileToSize(photo, 4243, 2828), ppmPath);
}

}  // namespace

int main() {
  qvl::bench::SkipUnlessCorpusPresent();
  char pattern[] = "/tmp/qvl-decode-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const std::filesystem::path dir = pattern;
  const std::filesystem::path jpegPath = dir / "photo18mp.jpg", ppmPath = dir / "photo12mp.ppm",
                              pngPath = dir / "photo12mp.png", tiffPath = dir / "photo12mp.tif";
  // Made in a child process, so that this one stays small: a spawned peer's peak memory would
  // otherwise include this process's own.
  qvl::bench::MeasureInChild([] {}, [&] { MakeInputs(jpegPath, ppmPath); }, 1);
  RunOrExit({"gm", "convert", ppmPath.string(), pngPath.string()});
  RunOrExit({"gm", "convert", ppmPath.string(), "-compress", "LZW", tiffPath.string()});
  std::printf("inputs: %s (%ju bytes), %s (%ju bytes), %s (%ju bytes)\n", jpegPath.c_str(),
              std::filesystem::file_size(jpegPath), pngPath.c_str(),
              std::filesystem::file_size(pngPath), tiffPath.c_str(),
              std::filesystem::file_size(tiffPath));

  for (int scale : {0, 3}) {
    const auto ours = qvl::bench::MeasureInChild([] {},
                                                 [&] {
                                                   qvl::TJPEGImage image;
                                                   image.LoadFromBytes(ReadBytes(jpegPath));
                                                   image.SetScale(scale);
                                                   if (image.Decode() == nullptr) std::exit(3);
                                                 },
                                                 kRuns);
    std::vector<std::string> peer = {"djpeg"};
    if (scale == 3) peer.insert(peer.end(), {"-scale", "1/8"});
    peer.push_back(jpegPath.string());
    Report(scale == 0 ? "JPEG 18 MP, full size" : "JPEG 18 MP, 1/8 scale", ours,
           scale == 0 ? "djpeg" : "djpeg -scale 1/8", MeasurePeer(peer, kRuns));
  }
  {
    // The same decode into a bitmap that already exists: libjpeg's work without the cost of
    // allocating and first touching 54 MB of pixels, which a streaming djpeg never holds.
    qvl::TJPEGImage image;
    const auto ours = qvl::bench::MeasureInChild(
        [&] {
          image.LoadFromBytes(ReadBytes(jpegPath));
          image.Decode();
        },
        [&] { image.Decode(); }, kRuns);
    Report("JPEG 18 MP, full, bitmap reused", ours, "djpeg",
           MeasurePeer({"djpeg", jpegPath.string()}, kRuns));
  }
  for (const auto& [name, path] :
       {std::pair{"PNG 12 MP to bitmap", pngPath}, std::pair{"TIFF 12 MP to bitmap", tiffPath}}) {
    const auto ours =
        qvl::bench::MeasureInChild([] { qvl::InitializePictureReaders(nullptr); },
                                   [&path = path] {
                                     qvl::TJPEGImage picture;
                                     qvl::TSourceInfo info;
                                     qvl::LoadPicture(picture, path, true, info, 0, 0);
                                   },
                                   kRuns);
    Report(name, ours, "gm convert to PNM",
           MeasurePeer({"gm", "convert", path.string(), "ppm:-"}, kRuns));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
