// What a vantrel: link carries and which links are refused: batches, the batch-window start and
// program options never pass; opening pictures does.
#include "LinkText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel {
namespace {

TEST(LinkTextTest, TheTextAfterTheSchemeIsPercentDecoded) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"vantrel:", ""},
      {"vantrel:/home/me/a%20b.jpg", "/home/me/a b.jpg"},
      {"VanTrel:%22x%22%2Fy", "\"x\"/y"},
      {"vantrel:caf%C3%a9+1", "caf\xC3\xA9+1"},  // '+' is not a blank in a link
      {"vantrel:100%", "100%"},
      {"vantrel:%2", "%2"},
      {"vantrel:%zz", "%zz"},
      {"vantrel:a%00b", std::nullopt},  // a zero byte would cut the text short
      {"http://example.org/a.jpg", std::nullopt},
      {"vantre", std::nullopt},
  };
  for (const auto& [link, text] : cases) {
    SCOPED_TRACE(link);
    EXPECT_EQ(LinkParameterText(link), text);
  }
}

TEST(LinkTextTest, OnlyTextsThatOpenPicturesPass) {
  const char* refused[] = {
      "/cmdlineproc log.txt p.qvp /tmp/*.jpg /tmp/out",
      "/CmdLineProc",
      "\"/cmdlineproc\" x",
      "  /cmdlineproc",
      ".",
      ". a.jpg",
      "\".\"",
      "a.jpg -platformpluginpath /home/me/Downloads",
      "--version",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    const std::optional<std::string> why = LinkRefusal(text);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("links may only open pictures"), std::string::npos);
  }
  EXPECT_NE(LinkRefusal("/cmdlineproc")->find("/cmdlineproc"), std::string::npos);

  const char* passed[] = {
      "",
      "/home/me/a.jpg",
      "\"/home/me/My Photos/a.jpg\" /home/me/b.png",
      "./a.jpg",
      "a.jpg /cmdlineproc",  // only the first argument chooses how the program starts
      "http://example.org/a.jpg",
  };
  for (const char* text : passed) {
    SCOPED_TRACE(text);
    EXPECT_EQ(LinkRefusal(text), std::nullopt);
  }
}

}  // namespace
}  // namespace vantrel
