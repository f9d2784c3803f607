/*
 * Resolves a help topic through the topic table in the help folder to a local page address with an
 * optional anchor. It opens that address with the desktop's handler and falls back to a browser
 * window of the program's own when that fails. A topic the table lacks falls back to the contents
 * topic; if that fails too, nothing opens.
 */
#include "shell/HelpPages.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "base/HelpTopics.h"
#include "base/ProgramFolders.h"

namespace qvl {

namespace {

// The help window used when the desktop has no browser for local pages.
void ShowHelpWindow(QWidget* owner, const QUrl& url) {
  auto* window = new QDialog(owner);
  // The window frees itself when closed, so no pointer to it needs to be kept.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Quenvale Help"));
  auto* layout = new QVBoxLayout(window);
  auto* browser = new QTextBrowser(window);
  browser->setOpenExternalLinks(true);
  browser->setSource(url);
  layout->addWidget(browser);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
  layout->addWidget(buttons);
  window->resize(760, 640);
  window->show();
}

}  // namespace

QUrl HelpTopicUrl(const std::filesystem::path& helpFolder, int topic) {
  QFile table(QString::fromStdString((helpFolder / kHelpTopicsFile).string()));
  if (!table.open(QIODevice::ReadOnly)) return {};
  constexpr qint64 kMaxTableBytes = 1 << 16;
  const std::optional<std::string> page =
      HelpTopicPage(table.read(kMaxTableBytes).toStdString(), topic);
  if (!page) return {};
  const std::size_t hash = page->find('#');
  QUrl url =
      QUrl::fromLocalFile(QString::fromStdString((helpFolder / page->substr(0, hash)).string()));
  if (hash != std::string::npos) url.setFragment(QString::fromStdString(page->substr(hash + 1)));
  return url;
}

QUrl HelpTopicUrl(int topic) {
  return HelpTopicUrl(ShippedDataFolder(ProgramFolder(), kHelpFolderName), topic);
}

void ShowHelpTopic(QWidget* owner, int topic) {
  QUrl url = HelpTopicUrl(topic);
  if (url.isEmpty()) url = HelpTopicUrl(kHelpContents);
  if (url.isEmpty()) return;
  if (!QDesktopServices::openUrl(url)) ShowHelpWindow(owner, url);
}

}  // namespace qvl
