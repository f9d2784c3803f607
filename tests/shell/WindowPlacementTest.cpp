// Where image windows go: cascaded windows stay whole and large in free areas of every shape,
// and tiled windows cover the area without overlapping and stay usable even when many.
#include "shell/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QRegion>
#include <set>

namespace qvl {
namespace {

constexpr int kStep = 28;

TEST(WindowPlacementTest, CascadedWindowsStayWholeAndKeepMostOfTheArea) {
  const QRect areas[] = {{0, 0, 1180, 560}, {3, 7, 1500, 700}, {0, 0, 300, 2000}, {0, 0, 40, 30}};
  for (const QRect& area : areas) {
    SCOPED_TRACE(testing::Message() << area.width() << "x" << area.height());
    const bool roomy = std::min(area.width(), area.height()) * (1 - kCascadeKeptShare) >= kStep;
    for (int index = 0; index < 12; ++index) {
      SCOPED_TRACE(index);
      const QRect place = CascadeGeometry(area, index, kStep);
      EXPECT_TRUE(area.contains(place)) << "not wholly inside";
      EXPECT_GE(place.width(), area.width() * kCascadeKeptShare);
      EXPECT_GE(place.height(), area.height() * kCascadeKeptShare);
      // Each window moves one step on from the one before, or the cascade starts again.
      if (roomy && index > 0 && place.topLeft() != area.topLeft()) {
        EXPECT_EQ(place.topLeft() - CascadeGeometry(area, index - 1, kStep).topLeft(),
                  QPoint(kStep, kStep));
      }
      if (roomy && index == 1) {
        EXPECT_NE(place.topLeft(), area.topLeft());
      }
    }
    EXPECT_EQ(CascadeGeometry(area, 0, kStep).topLeft(), area.topLeft());
  }
  // Where there is no room to cascade, every window takes the whole area.
  EXPECT_EQ(CascadeGeometry({0, 0, 40, 30}, 3, kStep), QRect(0, 0, 40, 30));
}

TEST(WindowPlacementTest, TiledWindowsCoverTheAreaWithoutOverlapAndStayUsable) {
  struct Case {
    QRect Area;
    int Count;
    bool Horizontal;
    int Lines;  // rows (horizontal) or columns (vertical) expected
  };
  const Case cases[] = {
      {{0, 0, 1180, 560}, 1, true, 1},  {{0, 0, 1180, 560}, 2, true, 2},
      {{0, 0, 1180, 560}, 4, true, 2},  {{0, 0, 1180, 560}, 5, true, 2},
      {{0, 0, 1180, 560}, 4, false, 4}, {{0, 0, 1180, 560}, 9, false, 5},
      {{5, 9, 300, 100}, 3, true, 1},   {{0, 0, 1500, 900}, 7, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.Count << (c.Horizontal ? " horizontal in " : " vertical in ")
                 << c.Area.width() << "x" << c.Area.height());
    const std::vector<QRect> places = TileGeometries(c.Area, c.Count, c.Horizontal);
    ASSERT_EQ(places.size(), static_cast<std::size_t>(c.Count));
    QRegion covered;
    int area = 0;
    std::set<int> lineStarts;
    for (const QRect& place : places) {
      EXPECT_TRUE(c.Area.contains(place));
      EXPECT_FALSE(covered.intersects(place)) << "overlaps";
      covered += place;
      area += place.width() * place.height();
      lineStarts.insert(c.Horizontal ? place.top() : place.left());
      const int across = c.Horizontal ? place.height() : place.width();
      EXPECT_GE(across, std::min(kTileMinSide, c.Horizontal ? c.Area.height() : c.Area.width()));
    }
    EXPECT_EQ(area, c.Area.width() * c.Area.height()) << "leaves gaps";
    EXPECT_EQ(static_cast<int>(lineStarts.size()), c.Lines);
  }
  EXPECT_TRUE(TileGeometries({0, 0, 800, 600}, 0, true).empty());
}

TEST(WindowPlacementTest, AWindowIsKeptInsideAShrunkArea) {
  const QRect area(0, 0, 1000, 500);
  const struct {
    QRect window;
    QRect kept;
  } cases[] = {
      {{10, 20, 300, 200}, {10, 20, 300, 200}},    // inside: stays
      {{10, 400, 300, 200}, {10, 300, 300, 200}},  // below: moves up, keeps its size
      {{900, 20, 300, 200}, {700, 20, 300, 200}},  // right: moves left
      {{-50, -60, 300, 200}, {0, 0, 300, 200}},    // above and left
      {{30, 40, 1200, 700}, {0, 0, 1000, 500}},    // larger: takes the area
      {{30, 100, 400, 700}, {30, 0, 400, 500}},    // higher only: loses height alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.x() << "," << c.window.y());
    EXPECT_EQ(KeptInside(c.window, area), c.kept);
    EXPECT_TRUE(area.contains(KeptInside(c.window, area)));
  }
}

}  // namespace
}  // namespace qvl
