#include "shell/WindowPlacement.h"

#include <algorithm>

namespace qvl {

namespace {

// How many cascade levels fit while every window keeps its share of the area.
int CascadeLevels(const QRect& area, int step) {
  if (step <= 0) return 1;
  const int room =
      static_cast<int>(std::min(area.width(), area.height()) * (1.0 - kCascadeKeptShare));
  return std::clamp(room / step + 1, 1, kCascadeLevels);
}

// The `index`-th of `parts` equal pieces of the length from `start` over `length`; the last
// piece takes what division leaves over.
std::pair<int, int> Piece(int start, int length, int index, int parts) {
  const int size = length / parts;
  const int from = start + index * size;
  return {from, index == parts - 1 ? start + length - from : size};
}

}  // namespace

QRect CascadeGeometry(const QRect& area, int index, int step) {
  const int levels = CascadeLevels(area, step);
  const int shrink = (levels - 1) * step;
  const int offset = (std::max(index, 0) % levels) * step;
  return {area.left() + offset, area.top() + offset, area.width() - shrink, area.height() - shrink};
}

std::vector<QRect> TileGeometries(const QRect& area, int count, bool horizontal) {
  std::vector<QRect> places;
  if (count <= 0) return places;
  // Lines run across the tiling direction: rows for horizontal tiling, columns for vertical.
  const int along = horizontal ? area.height() : area.width();
  const int lines = std::clamp(along / kTileMinSide, 1, count);
  const int perLine = (count + lines - 1) / lines;
  const int usedLines = (count + perLine - 1) / perLine;
  for (int i = 0; i < count; ++i) {
    const int line = i / perLine;
    const int inLine = line == usedLines - 1 ? count - line * perLine : perLine;
    const auto [lineStart, lineSize] =
        Piece(horizontal ? area.top() : area.left(), along, line, usedLines);
    const auto [cellStart, cellSize] =
        Piece(horizontal ? area.left() : area.top(), horizontal ? area.width() : area.height(),
              i % perLine, inLine);
    places.push_back(horizontal ? QRect(cellStart, lineStart, cellSize, lineSize)
                                : QRect(lineStart, cellStart, lineSize, cellSize));
  }
  return places;
}

QRect KeptInside(const QRect& window, const QRect& area) {
  QRect kept(window.topLeft(), window.size().boundedTo(area.size()));
  kept.moveLeft(std::clamp(kept.left(), area.left(), area.left() + area.width() - kept.width()));
  kept.moveTop(std::clamp(kept.top(), area.top(), area.top() + area.height() - kept.height()));
  return kept;
}

}  // namespace qvl
