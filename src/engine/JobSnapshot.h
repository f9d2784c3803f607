// JobSnapshot: the private image a background job works on, taken from a window's image when
// the job starts (settings, edits, metadata and source facts; the picture itself is shared,
// not copied), and the hand-back of the job's result into the window's image when it ends.
// Both run on the window's thread, so the job and the window never share a field meanwhile.
#pragma once

#include "engine/JPEGImage.h"

namespace qvl {

// Makes `job` (a fresh image) compress as `image` would: the same settings, target, edits,
// metadata, source facts and held bytes. The job reads `image`'s picture (its source bitmap,
// else its own bitmap) and its SourceImage in place: both must stay unchanged until the job
// has ended. `image` itself is not read afterwards.
void TakeJobSnapshot(const TJPEGImage& image, TJPEGImage& job);

// After a compression job that was not stopped: `image` takes the job's bytes, the levels and
// pass count of its target search, its messages and selective maps; without a target the
// shown ratio follows the new bytes, and the EXIF block takes the result's size. Watermarks still
// set as the job found them take the job's laid-out copies (with the pictures it read). Returns the
// decoded result (empty when the job decoded none).
TBitmap HandBackCompression(TJPEGImage& job, TJPEGImage& image);

// After a modification job on entry `index`: `image`'s entry is marked applied as the job's
// was, unless the user changed that entry meanwhile. Returns the picture the job made.
TBitmap HandBackModification(TJPEGImage& job, int index, TJPEGImage& image);

}  // namespace qvl
