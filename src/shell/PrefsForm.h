// TPrefsForm: the preferences window. It edits a copy of the program's preferences on four pages
// (General, Compression Engine, Interface, Online Services); OK reads the controls back into
// the copy, which the caller then takes over; Cancel and Escape discard it.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "base/ProgramOptions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvl {

class TPrefsForm : public QDialog {
  Q_OBJECT
 public:
  // `profileNames` fill the list of default profiles, in this order.
  TPrefsForm(const ProgramOptions& options, const std::vector<std::string>& profileNames,
             QWidget* owner);

  // The edited preferences; complete after the window was accepted.
  const ProgramOptions& Options() const { return options_; }

  void accept() override;

  // "General"
  QRadioButton* ResetRadio;
  QRadioButton* ModeRadio;
  QRadioButton* ProfileRadio;
  QComboBox* ModeCombo;
  QComboBox* ProfileCombo;
  QComboBox* EmailCombo;
  QCheckBox* SaveSizeCheck;
  QCheckBox* SavePosCheck;
  QCheckBox* SaveToolbarsCheck;
  // "Compression Engine"
  QSpinBox* DelaySpin;
  QButtonGroup* PriorityGroup;
  QSpinBox* MaxDiffSpin;
  QSpinBox* MaxAttemptsSpin;
  QSpinBox* BatchWorkersSpin;  // 0 shows as all processor cores
  // "Interface"
  QTreeWidget* InterfaceTree;
  // "Online Services"
  QLineEdit* SharingIDEdit;
  QPushButton* GoToSharingBtn;
  QLineEdit* HostingURLEdit;
  QLineEdit* SharingURLEdit;
  QSpinBox* MemorySpin;
  QCheckBox* OutsideReadersCheck;  // PostScript, EPS and DNG through outside programs

  QTabWidget* Pages;

 private:
  QWidget* MakeGeneralPage(const std::vector<std::string>& profileNames);
  QWidget* MakeEnginePage();
  QWidget* MakeInterfacePage();
  QWidget* MakeOnlinePage();
  // Interface tree: a choice node with its choices, or a check item.
  QTreeWidgetItem* AddChoices(const QString& caption, const QStringList& choices, int chosen);
  QTreeWidgetItem* AddCheck(const QString& caption, bool checked);
  void TreeItemClicked(QTreeWidgetItem* item);
  static int ChosenIndex(const QTreeWidgetItem* node);
  void FillGeneral();
  void ReadGeneral();
  void ReadInterface();
  void SharingIDEdited(const QString& text);

  ProgramOptions options_;
  QTreeWidgetItem* windowSizeNode_ = nullptr;
  QTreeWidgetItem* arrangementNode_ = nullptr;
  QTreeWidgetItem* scaleNode_ = nullptr;
  QTreeWidgetItem* warnToSaveItem_ = nullptr;
  QTreeWidgetItem* closeAfterSavingItem_ = nullptr;
  QTreeWidgetItem* autoComprItem_ = nullptr;
  QTreeWidgetItem* connectedItem_ = nullptr;
  QTreeWidgetItem* browseItem_ = nullptr;
};

}  // namespace qvl
