// The hashed maps over the physical-property and physical data-type lists, the physical-property
// display table and the data-type text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "lookups_fixture.h"

using lookups_test::kConnectionSystem;
using lookups_test::LookupRepository;
using lookups_test::LookupsFixture;
using lookups_test::MakeTable;

namespace {

// Checks the lookups that turn names and ids into table rows, and the two-way conversion between
// data-type text and its stored parts. The hash test fixes the key arithmetic first; the lookup
// tests then build on it through a repository filled by the fixture. Clashing hashes and repeated
// ids are used on purpose. A lookup that finds nothing answers 0, null or an empty text, depending
// on the method.
class TypeMapsTest : public LookupsFixture {};

// The second argument is the starting value, and each character is added after a multiplication by
// 33. From 0, "ab" gives 65 * 33 + 66 = 2211, and an empty name hands the starting value back.
TEST(NameSysHashTest, UpperCasesLettersOnlyAndWraps) {
  EXPECT_EQ(CFVRepository::NameSysHash("ab", 0), 2211u);
  EXPECT_EQ(CFVRepository::NameSysHash("AB", 0), 2211u);
  EXPECT_EQ(CFVRepository::NameSysHash("", 7), 7u);
  EXPECT_EQ(CFVRepository::NameSysHash("a", 1), 33u + 65u);
  // Characters above 127 count as negative values and are not upper-cased.
  EXPECT_EQ(CFVRepository::NameSysHash("\xE9", 0), static_cast<uint32_t>(-23));
  // A long name wraps in 32 bits instead of overflowing.
  const std::string longName(64, 'z');
  // Repeats the arithmetic in unsigned 32 bits, where overflow is defined to wrap. A signed
  // counter here would make the expected value undefined.
  uint32_t h = 0;
  for (char c : longName) h = h * 33u + static_cast<uint32_t>(c - 'a' + 'A');
  EXPECT_EQ(CFVRepository::NameSysHash(longName.c_str(), 0), h);
}

TEST_F(TypeMapsTest, NameLookupsProbeCollisionsIgnoreCaseAndKeepSystemsApart) {
  LookupRepository& r = *repository;
  // Guards the test data: "B!" gives 66 * 33 + 33 = 2211, the same as "ab", and "AC" follows at
  // 2212. Without this clash the lookups below would pass without any probing.
  ASSERT_EQ(CFVRepository::NameSysHash("B!", 0), CFVRepository::NameSysHash("ab", 0));
  EXPECT_EQ(r.GetPhysicalPropId("ab", 0), 510);
  EXPECT_EQ(r.GetPhysicalPropId("b!", 0), 511);   // moved to the next free key
  EXPECT_EQ(r.GetPhysicalPropId("AC", 0), 512);   // its own key was taken by "B!"
  EXPECT_EQ(r.GetPhysicalPropId("fillfactor", kConnectionSystem), 500);
  EXPECT_EQ(r.GetPhysicalPropId("FILLFACTOR", 172), 502);
  EXPECT_EQ(r.GetPhysicalPropId("FILLFACTOR", 173), 0);
  EXPECT_EQ(r.GetPhysicalPropId("AB", 1), 0);
  EXPECT_EQ(r.GetPhysicalPropId(nullptr, 0), 0);
  // -1 stands for the system of the connection in use.
  EXPECT_EQ(r.GetPhysicalPropId("TABLESPACE", -1), 501);
  // Without a current connection -1 can't be resolved, so the row lookup answers 0 although the
  // property is there.
  CFVObject::m_CurrentServer = nullptr;
  EXPECT_EQ(r.GetPhysicalPropRow("TABLESPACE", -1), 0u);
}

TEST_F(TypeMapsTest, PropertyInfoByNameAndById) {
  LookupRepository& r = *repository;
  uint16_t id = 0, classId = 0, system = 0;
  int isNumber = -1, isString = -1, isObject = -1;
  ASSERT_EQ(r.GetPhysicalPropInfo("tablespace", kConnectionSystem, id, isNumber, isString, isObject, classId), 1);
  EXPECT_EQ(id, 501);
  EXPECT_EQ(isNumber, 0);
  EXPECT_EQ(isString, 0);
  EXPECT_EQ(isObject, 1);
  EXPECT_EQ(classId, 16);

  const char* name = nullptr;
  ASSERT_EQ(r.GetPhysicalPropInfo(static_cast<uint16_t>(502), name, system, isNumber, isString, isObject, classId), 1);
  EXPECT_STREQ(name, "FILLFACTOR");
  EXPECT_EQ(system, 172);
  EXPECT_EQ(isNumber, 1);

  // An unknown property leaves every output untouched.
  id = 77;
  isNumber = 9;
  EXPECT_EQ(r.GetPhysicalPropInfo("NOPE", 0, id, isNumber, isString, isObject, classId), 0);
  EXPECT_EQ(id, 77);
  EXPECT_EQ(isNumber, 9);
  name = "kept";
  EXPECT_EQ(r.GetPhysicalPropInfo(static_cast<uint16_t>(999), name, system, isNumber, isString, isObject, classId), 0);
  EXPECT_STREQ(name, "kept");

  EXPECT_STREQ(r.GetPhysicalPropName(500), "FILLFACTOR");
  EXPECT_EQ(r.GetPhysicalPropName(999), nullptr);
  EXPECT_EQ(r.GetPhysicalPropSystemId(501), kConnectionSystem);
  EXPECT_EQ(r.GetPhysicalPropSystemId(999), 0);
}

TEST_F(TypeMapsTest, IdMapKeepsTheLastRowOfAnIdAndTheMapsFollowTheTable) {
  LookupRepository& r = *repository;
  // Two rows share id 1 and system 0 but differ in name, so the id map has one key for them and
  // the name map two.
  RTM_HANDLE table = MakeTable("Physical Property List",
                               {{RTM_SHORT, "Physical_Property_Id"}, {RTM_STRING, "Physical_Property_Name"},
                                {RTM_SHORT, "System_Id"}},
                               {{1, "FIRST", 0}, {1, "SECOND", 0}});
  CFVMapSysIdToRow idMap;
  CFVNameSysMap nameMap;
  r.BuildNameSysLookups(table, idMap, nameMap, "Physical_Property_Id", "Physical_Property_Name", "System_Id");
  RTM_ROW row = 0;
  ASSERT_TRUE(idMap.Lookup(123, 1, row));  // the system is not part of the key
  // Rows are numbered from 0, so 1 is the "SECOND" row: the later row replaced the earlier one.
  EXPECT_EQ(RtmGetRowNumber(row), 1);
  EXPECT_EQ(nameMap.size(), 2u);

  // With no table both maps are emptied and every lookup answers 0.
  RTM_HANDLE none = 0;
  // The maps go in still filled from the first build, so empty results prove that they were
  // cleared.
  r.BuildNameSysLookups(none, idMap, nameMap, "Physical_Property_Id", "Physical_Property_Name", "System_Id");
  EXPECT_EQ(idMap.GetCount(), 0u);
  EXPECT_TRUE(nameMap.empty());
  EXPECT_EQ(r.GetNameSysRow(0, nameMap, "Physical_Property_Name", "System_Id", "FIRST", 0), 0u);
  RtmDeleteTable(table);

  LookupRepository bare("BARE");
  EXPECT_EQ(bare.GetPhysicalPropId("FILLFACTOR", kConnectionSystem), 0);
  EXPECT_EQ(bare.GetPhysicalPropRow(static_cast<uint16_t>(500)), 0u);
}

TEST_F(TypeMapsTest, PairMapKeysOnTypeAndDbms) {
  CFVMapSysIdPairToRow pairs;
  // Both entries use type 10. The lookup of 172 must still give row 2, so neither entry may
  // replace the other.
  pairs.SetAt(174, 10, 1);
  pairs.SetAt(172, 10, 2);
  RTM_ROW row = 0;
  ASSERT_TRUE(pairs.Lookup(172, 10, row));
  EXPECT_EQ(row, 2u);
  EXPECT_FALSE(pairs.Lookup(173, 10, row));

  LookupRepository& r = *repository;
  EXPECT_STREQ(r.GetPhysicalDataTypeName(174, 10), "CHAR");
  EXPECT_STREQ(r.GetPhysicalDataTypeName(172, 10), "CHARACTER");
  EXPECT_STREQ(r.GetPhysicalDataTypeName(172, 11), "");
  EXPECT_STREQ(r.GetPhysicalDataTypeName(0, 7), "Date");  // the DBMS-independent list
}

TEST_F(TypeMapsTest, EncodeDataTypeText) {
  LookupRepository& r = *repository;
  struct Case {
    const char* text;
    uint16_t typeId;
    uint16_t length;
    int16_t scale;
    const char* rest;
  };
  // Scale 0 means that no scale was given and -1 that one was given as 0 or can't be read, so
  // "NUMBER(10)" and "NUMBER(10,0)" stay distinct. The whole text goes to rest when no type is
  // found, though the length is still parsed: "FOO(3)" gives type 0 and length 3. Lengths past 16
  // bits stop at 0xFFFF.
  const Case cases[] = {
      {"char(10)", 10, 10, 0, ""},
      {"NUMBER(10,2)", 11, 10, 2, ""},
      {"NUMBER(10,0)", 11, 10, -1, ""},
      {"NUMBER(10,x)", 11, 10, -1, ""},
      {"NUMBER(10)", 11, 10, 0, ""},
      {"FOO(3)", 0, 3, 0, "FOO(3)"},
      {"DATE", 12, 0, 0, ""},
      {"VARCHAR()(20)", 13, 20, 0, ""},  // the last "(" parts name and arguments
      {"CHAR(abc)", 10, 0, 0, ""},
      {"CHAR(99999999)", 10, 0xFFFF, 0, ""},
      {"X)", 0, 0, 0, "X)"},  // no "(": the whole text is name and arguments
      {"", 0, 0, 0, ""},
      {"(5)", 0, 5, 0, "(5)"},  // no name: no type, whatever the list holds
  };
  for (const Case& c : cases) {
    uint16_t typeId = 99, length = 99;
    int16_t scale = 99;
    std::string rest = "old";
    EXPECT_EQ(r.EncodeDataType(174, c.text, typeId, length, scale, rest), 1) << c.text;
    EXPECT_EQ(typeId, c.typeId) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    EXPECT_EQ(scale, c.scale) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  // The DBMS matters: NUMBER is not a type of DBMS 172.
  uint16_t typeId = 0, length = 0;
  int16_t scale = 0;
  std::string rest;
  r.EncodeDataType(172, "NUMBER(5)", typeId, length, scale, rest);
  EXPECT_EQ(typeId, 0);
  EXPECT_EQ(rest, "NUMBER(5)");
  // Null is read like an empty text; rest still holds "NUMBER(5)" here and has to be cleared.
  r.EncodeDataType(174, nullptr, typeId, length, scale, rest);
  EXPECT_EQ(typeId, 0);
  EXPECT_EQ(rest, "");
}

TEST_F(TypeMapsTest, DecodeDataTypeText) {
  LookupRepository& r = *repository;
  struct Case {
    uint16_t typeId;
    uint16_t length;
    int16_t scale;
    const char* rest;
    int answer;
    const char* text;
  };
  // Type 0 copies rest and ignores length and scale, so 5 and 2 leave no trace in "FOO(3)". For
  // "DATE", length 0 drops the brackets, and scale -1 is written as 0. A type without a usable
  // name answers 0 and clears the text.
  const Case cases[] = {
      {11, 10, 2, nullptr, 1, "NUMBER(10,2)"},
      {11, 10, -1, nullptr, 1, "NUMBER(10,0)"},
      {11, 10, 0, nullptr, 1, "NUMBER(10)"},
      {12, 0, 0, nullptr, 1, "DATE"},
      {13, 20, 0, nullptr, 1, "VARCHAR(20)"},  // the stored "()" is replaced
      {0, 5, 2, "FOO(3)", 1, "FOO(3)"},
      {0, 0, 0, nullptr, 1, ""},
      {14, 10, 0, nullptr, 0, ""},  // a type whose name is empty
      {99, 10, 0, nullptr, 0, ""},  // a type the DBMS lacks
  };
  for (const Case& c : cases) {
    std::string text = "old";
    EXPECT_EQ(r.DecodeDataType(174, c.typeId, c.length, c.scale, c.rest, text), c.answer) << c.text;
    EXPECT_EQ(text, c.text);
  }
  // Round trips keep an explicit scale of 0 apart from no scale.
  for (const char* original : {"NUMBER(10,0)", "NUMBER(10)", "NUMBER(65535,32767)", "CHAR(1)"}) {
    // Known types leave rest empty, so the second text is rebuilt from the numbers alone. 65535
    // and 32767 are the largest values the two 16-bit fields hold.
    uint16_t typeId = 0, length = 0;
    int16_t scale = 0;
    std::string rest, text;
    r.EncodeDataType(174, original, typeId, length, scale, rest);
    r.DecodeDataType(174, typeId, length, scale, rest.c_str(), text);
    EXPECT_EQ(text, original);
  }
}

TEST_F(TypeMapsTest, PhysicalPropertyDisplayTableIsBuiltOnceAndEmptiedAfter) {
  LookupRepository& r = *repository;
  const RTM_HANDLE table = static_cast<RTM_HANDLE>(r.GetRtmNrvPhysicalProps());
  ASSERT_NE(table, 0);
  EXPECT_STREQ(RtmGetTableName(table), "Nrv Physical Properties");
  const char* names[] = {"Name", "System Name", "Number", "String", "Value Object", "Copy"};
  const int types[] = {RTM_STRING, RTM_STRING, RTM_LONG, RTM_STRING, RTM_LONG, RTM_LONG};
  ASSERT_EQ(RtmGetColumnCount(table), 6);
  for (int c = 0; c < 6; ++c) {
    EXPECT_STREQ(RtmGetColumnName(table, c), names[c]);
    EXPECT_EQ(RtmGetColumnType(table, c), types[c]);
    EXPECT_TRUE(RtmIsColumnMarked(table, c));
  }
  // A leftover row shows that the second call reuses the table, with the same handle, and removes
  // its rows instead of building another.
  RtmAddRow(table);
  EXPECT_EQ(static_cast<RTM_HANDLE>(r.GetRtmNrvPhysicalProps()), table);
  EXPECT_EQ(RtmGetRowCount(table), 0u);
}

}  // namespace
