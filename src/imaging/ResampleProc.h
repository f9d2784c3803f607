// ResampleProc: resizing a picture as a resize request asks: the request and its size
// arithmetic (ResizeRequest), and ResampleBitmap, which picks the filter resampler or the
// area-averaging reducer for the request's method.
#pragma once

#include "imaging/AreaResampler.h"
#include "imaging/FilterResampler.h"
#include "imaging/ResizeRequest.h"

namespace qvl {

// Fills dst (whose size the caller has set) from src. Throws std::runtime_error "Source bitmap
// is not created" / "Result bitmap is not created" for an empty bitmap before any work, and
// std::invalid_argument for a method outside 0..7 or when src and dst are the same bitmap.
// Method 3 runs area averaging when dst is no larger than src in both directions and
// "Mitchell" otherwise; method 7 runs "Box"; the others name their filter.
void ResampleBitmap(const TBitmap& src, TBitmap& dst, int method, int fidelity,
                    const TResampleProgress& progress = {});

}  // namespace qvl
