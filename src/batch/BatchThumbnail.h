// BatchThumbnail: the 30 x 30 picture of the file in work that the batch progress window shows,
// drawn either as the empty state (nothing loaded yet) or as the picture fitted into it.
#pragma once

#include "imaging/Bitmap.h"

namespace qvl {

inline constexpr int kThumbnailSize = 30;

// Draws into `thumbnail` (made 30 x 30 when it has another size) and returns the rectangle the
// drawing covers (Right and Bottom exclusive). Without a picture: a white rectangle from (3, 8)
// to (28, 24). With one: a button-face background, the picture fitted into the 28 x 28 box
// keeping its aspect (never enlarged) and centred one pixel in, framed by a white line; a
// picture more than 16 times the box is first reduced to a sixteenth, so the cost stays small.
TRect DrawBatchThumbnail(TBitmap& thumbnail, const TBitmap* picture);

// The fit rule of the common utilities: a width x height picture fitted into a boxW x boxH box
// (scaled down keeping its aspect, by the box width when wider than high, else by the box
// height; a smaller picture keeps its size), centred in the box with halves rounded down.
TRect FitIntoBox(int width, int height, int boxW, int boxH);

}  // namespace qvl
