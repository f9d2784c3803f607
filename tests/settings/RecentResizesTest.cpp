// The recently used resize requests: stored and read back, a repeated request moves to the
// newest place, the list keeps 25, and the description a list shows.
#include "settings/RecentResizes.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "support/TempDir.h"

namespace qvl {
namespace {

TResizeRecord Request(std::int32_t width, std::int32_t method = kMethodBell) {
  TResizeRecord r;
  r.Width = width;
  r.WUnits = r.HUnits = kUnitPixels;
  r.Method = method;
  r.Fidelity = 256;
  r.Aspect = 1;
  return r;
}

TEST(RecentResizesTest, StoredListReadsBackWithDefaultsForMissingValues) {
  test::TempDir dir;
  QSettings store(QString::fromStdString((dir.Path() / "s.ini").string()), QSettings::IniFormat);
  const std::vector<TResizeRecord> recent = {Request(800), Request(640, kMethodMitchell)};
  WriteRecentResizes(store, recent);
  EXPECT_EQ(ReadRecentResizes(store), recent);
  // An entry with only its width: Method 1, WUnits 1 (percent), HUnits as WUnits, Aspect on.
  store.setValue("Resampling/Number", "3");
  store.setValue("Resampling/Width3", "50");
  const TResizeRecord third = ReadRecentResizes(store).at(2);
  EXPECT_EQ(third.Width, 50);
  EXPECT_EQ(third.Method, kMethodBell);
  EXPECT_EQ(third.WUnits, kUnitPercent);
  EXPECT_EQ(third.HUnits, kUnitPercent);
  EXPECT_EQ(third.Aspect, 1);
  EXPECT_EQ(third.Fidelity, 256);
}

TEST(RecentResizesTest, RepeatsMoveToTheNewestPlaceAndTheOldestGoesAtTwentySix) {
  std::vector<TResizeRecord> recent;
  for (int i = 1; i <= 25; ++i) AddRecentResize(recent, Request(i * 10));
  // The same size with another method replaces the stored entry and becomes the newest.
  AddRecentResize(recent, Request(30, kMethodMitchell));
  ASSERT_EQ(recent.size(), 25u);
  EXPECT_EQ(recent.back(), Request(30, kMethodMitchell));
  EXPECT_EQ(recent[2].Width, 40);
  AddRecentResize(recent, Request(999));
  ASSERT_EQ(recent.size(), 25u);
  EXPECT_EQ(recent.front().Width, 20);       // 10 was the oldest
  AddRecentResize(recent, TResizeRecord{});  // no size: not added
  EXPECT_EQ(recent.back().Width, 999);
}

TEST(RecentResizesTest, DescriptionsNameThePurposeTheSidesAndTheMethod) {
  TResizeRecord thumb = Request(0, kMethodBicubicHQ);
  thumb.Purpose = kPurposeThumbnail;
  thumb.Height = 2500;
  thumb.HUnits = kUnitInches;
  EXPECT_EQ(DescribeResize(thumb), "Thumbnail Height:2.50 inches {Bicubic HQ VF}");
  TResizeRecord both = Request(50, kMethodBSpline);
  both.WUnits = both.HUnits = kUnitPercent;
  both.Height = 40;
  EXPECT_EQ(DescribeResize(both), "Resized Image Width:50 % Height:40 % {B-Spline}");
  const TResizeRecord lanczos = Request(1600, kMethodLanczos3);
  EXPECT_EQ(DescribeResize(lanczos), "Resized Image Width:1600 pixels {Lanczos3}");
}

}  // namespace
}  // namespace qvl
