// The zoom arithmetic of the image windows and the main window's zoom slider.
#include "shell/ZoomSteps.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvl {
namespace {

TEST(ZoomStepsTest, StepsWalkTheFixedLadderBothWays) {
  const std::vector<int> ladder = {10, 11, 12, 14, 17, 20, 25, 33, 50, 100, 200, 300};
  for (std::size_t i = 0; i + 1 < ladder.size(); ++i) {
    SCOPED_TRACE(ladder[i]);
    EXPECT_EQ(ZoomInStep(ladder[i]), ladder[i + 1]);
    EXPECT_EQ(ZoomOutStep(ladder[i + 1]), ladder[i]);
  }
}

TEST(ZoomStepsTest, StepsFromZoomsOffTheLadder) {
  struct Case {
    int Zoom, In, Out;
  };
  // 68 % (an automatic first zoom) and 150 % (a fit) join the ladder at the next step.
  for (const Case& c : {Case{68, 100, 50}, Case{150, 300, 100}, Case{250, 300, 100}}) {
    SCOPED_TRACE(c.Zoom);
    EXPECT_EQ(ZoomInStep(c.Zoom), c.In);
    EXPECT_EQ(ZoomOutStep(c.Zoom), c.Out);
  }
}

TEST(ZoomStepsTest, LimitsAllowZoomOnlyInsideTenToThreeHundred) {
  EXPECT_TRUE(CanZoomIn(299));
  EXPECT_FALSE(CanZoomIn(300));
  EXPECT_TRUE(CanZoomOut(11));
  EXPECT_FALSE(CanZoomOut(10));
}

TEST(ZoomStepsTest, SliderPositionsMapToZoomsAndBack) {
  struct Case {
    int Position, Zoom;
  };
  // Both directions agree at the anchors of the three sections.
  for (const Case& c : {Case{0, 300}, Case{20, 200}, Case{50, 100}, Case{100, 10}}) {
    SCOPED_TRACE(c.Position);
    EXPECT_EQ(SliderPositionToZoom(c.Position), c.Zoom);
    EXPECT_EQ(ZoomToSliderPosition(c.Zoom), c.Position);
  }
  // Inside the sections, each with its own rounding.
  EXPECT_EQ(SliderPositionToZoom(19), 205);
  EXPECT_EQ(SliderPositionToZoom(49), 103);  // 200 - round(29 * 3.33)
  EXPECT_EQ(SliderPositionToZoom(75), 55);   // 100 - round(25 * 1.8)
  EXPECT_EQ(ZoomToSliderPosition(68), 68);   // round(105.5 - 37.78)
  EXPECT_EQ(ZoomToSliderPosition(150), 35);
  EXPECT_EQ(ZoomToSliderPosition(250), 10);
  // Zooms outside 10..300 are clamped first.
  EXPECT_EQ(ZoomToSliderPosition(1), 100);
  EXPECT_EQ(ZoomToSliderPosition(1000), 0);
}

TEST(ZoomStepsTest, AutomaticZoomTakesTheLargerAxisFitPlusOne) {
  // 800 x 600 in 400 x 400: max(50, 67) = 67, so 68 %.
  EXPECT_EQ(AutomaticZoom(400, 400, 800, 600), 68);
  // A picture that fits either way stays at 100 %.
  EXPECT_EQ(AutomaticZoom(400, 400, 300, 200), 100);
  EXPECT_EQ(AutomaticZoom(400, 400, 800, 300), 100);  // the height fits: 133 %
  EXPECT_EQ(AutomaticZoom(0, 400, 800, 600), 100);
}

TEST(ZoomStepsTest, FitTakesTheSmallerAxisFit) {
  EXPECT_EQ(FitZoom(400, 400, 800, 600), 50);
  EXPECT_EQ(FitZoom(400, 300, 200, 100), 200);
  EXPECT_EQ(FitZoom(300, 300, 900, 1000), 30);
}

}  // namespace
}  // namespace qvl
