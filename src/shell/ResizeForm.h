// TResizeForm: the "Resize/Resample Image" window. It edits a full resize request for a picture
// (purpose, sides in pixels, percent or inches with the proportions kept or not, method and
// fidelity), keeps the recently used requests in the settings store, and reaches the
// resolution window for the inch sizes.
#pragma once

#include <QDialog>
#include <vector>

#include "imaging/ResizeFormRules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSettings;
class QSlider;

namespace qvl {

class TSideSpin;

class TResizeForm : public QDialog {
  Q_OBJECT
 public:
  // For a picture of srcW x srcH with the given resolutions and the flag that they belong to
  // the profile. The recently used requests are read from `store` (none when null), and OK
  // writes the list back there.
  TResizeForm(int srcW, int srcH, int horzDPI, int vertDPI, bool profileFlag, QSettings* store,
              QWidget* owner);

  // The request OK built; complete after the window was accepted.
  const TResizeRecord& Request() const { return request_; }
  // The resolutions and their flag, as the resolution link may have changed them.
  int HorzDPI() const { return model_.HorzDPI(); }
  int VertDPI() const { return model_.VertDPI(); }
  bool ProfileFlag() const { return profileFlag_; }
  const TResizeFormModel& Model() const { return model_; }
  const std::vector<TResizeRecord>& Recent() const { return recent_; }

  // OK: refuses sides below 8 pixels with a message, closes as cancelled for the source's own
  // size, else builds the request and adds it to the recently used list.
  void accept() override;

  QListWidget* RecentList;  // "Original options", then the requests, newest first
  QComboBox* PurposeCombo;
  QLineEdit* WidthEdit;
  QLineEdit* HeightEdit;
  QComboBox* UnitCombo;
  QCheckBox* AspectCheck;
  QLabel* AspectLabel;
  QLabel* ResolutionLink;  // "*at 300 DPI", shown for inches
  QComboBox* MethodCombo;
  QSlider* FidelitySlider;
  QLabel* WidthLabel;
  QLabel* HeightLabel;

  // Steps a side as its up (+1) or down (-1) button does.
  void StepSide(bool width, int direction);
  // The resolution window for the window's own copy of the resolutions.
  void EditResolution();

 private:
  QWidget* MakeSizeGroup();
  QWidget* MakeMethodGroup();
  TSideSpin* MakeSide(bool width);
  void FillRecentList();
  void LoadRecent(int row);
  void SideEdited(bool width, const QString& text);
  void ShowModel();

  TResizeFormModel model_;
  bool profileFlag_;
  QSettings* store_;
  std::vector<TResizeRecord> recent_;  // oldest first
  TResizeRecord request_;
  bool filling_ = false;  // controls are being filled from the model
  QLabel* fidelityValue_ = nullptr;
};

}  // namespace qvl
