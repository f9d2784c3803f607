// A straightforward per-pixel version of the five prefilters, the oracle for the fast
// sliding-window code: every pixel reads its whole neighbourhood through mirrored indexes and
// builds its histograms from nothing. Slow by design; tests and the benchmark use it.
#pragma once

#include <cstdint>

#include "imaging/Bitmap.h"
#include "imaging/MonoBitmap.h"

namespace qvl::test {

// Same contract as TPrefilter::Run: rows first..first+count-1 of `source` filtered into rows
// 0.. of `work`; with a mask, only pixels whose bit XOR maskValue's bit is 1 are filtered,
// the others copied when copyUnfiltered is set.
void ReferencePrefilter(const TBitmap& source, int first, int count, int filterNo, int radius,
                        int level, const TMonoBitmap* mask, std::uint8_t maskValue,
                        bool copyUnfiltered, TBitmap& work);

}  // namespace qvl::test
