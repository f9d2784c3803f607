/*
 * Runs the batch progress window. The constructor builds the labels, bars and layout and leaves an
 * empty band kAreaHeight tall for the animation area. It then renders a background holding two
 * folders and the logo. UpdateProgress runs on each progress event: it refreshes the labels and
 * bars, starts a thumbnail flight when a file loads and stamps the thumbnail into the background
 * while it saves. When the window is visible and not minimized, it also redraws the current frame,
 * which paintEvent copies just under the name labels. closeEvent asks once whether to stop an
 * unfinished run, and the window only closes once the run has finished.
 */
#include "shell/BatchProgressForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "batch/BatchProcess.h"
#include "shell/MessageBoxes.h"
#include "shell/QtConversions.h"

namespace qvl {

namespace {

// Both folder pictures are 40 by 30; they are placed at y = 61 + 3 - 30 = 34 in the 61-pixel area,
// so their last three rows fall below it.
constexpr int kFolderWidth = 40;
constexpr int kFolderHeight = 30;
constexpr char kTerminateQuestion[] = "Terminate batch processing ?";
const QColor kFolderColour(222, 178, 70);
const QColor kFolderEdge(150, 110, 30);

// A folder seen from the front: its back with the tab, or (cover) only the front flap, which
// is drawn again over the pictures that landed in it.
QImage DrawFolder(bool cover) {
  // The transparent premultiplied ground lets only the painted folder cover what lies beneath it
  // when the picture is drawn.
  QImage picture(kFolderWidth, kFolderHeight, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kFolderEdge, 1));
  // The half-pixel coordinates put the 1-pixel antialiased pen on pixel centres; the tab runs from
  // x 1.5 to 14.5 and slopes down to the full-width top edge at x 18.5.
  if (!cover) {
    QPainterPath back;
    back.moveTo(1.5, 4.5);
    back.lineTo(14.5, 4.5);
    back.lineTo(18.5, 8.5);
    back.lineTo(kFolderWidth - 1.5, 8.5);
    back.lineTo(kFolderWidth - 1.5, kFolderHeight - 1.5);
    back.lineTo(1.5, kFolderHeight - 1.5);
    back.closeSubpath();
    // darker(115) divides the folder colour's brightness by 1.15 so the back reads behind the
    // front flap.
    painter.setBrush(kFolderColour.darker(115));
    painter.drawPath(back);
  }
  painter.setBrush(kFolderColour);
  // The front flap covers y 14.5 to 28.5 and is the same in both variants, so the cover drawn
  // alone matches the folder's front exactly.
  painter.drawRoundedRect(QRectF(1.5, 14.5, kFolderWidth - 3, kFolderHeight - 16), 2, 2);
  return picture;
}

// The program's name on a transparent ground, centred at the top of the area.
QImage DrawLogo(const QFont& font) {
  QFont big = font;
  // The title is drawn 1.6 times the window font in bold, e.g. 14.4 pt from a 9 pt font; the image
  // gets 4 by 2 pixels beyond the measured text.
  big.setPointSizeF(font.pointSizeF() * 1.6);
  big.setBold(true);
  const QString title = QString::fromLatin1(kProgramTitle);
  const QSize size = QFontMetrics(big).size(Qt::TextSingleLine, title) + QSize(4, 2);
  QImage logo(size, QImage::Format_ARGB32_Premultiplied);
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  painter.setFont(big);
  painter.setPen(QColor(70, 70, 90));
  painter.drawText(logo.rect(), Qt::AlignCenter, title);
  return logo;
}

QLabel* MakeLabel(QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new QLabel(parent);
  // Vertical centring is always added, and plain text makes file names show as typed rather than
  // as markup.
  label->setAlignment(alignment | Qt::AlignVCenter);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

TBatchProgressForm::TBatchProgressForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      flight_(kAreaWidth, kAreaHeight, kFolderHeight),
      random_(std::random_device{}()) {
  setObjectName(QStringLiteral("BatchProgressForm"));
  setWindowTitle(QStringLiteral("Batch Processing..."));
  // With this attribute Qt deletes the form when it closes, so no pointer to it may be used
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);

  SrcDirLabel = MakeLabel(this);
  SrcNameLabel = MakeLabel(this);
  DstDirLabel = MakeLabel(this, Qt::AlignRight);
  DstNameLabel = MakeLabel(this, Qt::AlignRight);
  // Each folder label gets at least 333 / 2 - 20 = 146 pixels.
  for (QLabel* label : {SrcDirLabel, DstDirLabel}) label->setMinimumWidth(kAreaWidth / 2 - 20);
  for (QLabel* label : {SrcNameLabel, DstNameLabel}) {
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
  }
  StageLabel = MakeLabel(this);
  ElapsedLabel = MakeLabel(this);
  EstimatedLabel = MakeLabel(this);
  ProcessedLabel = MakeLabel(this);
  ElapsedLabel->setText(QStringLiteral("0"));
  EstimatedLabel->setText(QStringLiteral("?"));
  FileBar = new QProgressBar(this);
  RunBar = new QProgressBar(this);
  for (QProgressBar* bar : {FileBar, RunBar}) {
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(14);
  }
  StopBtn = new QPushButton(QStringLiteral("Stop"), this);
  // Stop goes through close(), so it meets the same one-time question in closeEvent as the title
  // bar's close button.
  connect(StopBtn, &QPushButton::clicked, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  auto* paths = new QGridLayout;
  paths->addWidget(SrcDirLabel, 0, 0);
  paths->addWidget(SrcNameLabel, 1, 0);
  // An empty centred cell sits above the arrow; stretching only columns 0 and 2 shares spare width
  // between source and result and keeps the arrow in the middle.
  paths->addWidget(MakeLabel(this, Qt::AlignCenter), 0, 1);
  auto* arrow = MakeLabel(this, Qt::AlignCenter);
  arrow->setText(QStringLiteral("-->"));
  paths->addWidget(arrow, 1, 1);
  paths->addWidget(DstDirLabel, 0, 2);
  paths->addWidget(DstNameLabel, 1, 2);
  paths->setColumnStretch(0, 1);
  paths->setColumnStretch(2, 1);
  layout->addLayout(paths);
  // The drawing area is painted in paintEvent into the space this keeps free.
  layout->addSpacing(kAreaHeight + 8);
  layout->addWidget(StageLabel);
  layout->addWidget(FileBar);
  layout->addWidget(RunBar);
  auto* figures = new QGridLayout;
  const auto caption = [this](const char* text) {
    auto* label = MakeLabel(this);
    label->setText(QString::fromLatin1(text));
    label->setMinimumWidth(label->sizeHint().width());
    return label;
  };
  figures->addWidget(caption("Elapsed time:"), 0, 0);
  figures->addWidget(ElapsedLabel, 0, 1);
  figures->addWidget(caption("Estimated time:"), 1, 0);
  figures->addWidget(EstimatedLabel, 1, 1);
  figures->addWidget(caption("Processed:"), 2, 0);
  figures->addWidget(ProcessedLabel, 2, 1);
  figures->setColumnStretch(1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(figures, 1);
  bottom->addWidget(StopBtn, 0, Qt::AlignBottom);
  layout->addLayout(bottom);
  // The window is at least 333 + 140 = 473 pixels wide, wider than the drawing area.
  setMinimumWidth(kAreaWidth + 140);

  MakeBackground();
  // frame_ starts as the background, so a paint before any progress already shows the folders and
  // logo.
  frame_ = background_;
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TBatchProgressForm::MakeBackground() {
  folder_ = DrawFolder(false);
  folderCover_ = DrawFolder(true);
  logo_ = DrawLogo(font());
  background_ = QImage(kAreaWidth, kAreaHeight, QImage::Format_RGB32);
  background_.fill(palette().color(QPalette::Window));
  QPainter painter(&background_);
  // The source folder sits at x 0 and the result folder at 333 - 40 - 4 = 289; the logo is centred
  // at the top.
  const int y = kAreaHeight + 3 - kFolderHeight;
  painter.drawImage(0, y, folder_);
  painter.drawImage(kAreaWidth - kFolderWidth - 4, y, folder_);
  painter.drawImage((kAreaWidth - logo_.width()) / 2, 0, logo_);
}

QRect TBatchProgressForm::AreaRect() const {
  const QRect above = SrcNameLabel->geometry().united(DstNameLabel->geometry());
  // The area is centred across the window and starts 5 pixels under the lower name label, inside
  // the spacing the layout keeps free; it is computed on each call, so it follows resizing.
  return {(width() - kAreaWidth) / 2, above.bottom() + 5, kAreaWidth, kAreaHeight};
}

void TBatchProgressForm::UpdateProgress(TBatchProcess& run) {
  const TBatchProgress progress = run.Progress();
  FileBar->setValue(progress.StagePercent);
  RunBar->setValue(progress.OverallPercent);
  const bool shown = isVisible() && !isMinimized();
  if (progress.Stage == kStageLoading) {
    SrcDirLabel->setText(ToQString(progress.SrcDir));
    SrcNameLabel->setText(ToQString(progress.SrcName));
    DstDirLabel->setText(ToQString(progress.DstDir));
    DstNameLabel->setText(ToQString(progress.DstName));
    // While a file loads it is not yet counted as done (CurrentIndex - 1); once it is being saved
    // it is (CurrentIndex).
    ProcessedLabel->setText(
        ToQString(FilesDoneText(progress.CurrentIndex - 1, progress.FileCount)));
    // The animation is skipped while the window is hidden or minimized, but the labels and bars
    // still change.
    if (shown) flight_.Start(random_);
  }
  if (progress.Stage == kStageSaving && progress.StagePercent < 100) {
    ProcessedLabel->setText(ToQString(FilesDoneText(progress.CurrentIndex, progress.FileCount)));
    EstimatedLabel->setText(ToQString(BatchTimeText(progress.EstimatedSec)));
    // Landing draws the thumbnail into the background, so it stays in the result folder in every
    // later frame.
    if (shown) LandThumbnail(run);
  }
  StageLabel->setText(ToQString(BatchStageText(progress.Stage, progress.StagePercent)));
  ElapsedLabel->setText(ToQString(BatchTimeText(progress.ElapsedSec)));
  if (shown) DrawFrame(run, progress.FileFraction);
}

void TBatchProgressForm::DrawFrame(TBatchProcess& run, double fraction) {
  const TRect thumb = run.ThumbRect();
  const TThumbnailFlight::TOffset offset = flight_.Frame(fraction, thumb.Bottom, random_);
  // Each frame starts again from the background, which erases the thumbnail's previous position.
  frame_ = background_;
  QPainter painter(&frame_);
  const QImage thumbnail = BitmapToImage(run.Thumbnail());
  const QRect source(thumb.Left, thumb.Top, thumb.Width(), thumb.Height());
  // Only the ThumbRect part of the thumbnail is drawn, moved by the flight's current offset.
  painter.drawImage(source.topLeft() + QPoint(offset.U, offset.V), thumbnail, source);
  // The logo stays over a picture flying under it, which shows through its open ground.
  painter.drawImage((kAreaWidth - logo_.width()) / 2, 0, logo_);
  const int y = kAreaHeight + 3 - kFolderHeight;
  painter.drawImage(0, y, folder_);
  // The result folder gets only its cover, drawn over the thumbnail, so the picture looks as if it
  // drops behind the front flap.
  painter.drawImage(kAreaWidth - kFolderWidth - 4, y, folderCover_);
  painter.end();
  // repaint paints the area at once within this call, not on a later event pass.
  repaint(AreaRect());
}

void TBatchProgressForm::LandThumbnail(TBatchProcess& run) {
  const TRect thumb = run.ThumbRect();
  const TThumbnailFlight::TOffset landing = flight_.Landing();
  QPainter painter(&background_);
  const QRect source(thumb.Left, thumb.Top, thumb.Width(), thumb.Height());
  painter.drawImage(source.topLeft() + QPoint(landing.U, landing.V), BitmapToImage(run.Thumbnail()),
                    source);
}

void TBatchProgressForm::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  painter.drawImage(AreaRect().topLeft(), frame_);
}

void TBatchProgressForm::closeEvent(QCloseEvent* event) {
  // Without a run, or once it has finished, the window closes freely.
  if (run_ == nullptr || run_->Finished()) {
    event->accept();
    return;
  }
  if (!asked_) {
    // asked_ is set before the question, so the user is asked only once, even if the answer was
    // No; every later close is then ignored until the run finishes.
    asked_ = true;
    const auto answer = QMessageBox::question(this, QString::fromLatin1(kProgramTitle),
                                              QString::fromLatin1(kTerminateQuestion),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
      run_->RequestStop();
      stopRequested_ = true;
      StopBtn->setEnabled(false);
    }
  }
  if (run_->Finished()) {
    event->accept();
  } else {
    // After a Yes the window stays open until the run has stopped; a close that comes after the
    // run has finished is accepted.
    event->ignore();
  }
}

}  // namespace qvl
