// Where a panel toolbar (compression, prefiltering, watermark) keeps its tab strip as the
// toolbar's shape changes: on the left side while the panel is wide, on top once it is narrow.
#pragma once

namespace qvl {

// A panel narrower than 0.9 times its height takes its tabs on top; one at least 1.2 times as
// wide as high takes them back to the left side; in between they stay where they are.
constexpr bool TabsOnTop(int width, int height, bool onTop) {
  if (height <= 0) return onTop;
  if (10 * width < 9 * height) return true;
  if (10 * width >= 12 * height) return false;
  return onTop;
}

}  // namespace qvl
