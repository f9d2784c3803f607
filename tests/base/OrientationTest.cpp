// Orientations: EXIF values grouped to plain turns, the turn that stands a picture upright and
// the orientation written for a result.
#include "base/Orientation.h"

#include <gtest/gtest.h>

namespace qvl {
namespace {

using O = TExifOrientation;

TEST(Orientation, MirroredValuesCountAsTheNearestTurn) {
  // Stored values -1..9: outside 1..8 a value counts as upright.
  const O expected[] = {O::Upright,          O::Upright,
                        O::Upright,          O::HalfTurn,
                        O::HalfTurn,         O::HalfTurn,
                        O::QuarterClockwise, O::QuarterClockwise,
                        O::QuarterClockwise, O::QuarterCounterClockwise,
                        O::Upright};
  for (long value = -1; value <= 9; ++value) {
    SCOPED_TRACE(value);
    EXPECT_EQ(NearestTurn(ExifOrientationOf(value)), expected[value + 1]);
  }
}

TEST(Orientation, UprightRotationUndoesTheRecordedTurn) {
  const struct {
    O Orientation;
    int Rotation;
  } cases[] = {
      {O::Upright, kRotateNone},
      {O::Mirrored, kRotateHalf},
      {O::HalfTurn, kRotateHalf},
      {O::QuarterClockwise, kRotateClockwise},
      {O::MirroredQuarterCounterClockwise, kRotateClockwise},
      {O::QuarterCounterClockwise, kRotateCounterClockwise},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Orientation));
    EXPECT_EQ(UprightRotation(c.Orientation), c.Rotation);
  }
}

TEST(Orientation, WrittenOrientationKeepsThePendingTurnOrStandsUprightAfterAUserTurn) {
  const struct {
    int Rotation;
    O Pending, Expected;
  } cases[] = {
      // No user turn: the source's orientation stays.
      {kRotateNone, O::Upright, O::Upright},
      {kRotateNone, O::HalfTurn, O::HalfTurn},
      {kRotateNone, O::QuarterClockwise, O::QuarterClockwise},
      {kRotateNone, O::QuarterCounterClockwise, O::QuarterCounterClockwise},
      // A user turn: the pixels stand as the user turned them.
      {kRotateClockwise, O::Upright, O::Upright},
      {kRotateClockwise, O::QuarterClockwise, O::Upright},
      {kRotateCounterClockwise, O::QuarterCounterClockwise, O::Upright},
      {kRotateHalf, O::HalfTurn, O::Upright},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "rotation " << c.Rotation << " pending " << static_cast<int>(c.Pending));
    EXPECT_EQ(WrittenOrientation(c.Rotation, c.Pending), c.Expected);
  }
}

}  // namespace
}  // namespace qvl
