// HelpPages: opening a help topic — the shipped help page and its anchor — in the desktop's
// browser, or in a help window of the program's own when no browser takes it.
#pragma once

#include <QUrl>
#include <filesystem>

class QWidget;

namespace qvl {

// The address of `topic` in the help folder `helpFolder` (a file address with the topic's anchor
// as its fragment); an empty address when the table does not list the topic.
QUrl HelpTopicUrl(const std::filesystem::path& helpFolder, int topic);
// The same in the shipped help folder.
QUrl HelpTopicUrl(int topic);

// Opens `topic`; a topic that is not listed opens the contents.
void ShowHelpTopic(QWidget* owner, int topic);

}  // namespace qvl
