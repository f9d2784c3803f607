#include "imaging/ImageInformThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "imaging/Geometry.h"
#include "imaging/ImageStatistics.h"
#include "imaging/ResampleProc.h"

namespace qvl {

TImageInformThread::TImageInformThread(TNotify onPassDone, TMainThreadInvoker invoker, int iconSize)
    : onPassDone_(std::move(onPassDone)),
      invoker_(invoker ? std::move(invoker) : TMainThreadInvoker(InvokeDirectly)),
      iconSize_(iconSize),
      thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

TImageInformThread::~TImageInformThread() {
  stop_ = true;
  thread_.request_stop();  // wakes the wait below through the stop token
}

void TImageInformThread::Resume() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
}

void TImageInformThread::Run(std::stop_token stop) {
  // Below normal priority: previews must not slow the compression thread down. (On Linux the
  // nice value of a thread id applies to that thread alone; failing to lower it is harmless.)
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return pending_; })) return;
      pending_ = false;
    }
    try {
      Pass(stop);
    } catch (...) {
      busy_ = false;  // a failed pass still reports
    }
    try {
      if (onPassDone_) invoker_([this] { onPassDone_(*this); });
    } catch (...) {
      // A failing handler must not end the thread.
    }
    stop_ = false;
  }
}

void TImageInformThread::Pass(const std::stop_token& stop) {
  // Wait for a picture.
  while (source_.load() == nullptr) {
    if (stop_ || stop.stop_requested()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (stop_ || stop.stop_requested()) return;

  TBitmap preview, icon;
  TRect previewRect, iconRect;
  invoker_([&] {
    const TBitmap* source = source_.load();
    if (source == nullptr) return;
    previewRect = FitRect(source->Width(), source->Height(), kPreviewBox, kPreviewBox);
    iconRect = FitRect(source->Width(), source->Height(), iconSize_ - 2, iconSize_ - 2);
    iconRect = TRect{iconRect.Left + 1, iconRect.Top + 1, iconRect.Right + 1, iconRect.Bottom + 1};
    preview = TBitmap(previewRect.Width(), previewRect.Height());
    icon = TBitmap(iconRect.Width(), iconRect.Height());
  });
  if (preview.Empty()) return;

  const TResampleProgress answerStop = [&](bool& abort, double) {
    abort = stop_ || stop.stop_requested();
  };
  busy_ = true;
  const bool reduced =
      AreaResample(DescribeBitmap(*source_.load()), DescribeBitmap(preview), 256, answerStop);
  busy_ = false;
  if (!reduced || stop_) return;
  if (!icon.Empty()) {
    // The icon comes from the preview unless an unusually large icon box makes it bigger.
    const bool fromPreview = icon.Width() <= preview.Width() && icon.Height() <= preview.Height();
    AreaResample(fromPreview ? DescribeBitmap(preview) : DescribeBitmap(*source_.load()),
                 DescribeBitmap(icon), 256, answerStop);
  }
  if (stop_ || stop.stop_requested()) return;

  invoker_([&] {
    if (stop_) return;
    preview_ = std::move(preview);
    previewRect_ = previewRect;
    icon_ = std::move(icon);
    iconRect_ = iconRect;
    PaintIcons();
  });
}

void TImageInformThread::PaintIcons() {
  icons_.clear();
  if (iconSize_ < 1) return;
  TBitmap square(iconSize_, iconSize_);
  const std::uint8_t key[3] = {static_cast<std::uint8_t>(kIconKeyColor >> 16),
                               static_cast<std::uint8_t>(kIconKeyColor >> 8),
                               static_cast<std::uint8_t>(kIconKeyColor)};
  for (int y = 0; y < iconSize_; ++y) {
    std::uint8_t* p = square.ScanLine(y);
    for (int x = 0; x < iconSize_; ++x, p += 3) {
      p[0] = key[0];
      p[1] = key[1];
      p[2] = key[2];
    }
  }
  if (!icon_.Empty()) {
    for (int y = 0; y < icon_.Height(); ++y) {
      std::memcpy(PixelAddr(square, iconRect_.Left, iconRect_.Top + y), icon_.ScanLine(y),
                  3 * static_cast<std::size_t>(icon_.Width()));
    }
    // One-pixel white frame just outside the icon; it stays inside the square because the
    // icon is fitted one pixel in from each edge.
    const TRect frame{iconRect_.Left - 1, iconRect_.Top - 1, iconRect_.Right + 1,
                      iconRect_.Bottom + 1};
    for (int x = frame.Left; x < frame.Right; ++x) {
      std::memset(PixelAddr(square, x, frame.Top), 0xFF, 3);
      std::memset(PixelAddr(square, x, frame.Bottom - 1), 0xFF, 3);
    }
    for (int y = frame.Top; y < frame.Bottom; ++y) {
      std::memset(PixelAddr(square, frame.Left, y), 0xFF, 3);
      std::memset(PixelAddr(square, frame.Right - 1, y), 0xFF, 3);
    }
  }
  const BitmapDesc desc = DescribeBitmap(square);
  for (const int code : {kRotateCounterClockwise, kRotateClockwise, kRotateHalf}) {
    icons_.push_back(RotateBitmap(desc, code));
  }
}

}  // namespace qvl
