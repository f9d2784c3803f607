// Orientation: how a picture stands and how it is turned. EXIF records the camera's
// orientation as a value 1..8; the program turns pictures by rotation codes (quarter and half
// turns, the parameter of a rotation modification that profiles store). Loading, auto-rotation,
// lossless turns, the EXIF fix-up of a result and profile rotations all speak these two codings.
#pragma once

#include <cstdint>

namespace qvl {

// Rotation codes, stored as numbers in profiles and modification lists.
enum : int { kRotateNone = 0, kRotateClockwise = 1, kRotateCounterClockwise = 2, kRotateHalf = 3 };

// The code of turning by `oldCode` and then by `newCode`; an unknown code leaves `oldCode`.
int ComposeRotation(int oldCode, int newCode);

// The EXIF orientation values, as written in the file: how the stored pixels must be turned
// (and mirrored) to stand upright. A viewer shows the stored pixels through that transform.
enum class TExifOrientation : std::uint8_t {
  Upright = 1,
  Mirrored = 2,
  HalfTurn = 3,
  MirroredHalfTurn = 4,
  MirroredQuarterClockwise = 5,
  QuarterClockwise = 6,
  MirroredQuarterCounterClockwise = 7,
  QuarterCounterClockwise = 8,
};

// The orientation a stored value stands for; a value outside 1..8 counts as upright.
TExifOrientation ExifOrientationOf(long value);

// True for the orientations that mirror the picture (2, 4, 5 and 7).
bool IsMirrored(TExifOrientation orientation);

// The orientation that shows pixels turned by the rotation code `rotation` exactly as
// `orientation` showed them before the turn.
TExifOrientation AfterTurn(TExifOrientation orientation, int rotation);

// The rotation code that stands a picture of this orientation right side up: after it, only
// a left-right mirror may be left (AfterTurn gives 1, or 2 for a mirrored orientation).
int UprightRotation(TExifOrientation orientation);

// The orientation to write for a result whose pixels still wait for `pending` and that the user
// turned by `rotation`. Without a user turn the pixels stand as the source's did, so `pending`
// is written back; after one they stand as the user turned them: upright, or, for a mirrored
// `pending`, mirrored left-right, which a turn cannot undo.
TExifOrientation WrittenOrientation(int rotation, TExifOrientation pending);

}  // namespace qvl
