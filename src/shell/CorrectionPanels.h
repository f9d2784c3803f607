// TCorrectionPanels: the content of the "Correct / Edit" toolbar — the correction choice list,
// Apply, the mode switch and one panel per correction (sliders for the six tone corrections;
// other parts of the window add the panels of theirs) — and how its controls edit the active
// image's pending correction.
#pragma once

#include <QObject>
#include <QWidget>
#include <array>
#include <functional>
#include <map>

class QAction;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace qvl {

class TImageForm;

// A correction slider: caption, slider from -100 to 100 with 0 in the middle, and an edit field
// with arrows; slider and field move together.
class TCorrectionSlider : public QWidget {
  Q_OBJECT
 public:
  TCorrectionSlider(const QString& caption, const QString& hint, QWidget* parent);

  QSlider* Slider() const { return slider_; }
  QSpinBox* Field() const { return field_; }
  int Value() const;
  // Moves slider and field; a different value emits ValueChanged as a user's move does.
  void SetValue(int value);

 signals:
  void ValueChanged(int value);

 private:
  QSlider* slider_;
  QSpinBox* field_;
};

class TCorrectionPanels : public QObject {
  Q_OBJECT
 public:
  using TActiveImage = std::function<TImageForm*()>;

  // The bit of the main window's fill mask that fills these panels.
  enum : int { kFillCorrections = 16 };

  // `applyAction` is the main window's Apply command, shown as the panel's button.
  TCorrectionPanels(TActiveImage active, QAction* applyAction, QWidget* parent);

  // The toolbar's content (object name "CorrectionPanel").
  QWidget* Panel() const { return panel_; }
  // Adds the panel of a correction kind that another part of the window builds (rotation, crop,
  // red eyes, quick resize): its entry joins the choice list at its place in the list's order.
  void AddPanel(int kind, QWidget* panel);
  // The kind of the chosen entry.
  int CurrentKind() const;
  // Chooses the entry of `kind` as the user does (the main window then switches to the
  // Correction mode); the active image's pending correction takes the kind, cleared.
  void Choose(int kind);
  // Chooses the current entry again as the program: the pending correction's values are
  // cleared (after Apply and when the interface mode changes).
  void RefreshChoice();
  // Shows the active image's pending correction: its entry and its values.
  void Fill();
  // The tone correction panels take input only in the Correction mode and for an image that is
  // not Lossless; without an image everything is off and at 0.
  void EnablePanels(bool correctionMode, bool lossless);

  // The sliders of a tone correction kind, Value1 first (three for colour levels).
  TCorrectionSlider* Slider(int kind, int index = 0) const;
  QComboBox* CorrectionCombo;
  QToolButton* ApplyBtn;
  QToolButton* SwitchModesBtn;

 signals:
  // An entry was chosen; `byUser` is false for the program's own choices.
  void CorrectionChosen(int kind, bool byUser);
  // The mode switch button was pressed: true asks for the Correction mode.
  void SwitchModesClicked(bool correction);
  // A slider changed the pending correction.
  void PreviewEdited();

 private:
  QWidget* BuildTonePanel(int kind);
  void EntryChosen(int comboIndex, bool byUser);
  void ChooseOnImage(int kind, bool byUser);
  void ShowPanelOf(int kind);
  void SliderMoved(int index, int value);
  void FillSliders();

  TActiveImage active_;
  QWidget* panel_;
  QStackedWidget* stack_;
  std::map<int, QWidget*> panels_;  // by kind
  std::map<int, std::array<TCorrectionSlider*, 3>> sliders_;
  bool filling_ = false;
};

}  // namespace qvl
