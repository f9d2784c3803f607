// AreaResampler: exact area-averaging reduction of a picture.
#pragma once

#include "imaging/Bitmap.h"
#include "imaging/ResampleSupport.h"

namespace qvl {

// Exact area-weighted reduction; dst must be no larger than src in either direction
// (std::invalid_argument otherwise). Fidelity (clamped to 0..256) blends with the nearest
// source sample. Returns false when the callback asked to abort (dst is then partly written).
bool AreaResample(const BitmapDesc& src, const BitmapDesc& dst, int fidelity,
                  const TResampleProgress& progress = {});

}  // namespace qvl
