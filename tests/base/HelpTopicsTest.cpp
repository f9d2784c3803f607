// Help topics: reading the topics table, and the shipped table against the shipped pages.
#include "base/HelpTopics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qvl {
namespace {

// QVL_SHARE_DIR must be defined by the build; the second test reads the shipped topics table and
// pages from this folder.
const std::filesystem::path kHelpFolder = std::filesystem::path(QVL_SHARE_DIR) / "help";

// Reads the whole file as raw bytes; a missing file yields an empty string, which the callers'
// ASSERT_FALSE(empty) turns into a failure.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HelpTopicsTest, TopicsAreLookedUpByNumberAndPagesStayInTheFolder) {
  // Mixes a header row, CRLF and LF endings, trailing space after a page, pages that leave the
  // folder, an absolute path, a URL and a non-numeric topic.
  const std::string table =
      "topic\tpage\r\n2\tindex.html\r\n136\tprofiles.html#profile-window \n"
      "7\t../outside.html\n8\t/etc/passwd\n9\thttp://example.invalid/x.html\nx\ty.html\n";
  struct Case {
    int Topic;
    std::optional<std::string> Page;
  };
  // Topic 136 comes back with its trailing space gone; 7, 8 and 9 give nothing because their pages
  // leave the folder; 3 has no row.
  const Case cases[] = {{2, "index.html"}, {136, "profiles.html#profile-window"},
                        {7, std::nullopt}, {8, std::nullopt},
                        {9, std::nullopt}, {3, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Topic);
    EXPECT_EQ(HelpTopicPage(table, c.Topic), c.Page);
  }
}

// Every topic a window offers leads to a shipped page that holds its anchor.
TEST(HelpTopicsTest, EveryOfferedTopicOpensAShippedPageAndAnchor) {
  const std::string table = ReadText(kHelpFolder / kHelpTopicsFile);
  ASSERT_FALSE(table.empty());
  for (int topic :
       {kHelpGettingStarted, kHelpContents, kHelpToolbars, kHelpIntegrityMarks, kHelpPreferences,
        kHelpProfileWindow, kHelpQuestions, kHelpMetadataWindow, kHelpComments}) {
    SCOPED_TRACE(topic);
    const std::optional<std::string> page = HelpTopicPage(table, topic);
    ASSERT_TRUE(page.has_value());
    // With no '#', find gives npos, and substr(0, npos) keeps the whole page as the file name.
    const std::size_t hash = page->find('#');
    const std::string text = ReadText(kHelpFolder / page->substr(0, hash));
    ASSERT_FALSE(text.empty()) << *page;
    if (hash != std::string::npos) {
      // An anchor must exist as an id attribute, e.g. "profiles.html#profile-window" needs
      // id="profile-window" inside profiles.html.
      EXPECT_NE(text.find("id=\"" + page->substr(hash + 1) + "\""), std::string::npos) << *page;
    }
  }
}

}  // namespace
}  // namespace qvl
