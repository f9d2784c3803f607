/*
 * Edits a copy of a profile's match mask and resize request in a two-page dialog. Each leaf of the
 * Mask page's tree stands for one mask bit, paired in maskItems_; the working mask mask_ is read
 * from the tree only by ApplyMask, which runs when another page is shown and on OK. ApplyMask then
 * rebuilds the General page's list from ProfileOptionRows for the current mask and re-evaluates
 * whether the size group is usable. accept writes the chosen resize request and the mask into the
 * profile copy, which Profile() hands back.
 */
#include "shell/ProfileForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

#include "base/HelpTopics.h"
#include "engine/ProfileSummary.h"
#include "settings/RecentResizes.h"
#include "shell/HelpPages.h"

namespace qvl {

namespace {

// One checkable leaf of the Mask tree and the match-mask bit it stands for.
struct TMaskLeaf {
  const char* Caption;
  std::uint32_t Bit;
};

struct TMaskGroup {
  const char* Caption;
  std::vector<TMaskLeaf> Leaves;
};

// Built once, on first call, as a function-local static; its order is the order of the tree and of
// maskItems_.
const std::array<TMaskGroup, 4>& MaskGroups() {
  static const std::array<TMaskGroup, 4> groups = {{
      {"Common",
       {{"Compression mode", kMatchMode},
        {"Target value", kMatchTarget},
        {"Resizing information", kMatchResize},
        {"Watermarks", kMatchOverlays},
        {"Progressive / Optimized", kMatchProgressive},
        {"Grayscale / True color", kMatchGrayscale},
        {"Precision", kMatchPrecision},
        {"Text comments", kMatchComment},
        {"Integrity marks", kMatchRestart},
        {"Resolution", kMatchResolution},
        {"Selections", kMatchSelections}}},
      {"Base Area",
       {{"Compression levels", kMatchLevels},
        {"Equalizer", kMatchEqualizer},
        {"Prefiltering", kMatchFilter}}},
      {"Selected Area",
       {{"Compression levels", kMatchSelective},
        {"Equalizer", kMatchSelEqualizer},
        {"Prefiltering", kMatchSelFilter}}},
      {"Modifications",
       {{"Brightness, Color Levels, Saturation, ...", kMatchModifications},
        {"Rotation", kMatchRotation}}},
  }};
  return groups;
}

}  // namespace

TProfileForm::TProfileForm(const TJPEGProfile& profile, std::vector<TResizeRecord> recent,
                           QWidget* owner)
    : QDialog(owner), profile_(profile), mask_(profile.MatchMask), recent_(std::move(recent)) {
  setObjectName(QStringLiteral("ProfileForm"));
  setWindowTitle(QStringLiteral("Edit/Verify Profile"));
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  Pages->addTab(MakeGeneralPage(), QStringLiteral("General"));
  // addTab returns the page's index, 1 here, which the handler below compares against.
  maskPage_ = Pages->addTab(MakeMaskPage(), QStringLiteral(" Mask "));
  layout->addWidget(Pages);
  // Leaving the Mask page reads the tree and rebuilds the list.
  connect(Pages, &QTabWidget::currentChanged, this, [this](int page) {
    if (page != maskPage_) ApplyMask();
  });

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  QPushButton* help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &TProfileForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TProfileForm::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpProfileWindow); });
  layout->addWidget(buttons);
  // Called after both pages exist, since it refills OptionsList and, through EnableSizeGroup,
  // reads SizeGroup, RecentList and ResizeCheck.
  FillOptionsList();
  resize(560, 600);
}

QWidget* TProfileForm::MakeGeneralPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* text = new QLabel(
      QStringLiteral("The values listed below shall be set on applying this profile. Use Mask to "
                     "enable/disable some of them."),
      page);
  text->setWordWrap(true);
  layout->addWidget(text);
  layout->addWidget(new QLabel(QStringLiteral("Active options and parameters:"), page));
  OptionsList = new QTreeWidget(page);
  OptionsList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  OptionsList->setRootIsDecorated(false);
  OptionsList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  layout->addWidget(OptionsList, 1);

  SizeGroup = new QGroupBox(QStringLiteral(" &Size "), page);
  auto* sizeLayout = new QVBoxLayout(SizeGroup);
  ResizeCheck = new QCheckBox(
      QStringLiteral("Use the following options to resize images/make thumbnails"), SizeGroup);
  ResizeCheck->setChecked(profile_.Resize.Width > 0 || profile_.Resize.Height > 0);
  RecentList = new QListWidget(SizeGroup);
  // Row 0 is the placeholder, so row r shows recent_[r - 1]; row 0 starts selected, meaning no
  // recent request is chosen.
  RecentList->addItem(QStringLiteral("Choose from the list of recently applied parameters..."));
  for (const TResizeRecord& request : recent_) RecentList->addItem(DescribeResize(request));
  RecentList->setCurrentRow(0);
  RecentList->setMaximumHeight(110);
  sizeLayout->addWidget(ResizeCheck);
  sizeLayout->addWidget(RecentList);
  // Connected after the initial setChecked, so that call does not run EnableSizeGroup; the
  // constructor's FillOptionsList does instead.
  connect(ResizeCheck, &QCheckBox::toggled, this, [this] { EnableSizeGroup(); });
  layout->addWidget(SizeGroup);
  return page;
}

QWidget* TProfileForm::MakeMaskPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* text = new QLabel(
      QStringLiteral("Check items to enable applying the corresponding options with this "
                     "profile. Uncheck to disable ones. Go to the General page to verify active "
                     "options and parameters."),
      page);
  text->setWordWrap(true);
  layout->addWidget(text);
  MaskTree = new QTreeWidget(page);
  MaskTree->setHeaderHidden(true);
  for (const TMaskGroup& group : MaskGroups()) {
    auto* node = new QTreeWidgetItem(MaskTree, {QString::fromUtf8(group.Caption)});
    node->setFlags(Qt::ItemIsEnabled);
    for (const TMaskLeaf& leaf : group.Leaves) {
      auto* item = new QTreeWidgetItem(node, {QString::fromUtf8(leaf.Caption)});
      // Leaves are user-checkable, so a click on the box toggles it; group nodes are only enabled
      // and carry no box.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      maskItems_.emplace_back(item, leaf.Bit);
    }
  }
  MaskTree->expandAll();
  // A click on the selected leaf, or a key on it, toggles it.
  connect(MaskTree, &QTreeWidget::itemActivated, this, [](QTreeWidgetItem* item) {
    // Group nodes lack the checkable flag and are passed over.
    if (item->flags() & Qt::ItemIsUserCheckable)
      item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  layout->addWidget(MaskTree, 1);
  auto* restore = new QPushButton(QStringLiteral("&Restore Defaults"), page);
  connect(restore, &QPushButton::clicked, this, &TProfileForm::RestoreDefaults);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(restore);
  layout->addLayout(row);
  FillMaskTree();
  return page;
}

void TProfileForm::FillMaskTree() {
  for (const auto& [item, bit] : maskItems_)
    item->setCheckState(0, (mask_ & bit) != 0 ? Qt::Checked : Qt::Unchecked);
}

void TProfileForm::RestoreDefaults() {
  // Overwrites mask_ wholly, discarding tree edits not yet applied; the options list is refilled
  // only when ApplyMask next runs.
  mask_ = kRestoredMatchMask;
  FillMaskTree();
}

void TProfileForm::ApplyMask() {
  // Only the leaves' bits are set or cleared; any other bit of mask_ stays as it was.
  for (const auto& [item, bit] : maskItems_) {
    if (item->checkState(0) == Qt::Checked) {
      mask_ |= bit;
    } else {
      mask_ &= ~bit;
    }
  }
  FillOptionsList();
}

void TProfileForm::FillOptionsList() {
  OptionsList->clear();
  for (const TProfileRow& row : ProfileOptionRows(profile_, mask_)) {
    new QTreeWidgetItem(
        OptionsList, {QString::fromUtf8(row.Name.c_str()), QString::fromUtf8(row.Value.c_str())});
  }
  // The mask may have changed the resize or mode bits, so the size group is re-evaluated.
  EnableSizeGroup();
}

// The size group is off while the mask leaves resizing out or shows the Lossless mode.
void TProfileForm::EnableSizeGroup() {
  // E.g. with the mode bit set and a Lossless profile the group is off whatever the resize bit;
  // with the mode bit cleared the mode is ignored and only the resize bit counts.
  const bool lossless = (mask_ & kMatchMode) != 0 && profile_.CompressionMode == kModeLossless;
  const bool enabled = !lossless && (mask_ & kMatchResize) != 0;
  SizeGroup->setEnabled(enabled);
  // The list is usable only while the group is and the box is ticked.
  RecentList->setEnabled(enabled && ResizeCheck->isChecked());
}

void TProfileForm::accept() {
  // Applied first so changes made on the Mask page count even when OK is pressed there.
  ApplyMask();
  const int row = RecentList->currentRow();
  // Row r > 0 with the box ticked gives r - 1, e.g. row 2 picks recent_[1]; the placeholder row or
  // an unticked box gives -1.
  chosenRecent_ = ResizeCheck->isChecked() && row > 0 ? row - 1 : -1;
  // A chosen request brings the size; the resolution stays the profile's own. An unticked box
  // clears the size; a ticked box with no entry chosen keeps the request the profile has.
  if (chosenRecent_ >= 0) {
    TResizeRecord request = recent_[static_cast<std::size_t>(chosenRecent_)];
    request.HorzDPI = profile_.Resize.HorzDPI;
    request.VertDPI = profile_.Resize.VertDPI;
    profile_.Resize = request;
  } else if (!ResizeCheck->isChecked()) {
    // Only width and height are cleared; the other fields of the request stay.
    profile_.Resize.Width = 0;
    profile_.Resize.Height = 0;
  }
  profile_.MatchMask = mask_;
  QDialog::accept();
}

}  // namespace qvl
