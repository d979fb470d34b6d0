// The keyword table and the base object's keyword evaluation.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "zovev/keyword.h"
#include "zovev/object.h"

namespace {

// Checks the static keyword table row by row, then has two plain base objects evaluate keywords
// into a string. This subclass overrides nothing, so each answer comes from the base Eval and the
// class, id and version the objects were given.
class Thing : public CFVObject {
 public:
  Thing(uint16_t cls, uint32_t id) : CFVObject(cls, "thing", nullptr, id) {}
};

TEST(KeywordTest, TableOrderAndFlags) {
  ASSERT_EQ(CFVObject::m_nKeywordCount, 31);
  // The search order puts %User_Id between %Session_Id and %Library_Id; 17 is not used.
  const int expectedIds[31] = {1, 2, 3, 4, 14, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16,
                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  const std::set<int> objectKeywords = {1, 2, 5, 6, 7, 8, 21, 23, 28, 29};
  for (int i = 0; i < 31; ++i) {
    const QUERY_KEYWORD& row = CFVObject::m_KeywordTable[i];
    EXPECT_EQ(row.id, expectedIds[i]) << "row " << i + 1;
    EXPECT_EQ(row.objectFlag, objectKeywords.count(row.id) ? 1 : 0) << row.keyword;
    EXPECT_EQ(row.keyword[0], '%');
    // Compares addresses: the lookup must hand back the table's own row, not a copy or another row
    // with the same id.
    EXPECT_EQ(FindQueryKeyword(row.id), &row);
  }
  // Index 4 holds id 14 and index 18 holds id 20, because the table follows search order and skips
  // 17.
  EXPECT_STREQ(CFVObject::m_KeywordTable[4].keyword, "%User_Id");
  EXPECT_STREQ(CFVObject::m_KeywordTable[18].keyword, "%PhysicalObjType");
  EXPECT_STREQ(CFVObject::m_KeywordTable[30].keyword, "%Report_Def_Name");
  EXPECT_EQ(FindQueryKeyword(static_cast<QUERY_PARAMETER>(17)), nullptr);
}

TEST(KeywordTest, BaseEval) {
  Thing* stored = new Thing(7, 4096);
  // As a 16-bit unsigned class this is 65533; keyword 21 must still print it signed, as -3.
  Thing* internal = new Thing(static_cast<uint16_t>(-3), 0);
  // Above 2147483647, so formatting the version as a signed 32-bit number would show up as a
  // negative text.
  stored->SetVersion(4000000000u);
  struct Case {
    Thing* object;
    int keyword;
    uint32_t objectId;
    int answered;
    const char* text;
  };
  const Case cases[] = {
      {stored, 1, 0, 1, "4096"},
      {stored, 2, 0, 1, "4000000000"},
      {stored, 3, 77, 1, "77"},          // the caller's value, not the object's id
      {stored, 30, 4294967295u, 1, "4294967295"},
      {stored, 21, 0, 1, "7"},
      {internal, 21, 0, 1, "-3"},
      {stored, 17, 0, 0, "unchanged"},
      {stored, 33, 0, 0, "unchanged"},
      {stored, 0, 0, 0, "unchanged"},
      {stored, 5, 0, 0, "unchanged"},    // a container's keyword
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    // An unanswered keyword must return 0 and also leave this text untouched.
    std::string out = "unchanged";
    EXPECT_EQ(c.object->Eval(static_cast<QUERY_PARAMETER>(c.keyword), out, c.objectId), c.answered);
    EXPECT_EQ(out, c.text);
  }
  stored->Drop();
  internal->Drop();
}

}  // namespace
