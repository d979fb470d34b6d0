// Bulk copies into the repository's tables through the library's own connection: each copy goes
// into the connection's staging table, and its close has the server check and move the rows.
// One bad row refuses its table (20008 naming it) and moves nothing; the save's transaction,
// rolled back, leaves none of its rows, and the next query-file load still works. A second login
// passing the first one's reserved ids or access is refused. A good copy of every table moves
// and the diagram's open reads it back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_model_fixture.h"
#include "pg_sql.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;

namespace {

using Rows = std::vector<std::vector<std::string>>;
constexpr const char* kNull = "\\N";

// A second library and its diagram, which this connection holds no lock on, with an entity; and
// a second diagram of the first library with an entity that saved objects may derive from.
constexpr uint32_t kOtherLibrary = 600, kOtherDiagram = 601, kForeignEntity = 610, kSiblingEntity = 620;

// The objects of the save, by their index into the reserved ids, with their class ids.
enum Item : size_t {
  kEntity, kChild, kAttribute, kRelationship, kGroup, kArea, kDisplay, kDomain, kTable, kColumn, kIndex,
  kMember, kSynonym, kPhysical, kForeignKeyAttr, kItemCount
};
constexpr std::array<int, kItemCount> kClassOf = {4, 4, 5, 7, 10, 17, 18, 6, 8, 9, 12, 13, 11, 16, 5};

class BulkStagePg : public zovev_test::PgModelTest {
 protected:
  const char* RepositoryName() const override { return "stagerepo"; }
  std::vector<std::string> SeedRows() const override {
    return {"INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
            "(500, 2, 'L', 1), (501, 3, 'D', 500), (600, 2, 'L2', 1), (601, 3, 'D2', 600), (610, 4, 'X', 601), "
            "(502, 3, 'D3', 500), (620, 4, 'S', 502)",
            "INSERT INTO \"nrv_Library\" (\"Library_Id\") VALUES (500), (600)",
            "INSERT INTO \"nrv_Diagram\" (\"Diagram_Id\") VALUES (501), (502), (601)",
            "INSERT INTO \"nrv_Entity\" (\"Entity_Id\") VALUES (610), (620)"};
  }

  void SetUp() override {
    PgModelTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    server = CFVObject::m_CurrentServer;
    ASSERT_NE(server, nullptr);
    access = std::to_string(diagram->GetAccessId());
    ASSERT_EQ(Text("SELECT nrv_object_lock(" + access + ", 0, 0, 2)::text"), "");
  }

  // Column 0 of the first row of a statement on the library's connection.
  std::string Text(const std::string& sql) {
    std::string out;
    EXPECT_EQ(CFVObject::ServerExecuteStringQuery("Stage test", sql.c_str(), &out, 0, repository, nullptr), 0)
        << sql << Boxes();
    return out;
  }
  // Forgets the messages shown so far.
  void Forget() {
    CMessage::ClearEventLog();
    ui.boxes.clear();
  }
  long Count(const std::string& sql) { return std::stol("0" + Text("SELECT (" + sql + ")::text")); }

  // Reserves n object ids through the library's connection.
  std::vector<std::string> Reserve(int n) {
    const std::string all = Text("SELECT array_to_string(p_ids, ',') FROM nrv_object_get_id(" + std::to_string(n) + ")");
    std::vector<std::string> ids;
    for (size_t at = 0; at <= all.size() && !all.empty();) {
      const size_t comma = all.find(',', at);
      ids.push_back(all.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    return ids;
  }

  // A bulk copy of rows into a table, every column bound as text ("\N" sends NULL); answers
  // what the close answered (the rows moved).
  int32_t Copy(const char* table, const std::vector<std::string>& columns, const Rows& rows) {
    if (server->BulkCopyInit(table) != 0) return -100;
    std::vector<std::array<char, 256>> buffers(columns.size());
    for (size_t c = 0; c < columns.size(); ++c)
      if (server->BulkCopyBind(buffers[c].data(), nullptr, columns[c].c_str(), static_cast<int32_t>(c + 1),
                               NRV_BCP_TEXT, 256) != 0)
        return -101;
    for (const auto& row : rows) {
      for (size_t c = 0; c < columns.size(); ++c) {
        const bool isNull = row.at(c) == kNull;
        std::snprintf(buffers[c].data(), buffers[c].size(), "%s", isNull ? "" : row[c].c_str());
        server->BulkCopySetNull(static_cast<int32_t>(c + 1), isNull);
      }
      if (server->BulkCopySend() != 0) {
        server->BulkCopyDone();
        return -102;
      }
    }
    return server->BulkCopyDone();
  }

  // The object rows of a save of every class into diagram 501, ids from `ids`.
  Rows ObjectRows(const std::vector<std::string>& ids) const {
    Rows rows;
    for (size_t i = 0; i < kItemCount; ++i)
      rows.push_back({ids[i], std::to_string(kClassOf[i]), "O" + std::to_string(i), "o" + std::to_string(i),
                      i == kTable ? ids[kEntity] : (i == kEntity ? ids[kTable] : "0"), "501",
                      i == kAttribute ? ids[kEntity] : (i == kChild ? std::to_string(kSiblingEntity) : "0"),
                      "someone else", "0"});
    return rows;
  }
  static std::vector<std::string> ObjectColumns() {
    return {"Object_Id", "Class_Id", "Object_Name", "Log_Name", "Twin_Id", "Container_Id",
            "Parent_Container_Occurrence", "Created_By", "Version"};
  }

  // A good row set of every other table, in the order a save writes them.
  struct TableRows {
    const char* table;
    std::vector<std::string> columns;
    Rows rows;
  };
  std::vector<TableRows> OtherTables(const std::vector<std::string>& id) const {
    return {
        {"nrv_Object_Feature", {"Object_Id", "Feature_Id", "Property_Id", "Stored_Display_Id", "String_Value", "Int_Value"},
         {{"501", "1", "0", "0", "Arial", kNull}, {id[kEntity], "4", "0", id[kDisplay], kNull, "7"}}},
        {"nrv_Object_Physical_Property",
         {"Object_Id", "Physical_Property_Id", "Sequence_Number", "Value_Sequence_Number", "Value_Object_Id",
          "String_Value", "Int_Value", "Is_Inherited"},
         {{id[kTable], "2", "0", "0", id[kPhysical], kNull, kNull, "0"},
          {id[kTable], "3", "0", "0", kNull, "dbo", kNull, "0"}}},
        {"nrv_Object_Text_Value", {"Object_Id", "Property_Id", "Sequence_Number", "Value"},
         {{id[kEntity], "2", "0", "first "}, {id[kEntity], "2", "1", "second"}}},
        {"nrv_Entity", {"Entity_Id", "Is_Hidden", "Is_Upstream", "Is_Derived"},
         {{id[kEntity], "0", "0", "0"}, {id[kChild], "0", "8", "0"}}},
        {"nrv_Relationship", {"Relationship_Id", "Relationship_Type_Id", "Parent_Id", "Child_Id"},
         {{id[kRelationship], "2", id[kEntity], id[kChild]}}},
        {"nrv_Dependency_Relationship", {"Relationship_Id", "Child_Cardinality", "Nulls_Allowed"},
         {{id[kRelationship], "1", "0"}}},
        {"nrv_Subtype_Relationship", {"Relationship_Id", "Discriminator_Id"}, {{id[kRelationship], "0"}}},
        {"nrv_Attribute",
         {"Attribute_Id", "Entity_Id", "Is_Primary_Key", "Is_Foreign_Key", "Successor_Attribute_Id", "Sequence"},
         {{id[kAttribute], id[kEntity], "1", "0", "0", "1"}, {id[kForeignKeyAttr], id[kChild], "0", "1", "0", "1"}}},
        {"nrv_Foreign_Key", {"Attribute_Id", "Relationship_Id", "Base_Attribute_Id", "Parent_Attribute_Id"},
         {{id[kForeignKeyAttr], id[kRelationship], "0", id[kAttribute]}}},
        {"nrv_Attribute_Group", {"Group_Id", "Att_Group_Type_Id"}, {{id[kGroup], "1"}}},
        {"nrv_Attribute_Group_Member", {"Group_Id", "Attribute_Id"},
         {{id[kGroup], id[kForeignKeyAttr]}, {id[kGroup], id[kAttribute]}}},
        {"nrv_Subject_Area", {"Subject_Area_Id"}, {{id[kArea]}}},
        {"nrv_Subject_Area_Member", {"Subject_Area_Id", "Member_Id"}, {{id[kArea], id[kEntity]}}},
        {"nrv_Stored_Display", {"Stored_Display_Id", "Subject_Area_Id"}, {{id[kDisplay], id[kArea]}}},
        {"nrv_Domain", {"Domain_Id", "DataType_Id", "Parent_Domain_Id"}, {{id[kDomain], "1", kNull}}},
        {"nrv_Table", {"Table_Id"}, {{id[kTable]}}},
        {"nrv_Synonym", {"Synonym_Id", "Table_Id", "Is_Public"}, {{id[kSynonym], id[kTable], "0"}}},
        {"nrv_Column", {"Column_Id", "Table_Id", "Sequence_Number", "Domain_Id"},
         {{id[kColumn], id[kTable], "1", id[kDomain]}}},
        {"nrv_Index", {"Index_Id", "Index_Type_Id", "Is_Clustered", "Is_Unique", "Sort_Order", "Is_Generated"},
         {{id[kIndex], "1", "2", "4", "0", "0"}}},
        {"nrv_Index_Member", {"Member_Id", "Index_Id", "Column_Id", "Sequence_Number", "Sort_Order"},
         {{id[kMember], id[kIndex], id[kColumn], "1", "0"}}},
        {"nrv_Physical_Object", {"Physical_Object_Id", "System_Id", "Physical_Object_Type_Id"},
         {{id[kPhysical], "2", "11"}}},
    };
  }

  // Whether any row of the save's ids is in the repository (the object rows and the key columns
  // of every other table).
  long RowsOfSave(const std::vector<std::string>& ids) {
    const std::string list = "ARRAY[" + [&] {
      std::string all;
      for (const std::string& id : ids) all += (all.empty() ? "" : ",") + id;
      return all;
    }() + "]";
    long total = Count("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = ANY (" + list + ")");
    for (const TableRows& t : OtherTables(ids))
      total += Count("SELECT count(*) FROM \"" + std::string(t.table) + "\" WHERE \"" + t.columns[0] +
                     "\" = ANY (" + list + ")");
    total += Count("SELECT count(*) FROM \"nrv_Object_Feature\" WHERE \"Object_Id\" = 501");
    return total;
  }

  CFVServerProc* server = nullptr;
  std::string access;
};

// One bad row in turn in each table of a save: the table's move is refused naming it, and after
// the rollback no row of the save is left and the next query-file load succeeds.
TEST_F(BulkStagePg, OneBadRowRefusesItsTableAndTheRollbackLeavesNothing) {
  struct Case {
    const char* table;
    const char* what;
    // Changes the save's rows of the table.
    std::function<void(std::vector<std::string>& ids, Rows& rows)> spoil;
    const char* fault;  // what the refusal says of the row
  };
  const std::string foreign = std::to_string(kForeignEntity);
  std::vector<Case> cases = {
      {"nrv_Object", "an id nobody reserved", [](auto&, Rows& rows) { rows[1][0] = "999999"; },
       "object id 999999 is not one that this connection reserved"},
      {"nrv_Object", "an id in use", [&](auto&, Rows& rows) { rows[1][0] = foreign; },
       "is not one that this connection reserved and no object uses"},
      {"nrv_Object", "a container not locked", [](auto&, Rows& rows) { rows[1][5] = "601"; },
       "diagram 601 is not locked \"Design\""},
      {"nrv_Object", "a class that is no content", [](auto&, Rows& rows) { rows[1][1] = "14"; },
       "class 14 is no class of"},
      {"nrv_Object", "a twin of another container", [&](auto&, Rows& rows) { rows[1][4] = foreign; },
       "Twin_Id 610"},
      {"nrv_Object", "an id twice", [](auto&, Rows& rows) { rows[1][0] = rows[0][0]; }, "more than once"},
      {"nrv_Object", "a parent in another library", [&](auto&, Rows& rows) { rows[1][6] = foreign; },
       "Parent_Container_Occurrence 610"},
  };
  for (const TableRows& t : OtherTables(std::vector<std::string>(kItemCount, "0"))) {
    // A row keyed by an object of another container.
    cases.push_back({t.table, "a key of another container", [&](auto&, Rows& rows) { rows[0][0] = foreign; },
                     "610 is no"});
  }
  // A key of a table with one row per key, staged twice.
  cases.push_back({"nrv_Entity", "a key twice", [](auto&, Rows& rows) { rows[1][0] = rows[0][0]; },
                   "a Entity_Id is staged more than once"});
  // References to objects of another container.
  const std::vector<std::pair<const char*, size_t>> references = {
      {"nrv_Object_Feature", 3}, {"nrv_Object_Physical_Property", 4}, {"nrv_Relationship", 2},
      {"nrv_Attribute", 1},      {"nrv_Foreign_Key", 3},              {"nrv_Attribute_Group_Member", 1},
      {"nrv_Subject_Area_Member", 1}, {"nrv_Stored_Display", 1},      {"nrv_Synonym", 1},
      {"nrv_Column", 3},         {"nrv_Index_Member", 2}};
  for (const auto& [table, column] : references) {
    cases.push_back({table, "a reference into another container",
                     [&, column = column](auto&, Rows& rows) { rows[0][column] = foreign; },
                     "610 of"});
    // The diagram itself is no object of its own contents (a physical value and a column's
    // domain may name it, as an object of its library).
    if (std::string(table) != "nrv_Object_Physical_Property" && std::string(table) != "nrv_Column")
      cases.push_back({table, "a reference to the container",
                       [column = column](auto&, Rows& rows) { rows[0][column] = "501"; }, "501 of"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + ": " + c.what);
    ASSERT_EQ(server->StartTransaction(), 0);
    std::vector<std::string> ids = Reserve(kItemCount);
    ASSERT_EQ(ids.size(), static_cast<size_t>(kItemCount));
    Rows objects = ObjectRows(ids);
    const bool objectCase = std::string(c.table) == "nrv_Object";
    if (objectCase) c.spoil(ids, objects);
    Forget();
    const int32_t moved = Copy("nrv_Object", ObjectColumns(), objects);
    if (objectCase) {
      EXPECT_LE(moved, 0);
    } else {
      ASSERT_EQ(moved, static_cast<int32_t>(kItemCount)) << Boxes();
      for (TableRows& t : OtherTables(ids)) {
        const bool spoilt = std::string(t.table) == c.table;
        if (spoilt) c.spoil(ids, t.rows);
        const int32_t n = Copy(t.table, t.columns, t.rows);
        if (spoilt) {
          EXPECT_LE(n, 0);
          break;
        }
        ASSERT_EQ(n, static_cast<int32_t>(t.rows.size())) << t.table << Boxes();
      }
    }
    EXPECT_THAT(Boxes(), HasSubstr(std::string("Bulk copy into ") + c.table + " refused"));
    EXPECT_THAT(Boxes(), HasSubstr(c.fault));
    ASSERT_EQ(server->Rollback(), 0);
    EXPECT_EQ(RowsOfSave(ids), 0);
    EXPECT_EQ(repository->ServerLoadQueries("norvaqr1"), 0) << Boxes();
  }

  // The permission metadata names permission profiles only.
  const std::vector<TableRows> metadata = {
      {"nrv_Permission_Profile", {"Profile_Id", "Profile_Description", "Parent_Profile_Id"}, {{foreign, "x", "0"}}},
      {"nrv_Permission", {"Profile_Id", "Action_Id", "Context_Class_Id", "Target_Class_Id", "Granted"},
       {{foreign, "1", "1", "2", "1"}}},
      {"nrv_Profile_Assignment", {"Profile_Id", "User_Id", "Object_Id"}, {{foreign, "0", "0"}}}};
  for (const TableRows& t : metadata) {
    SCOPED_TRACE(t.table);
    ASSERT_EQ(server->StartTransaction(), 0);
    Forget();
    EXPECT_LE(Copy(t.table, t.columns, t.rows), 0);
    EXPECT_THAT(Boxes(), HasSubstr(std::string("Bulk copy into ") + t.table + " refused"));
    EXPECT_THAT(Boxes(), HasSubstr("names no permission profile"));
    ASSERT_EQ(server->Rollback(), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM \"" + std::string(t.table) + "\" WHERE \"Profile_Id\" = " + foreign), 0);
  }
}

// An id still reserved for the session that an object took all the same (the owner wrote the
// object with it) is refused at the move like any used id, and the save leaves nothing.
TEST_F(BulkStagePg, AReservedIdThatAnObjectTookIsRefused) {
  const std::vector<std::string> ids = Reserve(2);
  ASSERT_EQ(ids.size(), 2u);
  const std::string session =
      Text("SELECT \"Session_Id\"::text FROM \"nrv_Id_Reservation\" WHERE \"Object_Id\" = " + ids[1]);
  ASSERT_FALSE(session.empty());
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES (" +
      ids[1] + ", 4, 'Taken', 501)");
  Sql("INSERT INTO \"nrv_Id_Reservation\" (\"Object_Id\", \"Session_Id\") VALUES (" + ids[1] + ", " + session + ")");
  ASSERT_EQ(server->StartTransaction(), 0);
  Rows objects = ObjectRows(std::vector<std::string>(kItemCount, "0"));
  objects.resize(2);
  for (size_t i = 0; i < 2; ++i) {
    objects[i][0] = ids[i];
    objects[i][4] = "0";
    objects[i][6] = "0";
  }
  Forget();
  EXPECT_LE(Copy("nrv_Object", ObjectColumns(), objects), 0);
  EXPECT_THAT(Boxes(), HasSubstr("Bulk copy into nrv_Object refused: object id " + ids[1] +
                                 " is not one that this connection reserved and no object uses"));
  ASSERT_EQ(server->Rollback(), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = " + ids[0]), 0);
  EXPECT_EQ(Text("SELECT \"Object_Name\" FROM \"nrv_Object\" WHERE \"Object_Id\" = " + ids[1]), "Taken");
}

// A class row that an object of the save already has (the owner wrote it) refuses its table.
TEST_F(BulkStagePg, AKeyWithItsRowAlreadyIsRefused) {
  const std::vector<std::string> ids = Reserve(1);
  ASSERT_EQ(ids.size(), 1u);
  Sql("INSERT INTO \"nrv_Entity\" (\"Entity_Id\") VALUES (" + ids[0] + ")");
  ASSERT_EQ(server->StartTransaction(), 0);
  Rows objects = ObjectRows(std::vector<std::string>(kItemCount, "0"));
  objects.resize(1);
  objects[0][0] = ids[0];
  ASSERT_EQ(Copy("nrv_Object", ObjectColumns(), objects), 1) << Boxes();
  Forget();
  EXPECT_LE(Copy("nrv_Entity", {"Entity_Id", "Is_Hidden"}, {{ids[0], "1"}}), 0);
  EXPECT_THAT(Boxes(), HasSubstr("Bulk copy into nrv_Entity refused: Entity_Id " + ids[0] + " has its row already"));
  ASSERT_EQ(server->Rollback(), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = " + ids[0]), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Entity\" WHERE \"Entity_Id\" = " + ids[0] + " AND \"Is_Hidden\" = 0"), 1);
}

// The objects a save moved are its own transaction's: once it committed, a later copy of the
// connection with no object copy before it cannot add rows to them. The objects' times and
// containment columns are the table's, whatever was staged.
TEST_F(BulkStagePg, ACommittedSavesObjectsTakeNoLaterRows) {
  const std::vector<std::string> ids = Reserve(1);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(server->StartTransaction(), 0);
  std::vector<std::string> columns = ObjectColumns();
  Rows objects = ObjectRows(std::vector<std::string>(kItemCount, "0"));
  objects.resize(1);
  objects[0][0] = ids[0];
  for (const auto& [column, value] : std::vector<std::pair<std::string, std::string>>{
           {"Created", "2001-02-03 04:05:06"}, {"Updated", "2001-02-03 04:05:06"}, {"Updated_By", "intruder"},
           {"Parent_Container_Relationship", "7"}, {"Child_Container_Occurrence", "9"},
           {"Sibling_Container_Occurrence", "9"}}) {
    columns.push_back(column);
    objects[0].push_back(value);
  }
  ASSERT_EQ(Copy("nrv_Object", columns, objects), 1) << Boxes();
  ASSERT_EQ(server->Commit(), 0);
  EXPECT_EQ(Text("SELECT concat_ws(',', \"Created\" > '2001-02-03 04:05:06', \"Updated\" > '2001-02-03 04:05:06', "
                 "\"Updated_By\" IS NULL, \"Parent_Container_Relationship\", \"Child_Container_Occurrence\" IS NULL, "
                 "\"Sibling_Container_Occurrence\" IS NULL) FROM \"nrv_Object\" WHERE \"Object_Id\" = " + ids[0]),
            "t,t,t,0,t,t");

  ASSERT_EQ(server->StartTransaction(), 0);
  Forget();
  EXPECT_LE(Copy("nrv_Entity", {"Entity_Id"}, {{ids[0]}}), 0);
  EXPECT_THAT(Boxes(), HasSubstr("Bulk copy into nrv_Entity refused: Entity_Id " + ids[0] +
                                 " is no entity that this save wrote"));
  ASSERT_EQ(server->Rollback(), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Entity\" WHERE \"Entity_Id\" = " + ids[0]), 0);
}

// A good save of every table moves each row; the objects' creator is the calling login, group
// members keep their order, and the diagram's open reads the objects back.
TEST_F(BulkStagePg, AGoodCopyOfEveryTableMovesAndLoads) {
  ASSERT_EQ(server->StartTransaction(), 0);
  const std::vector<std::string> ids = Reserve(kItemCount);
  ASSERT_EQ(ids.size(), static_cast<size_t>(kItemCount));
  ASSERT_EQ(Copy("nrv_Object", ObjectColumns(), ObjectRows(ids)), static_cast<int32_t>(kItemCount)) << Boxes();
  for (const TableRows& t : OtherTables(ids))
    ASSERT_EQ(Copy(t.table, t.columns, t.rows), static_cast<int32_t>(t.rows.size())) << t.table << Boxes();
  ASSERT_EQ(Text("SELECT nrv_diagram_post_load(" + access + ", 2, 2, 1, 15, 2, 2)::text"), "");
  ASSERT_EQ(server->Commit(), 0);

  EXPECT_EQ(Text("SELECT string_agg(DISTINCT \"Created_By\", ',') FROM \"nrv_Object\" WHERE \"Container_Id\" = 501"),
            owner.name);
  EXPECT_EQ(Text("SELECT string_agg(\"Attribute_Id\"::text, ',' ORDER BY \"Member_Order\") "
                 "FROM \"nrv_Attribute_Group_Member\" WHERE \"Group_Id\" = " + ids[kGroup]),
            ids[kForeignKeyAttr] + "," + ids[kAttribute]);
  EXPECT_EQ(Text("SELECT concat_ws(',', \"Entity_Count\", \"Attribute_Count\", \"Relationship_Count\", "
                 "\"Object_Count\", \"Feature_Count\", \"Physical_Property_Count\") FROM \"nrv_Diagram\" "
                 "WHERE \"Diagram_Id\" = 501"),
            "2,2,1,15,2,2");
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Id_Reservation\" WHERE \"Object_Id\" = ANY (ARRAY[" + ids[0] + "])"), 0);

  // The diagram's open reads what was moved.
  diagram->Close(0);
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVDiagram* reopened = factory.CreateDiagram("D", library, kDiagram);
  ASSERT_NE(reopened, nullptr);
  diagram = reopened;
  ASSERT_EQ(reopened->Open(0), 0) << Boxes();
  std::vector<uint32_t> loaded;
  if (CFVIterator* iterator = reopened->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) loaded.push_back(o->GetId());
    delete iterator;
  }
  for (size_t i : {kEntity, kChild, kRelationship, kTable, kArea})
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), static_cast<uint32_t>(std::stoul(ids[i]))), loaded.end())
        << "object " << ids[i] << " not loaded";
}

// Another login, with a session of its own, is refused the first login's reserved ids, its
// diagram's and library's access, and the permission metadata.
TEST_F(BulkStagePg, ASecondLoginPassingAnotherSessionsIdsOrAccessIsRefused) {
  const std::vector<std::string> ids = Reserve(2);
  ASSERT_EQ(ids.size(), 2u);
  PGconn* second = ConnectAs(other);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(Query(second, "SELECT nrv_repository_open(0)").ok);
  EXPECT_TRUE(Query(second, "SELECT nrv_stage_open('nrv_Object')").ok);
  ASSERT_TRUE(Query(second, "INSERT INTO pg_temp.\"nrv_Object_Stage\" (\"Object_Id\", \"Class_Id\", \"Container_Id\") "
                            "VALUES ($1, 4, 501)",
                    {ids[0]})
                  .ok);
  const zovev_test::PgAnswer moved = Query(second, "SELECT nrv_stage_move('nrv_Object')");
  EXPECT_TRUE(Refused(moved, "20008")) << moved.message;
  EXPECT_THAT(moved.message, HasSubstr("nrv_Object"));
  EXPECT_THAT(moved.message, HasSubstr("is not one that this connection reserved"));
  // The members' stage numbers the user's rows itself; members of no object this login saved
  // are refused.
  ASSERT_TRUE(Query(second, "SELECT nrv_stage_open('nrv_Attribute_Group_Member')").ok);
  const zovev_test::PgAnswer staged =
      Query(second, "INSERT INTO pg_temp.\"nrv_Attribute_Group_Member_Stage\" (\"Group_Id\", \"Attribute_Id\") "
                    "VALUES (610, 610)");
  EXPECT_TRUE(staged.ok) << staged.message;
  const zovev_test::PgAnswer members = Query(second, "SELECT nrv_stage_move('nrv_Attribute_Group_Member')");
  EXPECT_TRUE(Refused(members, "20008")) << members.message;
  EXPECT_THAT(members.message, HasSubstr("nrv_Attribute_Group_Member"));
  EXPECT_THAT(members.message, HasSubstr("Group_Id 610 is no attribute group that this save wrote"));

  struct Call {
    const char* what;
    std::string sql;
    const char* number;
  };
  const std::vector<Call> calls = {
      {"diagram post-load", "SELECT nrv_diagram_post_load(" + access + ", 0, 0, 0, 0, 0, 0)", "20002"},
      {"library post-load", "SELECT nrv_library_post_load(" + access + ", 0)", "20002"},
      {"metadata stage", "SELECT nrv_stage_open('nrv_Permission')", "20007"},
      {"a table that takes no copy", "SELECT nrv_stage_open('nrv_Session')", "20008"},
  };
  for (const Call& c : calls) {
    const zovev_test::PgAnswer answer = Query(second, c.sql);
    EXPECT_TRUE(Refused(answer, c.number)) << c.what << ": " << answer.message;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = " + ids[0]), 0);
  EXPECT_EQ(Count("SELECT \"Object_Count\" FROM \"nrv_Diagram\" WHERE \"Diagram_Id\" = 501"), 0);
}

// An administrator's connection without a session reserves ids for itself and moves the
// metadata's objects into the repository; another connection's ids are not its own.
TEST_F(BulkStagePg, AnAdministratorWithoutASessionReservesForItsConnection) {
  PGconn* plain = ConnectAs(owner);
  ASSERT_NE(plain, nullptr);
  const zovev_test::PgAnswer reserved = Query(plain, "SELECT array_to_string(p_ids, ',') FROM nrv_object_get_id(2)");
  ASSERT_TRUE(reserved.ok) << reserved.message;
  const std::string first = reserved.First().substr(0, reserved.First().find(','));
  ASSERT_TRUE(Query(plain, "SELECT nrv_stage_open('nrv_Object')").ok);
  ASSERT_TRUE(Query(plain, "INSERT INTO pg_temp.\"nrv_Object_Stage\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", "
                           "\"Container_Id\") VALUES ($1, 19, 'P', 1)",
                    {first})
                  .ok);
  const zovev_test::PgAnswer moved = Query(plain, "SELECT nrv_stage_move('nrv_Object')");
  ASSERT_TRUE(moved.ok) << moved.message;
  EXPECT_EQ(moved.First(), "1");
  ASSERT_TRUE(Query(plain, "SELECT nrv_stage_open('nrv_Permission_Profile')").ok);
  ASSERT_TRUE(Query(plain, "INSERT INTO pg_temp.\"nrv_Permission_Profile_Stage\" (\"Profile_Id\", "
                           "\"Profile_Description\") VALUES ($1, 'P profile')",
                    {first})
                  .ok);
  EXPECT_EQ(Query(plain, "SELECT nrv_stage_move('nrv_Permission_Profile')").First(), "1");

  // The client's connection, whose session reserved none of them, may not use the second id.
  const std::string second = reserved.First().substr(reserved.First().find(',') + 1);
  ASSERT_EQ(server->StartTransaction(), 0);
  Rows objects = ObjectRows(std::vector<std::string>(kItemCount, "0"));
  objects.resize(1);
  objects[0][0] = second;
  objects[0][4] = "0";
  Forget();
  EXPECT_LE(Copy("nrv_Object", ObjectColumns(), objects), 0);
  EXPECT_THAT(Boxes(), HasSubstr("Bulk copy into nrv_Object refused"));
  ASSERT_EQ(server->Rollback(), 0);
}

}  // namespace

namespace {

// The tables' file run again (as an install again runs it) keeps the fonts and colours that saves
// made, and the seeded ones once each with their ids; the property list has the "Description"
// of libraries and diagrams.
TEST_F(BulkStagePg, TheTablesRunAgainKeepFontsAndColours) {
  Sql("INSERT INTO \"nrv_Font\" (\"Font_Name\", \"Face_Name\") VALUES ('Saved Font', 'Courier')");
  Sql("INSERT INTO \"nrv_Color\" (\"Color_Name\", \"Color_Value\") VALUES ('Saved Red', 255)");
  const char* digest =
      "SELECT string_agg(n, ',' ORDER BY n) FROM (SELECT \"Font_Id\" || ':' || \"Font_Name\" AS n FROM \"nrv_Font\" "
      "UNION ALL SELECT \"Color_Id\" || ':' || \"Color_Name\" FROM \"nrv_Color\") x";
  const std::string before = Text(digest);
  EXPECT_THAT(before, HasSubstr("Saved Font"));
  EXPECT_THAT(before, HasSubstr("Default Font"));
  ASSERT_EQ(CFVObject::ServerExecuteBatchFile("norvatbl"), 0) << Boxes();
  EXPECT_EQ(Text(digest), before);
  EXPECT_EQ(Text("SELECT string_agg(\"Class_Id\" || ':' || \"Is_Text\", ',' ORDER BY \"Class_Id\") "
                 "FROM \"nrv_Property\" WHERE \"Property_Name\" = 'Description'"),
            "2:1,3:1");
}

// A reference column is checked to name an object of the container, not one of a given class: a
// delete clears every row that names the deleted object, whatever its class.
TEST_F(BulkStagePg, ADeleteClearsEveryRowNamingTheObjectWhateverItsClass) {
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
      "(700, 5, 'A', 501), (701, 9, 'C', 501), (703, 13, 'M', 501)");
  Sql("INSERT INTO \"nrv_Attribute\" (\"Attribute_Id\", \"Successor_Attribute_Id\") VALUES (700, 701)");
  Sql("INSERT INTO \"nrv_Foreign_Key\" (\"Attribute_Id\", \"Relationship_Id\", \"Base_Attribute_Id\", "
      "\"Parent_Attribute_Id\") VALUES (700, 701, 701, 701)");
  Sql("INSERT INTO \"nrv_Column\" (\"Column_Id\") VALUES (701)");
  Sql("INSERT INTO \"nrv_Index_Member\" (\"Member_Id\", \"Index_Id\") VALUES (703, 701)");
  Sql("SELECT nrv_delete_objects(ARRAY[701])");
  EXPECT_EQ(Text("SELECT concat_ws(',', \"Relationship_Id\", \"Base_Attribute_Id\", \"Parent_Attribute_Id\") "
                 "FROM \"nrv_Foreign_Key\" WHERE \"Attribute_Id\" = 700"),
            "0,0,0");
  EXPECT_EQ(Text("SELECT \"Successor_Attribute_Id\"::text FROM \"nrv_Attribute\" WHERE \"Attribute_Id\" = 700"), "0");
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Index_Member\" WHERE \"Member_Id\" = 703"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Column\" WHERE \"Column_Id\" = 701"), 0);
}

}  // namespace
