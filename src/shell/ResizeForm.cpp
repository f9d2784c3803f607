/*
 * Implements the resize dialog. The controls only show and edit a resize model, which holds the
 * sizes, unit, purpose, aspect rule, resolution and method. Each user edit goes into the model,
 * and ShowModel then rewrites every control from it, with filling_ set so that the controls'
 * change signals do not feed back. A list of recent requests, read from and written to the
 * settings store when one is given, can load earlier parameters. On OK the model produces the
 * request, which is then warned about, dropped, or added to the recent list.
 */
#include "shell/ResizeForm.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "settings/RecentResizes.h"
#include "shell/MessageBoxes.h"
#include "shell/ResolutionForm.h"

namespace qvl {

namespace {

constexpr char kTooSmall[] =
    "Size value is too small: the minimum value for the width or height is 8 pixels.";
// The slider's upper end; its tooltip calls 256 the smooth result alone.
constexpr int kMaxFidelity = 256;

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// A side's field: free text (whole numbers, or inches with decimals) with up and down buttons
// whose steps the window decides.
class TSideSpin : public QAbstractSpinBox {
 public:
  explicit TSideSpin(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAlignment(Qt::AlignRight);
  }
  QLineEdit* Edit() const { return lineEdit(); }
  // Replaces the box's own stepping: any step count becomes a direction of 1 or -1 and is handed
  // to OnStep, which the window sets; without OnStep the arrows do nothing.
  void stepBy(int steps) override {
    if (OnStep) OnStep(steps > 0 ? 1 : -1);
  }
  std::function<void(int direction)> OnStep;

 protected:
  // Both arrows stay enabled at all times, because the window, not the box, decides the limits.
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

TResizeForm::TResizeForm(int srcW, int srcH, int horzDPI, int vertDPI, bool profileFlag,
                         QSettings* store, QWidget* owner)
    : QDialog(owner),
      model_(srcW, srcH, horzDPI, vertDPI),
      profileFlag_(profileFlag),
      store_(store) {
  setWindowTitle(QStringLiteral("Resize/Resample Image"));
  // Without a store the recent list starts empty and nothing is written on OK.
  if (store_ != nullptr) recent_ = ReadRecentResizes(*store_);

  RecentList = new QListWidget(this);
  auto* recentGroup = new QGroupBox(QStringLiteral("Most recently used parameters"), this);
  auto* recentLayout = new QVBoxLayout(recentGroup);
  recentLayout->addWidget(RecentList);
  // Wide enough for a typical description, which names both sides and the method.
  RecentList->setMinimumWidth(
      RecentList->fontMetrics().horizontalAdvance(
          QStringLiteral("Resized Image Width:1600 pixels Height:1200 pixels {Bicubic HQ VF}")) +
      24);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &TResizeForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* settingsColumn = new QVBoxLayout;
  settingsColumn->addWidget(MakeSizeGroup());
  settingsColumn->addWidget(MakeMethodGroup());
  settingsColumn->addStretch(1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(settingsColumn);
  columns->addWidget(recentGroup, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);

  FillRecentList();
  // Connected after filling, so building the list does not load rows.
  connect(RecentList, &QListWidget::currentRowChanged, this, &TResizeForm::LoadRecent);
  // The newest request when there is one, else "Original options".
  RecentList->setCurrentRow(recent_.empty() ? 0 : 1);
  // setCurrentRow emits currentRowChanged only when the row actually changes, so the row is also
  // loaded here directly; it may therefore be loaded twice with the same values.
  LoadRecent(RecentList->currentRow());
}

QWidget* TResizeForm::MakeSizeGroup() {
  auto* group = new QGroupBox(QStringLiteral("New size"), this);
  PurposeCombo = new QComboBox(group);
  PurposeCombo->addItems({QStringLiteral("Resized Image"), QStringLiteral("Thumbnail")});
  UnitCombo = new QComboBox(group);
  UnitCombo->addItems(
      {QStringLiteral("pixels"), QStringLiteral("percents"), QStringLiteral("inches")});
  TSideSpin* width = MakeSide(true);
  TSideSpin* height = MakeSide(false);
  WidthEdit = width->Edit();
  HeightEdit = height->Edit();
  WidthLabel = new QLabel(QStringLiteral("&Width:"), group);
  WidthLabel->setBuddy(width);
  HeightLabel = new QLabel(QStringLiteral("&Height:"), group);
  HeightLabel->setBuddy(height);
  AspectCheck = new QCheckBox(QStringLiteral("Maintain original aspect ratio of:"), group);
  // Three decimals in a six-character field, so 1.333 shows with a leading space.
  AspectLabel = new QLabel(QString::asprintf("%6.3f", static_cast<double>(model_.Aspect())), group);
  ResolutionLink = new QLabel(group);
  ResolutionLink->setTextFormat(Qt::RichText);
  ResolutionLink->setToolTip(QStringLiteral("Change the resolution the inches are counted in"));

  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("&Purpose:"), group), 0, 0);
  grid->addWidget(PurposeCombo, 0, 1, 1, 2);
  grid->addWidget(WidthLabel, 1, 0);
  grid->addWidget(width, 1, 1);
  grid->addWidget(UnitCombo, 1, 2, 2, 1, Qt::AlignVCenter);
  grid->addWidget(HeightLabel, 2, 0);
  grid->addWidget(height, 2, 1);
  grid->addWidget(ResolutionLink, 3, 1, 1, 2);
  auto* aspectRow = new QHBoxLayout;
  aspectRow->addWidget(AspectCheck);
  aspectRow->addWidget(AspectLabel);
  aspectRow->addStretch(1);
  grid->addLayout(aspectRow, 4, 0, 1, 3);
  // The purpose label was created inline, so it is fetched back from the grid to receive its
  // buddy.
  static_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->setBuddy(PurposeCombo);

  // While ShowModel fills the controls, filling_ makes these handlers ignore the signals that
  // filling causes; without it, each fill would write back into the model and trigger another
  // fill.
  connect(PurposeCombo, &QComboBox::currentIndexChanged, this, [this](int purpose) {
    if (filling_) return;
    model_.SetPurpose(purpose);
    ShowModel();
  });
  connect(UnitCombo, &QComboBox::currentIndexChanged, this, [this](int unit) {
    if (filling_) return;
    model_.SetUnit(unit);
    ShowModel();
  });
  connect(AspectCheck, &QCheckBox::toggled, this, [this](bool keep) {
    if (filling_) return;
    model_.SetKeepAspect(keep);
    ShowModel();
  });
  connect(ResolutionLink, &QLabel::linkActivated, this, [this] { EditResolution(); });
  return group;
}

QWidget* TResizeForm::MakeMethodGroup() {
  auto* group = new QGroupBox(QStringLiteral("Interpolation method"), this);
  MethodCombo = new QComboBox(group);
  for (const TResizeMethodItem& item : ResizeMethodItems()) {
    // Each item carries its method number as data, so the model's Method is matched by that data
    // and not by row.
    MethodCombo->addItem(QString::fromLatin1(item.Text), item.Method);
  }
  FidelitySlider = new QSlider(Qt::Horizontal, group);
  FidelitySlider->setRange(0, kMaxFidelity);
  FidelitySlider->setPageStep(16);
  FidelitySlider->setToolTip(
      QStringLiteral("Blends the smooth result with the nearest source pixels (256: smooth only)"));
  fidelityValue_ = new QLabel(group);
  fidelityValue_->setMinimumWidth(
      fidelityValue_->fontMetrics().horizontalAdvance(QStringLiteral("2560")));
  auto* fidelityRow = new QHBoxLayout;
  fidelityRow->addWidget(FidelitySlider, 1);
  fidelityRow->addWidget(fidelityValue_);
  auto* layout = new QFormLayout(group);
  layout->addRow(MethodCombo);
  layout->addRow(QStringLiteral("Fidelity Level"), fidelityRow);

  connect(MethodCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (filling_) return;
    model_.Method = MethodCombo->itemData(index).toInt();
    ShowModel();
  });
  connect(FidelitySlider, &QSlider::valueChanged, this, [this](int value) {
    fidelityValue_->setText(QString::number(value));
    // The label follows the slider even while filling, but only moves made by the user reach the
    // model.
    if (!filling_) model_.Fidelity = value;
  });
  return group;
}

TSideSpin* TResizeForm::MakeSide(bool width) {
  auto* side = new TSideSpin(this);
  side->setMinimumWidth(side->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 40);
  // The arrows and the typed text of both fields go through the window, tagged with the side they
  // belong to.
  side->OnStep = [this, width](int direction) { StepSide(width, direction); };
  connect(side->Edit(), &QLineEdit::textEdited, this,
          [this, width](const QString& text) { SideEdited(width, text); });
  return side;
}

void TResizeForm::FillRecentList() {
  RecentList->clear();
  RecentList->addItem(QStringLiteral("Original options"));
  // Newest first: recent_ keeps its newest request at the end, and row 0 is taken by "Original
  // options".
  for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
    RecentList->addItem(DescribeResize(*it));
  }
}

void TResizeForm::LoadRecent(int row) {
  if (row < 0) return;
  // Row r above 0 maps to recent_[size - r]: with three stored requests, row 1 is index 2 and row
  // 3 is index 0; a row past the end loads the original options.
  if (row == 0 || static_cast<std::size_t>(row) > recent_.size()) {
    model_.LoadOriginal();
  } else {
    model_.LoadStored(recent_[recent_.size() - static_cast<std::size_t>(row)]);
  }
  ShowModel();
}

void TResizeForm::SideEdited(bool width, const QString& text) {
  QLineEdit* edit = width ? WidthEdit : HeightEdit;
  const std::string clean = CleanSideText(text.toStdString(), model_.Unit());
  // When cleaning changed the text, the field is rewritten and the cursor moves back by the number
  // of characters dropped: four characters cleaned to three move a cursor at 3 to 2.
  if (FromStd(clean) != text) {
    const int cursor = edit->cursorPosition() - static_cast<int>(text.size() - clean.size());
    edit->setText(FromStd(clean));
    // The position is floored at 0 in case more characters were dropped than lay before the
    // cursor.
    edit->setCursorPosition(std::max(cursor, 0));
  }
  if (width) {
    model_.SetWidthText(clean);
  } else {
    model_.SetHeightText(clean);
  }
  ShowModel();
}

void TResizeForm::StepSide(bool width, int direction) {
  const std::string& text = width ? model_.WidthText() : model_.HeightText();
  // The step works on the model's text, not the field's, and the result reaches the field through
  // ShowModel.
  const std::string stepped = StepSideText(text, model_.Unit(), direction);
  if (width) {
    model_.SetWidthText(stepped);
  } else {
    model_.SetHeightText(stepped);
  }
  ShowModel();
}

void TResizeForm::EditResolution() {
  TResolutionForm window(model_.HorzDPI(), model_.VertDPI(), profileFlag_, this);
  if (window.exec() != QDialog::Accepted) return;
  model_.SetResolution(window.HorzDPI(), window.VertDPI());
  // The profile flag is kept in the dialog for the caller; it is not part of the model.
  profileFlag_ = window.ProfileFlag();
  ShowModel();
}

// Writes every control from the model; the controls' own events are ignored meanwhile, and
// a field the user is typing in keeps its cursor.
void TResizeForm::ShowModel() {
  filling_ = true;
  PurposeCombo->setCurrentIndex(model_.Purpose());
  UnitCombo->setCurrentIndex(model_.Unit());
  // The unit and the aspect check are disabled whenever the model does not leave the units free.
  UnitCombo->setEnabled(model_.UnitsFree());
  AspectCheck->setChecked(model_.KeepAspect());
  AspectCheck->setEnabled(model_.UnitsFree());
  for (auto [edit, text] :
       {std::pair{WidthEdit, &model_.WidthText()}, std::pair{HeightEdit, &model_.HeightText()}}) {
    // Only a text that differs is written, so a field the model leaves as typed keeps its cursor.
    if (edit->text() != FromStd(*text)) edit->setText(FromStd(*text));
  }
  const TMasterSide master = model_.MasterSide();
  // The side or sides the model treats as master are shown underlined.
  for (auto [label, underlined] :
       {std::pair{WidthLabel, master == kMasterWidth || master == kMasterBoth},
        std::pair{HeightLabel, master == kMasterHeight || master == kMasterBoth}}) {
    QFont font = label->font();
    font.setUnderline(underlined);
    label->setFont(font);
  }
  // Equal densities are shown once, as in "*at 300 DPI", and unequal ones as "*at 300/200 DPI";
  // the line is visible only for inches, and its link opens the resolution window.
  const QString dpi = model_.HorzDPI() == model_.VertDPI()
                          ? QString::asprintf("*at %d DPI", model_.HorzDPI())
                          : QString::asprintf("*at %d/%d DPI", model_.HorzDPI(), model_.VertDPI());
  ResolutionLink->setText(QStringLiteral("<a href=\"dpi\">%1</a>").arg(dpi));
  ResolutionLink->setVisible(model_.Unit() == kUnitInches);
  // A method that is not in the list falls back to the first item, because findData then gives -1.
  MethodCombo->setCurrentIndex(std::max(MethodCombo->findData(model_.Method), 0));
  FidelitySlider->setValue(model_.Fidelity);
  fidelityValue_->setText(QString::number(model_.Fidelity));
  // The fidelity controls are enabled only for the bicubic HQ method.
  const bool fidelity = model_.Method == kMethodBicubicHQ;
  FidelitySlider->setEnabled(fidelity);
  fidelityValue_->setEnabled(fidelity);
  filling_ = false;
}

void TResizeForm::accept() {
  // A size that is too small keeps the dialog open with a warning; an unchanged result closes it
  // as cancelled, so the caller sees a rejection and nothing is stored.
  switch (model_.Finish(request_)) {
    case TResizeOutcome::TooSmall:
      ShowWarning(this, QString::fromLatin1(kTooSmall));
      return;
    case TResizeOutcome::Unchanged:
      reject();
      return;
    case TResizeOutcome::Request:
      break;
  }
  // Only an actual request enters the recent list, and the list is written back to the store
  // before the dialog closes.
  AddRecentResize(recent_, request_);
  if (store_ != nullptr) WriteRecentResizes(*store_, recent_);
  QDialog::accept();
}

}  // namespace qvl
