/*
 * Zoom arithmetic: below 100 % the steps run through 100/n, above it through whole hundreds. The
 * slider maps piecewise-linearly onto 10..300 %, and the fit functions compare the view and
 * picture sizes per axis.
 */
#include "shell/ZoomSteps.h"

#include <algorithm>
#include <cmath>

#include "base/Rounding.h"

namespace qvl {

int ZoomInStep(int zoom) {
  zoom = std::max(zoom, 1);
  // Example: 33 gives 100/33 ≈ 3, minus 1 is 2, so the next step is 50; 50 and 60 both step up to
  // 100.
  if (zoom < 100) return RoundHalfEven(100.0 / std::max(1, RoundHalfEven(100.0 / zoom) - 1));
  // Example: 150 rounds to 2 hundreds, so it steps up to 300.
  return RoundHalfEven(zoom / 100.0) * 100 + 100;
}

int ZoomOutStep(int zoom) {
  zoom = std::max(zoom, 1);
  // Example: 100 steps down to 50. 10 gives 9, below kMinZoom, so callers clamp it.
  if (zoom <= 100) return RoundHalfEven(100.0 / (RoundHalfEven(100.0 / zoom) + 1));
  // Example: 250 rounds half-even to 2, so it steps down to 100.
  return std::max(1, RoundHalfEven(zoom / 100.0) - 1) * 100;
}

bool CanZoomIn(int zoom) { return zoom < kMaxZoom; }
bool CanZoomOut(int zoom) { return zoom > kMinZoom; }

int SliderPositionToZoom(int position) {
  // Positions 50..100 give 100..10 %; 0..19 give 300..205; position 49 gives 200 - 97 = 103.
  if (position > 49) return 100 - RoundHalfEven((position - 50) * 1.8);
  if (position < 20) return 300 - 5 * position;
  return 200 - RoundHalfEven((position - 20) * 3.33);
}

int ZoomToSliderPosition(int zoom) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (zoom > 199) return 20 - RoundHalfEven((zoom - 200) * 0.2);
  if (zoom < 100) return RoundHalfEven(105.5 - zoom / 1.8);
  return 50 - RoundHalfEven((zoom - 100) * 0.3);
}

int AutomaticZoom(int viewWidth, int viewHeight, int pictureWidth, int pictureHeight) {
  if (viewWidth <= 0 || viewHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return 100;
  const int fit = std::max(RoundHalfEven(100.0 * viewWidth / pictureWidth),
                           RoundHalfEven(100.0 * viewHeight / pictureHeight));
  return fit < 100 ? fit + 1 : 100;
}

int FitZoom(int viewWidth, int viewHeight, int pictureWidth, int pictureHeight) {
  if (viewWidth <= 0 || viewHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return 100;
  return RoundHalfEven(100.0 * std::min(static_cast<double>(viewWidth) / pictureWidth,
                                        static_cast<double>(viewHeight) / pictureHeight));
}

}  // namespace qvl
