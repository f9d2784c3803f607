// What the user waits for in an image window: from the moment the change delay has passed and
// the run starts, to the new result shown (compression, decoding for display, conversion and
// painting), for a 12-megapixel photo at the default settings and with a 100 KB target. The
// peer is libjpeg-turbo's own compressor (quality 50, optimized) plus its decoder on the same
// picture, in the same process.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "BenchSupport.h"
#include "shell/EnhScrollBox.h"
#include "shell/ImageForm.h"

namespace {

using qvl::TBitmap;
using qvl::TImageForm;

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kRuns = 5;
constexpr double kGoalDefault = 0.5, kGoalTarget = 1.5;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One run as the clock starts it; returns seconds until the result view has painted it.
double TimedRun(TImageForm& form) {
  QElapsedTimer clock;
  clock.start();
  bool finished = false;
  const auto connection =
      QObject::connect(&form, &TImageForm::RunFinished, [&] { finished = true; });
  form.CompressNow();
  while (!finished) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  form.Views().Result()->viewport()->repaint();
  QObject::disconnect(connection);
  return clock.nsecsElapsed() / 1e9;
}

double PeerSeconds(const TBitmap& picture) {
  QElapsedTimer clock;
  clock.start();
  const std::vector<std::uint8_t> jpeg = qvl::bench::PeerCompress(picture, nullptr, false);

  jpeg_decompress_struct d{};
  jpeg_error_mgr derr{};
  d.err = jpeg_std_error(&derr);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  TBitmap out(static_cast<int>(d.output_width), static_cast<int>(d.output_height));
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.ScanLine(static_cast<int>(d.output_scanline));
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return clock.nsecsElapsed() / 1e9;
}

void Report(const char* name, const std::vector<double>& runs, double peer, double goal) {
  const double best = *std::min_element(runs.begin(), runs.end());
  std::printf("%-28s best %6.3f s  median %6.3f s  vs peer %5.2fx  vs goal %4.2f (goal %.1f s)\n",
              name, best, Median(runs), Median(runs) / peer, Median(runs) / goal, goal);
}

}  // namespace

int main(int argc, char** argv) {
  qvl::bench::SkipUnlessCorpusPresent();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const TBitmap photo = qvl::bench::TileToSize(
      qvl::bench::LoadJPEGFile(qvl::bench::CorpusPath("photos/mate_Elephants_3840x2160.jpg")),
      kWidth, kHeight);
  std::printf("Change delay over -> result shown, %dx%d (%.1f MP) photo, %d runs each\n", kWidth,
              kHeight, kWidth * kHeight / 1e6, kRuns);

  std::vector<double> peer;
  for (int i = 0; i < kRuns; ++i) peer.push_back(PeerSeconds(photo));
  std::printf("%-28s median %6.3f s (libjpeg-turbo q50 compress + decode)\n", "peer", Median(peer));

  TImageForm form(nullptr);
  form.resize(1200, 800);
  form.show();
  if (!form.LoadBitmap(photo.Clone(), QStringLiteral("NoName0"), QStringLiteral("Photo"))) return 1;

  std::vector<double> plain;
  for (int i = 0; i < kRuns; ++i) {
    form.Image().Base.LumQuality =
        static_cast<std::uint8_t>(50 + (i % 2));  // a change, as a slider move makes
    plain.push_back(TimedRun(form));
  }
  std::printf("  default settings: %zu bytes\n", static_cast<std::size_t>(form.ResultSize()));
  Report("default settings", plain, Median(peer), kGoalDefault);

  form.Image().TargetOn = true;
  form.Image().SetTargetSize(100);
  std::vector<double> target;
  for (int i = 0; i < kRuns; ++i) {
    // Each run asks anew from level 50, so none starts from the last search's answer.
    form.Image().Base.LumQuality = form.Image().Base.ChromQuality = 50;
    form.Image().LastProfile = qvl::TJPEGProfile();
    target.push_back(TimedRun(form));
  }
  std::printf("  100 KB target: %zu bytes after %d passes\n",
              static_cast<std::size_t>(form.ResultSize()), form.Image().IterationNumber);
  Report("100 KB target", target, Median(peer), kGoalTarget);
  return 0;
}
