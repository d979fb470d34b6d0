// Text properties: setting and reading by data type 1, 2 and 6, removal by an empty text,
// bounded string reads, comparison of one and of all, and the short rendering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stores_fixture.h"

namespace {

using stores_test::PlainThing;

// Exercises the text properties of an object, kept as ids in one array and values at the same
// index in another. SetTextProp turns what it accepts into text and removes the property when that
// text is empty; GetTextProp converts back to the type asked for. Its result tells only whether
// the property is present, so a buffer that is too small still answers 1. Comparison goes by id
// and value, not by position. Objects handed to Keep are dropped in TearDown, so the tests never
// drop them.
constexpr uint16_t kDefinition = 2;  // text properties of the fixture's property list
constexpr uint16_t kNote = 3;

class TextPropsTest : public stores_test::StoresFixture {
 protected:
  // The base SetUp comes first because it installs the repository whose property list resolves
  // names such as "Note" in these tests.
  void SetUp() override {
    stores_test::StoresFixture::SetUp();
    thing = Keep(new PlainThing("t", nullptr, 1));
  }
  // This type passes the address of a terminated text and needs no size, hence the 0; the string
  // type is bound by its size instead.
  void SetText(CFVObject* object, uint16_t id, const char* text) { object->SetTextProp(id, NRV_DT_TEXTPTR, 0, text); }
  PlainThing* thing = nullptr;
};

TEST_F(TextPropsTest, IntegerStoredAsTextAndReadBackByEachType) {
  const int16_t value = 42;
  thing->SetTextProp(kDefinition, NRV_DT_INTEGER, 2, &value);
  EXPECT_STREQ(thing->GetTextPropValueArray(0), "42");

  int32_t number = 0;
  // The value was stored from two bytes but lives on as the text "42", so it can be read back as
  // four bytes or as one.
  EXPECT_EQ(thing->GetTextProp(kDefinition, NRV_DT_INTEGER, 4, &number), 1);
  EXPECT_EQ(number, 42);
  int8_t small = 0;
  EXPECT_EQ(thing->GetTextProp(kDefinition, NRV_DT_INTEGER, 1, &small), 1);
  EXPECT_EQ(small, 42);

  char three[3] = {'x', 'x', 'x'};
  EXPECT_EQ(thing->GetTextProp(kDefinition, NRV_DT_STRING, 3, three), 1);
  EXPECT_STREQ(three, "42");
  char two[2] = {'x', 'x'};
  // "42" needs three bytes with its terminator. The result stays 1, so a caller can recognise the
  // failure only by the empty text.
  EXPECT_EQ(thing->GetTextProp(kDefinition, NRV_DT_STRING, 2, two), 1) << "too small: zeroed, still present";
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[1], 0);

  const char* address = nullptr;
  EXPECT_EQ(thing->GetTextProp(kDefinition, NRV_DT_TEXTPTR, 0, &address), 1);
  EXPECT_STREQ(address, "42");

  char bytes[3] = {'x', 'x', 'x'};
  EXPECT_EQ(thing->GetTextProp(kDefinition, NRV_DT_INTEGER, 3, bytes), 1) << "an odd size zeroes the buffer";
  EXPECT_EQ(std::string(bytes, 3), std::string(3, '\0'));

  const int8_t negative = -7;
  thing->SetTextProp(kNote, NRV_DT_INTEGER, 1, &negative);
  // The sign survives the change of width: one byte of -7 is stored as text and read back as a
  // four-byte -7.
  EXPECT_EQ(thing->GetTextProp(kNote, NRV_DT_INTEGER, 4, &number), 1);
  EXPECT_EQ(number, -7);
  SetText(thing, kNote, "  12abc");
  // Reading a text as a number skips leading blanks and stops at the first character that is not a
  // digit.
  EXPECT_EQ(thing->GetTextProp(kNote, NRV_DT_INTEGER, 4, &number), 1);
  EXPECT_EQ(number, 12);
}

TEST_F(TextPropsTest, AbsentPropertyReadsZeroed) {
  int32_t number = 99;
  EXPECT_EQ(thing->GetTextProp(kNote, NRV_DT_INTEGER, 4, &number), 0);
  EXPECT_EQ(number, 0);
  char text[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(thing->GetTextProp(kNote, NRV_DT_STRING, 4, text), 0);
  EXPECT_EQ(std::string(text, 4), std::string(4, '\0'));
  // The old address shows that a missing property overwrites the pointer with null and does not
  // leave it alone.
  const char* address = "stale";
  EXPECT_EQ(thing->GetTextProp(kNote, NRV_DT_TEXTPTR, 0, &address), 0);
  EXPECT_EQ(address, nullptr);
  SetText(thing, kNote, "n");
  EXPECT_EQ(thing->GetTextProp(kNote, NRV_DT_NONE, 0, nullptr), 1) << "presence only";
}

TEST_F(TextPropsTest, StringTypeReadsNoFurtherThanItsSize) {
  // Exactly three bytes without a terminator: a read past them would be caught by the sanitizer.
  const char unterminated[3] = {'a', 'b', 'c'};
  thing->SetTextProp(kDefinition, NRV_DT_STRING, sizeof unterminated, unterminated);
  EXPECT_STREQ(thing->GetTextPropValueArray(0), "abc");
  // Whichever comes first ends the text: here the terminator within a size of 10, below the size
  // of 2 within a longer text.
  thing->SetTextProp(kDefinition, NRV_DT_STRING, 10, "xy");
  EXPECT_STREQ(thing->GetTextPropValueArray(0), "xy");
  thing->SetTextProp(kDefinition, NRV_DT_STRING, 2, "long text");
  EXPECT_STREQ(thing->GetTextPropValueArray(0), "lo");
}

TEST_F(TextPropsTest, EmptyTextRemovesAndOtherTypesChangeNothing) {
  SetText(thing, kDefinition, "d");
  SetText(thing, kNote, "n");
  // The removed property was the first, so the note moves from index 1 to index 0 in both arrays.
  // An index is thus valid only until the next removal.
  SetText(thing, kDefinition, "");
  ASSERT_EQ(thing->GetTextPropIdArraySize(), 1);
  EXPECT_EQ(thing->GetTextPropIdArray(0), kNote);
  EXPECT_STREQ(thing->GetTextPropValueArray(0), "n");
  EXPECT_EQ(thing->GetTextPropValueArraySize(), 1);

  // "Definition" is absent by now, so these calls must all be ignored: any that stored something,
  // such as the date or the integer of three bytes, would raise the count to 2.
  SetText(thing, kDefinition, nullptr);
  thing->SetTextProp(kDefinition, NRV_DT_STRING, 5, "");
  const char date[8] = {};
  thing->SetTextProp(kDefinition, NRV_DT_DATETIME, sizeof date, date);
  const int32_t value = 1;
  thing->SetTextProp(kDefinition, NRV_DT_INTEGER, 3, &value);
  EXPECT_EQ(thing->GetTextPropIdArraySize(), 1);
  EXPECT_EQ(thing->GetTextPropValueArraySize(), 1);
  EXPECT_EQ(thing->HasTextProp("Note"), 1);
  EXPECT_EQ(thing->HasTextProp("Definition"), 0);
  EXPECT_EQ(thing->HasTextProp("No Such"), 0);
}

TEST_F(TextPropsTest, CompareOneAndAll) {
  auto* other = Keep(new PlainThing("o", nullptr, 1));
  SetText(thing, kDefinition, "d");
  SetText(thing, kNote, "n");
  SetText(other, kNote, "n");
  SetText(other, kDefinition, "d");
  EXPECT_EQ(thing->CompareTextProps(other), NRVCOMP_IDENTICAL) << "order does not matter";
  EXPECT_EQ(thing->CompareTextProp(other, "Definition"), NRVCOMP_IDENTICAL);

  // A change of case alone counts as a difference. Comparing all properties reports it as
  // modified, comparing a single one as different.
  SetText(other, kNote, "N");
  EXPECT_EQ(thing->CompareTextProps(other), NRVCOMP_MODIFIED);
  EXPECT_EQ(thing->CompareTextProp(other, "Note"), NRVCOMP_DIFFERENT);
  SetText(other, kNote, "n");
  other->SetTextProp(4, NRV_DT_TEXTPTR, 0, "extra");
  EXPECT_EQ(thing->CompareTextProps(other), NRVCOMP_MODIFIED);
  EXPECT_EQ(thing->CompareTextProp(other, "Description"), NRVCOMP_DIFFERENT);
  // The answer is the same from both sides: a property that only one object has is different, one
  // that neither has is identical.
  EXPECT_EQ(other->CompareTextProp(thing, "Description"), NRVCOMP_DIFFERENT);
  EXPECT_EQ(thing->CompareTextProp(other, "Auto-Archive"), NRVCOMP_IDENTICAL) << "neither has it";

  // The same count but another id.
  auto* third = Keep(new PlainThing("x", nullptr, 1));
  SetText(third, kDefinition, "d");
  // Both objects hold two properties with the values "d" and "n"; only the id 4 in place of 3 sets
  // them apart, so comparing counts or values would not be enough.
  SetText(third, 4, "n");
  EXPECT_EQ(thing->CompareTextProps(third), NRVCOMP_MODIFIED);

  // Many properties in opposite orders (looked up through a sorted list) compare the same way.
  auto* many = Keep(new PlainThing("m", nullptr, 1));
  auto* reversed = Keep(new PlainThing("r", nullptr, 1));
  // As id runs from 100 to 129, 229 - id runs from 129 down to 100. Both objects end up with the
  // same thirty pairs, added in opposite order.
  for (uint16_t id = 100; id < 130; ++id) {
    SetText(many, id, std::to_string(id).c_str());
    SetText(reversed, static_cast<uint16_t>(229 - id), std::to_string(229 - id).c_str());
  }
  EXPECT_EQ(many->CompareTextProps(reversed), NRVCOMP_IDENTICAL);
  // 117 is among the existing ids, so the count stays at thirty and only one value differs.
  SetText(reversed, 117, "x");
  EXPECT_EQ(many->CompareTextProps(reversed), NRVCOMP_MODIFIED);
}

TEST_F(TextPropsTest, DisplayTextIsShortAndPrintable) {
  struct Case {
    std::string value;
    std::string shown;
  };
  // More than 32 characters are cut and marked with dots, while exactly 32 stay as they are.
  // Carriage return and line feed have short escapes; other unprintable bytes become \x and two
  // hexadecimal digits.
  const Case cases[] = {
      {std::string(40, 'a'), std::string(32, 'a') + "..."},
      {std::string(32, 'b'), std::string(32, 'b')},
      {"a\tb", "a\\x09b"},
      {"\xe9t\xe9", "\\xe9t\\xe9"},
      {"line\r\nnext", "line\\r\\nnext"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // The empty text of the last row removes the note left by the row before, so that row shows
    // that a missing property clears the old output.
    SetText(thing, kNote, c.value.c_str());
    std::string out = "old";
    thing->DisplayTextProp("Note", out);
    EXPECT_EQ(out, c.shown);
  }
}

}  // namespace
