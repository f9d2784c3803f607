/*
 * Builds and drives the two compression panels of the main window. One panel holds the base and
 * selected-area level sliders, the target row and a shared equaliser. The other holds the
 * prefilter rows. Each panel has a Base/Selected tab bar. Every control handler funnels through
 * Apply, which writes the value into the image of the form that `active_` returns and marks that
 * form changed. Fill works the other way, copying the image into the controls while `filling_` is
 * set, so the handlers those controls fire store values without counting them as user changes or
 * dragging tied partners along. The equaliser and prefilter rows show only the current tab's area,
 * so a tab change refills them, while each area keeps its own level sliders in a stacked widget.
 */
#include "shell/CompressionPanels.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <cmath>

#include "engine/ComprPanelRules.h"
#include "engine/JPEGImage.h"
#include "shell/CommandIcons.h"
#include "shell/ImageForm.h"
#include "shell/LevelControl.h"
#include "shell/PanelTabs.h"

namespace qvl {

namespace {

// Level sliders run 1..100 from 50, equaliser bands 0..100 with 50 as the middle position,
// prefilter strength 0..100 from 50, and radius 1..9 from 5.
constexpr int kLevelMin = 1, kLevelMax = 100, kLevelInitial = 50;
constexpr int kBandMin = 0, kBandMax = 100, kBandCentre = 50;
constexpr int kStrengthMax = 100, kStrengthInitial = 50;
constexpr int kRadiusMin = 1, kRadiusMax = 9, kRadiusInitial = 5;
// Matches the validator's upper bound of 9999 on the target field, so every accepted value fits in
// four characters.
constexpr int kTargetDigits = 4;

// Entry i belongs to prefilter number i + 1, since number 0 means no prefilter; kFilterIcons must
// keep the same order.
const char* const kFilterNames[kPrefilterButtons] = {
    "Unsharp Masking", "Luma Equalizing", "Noise Removing", "Range Equalizing", "Smoothing"};
const char* const kFilterIcons[kPrefilterButtons] = {
    "qvl-prefilter-unsharp", "qvl-prefilter-luma-equalize", "qvl-prefilter-noise",
    "qvl-prefilter-range-equalize", "qvl-prefilter-smooth"};
constexpr char kTieIcon[] = "qvl-levels-tie";
constexpr char kResetIcon[] = "qvl-reset";

// A panel button with a raised frame, so that it reads as a button; it shows the picture named
// `icon`, or its text where it has none.
QToolButton* MakeButton(const QString& text, const char* icon, const QString& hint, QWidget* parent,
                        bool checkable = false) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setIcon(CommandIcon(QString::fromLatin1(icon)));
  // The hint splits at '|': the part before the first bar becomes the tooltip and the rest the
  // status tip, so "More|Shows the equalizer..." gives the tooltip "More"; a hint without a bar
  // leaves the status tip empty.
  button->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  button->setStatusTip(hint.section(QLatin1Char('|'), 1));
  button->setCheckable(checkable);
  return button;
}

// The button that shows or hides panels, with the style's arrow pointing the way they go.
QToolButton* MakeArrowButton(Qt::ArrowType arrow, const QString& hint, QWidget* parent) {
  QToolButton* button = MakeButton(QString(), "", hint, parent);
  button->setArrowType(arrow);
  return button;
}

// The bar starts on the west edge because both panel layouts start left to right; PlaceTabs turns
// it north when a layout flips to top to bottom. Index 0 is kTabBase and index 1 is kTabSelected.
QTabBar* MakeAreaTabs(QWidget* parent) {
  auto* tabs = new QTabBar(parent);
  tabs->addTab(QStringLiteral("Base"));
  tabs->addTab(QStringLiteral("Selected"));
  tabs->setShape(QTabBar::RoundedWest);
  tabs->setExpanding(false);
  return tabs;
}

}  // namespace

// Order matters here: the base panel must exist before the hold button is inserted into its target
// row, and BuildPrefilterPanel must create PrefiltTabControl before its signal is connected below.
TCompressionPanels::TCompressionPanels(TActiveImage active, QAction* holdTargetAction,
                                       QWidget* parent)
    : QObject(parent),
      active_(std::move(active)),
      comprPanel_(new QWidget(parent)),
      prefiltPanel_(new QWidget(parent)) {
  comprPanel_->setObjectName(QStringLiteral("ComprPanel"));
  prefiltPanel_->setObjectName(QStringLiteral("PrefiltPanel"));
  ComprTabControl = MakeAreaTabs(comprPanel_);
  areaStack_ = new QStackedWidget(comprPanel_);
  basePanel_ = BuildBasePanel();
  selectedPanel_ = BuildSelectedPanel();
  // Stack index 0 is the base panel and index 1 the selected panel; TabChanged relies on this
  // order.
  areaStack_->addWidget(basePanel_);
  areaStack_->addWidget(selectedPanel_);
  equalizerPanel_ = BuildEqualizerPanel();
  ShowMoreBtn = MakeArrowButton(
      Qt::RightArrow, QStringLiteral("More|Shows the equalizer and the selected-area panels"),
      comprPanel_);
  ShowLessBtn = MakeArrowButton(
      Qt::LeftArrow, QStringLiteral("Less|Hides the equalizer and the selected-area panels"),
      comprPanel_);
  auto* arrows = new QVBoxLayout;
  arrows->addWidget(ShowMoreBtn);
  arrows->addWidget(ShowLessBtn);
  arrows->addStretch();

  comprLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, comprPanel_);
  comprLayout_->setContentsMargins(2, 2, 2, 2);
  comprLayout_->addWidget(ComprTabControl);
  auto* body = new QHBoxLayout;
  // The area panel and the equaliser share spare width 3:2; the arrow column takes none.
  body->addWidget(areaStack_, 3);
  body->addWidget(equalizerPanel_, 2);
  body->addLayout(arrows);
  comprLayout_->addLayout(body, 1);

  auto* holdButton = new QToolButton(basePanel_);
  holdButton->setDefaultAction(holdTargetAction);
  holdButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Finds the row by the object name set in BuildBasePanel; if that name changes, findChild
  // returns null here. Index 0 puts the hold button before the "1:" label.
  basePanel_->findChild<QHBoxLayout*>(QStringLiteral("TargetRow"))->insertWidget(0, holdButton);

  BuildPrefilterPanel(prefiltPanel_);

  // Both tab bars drive the same handler, which keeps them on one index.
  connect(ComprTabControl, &QTabBar::currentChanged, this, &TCompressionPanels::TabChanged);
  connect(PrefiltTabControl, &QTabBar::currentChanged, this, &TCompressionPanels::TabChanged);
  // More reveals one step at a time: first the equaliser, then the tabs once the equaliser is
  // already shown.
  connect(ShowMoreBtn, &QToolButton::clicked, this, [this] {
    if (!EqualizerVisible()) {
      SetEqualizerVisible(true);
    } else {
      SetTabsVisible(true);
    }
  });
  // Less undoes the steps in reverse order, hiding the tabs first and the equaliser after them.
  connect(ShowLessBtn, &QToolButton::clicked, this, [this] {
    if (TabsVisible()) {
      SetTabsVisible(false);
    } else {
      SetEqualizerVisible(false);
    }
  });
  // Resizes of either panel reach eventFilter, which moves that panel's tab bar between the side
  // and the top.
  comprPanel_->installEventFilter(this);
  prefiltPanel_->installEventFilter(this);
  // Sets the initial enabled state; with no active image every panel is disabled.
  EnablePanels(true);
}

QWidget* TCompressionPanels::BuildBasePanel() {
  auto* panel = new QWidget(comprPanel_);
  LumTrackBar = new TLevelControl(QStringLiteral("Luma"), kLevelMin, kLevelMax, kLevelInitial,
                                  Qt::Horizontal, panel);
  ChromTrackBar = new TLevelControl(QStringLiteral("Chroma"), kLevelMin, kLevelMax, kLevelInitial,
                                    Qt::Horizontal, panel);
  LumTrackBar->setStatusTip(
      QStringLiteral("Compression level of the brightness (luma): higher compresses more"));
  ChromTrackBar->setStatusTip(
      QStringLiteral("Compression level of the colours (chroma): higher compresses more"));
  TieBtn = MakeButton(QStringLiteral("Tie"), kTieIcon,
                      QStringLiteral("Tie levels|Moves the luma and chroma levels together"), panel,
                      true);
  ComprResetBtn = MakeButton(QStringLiteral("R"), kResetIcon,
                             QStringLiteral("Reset|Resets the levels to their defaults"), panel);

  // FillTarget replaces this initial text with the active image's target value.
  TargetEdit = new QLineEdit(QStringLiteral("100"), panel);
  TargetEdit->setMaxLength(kTargetDigits);
  TargetEdit->setMaximumWidth(60);
  TargetEdit->setValidator(new QIntValidator(0, 9999, TargetEdit));
  QFont bold = TargetEdit->font();
  bold.setBold(true);
  TargetEdit->setFont(bold);
  TargetEdit->setStatusTip(
      QStringLiteral("The target file size, compression ratio or quality score the levels are "
                     "searched for"));
  // At most one of these labels is visible: FillTarget shows "1:" for the ratio kind and "Kbytes"
  // for the size kind.
  TargetRatioLabel = new QLabel(QStringLiteral("1:"), panel);
  TargetUnitLabel = new QLabel(QStringLiteral("Kbytes"), panel);
  TargetUnitCombo = new QComboBox(panel);
  // The item order is the target kind: FillTarget uses TargetKind as the index, and SetTargetUnit
  // clamps indexes to 0..2.
  TargetUnitCombo->addItems({QStringLiteral("File Size"), QStringLiteral("Compression Ratio"),
                             QStringLiteral("Quality Score")});

  auto* levels = new QGridLayout;
  levels->addWidget(LumTrackBar, 0, 0);
  levels->addWidget(ChromTrackBar, 1, 0);
  levels->addWidget(TieBtn, 0, 1);
  levels->addWidget(ComprResetBtn, 1, 1);
  auto* target = new QHBoxLayout;
  // Named so the constructor can find this row and insert the hold button.
  target->setObjectName(QStringLiteral("TargetRow"));
  target->addWidget(TargetRatioLabel);
  target->addWidget(TargetEdit);
  target->addWidget(TargetUnitLabel);
  target->addWidget(TargetUnitCombo);
  target->addStretch();
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(levels);
  layout->addLayout(target);

  ConnectLevels(TArea::Base);
  connect(ComprResetBtn, &QToolButton::clicked, this, [this] { ResetPart(kResetBaseLevels); });
  // textEdited, unlike textChanged, does not fire on FillTarget's setText, so refilling the field
  // never writes back. When editing ends, the field is rewritten from the image, which replaces
  // text that did not parse.
  connect(TargetEdit, &QLineEdit::textEdited, this, &TCompressionPanels::TargetEdited);
  connect(TargetEdit, &QLineEdit::editingFinished, this, [this] { FillTarget(); });
  // activated fires only on a user choice, so FillTarget's setCurrentIndex does not loop back into
  // SetTargetUnit.
  connect(TargetUnitCombo, &QComboBox::activated, this, &TCompressionPanels::SetTargetUnit);
  return panel;
}

QWidget* TCompressionPanels::BuildSelectedPanel() {
  auto* panel = new QWidget(comprPanel_);
  SelLumTrackBar = new TLevelControl(QStringLiteral("Luma"), kLevelMin, kLevelMax, kLevelInitial,
                                     Qt::Horizontal, panel);
  SelChromTrackBar = new TLevelControl(QStringLiteral("Chroma"), kLevelMin, kLevelMax,
                                       kLevelInitial, Qt::Horizontal, panel);
  SelThresholdTrackBar = new TLevelControl(QStringLiteral("Threshold"), kLevelMin, kLevelMax,
                                           kLevelInitial, Qt::Horizontal, panel);
  SelTieBtn = MakeButton(
      QStringLiteral("Tie"), kTieIcon,
      QStringLiteral("Tie levels|Moves the selected areas' luma and chroma levels together"), panel,
      true);
  SelResetBtn =
      MakeButton(QStringLiteral("R"), kResetIcon,
                 QStringLiteral("Reset|Resets the selected areas' levels and threshold"), panel);
  auto* layout = new QGridLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(SelLumTrackBar, 0, 0);
  layout->addWidget(SelChromTrackBar, 1, 0);
  layout->addWidget(SelThresholdTrackBar, 2, 0);
  layout->addWidget(SelTieBtn, 0, 1);
  layout->addWidget(SelResetBtn, 1, 1);
  layout->setRowStretch(3, 1);  // spare height goes below the rows, not into them

  ConnectLevels(TArea::Selected);
  // The threshold belongs to no tie pair, so it writes straight through Apply.
  connect(SelThresholdTrackBar, &TLevelControl::ValueChanged, this, [this](int position) {
    Apply([position](TJPEGImage& image) { return EditThreshold(image, position); });
  });
  connect(SelResetBtn, &QToolButton::clicked, this, [this] { ResetPart(kResetSelLevels); });
  return panel;
}

QWidget* TCompressionPanels::BuildEqualizerPanel() {
  auto* panel = new QWidget(comprPanel_);
  auto* sliders = new QHBoxLayout;
  for (int band = 0; band < kEqualizerBands; ++band) {
    // Only the first and last bands get captions, marking the large-detail and small-detail ends.
    const QString caption = band == 0                     ? QStringLiteral("Large")
                            : band == kEqualizerBands - 1 ? QStringLiteral("Small")
                                                          : QString();
    auto* slider = new TLevelControl(caption, kBandMin, kBandMax, kBandCentre, Qt::Vertical, panel);
    slider->setStatusTip(
        QStringLiteral("Quality of details of this size: up raises, down lowers it"));
    // EqTrackBars holds five sliders, so kEqualizerBands must stay within that size.
    EqTrackBars[static_cast<std::size_t>(band)] = slider;
    sliders->addWidget(slider);
    connect(slider, &TLevelControl::ValueChanged, this,
            [this, band](int position) { EqualizerMoved(band, position); });
  }
  ComprEqResetBtn = MakeButton(QStringLiteral("R"), kResetIcon,
                               QStringLiteral("Reset|Resets the equalizer bands to 0"), panel);
  sliders->addWidget(ComprEqResetBtn, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(sliders);
  // One equaliser serves both tabs, so the reset picks the group of whichever area the tab shows.
  connect(ComprEqResetBtn, &QToolButton::clicked, this, [this] {
    ResetPart(CurrentTab() == kTabSelected ? kResetSelEqualizer : kResetBaseEqualizer);
  });
  return panel;
}

void TCompressionPanels::BuildPrefilterPanel(QWidget* parent) {
  PrefiltTabControl = MakeAreaTabs(parent);
  prefilterRows_ = new QWidget(parent);
  auto* rows = new QGridLayout(prefilterRows_);
  rows->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < kPrefilterButtons; ++i) {
    // Prefilter numbers start at 1 because 0 stands for no active prefilter.
    const int number = i + 1;
    const QString name = QString::fromLatin1(kFilterNames[i]);
    QToolButton* button = MakeButton(
        name, kFilterIcons[i], name + QStringLiteral("|Applies this prefilter before compression"),
        prefilterRows_, true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* slider = new TLevelControl(QString(), 0, kStrengthMax, kStrengthInitial, Qt::Horizontal,
                                     prefilterRows_);
    FilterBtns[static_cast<std::size_t>(i)] = button;
    FilterTrackBars[static_cast<std::size_t>(i)] = slider;
    filterLabels_[static_cast<std::size_t>(i)] = slider->findChild<QLabel*>();
    rows->addWidget(button, i, 0);
    rows->addWidget(slider, i, 1);
    // The button connects to clicked rather than toggled, so the setChecked calls in
    // FillPrefilters cannot reach FilterButtonToggled.
    connect(button, &QToolButton::clicked, this,
            [this, number](bool down) { FilterButtonToggled(number, down); });
    connect(slider, &TLevelControl::ValueChanged, this,
            [this, number](int position) { FilterLevelMoved(number, position); });
  }
  RadiusTrackBar = new TLevelControl(QStringLiteral("Radius"), kRadiusMin, kRadiusMax,
                                     kRadiusInitial, Qt::Horizontal, prefilterRows_);
  // The radius slider spans both columns in the row below the last filter, which is row 5 for five
  // filters.
  rows->addWidget(RadiusTrackBar, kPrefilterButtons, 0, 1, 2);
  PrefiltResetBtn = MakeButton(QStringLiteral("R"), kResetIcon,
                               QStringLiteral("Reset|Turns prefiltering off"), prefilterRows_);
  rows->addWidget(PrefiltResetBtn, 0, 2);
  connect(RadiusTrackBar, &TLevelControl::ValueChanged, this, &TCompressionPanels::RadiusMoved);
  connect(PrefiltResetBtn, &QToolButton::clicked, this, [this] {
    ResetPart(CurrentTab() == kTabSelected ? kResetSelPrefilter : kResetBasePrefilter);
  });
  prefiltLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, parent);
  prefiltLayout_->setContentsMargins(2, 2, 2, 2);
  prefiltLayout_->addWidget(PrefiltTabControl);
  // The rows keep their natural width; a wide window leaves the rest free instead of stretching
  // the sliders.
  prefilterRows_->setMaximumWidth(prefilterRows_->sizeHint().width() * 3 / 2);
  // Stretch 1 lets the rows grow up to their width cap, and the zero-stretch spacer takes whatever
  // width remains.
  prefiltLayout_->addWidget(prefilterRows_, 1);
  prefiltLayout_->addStretch(0);
}

// --- The change pattern ---

bool TCompressionPanels::Apply(const std::function<bool(TJPEGImage&)>& edit) {
  // Returns false only when no form is active; the edit's own result affects just the changed
  // flag. A form with pending changes stays marked even when this edit returns a value to what it
  // was, because the counter is consulted too.
  TImageForm* form = active_();
  if (form == nullptr) return false;
  const bool differs = edit(form->Image());
  if (!filling_) form->MarkChanged(differs || form->ChangeCounter() > 0);
  return true;
}

TCompressionPanels::TAreaLevels TCompressionPanels::AreaLevels(TArea area) const {
  if (area == TArea::Selected) return {SelLumTrackBar, SelChromTrackBar, SelTieBtn};
  return {LumTrackBar, ChromTrackBar, TieBtn};
}

// Returns a reference so callers can both read and store the form's tie flag for either area.
bool& TCompressionPanels::Tie(TImageForm& form, TArea area) {
  return area == TArea::Selected ? form.SelectedTie : form.BaseTie;
}

void TCompressionPanels::ConnectLevels(TArea area) {
  const TAreaLevels levels = AreaLevels(area);
  connect(levels.Luma, &TLevelControl::ValueChanged, this,
          [this, area](int position) { LevelMoved(area, true, position); });
  connect(levels.Chroma, &TLevelControl::ValueChanged, this,
          [this, area](int position) { LevelMoved(area, false, position); });
  connect(levels.Tie, &QToolButton::toggled, this, [this, area](bool on) { TieToggled(area, on); });
}

void TCompressionPanels::LevelMoved(TArea area, bool isLuma, int position) {
  // The edit runs even while filling, so the image holds what the slider shows.
  const bool applied = Apply([isLuma, area, position](TJPEGImage& image) {
    return isLuma ? EditLumaLevel(image, area, position) : EditChromaLevel(image, area, position);
  });
  // While filling, the fill itself brings tied pairs together.
  TImageForm* form = active_();
  // Without an image Apply stored nothing, so no partner is moved; an untied pair moves alone.
  if (!applied || filling_ || form == nullptr || !Tie(*form, area)) return;
  const TAreaLevels levels = AreaLevels(area);
  TLevelControl* partner = isLuma ? levels.Chroma : levels.Luma;
  // A disabled partner keeps its own value, so a tied pair can differ while one side is off.
  if (partner->isEnabled()) partner->SetValue(position);
}

void TCompressionPanels::TieToggled(TArea area, bool on) {
  TImageForm* form = active_();
  // Ignored while filling because Fill's setChecked emits toggled, and during a fill the form's
  // stored flag is the source rather than the button.
  if (form == nullptr || filling_) return;
  Tie(*form, area) = on;
  const TAreaLevels levels = AreaLevels(area);
  // Turning the tie on pulls chroma to luma: for example, luma 70 and chroma 40 become 70 and 70.
  if (on && levels.Luma->isEnabled() && levels.Chroma->isEnabled())
    levels.Chroma->SetValue(levels.Luma->Value());
}

void TCompressionPanels::EqualizerMoved(int band, int position) {
  // The equaliser writes into whichever area the current tab shows.
  const TArea area = CurrentArea();
  Apply([area, band, position](TJPEGImage& image) {
    return EditEqualizerBand(image, area, band, position);
  });
}

// --- Target ---

void TCompressionPanels::TargetEdited(const QString& text) {
  // When the text yields no value, nothing is stored and the image keeps its previous target.
  const std::optional<std::int32_t> value = TargetFieldValue(text.toStdString());
  if (!value) return;
  Apply([value](TJPEGImage& image) { return EditTargetValue(image, *value); });
}

void TCompressionPanels::FillTarget() {
  TImageForm* form = active_();
  if (form == nullptr) return;
  const TJPEGImage& image = form->Image();
  const bool ratio = image.TargetKind == kTargetRatio;
  // The combo index is the target kind, matching the item order set in BuildBasePanel.
  TargetUnitCombo->setCurrentIndex(image.TargetKind);
  TargetEdit->setText(QString::number(image.TargetValue()));
  // For the quality kind, both labels are hidden.
  TargetRatioLabel->setVisible(ratio);
  TargetUnitLabel->setVisible(image.TargetKind == kTargetSize);
}

void TCompressionPanels::SetTargetUnit(int unit) {
  // Clamps to the three units: for example, -1 becomes 0 and 5 becomes 2.
  const auto kind = static_cast<std::uint8_t>(std::clamp(unit, 0, 2));
  // Stops when there is no active image; otherwise it refreshes the field and labels for the new
  // unit.
  if (!Apply([kind](TJPEGImage& image) { return EditTargetUnit(image, kind); })) return;
  FillTarget();
  emit OptionsChanged();
}

void TCompressionPanels::SetHoldTarget(bool on) {
  // After the hold setting is stored, the field's current text is applied again, and levels and
  // equaliser are refilled from the image.
  if (!Apply([on](TJPEGImage& image) { return EditHoldTarget(image, on); })) return;
  TargetEdited(TargetEdit->text());
  Fill(kFillLevels | kFillEqualizer);
  emit OptionsChanged();
}

// --- Output options ---

void TCompressionPanels::SetSelective(bool on) {
  if (!Apply([on](TJPEGImage& image) { return EditSelective(image, on); })) return;
  emit OptionsChanged();
}

void TCompressionPanels::SetProgressive(bool on) {
  if (!Apply([on](TJPEGImage& image) { return EditProgressive(image, on); })) return;
  emit OptionsChanged();
}

void TCompressionPanels::SetRateDistortion(bool on) {
  if (!Apply([on](TJPEGImage& image) { return EditRateDistortion(image, on); })) return;
  emit OptionsChanged();
}

void TCompressionPanels::SetGrayscale(bool on) {
  // Checks the form up front because the edit needs its KeptPrecision. The level sliders are
  // re-enabled afterwards because which of them are live depends on the image.
  TImageForm* form = active_();
  if (form == nullptr) return;
  Apply([on, form](TJPEGImage& image) { return EditGrayscale(image, on, form->KeptPrecision); });
  EnableLevelSliders();
  emit OptionsChanged();
}

void TCompressionPanels::SetFullControl(bool on) {
  if (!Apply([on](TJPEGImage& image) { return EditFullControl(image, on); })) return;
  Fill(kFillLevels | kFillEqualizer);
  emit OptionsChanged();
}

void TCompressionPanels::SetPrecision(int precision) {
  if (!Apply([precision](TJPEGImage& image) { return EditPrecision(image, precision); })) return;
  emit OptionsChanged();
}

// --- Prefilters ---

int TCompressionPanels::ActivePrefilter() const {
  TImageForm* form = active_();
  // 0 means no prefilter, and it is also returned when no form is active.
  return form == nullptr ? 0 : form->Image().Area(CurrentArea()).ActiveFilter;
}

void TCompressionPanels::SetActivePrefilter(int number) {
  const TArea area = CurrentArea();
  if (!Apply(
          [area, number](TJPEGImage& image) { return EditActivePrefilter(image, area, number); }))
    return;
  FillPrefilters();
  emit OptionsChanged();
}

void TCompressionPanels::FilterButtonToggled(int number, bool down) {
  // PrefilterAfterButton maps the current active number and the pressed button to the new active
  // number, which SetActivePrefilter stores and shows.
  SetActivePrefilter(PrefilterAfterButton(ActivePrefilter(), number, down));
}

void TCompressionPanels::FilterLevelMoved(int number, int position) {
  const TArea area = CurrentArea();
  // Read before the edit, so the check reflects the state the user saw.
  const bool active = ActivePrefilter() == number;
  if (!Apply([area, number, position](TJPEGImage& image) {
        return EditPrefilterStrength(image, area, number, position);
      })) {
    return;
  }
  // Moving an inactive prefilter's slider makes that prefilter active, except during a fill, where
  // sliders are only being set to stored values.
  if (!active && !filling_) SetActivePrefilter(number);
}

void TCompressionPanels::RadiusMoved(int position) {
  const TArea area = CurrentArea();
  Apply([area, position](TJPEGImage& image) { return EditPrefilterRadius(image, area, position); });
}

void TCompressionPanels::FillPrefilters() {
  TImageForm* form = active_();
  if (form == nullptr) return;
  // Saves the flag because Fill calls this with filling_ already set; restoring it rather than
  // clearing it keeps the rest of Fill guarded.
  const bool wasFilling = filling_;
  filling_ = true;
  const TAreaSettings& settings = form->Image().Area(CurrentArea());
  for (int i = 0; i < kPrefilterButtons; ++i) {
    const auto index = static_cast<std::size_t>(i);
    // Blocks the button's signals while its check state is set. The sliders stay unblocked, so
    // their handlers store values, guarded by filling_.
    const QSignalBlocker blocker(FilterBtns[index]);
    FilterBtns[index]->setChecked(settings.ActiveFilter == i + 1);
    FilterTrackBars[index]->SetValue(settings.FilterValues[index]);
  }
  RadiusTrackBar->SetValue(settings.FilterRadius);
  filling_ = wasFilling;
  // Runs after filling_ is restored because it only enables widgets.
  UpdateFilterLabels();
}

void TCompressionPanels::UpdateFilterLabels() {
  const int active = ActivePrefilter();
  for (int i = 0; i < kPrefilterButtons; ++i) {
    // Only the active prefilter's number field and arrows are live; every slider still moves.
    for (QWidget* child : FilterTrackBars[static_cast<std::size_t>(i)]->findChildren<QWidget*>()) {
      if (child != FilterTrackBars[static_cast<std::size_t>(i)]->Slider())
        child->setEnabled(active == i + 1);
    }
  }
}

// --- Resets ---

void TCompressionPanels::ResetPart(TResetPart kind) {
  TImageForm* form = active_();
  if (form == nullptr) return;
  // Marks the form directly rather than through Apply; pending changes keep the mark even when the
  // reset changed nothing.
  const bool changed = form->Image().ResetPart(kind);
  form->MarkChanged(changed || form->ChangeCounter() > 0);
  switch (kind) {
    case kResetBaseLevels:
    case kResetSelLevels:
      Fill(kFillLevels);
      break;
    case kResetBaseEqualizer:
    case kResetSelEqualizer:
      Fill(kFillEqualizer);
      break;
    // Both prefilter reset kinds land here.
    default:
      Fill(kFillPrefilters);
      break;
  }
}

void TCompressionPanels::ResetAllGroups() {
  for (TResetPart kind : {kResetBaseLevels, kResetBaseEqualizer, kResetBasePrefilter,
                          kResetSelLevels, kResetSelEqualizer, kResetSelPrefilter}) {
    ResetPart(kind);
  }
}

// --- Filling and enabling ---

void TCompressionPanels::Fill(int mask) {
  TImageForm* form = active_();
  if (form == nullptr) return;
  TJPEGImage& image = form->Image();
  // Stays set for the whole fill; FillPrefilters' save and restore leaves it set until the last
  // line here.
  filling_ = true;
  if ((mask & kFillLevels) != 0) {
    for (const TArea area : {TArea::Base, TArea::Selected}) {
      const TAreaLevels levels = AreaLevels(area);
      // Both areas are filled because each has its own slider pair, unlike the equaliser.
      levels.Luma->SetValue(LevelPosition(image.Area(area).LumQuality));
      levels.Chroma->SetValue(LevelPosition(image.Area(area).ChromQuality));
    }
    SelThresholdTrackBar->SetValue(image.SelThreshold);
    // Enabling comes before the tie pass, which skips any pair with a disabled slider.
    EnableLevelSliders();
    for (const TArea area : {TArea::Base, TArea::Selected}) {
      const TAreaLevels levels = AreaLevels(area);
      const bool tied = Tie(*form, area);
      // setChecked emits toggled, which TieToggled ignores while filling.
      levels.Tie->setChecked(tied);
      if (!tied || !levels.Luma->isEnabled() || !levels.Chroma->isEnabled()) continue;
      // A tied pair takes the chroma slider's position on both sliders.
      levels.Luma->SetValue(levels.Chroma->Value());
      levels.Chroma->SetValue(levels.Luma->Value());
    }
    // The target is refilled along with the levels, so kFillLevels also covers the target row.
    FillTarget();
  }
  if ((mask & kFillEqualizer) != 0) {
    // Only the current tab's area is filled, since the single equaliser panel shows one area at a
    // time.
    const TEqualizerBands& bands = image.Area(CurrentArea()).QualityEqualizerBand;
    for (int band = 0; band < kEqualizerBands; ++band) {
      EqTrackBars[static_cast<std::size_t>(band)]->SetValue(
          BandPosition(bands[static_cast<std::size_t>(band)]));
    }
  }
  if ((mask & kFillPrefilters) != 0) FillPrefilters();
  // The flag is cleared rather than restored, so Fill must not be called from inside another fill.
  filling_ = false;
}

void TCompressionPanels::EnableLevelSliders() {
  TImageForm* form = active_();
  if (form == nullptr) return;
  const TJPEGImage& image = form->Image();
  for (const TArea area : {TArea::Base, TArea::Selected}) {
    // Both areas use the same rule, which is taken from the image alone.
    AreaLevels(area).Luma->setEnabled(LumaLevelsEnabled(image));
    AreaLevels(area).Chroma->setEnabled(ChromaLevelsEnabled(image));
  }
}

void TCompressionPanels::EnablePanels(bool compressionMode) {
  TImageForm* form = active_();
  // Without an image, every panel and tab bar is disabled, and the per-control settings below are
  // left as they were.
  if (form == nullptr) {
    for (QWidget* panel :
         {static_cast<QWidget*>(ComprTabControl), basePanel_, selectedPanel_, equalizerPanel_,
          static_cast<QWidget*>(PrefiltTabControl), prefilterRows_}) {
      panel->setEnabled(false);
    }
    return;
  }
  // PanelStates decides each group from the image, the interface mode and the current area.
  const TPanelStates states = PanelStates(form->Image(), compressionMode, CurrentArea());
  ComprTabControl->setEnabled(states.Tabs);
  PrefiltTabControl->setEnabled(states.Tabs);
  basePanel_->setEnabled(states.Base);
  equalizerPanel_->setEnabled(states.Equalizer);
  selectedPanel_->setEnabled(states.Selected);
  prefilterRows_->setEnabled(states.Prefilters);
  // The target field and unit follow their own state even inside an enabled base panel.
  TargetEdit->setEnabled(states.Target);
  TargetUnitCombo->setEnabled(states.Target);
  // Runs last, so individual sliders and prefilter fields are narrowed within the panels just
  // enabled.
  EnableLevelSliders();
  UpdateFilterLabels();
}

// --- Tabs and panel visibility ---

int TCompressionPanels::CurrentTab() const {
  // Any index other than kTabSelected counts as base, including -1 from an empty bar.
  return ComprTabControl->currentIndex() == kTabSelected ? kTabSelected : kTabBase;
}

TArea TCompressionPanels::CurrentArea() const {
  return CurrentTab() == kTabSelected ? TArea::Selected : TArea::Base;
}

void TCompressionPanels::SetTab(int tab) {
  // Not signal-blocked: the first setCurrentIndex fires TabChanged, which syncs the other bar and
  // refills, so the second call finds its bar already on that index.
  ComprTabControl->setCurrentIndex(tab);
  PrefiltTabControl->setCurrentIndex(tab);
}

void TCompressionPanels::TabChanged(int tab) {
  {
    // Blocks both bars so that setting one does not fire TabChanged again through the other.
    const QSignalBlocker compr(ComprTabControl);
    const QSignalBlocker prefilt(PrefiltTabControl);
    ComprTabControl->setCurrentIndex(tab);
    PrefiltTabControl->setCurrentIndex(tab);
  }
  // Levels need no refill here because each area has its own panel in the stack, already filled.
  areaStack_->setCurrentIndex(tab == kTabSelected ? 1 : 0);
  Fill(kFillEqualizer | kFillPrefilters);
  emit OptionsChanged();
}

// Uses isHidden rather than isVisible, so the answer holds while the window itself is not shown.
bool TCompressionPanels::EqualizerVisible() const { return !equalizerPanel_->isHidden(); }
bool TCompressionPanels::TabsVisible() const { return !ComprTabControl->isHidden(); }

void TCompressionPanels::SetEqualizerVisible(bool visible) {
  equalizerPanel_->setVisible(visible);
  emit PanelsChanged();
}

void TCompressionPanels::SetTabsVisible(bool visible) {
  // Hiding the tabs first returns to the base area, so the selected area cannot stay in view with
  // no tab left to leave it.
  if (!visible) SetTab(kTabBase);
  ComprTabControl->setVisible(visible);
  PrefiltTabControl->setVisible(visible);
  emit PanelsChanged();
}

void TCompressionPanels::PlaceTabs(QWidget* panel, QBoxLayout* layout, QTabBar* tabs) {
  const bool onTop = layout->direction() == QBoxLayout::TopToBottom;
  // TabsOnTop decides from the panel's size and its current placement; nothing changes when its
  // answer matches the current placement.
  if (TabsOnTop(panel->width(), panel->height(), onTop) == onTop) return;
  // Flips both together: side tabs sit left of the body facing west, and top tabs sit above it
  // facing north.
  layout->setDirection(onTop ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  tabs->setShape(onTop ? QTabBar::RoundedWest : QTabBar::RoundedNorth);
}

bool TCompressionPanels::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == comprPanel_) PlaceTabs(comprPanel_, comprLayout_, ComprTabControl);
    if (watched == prefiltPanel_) PlaceTabs(prefiltPanel_, prefiltLayout_, PrefiltTabControl);
  }
  // Returns the base result, so the resize is still delivered to the panel.
  return QObject::eventFilter(watched, event);
}

}  // namespace qvl
