// Shared pieces of the benchmarks: real photos as bitmaps, and measuring a piece of work in a
// child process so that its wall time and peak memory are its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/Bitmap.h"

namespace qvl::bench {

// Decodes a JPEG file with libjpeg into a top-down BGR bitmap; exits with a message on failure.
TBitmap LoadJPEGFile(const std::string& path);

// libjpeg-turbo's own compressor, the peer of our pass: accurate integer DCT, optimized
// Huffman tables, 4:2:0. `tables` (luma, chroma; natural order) replaces libjpeg's quality-50
// tables when given.
using TPeerTables = std::array<std::array<std::uint16_t, 64>, 2>;
std::vector<std::uint8_t> PeerCompress(const TBitmap& picture, const TPeerTables* tables,
                                       bool progressive);

// A width x height picture made of mirrored tiles of `photo`, so it keeps photographic detail.
TBitmap TileToSize(const TBitmap& photo, int width, int height);

struct TMeasurement {
  double Seconds = 0;     // best wall time of the runs
  long PeakKiB = 0;       // peak resident memory of the child, KiB
  double CpuSeconds = 0;  // best CPU time (user + system, all threads) of the runs
};

// Runs `work` `runs` times in a forked child (after `prepare`, which is not timed) and returns
// the best wall time, the best CPU time and the child's peak memory.
TMeasurement MeasureInChild(const std::function<void()>& prepare, const std::function<void()>& work,
                            int runs);

// CPU time (user + system) this process has used so far, all threads.
double ProcessCpuSeconds();

// The picture corpus beside the project holds the real photos the benchmarks measure on; it is
// not part of the repository. Without it, this prints that the benchmark is skipped and why, and
// exits with status 0. Call it first in main.
void SkipUnlessCorpusPresent();
// Path of a file in the picture corpus.
std::string CorpusPath(const char* relative);

}  // namespace qvl::bench
