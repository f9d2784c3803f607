// The main window's command table: every shortcut reaches its own command through a real key
// press, no two commands share a key nor take a menu's access key, menu access letters are
// unique, every command sits in the built menus, and with no image only the commands that need
// none are on.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/CommandSet.h"
#include "shell/CompressionPanels.h"
#include "shell/MainForm.h"
#include "shell/ShellTestSupport.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace qvl {
namespace {

// Every action in `menu` and its submenus.
void CollectActions(const QMenu& menu, std::set<const QAction*>& found) {
  for (const QAction* action : menu.actions()) {
    found.insert(action);
    if (action->menu() != nullptr) CollectActions(*action->menu(), found);
  }
}

std::set<const QAction*> MenuBarActions(QMainWindow& window) {
  std::set<const QAction*> found;
  for (const QAction* title : window.menuBar()->actions()) {
    if (title->menu() != nullptr) CollectActions(*title->menu(), found);
  }
  return found;
}

class MainCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApplication();
    test::ResetSettings();
  }
};

// Commands that share a key because only one of them is ever on: Save As is off during an
// interactive batch, Next outside one.
const std::set<std::set<std::string>> kSharedKeys = {{"FileSaveAsAction", "FileIBPNextAction"}};

// The table on a window of its own, whose commands only record that they ran: each key press
// must run exactly the command of its row (a command sharing its key is off meanwhile).
TEST_F(MainCommandsTest, EveryShortcutRunsItsOwnCommand) {
  QMainWindow window;
  std::vector<std::string> ran;
  TCommandSet commands(window, TMainForm::CommandTable(), TMainForm::MenuTitles(),
                       [&ran](const TCommandDef& row, bool) { ran.emplace_back(row.Name); });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  std::map<std::string, std::set<std::string>> rowsOfKey;
  for (const TCommandDef& row : commands.Rows()) {
    if (!row.IsSeparator() && *row.Shortcut != '\0') rowsOfKey[row.Shortcut].insert(row.Name);
  }
  for (const auto& [key, names] : rowsOfKey) {
    if (names.size() > 1) {
      EXPECT_TRUE(kSharedKeys.contains(names)) << "shared key " << key;
    }
  }
  int pressed = 0;
  for (const TCommandDef& row : commands.Rows()) {
    if (row.IsSeparator() || *row.Shortcut == '\0') continue;
    SCOPED_TRACE(row.Name);
    const QKeySequence key(QString::fromLatin1(row.Shortcut), QKeySequence::PortableText);
    ASSERT_EQ(key.count(), 1);
    for (const std::string& other : rowsOfKey[row.Shortcut])
      commands.Action(other)->setEnabled(other == row.Name);
    ran.clear();
    QTest::keySequence(&window, key);
    for (const std::string& other : rowsOfKey[row.Shortcut])
      commands.Action(other)->setEnabled(true);
    EXPECT_EQ(ran, std::vector<std::string>{row.Name});
    // A menu that opened instead would take the next keys.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ++pressed;
  }
  EXPECT_GE(pressed, 20);
}

TEST_F(MainCommandsTest, TheMenusHoldEveryCommand) {
  TMainForm main;
  const std::set<const QAction*> inMenus = MenuBarActions(main);
  for (const TCommandDef& row : TMainForm::CommandTable()) {
    if (row.IsSeparator()) continue;
    SCOPED_TRACE(row.Name);
    EXPECT_TRUE(inMenus.contains(main.Action(row.Name)));
  }
  EXPECT_THROW(main.Action("NoSuchAction"), std::out_of_range);
}

TEST_F(MainCommandsTest, WithoutAnImageOnlyTheCommandsThatNeedNoneAreOn) {
  QApplication::clipboard()->clear();
  TMainForm main;
  const std::set<std::string> expected = {
      "FileOpenAction",      "FileSelSourceAction", "FileAcquireAction",
      "FileBatchProcAction", "FileExitAction",      "ViewLargeButtonsAction",
      "ViewShowTipsAction",  "ViewFlatBtnsAction",  "ViewHighlightAction",
      "HelpAboutAction",     "HelpContentsAction",  "OptPrefsAction",
      "HelpSupportAction",   "HelpFeedbackAction",  "HelpTellFriendsAction",
      "HelpWebSiteAction"};
  std::set<std::string> enabled;
  for (const TCommandDef& row : TMainForm::CommandTable()) {
    if (!row.IsSeparator() && main.Action(row.Name)->isEnabled()) enabled.insert(row.Name);
  }
  EXPECT_EQ(enabled, expected);
}

// The shortcuts page names every command's key, so that the help states what the table keeps.
TEST_F(MainCommandsTest, TheShortcutsPageNamesEveryKey) {
  QFile page(QStringLiteral(QVL_SHARE_DIR "/help/shortcuts.html"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(page.readAll());
  for (const TCommandDef& row : TMainForm::CommandTable()) {
    if (row.IsSeparator() || *row.Shortcut == '\0') continue;
    QStringList keys;
    for (const QString& key : QString::fromLatin1(row.Shortcut).split(QLatin1Char('+')))
      keys.append(QStringLiteral("<kbd>") + key + QStringLiteral("</kbd>"));
    EXPECT_TRUE(text.contains(keys.join(QLatin1Char('+')))) << row.Name << " " << row.Shortcut;
  }
}

// Within each menu of the built menu bar (and among the titles) no two items share an access
// letter, so that a letter always reaches one item.
void ExpectUniqueAccessLetters(const QList<QAction*>& items, const QString& where) {
  std::map<QChar, QString> seen;
  for (const QAction* item : items) {
    if (item->isSeparator()) continue;
    const QString text = item->text();
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (amp >= 0 && amp + 1 < text.size()) {
      const QChar letter = text[amp + 1].toLower();
      EXPECT_FALSE(seen.contains(letter)) << where.toStdString() << ": \"" << text.toStdString()
                                          << "\" and \"" << seen[letter].toStdString() << "\"";
      seen[letter] = text;
      EXPECT_EQ(text.indexOf(QLatin1Char('&'), amp + 2), -1) << text.toStdString();
    }
    if (item->menu() != nullptr) {
      ExpectUniqueAccessLetters(item->menu()->actions(), where + QLatin1Char('/') + text);
    }
  }
}

// One rule for the keys, with a picture open: menu access letters are unique and Alt with a
// title's letter opens its menu; no two actions of the window (the image windows' own
// included) share a key, so that Ctrl+W reaches Fit to image; and Crop's key is not one a text
// field takes for itself.
TEST_F(MainCommandsTest, AltOpensMenusAndNoTwoActionsShareAKey) {
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "sklearn_china.jpg");
  TMainForm main;
  main.resize(1280, 800);
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
  ASSERT_NE(form, nullptr);
  main.OpenImageFile(QString::fromStdString(photo.string()));  // a second window
  ExpectUniqueAccessLetters(main.menuBar()->actions(), QStringLiteral("menu bar"));

  std::map<QKeySequence, std::set<std::string>> actionsOfKey;
  for (const QAction* action : main.findChildren<QAction*>()) {
    for (const QKeySequence& key : action->shortcuts()) {
      actionsOfKey[key].insert(action->objectName().isEmpty() ? action->text().toStdString()
                                                              : action->objectName().toStdString());
    }
  }
  for (const auto& [key, names] : actionsOfKey) {
    if (names.size() > 1) {
      EXPECT_TRUE(kSharedKeys.contains(names)) << "shared key " << key.toString().toStdString();
    }
  }
  for (const QAction* title : main.menuBar()->actions()) {
    SCOPED_TRACE(title->text().toStdString());
    const QKeySequence access = QKeySequence::mnemonic(title->text());
    ASSERT_FALSE(access.isEmpty());
    EXPECT_FALSE(actionsOfKey.contains(access));
    QTest::keySequence(&main, access);
    ASSERT_TRUE(test::WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    EXPECT_EQ(QApplication::activePopupWidget(), title->menu());
    QApplication::activePopupWidget()->close();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  }

  int fits = 0;
  QObject::connect(main.Action("WindowFitAction"), &QAction::triggered, [&fits] { ++fits; });
  QTest::keySequence(&main, QKeySequence(QStringLiteral("Ctrl+W")));
  EXPECT_EQ(fits, 1);
  EXPECT_EQ(main.ImageForms().size(), 2);
  main.Compr()->TargetEdit->setFocus();
  QTest::keySequence(main.Compr()->TargetEdit, QKeySequence(QStringLiteral("Ctrl+Shift+X")));
  EXPECT_EQ(main.ActiveImage()->Tool(), kToolCrop);
}

}  // namespace
}  // namespace qvl
