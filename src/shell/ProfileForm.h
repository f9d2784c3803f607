// TProfileForm ("Edit/Verify Profile"): reviews a profile before it is applied or saved — the
// list of what it sets, the resize request it carries (from the recently used ones), and on the
// Mask page the tree of the parts it applies (its match mask).
#pragma once

#include <QDialog>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/JPEGProfile.h"

class QCheckBox;
class QGroupBox;
class QListWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvl {

class TProfileForm : public QDialog {
  Q_OBJECT
 public:
  // `recent` are the recently used resize requests, newest first.
  TProfileForm(const TJPEGProfile& profile, std::vector<TResizeRecord> recent, QWidget* owner);

  // The edited profile (match mask and resize request); complete after the window was accepted.
  const TJPEGProfile& Profile() const { return profile_; }
  // The recent request chosen as the profile's resize request; -1 when none was.
  int ChosenRecent() const { return chosenRecent_; }

  void accept() override;

  QTabWidget* Pages;
  QTreeWidget* OptionsList;  // "Active options and parameters:"
  QGroupBox* SizeGroup;
  QCheckBox* ResizeCheck;
  QListWidget* RecentList;  // the first entry stands for "none chosen"
  QTreeWidget* MaskTree;

  // Reads the mask from the tree and refills the list (done when the Mask page is left).
  void ApplyMask();
  // Sets the tree to the mask of "&Restore Defaults".
  void RestoreDefaults();

 private:
  QWidget* MakeGeneralPage();
  QWidget* MakeMaskPage();
  void FillMaskTree();
  void FillOptionsList();
  void EnableSizeGroup();

  TJPEGProfile profile_;
  std::uint32_t mask_;
  std::vector<TResizeRecord> recent_;
  int chosenRecent_ = -1;
  std::vector<std::pair<QTreeWidgetItem*, std::uint32_t>> maskItems_;  // leaf and its bit
  int maskPage_ = 1;
};

}  // namespace qvl
