// The named queries a library open reads, run on the fixture library of a real repository through
// the library's own query path (its keywords, the repository's query class): their columns, the
// order of their rows and pieces, and what the "Modified" forms answer after another connection's
// changes, including a write that was still running when the library's access was opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pg_library_fixture.h"
#include "rowset/rtm.h"
#include "values.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class LibraryQueriesPg : public zovev_test::PgLibraryTest {
 protected:
  using Result = zovev_test::TableTexts;

  // Runs a named query for the library with the given query class; a failure fails the test.
  Result Run(const char* name, uint16_t classId = 0) {
    repository->SetQueryClassId(classId);
    int16_t table = 0;
    Result out;
    const NRVRC rc = CFVObject::ServerExecuteQuery(name, nullptr, &table, 10, library->GetHandle(), repository,
                                                   nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << name << "\n" << Boxes();
    const auto rows = static_cast<RTM_HANDLE>(table);
    if (rows == 0) return out;
    out = zovev_test::ReadTable(rows);
    RtmDeleteTable(rows);
    return out;
  }

  // The ids (first cells) of a query's rows.
  std::vector<std::string> Keys(const char* name, uint16_t classId = 0) {
    std::vector<std::string> keys;
    for (const std::string& row : Run(name, classId).rows) keys.push_back(row.substr(0, row.find('|')));
    return keys;
  }

  // Opens the library's access on the server (no loading), which sets its mark.
  void OpenAccess() {
    ASSERT_EQ(library->ServerOpen(0), 0) << Boxes();
    ASSERT_NE(library->GetAccessId(), 0);
  }

  int Changed() {
    int changed = -1;
    EXPECT_EQ(library->ServerIsModified(&changed), 0) << Boxes();
    return changed;
  }

  static constexpr uint16_t kDomainClass = 6, kTableClass = 8, kPhysicalObjClass = 16;
};

TEST_F(LibraryQueriesPg, QueriesAnswerTheStoredRowsInKeyPropertyValueAndPieceOrder) {
  const std::vector<std::string> propertyColumns = {"Object_Id",    "Physical_Property_Id", "Value_Sequence_Number",
                                                    "Int_Value",    "String_Value",         "Value_Object_Id",
                                                    "Container_Id"};
  const std::vector<std::string> textColumns = {"Object_Id", "Property_Id", "Sequence_Number", "Value",
                                                "Container_Id"};
  struct Case {
    const char* query;
    uint16_t classId;
    std::vector<std::string> columns, rows;
  };
  const std::vector<Case> cases = {
      {"Library Get Properties", 0, {"Library_Id", "Default_DBMS_Id", "Physical_Property_Count"}, {"9000|2|1"}},
      {"Get Domains",
       0,
       {"Domain_Id", "Version", "Parent_Domain_Id", "Object_Name", "DataType_Id", "Maximum_Length", "Precision",
        "Nulls_Allowed", "Field_Name", "Parent_Container_Occurrence", "Parent_Container_Relationship",
        "DataType_Override"},
       {"9001|2|0|A|2|40|0|1|A_FIELD|0|0|NULL", "9002|1|9001|B|2|20|0|1|B_FIELD|0|0|NULL",
        "9003|1|9002|C|4|10|2|0|C_FIELD|0|0|NUMERIC(10,2)", "9004|1|NULL|N|NULL|NULL|NULL|NULL|NULL|0|0|NULL"}},
      {"Get Physical Objects",
       0,
       {"Physical_Object_Id", "Version", "Object_Name", "Physical_Object_Type_Id", "System_Id",
        "Parent_Container_Occurrence", "Parent_Container_Relationship"},
       {"9010|1|Audit Template|1|0|0|0", "9011|1|Script Frame|3|0|0|0", "9012|1|Procedure Template|4|0|0|0",
        "9013|2|Percent Rule|5|0|0|0", "9014|1|Fifty|6|0|9013|3", "9015|1|Zero Default|7|0|0|0",
        "9016|1|Drop Down|8|0|0|0", "9017|1|Money Format|9|0|0|0", "9018|1|Stamp Trigger|2|0|0|0",
        "9019|1|Main Space|11|2|0|0"}},
      {"Object Get Physical Properties", 0, propertyColumns, {"9000|5|0|NULL|Shared by every diagram|NULL|1"}},
      {"Object Get Member Physical Properties",
       kPhysicalObjClass,
       propertyColumns,
       {"9013|22|0|NULL|VALUE >|NULL|9000", "9013|22|1|NULL|= 0 AND VALUE|NULL|9000",
        "9013|22|2|NULL| < 100|NULL|9000", "9013|30|0|NULL|NULL|9014|9000", "9016|20|0|NULL|Yes|NULL|9000",
        "9016|20|0|NULL|No|NULL|9000", "9019|1|0|80|NULL|NULL|9000", "9019|3|0|NULL|admin|NULL|9000"}},
      {"Object Get Member Physical Properties",
       kDomainClass,
       propertyColumns,
       {"9001|8|0|NULL|NULL|9015|9000", "9001|11|0|1|NULL|NULL|9000", "9002|8|0|NULL|NULL|0|9000"}},
      // The table is the diagram's member, not the library's.
      {"Object Get Member Physical Properties", kTableClass, propertyColumns, {}},
      {"Object Get Text Properties",
       0,
       textColumns,
       {"9000|2|0|The library of the |1", "9000|2|1|diagrams of the tests.|1"}},
      {"Object Get Member Text Properties",
       kDomainClass,
       textColumns,
       {"9001|2|0|The root domain |9000", "9001|2|1|of |9000", "9001|2|2|every name.|9000",
        "9003|35|0|Two decimals|9000"}},
      {"Object Get Member Text Properties", kPhysicalObjClass, textColumns,
       {"9010|50|0|BEGIN |9000", "9010|50|1|END|9000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " class " + std::to_string(c.classId));
    const Result r = Run(c.query, c.classId);
    // A result without rows comes back as no table.
    if (!c.rows.empty()) {
      EXPECT_THAT(r.columns, ElementsAreArray(c.columns));
    }
    EXPECT_THAT(r.rows, ElementsAreArray(c.rows));
  }
}

TEST_F(LibraryQueriesPg, ModifiedQueriesAnswerWhatChangedAfterTheAccessOpened) {
  OpenAccess();
  const char* modified[] = {"Get Modified Domains", "Get Modified Physical Objects",
                            "Object Get Modified Physical Properties", "Object Get Modified Text Properties"};
  for (const char* query : modified) {
    EXPECT_THAT(Run(query).rows, IsEmpty()) << query;
  }
  EXPECT_EQ(Changed(), 0);

  // Another connection renames B (its object row), retypes C (its class row), rewrites a piece
  // of the trigger template's code (a text row) and takes the tablespace's owner away (a
  // deleted property row).
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'B2' WHERE \"Object_Id\" = 9002");
  Write("UPDATE \"nrv_Domain\" SET \"DataType_Id\" = 3 WHERE \"Domain_Id\" = 9003");
  Write("UPDATE \"nrv_Object_Text_Value\" SET \"Value\" = 'END;' WHERE \"Object_Id\" = 9010 AND "
        "\"Sequence_Number\" = 1");
  Write("DELETE FROM \"nrv_Object_Physical_Property\" WHERE \"Object_Id\" = 9019 AND \"Physical_Property_Id\" = 3");

  EXPECT_THAT(Run("Get Modified Domains").rows, ElementsAre("9002|1|9001|B2|2|20|0|1|B_FIELD|0|0|NULL",
                                                            "9003|1|9002|C|3|10|2|0|C_FIELD|0|0|NUMERIC(10,2)"));
  EXPECT_THAT(Keys("Get Modified Physical Objects"), ElementsAre("9010", "9019"));
  // A changed object comes with all its rows, the unchanged ones with none.
  EXPECT_THAT(Run("Object Get Modified Member Text Properties", kPhysicalObjClass).rows,
              ElementsAre("9010|50|0|BEGIN |9000", "9010|50|1|END;|9000"));
  EXPECT_THAT(Run("Object Get Modified Member Physical Properties", kPhysicalObjClass).rows,
              ElementsAre("9019|1|0|80|NULL|NULL|9000"));
  EXPECT_THAT(Run("Object Get Modified Member Physical Properties", kDomainClass).rows,
              ElementsAre("9002|8|0|NULL|NULL|0|9000"));
  EXPECT_THAT(Run("Object Get Modified Member Text Properties", kDomainClass).rows,
              ElementsAre("9003|35|0|Two decimals|9000"));
  EXPECT_THAT(Run("Object Get Modified Physical Properties").rows, IsEmpty());
  EXPECT_EQ(Changed(), 1);
  // The deleted row is logged with its object's container.
  EXPECT_EQ(Query(own, "SELECT concat_ws('|', \"Object_Id\", \"Container_Id\") FROM \"nrv_Deleted\" "
                       "WHERE \"Table_Name\" = 'nrv_Object_Physical_Property'")
                .rows,
            (std::vector<std::vector<std::string>>{{"9019|9000"}}));

  // The library's own row counts for the library.
  Write("UPDATE \"nrv_Library\" SET \"Default_DBMS_Id\" = 1 WHERE \"Library_Id\" = 9000");
  EXPECT_THAT(Keys("Object Get Modified Physical Properties"), ElementsAre("9000"));
  EXPECT_THAT(Keys("Object Get Modified Text Properties"), ElementsAre("9000", "9000"));

  // Opening the same access again (a refresh) keeps the mark where the first open set it.
  const std::string reopen = "SELECT p_access_id FROM nrv_object_open(" + std::to_string(repository->GetSessionId()) +
                             ", 9000, 0, 0, 1, " + std::to_string(library->GetAccessId()) + ")";
  int16_t table = 0;
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Reopen", reopen.c_str(), &table, 1, 0, repository, nullptr, nullptr,
                                          nullptr),
            0)
      << Boxes();
  RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  EXPECT_THAT(Keys("Get Modified Domains"), ElementsAre("9002", "9003"));

  // The access is this connection's: another connection passing its id, or an unknown id, reads
  // nothing.
  const std::string access = std::to_string(library->GetAccessId());
  EXPECT_THAT(Query(writer, "SELECT * FROM nrv_changed_objects($1, 9000)", {access}).rows, IsEmpty());
  EXPECT_THAT(Query(writer, "SELECT * FROM nrv_changed_objects(-5, 9000)").rows, IsEmpty());
  PGconn* user = ConnectAs(other);
  ASSERT_NE(user, nullptr);
  const zovev_test::PgAnswer asUser = Query(user, "SELECT * FROM nrv_changed_objects($1, 9000)", {access});
  ASSERT_TRUE(asUser.ok) << asUser.message;
  EXPECT_THAT(asUser.rows, IsEmpty());
}

TEST_F(LibraryQueriesPg, AWriteRunningAtTheOpenShowsOnceItCommits) {
  // A: committed before the open. C: written before the open, committed after it.
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'A2' WHERE \"Object_Id\" = 9001");
  Write("BEGIN");
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'C2' WHERE \"Object_Id\" = 9003");
  Write("UPDATE \"nrv_Domain\" SET \"Field_Name\" = 'C2_FIELD' WHERE \"Domain_Id\" = 9003");
  OpenAccess();
  // Not committed yet: no query sees it. Its change numbers are older than the access's mark,
  // so only the writing transaction tells that it comes after the mark.
  EXPECT_THAT(Keys("Get Modified Domains"), IsEmpty());
  EXPECT_THAT(Run("Get Domains").rows, Contains("9003|1|9002|C|4|10|2|0|C_FIELD|0|0|NUMERIC(10,2)"));
  Write("COMMIT");
  EXPECT_THAT(Run("Get Modified Domains").rows,
              ElementsAre("9003|1|9002|C2|4|10|2|0|C2_FIELD|0|0|NUMERIC(10,2)"));
  EXPECT_EQ(Changed(), 1);
}

TEST_F(LibraryQueriesPg, DeletionsAreLoggedWithTheirContainerAndMarkTheLibraryChanged) {
  OpenAccess();
  // A property row of an object that stays, and two objects whose class row goes after and
  // before their object row.
  Write("DELETE FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" = 9003");
  Write("BEGIN");
  Write("DELETE FROM \"nrv_Object\" WHERE \"Object_Id\" = 9017");
  Write("DELETE FROM \"nrv_Physical_Object\" WHERE \"Physical_Object_Id\" = 9017");
  Write("DELETE FROM \"nrv_Physical_Object\" WHERE \"Physical_Object_Id\" = 9011");
  Write("DELETE FROM \"nrv_Object\" WHERE \"Object_Id\" = 9011");
  Write("COMMIT");
  EXPECT_EQ(Query(own, "SELECT concat_ws('|', \"Table_Name\", \"Object_Id\", \"Container_Id\") FROM \"nrv_Deleted\" "
                       "WHERE \"Object_Id\" BETWEEN 9000 AND 9099 ORDER BY \"Change_Seq\"")
                .Column(0),
            (std::vector<std::string>{"nrv_Object_Text_Value|9003|9000", "nrv_Object|9017|9000",
                                      "nrv_Physical_Object|9017|9000", "nrv_Physical_Object|9011|9000",
                                      "nrv_Object|9011|9000"}));
  // The domain lost its only text: it counts as changed, with no text rows left to read.
  EXPECT_THAT(Keys("Get Modified Domains"), ElementsAre("9003"));
  EXPECT_THAT(Run("Object Get Modified Member Text Properties", kDomainClass).rows, IsEmpty());
  EXPECT_EQ(Changed(), 1);
}

}  // namespace
