// Cutting a text of several statements into its statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbi/sql_split.h"

namespace {

// The closing semicolon is dropped, but blanks after it stay with the next statement, hence "
// SELECT 2". Pieces of blanks and comments alone are left out. A backslash escapes a quote only in
// an E string, and a dollar body ends only at its own tag, so $$ inside $f$ does not close it.
TEST(SplitStatements, SemicolonsOutsideQuotesCommentsAndBodiesEndStatements) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> statements;
  } cases[] = {
      {"one statement", "SELECT 1", {"SELECT 1"}},
      {"two, and an empty piece", "SELECT 1; ;SELECT 2;", {"SELECT 1", "SELECT 2"}},
      {"only blanks and comments", "  -- a; b\n /* c; */ ;", {}},
      {"strings", "SELECT 'a;b', 'it''s;'; SELECT 2", {"SELECT 'a;b', 'it''s;'", " SELECT 2"}},
      {"escape strings", "SELECT E'\\';'; SELECT 2", {"SELECT E'\\';'", " SELECT 2"}},
      {"a plain string keeps its backslash", "SELECT 'a\\'; SELECT 2", {"SELECT 'a\\'", " SELECT 2"}},
      {"quoted names", "SELECT 1 AS \"x;\"\"y\"; SELECT 2", {"SELECT 1 AS \"x;\"\"y\"", " SELECT 2"}},
      {"dollar bodies", "DO $$ BEGIN PERFORM 1; END $$; DO $f$ x; $$ $f$",
       {"DO $$ BEGIN PERFORM 1; END $$", " DO $f$ x; $$ $f$"}},
      {"parameters and names with $ are no bodies", "SELECT $1, a$b; SELECT 2",
       {"SELECT $1, a$b", " SELECT 2"}},
      {"nested comments", "SELECT /* a /* b; */ c; */ 1; SELECT 2", {"SELECT /* a /* b; */ c; */ 1", " SELECT 2"}},
      {"line comments", "SELECT 1 -- x; y\n; SELECT 2", {"SELECT 1 -- x; y\n", " SELECT 2"}},
      {"parentheses", "CREATE RULE r AS ON INSERT TO t DO (SELECT 1; SELECT 2); SELECT 3",
       {"CREATE RULE r AS ON INSERT TO t DO (SELECT 1; SELECT 2)", " SELECT 3"}},
      {"an open quote runs to the end", "SELECT 'a; SELECT 2", {"SELECT 'a; SELECT 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dbi::SplitStatements(c.text), c.statements);
  }
}

TEST(SplitStatements, FirstWordPassesOverBlanksAndComments) {
  EXPECT_EQ(dbi::FirstWord("  -- a\n /* b /* c */ */ begin;"), "BEGIN");
  EXPECT_EQ(dbi::FirstWord("Commit"), "COMMIT");
  EXPECT_EQ(dbi::FirstWord("  (SELECT 1)"), "");
  EXPECT_EQ(dbi::FirstWord(""), "");
}

}  // namespace
