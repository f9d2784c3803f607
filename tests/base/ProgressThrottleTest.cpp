// The progress throttle: which reports go out within one interval and after it.
#include "base/ProgressThrottle.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvl {
namespace {

using namespace std::chrono_literals;

TEST(ProgressThrottleTest, LetsOneReportThroughPerInterval) {
  struct Case {
    const char* name;
    bool firstStartsClock;
    bool firstPasses;
  };
  for (const Case& c :
       {Case{"first passes", false, true}, Case{"first starts clock", true, false}}) {
    SCOPED_TRACE(c.name);
    TProgressThrottle throttle(50ms, c.firstStartsClock);
    EXPECT_EQ(throttle.Due(), c.firstPasses);
    EXPECT_FALSE(throttle.Due());     // within the interval
    EXPECT_TRUE(throttle.Due(true));  // forced
    EXPECT_FALSE(throttle.Due());     // the forced report restarted the interval
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(throttle.Due());
  }
}

TEST(ProgressThrottleTest, ForcedFirstReportPassesEvenWhenTheFirstOnlyStartsTheClock) {
  TProgressThrottle throttle(1h, true);
  EXPECT_TRUE(throttle.Due(true));
  EXPECT_FALSE(throttle.Due());
}

}  // namespace
}  // namespace qvl
