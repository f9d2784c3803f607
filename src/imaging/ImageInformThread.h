// ImageInformThread: the per-window worker that makes, in the background, a reduced copy of
// the picture for the information window and three rotated icons for the rotate buttons.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/MainThreadInvoker.h"
#include "imaging/Bitmap.h"

namespace qvl {

// Makes previews on its own thread, one pass per Resume(); main-thread work goes via invoker.
class TImageInformThread {
 public:
  static constexpr int kPreviewBox = 153;
  // Key colour of the icons' square, 0x00BBGGRR (red 253, green 197, blue 254): pixels of
  // this colour are transparent.
  static constexpr std::uint32_t kIconKeyColor = 0xFEC5FD;

  // Called (through the invoker) after every pass, stopped or not, failed or not.
  using TNotify = std::function<void(TImageInformThread& sender)>;

  // Starts the thread (a std::jthread, below normal priority), idle until Resume(). Sizing,
  // icon painting and the notification run through the invoker (empty: called directly).
  // iconSize s: the icons are s x s squares holding the picture fitted into (s-2) x (s-2).
  TImageInformThread(TNotify onPassDone, TMainThreadInvoker invoker, int iconSize);
  // Stops a running pass and ends the thread. Never destroy it from inside onPassDone.
  ~TImageInformThread();
  TImageInformThread(const TImageInformThread&) = delete;
  TImageInformThread& operator=(const TImageInformThread&) = delete;

  // The image's working source; nullptr while it has none. The pointer is read by the worker;
  // the owner calls Stop() before it changes or frees the picture.
  void SetSource(const TBitmap* source) { source_ = source; }
  // Asks for one more pass (the picture changed).
  void Resume();
  // Makes the running pass end early without results; cleared after its notification.
  void Stop() { stop_ = true; }
  bool Stopped() const { return stop_; }
  // True while the reduction reads the working source.
  bool Busy() const { return busy_; }

  // Results of the last pass that was not stopped; read them in onPassDone or after it.
  const TBitmap& Preview() const { return preview_; }
  const TRect& PreviewRect() const { return previewRect_; }
  // The s x s squares rotated counter-clockwise, clockwise and by a half turn, in that order.
  const std::vector<TBitmap>& Icons() const { return icons_; }
  const TRect& IconRect() const { return iconRect_; }

 private:
  void Run(std::stop_token stop);
  void Pass(const std::stop_token& stop);
  void PaintIcons();

  const TNotify onPassDone_;
  const TMainThreadInvoker invoker_;
  const int iconSize_;
  std::atomic<const TBitmap*> source_{nullptr};
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool pending_ = false;  // guarded by mutex_

  TBitmap preview_;
  TBitmap icon_;
  TRect previewRect_;
  TRect iconRect_;
  std::vector<TBitmap> icons_;
  std::jthread thread_;  // last: started after every other member exists, joined first
};

}  // namespace qvl
