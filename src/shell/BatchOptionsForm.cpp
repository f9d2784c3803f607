/*
 * Builds the batch options dialog from a setup record holding the selected files, the source
 * folder, the profile list and the last-used options. The four groups of controls are created
 * first, then Fill loads the last-used record, and only then are the change handlers connected.
 * Each change refreshes which controls are enabled and the example result name, both derived from
 * Record(). OK checks the options and the result paths, asking about replacements, before the
 * dialog is accepted.
 */
#include "shell/BatchOptionsForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include "base/ProgramFolders.h"
#include "batch/ResultName.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "shell/MessageBoxes.h"

namespace qvl {

namespace {

constexpr char kWebHint[] =
    "Upload resulting images to Photo Sharing, a free online service of Tolvenard";
constexpr char kProfileFilter[] = "Compression profiles (*.qvp)";
// The help page of this window.
constexpr char kHelpPage[] = "batch.html#batch-options";
constexpr const char* kAffixKinds[] = {"(none)", "Textual", "Numeral"};
constexpr const char* kInterfaceModes[] = {
    "No user interaction, display an animated progress window",
    "No user interaction, work in the background mode",
    "No user interaction, minimize the main window while processing",
    "User-interface mode, individual image processing"};
// Modes the batch-only start offers: it has no main window to minimise or to work in.
constexpr int kBatchOnlyModes = 2;
// Upper bound of both initial-number spin boxes, which start at 1.
constexpr int kMaxInitialNumber = 32767;

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

QSpinBox* MakeSpin(QWidget* parent, int low, int high, int value) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(low, high);
  spin->setValue(value);
  return spin;
}

QComboBox* MakeAffixCombo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  for (const char* kind : kAffixKinds) combo->addItem(QString::fromLatin1(kind));
  return combo;
}

}  // namespace

TBatchOptionsForm::TBatchOptionsForm(QWidget* owner, TSetup setup)
    : QDialog(owner), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("BatchOptionsForm"));
  setWindowTitle(QStringLiteral("Batch Options"));
  // Both choosers are public hooks that default to file dialogs; the form only calls them, so they
  // can be replaced after construction.
  ChooseFolder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(this, QStringLiteral("Destination Folder"), start);
  };
  ChooseProfile = [this] {
    const QString start = setup_.ProfileFolders.empty()
                              ? QString()
                              : QString::fromStdString(setup_.ProfileFolders.front().string());
    return QFileDialog::getOpenFileName(this, QStringLiteral("Load Profile"), start,
                                        QString::fromLatin1(kProfileFilter));
  };

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeDestinationGroup());
  layout->addWidget(MakeNameGroup());
  layout->addWidget(MakeProfileGroup());
  layout->addWidget(MakeInterfaceGroup());
  auto* buttons = new QDialogButtonBox(this);
  OKBtn = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  CancelBtn = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  HelpBtn = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
  OKBtn->setDefault(true);
  layout->addWidget(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &TBatchOptionsForm::TryAccept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [] {
    const std::filesystem::path help = ShippedDataFolder(ProgramFolder(), "help") / "batch.html";
    QUrl page = QUrl::fromLocalFile(QString::fromStdString(help.string()));
    // The fragment is whatever follows the '#' in kHelpPage, so the page opens at its batch
    // options section.
    page.setFragment(QString::fromLatin1(kHelpPage).section(QLatin1Char('#'), 1));
    QDesktopServices::openUrl(page);
  });

  // Fill runs before the handlers are connected, so loading the saved values fires none of them.
  // AffixChanged and the tooltip line then apply the enabled state, the example and the tooltip
  // once by hand.
  Fill();
  ConnectControls();
  AffixChanged();
  InterfaceCombo->setToolTip(InterfaceCombo->currentText());
}

QWidget* TBatchOptionsForm::MakeDestinationGroup() {
  auto* group = new QGroupBox(QStringLiteral(" Destination Folder "), this);
  auto* grid = new QGridLayout(group);
  DestSourceRadio = new QRadioButton(QStringLiteral("Source"), group);
  DestOtherRadio = new QRadioButton(QStringLiteral("Other:"), group);
  DestWebRadio = new QRadioButton(QStringLiteral("Web"), group);
  DestWebRadio->setToolTip(QString::fromLatin1(kWebHint));
  DestFolderCombo = new QComboBox(group);
  DestFolderCombo->setEditable(true);
  DestFolderCombo->setMinimumWidth(320);
  DestFolderBtn = new QPushButton(QStringLiteral("..."), group);
  // Sized to four dots plus 16 pixels. MakeProfileGroup copies this width, so this group must be
  // built first.
  DestFolderBtn->setFixedWidth(
      DestFolderBtn->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
  grid->addWidget(DestSourceRadio, 0, 0);
  grid->addWidget(DestOtherRadio, 1, 0);
  grid->addWidget(DestFolderCombo, 1, 1);
  grid->addWidget(DestFolderBtn, 1, 2);
  grid->addWidget(DestWebRadio, 2, 0);
  SkipBiggerCheck = new QCheckBox(
      QStringLiteral("Never bigger: keep a JPEG source unchanged where its result would be larger"),
      group);
  SkipBiggerCheck->setObjectName(QStringLiteral("SkipBiggerCheck"));
  grid->addWidget(SkipBiggerCheck, 3, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  // The group makes the three destination choices mutually exclusive; Source is checked until Fill
  // finds a saved folder.
  auto* choice = new QButtonGroup(group);
  for (QRadioButton* radio : {DestSourceRadio, DestOtherRadio, DestWebRadio})
    choice->addButton(radio);
  DestSourceRadio->setChecked(true);
  return group;
}

QWidget* TBatchOptionsForm::MakeNameGroup() {
  auto* group = new QGroupBox(QStringLiteral(" Resulting File Name "), this);
  auto* grid = new QGridLayout(group);
  PrefixCombo = MakeAffixCombo(group);
  SuffixCombo = MakeAffixCombo(group);
  PrefixTextEdit = new QLineEdit(group);
  SuffixTextEdit = new QLineEdit(group);
  // Both numbers range from 0 to kMaxInitialNumber and default to 1; Fill keeps that default
  // unless the saved value is positive.
  PrefixNumSpin = MakeSpin(group, 0, kMaxInitialNumber, 1);
  SuffixNumSpin = MakeSpin(group, 0, kMaxInitialNumber, 1);
  const auto addAffix = [&](int row, const char* caption, QComboBox* kind, QLineEdit* text,
                            QSpinBox* number) {
    grid->addWidget(new QLabel(QString::fromLatin1(caption), group), row, 0);
    grid->addWidget(kind, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Text:"), group), row, 2);
    grid->addWidget(text, row, 3);
    grid->addWidget(new QLabel(QStringLiteral("Initial #:"), group), row, 4);
    grid->addWidget(number, row, 5);
  };
  addAffix(0, "Prefix:", PrefixCombo, PrefixTextEdit, PrefixNumSpin);
  addAffix(1, "Suffix:", SuffixCombo, SuffixTextEdit, SuffixNumSpin);
  grid->setColumnStretch(3, 1);

  KeepOrigNameCheck = new QCheckBox(
      QStringLiteral("Contains original file name (between prefix and suffix)"), group);
  KeepOrigNameCheck->setChecked(true);
  grid->addWidget(KeepOrigNameCheck, 2, 0, 1, 6);

  auto* zeros = new QHBoxLayout;
  LeadingZerosCheck =
      new QCheckBox(QStringLiteral("Enable leading zeroes in numeral format of "), group);
  // Digit counts range from 2 to 8, with a default of 4.
  DigitsSpin = MakeSpin(group, 2, 8, 4);
  DigitsLabel = new QLabel(QStringLiteral("digits."), group);
  zeros->addWidget(LeadingZerosCheck);
  zeros->addWidget(DigitsSpin);
  zeros->addWidget(DigitsLabel);
  zeros->addStretch();
  grid->addLayout(zeros, 3, 0, 1, 6);

  auto* example = new QHBoxLayout;
  example->addWidget(new QLabel(QStringLiteral("Example:"), group));
  example->addWidget(new QLabel(QString::fromLatin1(kExampleSource), group));
  example->addWidget(new QLabel(QStringLiteral("-->"), group));
  // Holds the name that kExampleSource would get under the current options; RenewExample rewrites
  // it.
  ExampleLabel = new QLabel(group);
  ExampleLabel->setObjectName(QStringLiteral("ExampleLabel"));
  QFont bold = ExampleLabel->font();
  bold.setBold(true);
  ExampleLabel->setFont(bold);
  example->addWidget(ExampleLabel);
  example->addStretch();
  grid->addLayout(example, 4, 0, 1, 6);
  return group;
}

QWidget* TBatchOptionsForm::MakeProfileGroup() {
  auto* group = new QGroupBox(QStringLiteral(" Profile "), this);
  auto* row = new QHBoxLayout(group);
  ProfileCombo = new QComboBox(group);
  ProfileCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ProfileCombo->setMinimumContentsLength(30);
  ProfileBtn = new QPushButton(QStringLiteral("..."), group);
  ProfileBtn->setFixedWidth(DestFolderBtn->width());
  row->addWidget(ProfileCombo, 1);
  row->addWidget(ProfileBtn);
  return group;
}

QWidget* TBatchOptionsForm::MakeInterfaceGroup() {
  auto* group = new QGroupBox(QStringLiteral(" Interface "), this);
  auto* row = new QHBoxLayout(group);
  InterfaceCombo = new QComboBox(group);
  const int modes =
      setup_.BatchOnlyStart ? kBatchOnlyModes : static_cast<int>(std::size(kInterfaceModes));
  for (int i = 0; i < modes; ++i) InterfaceCombo->addItem(QString::fromLatin1(kInterfaceModes[i]));
  row->addWidget(InterfaceCombo, 1);
  return group;
}

// The controls take the last-used record.
void TBatchOptionsForm::Fill() {
  // While this flag is set, DestinationChanged does not open the folder chooser.
  filling_ = true;
  const TBatchProcOptions& last = setup_.LastUsed;
  for (const std::string& folder : SplitFolderList(last.DestFoldersList))
    DestFolderCombo->addItem(FromUtf8(folder));
  if (DestFolderCombo->count() > 0) DestFolderCombo->setCurrentIndex(0);
  // A saved destination folder selects Other and replaces the edit text, which otherwise shows the
  // first recent folder. Without one, Source stays checked.
  if (!last.DestFolder.empty()) {
    DestOtherRadio->setChecked(true);
    DestFolderCombo->setEditText(FromUtf8(last.DestFolder));
  }
  DestFolderCombo->setToolTip(DestFolderCombo->currentText());

  // ProfileEntriesFor gives the combo entries and the index to select for the saved profile file;
  // profileEntries_ keeps them so Record can map an index back to a file.
  const TProfileEntries profiles = ProfileEntriesFor(setup_.ProfileNames, last.ProfileFile);
  profileEntries_ = profiles.Entries;
  for (const std::string& entry : profileEntries_) ProfileCombo->addItem(FromUtf8(entry));
  ProfileCombo->setCurrentIndex(profiles.Selected);

  KeepOrigNameCheck->setChecked(last.KeepOrigName);
  // Clamps a saved kind to the three rows of the affix lists.
  PrefixCombo->setCurrentIndex(std::min<int>(last.PrefixKind, 2));
  SuffixCombo->setCurrentIndex(std::min<int>(last.SuffixKind, 2));
  PrefixTextEdit->setText(FromUtf8(last.PrefixText));
  SuffixTextEdit->setText(FromUtf8(last.SuffixText));
  if (last.PrefixNumber > 0) PrefixNumSpin->setValue(last.PrefixNumber);
  if (last.SuffixNumber > 0) SuffixNumSpin->setValue(last.SuffixNumber);
  if (last.NumDigits > 0) DigitsSpin->setValue(last.NumDigits);
  LeadingZerosCheck->setChecked(last.LeadingZeros);
  SkipBiggerCheck->setChecked(last.SkipBigger);
  // A saved mode beyond the offered rows falls back to row 0; for example, mode 3 under a
  // batch-only start, where only 2 rows exist.
  InterfaceCombo->setCurrentIndex(last.UIMode < InterfaceCombo->count() ? last.UIMode : 0);
  filling_ = false;
}

void TBatchOptionsForm::ConnectControls() {
  for (QRadioButton* radio : {DestSourceRadio, DestOtherRadio, DestWebRadio}) {
    // toggled fires for the button turned off and for the one turned on; reacting only to on
    // handles each change once.
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on) DestinationChanged();
    });
  }
  connect(DestFolderBtn, &QPushButton::clicked, this, &TBatchOptionsForm::BrowseFolder);
  connect(DestFolderCombo, &QComboBox::activated, this, &TBatchOptionsForm::FolderPicked);
  connect(DestFolderCombo, &QComboBox::editTextChanged, this,
          [this](const QString& text) { DestFolderCombo->setToolTip(text); });
  for (QComboBox* combo : {PrefixCombo, SuffixCombo})
    connect(combo, &QComboBox::currentIndexChanged, this, &TBatchOptionsForm::AffixChanged);
  connect(LeadingZerosCheck, &QCheckBox::toggled, this, &TBatchOptionsForm::LeadingZerosChanged);
  for (QLineEdit* edit : {PrefixTextEdit, SuffixTextEdit})
    connect(edit, &QLineEdit::textChanged, this, &TBatchOptionsForm::RenewExample);
  for (QSpinBox* spin : {PrefixNumSpin, SuffixNumSpin, DigitsSpin})
    connect(spin, &QSpinBox::valueChanged, this, &TBatchOptionsForm::RenewExample);
  connect(KeepOrigNameCheck, &QCheckBox::toggled, this, &TBatchOptionsForm::RenewExample);
  connect(ProfileBtn, &QPushButton::clicked, this, &TBatchOptionsForm::BrowseProfile);
  connect(InterfaceCombo, &QComboBox::currentIndexChanged, this,
          [this] { InterfaceCombo->setToolTip(InterfaceCombo->currentText()); });
}

// Web takes precedence over Other, and Source is the default when neither is checked.
TBatchDestination TBatchOptionsForm::Destination() const {
  if (DestWebRadio->isChecked()) return kDestWeb;
  return DestOtherRadio->isChecked() ? kDestOther : kDestSource;
}

void TBatchOptionsForm::DestinationChanged() {
  EnableControls();
  // Choosing Other with an empty folder opens the chooser at once.
  if (Destination() == kDestOther && !filling_ && DestFolderCombo->currentText().isEmpty())
    BrowseFolder();
}

void TBatchOptionsForm::EnableControls() {
  const TBatchDestination destination = Destination();
  DestFolderCombo->setEnabled(destination == kDestOther);
  DestFolderBtn->setEnabled(destination == kDestOther);
  const TNameGroupState tags = NameGroupTags(static_cast<std::uint8_t>(PrefixCombo->currentIndex()),
                                             static_cast<std::uint8_t>(SuffixCombo->currentIndex()),
                                             LeadingZerosCheck->isChecked());
  // NameGroupTags and NameGroupEnabled decide from the two affix kinds, the leading-zeros box and
  // the destination which naming controls are usable.
  const TNameGroupState on = NameGroupEnabled(tags, destination);
  for (QWidget* control : {static_cast<QWidget*>(PrefixCombo), static_cast<QWidget*>(SuffixCombo),
                           static_cast<QWidget*>(KeepOrigNameCheck)})
    control->setEnabled(on.Lists);
  PrefixTextEdit->setEnabled(on.PrefixText);
  PrefixNumSpin->setEnabled(on.PrefixNumber);
  SuffixTextEdit->setEnabled(on.SuffixText);
  SuffixNumSpin->setEnabled(on.SuffixNumber);
  LeadingZerosCheck->setEnabled(on.LeadingZeros);
  DigitsSpin->setEnabled(on.Digits);
  DigitsLabel->setEnabled(on.Digits);
}

// An affix change must redo both the enabled state and the example, which is exactly what
// LeadingZerosChanged does.
void TBatchOptionsForm::AffixChanged() { LeadingZerosChanged(); }

void TBatchOptionsForm::LeadingZerosChanged() {
  EnableControls();
  RenewExample();
}

// The example is rebuilt from a full Record(), so it always reflects every control at once.
void TBatchOptionsForm::RenewExample() { ExampleLabel->setText(FromUtf8(NamingExample(Record()))); }

void TBatchOptionsForm::BrowseFolder() {
  const QString text = DestFolderCombo->currentText();
  // Browsing starts at the folder being typed, or at the source folder when the text is empty; a
  // cancelled chooser changes nothing.
  const QString start = text.isEmpty() ? FromUtf8(setup_.SrcFolder) : text;
  const QString chosen = ChooseFolder(start);
  if (!chosen.isEmpty()) PutFolderFirst(chosen);
}

void TBatchOptionsForm::FolderPicked(int index) {
  if (index >= 0) PutFolderFirst(DestFolderCombo->itemText(index));
}

void TBatchOptionsForm::PutFolderFirst(const QString& folder) {
  std::vector<std::string> folders;
  for (int i = 0; i < DestFolderCombo->count(); ++i)
    folders.push_back(DestFolderCombo->itemText(i).toStdString());
  // AddRecentFolder orders the collected list with the new folder in it, and the combo is then
  // rebuilt from that result.
  AddRecentFolder(folders, folder.toStdString());
  // Blocking signals keeps the rebuild from firing activated or editTextChanged, which is why the
  // tooltip is set by hand afterwards.
  const QSignalBlocker blocker(DestFolderCombo);
  DestFolderCombo->clear();
  for (const std::string& entry : folders) DestFolderCombo->addItem(FromUtf8(entry));
  DestFolderCombo->setCurrentIndex(0);
  DestFolderCombo->setToolTip(DestFolderCombo->currentText());
}

void TBatchOptionsForm::BrowseProfile() {
  const QString chosen = ChooseProfile();
  if (chosen.isEmpty()) return;
  // ChooseProfileEntry gives the index to select for the chosen file. The combo is then refilled
  // from profileEntries_, so it matches the entries that Record indexes.
  const int selected = ChooseProfileEntry(profileEntries_, chosen.toStdString());
  ProfileCombo->clear();
  for (const std::string& entry : profileEntries_) ProfileCombo->addItem(FromUtf8(entry));
  ProfileCombo->setCurrentIndex(selected);
}

TBatchProcOptions TBatchOptionsForm::Record() const {
  TBatchProcOptions record;
  record.SrcFolder = setup_.SrcFolder;
  // The destination folder is filled only for Other. The whole recent list is stored whatever the
  // choice.
  if (DestOtherRadio->isChecked())
    record.DestFolder = CompleteFolder(DestFolderCombo->currentText().toStdString());
  std::vector<std::string> folders;
  for (int i = 0; i < DestFolderCombo->count(); ++i)
    folders.push_back(DestFolderCombo->itemText(i).toStdString());
  record.DestFoldersList = JoinFolderList(folders);
  record.ToWeb = DestWebRadio->isChecked();
  // An empty profile list gives index -1, leaving ProfileFile empty.
  if (const int profile = ProfileCombo->currentIndex(); profile >= 0)
    record.ProfileFile =
        ProfileFileOf(profileEntries_[static_cast<std::size_t>(profile)], setup_.ProfileFolders);
  record.KeepOrigName = KeepOrigNameCheck->isChecked();
  record.PrefixKind = static_cast<std::uint8_t>(PrefixCombo->currentIndex());
  record.SuffixKind = static_cast<std::uint8_t>(SuffixCombo->currentIndex());
  record.PrefixText = PrefixTextEdit->text().toStdString();
  record.SuffixText = SuffixTextEdit->text().toStdString();
  record.PrefixNumber = PrefixNumSpin->value();
  record.SuffixNumber = SuffixNumSpin->value();
  record.LeadingZeros = LeadingZerosCheck->isChecked();
  record.SkipBigger = SkipBiggerCheck->isChecked();
  record.NumDigits = DigitsSpin->value();
  // The row index is stored as the mode, which matches the mode constants of the batch command.
  record.UIMode = static_cast<std::uint8_t>(InterfaceCombo->currentIndex());
  return record;
}

void TBatchOptionsForm::TryAccept() {
  const TBatchProcOptions record = Record();
  const TBatchDestination destination = Destination();
  // A blocking problem keeps the dialog open. Names that will not differ only draw a warning, and
  // then the path check still runs.
  const std::string problem =
      BlockingOptionsProblem(record, ProfileCombo->currentIndex() >= 0, destination);
  if (!problem.empty()) {
    ShowWarning(this, FromUtf8(problem));
    return;
  }
  if (destination != kDestWeb && NamesWillNotDiffer(record))
    ShowWarning(this, QString::fromLatin1(kNamesWillNotDiffer));
  if (!ResultPathsAccepted(record)) return;
  accept();
}

bool TBatchOptionsForm::ResultPathsAccepted(const TBatchProcOptions& record) {
  if (Destination() == kDestWeb) return true;
  // Each kind of replacement is asked about once; what the answers allow is checked again.
  unsigned rights = kReplaceNothing;
  for (;;) {
    const TResultPathCheck check = CheckResultPaths(setup_.Files, record, rights);
    switch (check.Kind) {
      case TResultPathCheck::kClear:
        return true;
      case TResultPathCheck::kReplacesSources: {
        const int answer = ShowCheckMessage(
            this, setup_.Store, QString::fromLatin1(kSourcesReplaced), kButtonsYesNo,
            QMessageBox::Warning, settingkey::ConfirmBatchOverwrite, 480);
        // kAnswerNone counts as consent, just like Yes.
        if (answer != kAnswerYes && answer != kAnswerNone) return false;
        rights |= kReplaceOwnSources;
        break;
      }
      case TResultPathCheck::kReplacesFiles: {
        const QString question = FromUtf8(check.Problem) + QStringLiteral("\r\n\r\n") +
                                 QString::fromLatin1(kReplaceFilesQuestion);
        if (QMessageBox::question(this, QString::fromLatin1(kProgramTitle), question,
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
          return false;
        rights |= kReplaceOtherFiles;
        break;
      }
      case TResultPathCheck::kRefused:
        ShowWarning(this, FromUtf8(check.Problem));
        return false;
    }
  }
}

void TBatchOptionsForm::changeEvent(QEvent* event) {
  // Activating the window brings the program to the front.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) raise();
  // The event is always passed on to QDialog, after the raise.
  QDialog::changeEvent(event);
}

}  // namespace qvl
