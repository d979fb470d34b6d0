/*
 * Checks the bounded text helpers at the edges of their sizes: exact fit, cut, size one, size zero
 * and null. Buffers are filled with 'x' first where a test must prove that a byte was left alone.
 */
#include "platform/format.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(FormatBounded, AnswersCharactersWrittenAfterTheCut) {
  char buf[8];
  EXPECT_EQ(FormatBounded(buf, sizeof buf, "%s %ld", "id", 42L), 5);
  EXPECT_STREQ(buf, "id 42");
  // Eight bytes hold seven characters and the terminator, and the answer is 7, not the 10 that
  // snprintf would return.
  EXPECT_EQ(FormatBounded(buf, sizeof buf, "%s", "0123456789"), 7);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(FormatBounded(buf, 1, "%d", 5), 0);
  EXPECT_STREQ(buf, "");
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(FormatBounded(buf, 0, "%d", 5), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(FormatBounded(nullptr, 8, "%d", 5), 0);
}

TEST(FormatLimited, CutsAtTheLimit) {
  EXPECT_EQ(FormatLimited(1024, "Error #%u (severity %u)", 12u, 3u), "Error #12 (severity 3)");
  EXPECT_EQ(FormatLimited(5, "%s", "abcdefgh"), "abcde");
  EXPECT_EQ(FormatLimited(0, "%s", "abc"), "");
  std::string big(5000, 'z');
  // The limit counts characters without a terminator, so 1024 remain of 5001.
  EXPECT_EQ(FormatLimited(1024, "%s!", big.c_str()), std::string(1024, 'z'));
}

TEST(CopyBounded, Cases) {
  struct Case {
    const char* source;
    size_t size;
    const char* expected;
  } cases[] = {{"hello", 8, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
               {"hello", 1, ""},      {nullptr, 4, ""},      {"", 4, ""}};
  for (const Case& c : cases) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(CopyBounded(buf, c.size, c.source), std::strlen(c.expected));
    EXPECT_STREQ(buf, c.expected);
    // The byte just past the given size must be untouched; with size 8 that index would lie
    // outside buf.
    if (c.size < sizeof buf) {
      EXPECT_EQ(buf[c.size], 'x');
    }
  }
  char buf[2] = {'x', 'x'};
  EXPECT_EQ(CopyBounded(buf, 0, "abc"), 0u);
  EXPECT_EQ(buf[0], 'x');
}

}  // namespace
