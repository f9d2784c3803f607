// TCompressionPanels: the compression panels of the main window — base and selected-area levels
// with their ties, the five-band equaliser, the target value, and the prefilters — and the
// rules by which each control writes into the active image and counts as a change.
#pragma once

#include <QObject>
#include <array>
#include <functional>

#include "engine/ComprPanelRules.h"

class QAction;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QWidget;

namespace qvl {

class TImageForm;
class TJPEGImage;
class TLevelControl;

inline constexpr int kPrefilterButtons = 5;

class TCompressionPanels : public QObject {
  Q_OBJECT
 public:
  using TActiveImage = std::function<TImageForm*()>;

  // Groups of controls filled or enabled together.
  enum : int {
    kFillLevels = 1,
    kFillEqualizer = 2,
    kFillPrefilters = 4,
    kFillWatermarks = 8,
    kFillAll = 31
  };
  enum : int { kTabBase = 0, kTabSelected = 1 };

  // `holdTargetAction` is the main window's Hold Target Value command, shown on the base panel.
  TCompressionPanels(TActiveImage active, QAction* holdTargetAction, QWidget* parent);

  QWidget* ComprPanel() const { return comprPanel_; }
  QWidget* PrefiltPanel() const { return prefiltPanel_; }

  // Sets the controls of the groups in `mask` from the active image. Control events during the
  // fill still write into the image but do not count as user changes.
  void Fill(int mask);
  // Shows the active image's target value, unit and labels.
  void FillTarget();
  // Enables the panels for the active image (none: everything off) in the given interface mode.
  void EnablePanels(bool compressionMode);

  int CurrentTab() const;
  // The parameters the tab shows.
  TArea CurrentArea() const;
  void SetTab(int tab);
  bool EqualizerVisible() const;
  bool TabsVisible() const;
  void SetEqualizerVisible(bool visible);
  void SetTabsVisible(bool visible);

  // --- Operations behind the commands
  void ResetPart(TResetPart kind);
  // Resets every level, equaliser and prefilter group of both areas, in the order the Reset
  // command gives.
  void ResetAllGroups();
  void SetSelective(bool on);
  void SetProgressive(bool on);
  void SetRateDistortion(bool on);
  void SetGrayscale(bool on);
  void SetFullControl(bool on);
  void SetPrecision(int precision);
  void SetHoldTarget(bool on);
  void SetTargetUnit(int unit);
  // Makes prefilter `number` (1..5) the current area's active one, or none with 0.
  void SetActivePrefilter(int number);
  int ActivePrefilter() const;

  // --- The controls (named after what they drive)
  TLevelControl* LumTrackBar;
  TLevelControl* ChromTrackBar;
  TLevelControl* SelLumTrackBar;
  TLevelControl* SelChromTrackBar;
  TLevelControl* SelThresholdTrackBar;
  std::array<TLevelControl*, 5> EqTrackBars{};
  QToolButton* TieBtn;
  QToolButton* SelTieBtn;
  QToolButton* ComprResetBtn;
  QToolButton* SelResetBtn;
  QToolButton* ComprEqResetBtn;
  QToolButton* ShowMoreBtn;
  QToolButton* ShowLessBtn;
  QLineEdit* TargetEdit;
  QComboBox* TargetUnitCombo;
  QLabel* TargetUnitLabel;
  QLabel* TargetRatioLabel;
  QTabBar* ComprTabControl;
  QTabBar* PrefiltTabControl;
  std::array<QToolButton*, kPrefilterButtons> FilterBtns{};
  std::array<TLevelControl*, kPrefilterButtons> FilterTrackBars{};
  TLevelControl* RadiusTrackBar;
  QToolButton* PrefiltResetBtn;

 signals:
  // A control changed an output option, the tab or the target; the main window refreshes its
  // commands and check marks.
  void OptionsChanged();
  // The panel visibility changed (stored as ComprEqVisible / ComprTabVisible).
  void PanelsChanged();

 private:
  QWidget* BuildBasePanel();
  QWidget* BuildSelectedPanel();
  QWidget* BuildEqualizerPanel();
  void BuildPrefilterPanel(QWidget* parent);
  // The common pattern of every control: `edit` stores the value in the active image (also
  // while the panels are being filled) and tells whether it differs. Unless filling, that
  // counts as a change, and otherwise as whether changes are pending. False without an image.
  bool Apply(const std::function<bool(TJPEGImage&)>& edit);
  // One area's level sliders and tie button.
  struct TAreaLevels {
    TLevelControl* Luma;
    TLevelControl* Chroma;
    QToolButton* Tie;
  };
  TAreaLevels AreaLevels(TArea area) const;
  // Whether the window's level pair of `area` is tied.
  static bool& Tie(TImageForm& form, TArea area);
  void ConnectLevels(TArea area);
  // A level slider moved; a tied partner follows unless it is disabled.
  void LevelMoved(TArea area, bool isLuma, int position);
  void EqualizerMoved(int band, int position);
  void TieToggled(TArea area, bool on);
  void TargetEdited(const QString& text);
  void FilterButtonToggled(int number, bool down);
  void FilterLevelMoved(int number, int position);
  void RadiusMoved(int position);
  void FillPrefilters();
  void EnableLevelSliders();
  void UpdateFilterLabels();
  void TabChanged(int tab);
  void PlaceTabs(QWidget* panel, QBoxLayout* layout, QTabBar* tabs);
  bool eventFilter(QObject* watched, QEvent* event) override;

  TActiveImage active_;
  bool filling_ = false;
  QWidget* comprPanel_;
  QWidget* prefiltPanel_;
  QStackedWidget* areaStack_ = nullptr;
  QWidget* basePanel_ = nullptr;
  QWidget* selectedPanel_ = nullptr;
  QWidget* equalizerPanel_ = nullptr;
  QWidget* prefilterRows_ = nullptr;
  QBoxLayout* comprLayout_ = nullptr;
  QBoxLayout* prefiltLayout_ = nullptr;
  std::array<QLabel*, kPrefilterButtons> filterLabels_{};
};

}  // namespace qvl
