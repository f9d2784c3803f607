/*
 * Builds a four-page preferences dialog over its own copy of ProgramOptions, options_, filling
 * every control from that copy as the pages are made. Only accept writes the controls back before
 * closing; reject leaves the copy as it came in. The General page spreads InitComprParams over
 * three radio buttons and two lists, which FillGeneral sets and ReadGeneral reads back. On the
 * Interface page the children of each choice node act as radio buttons through TreeItemClicked. On
 * the Online page the sharing ID field turns overlong text into an ID and enables the control-page
 * button only for a full-length ID.
 */
#include "shell/PrefsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "base/HelpTopics.h"
#include "base/NameValueLines.h"
#include "batch/BatchProcess.h"
#include "sharing/SharingAnswers.h"
#include "sharing/Upload.h"
#include "shell/HelpPages.h"

namespace qvl {

namespace {

// InitComprParams values of the choices on the General page.
constexpr int kInitDefaults = 0;
// FillGeneral and ReadGeneral map these onto the radio buttons: 1 and 2 go to the profile choice,
// 3 and 4 to the mode list, and any other stored value shows as the reset choice.
constexpr int kInitLastProfile = 1;
constexpr int kInitNamedProfile = 2;
constexpr int kInitOriginal = 3;
constexpr int kInitLossless = 4;
// The first two entries of the profile list come before the names.
constexpr int kFirstProfileName = 2;

// Range of the picture-memory spin box in MB, 16 to 1048576; a stored value outside it is shown
// clamped, and OK then saves the clamped value, e.g. 8 becomes 16.
constexpr int kMemoryMinMB = 16;
constexpr int kMemoryMaxMB = 1 << 20;

// A read-only number with arrows, as the engine page shows its values.
QSpinBox* MakeNumber(QWidget* parent, int minimum, int maximum, int step, int value) {
  // The range is set before the value because QSpinBox clamps to its current range, 0 to 99 by
  // default, so setting 5000 first would leave 99; a value outside the given range shows, and is
  // later stored, as the nearest bound.
  auto* spin = new QSpinBox(parent);
  spin->setRange(minimum, maximum);
  spin->setSingleStep(step);
  spin->setValue(value);
  return spin;
}

// A service address: empty, or "http(s)://host[:port]" with nothing after the host.
QLineEdit* MakeAddressEdit(QWidget* parent, const std::string& text) {
  auto* edit = new QLineEdit(QString::fromStdString(text), parent);
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral(R"(^(https?://[A-Za-z0-9.\-\[\]:]*)?$)")), edit));
  edit->setPlaceholderText(QStringLiteral("https://host[:port]"));
  return edit;
}

}  // namespace

TPrefsForm::TPrefsForm(const ProgramOptions& options, const std::vector<std::string>& profileNames,
                       QWidget* owner)
    : QDialog(owner), options_(options) {
  setObjectName(QStringLiteral("PrefsForm"));
  setWindowTitle(QStringLiteral("Preferences"));
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  Pages->addTab(MakeGeneralPage(profileNames), QStringLiteral("General"));
  Pages->addTab(MakeEnginePage(), QStringLiteral("Compression Engine"));
  Pages->addTab(MakeInterfacePage(), QStringLiteral("Interface"));
  Pages->addTab(MakeOnlinePage(), QStringLiteral("Online Services"));
  layout->addWidget(Pages);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  QPushButton* help = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
  // OK goes through the overridden accept, which reads every control into options_; Cancel and
  // Escape take QDialog's reject and change nothing.
  connect(buttons, &QDialogButtonBox::accepted, this, &TPrefsForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TPrefsForm::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kHelpPreferences); });
  layout->addWidget(buttons);
  // Runs after the General page and its toggled connections exist, so checking a radio button in
  // FillGeneral enables the matching list.
  FillGeneral();
  // Wide enough for every page's tab and the interface tree's longest item.
  resize(std::max(sizeHint().width(), 640), sizeHint().height());
}

QWidget* TPrefsForm::MakeGeneralPage(const std::vector<std::string>& profileNames) {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  auto* start = new QGroupBox(QStringLiteral(" Default Compression &Parameters "), page);
  auto* grid = new QGridLayout(start);
  // The three radio buttons share the group box as parent, so Qt's auto-exclusivity lets only one
  // be checked at a time.
  ResetRadio = new QRadioButton(QStringLiteral("Reset to program default values"), start);
  ModeRadio = new QRadioButton(QStringLiteral("Set to compression mode:"), start);
  ProfileRadio = new QRadioButton(QStringLiteral("Load the following compression profile:"), start);
  ModeCombo = new QComboBox(start);
  ModeCombo->addItems(
      {QStringLiteral("Free (default)"), QStringLiteral("Original"), QStringLiteral("Lossless")});
  ProfileCombo = new QComboBox(start);
  // Entry 0 stands for no profile chosen and entry 1 for the most recent profile; names start at
  // kFirstProfileName, so the n-th name (from 0) sits at index n + 2.
  ProfileCombo->addItems({QStringLiteral("Choose a name of profile from the list..."),
                          QStringLiteral("Load the most recently used profile")});
  for (const std::string& name : profileNames) ProfileCombo->addItem(QString::fromStdString(name));
  grid->addWidget(ResetRadio, 0, 0, 1, 2);
  grid->addWidget(ModeRadio, 1, 0);
  grid->addWidget(ModeCombo, 1, 1);
  grid->addWidget(ProfileRadio, 2, 0, 1, 2);
  grid->addWidget(ProfileCombo, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  // Each list is enabled only while its choice is selected.
  connect(ModeRadio, &QRadioButton::toggled, ModeCombo, &QWidget::setEnabled);
  connect(ProfileRadio, &QRadioButton::toggled, ProfileCombo, &QWidget::setEnabled);
  layout->addWidget(start);

  auto* mail = new QGroupBox(QStringLiteral(" E-&mail "), page);
  auto* mailLayout = new QFormLayout(mail);
  EmailCombo = new QComboBox(mail);
  EmailCombo->addItems({QStringLiteral("MAPI"), QStringLiteral("MIME EML"),
                        QStringLiteral("MIME MSG"), QStringLiteral("MAILTO")});
  // A stored method above 3 has no entry and shows as MAILTO; OK then stores 3.
  EmailCombo->setCurrentIndex(std::min<int>(options_.EmailMethod, 3));
  mailLayout->addRow(QStringLiteral("Method:"), EmailCombo);
  auto* mailText =
      new QLabel(QStringLiteral("Determines the method to create e-mails with attached images."));
  mailText->setWordWrap(true);
  mailLayout->addRow(mailText);
  layout->addWidget(mail);

  auto* window = new QGroupBox(QStringLiteral(" Main &Window "), page);
  auto* windowLayout = new QVBoxLayout(window);
  SaveSizeCheck = new QCheckBox(QStringLiteral("Save window size"), window);
  SavePosCheck = new QCheckBox(QStringLiteral("Save window position"), window);
  SaveToolbarsCheck = new QCheckBox(QStringLiteral("Save toolbar positions"), window);
  SaveSizeCheck->setChecked(options_.SaveWindowSize);
  SavePosCheck->setChecked(options_.SaveWindowPos);
  SaveToolbarsCheck->setChecked(options_.SaveToolbarsPos);
  windowLayout->addWidget(SaveSizeCheck);
  windowLayout->addWidget(SavePosCheck);
  windowLayout->addWidget(SaveToolbarsCheck);
  layout->addWidget(window);
  layout->addStretch();
  return page;
}

QWidget* TPrefsForm::MakeEnginePage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  auto* delay = new QGroupBox(QStringLiteral(" Delay "), page);
  auto* delayLayout = new QFormLayout(delay);
  // Delay from 100 to 5000 ms in steps of 100; a stored 50 shows, and is saved, as 100.
  DelaySpin = MakeNumber(delay, 100, 5000, 100, options_.ComprDelay);
  delayLayout->addRow(QStringLiteral("Interval, msec (1 sec = 1000 msec) :"), DelaySpin);
  layout->addWidget(delay);

  auto* priority = new QGroupBox(QStringLiteral(" Priority "), page);
  auto* priorityLayout = new QHBoxLayout(priority);
  // Button ids 0 to 4 are the ComprPriority values in the order of kPriorities, so checkedId reads
  // the priority straight back.
  PriorityGroup = new QButtonGroup(priority);
  const std::array<const char*, 5> kPriorities = {"Lowest", "Low", "Normal", "High", "Highest"};
  for (int i = 0; i < static_cast<int>(kPriorities.size()); ++i) {
    auto* button = new QRadioButton(QString::fromLatin1(kPriorities[static_cast<std::size_t>(i)]));
    PriorityGroup->addButton(button, i);
    priorityLayout->addWidget(button);
  }
  PriorityGroup->button(std::min<int>(options_.ComprPriority, 4))->setChecked(true);
  layout->addWidget(priority);

  auto* target = new QGroupBox(QStringLiteral(" Target Value "), page);
  auto* targetLayout = new QFormLayout(target);
  // Difference runs 1 to 50 percent and attempts 3 to 100; stored values outside are clamped by
  // the spin boxes.
  MaxDiffSpin = MakeNumber(target, 1, 50, 1, options_.ComprRatioMaxDiff);
  MaxAttemptsSpin = MakeNumber(target, 3, 100, 1, options_.ComprRatioMaxNumAppr);
  targetLayout->addRow(QStringLiteral("Maximum difference, % :"), MaxDiffSpin);
  targetLayout->addRow(QStringLiteral("Maximum number of attempts to match:"), MaxAttemptsSpin);
  layout->addWidget(target);

  auto* batch = new QGroupBox(QStringLiteral(" Batch Processing "), page);
  auto* batchLayout = new QFormLayout(batch);
  // The worker count is clamped to 0..kMostBatchWorkers; at 0, the minimum, the spin box shows the
  // special text instead of the number.
  BatchWorkersSpin = MakeNumber(batch, 0, kMostBatchWorkers, 1,
                                std::clamp(options_.BatchWorkers, 0, kMostBatchWorkers));
  BatchWorkersSpin->setSpecialValueText(QStringLiteral("All processor cores"));
  batchLayout->addRow(QStringLiteral("Files processed at the same time:"), BatchWorkersSpin);
  layout->addWidget(batch);
  layout->addStretch();
  return page;
}

QWidget* TPrefsForm::MakeInterfacePage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  InterfaceTree = new QTreeWidget(page);
  InterfaceTree->setHeaderHidden(true);
  InterfaceTree->setRootIsDecorated(true);
  const ProgramOptions& o = options_;
  // Only a stored 2 shows Maximized; 0, 1 or anything else shows Normal, and ReadInterface writes
  // back 2 or 0.
  windowSizeNode_ =
      AddChoices(QStringLiteral("Default image window size "),
                 {QStringLiteral("Normal"), QStringLiteral("Maximized")}, o.InitWindowSize == 2);
  // Stored values above 2 show the last choice, Result only, and are saved as 2.
  arrangementNode_ =
      AddChoices(QStringLiteral("Default source and result images arrangement"),
                 {QStringLiteral("Arrange horizontally"), QStringLiteral("Arrange vertically"),
                  QStringLiteral("Result only")},
                 std::min<int>(o.InitImagesArrangement, 2));
  scaleNode_ = AddChoices(
      QStringLiteral("Default image scale"),
      {QStringLiteral("Auto"), QStringLiteral("Fit in image window"), QStringLiteral("100% (1:1)")},
      std::min<int>(o.InitImageScale, 2));
  warnToSaveItem_ = AddCheck(QStringLiteral("Show the close confirmation dialog"), o.WarnToSave);
  closeAfterSavingItem_ =
      AddCheck(QStringLiteral("Close the image window after saving"), o.CloseAfterSaving);
  autoComprItem_ = AddCheck(
      QStringLiteral("Automatic switching to the Compression mode on pressing the Accept button"),
      o.AutoComprOnAccept);
  connectedItem_ =
      AddCheck(QStringLiteral("Connected Luma and Chroma compression levels"), o.ConnectedLevels);
  // Checked for any positive direction; ReadInterface writes 1 or -1, so a stored 0 is saved as
  // -1.
  browseItem_ =
      AddCheck(QStringLiteral("Invert image dragging direction"), o.ImageBrowseDirection > 0);
  InterfaceTree->expandAll();
  // The items lack Qt::ItemIsUserCheckable, so their boxes never change by themselves; a mouse
  // click and a key activation both go through TreeItemClicked.
  connect(InterfaceTree, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { TreeItemClicked(item); });
  connect(InterfaceTree, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { TreeItemClicked(item); });
  layout->addWidget(InterfaceTree);
  return page;
}

QTreeWidgetItem* TPrefsForm::AddChoices(const QString& caption, const QStringList& choices,
                                        int chosen) {
  // The node is enabled but not selectable and gets no check state; only its children carry boxes.
  auto* node = new QTreeWidgetItem(InterfaceTree, {caption});
  node->setFlags(Qt::ItemIsEnabled);
  for (int i = 0; i < choices.size(); ++i) {
    auto* choice = new QTreeWidgetItem(node, {choices[i]});
    choice->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // At most one child starts checked; a chosen value outside 0..size-1 checks none, and
    // ChosenIndex then reads 0.
    choice->setCheckState(0, i == chosen ? Qt::Checked : Qt::Unchecked);
  }
  return node;
}

QTreeWidgetItem* TPrefsForm::AddCheck(const QString& caption, bool checked) {
  auto* item = new QTreeWidgetItem(InterfaceTree, {caption});
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

// A click toggles a check item, or selects a choice and clears the others of its node.
void TPrefsForm::TreeItemClicked(QTreeWidgetItem* item) {
  // A top-level item with children is a choice node's caption and ignores the click. A child is a
  // choice: it becomes checked and its siblings unchecked, so clicking the already checked choice
  // keeps it checked.
  QTreeWidgetItem* node = item->parent();
  if (node == nullptr) {
    if (item->childCount() == 0)
      item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    return;
  }
  for (int i = 0; i < node->childCount(); ++i)
    node->child(i)->setCheckState(0, node->child(i) == item ? Qt::Checked : Qt::Unchecked);
}

// Returns the first checked child; with none checked it returns 0, the node's first choice.
int TPrefsForm::ChosenIndex(const QTreeWidgetItem* node) {
  for (int i = 0; i < node->childCount(); ++i) {
    if (node->child(i)->checkState(0) == Qt::Checked) return i;
  }
  return 0;
}

QWidget* TPrefsForm::MakeOnlinePage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* sharing = new QGroupBox(QStringLiteral(" Photo Sharing "), page);
  auto* sharingLayout = new QVBoxLayout(sharing);
  auto* text = new QLabel(
      QStringLiteral("Enter the ID of your photo sharing account, or paste the address of your "
                     "account's control page: the ID is taken from it. Uploads go to this "
                     "account."),
      sharing);
  text->setWordWrap(true);
  sharingLayout->addWidget(text);
  auto* idRow = new QHBoxLayout;
  idRow->addWidget(new QLabel(QStringLiteral("ID/URL:"), sharing));
  SharingIDEdit = new QLineEdit(QString::fromStdString(options_.SharingUserID), sharing);
  idRow->addWidget(SharingIDEdit, 1);
  GoToSharingBtn = new QPushButton(QStringLiteral("&Go to my Photo Sharing..."), sharing);
  idRow->addWidget(GoToSharingBtn);
  sharingLayout->addLayout(idRow);
  // The href is only a marker; the handler below ignores it and opens the terms address built from
  // the typed service addresses.
  auto* terms = new QLabel(QStringLiteral("<a href=\"terms\">Terms of service</a>"), sharing);
  sharingLayout->addWidget(terms);
  layout->addWidget(sharing);

  auto* services = new QGroupBox(QStringLiteral(" Service Addresses "), page);
  auto* servicesLayout = new QFormLayout(services);
  HostingURLEdit = MakeAddressEdit(services, options_.HostingServiceURL);
  SharingURLEdit = MakeAddressEdit(services, options_.SharingServiceURL);
  servicesLayout->addRow(QStringLiteral("Photo hosting service:"), HostingURLEdit);
  servicesLayout->addRow(QStringLiteral("Photo sharing service:"), SharingURLEdit);
  layout->addWidget(services);

  auto* memory = new QGroupBox(QStringLiteral(" Picture Memory "), page);
  auto* memoryLayout = new QFormLayout(memory);
  // Stored memory is clamped, e.g. 8 shows as 16 and 2000000 as 1048576; the arrows move by 64 MB.
  MemorySpin = MakeNumber(memory, kMemoryMinMB, kMemoryMaxMB, 64,
                          std::clamp(options_.MaxPictureMemory, kMemoryMinMB, kMemoryMaxMB));
  MemorySpin->setSuffix(QStringLiteral(" MB"));
  memoryLayout->addRow(QStringLiteral("Largest memory one picture may take:"), MemorySpin);
  layout->addWidget(memory);

  auto* outside = new QGroupBox(QStringLiteral(" Files Read Through Outside Programs "), page);
  auto* outsideLayout = new QVBoxLayout(outside);
  OutsideReadersCheck = new QCheckBox(
      QStringLiteral("Read PostScript and EPS files (runs Ghostscript) and DNG files (runs dcraw)"),
      outside);
  OutsideReadersCheck->setChecked(options_.OutsideProgramReaders);
  outsideLayout->addWidget(OutsideReadersCheck);
  layout->addWidget(outside);
  layout->addStretch();

  // Builds the connection from the address fields as currently typed, not from options_, so the Go
  // button and the terms link use addresses not yet accepted; every other field of the temporary
  // keeps its default.
  const auto connection = [this] {
    ProgramOptions addresses;
    addresses.HostingServiceURL = HostingURLEdit->text().toStdString();
    addresses.SharingServiceURL = SharingURLEdit->text().toStdString();
    return SharingConnectionFrom(addresses);
  };
  connect(SharingIDEdit, &QLineEdit::textChanged, this, &TPrefsForm::SharingIDEdited);
  // Opens the control page for the ID taken from the field; an empty address from ControlPageURL
  // opens nothing.
  connect(GoToSharingBtn, &QPushButton::clicked, this, [this, connection] {
    const std::string id = ParseSharingID(SharingIDEdit->text().toStdString());
    const std::string url = ControlPageURL(connection(), id);
    if (!url.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  });
  connect(terms, &QLabel::linkActivated, this, [connection] {
    const std::string url = TermsOfServiceURL(connection());
    if (!url.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  });
  // Run once here so the button's enabled state matches the stored ID before any typing.
  SharingIDEdited(SharingIDEdit->text());
  return page;
}

// A typed text longer than an ID is replaced at once by the ID it holds; the button opens the
// control page only for a whole ID.
void TPrefsForm::SharingIDEdited(const QString& text) {
  // Overlong text, such as a pasted address, is replaced by the ID that ParseSharingID takes from
  // it; setText emits textChanged again, and that second call sets the button from the new text,
  // so this one just returns.
  if (text.size() > static_cast<qsizetype>(kMaxSharingUserIDLength)) {
    SharingIDEdit->setText(QString::fromStdString(ParseSharingID(text.toStdString())));
    return;
  }
  // Only a text of exactly kMaxSharingUserIDLength characters enables the button; anything
  // shorter, empty included, disables it.
  GoToSharingBtn->setEnabled(text.size() == static_cast<qsizetype>(kMaxSharingUserIDLength));
}

void TPrefsForm::FillGeneral() {
  const int init = options_.InitComprParams;
  // Both lists start disabled; checking a radio button below emits toggled and enables only its
  // own list, so with the reset choice both stay disabled.
  ModeCombo->setEnabled(false);
  ProfileCombo->setEnabled(false);
  if (init == kInitOriginal || init == kInitLossless) {
    ModeRadio->setChecked(true);
    ModeCombo->setCurrentIndex(init == kInitOriginal ? 1 : 2);
  } else if (init == kInitLastProfile || init == kInitNamedProfile) {
    ProfileRadio->setChecked(true);
    // A named profile that no longer exists shows no profile chosen.
    const int named = ProfileCombo->findText(QString::fromStdString(options_.NameDefProfile),
                                             Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ProfileCombo->setCurrentIndex(init == kInitLastProfile ? 1 : std::max(named, 0));
  } else {
    ResetRadio->setChecked(true);
  }
}

void TPrefsForm::ReadGeneral() {
  ProgramOptions& o = options_;
  // Starts from defaults, so the reset choice, the mode list's Free entry and the profile list's
  // placeholder all store 0.
  o.InitComprParams = kInitDefaults;
  if (ModeRadio->isChecked()) {
    constexpr std::array<int, 3> kModes = {kInitDefaults, kInitOriginal, kInitLossless};
    o.InitComprParams =
        static_cast<std::uint8_t>(kModes[static_cast<std::size_t>(ModeCombo->currentIndex())]);
  } else if (ProfileRadio->isChecked()) {
    const int index = ProfileCombo->currentIndex();
    // Index 0, the placeholder, keeps the defaults value; NameDefProfile changes only when a named
    // profile is chosen, otherwise the previous name stays.
    if (index == 1) o.InitComprParams = kInitLastProfile;
    if (index >= kFirstProfileName) {
      o.InitComprParams = kInitNamedProfile;
      o.NameDefProfile = ProfileCombo->currentText().toStdString();
      TruncateUtf8(o.NameDefProfile, kMaxNameDefProfileLength);
    }
  }
  o.EmailMethod = static_cast<std::uint8_t>(EmailCombo->currentIndex());
  o.SaveWindowSize = SaveSizeCheck->isChecked();
  o.SaveWindowPos = SavePosCheck->isChecked();
  o.SaveToolbarsPos = SaveToolbarsCheck->isChecked();
}

void TPrefsForm::ReadInterface() {
  ProgramOptions& o = options_;
  const auto checked = [](const QTreeWidgetItem* item) {
    return item->checkState(0) == Qt::Checked;
  };
  // Normal (index 0) is stored as 0 and Maximized (index 1) as 2, matching the test in
  // MakeInterfacePage.
  o.InitWindowSize = ChosenIndex(windowSizeNode_) == 1 ? 2 : 0;
  o.InitImagesArrangement = static_cast<std::uint8_t>(ChosenIndex(arrangementNode_));
  o.InitImageScale = static_cast<std::uint8_t>(ChosenIndex(scaleNode_));
  o.WarnToSave = checked(warnToSaveItem_);
  o.CloseAfterSaving = checked(closeAfterSavingItem_);
  o.AutoComprOnAccept = checked(autoComprItem_);
  o.ConnectedLevels = checked(connectedItem_);
  o.ImageBrowseDirection = checked(browseItem_) ? 1 : -1;
}

void TPrefsForm::accept() {
  // Every page is read into options_ before QDialog::accept, so Options() is complete once the
  // window reports accepted.
  ReadGeneral();
  options_.ComprDelay = DelaySpin->value();
  // checkedId gives -1 when no button is checked; max maps that to 0, Lowest.
  options_.ComprPriority = static_cast<std::uint8_t>(std::max(PriorityGroup->checkedId(), 0));
  options_.ComprRatioMaxDiff = MaxDiffSpin->value();
  options_.ComprRatioMaxNumAppr = MaxAttemptsSpin->value();
  options_.BatchWorkers = BatchWorkersSpin->value();
  ReadInterface();
  // Stores the ID that ParseSharingID takes from the field, not the raw text; the two addresses
  // are stored as typed, within what their validators let through.
  options_.SharingUserID = ParseSharingID(SharingIDEdit->text().toStdString());
  options_.HostingServiceURL = HostingURLEdit->text().toStdString();
  options_.SharingServiceURL = SharingURLEdit->text().toStdString();
  options_.MaxPictureMemory = MemorySpin->value();
  options_.OutsideProgramReaders = OutsideReadersCheck->isChecked();
  QDialog::accept();
}

}  // namespace qvl
