// The launcher's splitting of a parameter text into arguments: blanks, quotes and the backslash
// rules, and nothing a shell would treat specially.
#include "ArgumentSplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

struct TSplitCase {
  const char* Text;
  std::vector<std::string> Arguments;
};

TEST(ArgumentSplitTest, SplitsByQuotesAndBackslashRules) {
  const TSplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b", {"a", "b"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"one\ntwo\r\nthree", {"one", "two", "three"}},
      {"\"/home/me/My Photos/a b.jpg\" c.png", {"/home/me/My Photos/a b.jpg", "c.png"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unterminated quote", {"unterminated quote"}},
      // Two quotes inside a quoted part are one literal quote.
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      // Backslashes are literal unless they stand before a quote.
      {"/a\\b\\\\c", {"/a\\b\\\\c"}},
      {"trailing\\\\", {"trailing\\\\"}},
      {"a\\\"b", {"a\"b"}},            // 1 backslash + quote: literal quote
      {"\"a\\\\\" b", {"a\\", "b"}},   // 2 backslashes + quote: one backslash, quote ends
      {"a\\\\\\\"b", {"a\\\"b"}},      // 3 backslashes + quote: one backslash, literal quote
      {"\"a\\\\\\\\\"b", {"a\\\\b"}},  // 4 backslashes + quote: two backslashes, quote ends
      // Nothing is special to a shell here.
      {"$HOME `id` $(id) ; | & > < * ~ 'x y'",
       {"$HOME", "`id`", "$(id)", ";", "|", "&", ">", "<", "*", "~", "'x", "y'"}},
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SplitArguments(c.Text), c.Arguments);
  }
}

}  // namespace
}  // namespace vantrel
