/*
 * Builds actions and menus from a command table. The constructor makes the top-level menus in the
 * given order and then walks the rows, adding a separator or a new action to each row's menu; Menu
 * makes missing submenus on demand. Each action passes its trigger, with its row and check state,
 * to the run callback. Has and Action look actions up by name, and Refresh enables each action by
 * its row's rule.
 */
#include "shell/CommandSet.h"

#include "shell/CommandIcons.h"
#include "shell/MessageBoxes.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <stdexcept>

namespace qvl {

TCommandSet::TCommandSet(QMainWindow& window, std::span<const TCommandDef> rows,
                         std::span<const char* const> menus, TRun run)
    : QObject(&window),
      window_(window),
      menuBar_(window.menuBar()),
      rows_(rows),
      run_(std::move(run)) {
  for (const char* title : menus) menus_[title] = menuBar_->addMenu(QString::fromUtf8(title));
  for (const TCommandDef& row : rows_) {
    QMenu* menu = Menu(row.Menu);
    if (row.IsSeparator()) {
      menu->addSeparator();
    } else {
      menu->addAction(MakeAction(row));
    }
  }
}

QAction* TCommandSet::MakeAction(const TCommandDef& row) {
  auto* action = new QAction(QString::fromUtf8(row.Caption), &window_);
  action->setObjectName(QString::fromLatin1(row.Name));
  // "%s" in a hint stands for the program's title.
  const QString hint =
      QString::fromUtf8(row.Hint).replace(QStringLiteral("%s"), QString::fromLatin1(kProgramTitle));
  // The hint splits at '|': "Open|Opens a file" gives the tool tip "Open" and the status tip
  // "Opens a file"; a hint with no '|' leaves the status tip empty.
  action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  action->setStatusTip(hint.section(QLatin1Char('|'), 1));
  action->setIcon(CommandIcon(QString::fromUtf8(row.Icon)));
  action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut), QKeySequence::PortableText));
  // Being in a group makes an action checkable even when its row has no check mark.
  if (row.Check != TCheck::None || row.Group != nullptr) {
    action->setCheckable(true);
    action->setChecked(row.Check == TCheck::On);
  }
  if (row.Group != nullptr) {
    // The reference into the map lets the group's first row create the QActionGroup, which by
    // default lets only one of its actions be checked.
    QActionGroup*& group = groups_[row.Group];
    if (group == nullptr) group = new QActionGroup(this);
    group->addAction(action);
  }
  // The window holds every action, so that shortcuts work whatever menus and toolbars show.
  window_.addAction(action);
  // The row is captured by reference, which is why the rows must outlive the set.
  connect(action, &QAction::triggered, this, [this, &row](bool checked) { run_(row, checked); });
  actions_.emplace(row.Name, action);
  return action;
}

bool TCommandSet::Has(std::string_view name) const { return actions_.contains(name); }

QAction* TCommandSet::Action(std::string_view name) const {
  const auto found = actions_.find(name);
  if (found == actions_.end()) throw std::out_of_range("No command " + std::string(name));
  return found->second;
}

QMenu* TCommandSet::Menu(std::string_view path) {
  const auto found = menus_.find(path);
  if (found != menus_.end()) return found->second;
  // "&View/&Toolbars" first looks up "&View" by recursion and then adds "&Toolbars" under it; a
  // path without '/' that is not yet known throws.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    throw std::out_of_range("No top-level menu " + std::string(path));
  }
  QMenu* parent = Menu(path.substr(0, slash));
  const std::string_view title = path.substr(slash + 1);
  QMenu* menu =
      parent->addMenu(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  menus_.emplace(path, menu);
  return menu;
}

void TCommandSet::Refresh(const TCommandState& state) const {
  for (const TCommandDef& row : rows_) {
    // Every non-separator row got an action in the constructor, so this lookup finds one.
    if (!row.IsSeparator()) Action(row.Name)->setEnabled(row.Available(state));
  }
}

}  // namespace qvl
