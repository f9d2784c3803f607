// Reading the services' answers: account IDs in typed text and links, coded error messages,
// upload answers and gallery lists.
#include "sharing/SharingAnswers.h"

#include <gtest/gtest.h>

namespace qvl {
namespace {

const std::string kRow0 = "Time-out or unknown error. Please check your Internet connection.";
const std::string kRow7 =
    "Invalid Photo Sharing user ID. Enter a new ID or clear the entered value from Options > "
    "Preferences > Online Services.";

TEST(SharingAnswersTest, ParseSharingIDTakesEightCharactersOrAControlPageLink) {
  struct Case {
    const char* Text;
    const char* ID;
  };
  for (const Case& c : {
           Case{"abcdefg", ""},           // 7 characters: refused
           Case{"ABCDefgh", "abcdefgh"},  // 8: lowercased only
           Case{"", ""},
           Case{"http://host/1/abcdefgh_ctr.htm", "abcdefgh"},  // control-page link
           Case{"HTTP://HOST/1/ABCDEFGH_CTR.HTM", "abcdefgh"},
           Case{"/abcdefgh_ctr.htm", "abcdefgh"},                  // "/" at the first place
           Case{"abcdefgh_ctr.htm", ""},                           // no "/" before the ID
           Case{"http://host/1/abcdefg_ctr.htm", ""},              // 7 characters after "/"
           Case{"http://host/1/abcdefgh.htm", ""},                 // no "_ctr"
           Case{"http://h/1/abcdefgh_ctr.htm?x_ctr", "abcdefgh"},  // the first "_ctr" counts
           Case{"http://h/x_ctr/1/abcdefgh_ctr.htm", ""},
       }) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseSharingID(c.Text), c.ID);
  }
}

TEST(SharingAnswersTest, SharingErrorTextPicksTheRowOfTheCode) {
  struct Case {
    const char* Answer;
    std::string Message;
  };
  for (const Case& c : {
           Case{"ERR=7\r\n", kRow7},
           Case{"x err=1\r", "No file."},
           Case{"err=8\r",
                "Invalid gallery ID. Create a new gallery, or select form existing ones."},
           Case{"err=2\r",
                "File size exceeds the allowed maximum. To learn more, read Terms of Service."},
           Case{"err=12\r", kRow0},  // outside the table
           Case{"err=-1\r", kRow0},
           Case{"err=7", kRow0},     // no CR after the code
           Case{"err=7x\r", kRow0},  // not a number
           Case{"err=\r", kRow0},
           Case{"nothing here", kRow0},
           Case{"", kRow0},
       }) {
    SCOPED_TRACE(c.Answer);
    EXPECT_EQ(SharingErrorText(c.Answer), c.Message);
  }
}

TEST(SharingAnswersTest, UploadAnswerGivesLinkAccountAndGallery) {
  const TUploadAnswer sharing =
      ParseUploadAnswer("OK!\r\nURL=http://s.test/1/abcdefgh_ctr.htm\r\nPID=12345678\r\n");
  EXPECT_TRUE(sharing.Success);
  EXPECT_EQ(sharing.Link, "http://s.test/1/abcdefgh_ctr.htm");
  EXPECT_EQ(sharing.UserID, "abcdefgh");
  EXPECT_EQ(sharing.GalleryID, "12345678");

  const TUploadAnswer hosting = ParseUploadAnswer("OK! URL=https://h.test/i/x1.jpg\r\n");
  EXPECT_TRUE(hosting.Success);
  EXPECT_EQ(hosting.Link, "https://h.test/i/x1.jpg");
  EXPECT_EQ(hosting.UserID, "");  // a hosting link names no account
  EXPECT_EQ(hosting.GalleryID, "");

  // ".jpg" wins over an earlier ".htm"; "pid=" without a CR after it gives no gallery.
  const TUploadAnswer both = ParseUploadAnswer("OK!URL=http://a/b.htm/c.jpg pid=99");
  EXPECT_EQ(both.Link, "http://a/b.htm/c.jpg");
  EXPECT_EQ(both.GalleryID, "");
}

TEST(SharingAnswersTest, UploadAnswerWithoutOkOrUsableLinkFails) {
  for (const char* answer : {
           "URL=http://s/1/abcdefgh_ctr.htm\r\n",     // no "OK!"
           "ok!\r\nURL=http://s/1/abcdefgh_ctr.htm",  // "OK!" is case-sensitive
           "OK!\r\n",                                 // no link at all
           "OK!\r\nURL=http://s/1/abcdefgh_ctr.php",  // neither ".jpg" nor ".htm" after URL=
           "a.jpg OK! URL=http://s/x",                // the only ".jpg" is before the link
           "OK!\r\nURL=file:///home/me/x.jpg\r\n",    // the windows would open it
           "OK!\r\nURL=javascript:alert(1)//.htm\r\n",
       }) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(ParseUploadAnswer(answer).Success);
  }
}

TEST(SharingAnswersTest, GalleryListDropsTheHeadAndDecodesNames) {
  std::string list = "kept";
  EXPECT_FALSE(ExtractGalleryList("err=7\r\n", list));
  EXPECT_EQ(list, "kept");
  ASSERT_TRUE(ExtractGalleryList("junk OK!\r\n12345678 name&#233;\r\n", list));
  EXPECT_EQ(list, "12345678 name&#233;\r\n");
  ASSERT_TRUE(ExtractGalleryList("OK!\n12345678 x", list));  // a lone LF is a line end too
  EXPECT_EQ(list, "12345678 x");

  const std::vector<TGalleryEntry> entries = ParseGalleryList(
      "12345678 name&#233;\r\n"
      "abcdefgh \r\n"
      "short\n"
      "ABCDEFGH|a&#38;b &#x41; &#0; &#99999999; &#65;&#66\r"
      "zyxwvuts");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].ID, "12345678");
  EXPECT_EQ(entries[0].Name, "name\xC3\xA9");  // the character of code 233
  EXPECT_EQ(entries[1].Name, kNoGalleryName);
  EXPECT_EQ(entries[2].ID, "ABCDEFGH");
  EXPECT_EQ(entries[2].Name, "a&b &#x41; &#0; &#99999999; A&#66");  // only valid decimal codes
  EXPECT_EQ(entries[3].ID, "zyxwvuts");
  EXPECT_EQ(entries[3].Name, kNoGalleryName);
  EXPECT_TRUE(ParseGalleryList("").empty());
}

}  // namespace
}  // namespace qvl
