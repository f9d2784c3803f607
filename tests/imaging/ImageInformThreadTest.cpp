// TImageInformThread: preview and rotated icons from one pass per Resume, waiting for a
// picture, and a stop that ends a pass without results.
#include "imaging/ImageInformThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "imaging/BitmapAssert.h"
#include "imaging/Geometry.h"
#include "imaging/ImageStatistics.h"
#include "imaging/ResampleProc.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::SameBitmap;

// Counts finished passes; the test thread waits for the next one.
class TPassCounter {
 public:
  TImageInformThread::TNotify Handler() {
    return [this](TImageInformThread& sender) {
      const std::lock_guard<std::mutex> lock(mutex_);
      stoppedAtEnd_ = sender.Stopped();
      ++passes_;
      changed_.notify_all();
    };
  }
  // True when `count` passes have finished within 20 seconds.
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return passes_ >= count; });
  }
  bool StoppedAtEnd() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stoppedAtEnd_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;
  bool stoppedAtEnd_ = false;
};

std::array<std::uint8_t, 3> PixelOf(const TBitmap& b, int x, int y) {
  const std::uint8_t* p = b.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

constexpr std::array<std::uint8_t, 3> kKey{254, 197, 253};  // blue, green, red
constexpr std::array<std::uint8_t, 3> kWhite{255, 255, 255};

TEST(ImageInformThread, PreviewAndIconsOfAWidePicture) {
  const TBitmap picture = test::MakePhotoLike(2000, 1000, 7);
  TPassCounter passes;
  TImageInformThread thread(passes.Handler(), InvokeDirectly, 24);
  thread.SetSource(&picture);
  thread.Resume();
  ASSERT_TRUE(passes.WaitFor(1));
  EXPECT_FALSE(passes.StoppedAtEnd());
  EXPECT_FALSE(thread.Busy());

  EXPECT_EQ(thread.PreviewRect(), (TRect{0, 38, 153, 115}));
  TBitmap expected(153, 77);
  AreaResample(DescribeBitmap(picture), DescribeBitmap(expected), 256);
  EXPECT_TRUE(SameBitmap(thread.Preview(), expected));

  // Icon: 22 x 11 fitted into the 22 x 22 box, moved in by one pixel.
  const TRect icon = thread.IconRect();
  EXPECT_EQ(icon, (TRect{1, 6, 23, 17}));
  ASSERT_EQ(thread.Icons().size(), 3u);
  for (const TBitmap& b : thread.Icons()) {
    EXPECT_EQ(b.Width(), 24);
    EXPECT_EQ(b.Height(), 24);
  }
  // Undo the counter-clockwise turn of the first icon to read the square as painted.
  const TBitmap square = RotateBitmap(DescribeBitmap(thread.Icons()[0]), kRotateClockwise);
  EXPECT_EQ(PixelOf(square, 0, 0), kKey);
  EXPECT_EQ(PixelOf(square, 12, 2), kKey);
  EXPECT_EQ(PixelOf(square, icon.Left - 1, icon.Top - 1), kWhite);  // frame corner
  EXPECT_EQ(PixelOf(square, icon.Right, icon.Bottom), kWhite);      // opposite corner
  TBitmap reducedIcon(22, 11);
  AreaResample(DescribeBitmap(expected), DescribeBitmap(reducedIcon), 256);
  EXPECT_EQ(PixelOf(square, icon.Left + 5, icon.Top + 4), PixelOf(reducedIcon, 5, 4));
  // The other two are the same square turned clockwise and by a half turn.
  EXPECT_TRUE(
      SameBitmap(thread.Icons()[1], RotateBitmap(DescribeBitmap(square), kRotateClockwise)));
  EXPECT_TRUE(SameBitmap(thread.Icons()[2], RotateBitmap(DescribeBitmap(square), kRotateHalf)));
}

TEST(ImageInformThread, SmallPictureKeepsItsSize) {
  const TBitmap picture = test::MakeNoise(100, 50, 2);
  TPassCounter passes;
  TImageInformThread thread(passes.Handler(), InvokeDirectly, 30);
  thread.SetSource(&picture);
  thread.Resume();
  ASSERT_TRUE(passes.WaitFor(1));
  EXPECT_EQ(thread.PreviewRect(), (TRect{26, 51, 126, 101}));
  EXPECT_TRUE(SameBitmap(thread.Preview(), picture));
}

TEST(ImageInformThread, WaitsForAPicture) {
  const TBitmap picture = test::MakePhotoLike(300, 200, 3);
  TPassCounter passes;
  TImageInformThread thread(passes.Handler(), InvokeDirectly, 24);
  thread.Resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  thread.SetSource(&picture);
  ASSERT_TRUE(passes.WaitFor(1));
  EXPECT_EQ(thread.Preview().Width(), 153);
  EXPECT_EQ(thread.Preview().Height(), 102);
}

TEST(ImageInformThread, StopDuringTheReductionKeepsTheOldIcons) {
  const TBitmap first = test::MakePhotoLike(400, 300, 4);
  const TBitmap second = test::MakeFlat(3000, 2000, 0x0000FF);
  TPassCounter passes;
  TImageInformThread* self = nullptr;
  int calls = 0;  // worker thread only
  // A pass makes three main-thread calls: sizing, painting the icons, the notification. The
  // fourth call is the second pass's sizing: stopping there makes the reduction that follows
  // see the stop at its first progress report.
  TImageInformThread thread(
      passes.Handler(),
      [&](const std::function<void()>& call) {
        if (++calls == 4) self->Stop();
        call();
      },
      24);
  self = &thread;
  thread.SetSource(&first);
  thread.Resume();
  ASSERT_TRUE(passes.WaitFor(1));
  const TBitmap preview = thread.Preview().Clone();
  std::vector<TBitmap> icons;
  for (const TBitmap& icon : thread.Icons()) icons.push_back(icon.Clone());

  thread.SetSource(&second);
  thread.Resume();
  ASSERT_TRUE(passes.WaitFor(2));
  EXPECT_TRUE(passes.StoppedAtEnd());
  EXPECT_FALSE(thread.Busy());
  EXPECT_TRUE(SameBitmap(thread.Preview(), preview));
  ASSERT_EQ(thread.Icons().size(), icons.size());
  for (std::size_t i = 0; i < icons.size(); ++i)
    EXPECT_TRUE(SameBitmap(thread.Icons()[i], icons[i]));

  // The stop is cleared after its pass; the next pass runs normally.
  thread.Resume();
  ASSERT_TRUE(passes.WaitFor(3));
  EXPECT_FALSE(passes.StoppedAtEnd());
  EXPECT_EQ(thread.Preview().Width(), 153);
  EXPECT_EQ(thread.Preview().Height(), 102);
}

}  // namespace
}  // namespace qvl
