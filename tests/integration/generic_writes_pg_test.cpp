// The generic writers on a real repository: an entity's name, long texts, features and a table's
// physical properties written, set and cleared, then reopened through the loaders with equal
// values; profile assignments and the default profile read back; report definitions created and
// deleted through the base writers; the ids a create takes; and the refusals of another
// connection passing the first's access and of a user without the permission, which change
// nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_library_fixture.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/text_block.h"
#include "zovev/user.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Answer = zovev_test::PgAnswer;

constexpr uint32_t kOrder = 9102, kOrders = 9151;  // an entity and its table in the full diagram
constexpr uint16_t kNote = 3;                       // a text property of every class
constexpr uint16_t kFont = 1, kColor1 = 2;
constexpr uint32_t kEditors = 9301, kReaders = 9302;  // profiles the test seeds

class GenericWritesPg : public zovev_test::PgLibraryTest {
 protected:
  // The profile assignments are the test's own, the default one too.
  bool BuiltInProfiles() const override { return false; }
  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(library->Open(0), 0) << Boxes();
  }
  void TearDown() override {
    for (CFVDiagram* d : {fresh, full})
      if (d != nullptr) {
        if (d->IsOpen()) d->Close(0);
        d->Drop();
      }
    fresh = full = nullptr;
    PgLibraryTest::TearDown();
  }
  // The full diagram of the fixture, opened.
  CFVDiagram* OpenFull() {
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(kFullDiagram, library, made, nullptr), 0) << Boxes();
    auto* out = dynamic_cast<CFVDiagram*>(made);
    if (out == nullptr) {
      ADD_FAILURE() << "object " << kFullDiagram << " is not a diagram";
      return nullptr;
    }
    EXPECT_EQ(out->Open(0), 0) << Boxes();
    return out;
  }
  // The object of an id in a diagram's walk or in the walks of its objects.
  static CFVObject* Find(CFVDiagram* in, uint32_t id) {
    std::set<CFVObject*> seen;
    std::vector<CFVObject*> open = {in};
    while (!open.empty()) {
      CFVObject* at = open.back();
      open.pop_back();
      if (!seen.insert(at).second) continue;
      if (at != in && at->GetId() == id) return at;
      if (CFVIterator* iterator = at->GetIterator(0)) {
        for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) open.push_back(o);
        delete iterator;
      }
    }
    return nullptr;
  }
  static std::string Text(CFVObject* o, uint16_t property) {
    const char* text = nullptr;
    return o->GetTextProp(property, NRV_DT_TEXTPTR, sizeof text, &text) && text != nullptr ? text : "(none)";
  }
  static std::vector<std::string> Values(CFVObject* o, uint16_t property) {
    std::vector<std::string> out;
    const int i = o->FindPhysicalProp(property);
    for (int j = 0; i >= 0 && j < o->GetPhysicalPropValueCount(i); ++j) {
      const RTM_VAL v = o->GetPhysicalPropValue(i, j);
      out.push_back(o->GetPhysicalPropType(i, j) == PHYSPROP_TYPE_STRING ? std::string(v.pszValue)
                                                                         : std::to_string(v.lValue));
    }
    return out;
  }
  std::string Scalar(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(own, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    return a.First();
  }
  // The (profile, user) pairs of an object's assignments as the loader reads them.
  static std::vector<std::string> Assignments(CFVObject* o) {
    std::vector<std::string> out;
    if (o->RetrieveProfileAssignments() != 0) return {"(failed)"};
    const RTM_HANDLE rows = o->GetProfileAssignments();
    if (rows == 0) return out;
    const int profile = RtmGetColumnIndex(rows, "ProfileId"), user = RtmGetColumnIndex(rows, "UserId");
    for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row))
      out.push_back(std::to_string(RtmGetValue(profile, row).lValue) + "/" + std::to_string(RtmGetValue(user, row).lValue));
    return out;
  }
  void SeedProfiles() {
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
        "(9301, 19, 'Editors', 1), (9302, 19, 'Readers', 1)");
    Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9301), (9302)");
  }
  std::string OtherUserId() {
    return Scalar("SELECT \"User_Id\" FROM \"nrv_User\" WHERE \"Login_Name\" = $1", {other.name});
  }

  CFVDiagram* full = nullptr;
  CFVDiagram* fresh = nullptr;
};

TEST_F(GenericWritesPg, StoresComeBackEqualThroughTheLoaders) {
  full = OpenFull();
  ASSERT_NE(full, nullptr);
  CFVObject* order = Find(full, kOrder);
  CFVObject* orders = Find(full, kOrders);
  ASSERT_NE(order, nullptr);
  ASSERT_NE(orders, nullptr);

  // The name; a 600-character text in three chunks; one of 250 leading blanks.
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += static_cast<char>('a' + i % 26);
  const std::string blank_led = std::string(250, ' ') + "after the blanks";
  order->SetName("Purchase");
  ASSERT_EQ(order->ServerSetProperty("Name"), 0) << Boxes();
  order->SetTextProp(kDefinitionProp, NRV_DT_TEXTPTR, 0, long_text.c_str());
  ASSERT_EQ(order->ServerSetProperty("Definition"), 0) << Boxes();
  order->SetTextProp(kNote, NRV_DT_TEXTPTR, 0, blank_led.c_str());
  ASSERT_EQ(order->ServerSetTextProp(kNote), 0) << Boxes();
  EXPECT_EQ(Scalar("SELECT string_agg(length(\"Value\")::text, ',' ORDER BY \"Sequence_Number\") FROM "
                   "\"nrv_Object_Text_Value\" WHERE \"Object_Id\" = 9102 AND \"Property_Id\" = 2"),
            "250,250,100");

  // A feature set, the fixture's font cleared.
  ASSERT_GE(order->FindFeature(kFont, 1, nullptr), 0) << "the fixture gives Order a font";
  ASSERT_GE(order->SetFeature(kColor1, 0, nullptr, "White", 0), 0);
  ASSERT_EQ(order->ServerSetFeature(kColor1, 0, nullptr), 0) << Boxes();
  ASSERT_EQ(order->ServerClearFeature(kFont, 1, nullptr), 0) << Boxes();

  // A physical property of three values (one of them 250 blanks and more, one long), and one
  // set and then cleared.
  ASSERT_EQ(orders->SetPhysicalProp(kOwnerProp, "dbo", -1), 0);
  ASSERT_EQ(orders->SetPhysicalProp(kOwnerProp, blank_led.c_str(), -1), 0);
  ASSERT_EQ(orders->SetPhysicalProp(kOwnerProp, long_text.c_str(), -1), 0);
  ASSERT_EQ(orders->ServerSetPhysicalProp(kOwnerProp, -1), 0) << Boxes();
  ASSERT_EQ(orders->SetPhysicalProp(kFillFactorProp, 80, -1), 0);
  ASSERT_EQ(orders->ServerSetPhysicalProp(kFillFactorProp, -1), 0) << Boxes();
  ASSERT_EQ(orders->ServerClearPhysicalProp(kFillFactorProp), 0) << Boxes();
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"nrv_Object_Physical_Property\" WHERE \"Object_Id\" = 9151 "
                   "AND \"Physical_Property_Id\" = 1"),
            "0");

  fresh = OpenFull();
  ASSERT_NE(fresh, nullptr);
  CFVObject* order2 = Find(fresh, kOrder);
  CFVObject* orders2 = Find(fresh, kOrders);
  ASSERT_NE(order2, nullptr);
  ASSERT_NE(orders2, nullptr);
  EXPECT_STREQ(order2->GetName(), "Purchase");
  EXPECT_EQ(Text(order2, kDefinitionProp), long_text);
  EXPECT_EQ(Text(order2, kNote), blank_led) << "the blanks come back whole";
  EXPECT_EQ(order2->CompareTextProps(order), NRVCOMP_IDENTICAL);
  EXPECT_EQ(order2->CompareFeature(order, kColor1, 0, nullptr), NRVCOMP_IDENTICAL);
  EXPECT_GE(order2->FindFeature(kColor1, 0, nullptr), 0);
  EXPECT_LT(order2->FindFeature(kFont, 1, nullptr), 0) << "the cleared font stays cleared";
  EXPECT_THAT(Values(orders2, kOwnerProp), ElementsAre("dbo", blank_led, long_text));
  EXPECT_EQ(orders2->ComparePhysicalProp(orders, kOwnerProp), NRVCOMP_IDENTICAL);
  EXPECT_LT(orders2->FindPhysicalProp(kFillFactorProp), 0);
}

TEST_F(GenericWritesPg, ProfileAssignmentsAndTheDefaultProfileReadBack) {
  SeedProfiles();
  const std::string userId = OtherUserId();
  ASSERT_FALSE(userId.empty());
  CFVUser* user = factory.CreateUser(other.name.c_str(), repository, static_cast<uint32_t>(std::stoul(userId)));
  CFVPermProfile* editors = factory.CreatePermProfile("Editors", repository, kEditors);
  CFVPermProfile* readers = factory.CreatePermProfile("Readers", repository, kReaders);

  library->SetProfileAssignment(user->GetHandle(), editors->GetHandle());
  ASSERT_EQ(library->ServerSetProfileAssignments(), 0) << Boxes();
  // Written again with another profile, the user keeps one assignment there.
  ASSERT_EQ(library->ServerSetProfileAssignment(user->GetHandle(), readers->GetHandle()), 0) << Boxes();
  ASSERT_EQ(library->ServerSetProfileAssignment(user->GetHandle(), editors->GetHandle()), 0) << Boxes();
  ASSERT_EQ(repository->ServerSetProfileAssignment(0, readers->GetHandle()), 0) << Boxes();
  EXPECT_THAT(Assignments(library), ElementsAre("9301/" + userId));
  EXPECT_THAT(Assignments(repository), ElementsAre("9302/0"));

  // A profile handle that names no profile writes nothing.
  EXPECT_EQ(library->ServerSetProfileAssignment(user->GetHandle(), user->GetHandle()), 2);
  EXPECT_THAT(Assignments(library), ElementsAre("9301/" + userId));
  EXPECT_THAT(Assignments(repository), ElementsAre("9302/0"));
  ASSERT_EQ(library->ServerClearProfileAssignment(user->GetHandle()), 0) << Boxes();
  EXPECT_THAT(Assignments(library), IsEmpty());
  EXPECT_THAT(Assignments(repository), ElementsAre("9302/0"));
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"nrv_Deleted\" WHERE \"Table_Name\" = 'nrv_Profile_Assignment'"), "3")
      << "the two replaced assignments and the cleared one are logged for the refreshes";
  for (CFVObject* o : {static_cast<CFVObject*>(user), static_cast<CFVObject*>(editors), static_cast<CFVObject*>(readers)})
    o->Drop();
}

TEST_F(GenericWritesPg, ReportDefinitionsCreatedAndDeletedThroughTheBaseWriters) {
  // Report definitions lie in the repository (object 1): written under an access to it.
  int32_t session = static_cast<int32_t>(repository->GetSessionId()), object = 1, container = 0, version = 0,
          access = 0;
  uint8_t mode = 1;
  constexpr int32_t kIn = NRV_PARAM_NUMBER, kInOut = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
  ASSERT_EQ(CFVObject::ServerCall("nrv_object_open", nullptr, 6, kIn, &session, 4, kIn, &object, 4, kIn, &container, 4,
                                  kInOut, &version, 4, kInOut, &mode, 1, kInOut, &access, 4),
            0)
      << Boxes();
  ASSERT_NE(access, 0);
  CFVReportDef* def = factory.CreateReportDef("Monthly", repository, 0);
  ASSERT_NE(def, nullptr);
  def->SetAccessId(access);
  ASSERT_GE(def->SetFeature(kColor1, 0, nullptr, "Black", 0), 0);
  ASSERT_EQ(def->ServerCreate(), 0) << Boxes();
  const std::string id = std::to_string(def->GetId());
  EXPECT_GE(def->GetId(), 1000u);
  EXPECT_EQ(def->GetVersion(), 1u);
  EXPECT_EQ(Scalar("SELECT concat_ws('|', \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Version\") FROM "
                   "\"nrv_Object\" WHERE \"Object_Id\" = $1",
                   {id}),
            "21|Monthly|1|1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"nrv_Object_Feature\" WHERE \"Object_Id\" = $1", {id}), "1");

  // The name is unique among the container's report definitions; a refused create writes nothing.
  CFVReportDef* twin = factory.CreateReportDef("Monthly", repository, 0);
  twin->SetAccessId(access);
  EXPECT_EQ(twin->ServerCreate(), 19);
  EXPECT_THAT(Boxes(), ::testing::HasSubstr("exists already"));
  EXPECT_EQ(twin->GetId(), 0u);
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Monthly'"), "1");

  ASSERT_EQ(def->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(Scalar("SELECT (SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1) + "
                   "(SELECT count(*) FROM \"nrv_Object_Feature\" WHERE \"Object_Id\" = $1)",
                   {id}),
            "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"nrv_Deleted\" WHERE \"Object_Id\" = $1 AND \"Table_Name\" = 'nrv_Object'",
                   {id}),
            "1");
  twin->Drop();
  def->Drop();
}

// A report definition's new name is as unique in its container as a created one's: a rename to
// another definition's name is refused and changes nothing; to its own name it writes.
TEST_F(GenericWritesPg, AReportDefinitionIsNotRenamedToATakenName) {
  const std::string session = Scalar("SELECT p_session_id FROM nrv_repository_open(0)");
  const std::string access = Scalar("SELECT p_access_id FROM nrv_object_open($1, 1, 0, 0, 1, 0)", {session});
  const std::string name = Scalar("SELECT \"Property_Id\" FROM \"nrv_Property\" WHERE \"Class_Id\" = 0 "
                                  "AND \"Property_Name\" = 'Name'");
  ASSERT_FALSE(name.empty());
  auto create = [&](const std::string& n) {
    return Scalar("SELECT p_object_id FROM nrv_object_create($1, 21::smallint, $2, 0, 0)", {access, n});
  };
  const std::string monthly = create("Monthly"), weekly = create("Weekly");
  ASSERT_FALSE(weekly.empty());
  const std::string rename = "SELECT nrv_object_string_prop_update($1, $2, $3, $4::smallint, $5)";
  EXPECT_TRUE(Refused(Query(own, rename, {session, access, weekly, name, "Monthly"}), "20008"));
  EXPECT_TRUE(Refused(Query(own, rename, {session, access, weekly, name, ""}), "20008"));
  const std::string names = "SELECT string_agg(\"Object_Name\", ',' ORDER BY \"Object_Id\") FROM \"nrv_Object\" "
                            "WHERE \"Class_Id\" = 21";
  EXPECT_EQ(Scalar(names), "Monthly,Weekly");
  for (const std::string& to : {std::string("Weekly"), std::string("Daily")}) {
    const Answer a = Query(own, rename, {session, access, weekly, name, to});
    EXPECT_TRUE(a.ok) << to << ": " << a.message;
  }
  EXPECT_EQ(Scalar(names), "Monthly,Daily");
  // The name it gave up is free again.
  EXPECT_TRUE(Query(own, rename, {session, access, monthly, name, "Weekly"}).ok);
}

// A create takes the id passed in when its session reserved it and no object uses it, else a
// new one: an id used already, another session's reservation and 0 all get new ids.
TEST_F(GenericWritesPg, CreatesTakeTheirSessionsReservedIdsOnly) {
  const std::string session = Scalar("SELECT p_session_id FROM nrv_repository_open(0)");
  const std::string access = Scalar("SELECT p_access_id FROM nrv_object_open($1, 9100, 0, 0, 1, 0)", {session});
  const std::string repoAccess = Scalar("SELECT p_access_id FROM nrv_object_open($1, 1, 0, 0, 1, 0)", {session});
  const Answer ids = Query(own, "SELECT unnest(p_ids) FROM nrv_object_get_id(2)");
  ASSERT_TRUE(ids.ok) << ids.message;
  ASSERT_EQ(ids.rows.size(), 2u);
  const std::string mine = ids.At(0, 0), second = ids.At(1, 0);

  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  ASSERT_FALSE(Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First().empty());
  const std::string theirs = Query(stranger, "SELECT unnest(p_ids) FROM nrv_object_get_id(1)").First();
  ASSERT_FALSE(theirs.empty());

  auto create = [&](const std::string& name, const std::string& id) {
    return Scalar("SELECT p_object_id FROM nrv_object_create($1, 21::smallint, $2, 0, $3)", {repoAccess, name, id});
  };
  EXPECT_EQ(create("R1", mine), mine);
  const std::string again = create("R2", mine);
  EXPECT_NE(again, mine);
  EXPECT_FALSE(again.empty());
  const std::string notMine = create("R3", theirs);
  EXPECT_NE(notMine, theirs);
  EXPECT_FALSE(notMine.empty());
  EXPECT_FALSE(create("R4", "0").empty());
  // The converted creates of subject areas and stored displays follow the same rule.
  EXPECT_EQ(Scalar("SELECT p_object_id FROM nrv_subject_area_create($1, 'Reserved Area', $2)", {access, second}),
            second);
  EXPECT_NE(Scalar("SELECT p_object_id FROM nrv_subject_area_create($1, 'Other Area', $2)", {access, theirs}), theirs);
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {theirs}), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"nrv_Id_Reservation\" WHERE \"Object_Id\" = $1", {theirs}), "1")
      << "another session's reservation stays its own";
}

// Every new procedure refuses a connection that passes another's access id (20002), a
// connection without a session where none is passed (20001), and a user without the permission
// (20007); the rows stay as they were.
TEST_F(GenericWritesPg, AnotherConnectionsAccessAndAUserWithoutThePermissionAreRefused) {
  SeedProfiles();
  const std::string userId = OtherUserId();
  const std::string session = Scalar("SELECT p_session_id FROM nrv_repository_open(0)");
  const std::string access = Scalar("SELECT p_access_id FROM nrv_object_open($1, 9100, 0, 0, 1, 0)", {session});
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES (9303, 21, "
      "'In Diagram', 9100)");
  Sql("INSERT INTO \"nrv_Object_Physical_Property\" (\"Object_Id\", \"Physical_Property_Id\", \"Int_Value\") VALUES "
      "(9151, 1, 70)");
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (9301, " + userId +
      ", 9000)");
  auto rows = [&] {
    return Query(own,
                 "SELECT (SELECT string_agg(\"Object_Id\"::text, ',' ORDER BY \"Object_Id\") FROM \"nrv_Object\" "
                 "WHERE \"Class_Id\" = 21), (SELECT count(*) FROM \"nrv_Object_Feature\" WHERE \"Object_Id\" = 9102), "
                 "(SELECT count(*) FROM \"nrv_Object_Physical_Property\" WHERE \"Object_Id\" = 9151), "
                 "(SELECT string_agg(concat_ws('/', \"Profile_Id\", \"User_Id\", \"Object_Id\"), ',') "
                 "FROM \"nrv_Profile_Assignment\")")
        .rows;
  };
  const auto before = rows();

  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  PGconn* sessionless = ConnectAs(other);
  ASSERT_NE(sessionless, nullptr);
  const std::string theirSession = Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(theirSession.empty());
  const std::string theirAccess =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, 9100, 0, 0, 1, 0)", {theirSession}).First();
  ASSERT_FALSE(theirAccess.empty());
  struct Case {
    const char* sql;
    PGconn* conn;
    std::string access;
    const char* number;
  };
  const Case cases[] = {
      {"SELECT * FROM nrv_object_create($1, 21::smallint, 'X', 0, 0)", stranger, access, "20002"},
      {"SELECT nrv_object_delete($1, 9303)", stranger, access, "20002"},
      {"SELECT nrv_object_feature_clear($1, 9102, 1::smallint, 1::smallint, 0)", stranger, access, "20002"},
      {"SELECT nrv_object_phys_prop_clear($1, 9151, 1::smallint)", stranger, access, "20002"},
      {"SELECT * FROM nrv_object_create($1, 21::smallint, 'X', 0, 0)", stranger, theirAccess, "20007"},
      {"SELECT nrv_object_delete($1, 9303)", stranger, theirAccess, "20007"},
      {"SELECT nrv_object_feature_clear($1, 9102, 1::smallint, 1::smallint, 0)", stranger, theirAccess, "20007"},
      {"SELECT nrv_object_phys_prop_clear($1, 9151, 1::smallint)", stranger, theirAccess, "20007"},
      // The class the base writers serve only.
      {"SELECT * FROM nrv_object_create($1, 4::smallint, 'X', 0, 0)", own, access, "20008"},
      {"SELECT nrv_object_delete($1, 9102)", own, access, "20008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " as " + c.number);
    EXPECT_TRUE(Refused(Query(c.conn, c.sql, {c.access}), c.number));
  }
  const std::string assign = "SELECT nrv_object_prof_assign_update(9000, " + userId + ", 9302)";
  const std::string clear = "SELECT nrv_object_prof_assign_clear(9000, " + userId + ")";
  const std::string byDefault = "SELECT nrv_object_prof_assign_update(0, 0, 9302)";
  for (const std::string& sql : {assign, clear, byDefault}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(Refused(Query(sessionless, sql), "20001"));
    EXPECT_TRUE(Refused(Query(stranger, sql), "20007"));
  }
  // The ids must be a user's and a profile's; a user comes with every object but the default's.
  for (const std::string& sql : {std::string("SELECT nrv_object_prof_assign_update(9000, 9301, 9302)"),
                                 "SELECT nrv_object_prof_assign_update(9000, " + userId + ", 9102)",
                                 std::string("SELECT nrv_object_prof_assign_update(9000, 0, 9302)"),
                                 std::string("SELECT nrv_object_prof_assign_clear(9000, 0)")}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(Refused(Query(own, sql), "20008"));
  }
  EXPECT_EQ(rows(), before);
  // The permission question refuses an action the action list does not hold.
  EXPECT_TRUE(Refused(Query(own, "SELECT * FROM nrv_check_permission(0, 0, 4::smallint, 0::smallint, 0)"), "20008"));
  EXPECT_TRUE(Refused(Query(own, "SELECT * FROM nrv_check_permission(0, 0, 4::smallint, 99::smallint, 0)"), "20008"));
}

}  // namespace
