// Libraries and diagrams on a real repository: the owner's client creates a library and a
// diagram in it through the permission-checked writers, writes their properties and reads them
// back through the loaders, renames, links a parent, and deletes the fixture's full diagram and
// a whole library with every row of what they hold. A login without the permission gets 47 from
// each secure writer and the server writes nothing; another connection passing the owner's
// access ids is refused by every procedure, the rows unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_library_fixture.h"
#include "pg_sql.h"
#include "platform/strings.h"
#include "test_env.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;

namespace {

using Answer = zovev_test::PgAnswer;

// The model tables and the property tables, each with the column that names its object (and a
// second one where a row also belongs to another object).
struct Table {
  // The name is stored without quotes and in its exact case. RowsOf wraps it in double quotes,
  // because PostgreSQL folds unquoted names to lower case.
  const char* name;
  const char* key;
  // Null when one column is enough to tie a row to an object; RowsOf then leaves out the second
  // condition.
  const char* other;
};
// RowsOf looks nowhere else, so rows left behind in a table that is missing here would go
// unnoticed by the delete test. The order of the entries decides only the order of its answer.
const Table kTables[] = {
    {"nrv_Object", "Object_Id", nullptr},
    {"nrv_Object_Feature", "Object_Id", "Stored_Display_Id"},
    {"nrv_Object_Physical_Property", "Object_Id", nullptr},
    {"nrv_Object_Text_Value", "Object_Id", nullptr},
    {"nrv_Entity", "Entity_Id", nullptr},
    {"nrv_Relationship", "Relationship_Id", nullptr},
    {"nrv_Dependency_Relationship", "Relationship_Id", nullptr},
    {"nrv_Subtype_Relationship", "Relationship_Id", nullptr},
    {"nrv_Attribute", "Attribute_Id", nullptr},
    {"nrv_Foreign_Key", "Attribute_Id", nullptr},
    {"nrv_Attribute_Group", "Group_Id", nullptr},
    {"nrv_Attribute_Group_Member", "Group_Id", "Attribute_Id"},
    {"nrv_Subject_Area", "Subject_Area_Id", nullptr},
    {"nrv_Subject_Area_Member", "Subject_Area_Id", "Member_Id"},
    {"nrv_Stored_Display", "Stored_Display_Id", nullptr},
    {"nrv_Domain", "Domain_Id", nullptr},
    {"nrv_Table", "Table_Id", nullptr},
    {"nrv_Synonym", "Synonym_Id", nullptr},
    {"nrv_Column", "Column_Id", nullptr},
    {"nrv_Index", "Index_Id", nullptr},
    {"nrv_Index_Member", "Member_Id", "Index_Id"},
    {"nrv_Physical_Object", "Physical_Object_Id", nullptr},
    {"nrv_Library", "Library_Id", nullptr},
    {"nrv_Diagram", "Diagram_Id", nullptr},
    {"nrv_Profile_Assignment", "Object_Id", nullptr},
    {"nrv_Lock", "Object_Id", nullptr},
    {"nrv_Access", "Object_Id", nullptr},
};

// Every row a write of these procedures may touch, as one digest.
const char* const kDigest =
    "SELECT md5(coalesce(string_agg(t, '|' ORDER BY t), '')) FROM ("
    " SELECT concat_ws(',', 'o', \"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Version\", "
    "   \"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", \"Is_Snapshot\") t FROM \"nrv_Object\""
    " UNION ALL SELECT concat_ws(',', 'l', \"Library_Id\", \"Default_DBMS_Id\") FROM \"nrv_Library\""
    " UNION ALL SELECT concat_ws(',', 'd', \"Diagram_Id\", \"DBMS_Id\", \"Client_Id\") FROM \"nrv_Diagram\""
    " UNION ALL SELECT concat_ws(',', 't', \"Object_Id\", \"Property_Id\", \"Value\") FROM \"nrv_Object_Text_Value\""
    " UNION ALL SELECT concat_ws(',', 'k', \"Object_Id\", \"Lock_Type_Id\", \"Session_Id\") FROM \"nrv_Lock\""
    " UNION ALL SELECT concat_ws(',', 'q', last_value) FROM \"nrv_Object_Id_Seq\") x";

// Tests work on two levels that meet in the same tables: the client objects made by NewLibrary and
// NewDiagram, and plain SQL through One and Query, which checks what the client really wrote. The
// fixture's rows have fixed ids, such as library 9000, diagrams 9050 and 9100 and entity 9101, so
// SQL can name them directly.
class ContainersPg : public zovev_test::PgLibraryTest {
 protected:
  // ReopenAsOther builds its second client with this same name, so both logins work on one
  // repository.
  const char* RepositoryName() const override { return "contrepo"; }
  // A skipped or failed base setup ends the method early, before anything is built on it.
  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The two places are filled with the class and the name of the object: 24015 with Library and
    // Not Allowed gives "You may not create Library Not Allowed", the text the permission test
    // looks for.
    platform::SetHostStringTable({{24015, "You may not create %s %s"},
                                  {24016, "You may not delete %s %s"},
                                  {24022, "You may not rename %s %s"},
                                  {24107, "You may not change %s %s"}});
  }
  // The objects go before the base class tears down the repository they belong to. Handles whose
  // object is already gone are passed over.
  void TearDown() override {
    platform::SetHostStringTable({});
    // By handle: a container's close may have released what it held.
    for (uint32_t handle : made)
      if (CFVObject* o = CFVObject::LiveObject(handle)) {
        if (o->IsOpen()) o->Close(0);
        // An object inside a container has to leave that container's chain as it is dropped; one
        // without a context, such as a library from NewLibrary, is dropped directly.
        if (o->GetContext() != nullptr)
          o->DropFromContextChain();
        else
          o->Drop();
      }
    PgLibraryTest::TearDown();
  }
  // Runs on the owner's plain connection, not through the client, so it sees stored rows and not
  // what client objects hold in memory. A failing statement is recorded as a test failure but does
  // not stop the caller, which goes on with the answer's first value.
  std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(own, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    return a.First();
  }
  // How many rows of every table name one of the ids (by either of its columns), as
  // "TABLE:COUNT" for each table that has some.
  std::vector<std::string> RowsOf(const std::string& ids) {
    // Tables without a match are left out of the list, so an empty answer means that none of the
    // tables names any of the ids.
    std::vector<std::string> out;
    for (const Table& t : kTables) {
      // The ids go into the text as a ready comma-separated list such as "9400,9401". For
      // nrv_Subject_Area_Member the query tests Subject_Area_Id or Member_Id against that list; a
      // row that matches by both columns still counts once.
      std::string sql = std::string("SELECT count(*) FROM \"") + t.name + "\" WHERE \"" + t.key + "\" IN (" + ids + ")";
      if (t.other != nullptr) sql += std::string(" OR \"") + t.other + "\" IN (" + ids + ")";
      const std::string n = One(sql);
      if (n != "0") out.push_back(std::string(t.name) + ":" + n);
    }
    return out;
  }
  // Walks down the containers: it starts with the given id and keeps adding the objects whose
  // container has been found. UNION drops repeats, so the walk ends even if containers formed a
  // loop. For 9400 in the delete test it finds 9401, 9402 and 9403, then 9404 through 9401. The
  // start id is in the answer even when its row is gone, so the list must be taken before a
  // delete.
  std::string Ids(uint32_t container) {
    return One("WITH RECURSIVE h(id) AS (SELECT $1::integer UNION SELECT o.\"Object_Id\" FROM \"nrv_Object\" o "
               "JOIN h ON o.\"Container_Id\" = h.id) SELECT string_agg(id::text, ',' ORDER BY id) FROM h",
               {std::to_string(container)});
  }
  // Id 0 is for a library the server has yet to create, which gets its id from SecureServerCreate;
  // any other id makes a client object for a row that exists already, as with kLibrary. No context
  // is given, so the library hangs from no other client object.
  CFVLibrary* NewLibrary(const char* name, uint32_t id = 0) {
    CFVLibrary* l = factory.CreateLibrary(name, nullptr, id);
    made.push_back(l->GetHandle());
    return l;
  }
  // The second argument is the container the diagram is created or opened in. Closing that
  // container can release the diagram, so the pointer must not be used after the container's
  // close.
  CFVDiagram* NewDiagram(const char* name, CFVObject* in, uint32_t id = 0) {
    CFVDiagram* d = factory.CreateDiagram(name, in, id);
    made.push_back(d->GetHandle());
    return d;
  }
  // A plain connection of the other login with a session of its own.
  PGconn* Stranger() {
    // The answer is null when the login cannot connect, which the callers check. The session id is
    // only tested for being there, so a caller that needs it opens the repository again on this
    // connection.
    PGconn* c = ConnectAs(other);
    if (c != nullptr) {
      EXPECT_FALSE(Query(c, "SELECT p_session_id FROM nrv_repository_open(0)").First().empty());
    }
    return c;
  }
  // The owner's client gives way to one of the other login, which may do what the repository's
  // default profile grants (nothing, until a profile is assigned).
  void ReopenAsOther() {
    // The order is from the inside out: the library leaves the repository, the repository is
    // closed and dropped, and the server connection ends before a new client opens. The library
    // pointer is null from here on; tests that still need the fixture library make a new object
    // for it with NewLibrary and kLibrary.
    if (library->IsOpen()) library->Close(0);
    library->DropFromContextChain();
    library = nullptr;
    repository->Close(0);
    repository->Drop();
    CFVObject::ServerExit();
    repository = new CFVRepository(RepositoryName());
    ASSERT_EQ(repository->Open(1, other.name.c_str(), other.password.c_str(), nullptr), 0) << Boxes();
  }

  // Holds the handles from NewLibrary and NewDiagram and those that tests add for objects they got
  // from Allocate. An object that is in neither group is not closed by TearDown.
  std::vector<uint32_t> made;
};

// The steps build on one another: the DBMS written to the library is what the new diagram takes
// over, and the names, properties and version written along the way are what the reread at the end
// has to find.
TEST_F(ContainersPg, ALibraryAndADiagramAreCreatedWrittenReadBackAndRenamed) {
  // The library: a name of its own, version 1, no DBMS yet.
  CFVLibrary* created = NewLibrary("Sales Models");
  ASSERT_EQ(created->SecureServerCreate(), 0) << Boxes();
  const std::string id = std::to_string(created->GetId());
  // The server hands out the id, and new ids start at kFirstFreeId or above, which keeps them
  // apart from the rows the fixture inserts with fixed ids.
  EXPECT_GE(created->GetId(), static_cast<uint32_t>(kFirstFreeId));
  EXPECT_EQ(created->GetVersion(), 1u);
  // The expected text reads class 2, the name, container 1, version 1, the login and DBMS 0.
  // concat_ws leaves out NULL columns, so a missing value would shorten the text and fail the
  // comparison too.
  EXPECT_EQ(One("SELECT concat_ws('|', o.\"Class_Id\", o.\"Object_Name\", o.\"Container_Id\", o.\"Version\", "
                "o.\"Created_By\", l.\"Default_DBMS_Id\") FROM \"nrv_Object\" o JOIN \"nrv_Library\" l "
                "ON l.\"Library_Id\" = o.\"Object_Id\" WHERE o.\"Object_Id\" = $1",
                {id}),
            "2|Sales Models|1|1|" + owner.name + "|0");
  // Library names are unique.
  ui.boxes.clear();
  // The refusal must come from the server, since the client object itself may carry any name. The
  // twin keeps id 0, which shows that a failed create leaves the object as one not yet stored.
  CFVLibrary* twin = NewLibrary("Sales Models");
  EXPECT_EQ(twin->SecureServerCreate(), 19);
  EXPECT_THAT(Boxes(), HasSubstr("A library named Sales Models exists already"));
  EXPECT_EQ(twin->GetId(), 0u);
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Sales Models'"), "1");

  // Opened with an edit lock; its version is not the diagram's to take.
  Sql("UPDATE \"nrv_Object\" SET \"Version\" = 7 WHERE \"Object_Id\" = " + id);
  // The 7 written by SQL sets the library's version apart from the diagram's 1, so a create that
  // mixed them up would show. It stays 7 while the edit lock is held and becomes 8 when the lock
  // is released below.
  ASSERT_EQ(created->Open(NRV_OPEN_EDIT_LOCK), 0) << Boxes();
  // Setting and writing are two steps: the setter changes the client's object, and
  // ServerSetProperty sends the named property to the server.
  created->SetDBMSId(2);
  ASSERT_EQ(created->ServerSetProperty("DBMS"), 0) << Boxes();
  created->SetAutoArchive(1);
  ASSERT_EQ(created->ServerSetProperty("Auto-Archive"), 0) << Boxes();

  // The diagram: under the library's access, its DBMS the library's, the lock the create took
  // released, the library's own lock kept.
  CFVDiagram* diagram = NewDiagram("Orders", created);
  ASSERT_EQ(diagram->SecureServerCreate(), 0) << Boxes();
  const std::string diagramId = std::to_string(diagram->GetId());
  EXPECT_EQ(diagram->GetVersion(), 1u) << "the diagram's version, not the library's";
  // tm_year counts from 1900, so a value above 100 means a year after 2000. A creation time that
  // was never filled in would stay below that.
  EXPECT_GT(diagram->GetCreated().tm_year, 100);
  // The 2 before the last value is the DBMS, which was never set on the diagram: it comes from the
  // library, written as 2 a few lines above.
  EXPECT_EQ(One("SELECT concat_ws('|', o.\"Class_Id\", o.\"Object_Name\", o.\"Container_Id\", o.\"Version\", "
                "d.\"DBMS_Id\", d.\"Is_Template\") FROM \"nrv_Object\" o JOIN \"nrv_Diagram\" d "
                "ON d.\"Diagram_Id\" = o.\"Object_Id\" WHERE o.\"Object_Id\" = $1",
                {diagramId}),
            "3|Orders|" + id + "|1|2|0");
  // The query covers both ids, so a lock left on the diagram would add a second entry to the text.
  // The single entry for the library proves both halves at once.
  EXPECT_EQ(One("SELECT string_agg(l.\"Object_Id\" || ':' || t.\"Lock_Type_Name\", ',') FROM \"nrv_Lock\" l "
                "JOIN \"nrv_Lock_Type\" t USING (\"Lock_Type_Id\") WHERE l.\"Object_Id\" IN ($1, $2)",
                {id, diagramId}),
            id + ":Edit");
  EXPECT_EQ(One("SELECT \"Version\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {id}), "7");
  // The diagram gets DBMS 1 while its library keeps 2, so the reread below can tell a value of its
  // own from an inherited one.
  diagram->SetDBMSId(1);
  diagram->SetClientId(101);
  ASSERT_EQ(diagram->ServerSetProperty("DBMS"), 0) << Boxes();
  ASSERT_EQ(diagram->ServerSetProperty("Client"), 0) << Boxes();

  // Archiving turned off by an administrator of the repository: verified, written.
  created->SetAutoArchive(0);
  ASSERT_EQ(created->ServerSetProperty("Auto-Archive"), 0) << Boxes();

  // Renamed: the library under its own access, and a diagram the client never opened, which the
  // rename opens and closes again.
  ASSERT_EQ(created->SecureServerRename("Sales"), 0) << Boxes();
  // The client's object takes the new name when the server has accepted it. The refused rename
  // further down leaves "Sales" in place.
  EXPECT_STREQ(created->GetName(), "Sales");
  ASSERT_EQ(diagram->SecureServerRename("Order Entry"), 0) << Boxes();
  EXPECT_EQ(diagram->GetAccessId(), 0);
  EXPECT_EQ(diagram->IsOpen(), 0);
  ui.boxes.clear();
  EXPECT_EQ(created->SecureServerRename("Fixture Library"), 19) << "another library's name";
  EXPECT_THAT(Boxes(), HasSubstr("A library named Fixture Library exists already"));
  EXPECT_STREQ(created->GetName(), "Sales");
  // The library's own lock is released as ever: the access's lock, and the library's version
  // answered (raised once, since the library changed while locked).
  ASSERT_EQ(created->Unlock(nullptr, "Edit"), 0) << Boxes();
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Lock\" WHERE \"Object_Id\" = $1", {id}), "0");
  EXPECT_EQ(std::to_string(created->GetVersion()),
            One("SELECT \"Version\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {id}));
  // The version goes from 7 to 8 although the properties and the rename were several writes: under
  // one edit lock they count as a single change, and it shows up at the unlock.
  EXPECT_EQ(created->GetVersion(), 8u);
  // The close releases the diagram object the library holds.
  const uint32_t newDiagramId = diagram->GetId();
  created->Close(0);

  // Read back through the loaders.
  CFVObject* object = nullptr;
  // The closed library object still exists, so its id can be read. Allocate makes a second object
  // for that id, and what it shows after Open comes from the server and not from the first
  // object's memory.
  ASSERT_EQ(repository->Allocate(created->GetId(), nullptr, object, nullptr), 0) << Boxes();
  // Allocate answers with the general object type. The cast gives null if the server's class for
  // the id led to another kind of object.
  auto* reread = dynamic_cast<CFVLibrary*>(object);
  ASSERT_NE(reread, nullptr);
  made.push_back(reread->GetHandle());
  ASSERT_EQ(reread->Open(0), 0) << Boxes();
  EXPECT_STREQ(reread->GetName(), "Sales");
  EXPECT_EQ(reread->GetDBMSId(), 2);
  const char* flag = nullptr;
  // With NRV_DT_TEXTPTR the answer is a pointer to the text, not a copy, so the size passed is
  // that of the pointer. A result of 1 means that the property has a value.
  ASSERT_EQ(reread->GetTextProp(reread->GetPropertyId("Auto-Archive"), NRV_DT_TEXTPTR, sizeof flag, &flag), 1);
  EXPECT_STREQ(flag, "N");
  // The diagram needs the reread library as its container, so the library must be open first and
  // is closed last.
  ASSERT_EQ(repository->Allocate(newDiagramId, reread, object, nullptr), 0) << Boxes();
  auto* rereadDiagram = dynamic_cast<CFVDiagram*>(object);
  ASSERT_NE(rereadDiagram, nullptr);
  made.push_back(rereadDiagram->GetHandle());
  ASSERT_EQ(rereadDiagram->Open(0), 0) << Boxes();
  EXPECT_STREQ(rereadDiagram->GetName(), "Order Entry");
  EXPECT_EQ(rereadDiagram->GetDBMSId(), 1);
  EXPECT_EQ(rereadDiagram->GetClientId(), 101);
  rereadDiagram->Close(0);
  reread->Close(0);
}

// The values are written to a library and a diagram through the same base-class calls, then read
// through newly allocated objects. The first pair is closed in between, so nothing can be answered
// from memory.
TEST_F(ContainersPg, TextsPhysicalPropertiesAndFeaturesOfNewContainersComeBackThroughTheLoaders) {
  CFVLibrary* created = NewLibrary("Stores");
  ASSERT_EQ(created->SecureServerCreate(), 0) << Boxes();
  ASSERT_EQ(created->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  CFVDiagram* diagram = NewDiagram("Stored", created);
  ASSERT_EQ(diagram->SecureServerCreate(), 0) << Boxes();
  ASSERT_EQ(diagram->ServerOpen(0), 0) << Boxes();
  // Both ids are taken while the objects live; the library's close below also releases the
  // diagram.
  const uint32_t libraryId = created->GetId(), diagramId = diagram->GetId();
  // 600 characters in words (three chunks), and a text whose first 250 characters are blanks.
  std::string longText;
  while (longText.size() < 600) longText += "word" + std::to_string(longText.size() % 7) + " ";
  // A turn adds six characters, so a hundred turns reach exactly 600 and the resize changes
  // nothing; it keeps the length fixed should the pattern change. The digit is the length modulo
  // 7, giving 0, 6, 5, 4 and so on, which makes swapped or repeated pieces visible in the
  // comparison.
  longText.resize(600, 'z');
  // Code that trimmed trailing blanks from a stored piece would shorten this text, while the word
  // text alone might pass.
  const std::string blanks = std::string(250, ' ') + "after the blanks";
  const std::vector<std::string> values = {"first", "second", "third"};
  // The casts give both elements the same type, which the braced list needs in order to be used in
  // the loop.
  for (CFVObject* o : {static_cast<CFVObject*>(created), static_cast<CFVObject*>(diagram)}) {
    SCOPED_TRACE(o->GetName());
    o->SetTextProp(o->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, longText.c_str());
    o->SetTextProp(o->GetPropertyId("Note"), NRV_DT_TEXTPTR, 0, blanks.c_str());
    // Index -1 adds a value at the end instead of replacing one. Three calls leave "first",
    // "second" and "third" at indexes 0 to 2, the order the reread checks.
    for (const std::string& v : values) ASSERT_EQ(o->SetPhysicalProp(kServerValueProp, v.c_str(), -1), 0);
    ASSERT_EQ(o->ServerSetProperty("Definition"), 0) << Boxes();
    ASSERT_EQ(o->ServerSetProperty("Note"), 0) << Boxes();
    ASSERT_EQ(o->ServerSetPhysicalProps(), 0) << Boxes();
  }
  // The answer is the feature's index, so zero is a success and a negative number a failure.
  // FindFeature below is read the same way.
  ASSERT_GE(diagram->SetFeature(2, 0, nullptr, 12, 0), 0);
  ASSERT_EQ(diagram->ServerSetFeatures(), 0) << Boxes();
  // Counts rows, not characters: the 600 characters are stored as three rows under one property
  // id, and the loader has to join them in order.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" = $1 AND \"Property_Id\" = 2",
                {std::to_string(libraryId)}),
            "3");
  created->Close(0);

  CFVObject* object = nullptr;
  ASSERT_EQ(repository->Allocate(libraryId, nullptr, object, nullptr), 0) << Boxes();
  auto* library2 = dynamic_cast<CFVLibrary*>(object);
  ASSERT_NE(library2, nullptr);
  made.push_back(library2->GetHandle());
  ASSERT_EQ(library2->Open(0), 0) << Boxes();
  ASSERT_EQ(repository->Allocate(diagramId, library2, object, nullptr), 0) << Boxes();
  auto* diagram2 = dynamic_cast<CFVDiagram*>(object);
  ASSERT_NE(diagram2, nullptr);
  made.push_back(diagram2->GetHandle());
  ASSERT_EQ(diagram2->Open(0), 0) << Boxes();
  for (CFVObject* o : {static_cast<CFVObject*>(library2), static_cast<CFVObject*>(diagram2)}) {
    SCOPED_TRACE(o->GetName());
    const char* text = nullptr;
    ASSERT_EQ(o->GetTextProp(o->GetPropertyId("Definition"), NRV_DT_TEXTPTR, sizeof text, &text), 1);
    EXPECT_EQ(std::string(text), longText);
    ASSERT_EQ(o->GetTextProp(o->GetPropertyId("Note"), NRV_DT_TEXTPTR, sizeof text, &text), 1);
    EXPECT_EQ(std::string(text), blanks) << "the blanks come back whole";
    const int at = o->FindPhysicalProp(kServerValueProp);
    ASSERT_GE(at, 0);
    // The count is asserted before the loop, so the indexes 0 to 2 used there are known to exist.
    ASSERT_EQ(o->GetPhysicalPropValueCount(at), 3);
    for (int v = 0; v < 3; ++v) EXPECT_STREQ(o->GetPhysicalPropValue(at, v).pszValue, values[v].c_str());
  }
  const int feature = diagram2->FindFeature(2, 0, nullptr);
  ASSERT_GE(feature, 0);
  EXPECT_EQ(diagram2->GetFeatureValue(feature).lValue, 12);
  diagram2->Close(0);
}

// Archiving may be turned on by this login but not off. The test goes at the second rule twice:
// through the client, which asks the server first, and through the update procedure, called
// directly.
TEST_F(ContainersPg, TheServerHoldsArchivingOnForAUserWhoDoesNotAdministerTheLibrary) {
  // The other login may change libraries (a profile on the repository), not administer them.
  const std::string otherId = One("SELECT \"User_Id\" FROM \"nrv_User\" WHERE \"Login_Name\" = $1", {other.name});
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (9800, 19, 'Modelers', 1)");
  Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9800)");
  // The permission row reads profile 9800, target class 2 (libraries), context class 1, action 12,
  // granted. The assignment after it gives the profile to the other login with object id 0, which
  // makes it hold for the whole repository.
  Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
      "\"Granted\") VALUES (9800, 2, 1, 12, 1)");
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (9800, " + otherId +
      ", 0)");
  ReopenAsOther();
  // ReopenAsOther has set the fixture's library pointer to null, so the test makes its own object
  // for the same row.
  CFVLibrary* fixture = NewLibrary("Fixture Library", kLibrary);
  ASSERT_EQ(fixture->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  fixture->SetAutoArchive(1);
  ASSERT_EQ(fixture->ServerSetProperty("Auto-Archive"), 0) << Boxes();
  const std::string text =
      "SELECT string_agg(\"Value\", ',') FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" = 9000 "
      "AND \"Property_Id\" = 81";
  EXPECT_EQ(One(text), "Y");
  // Turning it off: the server answers no, and nothing is written.
  fixture->SetAutoArchive(0);
  // The result is 0 even though "Y" stays stored, so a caller cannot tell from it that the new
  // value was written. The direct call below gives 19 for the same change.
  EXPECT_EQ(fixture->ServerSetProperty("Auto-Archive"), 0) << Boxes();
  EXPECT_EQ(One(text), "Y");
  // Written past the question, the server refuses it too.
  int32_t s = static_cast<int32_t>(repository->GetSessionId()), a = fixture->GetAccessId(), o = 9000;
  int16_t property = 81, append = 0;
  char no[] = "N";
  // The 6 is the number of parameters, and each one is given as type, address and size in bytes.
  // The sizes must match the variables: 4 for the int32_t values, 2 for the int16_t values and 1
  // for the single letter without its terminator.
  EXPECT_EQ(CFVObject::ServerCall("nrv_object_text_prop_update", nullptr, 6, NRV_PARAM_NUMBER, &s, 4, NRV_PARAM_NUMBER,
                                  &a, 4, NRV_PARAM_NUMBER, &o, 4, NRV_PARAM_NUMBER, &property, 2, NRV_PARAM_TEXT, no, 1,
                                  NRV_PARAM_NUMBER, &append, 2),
            19);
  EXPECT_THAT(Boxes(), HasSubstr("may not turn archiving of library Fixture Library off"));
  EXPECT_EQ(One(text), "Y");
}

TEST_F(ContainersPg, DeletesTakeEveryRowOfWhatTheContainerHolds) {
  // A profile assignment on an entity of the full diagram, and a second library with a diagram,
  // a shared domain and a physical object.
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (0, 0, 9101)");
  // Two levels of contents: the diagram, domain and physical object lie in library 9400, while
  // entity 9404 lies in diagram 9401. A delete that stopped at the library's direct contents would
  // leave the entity behind.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
      "(9400, 2, 'Old', 1), (9401, 3, 'Old Diagram', 9400), (9402, 6, 'Old Domain', 9400), "
      "(9403, 16, 'Old Space', 9400), (9404, 4, 'Old Entity', 9401)");
  Sql("INSERT INTO \"nrv_Library\" (\"Library_Id\", \"Default_DBMS_Id\") VALUES (9400, 2)");
  Sql("INSERT INTO \"nrv_Diagram\" (\"Diagram_Id\") VALUES (9401)");
  Sql("INSERT INTO \"nrv_Domain\" (\"Domain_Id\") VALUES (9402)");
  Sql("INSERT INTO \"nrv_Physical_Object\" (\"Physical_Object_Id\", \"Physical_Object_Type_Id\") VALUES (9403, 11)");
  Sql("INSERT INTO \"nrv_Entity\" (\"Entity_Id\") VALUES (9404)");
  Sql("INSERT INTO \"nrv_Object_Text_Value\" (\"Object_Id\", \"Property_Id\", \"Value\") VALUES (9400, 2, 'x'), "
      "(9404, 2, 'y')");
  // Both lists are fixed before the deletes, because afterwards the contents can no longer be
  // found by walking down from the container.
  const std::string full = Ids(kFullDiagram);
  const std::string old = Ids(9400);
  ASSERT_EQ(old, "9400,9401,9402,9403,9404");
  const std::vector<std::string> inFull = RowsOf(full);
  // The tables must hold rows before the delete, or finding none afterwards would prove nothing.
  // The colon ends the table name in the search, so "nrv_Entity:" cannot be met by a longer name
  // that starts the same way.
  for (const char* table : {"nrv_Object_Feature", "nrv_Object_Text_Value", "nrv_Entity", "nrv_Relationship",
                            "nrv_Dependency_Relationship", "nrv_Subtype_Relationship", "nrv_Attribute",
                            "nrv_Foreign_Key", "nrv_Attribute_Group_Member", "nrv_Subject_Area_Member",
                            "nrv_Stored_Display", "nrv_Domain", "nrv_Synonym", "nrv_Column", "nrv_Index_Member",
                            "nrv_Diagram", "nrv_Profile_Assignment"})
    EXPECT_THAT(inFull, ::testing::Contains(HasSubstr(std::string(table) + ":"))) << "the fixture holds " << table;

  // The full diagram, through its own access.
  CFVDiagram* diagram = NewDiagram("Full Diagram", library, kFullDiagram);
  // The library is opened first because the diagram is opened inside it.
  ASSERT_EQ(library->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  ASSERT_EQ(diagram->ServerOpen(0), 0) << Boxes();
  ASSERT_EQ(diagram->SecureServerDelete(), 0) << Boxes();
  EXPECT_EQ(diagram->IsOpen(), 0);
  EXPECT_TRUE(RowsOf(full).empty()) << ::testing::PrintToString(RowsOf(full));
  EXPECT_FALSE(RowsOf("9000").empty()) << "the library stays";
  // The deletion is logged with the diagram as the container, for the library's refresh.
  EXPECT_NE(One("SELECT count(*) FROM \"nrv_Deleted\" WHERE \"Container_Id\" = $1 AND \"Table_Name\" = 'nrv_Object'",
                {std::to_string(kFullDiagram)}),
            "0");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Deleted\" WHERE \"Object_Id\" = $1 AND \"Container_Id\" = 9000 "
                "AND \"Table_Name\" = 'nrv_Object'",
                {std::to_string(kFullDiagram)}),
            "1") << "its own row, with the library";

  // A whole library, through its own access: its diagrams and their contents, its domains and
  // physical objects, and its texts.
  CFVLibrary* gone = NewLibrary("Old", 9400);
  ASSERT_EQ(gone->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  ASSERT_EQ(gone->SecureServerDelete(), 0) << Boxes();
  // The delete also ends the client's own access, so the object no longer refers to anything on
  // the server.
  EXPECT_EQ(gone->GetAccessId(), 0);
  EXPECT_TRUE(RowsOf(old).empty()) << ::testing::PrintToString(RowsOf(old));
  EXPECT_FALSE(RowsOf("9000").empty());
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Container_Id\" = 9000 AND \"Class_Id\" = 6"), "4")
      << "the fixture library's domains stay";
}

// Each operation is refused at two points. The Secure methods ask for the permission first and
// give 47; the plain methods and direct calls skip that question and get 19 from the procedure
// itself.
TEST_F(ContainersPg, ALoginWithoutThePermissionGets47AndTheServerWritesNothing) {
  ReopenAsOther();
  // The digest is taken after the change of login, so it covers only what the refused calls might
  // do. It includes the last value of the id sequence: PostgreSQL does not roll sequences back, so
  // even a create that drew an id and then failed would change the digest.
  const std::string before = One(kDigest);
  CFVLibrary* newLibrary = NewLibrary("Not Allowed");
  EXPECT_EQ(newLibrary->SecureServerCreate(), 47);
  EXPECT_EQ(newLibrary->GetId(), 0u);
  CFVLibrary* fixture = NewLibrary("Fixture Library", kLibrary);
  // Opening succeeds without any granted profile. What is refused below is therefore the change
  // and not the access.
  ASSERT_EQ(fixture->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  CFVDiagram* newDiagram = NewDiagram("Not Allowed", fixture);
  EXPECT_EQ(newDiagram->SecureServerCreate(), 47);
  EXPECT_EQ(fixture->SecureServerRename("Mine"), 47);
  EXPECT_EQ(fixture->ServerSetProperty("DBMS"), 47);
  CFVDiagram* fixtureDiagram = NewDiagram("Full Diagram", fixture, kFullDiagram);
  ASSERT_EQ(fixtureDiagram->ServerOpen(0), 0) << Boxes();
  EXPECT_EQ(fixtureDiagram->SecureServerDelete(), 47);
  EXPECT_EQ(fixture->SecureServerDelete(), 47);
  // The boxes have piled up since the first refusal, so one text is searched for all six messages.
  // The line break at the end makes sure that the object's name ends there.
  EXPECT_THAT(Boxes(), HasSubstr("You may not create Library Not Allowed\n"));
  EXPECT_THAT(Boxes(), HasSubstr("You may not create Diagram Not Allowed\n"));
  EXPECT_THAT(Boxes(), HasSubstr("You may not rename Library Fixture Library\n"));
  EXPECT_THAT(Boxes(), HasSubstr("You may not change Library Fixture Library\n"));
  EXPECT_THAT(Boxes(), HasSubstr("You may not delete Diagram Full Diagram\n"));
  EXPECT_THAT(Boxes(), HasSubstr("You may not delete Library Fixture Library\n"));
  // Past the question, every procedure refuses the user itself.
  int32_t id = 0;
  char name[] = "Not Allowed";
  // The name is passed with 11 bytes, the length of "Not Allowed" without its terminator. The id
  // is marked as output, and the server would put the new library's id there.
  EXPECT_EQ(CFVObject::ServerCall("nrv_library_create", nullptr, 2, NRV_PARAM_TEXT, name, 11,
                                  NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &id, 4),
            19);
  EXPECT_EQ(newDiagram->ServerCreate(), 19);
  EXPECT_EQ(fixture->ServerRename("Mine"), 19);
  ui.boxes.clear();
  // SetParent changes the client's object, and ServerSetChild sends the link. The boxes were
  // cleared just before, so the message checked next belongs to this call.
  fixtureDiagram->SetParent(9050, 2);
  EXPECT_EQ(fixtureDiagram->ServerSetChild(), 19);
  EXPECT_THAT(Boxes(), HasSubstr("is not allowed the action Modify on class Diagram"));
  int32_t access = fixture->GetAccessId(), libraryId = kLibrary;
  int16_t dbmsProperty = 80, dbms = 1;
  // Four parameters: the access, the object, the property and its new value. The library's open
  // access is valid here, so the refusal comes from the missing permission.
  EXPECT_EQ(CFVObject::ServerCall("nrv_object_num_prop_update", nullptr, 4, NRV_PARAM_NUMBER, &access, 4,
                                  NRV_PARAM_NUMBER, &libraryId, 4, NRV_PARAM_NUMBER, &dbmsProperty, 2, NRV_PARAM_NUMBER,
                                  &dbms, 2),
            19);
  EXPECT_THAT(Boxes(), HasSubstr("is not allowed the action"));
  ASSERT_EQ(fixtureDiagram->ServerOpen(0), 0) << Boxes();
  EXPECT_EQ(fixtureDiagram->ServerDelete(), 19);
  EXPECT_EQ(fixture->ServerDelete(), 19);
  // One comparison covers all the refused calls above, those of the client as well as the direct
  // ones. The name is looked for separately, so a created row is reported plainly.
  EXPECT_EQ(One(kDigest), before);
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Not Allowed'"), "0");
}

// Access ids are plain numbers that another connection can pass as well. The server has to tie
// them to the session that opened them, and the two error states mark the two refusals: 20001
// without a session, 20002 with a session but another's access.
TEST_F(ContainersPg, AnotherConnectionPassingTheOwnersAccessIsRefused) {
  ASSERT_EQ(library->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  CFVDiagram* diagram = NewDiagram("Full Diagram", library, kFullDiagram);
  ASSERT_EQ(diagram->ServerOpen(0), 0) << Boxes();
  const std::string lib = std::to_string(library->GetAccessId());
  const std::string dia = std::to_string(diagram->GetAccessId());
  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  // Without a session nothing is created.
  EXPECT_TRUE(Refused(Query(stranger, "SELECT * FROM nrv_library_create('X', 0)"), "20001"));
  ASSERT_FALSE(Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First().empty());
  // Taken after the stranger's session has opened, so that opening it cannot count as a change.
  const std::string before = One(kDigest);
  // Each statement is paired with an access its owner could use for it, the library's or the
  // diagram's, so a wrong kind of access is not what gets it refused.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"SELECT nrv_library_delete($1)", lib},
      {"SELECT * FROM nrv_diagram_create('X', $1, 0::smallint, 0)", lib},
      {"SELECT nrv_diagram_delete($1)", dia},
      {"SELECT * FROM nrv_verify_auto_archive(9000, $1, 0)", lib},
      {"SELECT nrv_link_parent_child($1, 0, 0::smallint, 0::smallint, 4)", dia},
      {"SELECT nrv_object_num_prop_update($1, 9000, 80::smallint, 1)", lib},
      {"SELECT nrv_object_num_prop_update($1, 9100, 83::smallint, 101)", dia},
      {"SELECT nrv_object_unlock($1, 9100, 3::smallint)", lib},
  };
  for (const auto& [sql, access] : calls) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(Refused(Query(stranger, sql, {access}), "20002"));
  }
  EXPECT_EQ(One(kDigest), before);
  // The owner's access to the diagram is no access to a library.
  int32_t access = diagram->GetAccessId(), id = 0;
  int16_t plain = 0;
  char name[] = "X";
  // This call comes from the owner's own client, so session and login are right and the class of
  // the accessed object is the only thing that does not fit. The id holds 0 going in, which asks
  // for a new one.
  EXPECT_EQ(CFVObject::ServerCall("nrv_diagram_create", nullptr, 4, NRV_PARAM_TEXT, name, 1, NRV_PARAM_NUMBER, &access,
                                  4, NRV_PARAM_NUMBER, &plain, 2, NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &id, 4),
            19);
  EXPECT_THAT(Boxes(), HasSubstr("is not an access to a library"));
  EXPECT_EQ(One(kDigest), before);
}

// An id passed to a create is honoured once, and only if this session reserved it. Otherwise the
// create still succeeds, with an id the server picks.
TEST_F(ContainersPg, CreatesTakeAnIdTheSessionReservedAndAnyOtherGetsANewOne) {
  // The owner's plain connection, with a session of its own and an access to the fixture library.
  const std::string session = One("SELECT p_session_id FROM nrv_repository_open(0)");
  const std::string access = One("SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 2, 0)", {session});
  // Two ids are reserved in one call. PostgreSQL arrays start at 1, so this is the first, and the
  // second is taken as the next number.
  const std::string reserved = One("SELECT p_ids[1] FROM nrv_object_get_id(2)");
  const std::string second = std::to_string(std::stoul(reserved) + 1);
  EXPECT_EQ(One("SELECT p_library_id FROM nrv_library_create('Reserved', $1)", {reserved}), reserved);
  // The diagram is created under the library's access and uses up the second reservation.
  EXPECT_EQ(One("SELECT p_diagram_id FROM nrv_diagram_create('Reserved', $1, 0::smallint, $2)", {access, second}),
            second);
  // A used id, or one the session did not reserve, is not taken.
  for (const std::string& id : {reserved, std::string("5")}) {
    SCOPED_TRACE(id);
    // The id is part of the name because library names must be unique: the two turns would
    // otherwise collide on the name and not test the id.
    const std::string fresh = One("SELECT p_library_id FROM nrv_library_create('Fresh ' || $1, $1::integer)", {id});
    EXPECT_NE(fresh, id);
    EXPECT_GT(std::stoul(fresh), std::stoul(second));
  }
  // Using a reserved id removes its reservation, so none is left after both creates.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Id_Reservation\""), "0");
}

// The fixture's diagram 9100 is at version 4, and a link write must carry that number. The parent
// must also not be the diagram itself or anything in or below it, since the link would then close
// a loop.
TEST_F(ContainersPg, TheParentLinkNeedsTheServersVersionAndAParentOutsideTheObject) {
  ASSERT_EQ(library->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  CFVDiagram* diagram = NewDiagram("Full Diagram", library, kFullDiagram);
  ASSERT_EQ(diagram->ServerOpen(0), 0) << Boxes();
  ASSERT_EQ(diagram->GetVersion(), 4u);
  struct Case {
    const char* what;
    uint32_t parent;
    uint16_t relationship;
    // The version the client claims to have read; 3 against the server's 4 counts as stale.
    uint32_t version;
    NRVRC expected;
    // Checked for the refused cases only; the accepted one has no message.
    const char* message;
  };
  // The accepted case comes last on purpose: it changes the stored link, and the loop check after
  // the table needs diagram 9100 to hang from 9050.
  const Case cases[] = {
      {"a stale version", 9050, 2, 3, 19, "has changed since it was read"},
      {"the object itself", kFullDiagram, 2, 4, 19, "lies in or below"},
      {"an object below it", 9101, 2, 4, 19, "lies in or below"},
      {"another diagram of the library", 9050, 2, 4, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.boxes.clear();
    // Both values are set again for each case, so the stale 3 of the first does not carry over
    // into the next.
    diagram->SetParent(c.parent, c.relationship);
    diagram->SetVersion(c.version);
    EXPECT_EQ(diagram->ServerSetChild(), c.expected);
    if (c.expected != 0) {
      EXPECT_THAT(Boxes(), HasSubstr(c.message));
    }
  }
  // The version is still 4 after the accepted link, so linking a parent does not count as a change
  // of the diagram's version.
  EXPECT_EQ(One("SELECT concat_ws('|', \"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", "
                "\"Is_Snapshot\", \"Version\") FROM \"nrv_Object\" WHERE \"Object_Id\" = 9100"),
            "9050|2|0|4");
  // The diagram it hangs from now cannot hang from it.
  CFVDiagram* parent = NewDiagram("Fixture Diagram", library, 9050);
  ASSERT_EQ(parent->ServerOpen(0), 0) << Boxes();
  // Diagram 9100 now hangs from 9050, so this link would make a loop of the two. They lie in the
  // same library and not in each other, so the server must follow parent links as well as
  // containers.
  parent->SetParent(kFullDiagram, 2);
  EXPECT_EQ(parent->ServerSetChild(), 19);
  EXPECT_THAT(Boxes(), HasSubstr("lies in or below"));
}

TEST_F(ContainersPg, AnObjectOfAnOpenDiagramIsRenamedUnderAnAccessOfItsOwn) {
  ASSERT_EQ(library->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  CFVDiagram* diagram = NewDiagram("Full Diagram", library, kFullDiagram);
  ASSERT_EQ(diagram->ServerOpen(0), 0) << Boxes();
  // The object stands for the existing row 9101 and is never opened by the test. The rename has to
  // open an access of its own, and the checks below make sure that neither the access nor its lock
  // is left over.
  CFVEntity* entity = factory.CreateEntity("Customer", diagram, 9101);
  ASSERT_NE(entity, nullptr);
  ASSERT_EQ(entity->SecureServerRename("Client"), 0) << Boxes();
  EXPECT_STREQ(entity->GetName(), "Client");
  EXPECT_EQ(entity->GetAccessId(), 0);
  EXPECT_EQ(One("SELECT \"Object_Name\" FROM \"nrv_Object\" WHERE \"Object_Id\" = 9101"), "Client");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Access\" WHERE \"Object_Id\" = 9101"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Lock\" WHERE \"Object_Id\" = 9101"), "0");
  // While another session edits it, the rename's lock is refused and nothing is written.
  const std::string otherId = One("SELECT \"User_Id\" FROM \"nrv_User\" WHERE \"Login_Name\" = $1", {other.name});
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (9800, 19, 'Modelers', 1)");
  Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9800)");
  Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
      "\"Granted\") VALUES (9800, 4, 3, 12, 1)");
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (9800, " + otherId +
      ", 0)");
  PGconn* editor = Stranger();
  ASSERT_NE(editor, nullptr);
  // Stranger does not hand out its session id, so the repository is opened once more on the same
  // connection to get one.
  const std::string session = Query(editor, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  const std::string access =
      Query(editor, "SELECT p_access_id FROM nrv_object_open($1, 9101, 0, 0, 2, 0)", {session}).First();
  // Lock type 3 is the edit lock. It stays with the other session until the end of the test, and
  // the rename meets it there.
  ASSERT_TRUE(Query(editor, "SELECT nrv_object_lock($1, 0, 0, 3::smallint)", {access}).ok);
  ui.boxes.clear();
  // The result is 19 and not 47: the owner has the right to rename, and it is the other session's
  // lock that stands in the way.
  EXPECT_EQ(entity->SecureServerRename("Buyer"), 19);
  EXPECT_THAT(Boxes(), HasSubstr("is locked by " + other.name));
  EXPECT_STREQ(entity->GetName(), "Client");
  EXPECT_EQ(One("SELECT \"Object_Name\" FROM \"nrv_Object\" WHERE \"Object_Id\" = 9101"), "Client");
  EXPECT_EQ(entity->GetContext(), diagram) << "the entity stays in its diagram";
}

// An object whose parent link names a deleted object keeps no link to it: the link of a diagram
// to a deleted report definition, and that of a diagram to a deleted diagram, are reset.
TEST_F(ContainersPg, ADeletedParentLeavesNoLinkBehind) {
  const std::string session = One("SELECT p_session_id FROM nrv_repository_open(0)");
  // The library's access is passed on when the two diagrams are opened in it, as the second
  // parameter of the next two calls.
  const std::string lib = One("SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 2, 0)", {session});
  const std::string fixture = One("SELECT p_access_id FROM nrv_object_open($1, 9050, $2, 0, 2, 0)", {session, lib});
  const std::string full = One("SELECT p_access_id FROM nrv_object_open($1, 9100, $2, 0, 2, 0)", {session, lib});
  ASSERT_FALSE(full.empty());
  const std::string report = One("SELECT p_object_id FROM nrv_object_create($1, 21::smallint, 'Parent', 0, 0)", {lib});
  ASSERT_FALSE(report.empty());
  // The parameters are the access to the child, the parent's id, the relationship, the snapshot
  // flag and the child's current version, which is 1 for diagram 9050 and 4 for 9100.
  const std::string link = "SELECT nrv_link_parent_child($1, $2, 2::smallint, 0::smallint, $3)";
  ASSERT_TRUE(Query(own, link, {fixture, report, "1"}).ok);
  ASSERT_TRUE(Query(own, link, {full, "9050", "4"}).ok);
  const std::string links = "SELECT string_agg(concat_ws(':', \"Object_Id\", \"Parent_Container_Occurrence\", "
                            "\"Parent_Container_Relationship\"), ' ' ORDER BY \"Object_Id\") FROM \"nrv_Object\" "
                            "WHERE \"Object_Id\" IN (9050, 9100)";
  // The links form a chain: 9100 hangs from 9050, which hangs from the report. Deleting from the
  // far end shows that each delete resets just the links that name the deleted object.
  ASSERT_EQ(One(links), "9050:" + report + ":2 9100:9050:2");

  ASSERT_TRUE(Query(own, "SELECT nrv_object_delete($1, $2)", {lib, report}).ok);
  // The report's delete clears the link of 9050. The link of 9100 names 9050, which still exists,
  // and stays.
  EXPECT_EQ(One(links), "9050:0:0 9100:9050:2");
  ASSERT_TRUE(Query(own, "SELECT nrv_diagram_delete($1)", {fixture}).ok);
  // The row of 9050 is gone and so is its part of the text; 9100 remains, with both link columns
  // back at 0.
  EXPECT_EQ(One(links), "9100:0:0");
}

// The answer of a statement sent with PQsendQuery, once it has come.
Answer Collect(PGconn* c) {
  // PQgetResult must be called until it gives null before the connection takes another command.
  // Should several results come, the last one decides the answer.
  Answer a;
  while (PGresult* r = PQgetResult(c)) {
    const ExecStatusType status = PQresultStatus(r);
    a.ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    if (!a.ok) {
      // Either field can be null when the server sent none, and a std::string must not be built
      // from null. The texts belong to the result, so they are copied before PQclear frees it.
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
      a.state = state != nullptr ? state : "";
      a.detail = detail != nullptr ? detail : "";
      a.message = PQresultErrorMessage(r);
    }
    PQclear(r);
  }
  return a;
}

// A create into a container and the container's delete, in two sessions at once: the delete
// waits for a create that came first and takes its object too (the container's own writes and
// locks need not wait); a create that comes while the delete runs waits for it and is refused
// once the container is gone.
TEST_F(ContainersPg, ACreateIntoAContainerAndItsDeleteDoNotCross) {
  // Two empty libraries, one for each order of events, because each half ends with its library
  // deleted.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
      "(9400, 2, 'First', 1), (9410, 2, 'Second', 1)");
  Sql("INSERT INTO \"nrv_Library\" (\"Library_Id\", \"Default_DBMS_Id\") VALUES (9400, 2), (9410, 2)");
  const std::string deleter = One("SELECT p_session_id FROM nrv_repository_open(0)");
  const std::string creator = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(creator.empty());
  // The process ids let one connection ask PostgreSQL whether the other is waiting for a lock.
  const std::string deleterPid = One("SELECT pg_backend_pid()");
  const std::string creatorPid = Query(writer, "SELECT pg_backend_pid()").First();
  // Looks up to 500 times with 10 ms between, so it gives up after about five seconds. It has to
  // poll because a statement that was just sent may not have reached its lock yet. The watcher
  // must be the other connection: one with a statement still running cannot take a query.
  auto blocked = [&](PGconn* watcher, const std::string& pid) {
    for (int i = 0; i < 500; ++i) {
      if (Query(watcher, "SELECT cardinality(pg_blocking_pids($1::integer)) > 0", {pid}).First() == "t") return true;
      Query(watcher, "SELECT pg_sleep(0.01)");
    }
    return false;
  };
  const std::string open = "SELECT p_access_id FROM nrv_object_open($1, $2, 0, 0, 2, 0)";
  const std::string contents = "SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1 OR \"Container_Id\" = $1";

  // The create comes first and commits while the delete waits.
  {
    const std::string created = Query(writer, open, {creator, "9400"}).First();
    const std::string deleting = One(open, {deleter, "9400"});
    // The open transaction keeps the locks of the create until the COMMIT. Without it the create
    // would be finished at once and the delete would have nothing to wait for.
    ASSERT_TRUE(Query(writer, "BEGIN").ok);
    const std::string diagram =
        Query(writer, "SELECT p_diagram_id FROM nrv_diagram_create('Late', $1, 0::smallint, 0)", {created}).First();
    ASSERT_FALSE(diagram.empty());
    // The create leaves a lock on the new diagram. It has to go, because a library is not deleted
    // while another session holds a lock on one of its diagrams.
    ASSERT_TRUE(Query(writer, "SELECT nrv_object_unlock($1, $2, 3)", {created, diagram}).ok);
    // Meanwhile the library's own writes and locks go on.
    ASSERT_TRUE(Query(own, "SET lock_timeout = '5s'").ok);
    // The timeout set just before turns an unwanted wait into an error after five seconds. Without
    // it this statement would hang, since the COMMIT that ends the wait comes later in this same
    // thread.
    for (const std::string& sql :
         {std::string("SELECT nrv_object_num_prop_update($1, 9400, (SELECT \"Property_Id\" FROM \"nrv_Property\" "
                      "WHERE \"Class_Id\" = 2 AND \"Property_Name\" = 'DBMS'), 2)"),
          std::string("SELECT nrv_object_lock($1, 0, 0, 2::smallint)"),
          std::string("SELECT nrv_object_unlock($1, 0, 2::smallint)")}) {
      const Answer a = Query(own, sql, {deleting});
      EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    }
    // The delete that follows is meant to wait, so it must run without the limit.
    ASSERT_TRUE(Query(own, "RESET lock_timeout").ok);
    // Sent without waiting for the answer: a blocking call would never return, because the
    // transaction it waits for is committed by this thread a few lines below.
    ASSERT_EQ(PQsendQuery(own, ("SELECT nrv_library_delete(" + deleting + ")").c_str()), 1);
    EXPECT_TRUE(blocked(writer, deleterPid)) << "the delete waits for the create";
    ASSERT_TRUE(Query(writer, "COMMIT").ok);
    const Answer deleted = Collect(own);
    EXPECT_TRUE(deleted.ok) << deleted.message;
    EXPECT_EQ(One(contents, {"9400"}), "0") << "the new diagram went with its library";
    // Asked by the diagram's own id as well, which would also find a row that had lost its
    // container.
    EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {diagram}), "0");
  }
  // The delete comes first; the create waits, then finds no library.
  {
    const std::string created = Query(writer, open, {creator, "9410"}).First();
    const std::string deleting = One(open, {deleter, "9410"});
    // The roles change: now the delete stays uncommitted and holds the library while the create is
    // sent on the other connection.
    ASSERT_TRUE(Query(own, "BEGIN").ok);
    ASSERT_TRUE(Query(own, "SELECT nrv_library_delete($1)", {deleting}).ok);
    // PQsendQuery takes no parameters, so the access id is written into the statement's text.
    ASSERT_EQ(PQsendQuery(writer, ("SELECT * FROM nrv_diagram_create('Late', " + created + ", 0::smallint, 0)").c_str()),
              1);
    EXPECT_TRUE(blocked(own, creatorPid)) << "the create waits for the delete";
    ASSERT_TRUE(Query(own, "COMMIT").ok);
    // The access was valid when the create was sent. After its wait the create must look again,
    // and it finds the library gone instead of adding a diagram to nothing.
    EXPECT_TRUE(Refused(Collect(writer), "20003"));
    EXPECT_EQ(One(contents, {"9410"}), "0");
  }
}

// The parent link is written by a user who may change the object itself: a right to change
// objects of another class is not enough.
TEST_F(ContainersPg, TheParentLinkNeedsTheRightToChangeTheObject) {
  const std::string otherId = One("SELECT \"User_Id\" FROM \"nrv_User\" WHERE \"Login_Name\" = $1", {other.name});
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (9800, 19, 'Modelers', 1)");
  Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9800)");
  // "Modify" on entities, seen from a diagram.
  Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
      "\"Granted\") VALUES (9800, 4, 3, 12, 1)");
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (9800, " + otherId +
      ", 0)");
  PGconn* editor = Stranger();
  ASSERT_NE(editor, nullptr);
  const std::string session = Query(editor, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  const std::string lib = Query(editor, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 2, 0)", {session}).First();
  const std::string diagram =
      Query(editor, "SELECT p_access_id FROM nrv_object_open($1, 9050, $2, 0, 2, 0)", {session, lib}).First();
  // Opening the library and the diagram needs no right to change them, so the refusal below comes
  // from the link alone.
  ASSERT_FALSE(diagram.empty());
  const std::string link = "SELECT nrv_link_parent_child($1, 9100, 2::smallint, 0::smallint, 1)";
  const std::string row = "SELECT concat_ws('|', \"Parent_Container_Occurrence\", \"Parent_Container_Relationship\") "
                          "FROM \"nrv_Object\" WHERE \"Object_Id\" = 9050";
  // The profile covers target class 4 in context class 3, while the object to be changed is a
  // diagram, class 3. A check that asked for just any right to modify would let this pass.
  EXPECT_TRUE(Refused(Query(editor, link, {diagram}), "20007"));
  EXPECT_EQ(One(row), "0|0");
  // "Set Property" on diagrams is a change of the diagram.
  Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
      "\"Granted\") VALUES (9800, 3, 2, 6, 1)");
  // The same session and access succeed as soon as the permission row is there, so the server
  // looks rights up at the call and not when the session opens.
  const Answer linked = Query(editor, link, {diagram});
  EXPECT_TRUE(linked.ok) << linked.message;
  EXPECT_EQ(One(row), "9100|2");
}

// While another session holds an edit lock on a diagram of a library, the library's delete is
// refused and nothing of the library goes.
TEST_F(ContainersPg, ALibraryWithADiagramAnotherSessionEditsIsNotDeleted) {
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  const std::string lib = Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 2, 0)", {session}).First();
  const std::string diagram =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9050, $2, 0, 2, 0)", {session, lib}).First();
  ASSERT_FALSE(diagram.empty());
  ASSERT_TRUE(Query(writer, "SELECT nrv_object_lock($1, 0, 0, 3::smallint)", {diagram}).ok);
  // The library's whole tree is listed beforehand, so the comparison after the refusal notices a
  // single missing object at any depth.
  const std::string ids = Ids(kLibrary);
  const std::string texts = "SELECT count(*) FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" IN (" + ids + ")";
  // The texts are counted separately because a delete could remove them while the object rows
  // stay.
  const std::string textsBefore = One(texts);
  ASSERT_EQ(library->Open(NRV_OPEN_SERVER_ONLY), 0) << Boxes();
  ui.boxes.clear();
  // The lock is on a diagram and not on the library itself, so the delete has to look through the
  // contents before it removes anything.
  EXPECT_EQ(library->SecureServerDelete(), 19);
  EXPECT_THAT(Boxes(), HasSubstr("is locked by"));
  EXPECT_EQ(Ids(kLibrary), ids);
  // The refused delete must also leave the other session's lock in place, as that session is still
  // editing.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Lock\" WHERE \"Object_Id\" = 9050 AND \"Session_Id\" = $1", {session}),
            "1");
  EXPECT_EQ(One(texts), textsBefore);
}

}  // namespace
