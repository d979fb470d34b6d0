// A repository with small system tables for the lookup tests: twelve lists taken over through
// LoadSystemTablesFromResource, the others put in place directly, and the process-wide ids
// cached from them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/ui.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace lookups_test {

// A cell of a fixture row: NULL, a number or a text.
using Value = std::variant<std::monostate, int64_t, const char*>;
// MakeTable makes no RtmSetValue call for a cell that holds this, so the cell stays as RtmAddRow
// left it.
inline constexpr std::monostate kNull{};

// The position of a spec in its list becomes the index of the column.
struct ColumnSpec {
  int type;
  const char* name;
};

// Columns are added before the first row, and cell i of a row goes into column i, so cells have to
// follow the order of the column specs. A row with fewer cells leaves the remaining columns unset;
// a row must not have more cells than there are columns, as the count is not checked. For the
// feature list, {20, "Font", 0} becomes three RtmSetValue calls, for columns 0, 1 and 2.
inline RTM_HANDLE MakeTable(const char* name, const std::vector<ColumnSpec>& columns,
                            const std::vector<std::vector<Value>>& rows) {
  RTM_HANDLE table = RtmCreateTable(name, static_cast<uint32_t>(rows.size()), static_cast<uint32_t>(columns.size()));
  for (const ColumnSpec& c : columns) RtmAddColumn(table, c.type, c.name);
  for (const auto& cells : rows) {
    RTM_ROW row = RtmAddRow(table);
    for (size_t i = 0; i < cells.size(); ++i) {
      const int c = static_cast<int>(i);
      // The alternative held by the cell decides what is stored, not the type of the column.
      // Numbers are handed over as int64_t even for an RTM_SHORT column, so fixture values have to
      // fit the column they are meant for.
      if (const auto* n = std::get_if<int64_t>(&cells[i])) RtmSetValue(table, row, c, RTM_VAL(*n));
      else if (const auto* s = std::get_if<const char*>(&cells[i])) RtmSetValue(table, row, c, RTM_VAL(*s));
    }
  }
  return table;
}

// Two-column id and name lists.
inline RTM_HANDLE IdNameTable(const char* name, const char* idColumn, const char* nameColumn,
                              const std::vector<std::pair<int64_t, const char*>>& rows) {
  std::vector<std::vector<Value>> cells;
  // A null name becomes kNull, because a Value holding a null const char* would still count as a
  // text and reach RtmSetValue. The class row {30, nullptr} takes this path.
  for (const auto& [id, text] : rows) cells.push_back({id, text != nullptr ? Value(text) : Value(kNull)});
  return MakeTable(name, {{RTM_SHORT, idColumn}, {RTM_STRING, nameColumn}}, cells);
}

// The repository with its protected lists reachable from the tests.
class LookupRepository : public CFVRepository {
 public:
  explicit LookupRepository(const char* name) : CFVRepository(name) {}
  using CFVRepository::m_DataTypeNameMap;
  using CFVRepository::m_DataTypePairMap;
  using CFVRepository::m_hClassList;
  using CFVRepository::m_hColorList;
  using CFVRepository::m_hFeatureList;
  using CFVRepository::m_hFontList;
  using CFVRepository::m_hLockTypeList;
  using CFVRepository::m_hMacroRelationshipList;
  using CFVRepository::m_hMergeOptionList;
  using CFVRepository::m_hPhysicalDatatypeList;
  using CFVRepository::m_hPhysicalPropertyList;
  using CFVRepository::m_hPropertyFeatureList;
  using CFVRepository::m_hQueryList;
  using CFVRepository::m_hReportDefinitions;
  using CFVRepository::m_hTraceEventList;
  using CFVRepository::m_PhysicalPropIdMap;
  using CFVRepository::m_PhysicalPropNameMap;
  using CFVRepository::m_pFirstPhysicalObj;
  using CFVRepository::m_pFirstUser;
  using CFVRepository::m_pLoggedInUser;
};

// The system of the scripted connection (its server version).
inline constexpr int kConnectionSystem = 174;

// The code under test keeps state in static members of CFVObject, CFVRepository and CMessage,
// which outlive a single test. SetUp gives them their starting values and TearDown clears the
// pointers and the event log, so the tests can run in any order.
class LookupsFixture : public ::testing::Test {
 protected:
  // The order matters: the connection comes first, then the load, then the lists set by hand, and
  // last the steps that read those lists. A failed ASSERT leaves SetUp early; GoogleTest then
  // skips the test body but still runs TearDown.
  void SetUp() override {
    CMessage::ClearEventLog();
    CFVObject::m_pCurrentRepository = nullptr;
    // The version is set before the connect, so that the connection finds it from the start.
    server.serverVersion = kConnectionSystem;
    ASSERT_EQ(zovev_test::ConnectCurrent(connection), 0);
    // Whatever the connect put into the server's log is dropped, so a test sees just its own
    // entries.
    server.ClearLog();

    repository = std::make_unique<LookupRepository>("MART");
    LookupRepository& r = *repository;
    // Handles are narrowed to short for this call, so just their low 16 bits get through. As the
    // parameters share one type, the compiler would not notice two swapped lists. The arguments
    // may be evaluated in any order, so nothing may depend on which table is created first.
    ASSERT_EQ(r.LoadSystemTablesFromResource(
                  static_cast<short>(ClassList()), static_cast<short>(PropertyList()),
                  static_cast<short>(PhysicalPropertyList()), static_cast<short>(DatatypeList()),
                  static_cast<short>(PhysicalDatatypeList()), static_cast<short>(PhysicalObjTypeList()),
                  static_cast<short>(DbmsList()), static_cast<short>(ClientList()),
                  static_cast<short>(RelationshipTypeList()), static_cast<short>(AttGroupTypeList()),
                  static_cast<short>(IndexTypeList()), static_cast<short>(RIRuleList())),
              0);
    // "Position" is there as a feature that is not a decoration, and the Is_Required flags
    // alternate so that both answers occur.
    r.m_hFeatureList = MakeTable("Feature List",
                                 {{RTM_SHORT, "Feature_Id"}, {RTM_STRING, "Feature_Name"}, {RTM_SHORT, "Is_Required"}},
                                 {{20, "Font", 0}, {21, "Color1", 1}, {22, "Color2", 0}, {23, "Position", 1}});
    r.m_hMacroRelationshipList = IdNameTable("Macro Relationship List", "Macro_Relationship_Id",
                                             "Macro_Relationship_Name", {{1, "Independent"}, {2, "Snapshot"}});
    r.m_hLockTypeList = IdNameTable("Lock Type List", "Lock_Type_Id", "Lock_Type_Name",
                                    {{1, "Anti-edit"}, {2, "Design"}, {3, "Edit"}});
    r.m_hTraceEventList = IdNameTable("Trace Event List", "Event_Id", "Event_Name", {{7, "Login"}});
    r.m_hMergeOptionList = IdNameTable("Merge Option List", "Merge_Option_Id", "Merge_Option_Name",
                                       {{1, "Merge"}, {2, "Rename"}, {3, "Do Not Merge"}});
    // The pair (101, 21) occurs twice, with 5 in the first row and "later" and 9 in the last,
    // which shows which row a lookup takes. The pair (101, 22) is present but has neither a text
    // nor a number.
    r.m_hPropertyFeatureList = MakeTable(
        "Property Feature List",
        {{RTM_SHORT, "Property_Id"}, {RTM_SHORT, "Feature_Id"}, {RTM_STRING, "String_Value"}, {RTM_LONG, "Int_Value"}},
        {{101, 20, "Arial", kNull}, {101, 21, kNull, 5}, {101, 22, kNull, kNull}, {101, 21, "later", 9}});
    // "Both" is a font as well as a colour, so the table of the row found shows which list was
    // searched first.
    r.m_hFontList = MakeTable("Font List", {{RTM_STRING, "Font_Name"}}, {{"Arial"}, {"Both"}});
    r.m_hColorList = MakeTable("Color List", {{RTM_STRING, "Color_Name"}}, {{"Red"}, {"Both"}});
    // The data-type maps are built by the server load; here the test builds them itself.
    r.BuildNameSysLookups(r.m_hPhysicalDatatypeList, r.m_DataTypePairMap, r.m_DataTypeNameMap, "DataType_Id",
                          "DataType_Name", "DBMS_Id");
    // These two read the class and object-type lists, so they have to follow the load. The
    // PhysicalThing objects of the tests depend on the class id cached here.
    r.CacheClassIds();
    r.CachePhysicalObjTypeIds();
    // The values equal the ids 1, 2 and 3 of the merge option list above. They are static and
    // TearDown leaves them as they are.
    CFVRepository::m_nLink = 1;
    CFVRepository::m_nRename = 2;
    CFVRepository::m_nIgnore = 3;
  }

  // The repository goes first, while the static pointers are still as the test left them. The
  // connection and the server are members and die after TearDown, so the pointers are cleared
  // before that and cannot lead the next test to dead objects. The log is cleared last, which also
  // removes messages logged during the destruction.
  void TearDown() override {
    repository.reset();
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_pCurrentRepository = nullptr;
    CMessage::ClearEventLog();
  }

  static RTM_HANDLE ClassList() {
    // Other lists refer to these ids: the properties belong to classes 4, 5 and 7, and the
    // physical property TABLESPACE names class 16 for its value. Row 30 has no name, and a search
    // for an unknown name must still give 0 with it present.
    return IdNameTable("Class List", "Class_Id", "Class_Name",
                       {{1, "Ferrovast"},      {2, "Library"},
                        {3, "Diagram"},        {4, "Entity"},
                        {5, "Attribute"},      {6, "Domain"},
                        {7, "Relationship"},   {8, "Table"},
                        {9, "Column"},         {10, "Attribute Group"},
                        {11, "Synonym"},       {12, "Index"},
                        {13, "Index Member"},  {14, "User"},
                        {15, "Text Block"},    {16, "Physical Object"},
                        {17, "Subject Area"},  {18, "Stored Display"},
                        {19, "Permission Profile"}, {20, "Report"},
                        {21, "Report Definition"},  {30, nullptr}});
  }
  static RTM_HANDLE PropertyList() {
    // Class 0 marks a property that holds for every class. "Definition" exists for classes 4 and 5
    // under different ids, so a search by name and class can be told from one by name only.
    return MakeTable("Property List",
                     {{RTM_SHORT, "Property_Id"}, {RTM_STRING, "Property_Name"}, {RTM_SHORT, "Class_Id"},
                      {RTM_SHORT, "Is_Text"}},
                     {{100, "Name", 0, 0},
                      {101, "Definition", 4, 1},
                      {102, "Definition", 5, 0},
                      {103, "Parent Update Rule", 7, 0}});
  }
  // "ab" and "B!" hash alike with system 0; "AC" hashes to the key that "B!" was moved to.
  static RTM_HANDLE PhysicalPropertyList() {
    // The last three rows depend on their order and on system 0: "AC" meets a taken key just
    // because "B!" was moved there before it. FILLFACTOR has one id for each of two systems, so
    // the name alone does not identify it. One of the three kind flags is set in each row.
    return MakeTable("Physical Property List",
                     {{RTM_SHORT, "Physical_Property_Id"}, {RTM_STRING, "Physical_Property_Name"},
                      {RTM_SHORT, "System_Id"}, {RTM_SHORT, "Is_Number"}, {RTM_SHORT, "Is_String"},
                      {RTM_SHORT, "Is_Object"}, {RTM_SHORT, "Value_Object_Class_Id"}},
                     {{500, "FILLFACTOR", kConnectionSystem, 1, 0, 0, 0},
                      {501, "TABLESPACE", kConnectionSystem, 0, 0, 1, 16},
                      {502, "FILLFACTOR", 172, 1, 0, 0, 0},
                      {510, "ab", 0, 0, 1, 0, 0},
                      {511, "B!", 0, 0, 1, 0, 0},
                      {512, "AC", 0, 0, 1, 0, 0}});
  }
  static RTM_HANDLE DatatypeList() {
    // The ids have a gap, so the highest id, 7, differs from the number of rows, 3.
    return IdNameTable("Datatype List", "DataType_Id", "DataType_Name", {{1, "Integer"}, {2, "String"}, {7, "Date"}});
  }
  static RTM_HANDLE PhysicalDatatypeList() {
    // Id 10 stands for CHAR in system 174 and for CHARACTER in system 172, so an id needs its
    // system to give a name. Id 14 has an empty name, which is not the same as an unset one.
    return MakeTable("Physical Datatype List",
                     {{RTM_SHORT, "DataType_Id"}, {RTM_STRING, "DataType_Name"}, {RTM_SHORT, "DBMS_Id"}},
                     {{10, "CHAR", 174},
                      {11, "NUMBER", 174},
                      {12, "DATE", 174},
                      {13, "VARCHAR()", 174},
                      {14, "", 174},
                      {10, "CHARACTER", 172}});
  }
  static RTM_HANDLE PhysicalObjTypeList() {
    return IdNameTable("Physical Object Type List", "Physical_Object_Type_Id", "Physical_Object_Type_Name",
                       {{1, "Trigger Template"}, {2, "Table Trigger"}, {3, "Pre/Post Template"},
                        {4, "Stored Procedure Template"}, {5, "Validation Rule"}, {6, "Valid Value"},
                        {7, "Default"}, {8, "Edit Style"}, {9, "Display Format"}, {10, "STOGROUP"}});
  }
  // One id above 0x7FFF, so that it reads back negative from its 16-bit column.
  static RTM_HANDLE DbmsList() {
    // 0xFFF0 is 65520 and reads back as -16; a signed comparison would take 180 for the highest
    // id. "ORACLE 7" has to stay the first row, because the empty name is expected to match it.
    return IdNameTable("DBMS List", "DBMS_Id", "DBMS_Name",
                       {{172, "ORACLE 7"}, {174, "PostgreSQL 15"}, {180, "WATCOM 5.0"}, {0xFFF0, "Zeta"}});
  }
  static RTM_HANDLE ClientList() {
    // These ids do not overlap with those of the DBMS list, since a system id may come from either
    // list.
    return IdNameTable("Client List", "Client_Id", "Client_Name", {{300, "Norva"}, {301, "Report Writer"}});
  }
  static RTM_HANDLE RelationshipTypeList() {
    return IdNameTable("Relationship Type List", "Relationship_Type_Id", "Relationship_Type_Name",
                       {{1, "Identifying"}, {2, "Non-identifying"}, {3, "Complete Subtype"},
                        {4, "Incomplete Subtype"}, {5, "Inclusive"}, {6, "Inclusive Incomplete"},
                        {7, "Many-to-many"}, {8, "Derived"}});
  }
  static RTM_HANDLE AttGroupTypeList() {
    return IdNameTable("Attribute Group Type List", "Att_Group_Type_Id", "Att_Group_Type_Name",
                       {{1, "Primary Key"}, {2, "Alternate Key"}});
  }
  static RTM_HANDLE IndexTypeList() {
    return IdNameTable("Index Type List", "Index_Type_Id", "Index_Type_Name", {{1, "Primary Key"}, {2, "Foreign Key"}});
  }
  static RTM_HANDLE RIRuleList() {
    // "None" has id 5 and stands in the middle, so a lookup that falls back to it cannot be
    // mistaken for one that takes the first or the last row.
    return IdNameTable("RI Rule List", "RI_Rule_Id", "RI_Rule_Name", {{1, "Restrict"}, {5, "None"}, {2, "Cascade"}});
  }

  platform::RecordingUi ui;
  // Members are built in this order and destroyed in reverse: the connection takes its type from
  // the server, so the server has to be declared before it.
  zovev_test::ScriptedServer server{174};
  CFVServerProc connection{server.Type()};
  std::unique_ptr<LookupRepository> repository;
};

// A query list of names and texts.
inline RTM_HANDLE QueryList(const std::vector<std::pair<const char*, const char*>>& queries) {
  std::vector<std::vector<Value>> rows;
  // Description, author and the system flag are the same in each row. Names and texts should not
  // be null: unlike in IdNameTable, a null pointer would be passed on as a text.
  for (const auto& [name, text] : queries) rows.push_back({name, text, "", "Author", 0});
  return MakeTable("Query List",
                   {{RTM_STRING, "Name"}, {RTM_STRING, "Text"}, {RTM_STRING, "Description"}, {RTM_STRING, "Author"},
                    {RTM_SHORT, "Is_System"}},
                   rows);
}

// The texts of the event log, oldest first.
inline std::vector<std::string> LoggedTexts() {
  // The texts are copied into strings, so the result stays valid after the log is cleared.
  std::vector<std::string> texts;
  for (CMessage* m : CMessage::m_EventLog)
    if (m != nullptr) texts.push_back(m->GetMessageText());
  return texts;
}

}  // namespace lookups_test
