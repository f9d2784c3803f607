#include "base/Orientation.h"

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

TExifOrientation NearestTurn(TExifOrientation orientation) {
  static constexpr TExifOrientation kPlain[4] = {
      TExifOrientation::Upright, TExifOrientation::HalfTurn, TExifOrientation::QuarterClockwise,
      TExifOrientation::QuarterCounterClockwise};
  return kPlain[(static_cast<int>(orientation) + 1) / 3];
}

int UprightRotation(TExifOrientation orientation) {
  switch (NearestTurn(orientation)) {
    case TExifOrientation::HalfTurn:
      return kRotateHalf;
    case TExifOrientation::QuarterClockwise:
      return kRotateClockwise;
    case TExifOrientation::QuarterCounterClockwise:
      return kRotateCounterClockwise;
    default:
      return kRotateNone;
  }
}

TExifOrientation WrittenOrientation(int rotation, TExifOrientation pending) {
  return rotation == kRotateNone ? NearestTurn(pending) : TExifOrientation::Upright;
}

}  // namespace qvl
