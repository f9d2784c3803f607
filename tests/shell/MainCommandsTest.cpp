// The main window's command table: every shortcut reaches its own command through a real key
// press (also where a menu title claims the same key), no two commands share a key, every
// command sits in the built menus, and with no image only the commands that need none are on.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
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

TEST_F(MainCommandsTest, AltKeysOfMenuTitlesArrangeTheImageWindow) {
  const test::TempDir dir;
  const auto photo = test::CopyTestDataFile("sklearn_china.jpg", dir.Path() / "sklearn_china.jpg");
  TMainForm main;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  TImageForm* form = main.OpenImageFile(QString::fromStdString(photo.string()));
  ASSERT_NE(form, nullptr);
  // "&View", "&Help" and "&Edit" claim Alt+V, Alt+H and Alt+E too; the commands win, also on
  // the second press (the toolkit hands an ambiguous key to its claimants in turn).
  const struct {
    const char* key;
    int arrangement;  // afterwards; -1: the red-eye tool is up instead
  } presses[] = {
      {"Alt+V", kArrangeVertical},
      {"Alt+R", kArrangeResultOnly},
      {"Alt+H", kArrangeHorizontal},
      {"Alt+V", kArrangeVertical},
      {"Alt+H", kArrangeHorizontal},
      {"Alt+E", -1},
      {"Alt+E", -1},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.key);
    QTest::keySequence(&main, QKeySequence(QString::fromLatin1(press.key)));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    if (press.arrangement >= 0) {
      EXPECT_EQ(form->Views().Arrangement(), press.arrangement);
    } else {
      EXPECT_EQ(form->Tool(), kToolRedEye);
      EXPECT_TRUE(main.Toolbar("CorrectionToolbar")->isVisible());
    }
  }
  EXPECT_TRUE(main.Action("ViewArrHorzAction")->isChecked());
}

}  // namespace
}  // namespace qvl
