// The name=value line list shared by profile files and the settings accessors: splitting,
// name matching, number parsing and the write rules.
#include "base/NameValueLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/JPEGImage.h"

namespace qvl {
namespace {

TEST(NameValueLinesTest, ParseTrimsTheTextAndSplitsAtEveryKindOfLineBreak) {
  // Leading tabs, blanks and breaks and the trailing space and 0x01 are trimmed, inner empty lines
  // stay, a lone CR also splits, and the NUL is dropped so "d" and "=4" join.
  const TNameValueLines lines =
      TNameValueLines::Parse(std::string("\t \r\na=1\r\n\r\nb=2\rc=3\n\nd") + '\0' + "=4 \r\n\x01");
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"a=1", "", "b=2", "c=3", "", "d=4"}));
  // Text of whitespace only gives no lines at all.
  EXPECT_TRUE(TNameValueLines::Parse(" \r\n\t").Lines().empty());
}

TEST(NameValueLinesTest, FindMatchesTheTextBeforeTheFirstEqualsIgnoringCase) {
  const TNameValueLines lines =
      TNameValueLines::Parse("[ Main ]\r\nno equals\r\nKey=a=b\r\nKEY=second\r\nEmpty=\r\n=x");
  // The name ends at the first '=', so "Key=a=b" yields "a=b"; of "Key" and "KEY" the first line
  // wins.
  EXPECT_EQ(lines.Find("key"), "a=b");
  EXPECT_EQ(lines.Find("empty"), "");
  // Lines without '=' never match, not even by their whole text, and a prefix of a name does not
  // match.
  EXPECT_FALSE(lines.Find("no equals").has_value());
  EXPECT_FALSE(lines.Find("[ Main ]").has_value());
  EXPECT_FALSE(lines.Find("Ke").has_value());
}

TEST(NameValueLinesTest, TypedReadsUseTheFallbackForMissingOrEmptyValues) {
  const TNameValueLines lines = TNameValueLines::Parse("Empty=\r\nFlag=256\r\nOdd=257\r\nText=x");
  EXPECT_EQ(lines.ReadInt("Missing", 7), 7);
  EXPECT_EQ(lines.ReadInt("Empty", 7), 7);
  EXPECT_EQ(lines.ReadString("Empty", "def"), "def");
  EXPECT_EQ(lines.ReadString("Text", "def"), "x");
  EXPECT_TRUE(lines.ReadBool("Missing", true));
  // 256 is 0x100, so its low byte is 0 and reads as false; 257 has low byte 1.
  EXPECT_FALSE(lines.ReadBool("Flag", true));  // low 8 bits are 0
  EXPECT_TRUE(lines.ReadBool("Odd", false));
  // A value that is not a number throws instead of using the fallback.
  EXPECT_THROW(lines.ReadInt("Text", 0), EQvlError);
  EXPECT_THROW(lines.ReadBool("Text", false), EQvlError);
}

TEST(NameValueLinesTest, LineNumbersCountTheLinesParseTrimmedAway) {
  const TNameValueLines lines = TNameValueLines::Parse("\r\n\n\rA=1\r\nB=x\nB=2");
  EXPECT_EQ(lines.LineNumber("A"), 4u);
  EXPECT_EQ(lines.LineNumber("b"), 5u);  // the first line of a name counts
  EXPECT_EQ(lines.LineNumber("C"), 0u);
  try {
    lines.ReadInt("B", 0);
    ADD_FAILURE() << "no error";
  } catch (const EQvlError& error) {
    EXPECT_NE(std::string(error.what()).find("(line 5)"), std::string::npos) << error.what();
  }
}

TEST(NameValueLinesTest, ParseDecimalAcceptsOnlyWholeSignedIntegersInRange) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* Text;
    bool Ok;
    std::int64_t Value;
  };
  // The range is that of int32; one sign and leading zeros pass, while spaces, decimals, hex and
  // 2147483648 (one past the maximum) fail.
  for (const Case& c :
       {Case{"0", true, 0}, Case{"-15", true, -15}, Case{"+15", true, 15}, Case{"007", true, 7},
        Case{"2147483647", true, kMax}, Case{"-2147483648", true, kMin},
        Case{"2147483648", false, 0}, Case{"", false, 0}, Case{"-", false, 0}, Case{"+", false, 0},
        Case{"+-1", false, 0}, Case{"++1", false, 0}, Case{" 1", false, 0}, Case{"1 ", false, 0},
        Case{"1.0", false, 0}, Case{"0x10", false, 0}, Case{"abc", false, 0}}) {
    SCOPED_TRACE(c.Text);
    std::int64_t value = 0;
    EXPECT_EQ(ParseDecimal(c.Text, kMin, kMax, value), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(value, c.Value);
    }
  }
}

TEST(NameValueLinesTest, ReadUIntTakesTheFullUnsignedRange) {
  const TNameValueLines lines =
      TNameValueLines::Parse("Max=4294967295\r\nNeg=-2\r\nOver=4294967296");
  EXPECT_EQ(lines.ReadUInt("Max", 0), 0xFFFFFFFFu);
  // -2 is accepted and kept as its 32-bit two's-complement form; 4294967296 is 2^32, one past the
  // range.
  EXPECT_EQ(lines.ReadUInt("Neg", 0), 0xFFFFFFFEu);
  EXPECT_THROW(lines.ReadUInt("Over", 0), EQvlError);
}

TEST(NameValueLinesTest, WritesReplaceTheFirstLineAppendNewOnesAndEmptyTextRemoves) {
  TNameValueLines lines = TNameValueLines::Parse("[ Head ]\r\nA=1\r\na=2");
  lines.WriteInt("A", -5);
  lines.WriteBool("B", true);
  lines.WriteString("C", "text=with=equals");
  // Only the first case-insensitive match is replaced, new names are appended, and every line ends
  // in CRLF, the last included.
  EXPECT_EQ(lines.Text(), "[ Head ]\r\nA=-5\r\na=2\r\nB=1\r\nC=text=with=equals\r\n");
  // Removing the first "A" uncovers the second one.
  lines.WriteString("A", "");
  EXPECT_EQ(lines.Find("A"), "2");
  // Removing a name that is not there changes nothing.
  lines.WriteString("Never", "");
  EXPECT_EQ(lines.Text(), "[ Head ]\r\na=2\r\nB=1\r\nC=text=with=equals\r\n");
}

TEST(NameValueLinesTest, TruncateUtf8NeverCutsACharacter) {
  std::string text =
      "ab\xE2\x82\xAC"
      "c";  // the euro sign takes three bytes
  // A 4-byte limit would split the three-byte euro sign after its first byte, so the cut backs up
  // to "ab".
  TruncateUtf8(text, 4);
  EXPECT_EQ(text, "ab");
  text = "abc";
  TruncateUtf8(text, 8);
  EXPECT_EQ(text, "abc");
}

}  // namespace
}  // namespace qvl
