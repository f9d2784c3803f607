/*
 * Draws two status-bar panels by hand. The progress panel keeps one display kind and its data.
 * Each Show call records them and schedules a repaint, and paintEvent turns the stored state into
 * text through Text() before drawing it. The activity panel repaints only when its busy flag
 * changes: a green circle when idle, or a red circle and a yellow square when busy.
 */
#include "shell/MainStatusBar.h"

#include <QPainter>
#include <algorithm>

#include "shell/StatusTexts.h"

namespace qvl {

namespace {

// Fills the progress bar and colours the word "Changed".
const QColor kNavy(0, 0, 128);
// Room beside a panel's text, inside its frame.
constexpr int kTextRoom = 12;

}  // namespace

TProgressPanel::TProgressPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // As wide as its longest text in this font needs, and never below the usual width.
  const int longest =
      fontMetrics().horizontalAdvance(ProgressText(QStringLiteral("Batch Processing"), 100));
  // Both frame edges are counted, plus kTextRoom: a 130-pixel text in a 1-pixel frame asks for 144
  // pixels, which is used only if it exceeds kProgressPanelWidth.
  setFixedWidth(std::max(kProgressPanelWidth, longest + 2 * frameWidth() + kTextRoom));
}

void TProgressPanel::ShowNothing() {
  kind_ = TKind::Nothing;
  update();
}

void TProgressPanel::ShowProgress(const QString& stage, int percent) {
  kind_ = TKind::Progress;
  stage_ = stage;
  percent_ = percent;
  update();
}

void TProgressPanel::ShowState(bool changed) {
  kind_ = TKind::State;
  changed_ = changed;
  update();
}

// The Nothing kind falls to the default branch and gives an empty string, so only the frame is
// drawn.
QString TProgressPanel::Text() const {
  switch (kind_) {
    case TKind::Progress:
      return ProgressText(stage_, percent_);
    case TKind::State:
      return changed_ ? QStringLiteral("Changed") : QStringLiteral("Done.");
    default:
      return {};
  }
}

void TProgressPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect area = contentsRect();
  const QString text = Text();
  if (kind_ == TKind::Progress) {
    // The text is white over the bar and black beside it.
    const QRect bar(area.left(), area.top(), area.width() * percent_ / 100, area.height());
    painter.fillRect(bar, kNavy);
    painter.setPen(Qt::black);
    // The same text is drawn twice under complementary clips, first black right of the bar and
    // then white inside it, so a letter crossing the bar's edge is split between the two colours.
    painter.setClipRect(area.adjusted(bar.width(), 0, 0, 0));
    painter.drawText(area, Qt::AlignCenter, text);
    painter.setPen(Qt::white);
    painter.setClipRect(bar);
    painter.drawText(area, Qt::AlignCenter, text);
  } else if (kind_ == TKind::State) {
    // "Changed" is navy, while "Done." uses the palette's normal text colour.
    painter.setPen(changed_ ? kNavy : palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignCenter, text);
  }
}

TActivityPanel::TActivityPanel(QWidget* parent) : QWidget(parent) {
  setFixedWidth(kActivityPanelWidth);
}

void TActivityPanel::SetBusy(bool busy) {
  // Setting the same value again skips the repaint.
  if (busy_ == busy) return;
  busy_ = busy;
  update();
}

void TActivityPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The symbol is at most 12 pixels and shrinks on short panels: height 14 gives size 10 at y 2.
  const int size = std::min(12, height() - 4);
  const int y = (height() - size) / 2;
  painter.setPen(Qt::darkGray);
  painter.setBrush(busy_ ? QColor(220, 60, 40) : QColor(60, 170, 60));
  painter.drawEllipse(4, y, size, size);
  if (busy_) {
    painter.setBrush(QColor(240, 200, 40));
    // The circle ends at 4 + size, so the square starts 6 pixels to its right.
    painter.drawRect(10 + size, y, size, size);
  }
}

}  // namespace qvl
