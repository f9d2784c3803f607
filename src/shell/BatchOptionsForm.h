// TBatchOptionsForm: the "Batch Options" window of a batch run — destination, naming of the
// results with a live example, profile and interface mode — filled from the last-used record and
// giving the run's record when "OK" passes its checks (the overwrite check included).
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch/BatchProcOptions.h"
#include "batch/BatchWindowRules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;

namespace qvl {

class TBatchOptionsForm : public QDialog {
  Q_OBJECT
 public:
  // What the window is opened with: the profile names and the folders that hold them, the
  // selected sources (their folder is SrcFolder), the last-used record, whether the batch-only
  // start opened it (then only the first two interface modes are offered), and the settings
  // store for the overwrite question's "don't show again".
  struct TSetup {
    std::vector<std::string> ProfileNames;
    std::vector<std::filesystem::path> ProfileFolders;
    std::vector<std::string> Files;
    std::string SrcFolder;
    TBatchProcOptions LastUsed;
    bool BatchOnlyStart = false;
    QSettings* Store = nullptr;
  };

  TBatchOptionsForm(QWidget* owner, TSetup setup);

  // The record the controls give (the run's record once the window was accepted).
  TBatchProcOptions Record() const;
  TBatchDestination Destination() const;

  // Folder and profile choosers; the file dialogs unless replaced. An empty answer is Cancel.
  std::function<QString(const QString& start)> ChooseFolder;
  std::function<QString()> ChooseProfile;

  QRadioButton* DestSourceRadio;
  QRadioButton* DestOtherRadio;
  QRadioButton* DestWebRadio;
  QComboBox* DestFolderCombo;
  QPushButton* DestFolderBtn;
  QComboBox* PrefixCombo;
  QComboBox* SuffixCombo;
  QLineEdit* PrefixTextEdit;
  QLineEdit* SuffixTextEdit;
  QSpinBox* PrefixNumSpin;
  QSpinBox* SuffixNumSpin;
  QCheckBox* KeepOrigNameCheck;
  QCheckBox* LeadingZerosCheck;
  QCheckBox* SkipBiggerCheck;  // a JPEG source stands in for a larger result
  QSpinBox* DigitsSpin;
  QLabel* DigitsLabel;
  QLabel* ExampleLabel;
  QComboBox* ProfileCombo;
  QPushButton* ProfileBtn;
  QComboBox* InterfaceCombo;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* MakeDestinationGroup();
  QWidget* MakeNameGroup();
  QWidget* MakeProfileGroup();
  QWidget* MakeInterfaceGroup();
  void Fill();
  void ConnectControls();

  void DestinationChanged();
  // Enables the destination and naming controls by the destination and the naming tags.
  void EnableControls();
  void AffixChanged();
  void LeadingZerosChanged();
  void RenewExample();
  void BrowseFolder();
  void FolderPicked(int index);
  void PutFolderFirst(const QString& folder);
  void BrowseProfile();
  void TryAccept();
  // The overwrite check on every planned result; false keeps the window open.
  bool ResultPathsAccepted(const TBatchProcOptions& record);

  TSetup setup_;
  std::vector<std::string> profileEntries_;
  bool filling_ = false;
};

}  // namespace qvl
