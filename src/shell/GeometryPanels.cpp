/*
 * Builds the correction toolbar's rotate, crop and red-eye panels; the last two edit whichever
 * image window SetForm gives them, held through a QPointer. The crop panel writes the user's
 * choices into the window's crop state, repaints the frame and refills its controls with Fill,
 * which the frame's Changed callback also calls. The red-eye panel pairs a mirrored radius slider
 * with a preview widget. The preview paints the enlarged preview box with its marks and reports
 * clicks as picture coordinates, which the panel adds as marks. Each handler first checks that a
 * window is set and its tool is active.
 */
#include "shell/GeometryPanels.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include "shell/EnhScrollBox.h"

namespace qvl {

namespace {

// Kept in the units box's order, so a box index is the unit number handed to SetCropUnits.
constexpr const char* kUnitNames[] = {"pixels", "inches", "cm", "mm"};
// The slider is mirrored: its highest position gives the smallest radius and its lowest the
// largest; SetRadius and Radius both subtract from this sum, so each undoes the other.
constexpr int kSliderTop = kRedEyeMaxRadius + kRedEyeMinRadius;  // position p gives 24 - p

}  // namespace

// --- Rotate panel ---

TRotatePanel::TRotatePanel(QAction* clockwise, QAction* counterClockwise, QAction* half,
                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("RotatePanel"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  for (QAction* turn : {counterClockwise, clockwise, half}) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(turn);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    // Every button is at least as wide as the longest caption plus a margin, so buttons with
    // shorter captions keep the same width.
    button->setMinimumWidth(
        button->fontMetrics().horizontalAdvance(QStringLiteral("Counter-clockwise")) + 12);
    layout->addWidget(button, 0, Qt::AlignTop);
  }
  layout->addStretch(1);
}

// --- Crop panel ---

TCropPanel::TCropPanel(QWidget* parent)
    : QWidget(parent),
      AspectBox(new QComboBox(this)),
      UnitsBox(new QComboBox(this)),
      WidthEdit(new QLineEdit(this)),
      HeightEdit(new QLineEdit(this)) {
  setObjectName(QStringLiteral("CropPanel"));
  for (int i = 0; i < kCropAspectCount; ++i)
    AspectBox->addItem(QString::fromLatin1(CropAspectName(i)));
  for (const char* unit : kUnitNames) UnitsBox->addItem(QString::fromLatin1(unit));
  AspectBox->setStatusTip(QStringLiteral("Fixes the proportions of the crop frame"));
  UnitsBox->setStatusTip(QStringLiteral("The unit of the width and height"));
  WidthEdit->setStatusTip(QStringLiteral("The width of the crop frame"));
  HeightEdit->setStatusTip(QStringLiteral("The height of the crop frame"));
  for (QLineEdit* edit : {WidthEdit, HeightEdit}) edit->setMaximumWidth(90);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->addWidget(new QLabel(QStringLiteral("Proportions:"), this), 0, 0);
  layout->addWidget(AspectBox, 0, 1, 1, 3);
  layout->addWidget(new QLabel(QStringLiteral("Width:"), this), 1, 0);
  layout->addWidget(WidthEdit, 1, 1);
  layout->addWidget(new QLabel(QStringLiteral("Height:"), this), 1, 2);
  layout->addWidget(HeightEdit, 1, 3);
  layout->addWidget(new QLabel(QStringLiteral("Units:"), this), 2, 0);
  layout->addWidget(UnitsBox, 2, 1);
  layout->setColumnStretch(4, 1);  // the fields keep their size on a wide row

  // activated fires only for a choice the user makes, so Fill setting the index with
  // setCurrentIndex does not come back here.
  connect(AspectBox, &QComboBox::activated, this, [this](int index) {
    if (TCropState* state = State()) {
      state->SetCropAspect(index);
      form_->CropFrame().Repaint();
      Fill();
    }
  });
  connect(UnitsBox, &QComboBox::activated, this, [this](int unit) {
    if (TCropState* state = State()) {
      state->SetCropUnits(unit);
      WidthEdit->clear();
      HeightEdit->clear();
      Fill();
    }
  });
  // textEdited fires only for typing, not for the setText in ShowValue, so showing the frame's
  // size does not feed back into the frame.
  connect(WidthEdit, &QLineEdit::textEdited, this, [this] { SizeTyped(WidthEdit, true); });
  connect(HeightEdit, &QLineEdit::textEdited, this, [this] { SizeTyped(HeightEdit, false); });
  for (QLineEdit* edit : {WidthEdit, HeightEdit}) {
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
      // When the user leaves the field or presses Enter, the modified flag is dropped so Fill
      // replaces the typed text with the frame's size.
      edit->setModified(false);
      Fill();
    });
  }
}

TCropState* TCropPanel::State() const {
  return form_ && form_->CropFrame().Active() ? &form_->CropFrame().State() : nullptr;
}

void TCropPanel::SetForm(TImageForm* form) {
  form_ = form;
  WidthEdit->clear();
  HeightEdit->clear();
  if (form_) form_->CropFrame().Changed = [this] { Fill(); };
  Fill();
}

void TCropPanel::SizeTyped(QLineEdit* edit, bool width) {
  TCropState* state = State();
  bool ok = false;
  const double value = edit->text().trimmed().toDouble(&ok);
  // Unreadable, zero or negative text turns red and is not applied; the frame keeps its last size.
  if (state == nullptr || !ok || value <= 0) {
    edit->setStyleSheet(QStringLiteral("color: red"));
    return;
  }
  // The modified flag tells ShowValue, reached through the Fill below, to leave the text as typed
  // while focus stays here.
  edit->setModified(true);
  if (width) {
    state->SetCropWidth(value);
  } else {
    state->SetCropHeight(value);
  }
  form_->CropFrame().Repaint();
  Fill();
}

void TCropPanel::ShowValue(QLineEdit* edit, double value) {
  // State() is non-null here, because Fill, the only caller, returns early otherwise.
  const QString text = QString::fromStdString(State()->DisplayText(value));
  // A value being typed stays as typed, and turns red when the frame took another size.
  if (edit->hasFocus() && edit->isModified()) {
    bool ok = false;
    const double typed = edit->text().trimmed().toDouble(&ok);
    // Both numbers pass through DisplayText before they are compared, so a typed 12 and a frame
    // width of 12.0 match when they display alike; a frame that took another size shows red.
    const bool same = ok && QString::fromStdString(State()->DisplayText(typed)) == text;
    edit->setStyleSheet(same ? QString() : QStringLiteral("color: red"));
    return;
  }
  edit->setStyleSheet(QString());
  edit->setText(text);
}

void TCropPanel::Fill() {
  TCropState* state = State();
  setEnabled(state != nullptr);
  if (state == nullptr) return;
  AspectBox->setCurrentIndex(state->Aspect());
  UnitsBox->setCurrentIndex(state->Units());
  ShowValue(WidthEdit, state->DisplayWidth());
  ShowValue(HeightEdit, state->DisplayHeight());
}

// --- Red-eye preview box ---

TRedEyePreview::TRedEyePreview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RedEyePreview"));
  const int side = TRedEyeTool::kPreviewSide * TRedEyeTool::kPreviewScale;
  setFixedSize(side, side);
  setCursor(Qt::CrossCursor);
  setStatusTip(QStringLiteral("Click the red eye to correct it"));
}

void TRedEyePreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (!form_ || !form_->RedEyes().Active()) return;
  const TRedEyeTool& tool = form_->RedEyes();
  const TRect box = tool.PreviewRect();
  const QRect source(box.Left, box.Top, box.Width(), box.Height());
  // Scaling first makes each picture pixel cover kPreviewScale points; the preview rectangle is
  // drawn at the origin, then the translation lets the marks be drawn at their picture
  // coordinates.
  painter.scale(TRedEyeTool::kPreviewScale, TRedEyeTool::kPreviewScale);
  painter.drawImage(QRect(QPoint(0, 0), source.size()), tool.Picture(), source);
  painter.translate(-box.Left, -box.Top);
  QPen pen(Qt::yellow);
  pen.setCosmetic(true);
  painter.setPen(pen);
  for (const TRedEye& eye : tool.Marks()) {
    // The 0.5 offsets centre the circle on the middle of the eye's pixel and take it out to the
    // outer edge of the ring at distance R.
    painter.drawEllipse(QPointF(eye.X + 0.5, eye.Y + 0.5), eye.R + 0.5, eye.R + 0.5);
  }
}

void TRedEyePreview::mousePressEvent(QMouseEvent* event) {
  if (!form_ || !form_->RedEyes().Active() || event->button() != Qt::LeftButton) return;
  const TRect box = form_->RedEyes().PreviewRect();
  // Each picture pixel covers kPreviewScale x kPreviewScale points of the box.
  const QPoint at = event->position().toPoint();
  // Integer division picks the pixel under the point: with a scale of 4, a click 9 points from the
  // left edge lands in picture column Left + 2.
  emit Clicked(box.Left + at.x() / TRedEyeTool::kPreviewScale,
               box.Top + at.y() / TRedEyeTool::kPreviewScale);
}

// --- Red-eye panel ---

TRedEyePanel::TRedEyePanel(QWidget* parent)
    : QWidget(parent),
      RadiusSlider(new QSlider(Qt::Vertical, this)),
      Preview(new TRedEyePreview(this)) {
  setObjectName(QStringLiteral("RedEyePanel"));
  RadiusSlider->setRange(kRedEyeMinRadius, kRedEyeMaxRadius);
  RadiusSlider->setToolTip(QStringLiteral("Radius"));
  RadiusSlider->setStatusTip(QStringLiteral("The radius of the eye to correct"));
  // Set before valueChanged is connected below, so the starting radius reaches no window and emits
  // no RadiusChanged.
  SetRadius(5);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  auto* sliderColumn = new QVBoxLayout;
  sliderColumn->addWidget(new QLabel(QStringLiteral("Radius:"), this));
  sliderColumn->addWidget(RadiusSlider, 1, Qt::AlignHCenter);
  layout->addLayout(sliderColumn);
  layout->addWidget(Preview);
  auto* side = new QVBoxLayout;
  auto* help = new QLabel(
      QStringLiteral("Press on the picture to move the box,\nthen click each red eye in it."),
      this);
  side->addWidget(help);
  side->addStretch(1);
  layout->addLayout(side);
  layout->addStretch(1);

  connect(Preview, &TRedEyePreview::Clicked, this, [this](int x, int y) {
    if (form_ && form_->RedEyes().AddMark(x, y, Radius())) form_->RefreshStatus();
  });
  connect(RadiusSlider, &QSlider::valueChanged, this, [this] {
    // RadiusChanged is emitted only when the red-eye tool reports that it took the new radius.
    if (form_ && form_->RedEyes().SetRadius(Radius())) emit RadiusChanged(Radius());
  });
}

int TRedEyePanel::Radius() const { return kSliderTop - RadiusSlider->value(); }

void TRedEyePanel::SetRadius(int radius) {
  RadiusSlider->setValue(kSliderTop - std::clamp(radius, kRedEyeMinRadius, kRedEyeMaxRadius));
}

void TRedEyePanel::SetForm(TImageForm* form) {
  form_ = form;
  Preview->SetForm(form);
  if (form_) form_->RedEyes().Changed = [this] { Preview->update(); };
  setEnabled(form_ != nullptr);
}

}  // namespace qvl
