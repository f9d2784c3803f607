/*
 * Draws a status strip split into two framed halves: the left panel shows the source's text after
 * a symbol for the view arrangement, or a compare symbol during quick compare, and the right panel
 * shows the result's text after a single-frame symbol. SetPanels stores the texts and state and
 * schedules a repaint. paintEvent splits the width and calls DrawPanel once per half, which draws
 * a styled frame, then the symbol, then the text runs from left to right.
 */
#include "shell/ImageStatusBar.h"

#include <QPainter>
#include <QStyleOption>

namespace qvl {

namespace {

constexpr int kPadding = 4;
constexpr int kSymbolSize = 12;

// paintEvent passes arrangement_ straight through as a symbol, so arrangements 0 to 2 pick the
// first three shapes, and any value outside the switch's cases gets the single frame of the
// default branch.
enum TSymbol { kSymbolSideBySide, kSymbolAbove, kSymbolResultOnly, kSymbolCompare, kSymbolResult };

// Two small frames that show how the window arranges its views (or that the source is being
// compared), one frame for the result panel.
void DrawSymbol(QPainter& painter, QPoint at, int symbol) {
  painter.save();
  painter.setPen(QColor(60, 60, 60));
  // A yellow fill marks quick compare; every other symbol is filled pale blue.
  painter.setBrush(symbol == kSymbolCompare ? QColor(255, 200, 0) : QColor(200, 220, 255));
  const int s = kSymbolSize;
  switch (symbol) {
    case kSymbolSideBySide:
      // With s = 12 each half is drawn 5 wide and the second starts at x + 6, so the two frames
      // share the 12-pixel square side by side.
      painter.drawRect(at.x(), at.y(), s / 2 - 1, s - 1);
      painter.drawRect(at.x() + s / 2, at.y(), s / 2 - 1, s - 1);
      break;
    case kSymbolAbove:
      // The same split turned on its side: two frames, one over the other, each half the square's
      // height.
      painter.drawRect(at.x(), at.y(), s - 1, s / 2 - 1);
      painter.drawRect(at.x(), at.y() + s / 2, s - 1, s / 2 - 1);
      break;
    default:
      painter.drawRect(at.x(), at.y(), s - 1, s - 1);
      break;
  }
  painter.restore();
}

}  // namespace

TImageStatusBar::TImageStatusBar(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TImageStatusBar::sizeHint() const { return {200, fontMetrics().height() + 2 * kPadding}; }

void TImageStatusBar::SetPanels(const TStatusPanelText& source, const TStatusPanelText& result,
                                int arrangement, bool quickCompare) {
  source_ = source;
  result_ = result;
  arrangement_ = arrangement;
  quickCompare_ = quickCompare;
  update();
}

void TImageStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The first panel is always half the width.
  const int half = width() / 2;
  // Quick compare overrides the arrangement symbol until it is switched off in a later SetPanels
  // call.
  const int symbol = quickCompare_ ? kSymbolCompare : arrangement_;
  DrawPanel(painter, QRect(0, 0, half, height()), source_, source_.Raised, symbol);
  DrawPanel(painter, QRect(half, 0, width() - half, height()), result_, false, kSymbolResult);
}

void TImageStatusBar::DrawPanel(QPainter& painter, const QRect& rect, const TStatusPanelText& text,
                                bool raised, int symbol) {
  QStyleOptionFrame frame;
  frame.initFrom(this);
  // The frame is inset by one pixel so the borders of the two adjacent panels do not draw over
  // each other.
  frame.rect = rect.adjusted(1, 1, -1, -1);
  frame.lineWidth = 1;
  frame.state |= raised ? QStyle::State_Raised : QStyle::State_Sunken;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);

  painter.save();
  // The clip keeps the symbol and text inside the frame, so a run too long for the panel is cut
  // off at its edge.
  painter.setClipRect(rect.adjusted(2, 2, -2, -2));
  DrawSymbol(painter, QPoint(rect.x() + kPadding, rect.center().y() - kSymbolSize / 2), symbol);
  int x = rect.x() + 2 * kPadding + kSymbolSize;
  // Centres the text vertically by putting the baseline half an ascent below the panel's middle.
  const int baseline = rect.center().y() + fontMetrics().ascent() / 2 - 1;
  for (const TStatusRun& run : text.Runs) {
    QFont font = painter.font();
    // Boldness is set per run on the painter's current font; the restore below puts the original
    // font back.
    font.setBold(run.Bold);
    painter.setFont(font);
    painter.setPen(run.Color);
    painter.drawText(x, baseline, run.Text);
    // The advance is measured with the run's own font, so bold runs push the next run further
    // right than normal ones.
    x += QFontMetrics(font).horizontalAdvance(run.Text);
  }
  painter.restore();
}

}  // namespace qvl
