// Subject areas and stored displays on a real repository: the owner's client creates an edit
// subject area with three saved members (the subject area, "Display1" holding the diagram's
// copied features, three member rows), and a subject area of the diagram with a stored display,
// removes a member and deletes both; another session passing the owner's access id is refused and
// changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_model_fixture.h"
#include "pg_sql.h"
#include "test_env.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"

using ::testing::ElementsAre;

namespace {

using Answer = zovev_test::PgAnswer;

// Runs subject area and stored display operations through client objects and checks their effect
// with plain SQL on the tables. Seeded rows give a library, a diagram and three entities, and
// SetUp wraps the entities in client objects with the same ids. The tests then call the Server
// methods on areas and displays made from these, and One and Column read back what was stored.
// Client objects are created with id 0 when the server is to assign the id, so ServerCreate has to
// come before GetId is used in a query.
class SubjectAreasPg : public zovev_test::PgModelTest {
 protected:
  const char* RepositoryName() const override { return "sarepo"; }
  // Container ids build the chain 1, 500 (library), 501 (diagram), then 502 to 504 (entities).
  // Only 502 and 503 get a feature, both with Stored_Display_Id 0, so a display copied from the
  // diagram holds two rows and none for 504.
  std::vector<std::string> SeedRows() const override {
    return {
        "INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Twin_Id\") "
            "VALUES (500, 2, 'L', 1, 0), (501, 3, 'D', 500, 0), (502, 4, 'E1', 501, 0), (503, 4, 'E2', 501, 0), "
            "(504, 4, 'E3', 501, 0)",
        "INSERT INTO \"nrv_Entity\" (\"Entity_Id\") VALUES (502), (503), (504)",
        "INSERT INTO \"nrv_Object_Feature\" (\"Object_Id\", \"Feature_Id\", \"Property_Id\", "
            "\"Stored_Display_Id\", \"String_Value\", \"Int_Value\") VALUES (502, 4, 0, 0, '1,2,30,40', NULL), "
            "(503, 2, 0, 0, NULL, 255)"
    };
  }
  void SetUp() override {
    PgModelTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The base set-up must have finished, since the entities are created inside its diagram. The
    // names follow the seeded rows: 502 - 501 gives E1, 504 - 501 gives E3.
    for (uint32_t id : {502u, 503u, 504u})
      entities.push_back(factory.CreateEntity(("E" + std::to_string(id - 501)).c_str(), diagram, id));
  }
  // A failed query is reported with its text but does not stop the test.
  std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(own, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    return a.First();
  }
  // Takes the first cell of each row in the order the server sends them, so queries compared with
  // ElementsAre need an ORDER BY.
  std::vector<std::string> Column(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(own, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    std::vector<std::string> out;
    for (const auto& row : a.rows) out.push_back(row.at(0));
    return out;
  }

  // In id order: index 0 is 502, 1 is 503 and 2 is 504.
  std::vector<CFVEntity*> entities;
};

TEST_F(SubjectAreasPg, EditSubjectAreaWithThreeMembersAndADisplayCopyAnotherSessionCannotEnrol) {
  CFVEditSubjectArea* area = factory.CreateEditSubjectArea("SALES", nullptr, 0);
  ASSERT_NE(area, nullptr);
  // The area is created without a container, so the parent diagram is what ties it to 501, the
  // Container_Id expected in its row below.
  area->SetParentDiagram(diagram);
  // Members are added before ServerCreate, which stores them along with the area; no separate call
  // enrols them.
  for (CFVEntity* e : entities) area->AddMember(e);
  ASSERT_EQ(area->ServerCreate(), 0) << Boxes();
  const std::string id = std::to_string(area->GetId());
  ASSERT_GE(area->GetId(), 1000u);
  EXPECT_EQ(area->GetContext(), nullptr);
  // The join gives a row only if the area is in both the object table and the subject area table.
  EXPECT_EQ(One("SELECT concat_ws('|', \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Version\") "
                "FROM \"nrv_Object\" o JOIN \"nrv_Subject_Area\" s ON s.\"Subject_Area_Id\" = o.\"Object_Id\" "
                "WHERE o.\"Object_Id\" = $1",
                {id}),
            "17|SALES|501|1");
  // The test never creates this display: creating the area made it.
  CFVStoredDisplay* display = area->GetCurrentStoredDisplay();
  ASSERT_NE(display, nullptr);
  const std::string displayId = std::to_string(display->GetId());
  // The display's container is the diagram 501, not the area; it refers to its area through
  // Subject_Area_Id.
  EXPECT_EQ(One("SELECT concat_ws('|', o.\"Class_Id\", o.\"Object_Name\", o.\"Container_Id\", d.\"Subject_Area_Id\") "
                "FROM \"nrv_Object\" o JOIN \"nrv_Stored_Display\" d ON d.\"Stored_Display_Id\" = o.\"Object_Id\" "
                "WHERE o.\"Object_Id\" = $1",
                {displayId}),
            "18|Display1|501|" + id);
  // concat_ws leaves out nulls, so each null is turned into '-' to keep its place. Otherwise 503
  // would read 503|2|255 and not show which value column holds 255.
  EXPECT_THAT(Column("SELECT concat_ws('|', \"Object_Id\", \"Feature_Id\", coalesce(\"String_Value\", '-'), "
                     "coalesce(\"Int_Value\"::text, '-')) FROM \"nrv_Object_Feature\" WHERE \"Stored_Display_Id\" = $1 "
                     "ORDER BY 1",
                     {displayId}),
              ElementsAre("502|4|1,2,30,40|-", "503|2|-|255"));
  // Sorting is on the text form, which matches numeric order here because the member ids all have
  // three digits.
  const std::string members =
      "SELECT \"Member_Id\"::text FROM \"nrv_Subject_Area_Member\" WHERE \"Subject_Area_Id\" = $1 ORDER BY 1";
  EXPECT_THAT(Column(members, {id}), ElementsAre("502", "503", "504"));

  // Enrolling again keeps one row.
  CFVObject* swapBack = area->GetContext();
  EXPECT_EQ(swapBack, nullptr);
  // A second client object for the same stored area, this time contained in the diagram.
  CFVSubjectArea* inDiagram = factory.CreateSubjectArea("SALES", diagram, area->GetId());
  EXPECT_EQ(inDiagram->ServerAddMember(entities[0]), 0) << Boxes();
  EXPECT_THAT(Column(members, {id}), ElementsAre("502", "503", "504"));

  // Another user's session passing the owner's access id is refused and changes nothing.
  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  // The stranger opens the repository first, so it has a session id of its own when the calls
  // below are refused.
  ASSERT_FALSE(Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First().empty());
  const std::string access = std::to_string(diagram->GetAccessId());
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_subject_area_enroll($1, $2, 502, 0)", {access, id}), "20002"));
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_subject_area_remove($1, $2, 502)", {access, id}), "20002"));
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_stored_display_copy($1, $2, $3)", {access, id, displayId}),
                      "20002"));
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_subject_area_delete($1, $2, 1)", {access, id}), "20002"));
  EXPECT_THAT(Column(members, {id}), ElementsAre("502", "503", "504"));

  // The owner cannot enrol an object of another container.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (510, 3, 'D2', 500), (511, 4, 'ELSEWHERE', 510)");
  // The client object is placed in the diagram although its row sits in 510, so the mismatch shows
  // only in the stored container.
  CFVEntity* elsewhere = factory.CreateEntity("ELSEWHERE", diagram, 511);
  EXPECT_EQ(inDiagram->ServerAddMember(elsewhere), 19);
  EXPECT_THAT(Column(members, {id}), ElementsAre("502", "503", "504"));

  // Deleting it takes the display, its features and the members along.
  ASSERT_EQ(area->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" IN ($1, $2)", {id, displayId}), "0");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object_Feature\" WHERE \"Stored_Display_Id\" = $1", {displayId}), "0");
  // The diagram's own two features, stored under display 0, must outlive the copies.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object_Feature\" WHERE \"Stored_Display_Id\" = 0"), "2");
  EXPECT_TRUE(Column(members, {id}).empty());
  area->Drop();
}

TEST_F(SubjectAreasPg, SubjectAreaAndStoredDisplayCreatedRemovedAndDeleted) {
  CFVSubjectArea* area = factory.CreateSubjectArea("ORDERS", diagram, 0);
  // The middle entity is left out, so the stored members show that just the added ones are
  // written.
  area->AddMember(entities[0]);
  area->AddMember(entities[2]);
  ASSERT_EQ(area->ServerCreate(), 0) << Boxes();
  const std::string id = std::to_string(area->GetId());
  CFVStoredDisplay* display = factory.CreateStoredDisplay("Layout", area, 0);
  ASSERT_EQ(display->ServerCreate(), 0) << Boxes();
  const std::string displayId = std::to_string(display->GetId());
  EXPECT_EQ(display->GetVersion(), 1u);
  const std::string members =
      "SELECT \"Member_Id\"::text FROM \"nrv_Subject_Area_Member\" WHERE \"Subject_Area_Id\" = $1 ORDER BY 1";
  EXPECT_THAT(Column(members, {id}), ElementsAre("502", "504"));
  ASSERT_EQ(area->ServerRemoveMember(entities[0]), 0) << Boxes();
  EXPECT_THAT(Column(members, {id}), ElementsAre("504"));
  // The display is deleted on its own first, while its area still exists.
  ASSERT_EQ(display->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Stored_Display\" WHERE \"Stored_Display_Id\" = $1", {displayId}), "0");
  ASSERT_EQ(area->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object\" WHERE \"Class_Id\" IN (17, 18)"), "0");
}

TEST_F(SubjectAreasPg, EditSubjectAreaPermissionsComeFromTheParentDiagramElseItsParentObject) {
  CFVEditSubjectArea* area = factory.CreateEditSubjectArea("SALES", nullptr, 0);
  area->SetParentDiagram(diagram);
  ASSERT_EQ(area->ServerCreate(), 0) << Boxes();
  // The id is pasted into the assignment statements below, so it must not be empty.
  const std::string user = One("SELECT \"User_Id\"::text FROM \"nrv_User\" WHERE \"Login_Name\" = session_user");
  ASSERT_FALSE(user.empty());
  // Two profiles: two rows assigned on the diagram, one on the library above it.
  struct Profile {
    int id;
    int object;
    std::vector<std::string> rows;  // target, context, action, granted
  };
  // Both profiles have a row for action 6, granted on the diagram and denied on the library, so
  // the value loaded tells which object's rows were used.
  for (const Profile& p : {Profile{900, kDiagram, {"4, 3, 6, 1", "4, 3, 3, 0"}}, Profile{901, kLibrary, {"4, 2, 6, 0"}}}) {
    const std::string id = std::to_string(p.id);
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES (" + id +
        ", 19, 'P" + id + "', 1)");
    Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (" + id + ")");
    for (const std::string& r : p.rows)
      Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
          "\"Granted\") VALUES (" + id + ", " + r + ")");
    Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (" + id + ", " +
        user + ", " + std::to_string(p.object) + ")");
  }
  // Fetches the row set anew at each call, so it shows the latest load, as action:granted. A zero
  // handle means no rows and gives an empty list.
  auto actions = [&] {
    std::vector<std::string> out;
    const RTM_HANDLE rows = area->GetPermissions();
    if (rows == 0) return out;
    const int action = RtmGetColumnIndex(rows, "ActionId");
    const int granted = RtmGetColumnIndex(rows, "Granted");
    for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row))
      out.push_back(std::to_string(RtmGetValue(action, row).lValue) + ":" +
                    std::to_string(RtmGetValue(granted, row).lValue));
    return out;
  };
  ASSERT_EQ(area->LoadPermissions(), 0) << Boxes();
  // Action 3 comes before 6 although 6 was inserted first.
  EXPECT_THAT(actions(), ElementsAre("3:0", "6:1")) << "the diagram's rows; the library's are not read";
  EXPECT_EQ(area->HasProfile(), 1);

  // Only the assignment goes; profile 900 and its permission rows stay. The load must be repeated
  // to pick up the change.
  Sql("DELETE FROM \"nrv_Profile_Assignment\" WHERE \"Profile_Id\" = 900");
  ASSERT_EQ(area->LoadPermissions(), 0) << Boxes();
  EXPECT_THAT(actions(), ElementsAre("6:0")) << "the diagram's parent object";
  EXPECT_EQ(area->HasPermission(CFVRepository::m_nDoSetProperty, nullptr), 0);

  // With no assignment left on either object the load still succeeds, but leaves no row set and no
  // profile.
  Sql("DELETE FROM \"nrv_Profile_Assignment\" WHERE \"Profile_Id\" = 901");
  ASSERT_EQ(area->LoadPermissions(), 0) << Boxes();
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(area->GetPermissions(), 0);
  EXPECT_EQ(area->HasProfile(), 0);
  area->Drop();
}

}  // namespace
