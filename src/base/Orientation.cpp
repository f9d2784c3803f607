#include "base/Orientation.h"

#include <initializer_list>

namespace qvl {

int ComposeRotation(int oldCode, int newCode) {
  static constexpr int kCompose[4][4] = {
      {kRotateNone, kRotateClockwise, kRotateCounterClockwise, kRotateHalf},
      {kRotateClockwise, kRotateHalf, kRotateNone, kRotateCounterClockwise},
      {kRotateCounterClockwise, kRotateNone, kRotateHalf, kRotateClockwise},
      {kRotateHalf, kRotateCounterClockwise, kRotateClockwise, kRotateNone},
  };
  if (oldCode < kRotateNone || oldCode > kRotateHalf || newCode < kRotateNone ||
      newCode > kRotateHalf) {
    return oldCode;
  }
  return kCompose[oldCode][newCode];
}

TExifOrientation ExifOrientationOf(long value) {
  if (value < 1 || value > 8) return TExifOrientation::Upright;
  return static_cast<TExifOrientation>(value);
}

namespace {

// An orientation as the transform a viewer applies to the stored pixels: a 2 x 2 matrix on
// coordinates about the picture's centre, x to the right and y downwards.
struct TTransform {
  int A, B, C, D;  // (x, y) -> (A x + B y, C x + D y)
  bool operator==(const TTransform&) const = default;
};

constexpr TTransform kViewerTransform[8] = {
    {1, 0, 0, 1},    // 1
    {-1, 0, 0, 1},   // 2: left and right swapped
    {-1, 0, 0, -1},  // 3: half turn
    {1, 0, 0, -1},   // 4: top and bottom swapped
    {0, 1, 1, 0},    // 5: transposed
    {0, -1, 1, 0},   // 6: quarter turn clockwise
    {0, -1, -1, 0},  // 7: transverse
    {0, 1, -1, 0},   // 8: quarter turn counter-clockwise
};

TTransform TransformOf(TExifOrientation orientation) {
  return kViewerTransform[static_cast<int>(orientation) - 1];
}

TTransform TransformOfRotation(int rotation) {
  switch (rotation) {
    case kRotateClockwise:
      return TransformOf(TExifOrientation::QuarterClockwise);
    case kRotateCounterClockwise:
      return TransformOf(TExifOrientation::QuarterCounterClockwise);
    case kRotateHalf:
      return TransformOf(TExifOrientation::HalfTurn);
    default:
      return TransformOf(TExifOrientation::Upright);
  }
}

// First `second`, then `first`.
TTransform Compose(const TTransform& first, const TTransform& second) {
  return {first.A * second.A + first.B * second.C, first.A * second.B + first.B * second.D,
          first.C * second.A + first.D * second.C, first.C * second.B + first.D * second.D};
}

TTransform Inverse(const TTransform& t) { return {t.A, t.C, t.B, t.D}; }  // orthogonal

TExifOrientation OrientationOf(const TTransform& t) {
  for (int value = 1; value <= 8; ++value) {
    if (kViewerTransform[value - 1] == t) return static_cast<TExifOrientation>(value);
  }
  return TExifOrientation::Upright;  // not reached: the eight transforms form a group
}

}  // namespace

bool IsMirrored(TExifOrientation orientation) {
  const TTransform t = TransformOf(orientation);
  return t.A * t.D - t.B * t.C < 0;
}

TExifOrientation AfterTurn(TExifOrientation orientation, int rotation) {
  // The viewer first undoes the turn, then shows the pixels as before.
  return OrientationOf(Compose(TransformOf(orientation), Inverse(TransformOfRotation(rotation))));
}

int UprightRotation(TExifOrientation orientation) {
  for (const int rotation : {kRotateNone, kRotateClockwise, kRotateCounterClockwise, kRotateHalf}) {
    const TExifOrientation left = AfterTurn(orientation, rotation);
    if (left == TExifOrientation::Upright || left == TExifOrientation::Mirrored) return rotation;
  }
  return kRotateNone;  // not reached: one of the four turns leaves at most a mirror
}

TExifOrientation WrittenOrientation(int rotation, TExifOrientation pending) {
  if (rotation == kRotateNone) return pending;
  return IsMirrored(pending) ? TExifOrientation::Mirrored : TExifOrientation::Upright;
}

}  // namespace qvl
