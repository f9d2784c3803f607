// Help topics: the numbers by which windows offer their help, and the table (topics.tsv in the
// help folder) that maps each number to a help page and an anchor on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvl {

inline constexpr char kHelpTopicsFile[] = "topics.tsv";
inline constexpr char kHelpFolderName[] = "help";

enum THelpTopic : int {
  kHelpGettingStarted = 1,
  kHelpContents = 2,
  kHelpToolbars = 90,
  kHelpIntegrityMarks = 104,
  kHelpPreferences = 135,
  kHelpProfileWindow = 136,
  kHelpQuestions = 146,
  kHelpMetadataWindow = 162,
  kHelpComments = 163,
};

// The page of `topic` ("name.html" or "name.html#anchor") in the text of a topics table: one
// line per topic, the number, a tab and the page; lines that do not start with a number (the
// heading) are skipped. nullopt when the topic is not listed or its page would leave the help
// folder (an absolute path or "..").
std::optional<std::string> HelpTopicPage(std::string_view table, int topic);

}  // namespace qvl
