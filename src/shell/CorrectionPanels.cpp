/*
 * Builds the correction toolbar's content: a choice list whose entries carry a correction kind as
 * item data, and a stacked widget with one page per kind, the tone pages made here from a static
 * table. Choosing an entry runs ChooseOnImage, whether it comes from the user through the list,
 * from Choose or from RefreshChoice. ChooseOnImage shows the page, gives the kind to the active
 * image's pending correction, reads the sliders back from it and emits CorrectionChosen. Slider
 * moves go the other way: SliderMoved writes the value into the pending correction and marks the
 * image changed, except while FillSliders loads values, which the filling_ flag marks. The active
 * image is asked for through the active_ callback at each use, so every path copes with there
 * being none.
 */
#include "shell/CorrectionPanels.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>
#include <utility>
#include <vector>

#include "imaging/PendingCorrection.h"
#include "shell/CommandIcons.h"
#include "shell/ImageForm.h"

namespace qvl {

namespace {

// Page step of each slider: clicking the track or PageUp/PageDown moves the value by 10.
constexpr int kSliderPage = 10;
constexpr int kSliderWidth = 220;
constexpr int kSliderMostWidth = 560;  // a longer slider only moves in bigger steps

// The sliders of each tone correction: caption and "short|long" hint, Value1 first.
struct TSliderDef {
  // Also names the slider widget, as Caption + "TrackBar".
  const char* Caption;
  // SetHint splits this at the first '|': the part before is the tool tip, the rest the status
  // tip.
  const char* Hint;
};
struct TTonePanelDef {
  int Kind;
  const char* Icon;
  // At most three, because BuildTonePanel keeps them in a three-slot array; the position is the
  // index that SliderMoved and CorrectionValue use.
  std::vector<TSliderDef> Sliders;
};

const std::vector<TTonePanelDef>& TonePanels() {
  // Built once, on the first call, and returned by reference, so the begin() and end() iterators
  // of separate calls below all belong to the same vector.
  static const std::vector<TTonePanelDef> panels = {
      {kModBrightness,
       "qvl-brightness",
       {{"Brightness", "Brightness|Right makes the picture lighter, left darker"}}},
      {kModColorLevels,
       "qvl-color-levels",
       {{"Red", "Red|Raises or lowers the red level"},
        {"Green", "Green|Raises or lowers the green level"},
        {"Blue", "Blue|Raises or lowers the blue level"}}},
      {kModSaturation,
       "qvl-saturation",
       {{"Saturation", "Saturation|Right makes colours stronger, left paler down to grey"}}},
      {kModTemperature,
       "qvl-temperature",
       {{"Temperature", "Temperature|Right makes the picture warmer, left cooler"}}},
      {kModSharpness,
       "qvl-sharpness",
       {{"Sharpness", "Sharpness|Right sharpens the picture, left blurs it"}}},
      {kModContrast,
       "qvl-contrast",
       {{"Contrast", "Contrast|Right spreads the tones, left draws them toward the middle"}}},
  };
  return panels;
}

// The icon of a choice list entry: the tone corrections' own, the geometry commands' for the
// others.
QIcon EntryIcon(int kind) {
  // Tone kinds are looked up in the table; the four geometry kinds map to fixed icon names; any
  // other kind gets an empty QIcon.
  const auto tone = std::find_if(TonePanels().begin(), TonePanels().end(),
                                 [kind](const TTonePanelDef& d) { return d.Kind == kind; });
  if (tone != TonePanels().end()) return CommandIcon(QString::fromLatin1(tone->Icon));
  const char* name = kind == kModRotate        ? "object-rotate-right"
                     : kind == kModCrop        ? "qvl-crop"
                     : kind == kModRedEyes     ? "qvl-red-eye"
                     : kind == kModQuickResize ? "qvl-quick-resize"
                                               : nullptr;
  return name != nullptr ? CommandIcon(QString::fromLatin1(name)) : QIcon();
}

void SetHint(QWidget& widget, const QString& hint) {
  // section(…, 1) runs from the second field to the end, so any later '|' stays in the status tip;
  // a hint with no '|' becomes the whole tool tip and an empty status tip.
  widget.setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  widget.setStatusTip(hint.section(QLatin1Char('|'), 1));
}

}  // namespace

// --- TCorrectionSlider ---

TCorrectionSlider::TCorrectionSlider(const QString& caption, const QString& hint, QWidget* parent)
    : QWidget(parent), slider_(new QSlider(Qt::Horizontal, this)), field_(new QSpinBox(this)) {
  slider_->setRange(kCorrectionMin, kCorrectionMax);
  slider_->setPageStep(kSliderPage);
  slider_->setTickPosition(QSlider::TicksBelow);
  // Ticks every 50 units, e.g. at the ends and the middle of a -100..100 range.
  slider_->setTickInterval(50);
  slider_->setMinimumWidth(kSliderWidth);
  // Caps the whole row, label and field included, not only the slider.
  setMaximumWidth(kSliderMostWidth);
  field_->setRange(kCorrectionMin, kCorrectionMax);
  field_->setAlignment(Qt::AlignRight);
  auto* label = new QLabel(caption, this);
  // Every caption column is at least as wide as "Temperature", so the sliders of the three
  // colour-level rows start at the same x.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("Temperature")));
  SetHint(*this, hint);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
  layout->addWidget(slider_, 1);
  layout->addWidget(field_);
  // Slider moves, including those made by typing in the field, end here; the blocker keeps the
  // field's own valueChanged from calling back into the slider, so ValueChanged is emitted once
  // per change.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    if (field_->value() != value) {
      const QSignalBlocker blocker(field_);
      field_->setValue(value);
    }
    emit ValueChanged(value);
  });
  // QSlider::setValue emits nothing for an unchanged value, so the field's echo from the lambda
  // above does not loop.
  connect(field_, &QSpinBox::valueChanged, slider_, &QSlider::setValue);
}

int TCorrectionSlider::Value() const { return slider_->value(); }

// QSlider clamps out-of-range values to its range, so the field follows the clamped value.
void TCorrectionSlider::SetValue(int value) { slider_->setValue(value); }

// --- TCorrectionPanels ---

TCorrectionPanels::TCorrectionPanels(TActiveImage active, QAction* applyAction, QWidget* parent)
    : QObject(parent),
      active_(std::move(active)),
      panel_(new QWidget(parent)),
      stack_(new QStackedWidget(panel_)) {
  panel_->setObjectName(QStringLiteral("CorrectionPanel"));
  CorrectionCombo = new QComboBox(panel_);
  CorrectionCombo->setObjectName(QStringLiteral("CorrectionCombo"));
  SetHint(*CorrectionCombo, QStringLiteral("Correct|Chooses the correction to make"));
  ApplyBtn = new QToolButton(panel_);
  // The button shows and triggers the main window's action and takes its enabled state from it.
  ApplyBtn->setDefaultAction(applyAction);
  ApplyBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SwitchModesBtn = new QToolButton(panel_);
  SwitchModesBtn->setCheckable(true);
  SwitchModesBtn->setIcon(CommandIcon(QStringLiteral("qvl-mode-switch")));
  SwitchModesBtn->setIconSize(QSize(24, 24));
  SetHint(*SwitchModesBtn,
          QStringLiteral("Switch Modes|Switches between the Correction and the Compression mode"));

  auto* choice = new QVBoxLayout;
  auto* caption = new QLabel(QStringLiteral("Correct:"), panel_);
  choice->addWidget(caption);
  choice->addWidget(CorrectionCombo);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ApplyBtn);
  buttons->addWidget(SwitchModesBtn);
  buttons->addStretch();
  choice->addLayout(buttons);
  choice->addStretch();
  auto* layout = new QHBoxLayout(panel_);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addLayout(choice);
  layout->addWidget(stack_);
  layout->addStretch(1);

  // Tone pages are added in table order; AddPanel places each entry by kind, not by this order.
  for (const TTonePanelDef& def : TonePanels()) AddPanel(def.Kind, BuildTonePanel(def.Kind));

  // activated fires only on a user's choice, even for the entry already chosen; programmatic
  // setCurrentIndex does not fire it, which is why Choose calls EntryChosen itself.
  connect(CorrectionCombo, &QComboBox::activated, this,
          [this](int index) { EntryChosen(index, true); });
  // clicked passes the button's new checked state: true asks for the Correction mode.
  connect(SwitchModesBtn, &QToolButton::clicked, this, &TCorrectionPanels::SwitchModesClicked);
  // Starts as without an image: list, switch and sliders disabled.
  EnablePanels(false, false);
}

QWidget* TCorrectionPanels::BuildTonePanel(int kind) {
  // The result is dereferenced without a check, so `kind` must be one of the table's kinds.
  const auto def = std::find_if(TonePanels().begin(), TonePanels().end(),
                                [kind](const TTonePanelDef& d) { return d.Kind == kind; });
  auto* page = new QWidget(stack_);
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(0, 0, 0, 0);
  // Value-initialised to nulls; the slots that a kind does not use stay null, which Slider,
  // FillSliders and EnablePanels rely on.
  std::array<TCorrectionSlider*, 3> sliders{};
  for (std::size_t i = 0; i < def->Sliders.size(); ++i) {
    auto* slider = new TCorrectionSlider(QString::fromLatin1(def->Sliders[i].Caption),
                                         QString::fromLatin1(def->Sliders[i].Hint), page);
    slider->setObjectName(QString::fromLatin1(def->Sliders[i].Caption) +
                          QStringLiteral("TrackBar"));
    sliders[i] = slider;
    rows->addWidget(slider);
    const int index = static_cast<int>(i);
    // The index tells SliderMoved which value of the pending correction the slider edits.
    connect(slider, &TCorrectionSlider::ValueChanged, this,
            [this, index](int value) { SliderMoved(index, value); });
  }
  rows->addStretch();
  sliders_[kind] = sliders;
  return page;
}

void TCorrectionPanels::AddPanel(int kind, QWidget* panel) {
  int at = 0;
  while (at < CorrectionCombo->count() && CorrectionCombo->itemData(at).toInt() < kind) ++at;
  const QSignalBlocker blocker(CorrectionCombo);
  CorrectionCombo->insertItem(
      at, EntryIcon(kind),
      QString::fromLatin1(kCorrectionChoices[static_cast<std::size_t>(kind - 1)]), kind);
  panel->setParent(stack_);
  stack_->addWidget(panel);
  panels_[kind] = panel;
  // The first entry added to an empty list becomes the current one, so its page is shown;
  // otherwise the current page is shown again, which also gives the new, hidden page the Ignored
  // size policy.
  ShowPanelOf(CorrectionCombo->count() == 1 ? kind : CurrentKind());
}

// With an empty list currentData is invalid and toInt gives 0.
int TCorrectionPanels::CurrentKind() const { return CorrectionCombo->currentData().toInt(); }

TCorrectionSlider* TCorrectionPanels::Slider(int kind, int index) const {
  const auto it = sliders_.find(kind);
  // An unknown kind gives nullptr; `index` is not checked against the array's three slots.
  return it == sliders_.end() ? nullptr : it->second[static_cast<std::size_t>(index)];
}

void TCorrectionPanels::Choose(int kind) {
  const int index = CorrectionCombo->findData(kind);
  // A kind without an entry is ignored: no page, no signal.
  if (index < 0) return;
  CorrectionCombo->setCurrentIndex(index);
  EntryChosen(index, true);
}

// byUser is false, so TMainForm::CorrectionChosen does not switch the mode or explain Quick
// Resize.
void TCorrectionPanels::RefreshChoice() { ChooseOnImage(CurrentKind(), false); }

void TCorrectionPanels::EntryChosen(int comboIndex, bool byUser) {
  ChooseOnImage(CorrectionCombo->itemData(comboIndex).toInt(), byUser);
}

// The active image's pending correction takes the kind with its values cleared; when that
// changes the picture previewed in the Correction mode, it counts as a change.
void TCorrectionPanels::ChooseOnImage(int kind, bool byUser) {
  // The page is shown and the pending correction changed before CorrectionChosen is emitted, so
  // its receivers see the new kind and the cleared values.
  ShowPanelOf(kind);
  if (TImageForm* form = active_()) {
    const bool hadEffect = ChooseCorrection(form->Image().Modifications, kind);
    // In the Compression mode the previewed picture does not show the pending correction, so
    // nothing counts as changed.
    if (hadEffect && form->InterfaceMode() == TImageForm::kModeCorrection) form->MarkChanged(true);
  }
  FillSliders();
  emit CorrectionChosen(kind, byUser);
}

void TCorrectionPanels::ShowPanelOf(int kind) {
  const auto it = panels_.find(kind);
  if (it == panels_.end()) return;
  // The panel takes the height of the shown page, not of its tallest one: a hidden page's size
  // is ignored.
  for (const auto& entry : panels_) {
    // Ignored lets the layout leave that page's size hint out of the stack's size.
    const QSizePolicy::Policy policy =
        entry.second == it->second ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    entry.second->setSizePolicy(policy, policy);
  }
  stack_->setCurrentWidget(it->second);
  // Makes the layout ask the stack again for its size hint after the policies changed.
  stack_->updateGeometry();
}

void TCorrectionPanels::Fill() {
  TImageForm* form = active_();
  if (form == nullptr) return;
  // The kind of the pending correction's first entry; 0 means no correction is pending.
  const int kind = form->Image().Modifications.Entry(0).ModifyType;
  const int index = CorrectionCombo->findData(kind);
  // A kind that has no entry in the list is treated like none.
  if (kind == 0 || index < 0) {
    // An image that has no pending correction yet takes the panel's current one.
    ChooseOnImage(CurrentKind(), false);
    return;
  }
  {
    // Selecting the image's own entry emits nothing and skips ChooseOnImage, so the image's values
    // are kept rather than cleared.
    const QSignalBlocker blocker(CorrectionCombo);
    CorrectionCombo->setCurrentIndex(index);
  }
  ShowPanelOf(kind);
  FillSliders();
}

void TCorrectionPanels::FillSliders() {
  const TImageForm* form = active_();
  const auto it = sliders_.find(CurrentKind());
  // Kinds without tone sliders, such as the geometry ones, leave their panels as they are.
  if (it == sliders_.end()) return;
  // While set, SliderMoved still stores each value but neither marks the image changed nor emits
  // PreviewEdited.
  filling_ = true;
  for (int i = 0; i < 3; ++i) {
    TCorrectionSlider* slider = it->second[static_cast<std::size_t>(i)];
    if (slider == nullptr) continue;
    // Without an image each slider goes to 0; SliderMoved then returns at once.
    slider->SetValue(form == nullptr ? 0
                                     : CorrectionValue(form->Image().Modifications.Entry(0), i));
  }
  filling_ = false;
}

// The common pattern of the controls: the value goes into the pending correction; unless the
// panel is being filled it counts as a change when it differs (or when changes wait anyway).
void TCorrectionPanels::SliderMoved(int index, int value) {
  TImageForm* form = active_();
  if (form == nullptr) return;
  // The value is stored even while filling; EditCorrectionValue reports whether it differs.
  const bool differs = EditCorrectionValue(form->Image().Modifications, index, value);
  if (filling_) return;
  // An image with earlier changes stays changed: with ChangeCounter() at 2, moving a slider back
  // to its old value still marks it changed.
  form->MarkChanged(differs || form->ChangeCounter() > 0);
  emit PreviewEdited();
}

void TCorrectionPanels::EnablePanels(bool correctionMode, bool lossless) {
  const bool image = active_() != nullptr;
  // The mode switch stays usable for a Lossless image; only the list and the sliders are locked.
  CorrectionCombo->setEnabled(image && !lossless);
  SwitchModesBtn->setEnabled(image);
  {
    // The button mirrors the mode without emitting signals, so no SwitchModesClicked follows.
    const QSignalBlocker blocker(SwitchModesBtn);
    SwitchModesBtn->setChecked(correctionMode);
  }
  for (const auto& [kind, sliders] : sliders_) {
    for (TCorrectionSlider* slider : sliders) {
      if (slider != nullptr) slider->setEnabled(image && correctionMode && !lossless);
    }
  }
  // Without an image the current kind's sliders are reset to 0.
  if (!image) FillSliders();
}

}  // namespace qvl
