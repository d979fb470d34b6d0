// The system-table lookups: the name and id pairs of each list, and the lookups with rules of
// their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lookups_fixture.h"

using lookups_test::LookupsFixture;
using lookups_test::LookupRepository;

namespace {

// Building a std::string from a null pointer is undefined, and the tests have to tell null from an
// empty text, so null gets a text of its own.
std::string Text(const char* s) { return s != nullptr ? s : "<null>"; }

// GoogleTest takes the suite name from this class; the set-up is inherited unchanged.
class LookupsTest : public LookupsFixture {};

TEST_F(LookupsTest, NamesAndIdsOfEachList) {
  LookupRepository& r = *repository;
  // The text in what is printed with a failed comparison, as the loop would otherwise not show
  // which lookup it came from.
  struct Case {
    const char* what;
    uint16_t found;
    uint16_t expected;
  };
  // The lookups run while the array is built. Together they fix where case counts: class and
  // data-type names have to match exactly, while lock types, tools, relationship types and
  // attribute-group types are found in any case. Unknown names, a null name and a list that was
  // never loaded give 0.
  const Case ids[] = {
      {"class", r.GetClassId("Entity"), 4},
      {"class, other case", r.GetClassId("entity"), 0},
      {"feature", r.GetFeatureId("Color1"), 21},
      {"macro relationship", r.GetMacroRelationshipId("Snapshot"), 2},
      {"lock type, any case", r.GetLockTypeId("ANTI-EDIT"), 1},
      {"tool, any case", r.GetToolId("norva"), 300},
      {"relationship type, any case", r.GetRelationshipTypeId("non-IDENTIFYING"), 2},
      {"attribute-group type", r.GetAttGroupTypeId("alternate key"), 2},
      {"index type", r.GetIndexTypeId("Foreign Key"), 2},
      {"data type", r.GetDataTypeId("Date"), 7},
      {"data type, other case", r.GetDataTypeId("date"), 0},
      {"physical-object type", r.GetPhysicalObjTypeId("STOGROUP"), 10},
      {"property by name only", r.GetPropertyIdByNameOnly("Definition"), 101},
      {"unknown class", r.GetClassId("Nothing"), 0},
      {"null name", r.GetFeatureId(nullptr), 0},
      {"control function (never loaded)", r.GetControlFunctionId("Any"), 0},
  };
  for (const Case& c : ids) EXPECT_EQ(c.found, c.expected) << c.what;

  EXPECT_EQ(Text(r.GetFeatureName(22)), "Color2");
  // For features, DBMS and physical-object types an unknown id gives null, so callers have to
  // check before using the name.
  EXPECT_EQ(Text(r.GetFeatureName(99)), "<null>");
  EXPECT_EQ(r.IsFeatureRequired(21), 1);
  EXPECT_EQ(r.IsFeatureRequired(20), 0);
  // An unknown feature answers 0, just like one that is known and not required.
  EXPECT_EQ(r.IsFeatureRequired(99), 0);
  EXPECT_EQ(Text(r.GetMacroRelationshipName(1)), "Independent");
  EXPECT_EQ(Text(r.GetDBMSName(174)), "PostgreSQL 15");
  EXPECT_EQ(Text(r.GetDBMSName(1)), "<null>");
  EXPECT_EQ(Text(r.GetLockTypeName(3)), "Edit");
  EXPECT_EQ(Text(r.GetToolName(301)), "Report Writer");
  EXPECT_EQ(Text(r.GetControlFunctionName(1)), "<null>");
  EXPECT_EQ(Text(r.GetTraceEventName(7)), "Login");
  EXPECT_EQ(Text(r.GetPhysicalObjTypeName(99)), "<null>");
  // These three and the data type answer an empty text, never null, for an unknown id.
  EXPECT_EQ(Text(r.GetRelationshipTypeName(8)), "Derived");
  EXPECT_EQ(Text(r.GetRelationshipTypeName(99)), "");
  EXPECT_EQ(Text(r.GetAttGroupTypeName(99)), "");
  EXPECT_EQ(Text(r.GetIndexTypeName(99)), "");
  EXPECT_EQ(Text(r.GetDataTypeName(99)), "");
  EXPECT_EQ(r.IsTextProperty(101), 1);
  EXPECT_EQ(r.IsTextProperty(100), 0);
}

// The ids -1 to -3 have fixed names that are not in the class list. Below them the answer is an
// empty text, while an unknown positive id gives null and a beep.
TEST_F(LookupsTest, ClassNamesOfInternalAndUnknownIds) {
  LookupRepository& r = *repository;
  EXPECT_EQ(Text(r.GetClassNameFromId(-3)), "Font");
  EXPECT_EQ(Text(r.GetClassNameFromId(-2)), "Iterator");
  EXPECT_EQ(Text(r.GetClassNameFromId(-1)), "List");
  EXPECT_EQ(Text(r.GetClassNameFromId(-4)), "");
  EXPECT_EQ(Text(r.GetClassNameFromId(3)), "Diagram");
  // The beep count is checked on both sides of the call with 99, which shows that this call alone
  // beeps and that -4 stays silent.
  EXPECT_TRUE(ui.beeps.empty());
  EXPECT_EQ(Text(r.GetClassNameFromId(99)), "<null>");
  EXPECT_EQ(ui.beeps.size(), 1u);
  // Property 101 belongs to class 4, and class 4 is "Entity".
  EXPECT_EQ(Text(r.ClassFromProperty(101)), "Entity");
  EXPECT_EQ(Text(r.ClassFromProperty(999)), "<null>");
}

TEST_F(LookupsTest, PropertyIdByClassTakesClassZeroForEveryClassAndIsCaseSensitive) {
  LookupRepository& r = *repository;
  EXPECT_EQ(r.GetPropertyId(4, "Definition"), 101);
  EXPECT_EQ(r.GetPropertyId(5, "Definition"), 102);
  // There are rows for classes 4 and 5 but none for 6 or 0, so nothing matches.
  EXPECT_EQ(r.GetPropertyId(6, "Definition"), 0);
  // "Name" is stored once, with class 0, and is found for class 9 although no row has that class.
  EXPECT_EQ(r.GetPropertyId(9, "Name"), 100);
  EXPECT_EQ(r.GetPropertyId(0, "Name"), 100);
  EXPECT_EQ(r.GetPropertyId(4, "name"), 0);
  EXPECT_EQ(r.GetPropertyId(4, nullptr), 0);
}

// Just as many characters are compared as the shorter name has, ignoring case. "ORACLE" is
// compared with "ORACLE 7" over 6 characters, and "postgresql 15.4 beta" with "PostgreSQL 15" over
// 13. An empty name compares 0 characters and so matches at once, which makes the order of the
// rows matter.
TEST_F(LookupsTest, DbmsNamesMatchOverTheShorterLength) {
  LookupRepository& r = *repository;
  EXPECT_EQ(r.GetDBMSId("ORACLE"), 172);                 // a prefix of the stored name
  EXPECT_EQ(r.GetDBMSId("postgresql 15.4 beta"), 174);   // extends it, any case
  EXPECT_EQ(r.GetDBMSId(""), 172);                       // the empty name matches the first row
  EXPECT_EQ(r.GetDBMSId("Sybase"), 0);
  // Systems: "SQL Anywhere" is looked up as "WATCOM 5"; tools come after the DBMS.
  EXPECT_EQ(r.GetSystemId("sql anywhere"), 180);
  EXPECT_EQ(r.GetSystemId("Report Writer"), 301);
  EXPECT_EQ(r.GetSystemId("Unknown"), 0);
  EXPECT_EQ(Text(r.GetSystemName(172)), "ORACLE 7");
  EXPECT_EQ(Text(r.GetSystemName(300)), "Norva");
  EXPECT_EQ(Text(r.GetSystemName(1)), "<null>");
  EXPECT_EQ(r.IsDBMS(174), 1);
  // 300 is a valid system id but belongs to a tool.
  EXPECT_EQ(r.IsDBMS(300), 0);
}

TEST_F(LookupsTest, MaximumIdsCompareUnsigned) {
  LookupRepository& r = *repository;
  // 0xFFF0 is negative in its 16-bit column, so this holds just when the ids are compared as
  // unsigned numbers.
  EXPECT_EQ(r.GetMaxDBMSId(), 0xFFF0);
  EXPECT_EQ(r.GetMaxDataTypeId(), 7);
  // No lists were loaded into this repository, and the maximum is then 0.
  LookupRepository empty("EMPTY");
  EXPECT_EQ(empty.GetMaxDBMSId(), 0);
  EXPECT_EQ(empty.GetMaxDataTypeId(), 0);
}

// An empty or null name means "None" and gives 5, but a name that is merely unknown, here through
// its case, gives 0. In the other direction an unknown id gives the text "None". The casts make
// plain which overload is meant, name to id or id to name.
TEST_F(LookupsTest, RiRules) {
  LookupRepository& r = *repository;
  EXPECT_EQ(r.GetRIRule(""), 5);
  EXPECT_EQ(r.GetRIRule(static_cast<const char*>(nullptr)), 5);
  EXPECT_EQ(r.GetRIRule("Cascade"), 2);
  EXPECT_EQ(r.GetRIRule("cascade"), 0);
  EXPECT_EQ(Text(r.GetRIRule(static_cast<uint16_t>(1))), "Restrict");
  EXPECT_EQ(Text(r.GetRIRule(static_cast<uint16_t>(77))), "None");
}

TEST_F(LookupsTest, DecorationsFontsFirst) {
  LookupRepository& r = *repository;
  const RTM_ROW arial = r.FindFont("Arial");
  // The row is used in the next check, so the test stops here if there is none; 0 means not found.
  ASSERT_NE(arial, 0u);
  EXPECT_EQ(RtmGetRowTable(arial), r.m_hFontList);
  EXPECT_EQ(r.FindFont("Red"), 0u);
  EXPECT_EQ(RtmGetRowTable(r.FindDecoration("Red")), r.m_hColorList);
  // "Both" is in the two lists, and the table of the row shows that the font list wins.
  EXPECT_EQ(RtmGetRowTable(r.FindDecoration("Both")), r.m_hFontList);
  EXPECT_EQ(r.FindDecoration("None"), 0u);

  EXPECT_EQ(r.FeatureIdToDecorType(20), DECOR_FONT);
  EXPECT_EQ(r.FeatureIdToDecorType(21), DECOR_COLOR1);
  EXPECT_EQ(r.FeatureIdToDecorType(22), DECOR_COLOR2);
  // Feature 23 is in the list, but its name "Position" is not that of a decoration.
  EXPECT_EQ(r.FeatureIdToDecorType(23), DECOR_NONE);
  EXPECT_EQ(CFVRepository::FeatureNameToDecorType("font"), DECOR_FONT);
  EXPECT_EQ(CFVRepository::FeatureNameToDecorType("COLOR2"), DECOR_COLOR2);
  // Case is ignored, but the spelling has to match: "Colour1" is not "Color1".
  EXPECT_EQ(CFVRepository::FeatureNameToDecorType("Colour1"), DECOR_NONE);
  EXPECT_EQ(CFVRepository::FeatureNameToDecorType(nullptr), DECOR_NONE);

  // A repository without font and colour lists finds nothing.
  LookupRepository bare("BARE");
  EXPECT_EQ(bare.FindFont("Arial"), 0u);
  EXPECT_EQ(bare.FindColor("Red"), 0u);
  EXPECT_EQ(bare.FindDecoration("Arial"), 0u);
  // Without a feature list no feature id is a decoration, not even 0.
  EXPECT_EQ(bare.FeatureIdToDecorType(0), DECOR_NONE);
}

// The type tells which member of the value to read, pszValue for a text and lValue for a number.
// For (101, 21) the first row gives the number 5, and the later row with "later" and 9 is not
// used.
TEST_F(LookupsTest, PropertyFeaturesTakeTheFirstRowOfThePair) {
  LookupRepository& r = *repository;
  EXPECT_EQ(r.GetPropertyFeatureType(101, 20), FEATURE_TYPE_STRING);
  EXPECT_STREQ(r.GetPropertyFeatureValue(101, 20).pszValue, "Arial");
  EXPECT_EQ(r.GetPropertyFeatureType(101, 21), FEATURE_TYPE_NUMBER);
  EXPECT_EQ(r.GetPropertyFeatureValue(101, 21).lValue, 5);
  // Neither a text nor a number, and a pair that is not in the list, answer alike.
  EXPECT_EQ(r.GetPropertyFeatureType(101, 22), FEATURE_TYPE_NONE);
  // As -1 could also be a stored number, it is the type that shows that there is no value.
  EXPECT_EQ(r.GetPropertyFeatureValue(101, 22).lValue, -1);
  EXPECT_EQ(r.GetPropertyFeatureType(100, 20), FEATURE_TYPE_NONE);
  EXPECT_EQ(r.GetPropertyFeatureValue(100, 20).lValue, -1);
}

// A physical object of the repository's chain, as the class factory would make it.
class PhysicalThing : public CFVObject {
 public:
  // The class id is read from the static member during construction, so objects may be made just
  // after SetUp has cached the ids.
  PhysicalThing(const char* name, uint16_t type, uint16_t system)
      : CFVObject(CFVRepository::m_nPhysicalObjClass, name, nullptr, 0), m_type(type), m_system(system) {}
  // The type and the system come from these overrides, which lets a test choose both freely.
  uint16_t GetType() override { return m_type; }
  uint16_t GetSysId() override { return m_system; }

 private:
  uint16_t m_type;
  uint16_t m_system;
};

TEST_F(LookupsTest, PhysicalObjectsByTypeSystemAndExactName) {
  LookupRepository& r = *repository;
  // The chain runs a, b, c. The first two differ in their system alone, so the search for system
  // 172 has to go past a to reach b.
  PhysicalThing a("TS1", 10, 174), b("TS1", 10, 172), c("ts2", 10, 174);
  c.SetNextInContext(nullptr);
  b.SetNextInContext(&c);
  a.SetNextInContext(&b);
  r.m_pFirstPhysicalObj = &a;
  EXPECT_EQ(r.GetPhysicalObj(10, 172, "TS1"), &b);
  EXPECT_EQ(r.GetPhysicalObj(10, 174, "TS1"), &a);
  // The stored name is "ts2"; unlike the DBMS names, this one has to match in case.
  EXPECT_EQ(r.GetPhysicalObj(10, 174, "TS2"), nullptr);
  EXPECT_EQ(r.GetPhysicalObj(9, 174, "ts2"), nullptr);
  EXPECT_EQ(r.GetPhysicalObj(10, 174, nullptr), nullptr);
  // The objects live on the stack and die before TearDown destroys the repository, so they are
  // taken out of its chain first. The checks above are EXPECTs, which do not leave the test, so a
  // failed one cannot skip this step.
  r.m_pFirstPhysicalObj = nullptr;
  a.SetNextInContext(nullptr);
  b.SetNextInContext(nullptr);
}

}  // namespace
