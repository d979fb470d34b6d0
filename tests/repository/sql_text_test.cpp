// Quoting of values put into SQL text.
#include <gtest/gtest.h>

#include <string>

#include "../../repository/sql_text.h"

namespace {

TEST(SqlTextTest, QuoteLiteral) {
  struct Case {
    const char* text;
    const char* literal;
  };
  const Case cases[] = {
      {"plain", "'plain'"},
      {"", "''"},
      {nullptr, "''"},
      {"O'Brien", "'O''Brien'"},
      {"'; DROP TABLE x; --", "'''; DROP TABLE x; --'"},
      {"a\\b", "E'a\\\\b'"},
      {"\\'", "E'\\\\'''"},
  };
  for (const Case& c : cases) EXPECT_EQ(SqlQuoteLiteral(c.text), c.literal) << (c.text ? c.text : "null");
}

TEST(SqlTextTest, PlainNumbers) {
  for (const char* yes : {"0", "42", "-7", "4294967295"}) EXPECT_TRUE(SqlIsPlainNumber(yes)) << yes;
  for (const char* no : {"", "-", "1.5", "1e3", " 1", "1 ", "1;", "0x10", "+1"})
    EXPECT_FALSE(SqlIsPlainNumber(no)) << no;
  EXPECT_FALSE(SqlIsPlainNumber(nullptr));
}

// The characters of which the server builds operator names: a '-' right after any of them would
// become part of the operator.
bool IsOperatorChar(char c) { return std::string("+-*/<>=~!@#%^&|`?").find(c) != std::string::npos; }

TEST(SqlTextTest, ANegativeValueNeverJoinsWhatPrecedesIt) {
  const char* const operators[] = {"=",  "<>", "!=", "<",  ">=", "+",  "-",  "*",  "/",  "%",
                                   "^",  "|",  "&",  "#",  "~",  "@",  "|/", "||/", "||", "<<",
                                   ">>", "!~", "~*", "@>", "<@", "&&", "?",  "`"};
  for (const char* op : operators) {
    const std::string before = std::string("SELECT a ") + op;
    std::string sql = before;
    SqlAppendValue(sql, "-3");
    SCOPED_TRACE(sql);
    // The operator keeps its own name and the value follows it as a token of its own.
    ASSERT_EQ(sql.compare(0, before.size(), before), 0);
    ASSERT_GT(sql.size(), before.size());
    EXPECT_FALSE(IsOperatorChar(sql[before.size()]));
    EXPECT_EQ(sql.substr(sql.size() - 2), "-3");
    EXPECT_EQ(sql.find("--"), std::string::npos);
  }
  // After a name or a number the value does not become part of it either.
  for (const char* tail : {"SELECT x", "SELECT 5", "SELECT t.c", "SELECT 'a'", "SELECT f(1)"}) {
    std::string sql = tail;
    SqlAppendValue(sql, "-3");
    EXPECT_EQ(sql, std::string(tail) + " -3");
  }
  // Where a value stands alone already, and for other values, nothing is added.
  const struct {
    const char* sql;
    const char* value;
    const char* out;
  } cases[] = {
      {"", "-3", "-3"},          {"a = ", "-3", "a = -3"},     {"f(", "-3", "f(-3"},
      {"IN (1,", "-3", "IN (1,-3"}, {"a[", "-3", "a[-3"},      {"a\t", "-3", "a\t-3"},
      {"a=", "3", "a=3"},        {"a=", "'-3'", "a='-3'"},     {"a-", "", "a-"},
  };
  for (const auto& c : cases) {
    std::string sql = c.sql;
    SqlAppendValue(sql, c.value);
    EXPECT_EQ(sql, c.out) << c.sql << " + " << c.value;
  }
}

}  // namespace
