// The main window's own windows, each driven as a user would: the profile menus, Edit Profile,
// the preferences, the image information, the metadata and comment windows, help and the list
// of recent files. Real windows (offscreen), real files, the real engine.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/JPEGImage.h"
#include "shell/InfoForm.h"
#include "shell/MainForm.h"
#include "shell/MessageBoxes.h"
#include "shell/MetadataForm.h"
#include "shell/PrefsForm.h"
#include "shell/ProfileForm.h"
#include "shell/ShellTestSupport.h"
#include "support/OwnReaderFiles.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/TestPictures.h"

namespace qvl {
namespace {

using test::Pump;
using test::WaitUntil;
using test::WhenShown;

const std::filesystem::path kShippedProfiles = std::filesystem::path(QVL_SHARE_DIR) / "Profiles";

// Reads the whole file into a byte vector. A missing or unreadable file gives an empty vector, and
// HasSegment then finds no segment in it.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the string's bytes as they are. Binary mode keeps the "\r\n" endings of the profile
// texts. The temporary stream is flushed and closed at the end of the statement, so the file is
// complete before the next line reads it.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether a JPEG file holds a segment with marker code `code` before its first scan.
bool HasSegment(const std::vector<std::uint8_t>& jpeg, std::uint8_t code) {
  // Starts at 2 to step over the two-byte start-of-image marker. The bound i + 3 < size keeps the
  // marker and both length bytes in range. In the metadata test the inserted segment sits at
  // offset 2, so the first pass already finds FF ED.
  for (std::size_t i = 2; i + 3 < jpeg.size();) {
    // Anything other than 0xFF where a marker should be ends the walk with false, instead of
    // reading on from a misaligned position.
    if (jpeg[i] != 0xFF) return false;
    const std::uint8_t marker = jpeg[i + 1];
    if (marker == code) return true;
    // 0xDA starts a scan, and entropy-coded data follows it rather than segments, so the search
    // ends there.
    if (marker == 0xDA) return false;
    // The big-endian length counts its own two bytes but not the marker's, so 2 is added. The
    // APP13 built in the metadata test has length 13 + 2 = 15, which moves i from 2 to 19.
    i += 2 + static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return false;
}

// Each test gets a fresh temporary folder holding a copy of the installed profiles and an empty
// user profile folder. Settings are reset with a compression delay of 300 ms.
class MainFormWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before settings or widgets are used. ResetSettings
    // replaces the stored values so nothing carries over from an earlier test, and the preferences
    // test relies on the 300 surviving a Cancel.
    test::EnsureApplication();
    test::ResetSettings({{QStringLiteral("ComprDelay"), QStringLiteral("300")}});
    shipped_ = dir_.Path() / "shipped";
    user_ = dir_.Path() / "user";
    std::filesystem::create_directories(user_);
    // With no copy options only the files directly inside the folder are copied. The target must
    // not exist yet.
    std::filesystem::copy(kShippedProfiles, shipped_);
  }

  // The main window with `file` from tests/data open and its first result done.
  TImageForm* Open(TMainForm& main, const char* file) {
    // The folders are set before any menu is built: installed profiles first, user profiles
    // second. The save test expects new profiles in user_.
    main.SetProfileFolders({shipped_, user_});
    main.show();
    // The photo is copied into the temporary folder so a test can delete or change it without
    // touching tests/data.
    const std::filesystem::path photo = test::CopyTestDataFile(file, dir_.Path() / file);
    TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
    // Returns nullptr both when opening fails and when the first result does not settle within
    // WaitUntil's default wait, so callers need only one ASSERT_NE.
    if (form == nullptr || !WaitUntil([form] { return Settled(*form); })) return nullptr;
    return form;
  }

  // Settled means a finished result, no run in progress and no change still waiting out the delay.
  // Tests check it before reading results or saving, because a pending change would start another
  // run.
  static bool Settled(const TImageForm& form) {
    return form.HasResult() && !form.Busy() && form.ChangeCounter() == 0;
  }

  // Profile entries come first in the menu, and the first separator ends them. An empty menu, or
  // one starting with a separator, gives an empty list.
  static QList<QAction*> ProfileItems(QMenu* menu) {
    QList<QAction*> items;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) break;
      items.append(action);
    }
    return items;
  }

  test::TempDir dir_;
  std::filesystem::path shipped_;
  std::filesystem::path user_;
};

TEST_F(MainFormWindowsTest, ShippedProfilesAreListedWithSummariesAndLoadWithACompression) {
  TMainForm main;
  TImageForm* form = Open(main, "sklearn_china.jpg");
  ASSERT_NE(form, nullptr);
  QMenu* dropDown = main.ProfileDropDown();
  // Emitting aboutToShow fills the menu as opening it would, without showing a popup.
  emit dropDown->aboutToShow();
  const QList<QAction*> items = ProfileItems(dropDown);
  QStringList names;
  for (QAction* item : items) names << item->text();
  EXPECT_EQ(names, (QStringList{"Archive high quality", "E-mail small", "Lossless rotation only",
                                "Web 100 KB"}));
  QAction* web = items.last();
  // The tooltip sums up the profile's levels, target and resize. The saved-profile test checks the
  // same form without a target part.
  EXPECT_EQ(web->toolTip(), QStringLiteral("Levels 51 | 51, target 100 KB, no resize"));
  EXPECT_EQ(web->statusTip(), QStringLiteral("Opens this profile"));

  int runs = 0;
  // Counts run starts, so the wait below can tell a new run from the result that was already there
  // when the item was triggered.
  QObject::connect(form, &TImageForm::RunStarted, [&runs] { ++runs; });
  web->trigger();
  EXPECT_EQ(form->Image().ProfileName, "Web 100 KB");
  EXPECT_TRUE(form->Image().TargetOn);
  EXPECT_EQ(form->Image().TargetSize, 100);
  // Loading counts as a change and compresses at once, without the delay.
  ASSERT_TRUE(WaitUntil([&] { return runs > 0 && Settled(*form); }));
  const double kilobytes = static_cast<double>(form->ResultSize()) / 1024;
  // The result must land within 6 percent of the target, so 94 to 106 KB passes. The actual size
  // is printed on failure.
  EXPECT_NEAR(kilobytes, 100, 100 * 0.06) << kilobytes;
}

TEST_F(MainFormWindowsTest, DefaultProfileIsBoldAndFollowsTheLastLoadOnlyWhenAsked) {
  struct Case {
    int InitComprParams;
    std::string AfterLoad;  // NameDefProfile after "E-mail small" is loaded from the menu
  };
  // With InitComprParams 2 the stored default name stays put. With 1 it follows the profile just
  // loaded, as the two cases expect.
  for (const Case& c : {Case{2, "Web 100 KB"}, Case{1, "E-mail small"}}) {
    SCOPED_TRACE(c.InitComprParams);
    // The settings are reset before each window is built. The batch-workers test shows a new
    // window reading its options from them.
    test::ResetSettings({{"InitComprParams", QString::number(c.InitComprParams)},
                         {"NameDefProfile", "Web 100 KB"}});
    TMainForm main;
    TImageForm* form = Open(main, "sklearn_china.jpg");
    ASSERT_NE(form, nullptr);
    const QList<QAction*> items = ProfileItems(main.ProfileDropDown());
    ASSERT_EQ(items.size(), 4);
    // Checks every item both ways: bold exactly when it is the stored default.
    for (QAction* item : items) EXPECT_EQ(item->font().bold(), item->text() == "Web 100 KB");
    items[1]->trigger();  // E-mail small
    EXPECT_EQ(main.Options().NameDefProfile, c.AfterLoad);
  }
}

TEST_F(MainFormWindowsTest, ProfilesThatAreGoneDoNothingAndBadOnesNameFileAndLine) {
  TMainForm main;
  TImageForm* form = Open(main, "sklearn_china.jpg");
  ASSERT_NE(form, nullptr);
  WriteBytes(user_ / "Broken.qvp", "[ Quenvale ]\r\nVersion=7\r\nLumCompressionLevel=abc\r\n");
  WriteBytes(user_ / "Deleted.qvp", "Version=7\r\n");
  main.RebuildProfileMenus();
  // Removed after the rebuild, so the menu keeps an entry for a file that no longer exists.
  std::filesystem::remove(user_ / "Deleted.qvp");
  const QList<QAction*> items = ProfileItems(main.ProfileDropDown());
  // The four installed profiles plus the two written here.
  ASSERT_EQ(items.size(), 6);
  const std::uint8_t before = form->Image().Base.LumQuality;
  // Answers each modal box with OK and records its text, so an error box cannot block the test.
  test::TModalAnswerer answerer(QStringLiteral("OK"));
  // In name order: Archive high quality, Broken, Deleted, ...
  items[2]->trigger();  // "Deleted": still listed, does nothing
  EXPECT_EQ(answerer.Count(), 0);
  items[1]->trigger();  // "Broken"
  // The count is polled, for up to 5000 ms, rather than read at once after the trigger.
  ASSERT_TRUE(WaitUntil([&] { return answerer.Count() == 1; }, 5000));
  const QString message = answerer.Texts().front();
  EXPECT_TRUE(message.contains("Broken.qvp")) << message.toStdString();
  EXPECT_TRUE(message.contains("(line 3)")) << message.toStdString();
  // A profile that fails to load leaves both the image's settings and its change counter as they
  // were.
  EXPECT_EQ(form->Image().Base.LumQuality, before);
  EXPECT_EQ(form->ChangeCounter(), 0);
}

TEST_F(MainFormWindowsTest, EditProfileAppliesTheMaskAndCountsAChangeOnlyWhenItDiffers) {
  TMainForm main;
  TImageForm* form = Open(main, "sklearn_china.jpg");
  ASSERT_NE(form, nullptr);
  // Kept so the test can show that Restore Defaults followed by Cancel leaves the image's mask
  // alone.
  const std::uint32_t mask = form->Image().MatchMask;
  // OK without changes: nothing differs, nothing is recompressed.
  WhenShown<TProfileForm>([](TProfileForm& window) {
    EXPECT_EQ(window.windowTitle(), "Edit/Verify Profile");
    EXPECT_GT(window.OptionsList->topLevelItemCount(), 5);
  });
  main.Action("EditProfileAction")->trigger();
  EXPECT_EQ(form->ChangeCounter(), 0);
  // Restore Defaults, then Cancel: the mask stays.
  WhenShown<TProfileForm>([](TProfileForm& window) {
    window.RestoreDefaults();
    window.reject();
  });
  main.Action("EditProfileAction")->trigger();
  EXPECT_EQ(form->Image().MatchMask, mask);
  // Ticking "Resolution" on the Mask page lists the resolution; alone it changes no value, so
  // nothing is recompressed.
  int rowsBefore = 0;
  int rowsAfter = 0;
  WhenShown<TProfileForm>([&](TProfileForm& window) {
    rowsBefore = window.OptionsList->topLevelItemCount();
    // Page 1 is the Mask page, page 0 the options list.
    window.Pages->setCurrentIndex(1);
    for (QTreeWidgetItem* item : window.MaskTree->findItems("Resolution", Qt::MatchRecursive))
      item->setCheckState(0, Qt::Checked);
    window.Pages->setCurrentIndex(0);  // leaving the Mask page refills the list
    rowsAfter = window.OptionsList->topLevelItemCount();
  });
  main.Action("EditProfileAction")->trigger();
  EXPECT_EQ(rowsAfter, rowsBefore + 2);  // the two resolution rows
  // The resolution flag is added to the earlier mask and the other flags are kept.
  EXPECT_EQ(form->Image().MatchMask, mask | kMatchResolution);
  EXPECT_EQ(form->ChangeCounter(), 0);

  // A recently used resize chosen in the size group differs: it is applied and counted.
  QSettings* store = main.Settings();
  store->setValue("Resampling/Number", "1");
  store->setValue("Resampling/Width1", "800");
  store->setValue("Resampling/WUnits1", "0");
  WhenShown<TProfileForm>([](TProfileForm& window) {
    // An ASSERT inside the handler returns only from the lambda; the trigger below still runs.
    ASSERT_EQ(window.RecentList->count(), 2);
    EXPECT_EQ(window.RecentList->item(1)->text(), "Resized Image Width:800 pixels {Bell}");
    // The recent resize is chosen only with the size group ticked and its row selected.
    window.ResizeCheck->setChecked(true);
    window.RecentList->setCurrentRow(1);
  });
  main.Action("EditProfileAction")->trigger();
  EXPECT_EQ(form->Image().ResizeRequest.Width, 800);
  EXPECT_EQ(form->ChangeCounter(), 1);
}

TEST_F(MainFormWindowsTest, SavedProfileIsNamedAfterItsFileAndJoinsTheMenus) {
  TMainForm main;
  TImageForm* form = Open(main, "sklearn_china.jpg");
  ASSERT_NE(form, nullptr);
  form->Image().Base.LumQuality = 71;  // level 30
  const std::filesystem::path target = user_ / "Mine.qvp";
  QString proposed;
  // Stands in for the file dialog. It records the path the program proposes and returns the
  // target, so no dialog appears.
  main.ChooseProfilePath = [&proposed, target](const QString& path) {
    proposed = path;
    return QString::fromStdString(target.string());
  };
  // Ctrl+Shift+S shows the profile window before saving; this empty handler changes nothing in it.
  WhenShown<TProfileForm>([](TProfileForm&) {});
  QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(std::filesystem::exists(target));
  // Reads the saved profile back in binary, so the "\r\n" endings are compared as written.
  const std::string text = [&target] {
    std::ifstream in(target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  EXPECT_NE(text.find("LumCompressionLevel=30\r\n"), std::string::npos);
  // No resize chosen: an empty resize request.
  EXPECT_NE(text.find("ResamplingWidth=0\r\nResamplingHeight=0\r\n"), std::string::npos);
  // The dialog starts in the user's profile folder.
  EXPECT_EQ(std::filesystem::path(proposed.toStdString()).parent_path(), user_);
  // The profile takes its name from the file name without the extension.
  EXPECT_EQ(form->Image().ProfileName, "Mine");
  const QList<QAction*> items = ProfileItems(main.ProfileDropDown());
  // The four installed profiles plus Mine. In name order Mine falls after "Lossless rotation only"
  // and before "Web 100 KB", so it is at index 3.
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[3]->text(), "Mine");
  // No target was set, so the summary has no target part, unlike the "Web 100 KB" tooltip.
  EXPECT_EQ(items[3]->toolTip(), "Levels 30 | 51, no resize");
}

TEST_F(MainFormWindowsTest, PreferencesAreStoredOnOkAndTakeEffectCancelChangesNothing) {
  TMainForm main;
  TImageForm* form = Open(main, "sklearn_china.jpg");
  ASSERT_NE(form, nullptr);
  // Cancel: nothing changes.
  WhenShown<TPrefsForm>([](TPrefsForm& window) {
    window.DelaySpin->setValue(2000);
    window.reject();
  });
  // Alt+A opens the same Preferences window as OptPrefsAction.
  QTest::keyClick(&main, Qt::Key_A, Qt::AltModifier);
  // The delay is still the 300 set in SetUp.
  EXPECT_EQ(main.Options().ComprDelay, 300);

  WhenShown<TPrefsForm>([](TPrefsForm& window) {
    EXPECT_EQ(window.windowTitle(), "Preferences");
    // Values outside a field's range are refused in the field.
    window.DelaySpin->selectAll();
    // The typed 9999 is refused by the field, so the value stays at 5000 or below.
    QTest::keyClicks(window.DelaySpin, "9999");
    EXPECT_LE(window.DelaySpin->value(), 5000);
    window.DelaySpin->setValue(700);
    window.MaxAttemptsSpin->setValue(20);
    window.HostingURLEdit->clear();
    // An ftp address is refused as it is typed, and the field stays empty.
    QTest::keyClicks(window.HostingURLEdit, "ftp://x");
    EXPECT_EQ(window.HostingURLEdit->text(), "");
    QTest::keyClicks(window.SharingURLEdit, "https://127.0.0.1:8080");
    // A pasted control-page address leaves its ID, which enables the button.
    window.SharingIDEdit->setText("https://sharing.invalid/1/ab12cd34_ctr.htm");
    EXPECT_EQ(window.SharingIDEdit->text(), "ab12cd34");
    EXPECT_TRUE(window.GoToSharingBtn->isEnabled());
    // "Maximized" in the interface tree, and "Load the following compression profile:" with
    // no name chosen, which stores 0.
    const QList<QTreeWidgetItem*> maximized =
        window.InterfaceTree->findItems("Maximized", Qt::MatchRecursive);
    ASSERT_EQ(maximized.size(), 1);
    // Emitting itemClicked acts like a user's click, without needing the item's position on
    // screen.
    emit window.InterfaceTree->itemClicked(maximized.front(), 0);
    window.ProfileRadio->setChecked(true);
    window.ProfileCombo->setCurrentIndex(0);
  });
  main.Action("OptPrefsAction")->trigger();
  const ProgramOptions& o = main.Options();
  EXPECT_EQ(o.ComprDelay, 700);
  // "Maximized" is stored as 2.
  EXPECT_EQ(o.InitWindowSize, 2);
  // The profile choice with no name selected stores 0, as the comment above says.
  EXPECT_EQ(o.InitComprParams, 0);
  EXPECT_EQ(o.SharingUserID, "ab12cd34");
  EXPECT_EQ(o.SharingServiceURL, "https://127.0.0.1:8080");
  // The attempt limit is passed to the open image at once, as its IterationLimit.
  EXPECT_EQ(form->Image().IterationLimit, 20);
  // Written to the store at once.
  main.Settings()->sync();
  QSettings stored(main.Settings()->fileName(), QSettings::IniFormat);
  EXPECT_EQ(stored.value("ComprDelay").toString(), "700");
  EXPECT_EQ(stored.value("SharingUserID").toString(), "ab12cd34");

  // The new delay holds for the next change: nothing starts before 700 ms.
  int runs = 0;
  QObject::connect(form, &TImageForm::RunStarted, [&runs] { ++runs; });
  // Marking a change starts the new 700 ms delay. Pumping 450 ms goes past the old 300 but stays
  // short of 700, so no run may start yet.
  form->MarkChanged(true);
  Pump(450);
  EXPECT_EQ(runs, 0);
  // Then exactly one run starts within 3 s.
  EXPECT_TRUE(WaitUntil([&] { return runs == 1; }, 3000));
}

TEST_F(MainFormWindowsTest, BatchWorkersAreStoredAndReadBackWithAllCoresInWords) {
  // 0 stands for all processor cores; the spin box then shows words instead of the number.
  for (const int workers : {3, 0}) {
    SCOPED_TRACE(workers);
    {
      TMainForm main;
      WhenShown<TPrefsForm>([workers](TPrefsForm& window) {
        window.BatchWorkersSpin->setValue(workers);
        window.accept();
      });
      main.Action("OptPrefsAction")->trigger();
      EXPECT_EQ(main.Options().BatchWorkers, workers);
      main.Settings()->sync();
      QSettings stored(main.Settings()->fileName(), QSettings::IniFormat);
      EXPECT_EQ(stored.value("BatchWorkers").toString(), QString::number(workers));
    }
    // A new main window reads the setting back and the window shows it.
    TMainForm main;
    EXPECT_EQ(main.Options().BatchWorkers, workers);
    QString shown;
    WhenShown<TPrefsForm>([&shown](TPrefsForm& window) {
      shown = window.BatchWorkersSpin->text();
      window.reject();
    });
    main.Action("OptPrefsAction")->trigger();
    // At 0 the spin box shows its text in words, otherwise the number itself.
    EXPECT_EQ(shown, workers == 0 ? QString("All processor cores") : QString::number(workers));
  }
}

TEST_F(MainFormWindowsTest, PreferencesShowAStoredProfileChoiceOrNoneWhenItIsGone) {
  struct Case {
    QString Init, Name;
    int Index;  // shown in the profile list
  };
  // The given names follow two leading entries in the list. A name that is gone shows index 0,
  // InitComprParams 1 shows index 1, and "E-mail small", the second name, shows at 3.
  for (const Case& c : {Case{"2", "E-mail small", 3}, Case{"2", "Gone", 0}, Case{"1", "", 1}}) {
    SCOPED_TRACE(c.Name.toStdString());
    ProgramOptions options;
    options.InitComprParams = static_cast<std::uint8_t>(c.Init.toInt());
    options.NameDefProfile = c.Name.toStdString();
    // Built directly, with no main window; the second argument is the list of profile names
    // offered.
    TPrefsForm window(options, {"Archive high quality", "E-mail small"}, nullptr);
    EXPECT_TRUE(window.ProfileRadio->isChecked());
    EXPECT_TRUE(window.ProfileCombo->isEnabled());
    EXPECT_FALSE(window.ModeCombo->isEnabled());
    EXPECT_EQ(window.ProfileCombo->currentIndex(), c.Index);
  }
  // "Set to compression mode:" with "Free (default)" stores 0; "Lossless" stores 4.
  for (const auto& [index, stored] : {std::pair{0, 0}, std::pair{2, 4}}) {
    TPrefsForm window(ProgramOptions{}, {}, nullptr);
    window.ModeRadio->setChecked(true);
    window.ModeCombo->setCurrentIndex(index);
    window.accept();
    EXPECT_EQ(window.Options().InitComprParams, stored);
  }
}

TEST_F(MainFormWindowsTest, ImageInformationShowsTheCameraAndHidesExifWithoutIt) {
  TMainForm main;
  TImageForm* form = Open(main, "blinds_canon_exif_256x160.jpg");
  ASSERT_NE(form, nullptr);
  QStringList exif;
  QString sourceType;
  WhenShown<TInfoForm>([&](TInfoForm& window) {
    EXPECT_EQ(window.windowTitle(), "Image Information");
    // ExifPage gives the tab index of the EXIF page, and -1 when there is none, as the second
    // photo shows.
    EXPECT_GE(window.ExifPage(), 0);
    for (int i = 0; i < window.ExifList->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = window.ExifList->topLevelItem(i);
      exif << row->text(0) + "=" + row->text(1);
    }
    // Column 2 holds each row's EXIF key. It is hidden from the user but can still be read.
    EXPECT_TRUE(window.ExifList->isColumnHidden(2));
    // Row 16 is the last of the 17 rows asserted below.
    EXPECT_EQ(window.ExifList->topLevelItem(16)->text(2), "Exif.Image.Make");
    sourceType = window.SourceValues[1]->text();
    EXPECT_EQ(window.DimensionsLabel->text(), "256 x 160");
    EXPECT_TRUE(window.ResultValues[0]->text().endsWith(" bytes"));
  });
  QTest::keyClick(&main, Qt::Key_I, Qt::ShiftModifier);
  ASSERT_EQ(exif.size(), 17);
  EXPECT_EQ(exif[0], "Width=256");
  // Compared with startsWith, because the value may go on after the model name.
  EXPECT_TRUE(exif[15].startsWith("Device/Camera Model=Canon EOS 350D")) << exif[15].toStdString();
  EXPECT_EQ(exif[16], "Device Manufacturer=Canon");
  EXPECT_EQ(sourceType, "JPEG/EXIF compliant");

  // The source panel of the status bar opens the same window; a photo without EXIF data shows
  // no EXIF page, and a progressive source says so. What it shows of the source's frame was
  // read when the photo was opened: the file is not read again (here it is gone).
  const std::filesystem::path progressive =
      test::CopyTestDataFile("china_444_progressive.jpg", dir_.Path() / "p.jpg");
  TImageForm* plain = main.OpenImageFile(QString::fromStdString(progressive.string()));
  ASSERT_TRUE(plain != nullptr && WaitUntil([plain] { return Settled(*plain); }));
  // The file is deleted after it has been opened; what the window shows about it must come from
  // that first read.
  std::filesystem::remove(progressive);
  int exifPage = 0;
  QString subType, tables;
  WhenShown<TInfoForm>([&](TInfoForm& window) {
    exifPage = window.ExifPage();
    subType = window.SourceValues[2]->text();
    tables = window.TablesText->toPlainText();
  });
  QTest::mouseClick(main.SourcePanel(), Qt::LeftButton);
  EXPECT_EQ(exifPage, -1);
  EXPECT_EQ(subType, "Progressive");
  // In a 4:4:4 source every component has 1 x 1 sampling, including component 2.
  EXPECT_TRUE(tables.contains("component 2: 1 x 1")) << tables.toStdString();
  EXPECT_TRUE(tables.contains("Quantization table 1:")) << tables.toStdString();
}

TEST_F(MainFormWindowsTest, PhotoshopPaintShopProAndAnimatorPicturesOpenAndNameTheirFormat) {
  // A synthetic 41 x 35 picture. The same pixels are written in two formats, so the decoded
  // sources can be compared exactly.
  const TBitmap photo = test::MakePhotoLike(41, 35, 9);
  const std::filesystem::path psd = dir_.Path() / "document.psd";
  ASSERT_TRUE(test::WriteWithConvert(psd, photo, {}, {}));
  const std::filesystem::path psp = dir_.Path() / "painted.psp";
  const std::vector<std::uint8_t> pspBytes = test::PSPFile(photo, {});
  WriteBytes(psp, std::string(pspBytes.begin(), pspBytes.end()));
  const std::filesystem::path cel = dir_.Path() / "frame.cel";
  // The helper returns both the file and the pixels it must decode to; the panel reports it as x8.
  const test::TAutodeskPicture frame = test::AutodeskPicture(41, 35, false);
  WriteBytes(cel, std::string(frame.File.begin(), frame.File.end()));
  const struct {
    std::filesystem::path Path;
    // A reference: the cases hold no copies and rely on photo and frame outliving the loop.
    const TBitmap& Pixels;
    const char* Panel;
    const char* Type;
  } cases[] = {
      {psd, photo, "Source: [41x35]x24 PSD", "Adobe Photoshop document"},
      {psp, photo, "Source: [41x35]x24 PSP", "Paint Shop Pro image"},
      {cel, frame.Expected, "Source: [41x35]x8 Autodesk", "Autodesk Animator picture"},
  };
  TMainForm main;
  main.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.filename().string());
    TImageForm* form = main.OpenImageFile(QString::fromStdString(c.Path.string()));
    ASSERT_TRUE(form != nullptr && WaitUntil([form] { return Settled(*form); }));
    // The decoded source must match the written pixels exactly.
    EXPECT_TRUE(form->SourceBitmap() == c.Pixels);
    EXPECT_EQ(main.SourcePanelText().toStdString(), c.Panel);
    QString sourceType;
    WhenShown<TInfoForm>([&](TInfoForm& window) { sourceType = window.SourceValues[1]->text(); });
    QTest::mouseClick(main.SourcePanel(), Qt::LeftButton);
    EXPECT_EQ(sourceType.toStdString(), c.Type);
  }
}

TEST_F(MainFormWindowsTest, MetadataWindowKeepsApp13InTheSavedFileOnlyWhileTicked) {
  // The photo with an APP13 segment put after its SOI.
  std::vector<std::uint8_t> jpeg = ReadBytes(test::TestDataFile("sklearn_china.jpg"));
  const std::string app13 = "Photoshop 3.0";
  // The marker bytes come first, then the length high byte, then the low byte. The length counts
  // itself, so 13 + 2 = 15, which fits in the low byte.
  std::vector<std::uint8_t> segment = {0xFF, 0xED, 0, static_cast<std::uint8_t>(app13.size() + 2)};
  segment.insert(segment.end(), app13.begin(), app13.end());
  // Inserted right after the two start-of-image bytes, so HasSegment meets it first.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  const std::filesystem::path photo = dir_.Path() / "app13.jpg";
  WriteBytes(photo, std::string(jpeg.begin(), jpeg.end()));

  TMainForm main;
  main.show();
  TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
  ASSERT_TRUE(form != nullptr && WaitUntil([form] { return Settled(*form); }));
  // Waits for the image to settle first, because a change from the metadata window may start a
  // run. Then it saves and checks that the APP13 segment is present exactly when keep is true.
  const auto saveAndCheck = [&](bool keep) {
    ASSERT_TRUE(WaitUntil([form] { return Settled(*form); }));
    const std::filesystem::path out = dir_.Path() / (keep ? "kept.jpg" : "removed.jpg");
    ASSERT_TRUE(form->Save(QString::fromStdString(out.string()), true));
    EXPECT_EQ(HasSegment(ReadBytes(out), 0xED), keep);
  };
  // Opened on the default mask: "Default options" is ticked; ticking APP13 clears it.
  WhenShown<TMetadataForm>([](TMetadataForm& window) {
    EXPECT_EQ(window.windowTitle(), "JPEG Metadata");
    EXPECT_TRUE(window.DefaultCheck->isChecked());
    EXPECT_TRUE(window.KeepBoxes[0]->isChecked());  // no EXIF: the JFIF header is written
    window.KeepBoxes[13]->setChecked(true);
    EXPECT_FALSE(window.DefaultCheck->isChecked());
  });
  main.Action("OptMetadataAction")->trigger();
  // The image's mask gains a bit from the ticked box. The stored default options keep their value,
  // because the Default box was cleared.
  EXPECT_EQ(form->Image().KeepJPEGDataMask, 0x10000 | 0x2000);
  EXPECT_EQ(main.Options().KeepMetadataOptions, 0x10000);
  saveAndCheck(true);

  // Unticked again and made the default.
  WhenShown<TMetadataForm>([](TMetadataForm& window) {
    window.KeepBoxes[13]->setChecked(false);
    window.DefaultCheck->setChecked(true);
  });
  main.Action("OptMetadataAction")->trigger();
  EXPECT_EQ(form->Image().KeepJPEGDataMask, 0x10000);
  // With Default ticked, the image's mask and the stored default options hold the same value.
  EXPECT_EQ(main.Options().KeepMetadataOptions, 0x10000);
  saveAndCheck(false);

  // Uncheck all, then Cancel: nothing changes.
  WhenShown<TMetadataForm>([](TMetadataForm& window) {
    QTest::mouseClick(window.UncheckAllBtn, Qt::LeftButton);
    // Uncheck All clears the boxes, down to the last one.
    EXPECT_FALSE(window.KeepBoxes[16]->isChecked());
    window.reject();
  });
  main.Action("OptMetadataAction")->trigger();
  EXPECT_EQ(form->Image().KeepJPEGDataMask, 0x10000);
  // Cancel leaves both the mask and the change counter untouched.
  EXPECT_EQ(form->ChangeCounter(), 0);
}

TEST_F(MainFormWindowsTest, CommentWindowSetsTheOwnCommentAndTheKeepMark) {
  TMainForm main;
  TImageForm* form = Open(main, "kite_orient3_640x400.jpg");
  ASSERT_NE(form, nullptr);
  QString existing;
  WhenShown<TCommentsForm>([&existing](TCommentsForm& window) {
    existing = window.ExistingMemo->toPlainText();
    // Preserve starts ticked for this photo.
    EXPECT_TRUE(window.PreserveCheck->isChecked());
    window.OwnMemo->setPlainText("line one\nline two");
    window.PreserveCheck->setChecked(false);
  });
  // Alt+T opens the comment window.
  QTest::keyClick(&main, Qt::Key_T, Qt::AltModifier);
  EXPECT_FALSE(existing.isEmpty());
  // Line breaks in the comment are stored as "\r\n".
  EXPECT_EQ(form->Image().Comments, "line one\r\nline two");
  // Unticking Preserve clears that bit of the image's mask and also unchecks the menu's
  // keep-comments action.
  EXPECT_EQ(form->Image().KeepJPEGDataMask & 0x10000, 0);
  EXPECT_FALSE(main.Action("OptKeepCommAction")->isChecked());
  // The new comment counts as one change.
  EXPECT_EQ(form->ChangeCounter(), 1);
}

TEST_F(MainFormWindowsTest, RecentFilesListTheOpenedPicturesNewestFirstAndReopenThem) {
  const std::filesystem::path first =
      test::CopyTestDataFile("sklearn_china.jpg", dir_.Path() / "a.jpg");
  const std::filesystem::path second =
      test::CopyTestDataFile("flower_480x320.png", dir_.Path() / "b.png");
  {
    TMainForm main;
    main.show();
    ASSERT_NE(main.OpenImageFile(QString::fromStdString(first.string())), nullptr);
    ASSERT_NE(main.OpenImageFile(QString::fromStdString(second.string())), nullptr);
    // Opening the first file again moves it to the front without listing it twice.
    ASSERT_NE(main.OpenImageFile(QString::fromStdString(first.string())), nullptr);
    EXPECT_EQ(main.RecentFiles(), (QStringList{QString::fromStdString(first.string()),
                                               QString::fromStdString(second.string())}));
  }  // the window writes its settings as it goes
  // Deleted so that the second window has to drop it from the list.
  std::filesystem::remove(first);
  TMainForm main;
  main.show();
  emit main.RecentFilesMenu()->aboutToShow();
  const QList<QAction*> items = main.RecentFilesMenu()->actions();
  ASSERT_GE(items.size(), 1);
  // "&1" marks the first entry, with 1 as its keyboard accelerator.
  EXPECT_EQ(items[0]->text(), "&1 b.png");  // the file that is gone is dropped
  items[0]->trigger();
  ASSERT_NE(main.ActiveImage(), nullptr);
  EXPECT_TRUE(main.ActiveImage()->FileName().endsWith("b.png"));
}

// Catches the addresses the program asks the desktop to open.
class TUrlCatcher : public QObject {
  Q_OBJECT
  inline static const QStringList kSchemes = {"file", "mailto", "http", "https"};

 public:
  // Registers itself for four schemes, so the addresses are recorded here instead of reaching the
  // desktop. The slot is called by its name, "Open".
  TUrlCatcher() {
    for (const QString& scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  // Handlers are registered for the whole application, so they are removed again when the catcher
  // goes away.
  ~TUrlCatcher() override {
    for (const QString& scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
  }
  // Addresses in the order they were asked for.
  QList<QUrl> Urls;

 public slots:
  void Open(const QUrl& url) { Urls.append(url); }
};

TEST_F(MainFormWindowsTest, HelpOpensTheTopicsPageAndAnchor) {
  TUrlCatcher catcher;
  TMainForm main;
  TImageForm* form = Open(main, "sklearn_china.jpg");
  ASSERT_NE(form, nullptr);
  // F1 asks for the help index. The metadata window's Help button then asks for its own page and
  // anchor, which gives two addresses in that order.
  QTest::keyClick(&main, Qt::Key_F1);
  WhenShown<TMetadataForm>([](TMetadataForm& window) {
    QTest::mouseClick(window.findChild<QPushButton*>("HelpBtn"), Qt::LeftButton);
    window.reject();
  });
  main.Action("OptMetadataAction")->trigger();
  ASSERT_EQ(catcher.Urls.size(), 2);
  EXPECT_TRUE(catcher.Urls[0].isLocalFile());
  EXPECT_TRUE(catcher.Urls[0].path().endsWith("/help/index.html"));
  // The index file must exist on disk, not only be named.
  EXPECT_TRUE(QFileInfo::exists(catcher.Urls[0].toLocalFile()));
  EXPECT_TRUE(catcher.Urls[1].path().endsWith("/help/metadata.html"));
  EXPECT_EQ(catcher.Urls[1].fragment(), "metadata-window");
}

TEST_F(MainFormWindowsTest, ClosingOffersTheQuestionsPageOnceARun) {
  // With HelpOffer at 0 the offer is made when the window closes.
  test::ResetSettings({{QStringLiteral("HelpOffer"), QStringLiteral("0")}});
  TUrlCatcher catcher;
  TMainForm main;
  main.show();
  QString offer;
  // Records the offer's text and presses Yes.
  WhenShown<TInfoCBoxForm>([&](TInfoCBoxForm& window) {
    offer = window.findChild<QLabel*>(QStringLiteral("MessageLabel"))->text();
    for (QPushButton* button : window.findChildren<QPushButton*>())
      if (button->text() == "&Yes") button->click();
  });
  main.close();
  EXPECT_TRUE(offer.contains("most frequently asked questions")) << offer.toStdString();
  EXPECT_TRUE(main.isVisible());  // Yes keeps the program open on the questions page
  ASSERT_EQ(catcher.Urls.size(), 1);
  EXPECT_TRUE(catcher.Urls[0].path().endsWith("/help/faq.html"));

  main.close();  // accepted once: not offered again in this run
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(catcher.Urls.size(), 1);
}

TEST_F(MainFormWindowsTest, HelpMenuReachesTheMakersThroughTheAddressesSet) {
  TUrlCatcher catcher;
  {
    TMainForm main;
    EXPECT_EQ(main.Action("HelpWebSiteAction")->statusTip(), "Opens the Quenvale web site");
    QString told;
    // With no support address set, a message box names the setting to fill in, and no mail is
    // started.
    WhenShown<QMessageBox>([&](QMessageBox& box) { told = box.text(); });
    main.Action("HelpSupportAction")->trigger();
    EXPECT_TRUE(told.contains("\"SupportAddress\"")) << told.toStdString();
    EXPECT_TRUE(catcher.Urls.isEmpty());
  }
  test::ResetSettings({{QStringLiteral("SupportAddress"), QStringLiteral("help@example.org")},
                       {QStringLiteral("FeedbackAddress"), QStringLiteral("a@b.org?cc=x@y.org")},
                       {QStringLiteral("WebSiteURL"), QStringLiteral("https://example.org/q")}});
  TMainForm main;
  main.Action("HelpSupportAction")->trigger();
  main.Action("HelpFeedbackAction")->trigger();
  main.Action("HelpTellFriendsAction")->trigger();
  main.Action("HelpWebSiteAction")->trigger();
  ASSERT_EQ(catcher.Urls.size(), 4);
  // The subject is added to the support address.
  EXPECT_EQ(catcher.Urls[0].toString(), "mailto:help@example.org?subject=Quenvale");
  // An address cannot add fields of its own to the message.
  EXPECT_EQ(catcher.Urls[1].path(), "a@b.org?cc=x@y.org");
  EXPECT_EQ(catcher.Urls[1].query(), "subject=Quenvale");
  // Tell Friends opens a mail with no address.
  EXPECT_EQ(catcher.Urls[2].toString(), "mailto:");
  EXPECT_EQ(catcher.Urls[3].toString(), "https://example.org/q");

  // Only a web address is opened as the web site.
  test::ResetSettings({{QStringLiteral("WebSiteURL"), QStringLiteral("file:///etc/passwd")}});
  TMainForm other;
  WhenShown<QMessageBox>([](QMessageBox&) {});
  other.Action("HelpWebSiteAction")->trigger();
  EXPECT_EQ(catcher.Urls.size(), 4);
}

}  // namespace
}  // namespace qvl

#include "MainFormWindowsTest.moc"
