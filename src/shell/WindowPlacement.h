// WindowPlacement: where image windows go inside the free area of the main window: new and
// cascaded windows stay whole and large, tiled windows never get smaller than a usable size.
// Plain rectangle arithmetic, so the rules are tested without windows.
#pragma once

#include <QRect>
#include <vector>

namespace qvl {

// The share of the free area's width and height that every cascaded window keeps.
inline constexpr double kCascadeKeptShare = 0.75;
// Cascading starts again at the top left after this many windows.
inline constexpr int kCascadeLevels = 5;
// Tiled windows are not made narrower or lower than this (pixels) while the area allows.
inline constexpr int kTileMinSide = 220;

// The place of the window number `index` (0 for the first) of a cascade in `area`, each one
// `step` pixels right of and below the one before: every window lies wholly inside the area and
// keeps at least kCascadeKeptShare of its size (the whole area when it is too small to cascade).
QRect CascadeGeometry(const QRect& area, int index, int step);

// The places of `count` tiled windows in `area`, in order. Horizontally: one above the other;
// vertically: side by side. When the windows would become thinner than kTileMinSide, they fill
// a grid instead, whose last line shares its length among the windows left. The places cover
// the area without overlapping.
std::vector<QRect> TileGeometries(const QRect& area, int count, bool horizontal);

// `window` moved, and made smaller only where it is larger than `area`, so that it lies wholly
// in the area (the free area shrank under it).
QRect KeptInside(const QRect& window, const QRect& area);

}  // namespace qvl
