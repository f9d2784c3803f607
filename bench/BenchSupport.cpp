/*
 * Implements the benchmark helpers declared in the header. LoadJPEGFile decodes through libjpeg
 * with a setjmp/longjmp error path, so a corrupt file ends in one message instead of libjpeg's own
 * exit. TileToSize grows a decoded photo to any size, and PeerCompress encodes such a picture to
 * memory. MeasureInChild forks, runs the work in the child, and gets the best times back through a
 * pipe and the peak memory through wait4. SkipUnlessCorpusPresent and CorpusPath both rest on the
 * build-time QVL_CORPUS_DIR.
 */
#include "BenchSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <jpeglib.h>

namespace qvl::bench {

namespace {

// Pub must stay the first member: cinfo->err points at Pub, and OnError casts that pointer back to
// the whole TErrorManager to reach Jump.
struct TErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

// Takes the place of libjpeg's default error exit, which would end the process; it jumps back into
// Decode so the caller can release libjpeg and the file first.
[[noreturn]] void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->Jump, 1);
}

// The setjmp point lives in this frame. A libjpeg error lands here, returns false and may leave
// `out` partly filled.
bool Decode(jpeg_decompress_struct& cinfo, TErrorManager& err, TBitmap& out) {
  if (setjmp(err.Jump) != 0) return false;
  jpeg_read_header(&cinfo, TRUE);
  // Set between reading the header and starting decompression; output_width and output_height are
  // valid only after jpeg_start_decompress.
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  out = TBitmap(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.ScanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

TBitmap LoadJPEGFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(2);
  }
  jpeg_decompress_struct cinfo{};
  TErrorManager err{};
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = OnError;
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  TBitmap out;
  const bool ok = Decode(cinfo, err, out);
  // Runs on both the success and the failure path, before any exit.
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  if (!ok) {
    std::fprintf(stderr, "cannot decode %s\n", path.c_str());
    std::exit(2);
  }
  return out;
}

std::vector<std::uint8_t> PeerCompress(const TBitmap& picture, const TPeerTables* tables,
                                       bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  if (tables != nullptr) {
    // Slot 0 takes the luma table and slot 1 the chroma table, matching jpeg_set_defaults'
    // assignment. Scale 100 keeps the values as given, and force_baseline FALSE lets values above
    // 255 through.
    for (int slot = 0; slot < 2; ++slot) {
      unsigned int table[64];
      for (int k = 0; k < 64; ++k)
        table[k] = (*tables)[static_cast<std::size_t>(slot)][static_cast<std::size_t>(k)];
      jpeg_add_quant_table(&cinfo, slot, table, 100, FALSE);
    }
  } else {
    // At quality 50 libjpeg uses its reference tables unscaled.
    jpeg_set_quality(&cinfo, 50, TRUE);
  }
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.ScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest allocated the buffer with malloc, so it is copied into the vector and then
  // freed.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

TBitmap TileToSize(const TBitmap& photo, int width, int height) {
  TBitmap out(width, height);
  const int pw = photo.Width(), ph = photo.Height();
  for (int y = 0; y < height; ++y) {
    // Odd tiles are mirrored so the seams join without a jump. Example, with a width of 3840: x =
    // 3839 gives 3839, x = 3840 (tile 1) gives 3839 again, x = 7679 gives 0 and x = 7680 (tile 2)
    // gives 0. A target smaller than the photo simply crops it.
    const int tileY = y / ph, sy = (tileY % 2 == 0) ? y % ph : ph - 1 - y % ph;
    const std::uint8_t* src = photo.ScanLine(sy);
    std::uint8_t* dst = out.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const int tileX = x / pw, sx = (tileX % 2 == 0) ? x % pw : pw - 1 - x % pw;
      dst[3 * x] = src[3 * sx];
      dst[3 * x + 1] = src[3 * sx + 1];
      dst[3 * x + 2] = src[3 * sx + 2];
    }
  }
  return out;
}

TMeasurement MeasureInChild(const std::function<void()>& prepare, const std::function<void()>& work,
                            int runs) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    prepare();
    // Starting at 1e30 lets the first run always set the best.
    double best[2] = {1e30, 1e30};  // wall, CPU
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu = ProcessCpuSeconds();
      work();
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      best[0] = std::min(best[0], elapsed.count());
      best[1] = std::min(best[1], ProcessCpuSeconds() - cpu);
    }
    // _exit skips atexit handlers and the flushing of stdio buffers inherited from the parent.
    if (write(fds[1], best, sizeof best) != sizeof best) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  TMeasurement m;
  double best[2] = {-1, -1};
  // A short read, for example when the child dies first, reports -1 for both times.
  if (read(fds[0], best, sizeof best) != sizeof best) best[0] = best[1] = -1;
  m.Seconds = best[0];
  m.CpuSeconds = best[1];
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  // ru_maxrss covers the child's whole life, including `prepare` and the memory it inherited at
  // fork.
  m.PeakKiB = usage.ru_maxrss;
  return m;
}

void SkipUnlessCorpusPresent() {
  std::error_code error;
  // The error_code overload turns an unreadable or missing folder into false instead of an
  // exception.
  if (std::filesystem::is_directory(QVL_CORPUS_DIR, error)) return;
  std::printf(
      "Skipped: this benchmark measures on the photos of the picture corpus, which is not "
      "at %s.\n",
      QVL_CORPUS_DIR);
  // Status 0, so a skipped benchmark does not count as a failure.
  std::exit(0);
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string CorpusPath(const char* relative) {
  return std::string(QVL_CORPUS_DIR) + "/" + relative;
}

}  // namespace qvl::bench
