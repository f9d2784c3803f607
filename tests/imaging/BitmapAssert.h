// Bitmap comparison for the imaging tests: equal size and pixels, with the first difference
// described on failure instead of the raw object bytes.
#pragma once

#include <gtest/gtest.h>

#include "imaging/Bitmap.h"

namespace qvl::test {

inline testing::AssertionResult SameBitmap(const TBitmap& actual, const TBitmap& expected) {
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) {
    return testing::AssertionFailure()
           << "size " << actual.Width() << "x" << actual.Height() << ", expected "
           << expected.Width() << "x" << expected.Height();
  }
  long differing = 0;
  testing::Message first;
  for (int y = 0; y < actual.Height(); ++y) {
    for (int q = 0; q < 3 * actual.Width(); ++q) {
      const int a = actual.ScanLine(y)[q], e = expected.ScanLine(y)[q];
      if (a != e && differing++ == 0) {
        first << "first at x=" << q / 3 << " y=" << y << " channel " << q % 3 << ": " << a
              << ", expected " << e;
      }
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " bytes differ; " << first;
}

}  // namespace qvl::test
