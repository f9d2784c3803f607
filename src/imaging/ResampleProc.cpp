/*
 * Checks both bitmaps and the method number, then hands the work to one resampler: the HQ method
 * goes to area averaging when shrinking in both directions and to the Mitchell filter otherwise.
 */
#include "imaging/ResampleProc.h"

#include <stdexcept>

namespace qvl {

void ResampleBitmap(const TBitmap& src, TBitmap& dst, int method, int fidelity,
                    const TResampleProgress& progress) {
  RequireBitmaps(DescribeBitmap(src), DescribeBitmap(dst));
  if (method < 0 || method >= kMethodCount) {
    throw std::invalid_argument("Unknown resampling method");
  }
  if (method == kMethodBicubicHQ) {
    if (src.Width() >= dst.Width() && src.Height() >= dst.Height()) {
      AreaResample(DescribeBitmap(src), DescribeBitmap(dst), fidelity, progress);
      return;
    }
    FilterResample(src, dst, kFilterMitchell, progress, fidelity);
    return;
  }
  // Box maps to its own filter constant; every other method number is used directly as a filter
  // number.
  FilterResample(src, dst, method == kMethodBox ? kFilterBox : method, progress, fidelity);
}

}  // namespace qvl
