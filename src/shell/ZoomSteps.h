// ZoomSteps: the zoom arithmetic of the image windows and of the main window's zoom slider,
// as plain functions (percentages are whole numbers; rounding is to nearest, halves to even).
#pragma once

namespace qvl {

inline constexpr int kMinZoom = 10;
inline constexpr int kMaxZoom = 300;
inline constexpr int kZoomSliderMax = 100;  // slider positions 0..100, 50 at 100 %

// The next step up from `zoom` (10, 11, 12, 14, 17, 20, 25, 33, 50, 100, 200, 300).
int ZoomInStep(int zoom);
// The next step down from `zoom`.
int ZoomOutStep(int zoom);
bool CanZoomIn(int zoom);
bool CanZoomOut(int zoom);

// Slider position (0..100) to zoom and back; zoom is clamped to 10..300 first.
int SliderPositionToZoom(int position);
int ZoomToSliderPosition(int zoom);

// The automatic first zoom of a picture in a view: the larger of the two axis fits in percent;
// below 100 that plus 1, otherwise 100. A degenerate size gives 100.
int AutomaticZoom(int viewWidth, int viewHeight, int pictureWidth, int pictureHeight);
// The zoom that fits the whole picture into the view (the smaller axis fit); 100 when degenerate.
int FitZoom(int viewWidth, int viewHeight, int pictureWidth, int pictureHeight);

}  // namespace qvl
