// The named queries a diagram open reads, run on the fixture's full diagram through the client's
// own connection (so that the access is the caller's): their columns and rows, the logical order
// of attributes, key-group member order, and what the "Modified" and "Deleted" forms and the
// access status answer as the mark moves across refreshes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pg_library_fixture.h"
#include "rowset/rtm.h"
#include "values.h"
#include "zovev/library.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class DiagramQueriesPg : public zovev_test::PgLibraryTest {
 protected:
  using Result = zovev_test::TableTexts;

  // Runs SQL on the client's connection; a failure fails the test.
  Result RunSql(const std::string& sql) {
    int16_t table = 0;
    Result out;
    const NRVRC rc = CFVObject::ServerExecuteQuery("Test", sql.c_str(), &table, 10, 0, repository, nullptr, nullptr,
                                                   nullptr);
    EXPECT_EQ(rc, 0) << sql << "\n" << Boxes();
    const auto rows = static_cast<RTM_HANDLE>(table);
    if (rows == 0) return out;
    out = zovev_test::ReadTable(rows);
    RtmDeleteTable(rows);
    return out;
  }

  // Runs a stored named query for the full diagram and the access, with the query class given.
  Result Run(const std::string& name, int classId = 0) {
    const zovev_test::PgAnswer text = Query(own, "SELECT \"Text\" FROM \"nrv_Query\" WHERE \"Name\" = $1", {name});
    EXPECT_EQ(text.rows.size(), 1u) << name;
    if (text.rows.size() != 1) return {};
    std::string sql = text.At(0, 0);
    Replace(sql, "%Access_Id", std::to_string(access));
    Replace(sql, "%Object_Id", std::to_string(kFullDiagram));
    Replace(sql, "%Repository_Class_Id", std::to_string(classId));
    EXPECT_EQ(sql.find('%'), std::string::npos) << name;
    return RunSql(sql);
  }

  std::vector<std::string> Keys(const std::string& name, int classId = 0) {
    std::vector<std::string> keys;
    for (const std::string& row : Run(name, classId).rows) keys.push_back(row.substr(0, row.find('|')));
    return keys;
  }

  static void Replace(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  }

  // Opens an access of the client's session to the full diagram, which sets its mark.
  void OpenAccess() {
    const Result r = RunSql("SELECT p_access_id FROM nrv_object_open(" + std::to_string(repository->GetSessionId()) +
                            ", " + std::to_string(kFullDiagram) + ", 0, 0, 1, 0)");
    ASSERT_EQ(r.rows.size(), 1u);
    access = std::stoi(r.rows[0]);
  }

  // The access status: "first output|changed".
  std::string Status() {
    const Result r = RunSql("SELECT p_access_mode, p_changed FROM nrv_access_status(" + std::to_string(access) + ")");
    return r.rows.empty() ? "" : r.rows[0];
  }

  int access = 0;
  static constexpr int kEntityClass = 4, kAttributeClass = 5;
};

TEST_F(DiagramQueriesPg, QueriesAnswerTheStoredRowsWithTheLoadersColumns) {
  OpenAccess();
  const std::vector<std::string> features = {"Object_Id",    "Feature_Id", "Property_Id", "Stored_Display_Id",
                                             "String_Value", "Int_Value",  "Container_Id"};
  struct Case {
    const char* query;
    int classId;
    std::vector<std::string> columns, rows;
  };
  const std::vector<Case> cases = {
      {"Diagram Get Properties",
       0,
       {"Diagram_Id", "DBMS_Id", "Client_Id", "Is_Template", "Entity_Count", "Relationship_Count", "Attribute_Count",
        "Object_Count", "Feature_Count", "Physical_Property_Count"},
       {"9100|2|101|0|6|2|13|46|11|0"}},
      {"Diagram Get Entities",
       0,
       {"Entity_Id", "Version", "Object_Name", "Is_Hidden", "Is_Derived", "Parent_Container_Occurrence",
        "Parent_Container_Relationship"},
       {"9101|3|Customer|0|0|0|0", "9102|2|Order|0|0|0|0", "9103|1|Note Keeper|1|0|0|0",
        "9104|1|Customer View|0|1|0|0", "9105|1|Person|0|0|0|0", "9106|1|Employee|0|0|0|0"}},
      {"Diagram Get Text Blocks",
       0,
       {"Object_Id", "Version", "Parent_Container_Occurrence", "Parent_Container_Relationship"},
       {"9110|1|0|0"}},
      {"Diagram Get Dependency Relationships",
       0,
       {"Relationship_Id", "Version", "Relationship_Type_Id", "Parent_Id", "Child_Id", "Child_Cardinality",
        "Parent_Child_Verb_Phrase", "Child_Parent_Verb_Phrase", "Parent_Update_Rule", "Parent_Insert_Rule",
        "Parent_Delete_Rule", "Child_Update_Rule", "Child_Insert_Rule", "Child_Delete_Rule", "Nulls_Allowed",
        "Parent_Container_Occurrence", "Parent_Container_Relationship"},
       {"9111|70000|1|9101|9102|Z|places|is placed by|2|1|3|2|2|1|0|0|0"}},
      {"Diagram Get Subtype Relationships",
       0,
       {"Relationship_Id", "Version", "Relationship_Type_Id", "Parent_Id", "Child_Id", "Discriminator_Id",
        "Parent_Update_Rule", "Parent_Insert_Rule", "Parent_Delete_Rule", "Child_Update_Rule", "Child_Insert_Rule",
        "Child_Delete_Rule", "Parent_Container_Occurrence", "Parent_Container_Relationship"},
       {"9112|1|3|9105|9106|9125|2|1|3|1|2|1|0|0"}},
      // Each entity's attributes in logical order; after a loop behind a start the walk ends, and
      // a loop without a start comes by id. No foreign key: NULL key cells.
      {"Diagram Get Attributes",
       0,
       {"Attribute_Id", "Version", "Object_Name", "Entity_Id", "Successor_Attribute_Id", "Is_Primary_Key",
        "Relationship_Id", "Parent_Attribute_Id", "Base_Attribute_Id", "Parent_Container_Occurrence",
        "Parent_Container_Relationship", "Domain_Id"},
       {"9120|2|Customer Id|9101|9122|1|NULL|NULL|NULL|0|0|9001",
        "9122|1|Region|9101|9121|0|NULL|NULL|NULL|0|0|9002",
        "9121|1|Customer Name|9101|0|0|NULL|NULL|NULL|0|0|9145",
        "9124|1|Customer Id|9102|9123|1|9111|9120|9120|0|0|9001",
        "9123|1|Order Id|9102|0|1|NULL|NULL|NULL|0|0|9001",
        "9130|1|Loop Start|9103|9128|0|NULL|NULL|NULL|0|0|0",
        "9128|1|Looped A|9103|9129|0|NULL|NULL|NULL|0|0|0",
        "9129|1|Looped B|9103|9128|0|NULL|NULL|NULL|0|0|0",
        "9131|1|Circle A|9104|9132|0|NULL|NULL|NULL|0|0|0",
        "9132|1|Circle B|9104|9131|0|NULL|NULL|NULL|0|0|0",
        "9126|1|Person Id|9105|9125|1|NULL|NULL|NULL|0|0|0",
        "9125|1|Person Type|9105|0|0|NULL|NULL|NULL|0|0|0",
        "9127|1|Person Id|9106|0|1|9112|9126|9126|0|0|0"}},
      // Members in the order they were written.
      {"Diagram Get Attribute Groups",
       0,
       {"Group_Id", "Version", "Object_Name", "Att_Group_Type_Id", "Attribute_Id", "Parent_Container_Occurrence",
        "Parent_Container_Relationship", "Container_Id"},
       {"9140|1|Customer PK|1|9120|0|0|9100", "9141|2|Order PK|1|9124|0|0|9100", "9141|2|Order PK|1|9123|0|0|9100",
        "9142|1|Order FK|2|9124|0|0|9100", "9143|1|Customer AK|3|9122|0|0|9100",
        "9143|1|Customer AK|3|9121|0|0|9100"}},
      {"Diagram Get Tables",
       0,
       {"Table_Id", "Version", "Object_Name", "Twin_Id", "Parent_Container_Occurrence",
        "Parent_Container_Relationship"},
       {"9150|1|CUSTOMER|9101|0|0", "9151|1|ORDERS|9102|0|0"}},
      {"Diagram Get Synonyms",
       0,
       {"Synonym_Id", "Version", "Object_Name", "Table_Id", "Is_Public", "Parent_Container_Occurrence",
        "Parent_Container_Relationship"},
       {"9157|1|CUST|9150|1|0|0"}},
      {"Diagram Get Columns",
       0,
       {"Column_Id", "Version", "Object_Name", "Twin_Id", "Table_Id", "Domain_Id", "Sequence_Number",
        "Parent_Container_Occurrence", "Parent_Container_Relationship"},
       {"9152|1|CUSTOMER_ID|9120|9150|9001|1|0|0", "9153|1|CUSTOMER_NAME|9121|9150|9145|2|0|0",
        "9154|1|REGION|9122|9150|9002|3|0|0", "9156|1|CUSTOMER_ID|9124|9151|9001|1|0|0",
        "9155|1|ORDER_ID|9123|9151|9001|2|0|0"}},
      {"Diagram Get Indexes",
       0,
       {"Index_Id", "Index Version", "Object_Name", "Index_Type_Id", "Twin_Id", "Is_Unique", "Is_Clustered",
        "Index Sort Order", "Is_Generated", "Member_Id", "Member Version", "Column_Id", "Sequence_Number",
        "Column Sort Order", "Index Parent Id", "Index Parent Rel", "Member Parent Id", "Member Parent Rel",
        "Index Container Id"},
       {"9160|1|XPKCUSTOMER|1|9140|1|1|0|1|9161|1|9152|1|0|0|0|0|0|9100",
        "9162|2|XPKORDERS|1|9141|1|0|0|1|9164|1|9156|1|0|0|0|0|0|9100",
        "9162|2|XPKORDERS|1|9141|1|0|0|1|9163|2|9155|2|1|0|0|0|0|9100",
        "9165|1|XIEREGION|4|0|0|0|1|0|NULL|NULL|NULL|NULL|NULL|0|0|NULL|NULL|9100"}},
      {"Diagram Get Subject Areas",
       0,
       {"Subject_Area_Id", "Version", "Object_Name", "Member_Id", "Parent_Container_Occurrence",
        "Parent_Container_Relationship", "Container_Id"},
       {"9170|2|Sales|0|0|0|9100", "9170|2|Sales|9101|0|0|9100", "9170|2|Sales|9102|0|0|9100",
        "9170|2|Sales|9110|0|0|9100", "9171|1|Empty Area|0|0|0|9100"}},
      {"Diagram Get Stored Displays",
       0,
       {"Stored_Display_Id", "Version", "Object_Name", "Subject_Area_Id", "Parent_Container_Occurrence",
        "Parent_Container_Relationship"},
       {"9172|1|Sales Display|9170|0|0"}},
      {"Diagram Get Reports",
       0,
       {"Object_Id", "Version", "Object_Name", "Parent_Container_Occurrence", "Parent_Container_Relationship"},
       {"9175|1|Entity Report|0|0"}},
      {"Diagram Get Features", 0, features, {"9100|1|0|0|Default Font|NULL|9000"}},
      {"Diagram Get Member Features",
       kEntityClass,
       features,
       {"9101|1|1|0|Default Font|NULL|9100", "9101|2|0|0|Black|NULL|9100", "9101|3|0|0|White|NULL|9100",
        "9101|6|0|0|NULL|1|9100", "9101|4|0|9172|10,10,120,80|NULL|9100", "9102|1|1|0|Missing Font|NULL|9100",
        "9102|3|0|0|Mauve|NULL|9100"}},
      {"Diagram Get Member Features",
       kAttributeClass,
       features,
       {"9120|2|0|0|White|NULL|9100", "9123|1|1|0|NULL|NULL|9100"}},
      {"Diagram Get Deleted", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " class " + std::to_string(c.classId));
    const Result r = Run(c.query, c.classId);
    if (!c.rows.empty()) {
      EXPECT_THAT(r.columns, ElementsAreArray(c.columns));
    }
    EXPECT_THAT(r.rows, ElementsAreArray(c.rows));
  }
  // Nothing changed since the access opened: every "Modified" form answers nothing.
  for (const char* modified :
       {"Diagram Get Modified Entities", "Diagram Get Modified Text Blocks",
        "Diagram Get Modified Dependency Relationships", "Diagram Get Modified Subtype Relationships",
        "Diagram Get Modified Attributes", "Diagram Get Modified Attributes Groups", "Diagram Get Modified Tables",
        "Diagram Get Modified Synonyms", "Diagram Get Modified Columns", "Diagram Get Modified Indexes",
        "Diagram Get Modified Subject Areas", "Diagram Get Modified Stored Displays",
        "Diagram Get Modified Reports"}) {
    EXPECT_THAT(Run(modified).rows, IsEmpty()) << modified;
  }
  // The diagram's own features come whole: its refresh clears them whenever it reloads.
  EXPECT_THAT(Run("Diagram Get Modified Features").rows, ElementsAre("9100|1|0|0|Default Font|NULL|9000"));
  EXPECT_THAT(Run("Diagram Get Modified Member Features", kEntityClass).rows, IsEmpty());
  EXPECT_EQ(Status(), "0|0");
}

TEST_F(DiagramQueriesPg, ModifiedAndDeletedFollowTheMarkAcrossRefreshes) {
  // Begun before the access opens, committed after: it still shows.
  Write("BEGIN");
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Party' WHERE \"Object_Id\" = 9105");
  OpenAccess();
  EXPECT_EQ(Status(), "0|0");  // the open's closing request
  Write("COMMIT");
  // Another connection renames an entity, takes a member out of a group, moves an index member
  // and deletes an entity with its attributes.
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Client' WHERE \"Object_Id\" = 9101");
  Write("DELETE FROM \"nrv_Attribute_Group_Member\" WHERE \"Group_Id\" = 9143 AND \"Attribute_Id\" = 9121");
  Write("UPDATE \"nrv_Index_Member\" SET \"Sort_Order\" = 0 WHERE \"Member_Id\" = 9163");
  Write("DELETE FROM \"nrv_Object\" WHERE \"Object_Id\" IN (9104, 9131, 9132); "
        "DELETE FROM \"nrv_Attribute\" WHERE \"Entity_Id\" = 9104; DELETE FROM \"nrv_Entity\" WHERE \"Entity_Id\" = 9104");

  // Refresh 1 asks, reads and asks again.
  EXPECT_EQ(Status(), "0|1");
  EXPECT_THAT(Keys("Diagram Get Modified Entities"), ElementsAre("9101", "9105"));
  // The attribute that left the group reloads, with every attribute of its entity, the migration
  // tree of their keys and the attributes of the entities it reaches; their groups and columns
  // reload with them.
  EXPECT_THAT(Keys("Diagram Get Modified Attributes"), ElementsAre("9120", "9122", "9121", "9124", "9123"));
  EXPECT_THAT(Run("Diagram Get Modified Attributes Groups").rows,
              ElementsAre("9140|1|Customer PK|1|9120|0|0|9100", "9141|2|Order PK|1|9124|0|0|9100",
                          "9141|2|Order PK|1|9123|0|0|9100", "9142|1|Order FK|2|9124|0|0|9100",
                          "9143|1|Customer AK|3|9122|0|0|9100"));
  EXPECT_THAT(Keys("Diagram Get Modified Columns"), ElementsAre("9152", "9153", "9154", "9156", "9155"));
  EXPECT_THAT(Keys("Diagram Get Modified Indexes"), ElementsAre("9162", "9162"));
  EXPECT_THAT(Keys("Diagram Get Modified Member Features", kEntityClass),
              ElementsAre("9101", "9101", "9101", "9101", "9101"));
  EXPECT_THAT(Keys("Diagram Get Modified Tables"), IsEmpty());
  EXPECT_THAT(Keys("Diagram Get Deleted"), ElementsAre("9104", "9131", "9132"));
  EXPECT_EQ(Status(), "0|1");  // the refresh's closing request: the mark has not passed its reads

  // Refresh 2 finds nothing new, and neither does the one after it.
  EXPECT_EQ(Status(), "0|0");
  EXPECT_THAT(Keys("Diagram Get Modified Entities"), IsEmpty());
  EXPECT_THAT(Keys("Diagram Get Deleted"), IsEmpty());
  EXPECT_EQ(Status(), "0|0");

  // Refresh 3 reads a change; another commits after its reads, before its closing request.
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Staff' WHERE \"Object_Id\" = 9106");
  EXPECT_EQ(Status(), "0|1");
  EXPECT_THAT(Keys("Diagram Get Modified Entities"), ElementsAre("9106"));
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Notes' WHERE \"Object_Id\" = 9103");
  Status();
  // Refresh 4 shows the late one only; refresh 5 nothing.
  EXPECT_EQ(Status(), "0|1");
  EXPECT_THAT(Keys("Diagram Get Modified Entities"), ElementsAre("9103"));
  Status();
  EXPECT_EQ(Status(), "0|0");

  // The first output tells a design or edit lock of the access.
  RunSql("SELECT nrv_object_lock(" + std::to_string(access) + ", 0, 0, 2::smallint)");
  EXPECT_EQ(Status(), "1|0");

  // Another connection neither moves nor reads this access's mark.
  const std::string id = std::to_string(access);
  EXPECT_TRUE(Refused(Query(writer, "SELECT * FROM nrv_access_status($1)", {id}), "20002"));
  EXPECT_THAT(Query(writer, "SELECT * FROM nrv_deleted_objects($1, 9100)", {id}).rows, IsEmpty());
}

// The logical order as the walk over the whole attribute table answered it, for the diagram's
// attributes (run as the owner's plain statement: it asks for no access).
const char* const kWalkOverEveryAttribute = R"SQL(
  WITH RECURSIVE att AS MATERIALIZED (
    SELECT a."Attribute_Id", a."Entity_Id", a."Successor_Attribute_Id",
           count(*) OVER (PARTITION BY a."Entity_Id") AS n
      FROM "nrv_Attribute" a JOIN "nrv_Object" o ON o."Object_Id" = a."Attribute_Id"
     WHERE o."Container_Id" = 9100 AND o."Is_Snapshot" = 0
  ), walk AS (
    SELECT h."Attribute_Id", h."Entity_Id", h."Attribute_Id" AS head, 1 AS pos, h."Successor_Attribute_Id", h.n
      FROM att h
     WHERE NOT EXISTS (SELECT 1 FROM att p WHERE p."Successor_Attribute_Id" = h."Attribute_Id"
                                             AND p."Entity_Id" = h."Entity_Id" AND p."Attribute_Id" <> h."Attribute_Id")
    UNION ALL
    SELECT s."Attribute_Id", s."Entity_Id", w.head, w.pos + 1, s."Successor_Attribute_Id", w.n
      FROM walk w JOIN "nrv_Attribute" s ON s."Attribute_Id" = w."Successor_Attribute_Id" AND s."Entity_Id" = w."Entity_Id"
     WHERE w.pos < w.n AND w."Successor_Attribute_Id" <> 0
  )
  SELECT a."Attribute_Id", f.head AS "Walk", f.pos AS "Position"
    FROM att a
    LEFT JOIN (SELECT DISTINCT ON (w."Attribute_Id") w."Attribute_Id", w.head, w.pos FROM walk w
                ORDER BY w."Attribute_Id", w.head, w.pos) f ON f."Attribute_Id" = a."Attribute_Id"
   ORDER BY 1
)SQL";

TEST_F(DiagramQueriesPg, AttributeOrderAnswersWhatTheWalkOverEveryAttributeAnswered) {
  OpenAccess();
  const std::string order = "SELECT * FROM nrv_attribute_order(9100) ORDER BY 1";
  const Result before = RunSql(order);
  ASSERT_EQ(before.rows.size(), 13u);
  EXPECT_THAT(before.rows, ElementsAreArray(RunSql(kWalkOverEveryAttribute).rows));

  // Entities 9300..9305 of the full diagram, their attributes from 9310 on. Successors: none, one
  // of the same entity (itself too), one of another entity, an id without a row, an attribute of
  // the entity that is a snapshot or lies in another diagram (the walk steps through both, the
  // answer holds neither), in random mixes; the first round is made by hand.
  constexpr int kEntities = 6, kFirstAttribute = 9310, kSnapshot = 9298, kElsewhere = 9299;
  std::mt19937 random(31);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Write("DELETE FROM \"nrv_Attribute\" WHERE \"Attribute_Id\" >= 9298");
    Write("DELETE FROM \"nrv_Object\" WHERE \"Object_Id\" >= 9298");
    std::vector<std::pair<int, int>> attributes;  // (entity, successor) from kFirstAttribute on
    if (round == 0) {
      // 9300: a chain into a loop behind its start and a last one naming 9304's first; 9301: two
      // starts into one tail; 9302: a loop without a start; 9303: one naming itself.
      attributes = {{9300, 9311}, {9300, 9312}, {9300, 9311}, {9300, 9318},  // 9310..9313
                    {9301, 9316}, {9301, 9316}, {9301, 0},                  // 9314..9316
                    {9302, 9318}, {9302, 9317},                             // 9317..9318
                    {9303, 9319},                                           // 9319
                    {9304, kSnapshot}, {9304, 9320}};                        // 9320..9321
    } else {
      std::vector<int> counts;
      int total = 0;
      for (int e = 0; e < kEntities; ++e) {
        counts.push_back(1 + static_cast<int>(random() % 9));
        total += counts.back();
      }
      int first = kFirstAttribute;
      for (int e = 0; e < kEntities; ++e) {
        for (int i = 0; i < counts[e]; ++i) {
          int successor = 0;
          switch (random() % 8) {
            case 0: successor = 0; break;
            case 1: successor = kFirstAttribute + static_cast<int>(random() % total); break;  // maybe another entity
            case 2: successor = 9290; break;                                             // no such row
            case 3: successor = random() % 2 ? kSnapshot : kElsewhere; break;
            default: successor = first + static_cast<int>(random() % counts[e]); break;  // its own entity
          }
          attributes.emplace_back(9300 + e, successor);
        }
        first += counts[e];
      }
    }
    std::string objects = "(" + std::to_string(kSnapshot) + ", 5, 'Snapshot', 9100, 1), (" + std::to_string(kElsewhere) +
                          ", 5, 'Elsewhere', 9050, 0)";
    std::string rows = "(" + std::to_string(kSnapshot) + ", 9304, 9321), (" + std::to_string(kElsewhere) + ", 9304, 9320)";
    for (int e = 0; e < kEntities; ++e)
      objects += ", (" + std::to_string(9300 + e) + ", 4, 'Entity " + std::to_string(e) + "', 9100, 0)";
    for (size_t i = 0; i < attributes.size(); ++i) {
      const std::string id = std::to_string(kFirstAttribute + static_cast<int>(i));
      objects += ", (" + id + ", 5, 'A" + id + "', 9100, 0)";
      rows += ", (" + id + ", " + std::to_string(attributes[i].first) + ", " + std::to_string(attributes[i].second) + ")";
    }
    Write("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Is_Snapshot\") "
          "VALUES " + objects);
    Write("INSERT INTO \"nrv_Attribute\" (\"Attribute_Id\", \"Entity_Id\", \"Successor_Attribute_Id\") VALUES " + rows);
    const Result now = RunSql(order);
    EXPECT_EQ(now.rows.size(), 13 + attributes.size());
    EXPECT_THAT(now.rows, ElementsAreArray(RunSql(kWalkOverEveryAttribute).rows));
    if (round == 0) {
      // Hand-made: the loop ends the walk, two starts take the tail in the first one's walk, a
      // loop without a start and a successor in another entity (or a snapshot) end nothing else.
      std::vector<std::string> mine(now.rows.begin(), now.rows.end());
      mine.erase(std::remove_if(mine.begin(), mine.end(), [](const std::string& r) { return r < "9310"; }),
                 mine.end());
      EXPECT_THAT(mine, ElementsAre("9310|9310|1", "9311|9310|2", "9312|9310|3", "9313|9313|1", "9314|9314|1",
                                    "9315|9315|1", "9316|9314|2", "9317|NULL|NULL", "9318|NULL|NULL", "9319|9319|1",
                                    "9320|9321|2", "9321|9321|1"));
    }
  }
}

// Every "Modified" query of a refresh reads the change list, and each answers what it answers
// when it asks nrv_changed_objects itself, on the fixture's changes and after a further one.
TEST_F(DiagramQueriesPg, ARefreshsChangeListAnswersAsTheChangedObjects) {
  OpenAccess();
  EXPECT_EQ(Status(), "0|0");
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Client' WHERE \"Object_Id\" = 9101");
  Write("DELETE FROM \"nrv_Attribute_Group_Member\" WHERE \"Group_Id\" = 9143 AND \"Attribute_Id\" = 9121");
  Write("UPDATE \"nrv_Index_Member\" SET \"Sort_Order\" = 0 WHERE \"Member_Id\" = 9163");
  Write("UPDATE \"nrv_Object_Text_Value\" SET \"Value\" = 'Changed' WHERE \"Object_Id\" = 9101");

  // The queries of a refresh, with the classes the per-class ones run for.
  std::vector<std::pair<std::string, int>> queries;
  for (const char* name :
       {"Diagram Get Modified Entities", "Diagram Get Modified Text Blocks",
        "Diagram Get Modified Dependency Relationships", "Diagram Get Modified Subtype Relationships",
        "Diagram Get Modified Attributes", "Get Modified Domains", "Diagram Get Modified Attributes Groups",
        "Diagram Get Modified Tables", "Diagram Get Modified Synonyms", "Diagram Get Modified Columns",
        "Diagram Get Modified Indexes", "Diagram Get Modified Subject Areas", "Diagram Get Modified Stored Displays",
        "Get Modified Physical Objects", "Diagram Get Modified Reports", "Object Get Modified Text Properties",
        "Object Get Modified Physical Properties"})
    queries.emplace_back(name, 0);
  for (int c = 4; c <= 21; ++c)
    for (const char* name : {"Object Get Modified Member Text Properties", "Object Get Modified Member Physical Properties",
                             "Diagram Get Modified Member Features"})
      queries.emplace_back(name, c);

  // What a query answers when it asks nrv_changed_objects directly: the attributes' form is the
  // full query narrowed to the changed objects, as it was written before the list.
  auto answersOfChangedObjects = [&](const std::string& name, int classId) {
    const std::string source = name == "Diagram Get Modified Attributes" ? "Diagram Get Attributes" : name;
    std::string sql = Query(own, "SELECT \"Text\" FROM \"nrv_Query\" WHERE \"Name\" = $1", {source}).At(0, 0);
    if (source != name)
      Replace(sql, "\n ORDER BY",
              "\n   AND o.\"Object_Id\" IN (SELECT c.\"Object_Id\" FROM nrv_changed_objects(%Access_Id, %Object_Id) c)"
              "\n ORDER BY");
    Replace(sql, "nrv_changed_list(", "nrv_changed_objects(");
    Replace(sql, "%Access_Id", std::to_string(access));
    Replace(sql, "%Object_Id", std::to_string(kFullDiagram));
    Replace(sql, "%Repository_Class_Id", std::to_string(classId));
    return RunSql(sql);
  };

  for (int refresh = 0; refresh < 2; ++refresh) {
    SCOPED_TRACE("refresh " + std::to_string(refresh + 1));
    EXPECT_EQ(Status(), "0|1");
    int rows = 0;
    for (const auto& [name, classId] : queries) {
      SCOPED_TRACE(name + " class " + std::to_string(classId));
      const std::string text = Query(own, "SELECT \"Text\" FROM \"nrv_Query\" WHERE \"Name\" = $1", {name}).At(0, 0);
      EXPECT_NE(text.find("nrv_changed_list(%Access_Id, %Object_Id)"), std::string::npos);
      EXPECT_EQ(text.find("nrv_changed_objects"), std::string::npos);
      const Result answer = Run(name, classId);
      rows += static_cast<int>(answer.rows.size());
      const Result expected = answersOfChangedObjects(name, classId);
      EXPECT_THAT(answer.columns, ElementsAreArray(expected.columns));
      EXPECT_THAT(answer.rows, ElementsAreArray(expected.rows));
    }
    EXPECT_GT(rows, refresh == 0 ? 10 : 0);
    EXPECT_EQ(Status(), "0|1");
    // A write between two refreshes: the next one reads it.
    if (refresh == 0) Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Orders' WHERE \"Object_Id\" = 9102");
  }
  // A write after the list was taken counts at once, as it does for nrv_changed_objects. (The
  // rename of 9102 came before the previous refresh began, which read it.)
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Customer again' WHERE \"Object_Id\" = 9101");
  EXPECT_EQ(Status(), "0|1");
  EXPECT_THAT(Keys("Diagram Get Modified Entities"), ElementsAre("9101"));
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Staff' WHERE \"Object_Id\" = 9106");
  EXPECT_THAT(Keys("Diagram Get Modified Entities"), ElementsAre("9101", "9106"));

  // Another connection passing the access, or an unknown access or container, reads nothing.
  const std::string id = std::to_string(access);
  EXPECT_THAT(Query(writer, "SELECT * FROM nrv_changed_list($1, 9100)", {id}).rows, IsEmpty());
  EXPECT_THAT(RunSql("SELECT * FROM nrv_changed_list(-5, 9100)").rows, IsEmpty());
  EXPECT_THAT(RunSql("SELECT * FROM nrv_changed_list(" + id + ", 9000)").rows, IsEmpty());
}

// While nothing can have changed (here: inside one snapshot), the list is taken once and read
// again; a write of the connection's own takes it again.
TEST_F(DiagramQueriesPg, TheChangeListIsTakenOnceWhileNothingChanges) {
  const std::string session = Query(own, "SELECT nrv_repository_open(0)").First();
  const std::string ownAccess =
      Query(own, "SELECT p_access_id FROM nrv_object_open($1, 9100, 0, 0, 1, 0)", {session}).First();
  ASSERT_FALSE(ownAccess.empty());
  Query(own, "SELECT * FROM nrv_access_status($1)", {ownAccess});
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Client' WHERE \"Object_Id\" = 9101");
  Write("DELETE FROM \"nrv_Attribute_Group_Member\" WHERE \"Group_Id\" = 9143 AND \"Attribute_Id\" = 9121");
  Query(own, "SELECT * FROM nrv_access_status($1)", {ownAccess});

  auto listed = [&] {
    return Query(own, "SELECT string_agg(c::text, ',' ORDER BY c) FROM nrv_changed_list($1, 9100) c", {ownAccess})
        .First();
  };
  auto taker = [&] { return Query(own, "SELECT xmin::text FROM pg_temp.\"nrv_Changed_Key\"").First(); };
  const std::string expected =
      Query(own, "SELECT string_agg(c::text, ',' ORDER BY c) FROM nrv_changed_objects($1, 9100) c", {ownAccess}).First();
  EXPECT_NE(expected.find("9101"), std::string::npos);

  ASSERT_TRUE(Query(own, "BEGIN ISOLATION LEVEL REPEATABLE READ").ok);
  EXPECT_EQ(listed(), expected);
  const std::string first = taker();
  EXPECT_FALSE(first.empty());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(taker(), first) << "the list was taken again";
  }
  // The connection's own write moves the change number: the list follows it.
  Query(own, "UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Notes' WHERE \"Object_Id\" = 9103");
  const std::string after = listed();
  EXPECT_NE(after.find("9103"), std::string::npos) << after;
  EXPECT_EQ(after, Query(own, "SELECT string_agg(c::text, ',' ORDER BY c) FROM nrv_changed_objects($1, 9100) c",
                         {ownAccess})
                       .First());
  ASSERT_TRUE(Query(own, "ROLLBACK").ok);
}

}  // namespace
