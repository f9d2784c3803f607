#include "shell/ZoomSteps.h"

#include <algorithm>
#include <cmath>

namespace qvl {

namespace {

int Round(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

int ZoomInStep(int zoom) {
  zoom = std::max(zoom, 1);
  if (zoom < 100) return Round(100.0 / std::max(1, Round(100.0 / zoom) - 1));
  return Round(zoom / 100.0) * 100 + 100;
}

int ZoomOutStep(int zoom) {
  zoom = std::max(zoom, 1);
  if (zoom <= 100) return Round(100.0 / (Round(100.0 / zoom) + 1));
  return std::max(1, Round(zoom / 100.0) - 1) * 100;
}

bool CanZoomIn(int zoom) { return zoom < kMaxZoom; }
bool CanZoomOut(int zoom) { return zoom > kMinZoom; }

int SliderPositionToZoom(int position) {
  if (position > 49) return 100 - Round((position - 50) * 1.8);
  if (position < 20) return 300 - 5 * position;
  return 200 - Round((position - 20) * 3.33);
}

int ZoomToSliderPosition(int zoom) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  if (zoom > 199) return 20 - Round((zoom - 200) * 0.2);
  if (zoom < 100) return Round(105.5 - zoom / 1.8);
  return 50 - Round((zoom - 100) * 0.3);
}

int AutomaticZoom(int viewWidth, int viewHeight, int pictureWidth, int pictureHeight) {
  if (viewWidth <= 0 || viewHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return 100;
  const int fit = std::max(Round(100.0 * viewWidth / pictureWidth), Round(100.0 * viewHeight / pictureHeight));
  return fit < 100 ? fit + 1 : 100;
}

int FitZoom(int viewWidth, int viewHeight, int pictureWidth, int pictureHeight) {
  if (viewWidth <= 0 || viewHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return 100;
  return Round(100.0 * std::min(static_cast<double>(viewWidth) / pictureWidth,
                                static_cast<double>(viewHeight) / pictureHeight));
}

}  // namespace qvl
