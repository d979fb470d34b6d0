#include "platform/strings.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using namespace platform;

class StringsTest : public ::testing::Test {
 protected:
  ~StringsTest() override { SetHostStringTable({}); }
};

TEST_F(StringsTest, LibraryStringsAreBuiltIn) {
  std::string text;
  ASSERT_TRUE(LoadString(4000, text));
  EXPECT_EQ(text, "<Main Subject Area>");
  char buf[32];
  EXPECT_EQ(LoadString(4003, buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "[unnamed]");
}

TEST_F(StringsTest, HostTableFirstThenLibraryThenNothing) {
  SetHostStringTable({{4001, "Host View"}, {17, "Error %s"}});
  std::string text;
  ASSERT_TRUE(LoadString(4001, text));
  EXPECT_EQ(text, "Host View");
  ASSERT_TRUE(LoadString(4002, text));
  EXPECT_EQ(text, "Database View");
  ASSERT_TRUE(LoadString(17, text));
  EXPECT_EQ(text, "Error %s");
  text = "kept";
  EXPECT_FALSE(LoadString(18, text));
  EXPECT_EQ(text, "kept");

  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(LoadString(18, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");

  // An empty host table removes it: the library's text shows again.
  SetHostStringTable({});
  ASSERT_TRUE(LoadString(4001, text));
  EXPECT_EQ(text, "View");
}

TEST_F(StringsTest, CutsToSizeLessOne) {
  SetHostStringTable({{1, "abcdef"}});
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(LoadString(1, buf, 4), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'x');
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(LoadString(1, buf, 0), 0);
  EXPECT_EQ(LoadString(1, buf, -1), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(LoadString(1, nullptr, 8), 0);
}

}  // namespace
