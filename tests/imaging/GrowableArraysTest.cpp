// GrowableArrays: TEnhList growth, deletion with its handler, and TDynRGBArray.
#include "imaging/GrowableArrays.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvl {
namespace {

struct TRecord {
  int Id = 0;
  double Payload = 0;
};

// Only capacity changes are recorded, so the vector holds each capacity reached once, starting
// from an empty list. The expected steps add 4 up to 12, then 16 up to 76, then a quarter of the
// old capacity by integer division: 76 + 19 = 95, 95 + 23 = 118, 118 + 29 = 147.
TEST(EnhList, CapacityGrowsByFourThenSixteenThenAQuarter) {
  TEnhList<TRecord> list;
  std::vector<int> capacities;
  for (int i = 0; i < 200; ++i) {
    const int before = list.Capacity();
    list.Add(TRecord{i, i * 0.5});
    if (list.Capacity() != before) capacities.push_back(list.Capacity());
  }
  const std::vector<int> expected{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183, 228};
  EXPECT_EQ(capacities, expected);
  ASSERT_EQ(list.Count(), 200);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(list.Items(i).Id, i);
  EXPECT_EQ(list.Last().Id, 199);
}

TEST(EnhList, DeleteCallsHandlerFirstAndClosesTheGap) {
  TEnhList<TRecord> list;
  for (int i = 0; i < 5; ++i) list.Add(TRecord{i, 0});
  std::vector<std::pair<int, int>> calls;  // (index, id still at that index)
  // The handler reads the record still at `index`, which shows Delete calls it before closing the
  // gap.
  list.SetOnDelete([&](int index) { calls.emplace_back(index, list.Items(index).Id); });

  list.Delete(1);
  list.Delete(-1);  // ignored
  // After the first Delete the count is 4, so index 4 is one past the last record.
  list.Delete(4);   // past the end now: ignored
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(0).Id, 0);
  EXPECT_EQ(list.Items(1).Id, 2);
  EXPECT_EQ(list.Items(3).Id, 4);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}}));

  calls.clear();
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear deletes from the last record down.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{3, 4}, {2, 3}, {1, 2}, {0, 0}}));
}

TEST(DynRGBArray, ResizeKeepsContent) {
  TDynRGBArray a;
  a.Resize(3);
  a[2] = TRGB24{1, 2, 3};
  // Growing from 3 to 1000 must keep element 2.
  a.Resize(1000);
  EXPECT_EQ(a.Count(), 1000u);
  EXPECT_EQ(a[2].B, 1);
  EXPECT_EQ(a[2].G, 2);
  EXPECT_EQ(a[2].R, 3);
  // Three bytes with no padding, so an array of these is packed.
  EXPECT_EQ(sizeof(TRGB24), 3u);
}

}  // namespace
}  // namespace qvl
