// Orientations: the turn that stands a picture right side up, what a turn leaves of an
// orientation, and the orientation written for a result.
#include "base/Orientation.h"

#include <gtest/gtest.h>

namespace qvl {
namespace {

using O = TExifOrientation;

O Value(int v) { return ExifOrientationOf(v); }

TEST(Orientation, ValuesOutsideTheRangeCountAsUpright) {
  for (const long value : {-1L, 0L, 9L, 1000L}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ExifOrientationOf(value), O::Upright);
  }
  for (long value = 1; value <= 8; ++value) EXPECT_EQ(static_cast<long>(Value(value)), value);
}

// The right-side-up turn of each value, and what is left after it: nothing for the plain turns,
// a left-right mirror for the mirrored values (2 needs no turn at all).
TEST(Orientation, UprightRotationLeavesAtMostALeftRightMirror) {
  const struct {
    int Value;
    int Rotation;
    O Left;
  } cases[] = {
      {1, kRotateNone, O::Upright},
      {2, kRotateNone, O::Mirrored},
      {3, kRotateHalf, O::Upright},
      {4, kRotateHalf, O::Mirrored},
      {5, kRotateClockwise, O::Mirrored},
      {6, kRotateClockwise, O::Upright},
      {7, kRotateCounterClockwise, O::Mirrored},
      {8, kRotateCounterClockwise, O::Upright},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(UprightRotation(Value(c.Value)), c.Rotation);
    EXPECT_EQ(AfterTurn(Value(c.Value), c.Rotation), c.Left);
    EXPECT_EQ(IsMirrored(Value(c.Value)), c.Left == O::Mirrored);
  }
}

TEST(Orientation, AfterTurnComposesTheTurnWithTheOrientation) {
  const struct {
    int Value, Rotation, Expected;
  } cases[] = {
      {1, kRotateClockwise, 8},  // upright pixels turned clockwise must be turned back
      {1, kRotateHalf, 3},      {6, kRotateClockwise, 1}, {6, kRotateCounterClockwise, 3},
      {2, kRotateHalf, 4},      {2, kRotateClockwise, 7}, {4, kRotateCounterClockwise, 7},
      {5, kRotateNone, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Value << " turned by " << c.Rotation);
    EXPECT_EQ(AfterTurn(Value(c.Value), c.Rotation), Value(c.Expected));
  }
  // A turn and its opposite give the orientation back.
  for (int v = 1; v <= 8; ++v) {
    EXPECT_EQ(AfterTurn(AfterTurn(Value(v), kRotateClockwise), kRotateCounterClockwise), Value(v));
    EXPECT_EQ(AfterTurn(AfterTurn(Value(v), kRotateHalf), kRotateHalf), Value(v));
  }
}

TEST(Orientation, WrittenOrientationKeepsThePendingOneOrStandsAsTheUserTurned) {
  for (int v = 1; v <= 8; ++v) {
    SCOPED_TRACE(v);
    // No user turn: the pixels stand as the source's did, mirrored or not.
    EXPECT_EQ(WrittenOrientation(kRotateNone, Value(v)), Value(v));
    // A user turn: upright as turned; a mirror stays, as a left-right one.
    const O turned = IsMirrored(Value(v)) ? O::Mirrored : O::Upright;
    for (const int rotation : {kRotateClockwise, kRotateCounterClockwise, kRotateHalf})
      EXPECT_EQ(WrittenOrientation(rotation, Value(v)), turned);
  }
}

}  // namespace
}  // namespace qvl
