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

}  // namespace
