// Length-limited strings and the hexadecimal converter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zovev/safe_string.h"

namespace {

// Checks that a CFVSafeString never holds more than its limit, whichever constructor, assignment
// or append brings the text in, and that the compact CFVObjectName keeps the same text as the
// 128-character form. The limit counts bytes, yet a cut steps back to a whole UTF-8 character; 0
// or less means no limit, and a copy or assignment from another safe string brings its limit
// along. The converter tests turn bytes into upper-case hexadecimal digits and back, where a bad
// digit is not an error but counts as -1.
TEST(SafeStringTest, EveryWayInIsCutToTheLimit) {
  const std::string text300(300, 'n');
  const std::string first128(128, 'n');
  EXPECT_EQ(CFVSafeString128(text300.c_str()).Str(), first128);
  EXPECT_EQ(CFVSafeString128(text300).Str(), first128);
  EXPECT_EQ(CFVSafeString(5, 'x', 9).Str(), "xxxxx");
  EXPECT_EQ(CFVSafeString(5, "abcdefgh", 7).Str(), "abcde");
  EXPECT_EQ(CFVSafeString(10, "abcdefgh", 3).Str(), "abc");
  EXPECT_EQ(CFVSafeString(10, "ab\0cd", 5).Str(), "ab");  // stops at the terminator
  EXPECT_EQ(CFVSafeString(3, reinterpret_cast<const unsigned char*>("abcdef")).Str(), "abc");
  // The cast picks the overload for plain characters; a null text counts as empty, both here and
  // when appended below.
  EXPECT_EQ(CFVSafeString(3, static_cast<const char*>(nullptr)).Str(), "");

  CFVSafeString s(4);
  EXPECT_EQ(s = "abcdef", "abcd");
  EXPECT_EQ(s = std::string("xyz"), "xyz");
  EXPECT_EQ(s += 'q', "xyzq");
  // Four characters already fill the limit, so the append is dropped without any sign to the
  // caller.
  EXPECT_EQ(s += 'r', "xyzq");
  s = "a";
  EXPECT_EQ(s += "bcdef", "abcd");
  s = "";
  EXPECT_EQ(s += std::string("123456"), "1234");
  EXPECT_EQ(s += static_cast<const char*>(nullptr), "1234");
}

TEST(SafeStringTest, FullNameStaysUnchangedOnAppend) {
  CFVSafeString128 name(std::string(128, 'a'));
  name += "more";
  name += 'z';
  EXPECT_EQ(name.Str(), std::string(128, 'a'));
  name = std::string(200, 'b').c_str();  // assignment of a text is cut as well
  EXPECT_EQ(name.GetLength(), 128);
}

TEST(SafeStringTest, NoLimitKeepsAnyLength) {
  for (int limit : {0, -1}) {
    CFVSafeString s(limit, std::string(5000, 'k'));
    s += "tail";
    EXPECT_EQ(s.GetLength(), 5004) << limit;
  }
}

TEST(SafeStringTest, CopyAndAssignmentTakeTheLimitToo) {
  CFVSafeString small(3, "abc");
  CFVSafeString big(100, "a long text");
  // The target gives up its limit of 100 for the 3 of the source. With the old limit the append
  // below would give "abcdef".
  big = small;
  EXPECT_EQ(big.Str(), "abc");
  EXPECT_EQ(big.GetLimit(), 3);
  big += "def";
  EXPECT_EQ(big.Str(), "abc");
  CFVSafeString copy(big);
  EXPECT_EQ(copy.GetLimit(), 3);
}

TEST(SafeStringTest, WideTextIsConverted) {
  // The input is UTF-16: 0x00E9 becomes two bytes, 0x20AC three, and the surrogate pair 0xD83D
  // 0xDE00 a single character of four bytes.
  const unsigned short wide[] = {'N', 'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};
  EXPECT_EQ(CFVSafeString(0, wide).Str(), "Na\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A surrogate without its partner becomes the replacement character U+FFFD, the bytes EF BF BD,
  // and does not end the text.
  const unsigned short lone[] = {'a', 0xDC00, 0};
  CFVSafeString s(0);
  s = lone;
  EXPECT_EQ(s.Str(), "a\xEF\xBF\xBD");
}

TEST(SafeStringTest, CutNeverSplitsAUtf8Character) {
  // "ab" then e-acute (two bytes): a limit of 3 would split it.
  EXPECT_EQ(CFVSafeString(3, "ab\xC3\xA9z").Str(), "ab");
  EXPECT_EQ(CFVSafeString(4, "ab\xC3\xA9z").Str(), "ab\xC3\xA9");
  // The euro sign takes bytes 2 to 4, so a limit of 2 leaves just the "a" before it.
  EXPECT_EQ(CFVSafeString(2, "a\xE2\x82\xAC").Str(), "a");
}

TEST(SafeStringTest, Trim) {
  struct Case {
    const char* text;
    int left, right;
    const char* expected;
  };
  // Tabs and line ends are trimmed like blanks, the blank inside "a b" stays, and a text of
  // nothing but white space becomes empty from either side.
  const Case cases[] = {
      {"  a b  ", 1, 0, "a b  "}, {"  a b  ", 0, 1, "  a b"}, {"  a b  ", 1, 1, "a b"},
      {"  a b  ", 0, 0, "  a b  "}, {" \t\n ", 1, 1, ""}, {"   ", 0, 1, ""}, {"", 1, 1, ""},
  };
  for (const Case& c : cases) {
    CFVSafeString s(0, c.text);
    s.Trim(c.left, c.right);
    EXPECT_EQ(s.Str(), c.expected) << '"' << c.text << "\" " << c.left << c.right;
  }
}

// An object's name keeps exactly what a 128-character safe string keeps, in place or on the heap,
// through assignments that move it between the two and copies of either.
TEST(ObjectNameTest, KeepsWhatTheSafeStringKeeps) {
  const std::string euro = "\xE2\x82\xAC";
  // The lengths 14, 15 and 16 surround the most that 16 bytes can hold with a terminator. The text
  // of 127 letters plus a euro sign has 130 bytes; a cut at 128 would split the sign, so 127
  // remain.
  const std::vector<std::string> texts = {
      "", "A", std::string(14, 'b'), std::string(15, 'c'), std::string(16, 'd'), std::string(128, 'e'),
      std::string(129, 'f'), std::string(127, 'g') + euro, std::string(300, 'h')};
  CFVObjectName name;
  EXPECT_STREQ(name.c_str(), "");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const CFVSafeString128 expected(text.c_str());
    name = text.c_str();
    EXPECT_EQ(std::string(name.c_str()), expected.Str());
    EXPECT_EQ(name.GetLength(), expected.GetLength());
    EXPECT_EQ(name.IsEmpty(), expected.IsEmpty());
    const CFVObjectName copy(name);
    EXPECT_EQ(std::string(copy.c_str()), expected.Str());
    CFVObjectName assigned;
    // A long text is put in first, so that the assignment after it also has to replace a long
    // value with a short one.
    assigned = "something else entirely, longer than fifteen";
    assigned = copy;
    EXPECT_EQ(std::string(assigned.c_str()), expected.Str());
    name = name;  // a copy onto itself keeps the text
    EXPECT_EQ(std::string(name.c_str()), expected.Str());
    // The source points into the name's own storage, so an assignment that released or overwrote
    // that storage before copying would lose the text.
    name = name.c_str();  // so does its own text given again
    EXPECT_EQ(std::string(name.c_str()), expected.Str());
  }
  name = nullptr;
  EXPECT_STREQ(name.c_str(), "");
  EXPECT_EQ(sizeof(CFVObjectName), 16u);
}

TEST(BinTextConverterTest, BytesToText) {
  const char bytes[] = {0x00, 0x7F, static_cast<char>(0xAB)};
  // Three bytes give six digits and a terminator. The filler proves that the converter writes the
  // terminator itself, which it does even for zero bytes, so the target always needs one byte more
  // than its digits.
  char text[7];
  std::memset(text, '#', sizeof text);
  CBinTextConverter::ConvertToText(bytes, 3, text);
  EXPECT_STREQ(text, "007FAB");
  char empty[1] = {'#'};
  CBinTextConverter::ConvertToText(bytes, 0, empty);
  EXPECT_EQ(empty[0], '\0');
}

TEST(BinTextConverterTest, TextToBytesAndBadDigits) {
  struct Case {
    const char* text;
    long length;
    std::string expected;
  };
  // Each byte is 16 * high + low, kept to eight bits. For "ab" that is -16 - 1 = -17, or EF; for
  // "A" with length 2 it is 160 - 1 = 159, or 9F, and then EF for the two missing digits.
  const Case cases[] = {
      {"007FAB", 3, std::string("\x00\x7F\xAB", 3)},
      {"ab", 1, "\xEF"},        // lower case counts as -1 each: 16 * -1 - 1
      {"G1", 1, "\xF1"},        // 16 * -1 + 1
      {"1z", 1, "\x0F"},        // 16 * 1 - 1
      {"FF00", 1, "\xFF"},      // only the first 2 * length characters are read
      {"A", 2, "\x9F\xEF"},     // a text that ends early: the missing digits count as -1
      {"", 1, "\xEF"},
  };
  for (const Case& c : cases) {
    std::string out(static_cast<size_t>(c.length), '\x55');
    CBinTextConverter::ConvertToBin(out.data(), c.length, c.text);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(BinTextConverterTest, RoundTripAndDigitIndex) {
  char bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  char text[513];
  CBinTextConverter::ConvertToText(bytes, 256, text);
  char back[256] = {};
  CBinTextConverter::ConvertToBin(back, 256, text);
  EXPECT_EQ(std::memcmp(bytes, back, 256), 0);
  EXPECT_EQ(CBinTextConverter::GetIndex('0'), 0);
  EXPECT_EQ(CBinTextConverter::GetIndex('F'), 15);
  // The slash and the colon are the neighbours of '0' and '9' in ASCII and 'G' follows 'F', so
  // these check the edges of both digit ranges.
  for (char bad : {'f', 'G', ' ', '\0', '/', ':'}) EXPECT_EQ(CBinTextConverter::GetIndex(bad), -1) << bad;
}

}  // namespace
