// The session's command lines: words split at blanks, double quotes keeping blanks in one word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/session_command.h"

namespace {

// Feeds lines to SplitSessionLine and compares the words, the result and the error text. A quoted
// part joins the text touching it, so a"b c"d gives the one word ab cd, and a doubled quote inside
// quotes stands for one quote character.
TEST(SessionCommandTest, LinesSplitIntoWordsWithQuotedNamesKept) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   \t ", {}},
      {"show", {"show"}},
      {"  open  Lib   Diag  ", {"open", "Lib", "Diag"}},
      {"open \"Fixture Library\" \"Full Diagram\"", {"open", "Fixture Library", "Full Diagram"}},
      {"open \"say \"\"hi\"\"\"", {"open", "say \"hi\""}},
      {"open a\"b c\"d", {"open", "ab cd"}},
      {"open \"\"", {"open", ""}},
      {"refresh --cancel 1,2\r", {"refresh", "--cancel", "1,2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The old word must be replaced, so a blank line has to leave an empty list.
    std::vector<std::string> words = {"left over"};
    std::string error;
    ASSERT_TRUE(host::SplitSessionLine(c.line, words, error)) << error;
    EXPECT_EQ(words, c.words);
  }
}

TEST(SessionCommandTest, AnOpenQuoteIsRefusedAndGivesNoWords) {
  // In the second line the doubled quote is a character of the word, so the word is still open at
  // the end.
  for (const std::string line : {"open \"Fixture Library", "open \"a\"\"", "\""}) {
    SCOPED_TRACE(line);
    std::vector<std::string> words = {"kept"};
    std::string error;
    EXPECT_FALSE(host::SplitSessionLine(line, words, error));
    EXPECT_EQ(error, "a quote is not closed");
    EXPECT_EQ(words, std::vector<std::string>{"kept"});
  }
}

}  // namespace
