// The main window's commands that open windows of their own: profile management (the Load
// Profile menu and drop-down, Load From, Save Profile, Edit Profile), the preferences, the image
// information, the metadata and comment windows, help, and the list of recent files.
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <exception>
#include <optional>

#include "base/HelpTopics.h"
#include "base/KeepMask.h"
#include "engine/JPEGImage.h"
#include "engine/ProfileFile.h"
#include "engine/ProfileSummary.h"
#include "settings/RecentResizes.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "shell/CommandIcons.h"
#include "shell/CompressionPanels.h"
#include "shell/HelpPages.h"
#include "shell/InfoForm.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxes.h"
#include "shell/MetadataForm.h"
#include "shell/PrefsForm.h"
#include "shell/ProfileForm.h"
#include "shell/QtConversions.h"

namespace qvl {

namespace {

// The filter of both profile dialogs: profile files first, then every file; ";;" separates the two
// entries of a Qt file dialog filter.
constexpr char kProfileFilter[] = "QVL Compression Profiles (*.qvp);;All files (*)";

// One profile as the menus list it: the name shown and the file it is read from when chosen.
struct TProfileEntry {
  std::string Name;
  std::filesystem::path Path;
};

// The profiles of the folders, sorted by name; a name found in an earlier folder hides a later
// one of the same name.
std::vector<TProfileEntry> ListProfiles(const std::vector<std::filesystem::path>& folders) {
  std::vector<TProfileEntry> entries;
  // Folders are read in the order given, so the first folder that holds a name supplies its file.
  // Example: folders A and B both hold a profile named "Web"; only A's file is listed.
  for (const std::filesystem::path& folder : folders) {
    // With the error_code form, a folder that is missing or cannot be read yields an empty listing
    // instead of an exception, so it simply adds no profiles.
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
      // Only regular files with the profile extension count; an error while checking the type
      // counts as not a regular file.
      if (file.path().extension() != kProfileExtension || !file.is_regular_file(error)) continue;
      const std::string name = ProfileNameOf(file.path());
      // A linear search over the names kept so far decides whether a later folder's file is
      // hidden.
      const bool hidden = std::any_of(entries.begin(), entries.end(),
                                      [&name](const TProfileEntry& e) { return e.Name == name; });
      if (!hidden) entries.push_back({name, file.path()});
    }
  }
  // Names are compared as std::string, byte by byte, so the order is case-sensitive: every capital
  // comes before any lower-case letter.
  std::sort(entries.begin(), entries.end(),
            [](const TProfileEntry& a, const TProfileEntry& b) { return a.Name < b.Name; });
  return entries;
}

// The one-line summary of a profile file, for its menu item's tool tip; empty when it cannot be
// read.
QString ProfileSummaryOf(const std::filesystem::path& path) {
  // The profile starts from a default image's settings, so a file that lacks some keys still
  // yields a full summary; any read or parse exception gives an empty tool tip.
  try {
    TJPEGImage defaults;
    TJPEGProfile profile = GetProfile(defaults);
    ReadProfileText(ReadProfileFile(path), profile);
    return ToQString(ProfileSummaryLine(profile));
  } catch (const std::exception&) {
    return {};
  }
}

// A single "&" would become a Qt mnemonic marker, so each is doubled. Example: "Print & Web" shows
// as written instead of underlining the blank.
QString MenuText(const std::string& name) {
  return ToQString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// What the profile window gave back: the edited profile and the recent size chosen in it.
struct TProfileEdit {
  TJPEGProfile Profile;
  std::optional<TResizeRecord> ChosenResize;
};

// The profile window over `current`, offering the recent sizes newest first; nothing when it
// was cancelled.
std::optional<TProfileEdit> RunProfileWindow(const TJPEGProfile& current, QSettings& store,
                                             QWidget* owner) {
  const std::vector<TResizeRecord> recent = ReadRecentResizes(store);
  // The window's ChosenRecent() indexes this reversed list, so the lookup below must use the same
  // newestFirst vector, not the stored order.
  const std::vector<TResizeRecord> newestFirst(recent.rbegin(), recent.rend());
  TProfileForm window(current, newestFirst, owner);
  // A cancelled window changes nothing and stores nothing.
  if (window.exec() != QDialog::Accepted) return std::nullopt;
  TProfileEdit edit{window.Profile(), std::nullopt};
  // A negative ChosenRecent() means no recent size was picked.
  if (window.ChosenRecent() >= 0)
    edit.ChosenResize = newestFirst[static_cast<std::size_t>(window.ChosenRecent())];
  return edit;
}

// Moves `size` to the front of the stored recent sizes.
void RememberResize(QSettings& store, const TResizeRecord& size) {
  // Read, change and write back, so the stored list holds the new size even if no profile is saved
  // afterwards.
  std::vector<TResizeRecord> recent = ReadRecentResizes(store);
  AddRecentResize(recent, size);
  WriteRecentResizes(store, recent);
}

}  // namespace

// --- Profiles ---

void TMainForm::CreateProfileMenus() {
  // The folders start as ProfileFolders(); SetProfileFolders can replace them later.
  profileFolders_ = ProfileFolders();
  profileDropDown_ = new QMenu(this);
  // RebuildProfileMenus inserts the profile items before the menu's first action, which puts them
  // above this separator and the Load From command.
  profileDropDown_->addSeparator();
  profileDropDown_->addAction(Action("FileLoadProfileAction"));
  LoadProfileBtn = new QToolButton(this);
  LoadProfileBtn->setObjectName(QStringLiteral("LoadProfileBtn"));
  LoadProfileBtn->setDefaultAction(Action("FileLoadProfileAction"));
  LoadProfileBtn->setMenu(profileDropDown_);
  // With this mode a click on the button runs Load From, while its arrow opens the drop-down.
  LoadProfileBtn->setPopupMode(QToolButton::MenuButtonPopup);
  // The drop-down lists the folders afresh each time it opens.
  connect(profileDropDown_, &QMenu::aboutToShow, this, &TMainForm::RebuildProfileMenus);

  recentMenu_ = new QMenu(QStringLiteral("Recent &Files"), this);
  recentMenu_->setObjectName(QStringLiteral("RecentFilesMenu"));
  QMenu* file = commands_->Menu("&File");
  // Recent Files goes into the File menu just above the Load Profile submenu.
  file->insertMenu(commands_->Menu("&File/&Load Profile")->menuAction(), recentMenu_);
  connect(recentMenu_, &QMenu::aboutToShow, this, &TMainForm::FillRecentFilesMenu);
  // Fills both profile menus for the first time; later rebuilds happen on each drop-down opening
  // and after saves and preference changes.
  RebuildProfileMenus();

  // Help > Getting Started..., after the contents.
  QMenu* help = commands_->Menu("&Help");
  auto* started = new QAction(QStringLiteral("Getting Started..."), help);
  started->setStatusTip(QStringLiteral("A first tour of the program"));
  connect(started, &QAction::triggered, this, [this] { ShowHelp(kHelpGettingStarted); });
  const QList<QAction*> items = help->actions();
  // indexOf gives -1 when the contents command is not in the menu; then contents + 1 is 0, so the
  // item goes first in a non-empty menu.
  const qsizetype contents = items.indexOf(Action("HelpContentsAction"));
  // When the contents command is the last item, or the menu is empty, the null position appends
  // the new item at the end.
  help->insertAction(contents + 1 < items.size() ? items[contents + 1] : nullptr, started);
}

void TMainForm::SetProfileFolders(std::vector<std::filesystem::path> folders) {
  // The menus are rebuilt at once, so they never list the old folders.
  profileFolders_ = std::move(folders);
  RebuildProfileMenus();
}

// The names as the menus show them: sorted, and each name once even when several folders hold it.
std::vector<std::string> TMainForm::ProfileNames() const {
  std::vector<std::string> names;
  for (const TProfileEntry& entry : ListProfiles(profileFolders_)) names.push_back(entry.Name);
  return names;
}

void TMainForm::RebuildProfileMenus() {
  // Only the profile items are tracked in profileItems_, so deleting them leaves the separator,
  // Load From and the other entries of both menus in place.
  qDeleteAll(profileItems_);
  profileItems_.clear();
  const ProgramOptions& options = settings_.Options;
  QMenu* menus[] = {commands_->Menu("&File/&Load Profile"), profileDropDown_};
  for (QMenu* menu : menus) {
    // Taken after the old items are gone; inserting every new item before this same action keeps
    // them in the sorted order.
    QAction* before = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    for (const TProfileEntry& entry : ListProfiles(profileFolders_)) {
      // An item is marked as the default only while InitComprParams is nonzero and its name
      // matches NameDefProfile.
      const bool isDefault = options.InitComprParams != 0 && entry.Name == options.NameDefProfile;
      auto* item = new QAction(MenuText(entry.Name), menu);
      item->setStatusTip(QStringLiteral("Opens this profile"));
      // Each rebuild reads and parses every profile file for its tool tip; an unreadable file just
      // gets no tip.
      item->setToolTip(ProfileSummaryOf(entry.Path));
      item->setIcon(CommandIcon(isDefault ? QStringLiteral("qvl-profile-default")
                                          : QStringLiteral("qvl-profile")));
      if (isDefault) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
      }
      // The items follow Load From's enabled state as it is at the time of the rebuild.
      item->setEnabled(Action("FileLoadProfileAction")->isEnabled());
      const QString path = FromPath(entry.Path);
      // The path is captured by value, so the item still has it after the list of entries is gone.
      connect(item, &QAction::triggered, this, [this, path] { LoadProfileFile(path, true); });
      menu->insertAction(before, item);
      profileItems_.append(item);
    }
    // QMenu hides its actions' tool tips unless this is turned on.
    menu->setToolTipsVisible(true);
  }
}

bool TMainForm::LoadProfileFile(const QString& path, bool fromMenu) {
  TImageForm* form = ActiveImage();
  // No active image or no such file returns false without a message.
  if (form == nullptr || !QFileInfo(path).isFile()) return false;
  try {
    // A file that cannot be read or applied is reported with the exception's text, and the image's
    // controls are left unrefreshed.
    LoadProfile(form->Image(), ToPath(path));
  } catch (const std::exception& error) {
    ShowWarning(this, QString::fromUtf8(error.what()));
    return false;
  }
  // Only a menu choice while InitComprParams is 1 makes this profile the new default; Load From
  // never does.
  if (fromMenu && settings_.Options.InitComprParams == 1)
    settings_.Options.NameDefProfile = ProfileNameOf(ToPath(path));
  FillControls(TCompressionPanels::kFillAll);
  // The panels are filled first, then the image is forced to recompress at once and counted as
  // changed.
  form->SetForceNow();
  form->MarkChanged(true);
  UpdateCommands();
  return true;
}

void TMainForm::FileLoadProfile() {
  // The open dialog starts in the first profile folder, or in Qt's default folder when there are
  // none.
  const QString folder = profileFolders_.empty() ? QString() : FromPath(profileFolders_.front());
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Profile..."), folder,
                                                    QString::fromLatin1(kProfileFilter));
  if (!path.isEmpty()) LoadProfileFile(path);
}

void TMainForm::FileSaveProfile() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  std::optional<TProfileEdit> edit = RunProfileWindow(GetProfile(form->Image()), *store_, this);
  if (!edit) return;

  const std::filesystem::path folder =
      profileFolders_.empty() ? ProfileFolders().back() : profileFolders_.back();
  std::error_code error;
  // A folder that cannot be made is not reported here; the later save fails and shows its own
  // warning.
  std::filesystem::create_directories(folder, error);
  const std::string proposed =
      edit->Profile.ProfileName.empty() ? "" : edit->Profile.ProfileName + kProfileExtension;
  const QString proposedPath = FromPath(folder / proposed);
  // When ChooseProfilePath is set it replaces the save dialog, with the same contract: a path, or
  // empty to cancel.
  QString path = ChooseProfilePath ? ChooseProfilePath(proposedPath)
                                   : QFileDialog::getSaveFileName(
                                         this, QStringLiteral("Save Profile..."), proposedPath,
                                         QString::fromLatin1(kProfileFilter));
  if (path.isEmpty()) return;
  // A name typed without a suffix gets the profile extension, so "Web" is saved as "Web" plus
  // kProfileExtension.
  if (QFileInfo(path).suffix().isEmpty()) path += QString::fromLatin1(kProfileExtension);
  if (edit->ChosenResize) RememberResize(*store_, *edit->ChosenResize);
  // The stored profile name always follows the chosen file name, whatever was typed in the profile
  // window.
  edit->Profile.ProfileName = ProfileNameOf(ToPath(path));
  // The edited profile reaches the image before saving, so it stays applied even if the save
  // fails.
  ApplyEditedProfile(form->Image(), edit->Profile);
  try {
    SaveProfile(form->Image(), ToPath(path));
  } catch (const std::exception& failure) {
    ShowWarning(this, QString::fromUtf8(failure.what()));
  }
  // Rebuilt so that a newly saved profile appears in both menus.
  RebuildProfileMenus();
}

void TMainForm::EditProfile() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  const std::optional<TProfileEdit> edit =
      RunProfileWindow(GetProfile(form->Image()), *store_, this);
  if (!edit) return;
  if (edit->ChosenResize) RememberResize(*store_, *edit->ChosenResize);
  // Compared before applying: an edit that changes nothing causes no recompression and no change
  // mark, though a chosen recent size is still remembered.
  const bool same = ProfileMatches(GetProfile(form->Image()), edit->Profile);
  ApplyEditedProfile(form->Image(), edit->Profile);
  if (same) return;
  form->SetForceNow();
  form->MarkChanged(true);
  FillControls(TCompressionPanels::kFillAll);
}

// --- Preferences ---

void TMainForm::ShowPreferences() {
  // The window gets the current options and the profile names to offer as the default profile.
  TPrefsForm window(settings_.Options, ProfileNames(), this);
  if (window.exec() == QDialog::Accepted) ApplyPreferences(window.Options());
}

void TMainForm::ApplyPreferences(const ProgramOptions& options) {
  settings_.Options = options;
  try {
    WriteProgramOptions(*store_, settings_.Options, settings_.Batch);
  } catch (const std::exception&) {
    // Preferences that cannot be stored still hold for this run.
  }
  // Rebuilt when a default profile name is set, so the bold default item follows the new choice.
  if (!settings_.Options.NameDefProfile.empty()) RebuildProfileMenus();
  // Every open image window takes the new iteration limit and tolerance at once.
  for (TImageForm* form : ImageForms()) {
    form->Image().IterationLimit = options.ComprRatioMaxNumAppr;
    form->Image().TolerancePercent = options.ComprRatioMaxDiff;
  }
  Action("ViewShowTipsAction")->setChecked(options.ShowTips);
}

// --- Information, metadata and comments ---

void TMainForm::ShowImageInformation() {
  // Keeps a shortcut from opening the window while the command is disabled.
  if (!Action("ViewInfoAction")->isEnabled()) return;
  if (TImageForm* form = ActiveImage()) TInfoForm(*form, this).exec();
}

void TMainForm::EditMetadata() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  TJPEGImage& image = form->Image();
  TMetadataForm window(image.KeepJPEGDataMask, image.HasExif(),
                       settings_.Options.KeepMetadataOptions, this);
  // A cancelled window or an unchanged mask leaves the image alone and causes no recompression.
  if (window.exec() != QDialog::Accepted || window.Mask() == image.KeepJPEGDataMask) return;
  image.KeepJPEGDataMask = window.Mask();
  // Make Default also stores the mask as the preferred metadata choice in the options.
  if (window.MakeDefault()) settings_.Options.KeepMetadataOptions = window.Mask();
  // The Keep EXIF and Keep Comments check marks follow the new mask's bits.
  Action("OptKeepEXIFAction")->setChecked((window.Mask() & kKeepExifBit) != 0);
  Action("OptKeepCommAction")->setChecked((window.Mask() & kKeepCommentBit) != 0);
  form->SetForceNow();
  form->MarkChanged(true);
}

void TMainForm::EditComment() {
  TImageForm* form = ActiveImage();
  if (form == nullptr) return;
  TJPEGImage& image = form->Image();
  // The window gets the image's own comments, the source's comment marker text and whether source
  // comments are kept now.
  TCommentsForm window(image.Comments, image.MarkerTexts[kCommentMarkerIndex],
                       Action("OptKeepCommAction")->isChecked(), this);
  if (window.exec() != QDialog::Accepted) return;
  image.Comments = window.OwnComment();
  const bool keep = window.KeepSourceComments();
  // Only the comment bit is set or cleared; every other bit of the mask stays as it was.
  image.KeepJPEGDataMask = keep ? (image.KeepJPEGDataMask | kKeepCommentBit)
                                : (image.KeepJPEGDataMask & ~kKeepCommentBit);
  Action("OptKeepCommAction")->setChecked(keep);
  form->SetForceNow();
  form->MarkChanged(true);
}

// --- Help ---

void TMainForm::ShowHelp(int topic) { ShowHelpTopic(this, topic); }

namespace {

// Tells the user which setting an item of the Help menu needs.
void ReportMissingAddress(QWidget* owner, const char* settingName) {
  // The message names the setting key, so the user knows which entry of the settings file to fill
  // in.
  QMessageBox::information(
      owner, QString::fromLatin1(kProgramTitle),
      QStringLiteral("No usable address is set for this item. It is the setting "
                     "\"%1\" in the settings file.")
          .arg(QString::fromLatin1(settingName)));
}

}  // namespace

void TMainForm::WriteToAddress(TContactAddress to) {
  const ProgramOptions& options = settings_.Options;
  QString address;
  // Mail to friends needs no address and gets no subject; the other two stop with a message when
  // their address is empty.
  if (to != TContactAddress::kFriends) {
    const bool support = to == TContactAddress::kSupport;
    address = QString::fromStdString(support ? options.SupportAddress : options.FeedbackAddress);
    if (address.isEmpty()) {
      ReportMissingAddress(this,
                           support ? settingkey::SupportAddress : settingkey::FeedbackAddress);
      return;
    }
  }
  // The address goes into the link as a path, so it can add no field of its own.
  QUrl mail;
  mail.setScheme(QStringLiteral("mailto"));
  mail.setPath(address);
  if (to != TContactAddress::kFriends) {
    // The subject is the program title, set only for support and feedback mail.
    QUrlQuery subject;
    subject.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(kProgramTitle));
    mail.setQuery(subject);
  }
  QDesktopServices::openUrl(mail);
}

void TMainForm::OpenWebSite() {
  // In strict mode a malformed address is invalid, and an invalid or empty address has no http or
  // https scheme, so it is reported like a missing one.
  const QUrl site(QString::fromStdString(settings_.Options.WebSiteURL), QUrl::StrictMode);
  if (site.scheme() != QLatin1String("https") && site.scheme() != QLatin1String("http")) {
    ReportMissingAddress(this, settingkey::WebSiteURL);
    return;
  }
  QDesktopServices::openUrl(site);
}

// --- Recent files ---

void TMainForm::AddRecentFile(const QString& path) {
  QStringList& files = settings_.RecentFiles;
  // Example: opening the third entry again moves it to the top; a list already at kMaxRecentFiles
  // drops its oldest entry.
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kMaxRecentFiles) files.removeLast();
}

void TMainForm::FillRecentFilesMenu() {
  recentMenu_->clear();
  // Pictures that are gone are dropped from the list.
  settings_.RecentFiles.removeIf([](const QString& path) { return !QFileInfo(path).isFile(); });
  int number = 1;
  for (const QString& path : settings_.RecentFiles) {
    // Items are numbered from 1 as mnemonics and show only the file name; the full path is the
    // status tip.
    QAction* item = recentMenu_->addAction(
        QStringLiteral("&%1 %2").arg(number++).arg(QFileInfo(path).fileName()));
    item->setStatusTip(path);
    connect(item, &QAction::triggered, this, [this, path] { OpenImageFile(path); });
  }
  // An empty list shows one disabled placeholder and no Clear List item.
  if (settings_.RecentFiles.isEmpty()) {
    recentMenu_->addAction(QStringLiteral("(none)"))->setEnabled(false);
    return;
  }
  recentMenu_->addSeparator();
  // Clear List empties the stored list; the menu shows the change the next time it opens, since it
  // is refilled then.
  connect(recentMenu_->addAction(QStringLiteral("&Clear List")), &QAction::triggered, this,
          [this] { settings_.RecentFiles.clear(); });
}

}  // namespace qvl
