// Users, permission profiles and permissions on the repository database: the procedures that
// write them, the server's permission rule and the named queries that read them, called through
// plain connections of an installing login, a second login made a user, and a login that is not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_env.h"
#include "pg_sql.h"
#include "pg_users.h"
#include "test_env.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Answer = zovev_test::PgAnswer;
inline Answer Query(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  return zovev_test::PgQuery(conn, sql, params);
}

constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepo = "permrepo";

::testing::AssertionResult Refused(const Answer& a, const std::string& number) {
  if (a.ok) return ::testing::AssertionFailure() << "the call succeeded";
  if (a.state != "N9000" || a.detail != number)
    return ::testing::AssertionFailure() << "state " << a.state << " detail " << a.detail << ": " << a.message;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Ok(const Answer& a) {
  if (a.ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.state << " " << a.detail << ": " << a.message;
}

using Login = zovev_test::PgLogin;

const std::vector<std::string> kPermissionColumns = {"ActionId",          "ContextClassId", "TargetClassId",
                                                     "Granted",           "ActionName",     "PermissionTypeName",
                                                     "ContextClassName",  "TargetClassName"};

class PermissionsServerPg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    admin = Connect(db->ConnInfo());
    ASSERT_NE(admin, nullptr);
    owner = {db->Name() + "_own", "own-pw"};
    user = {db->Name() + "_usr", "usr-pw"};
    stranger = {db->Name() + "_str", "str-pw"};
    for (const Login* l : {&owner, &user, &stranger}) {
      ASSERT_TRUE(Ok(Query(admin, "CREATE ROLE " + l->name + " LOGIN NOSUPERUSER PASSWORD '" + l->password + "'")));
      ASSERT_TRUE(Ok(Query(admin, "GRANT CREATE ON DATABASE " + db->Name() + " TO " + l->name)));
    }
    Install();
    own = ConnectAs(owner);
    ASSERT_NE(own, nullptr);
    ownSession = Query(own, "SELECT p_session_id FROM nrv_repository_open(0)").First();
    ASSERT_FALSE(ownSession.empty());
  }

  void TearDown() override {
    pg.FinishAll();
    if (!db) return;
    db.reset();
    zovev_test::DropLogins({&owner, &user, &stranger});
  }

  // The library's install from the server folder, as the owner login.
  void Install() { ASSERT_EQ(zovev_test::InstallRepositoryAs(*db, owner, kRepo, kMaster), 0); }

  PGconn* Connect(const std::string& conninfo) { return pg.Connect(conninfo); }
  PGconn* ConnectAs(const Login& login) { return pg.ConnectAs(*db, login, kRepo, kMaster); }

  std::string Register(const Login& login) {
    std::string error;
    const int id = zovev_test::RegisterRepositoryUser(*db, kRepo, kMaster, login.name, &error);
    EXPECT_GT(id, 0) << error;
    return std::to_string(id);
  }
  static std::string OpenSession(PGconn* c) { return Query(c, "SELECT p_session_id FROM nrv_repository_open(0)").First(); }

  // Rows the owner writes directly, as the fixture of a test (the owner owns the tables).
  void Sql(const std::string& sql) { ASSERT_TRUE(Ok(Query(own, sql))) << sql; }
  void AddObject(int id, int classId, const std::string& name, int container, int relationship = 0) {
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", "
        "\"Parent_Container_Relationship\") VALUES (" + std::to_string(id) + ", " + std::to_string(classId) + ", '" +
        name + "', " + std::to_string(container) + ", " + std::to_string(relationship) + ")");
  }
  // A profile with rows (target, context, action, granted), assigned to the user on the object.
  void AddProfile(int id, const std::string& name, const std::vector<std::vector<int>>& rows, int userId, int object) {
    AddObject(id, 19, name, 1);
    Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (" + std::to_string(id) + ")");
    for (const auto& r : rows)
      Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
          "\"Granted\") VALUES (" + std::to_string(id) + ", " + std::to_string(r[0]) + ", " + std::to_string(r[1]) +
          ", " + std::to_string(r[2]) + ", " + std::to_string(r[3]) + ")");
    Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (" +
        std::to_string(id) + ", " + std::to_string(userId) + ", " + std::to_string(object) + ")");
  }
  // A named query as stored, its object keyword given, run on the connection.
  Answer Named(PGconn* c, const std::string& name, int object = 0) {
    std::string text = Query(admin, std::string("SELECT \"Text\" FROM ") + kRepo + ".\"nrv_Query\" WHERE \"Name\" = $1",
                             {name}).First();
    EXPECT_FALSE(text.empty()) << name;
    for (size_t at = text.find("%Object_Id"); at != std::string::npos; at = text.find("%Object_Id"))
      text.replace(at, 10, std::to_string(object));
    return Query(c, text);
  }
  std::string Check(PGconn* c, int object, int classId, int action) {
    Answer a = Query(c, "SELECT p_granted FROM nrv_check_permission(0, $1, $2, $3, 0)",
                     {std::to_string(object), std::to_string(classId), std::to_string(action)});
    return a.ok ? a.First() : "error " + a.detail;
  }

  std::unique_ptr<zovev_test::ScratchDatabase> db;
  Login owner, user, stranger;
  PGconn* admin = nullptr;
  PGconn* own = nullptr;
  std::string ownSession;
  zovev_test::PgConnections pg;
};

// Session-0 registration is the calling administrator's own; a session's user needs the right
// to create users; a login registered already keeps its id.
TEST_F(PermissionsServerPg, UsersAreRegisteredOnlyAsTheRulesAllow) {
  const std::string ownerId = Query(own, "SELECT \"User_Id\" FROM \"nrv_User\" WHERE \"Login_Name\" = $1",
                                    {owner.name}).First();
  ASSERT_FALSE(ownerId.empty()) << "the install registers its login";
  EXPECT_EQ(Query(own, "SELECT p_object_id, p_access_id FROM nrv_user_create(0, -1, $1)", {owner.name}).rows,
            (std::vector<std::vector<std::string>>{{ownerId, "0"}}));
  PGconn* usr = ConnectAs(user);
  PGconn* str = ConnectAs(stranger);
  ASSERT_TRUE(usr != nullptr && str != nullptr);
  // A login that is no user gets no session; an administrator's connection gets one.
  EXPECT_TRUE(Refused(Query(str, "SELECT * FROM nrv_repository_open(0)"), "20011"));
  const std::string strSession =
      Query(admin, std::string("SELECT p_session_id FROM ") + kRepo + ".nrv_repository_open(0)").First();
  ASSERT_FALSE(strSession.empty());

  struct Case {
    PGconn* conn;
    std::string session, login, number;
  };
  const Case refused[] = {
      {usr, "0", user.name, "20007"},                 // not an administrator
      {own, "0", user.name, "20007"},                 // not the calling login
      {own, ownSession, "no_such_login", "20008"},    // unknown login
      {own, strSession, user.name, "20001"},          // another connection's session
      {str, strSession, user.name, "20001"},          // a login that is no user has no session
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.login + " in session " + c.session);
    EXPECT_TRUE(Refused(Query(c.conn, "SELECT * FROM nrv_user_create($1, -1, $2)", {c.session, c.login}), c.number));
  }
  EXPECT_EQ(Query(own, "SELECT count(*) FROM \"nrv_User\"").First(), "1");

  // The owner's session registers the login, by its name or by its id, once.
  Answer made = Query(own, "SELECT p_object_id, p_access_id FROM nrv_user_create($1, -1, $2)", {ownSession, user.name});
  ASSERT_TRUE(Ok(made));
  const std::string userId = made.rows[0][0];
  EXPECT_EQ(Query(own, "SELECT \"Session_Id\"::text || ':' || \"Object_Id\" || ':' || \"Access_Mode\" FROM "
                       "\"nrv_Access\" WHERE \"Access_Id\" = $1", {made.rows[0][1]}).First(),
            ownSession + ":" + userId + ":2");
  const std::string oid = Query(own, "SELECT oid::integer FROM pg_roles WHERE rolname = $1", {user.name}).First();
  EXPECT_EQ(Query(own, "SELECT p_object_id FROM nrv_user_create($1, $2, 'another name')", {ownSession, oid}).First(),
            userId);
  EXPECT_EQ(Register(user), userId);

  Answer users = Named(own, "Repository Get Users");
  ASSERT_TRUE(Ok(users));
  EXPECT_THAT(users.columns, ElementsAre("Object_Name", "User_Id", "Server_User_Id", "Server_Name"));
  std::vector<std::vector<std::string>> expected = {{owner.name, ownerId, "", owner.name}, {user.name, userId, oid, user.name}};
  expected[0][2] = Query(own, "SELECT oid::integer FROM pg_roles WHERE rolname = $1", {owner.name}).First();
  EXPECT_EQ(users.rows, expected);

  // The type flags: the owner administers the repository; neither owns the database.
  EXPECT_EQ(Query(usr, "SELECT p_is_dbo::text || p_is_admin || p_third FROM nrv_get_user_type($1)", {ownerId}).First(),
            "010");
  EXPECT_EQ(Query(usr, "SELECT p_is_dbo::text || p_is_admin || p_third FROM nrv_get_user_type($1)", {userId}).First(),
            "000");
  EXPECT_EQ(Query(usr, "SELECT p_is_dbo::text || p_is_admin || p_third FROM nrv_get_user_type(999999)").First(), "000");

  // The registered user is refused a user create until a profile on the repository grants it.
  const std::string usrSession = OpenSession(usr);
  EXPECT_TRUE(Refused(Query(usr, "SELECT * FROM nrv_user_create($1, -1, $2)", {usrSession, stranger.name}), "20007"));
  EXPECT_EQ(Check(usr, 0, 14, 2), "0");
  AddProfile(9500, "User Makers", {{14, 1, 2, 1}}, std::stoi(userId), 0);
  EXPECT_EQ(Check(usr, 0, 14, 2), "1");
  Answer third = Query(usr, "SELECT p_object_id FROM nrv_user_create($1, -1, $2)", {usrSession, stranger.name});
  ASSERT_TRUE(Ok(third));
  // A user name is not given twice: the cluster's own login, under the name of that user.
  const std::string superOid =
      Query(own, "SELECT oid::integer FROM pg_roles WHERE rolname = $1", {zovev_test::ClusterUser()}).First();
  EXPECT_TRUE(Refused(Query(own, "SELECT * FROM nrv_user_create($1, $2, $3)", {ownSession, superOid, stranger.name}),
                      "20008"));
  EXPECT_TRUE(Refused(Query(own, "SELECT * FROM nrv_user_create($1, $2, '')", {ownSession, superOid}), "20008"));
}

// The server's rule over a small tree, as seen by a registered user; administrators are always
// granted, a login that is no user never.
TEST_F(PermissionsServerPg, TheRuleClimbsToTheFirstHolderAndTheFirstMatchingRowDecides) {
  const int u = std::stoi(Register(user));
  PGconn* usr = ConnectAs(user);
  PGconn* str = ConnectAs(stranger);
  ASSERT_TRUE(usr != nullptr && str != nullptr);
  // Library 9001 holds diagrams 9002 (no profile) and 9003 (a profile of its own); 9010 and 9011
  // contain each other.
  AddObject(9001, 2, "Lib", 1);
  AddObject(9002, 3, "Plain", 9001);
  AddObject(9003, 3, "Guarded", 9001);
  AddObject(9010, 3, "Loop A", 9011);
  AddObject(9011, 3, "Loop B", 9010);
  // Administer covers Modify for this test, so that two levels of grouping can be told apart.
  Sql("INSERT INTO \"nrv_Action_Grouping\" (\"Action_Id\", \"Meta_Action_Id\") VALUES (12, 13)");
  AddProfile(9100, "Default", {{2, 1, 12, 1}, {14, 1, 2, 1}}, 0, 0);
  AddProfile(9101, "Empty", {}, u, 0);  // no rows: the default decides at the repository
  AddProfile(9102, "Library", {{2, 2, 13, 1}, {3, 2, 3, 0}, {3, 2, 12, 1}, {4, 3, 12, 1}}, u, 9001);
  AddProfile(9103, "Guarded", {{4, 3, 2, 0}, {4, 3, 12, 1}}, u, 9003);

  struct Case {
    int object, classId, action;
    const char* granted;
    const char* why;
  };
  const Case cases[] = {
      {0, 2, 2, "1", "meta action Modify covers Create (default profile)"},
      {1, 2, 2, "1", "object 1 is the repository too"},
      {0, 2, 9, "0", "Modify does not cover Set Permission"},
      {0, 14, 3, "0", "no row for Delete User"},
      {9001, 3, 3, "0", "the first matching row denies, the Modify row after it is not read"},
      {9001, 3, 6, "1", "Set Property under Modify"},
      {9001, 2, 12, "1", "Administer covers Modify"},
      {9001, 2, 2, "0", "Create is grouped under Modify, which is grouped under Administer: one level only"},
      {9002, 4, 2, "1", "a diagram without a profile is passed over to its library"},
      {9002, 15, 6, "1", "a text block is judged as an entity"},
      {9003, 4, 2, "0", "the diagram's own profile decides"},
      {9003, 15, 2, "0", "text block as entity there too"},
      {9003, 4, 6, "1", "Set Property under Modify"},
      {9002, 4, 9, "0", "no row for the action"},
      {9010, 2, 2, "1", "a cycle of containers ends at the repository"},
      {999999, 2, 2, "error 20003", "unknown object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Check(usr, c.object, c.classId, c.action), c.granted);
  }
  EXPECT_EQ(Check(own, 9003, 4, 2), "1");  // an administrator
  EXPECT_EQ(Check(str, 0, 2, 2), "0");     // not a user

  // The queries read the same profiles for the calling login's user.
  EXPECT_EQ(Named(usr, "Object Has Permissions", 0).First(), "0");
  EXPECT_EQ(Named(usr, "Object Has Permissions", 9001).First(), "4");
  EXPECT_EQ(Named(own, "Object Has Permissions", 9001).First(), "0");
  Answer rows = Named(usr, "Object Get Permissions", 9001);
  ASSERT_TRUE(Ok(rows));
  EXPECT_EQ(rows.columns, kPermissionColumns);
  EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{
                           {"13", "2", "2", "1", "Administer", "Administer Library", "Library", "Library"},
                           {"3", "2", "3", "0", "Delete", "Delete Diagram", "Library", "Diagram"},
                           {"12", "2", "3", "1", "Modify", "Modify Diagram", "Library", "Diagram"},
                           {"12", "3", "4", "1", "Modify", "Modify Entity", "Diagram", "Entity"}}));
  Answer defaults = Named(str, "Repository Get Default Permissions");
  ASSERT_TRUE(Ok(defaults));
  EXPECT_EQ(defaults.columns, kPermissionColumns);
  EXPECT_EQ(defaults.Column(5), (std::vector<std::string>{"Modify Library", "Create User"}));
  // The permission types in the order the rule reads rows: target, context, action.
  Answer types = Named(usr, "Permission Type List");
  ASSERT_TRUE(Ok(types));
  EXPECT_THAT(types.columns, ElementsAre("TargetClassId", "ContextClassId", "Action_Id", "PermissionTypeName",
                                         "ActionName", "ContextClassName", "TargetClassName"));
  ASSERT_EQ(types.rows.size(), 19u);
  for (size_t i = 1; i < types.rows.size(); ++i) {
    auto key = [&](size_t r) {
      return std::vector<int>{std::stoi(types.rows[r][0]), std::stoi(types.rows[r][1]), std::stoi(types.rows[r][2])};
    };
    EXPECT_LT(key(i - 1), key(i)) << types.rows[i][3];
  }
  EXPECT_THAT(types.rows[1], ElementsAre("2", "1", "2", "Create Library", "Create", "Ferrovast", "Library"));
  Answer assigned = Named(usr, "Server Get Profile Assignments", 1);
  EXPECT_THAT(assigned.columns, ElementsAre("ProfileId", "UserId"));
  EXPECT_EQ(assigned.rows, (std::vector<std::vector<std::string>>{{"9100", "0"}, {"9101", std::to_string(u)}}));
}

// Profiles and their permissions are written through accesses of the caller's own, by a user
// allowed to; a reinstall keeps them.
TEST_F(PermissionsServerPg, ProfilesAndPermissionsAreWrittenThroughCheckedCalls) {
  const std::string u = Register(user);
  PGconn* usr = ConnectAs(user);
  ASSERT_NE(usr, nullptr);
  const std::string usrSession = OpenSession(usr);

  Answer made = Query(own, "SELECT p_object_id, p_access_id FROM nrv_permission_profile_create($1, 'Modelers', 'x', 0)",
                      {ownSession});
  ASSERT_TRUE(Ok(made));
  const std::string profile = made.rows[0][0], access = made.rows[0][1];
  auto update = [&](PGconn* c, const std::string& a, const std::string& object, const std::string& type,
                    const std::string& granted) {
    return Query(c, "SELECT nrv_permission_update($1, $2, $3, $4)", {a, object, type, granted});
  };
  ASSERT_TRUE(Ok(update(own, access, profile, "Create Diagram", "1")));
  ASSERT_TRUE(Ok(update(own, access, profile, "Create Library", "1")));
  ASSERT_TRUE(Ok(update(own, access, profile, "Create Library", "0")));  // one row, changed
  ASSERT_TRUE(Ok(update(own, access, profile, "Modify Entity", "7")));
  ASSERT_TRUE(Ok(Query(own, "SELECT nrv_permission_clear($1, $2, 'Create Diagram')", {access, profile})));
  Answer rows = Named(usr, "Server Get Profile Permissions", std::stoi(profile));
  ASSERT_TRUE(Ok(rows));
  EXPECT_EQ(rows.columns, kPermissionColumns);
  EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{
                           {"2", "1", "2", "0", "Create", "Create Library", "Ferrovast", "Library"},
                           {"12", "3", "4", "1", "Modify", "Modify Entity", "Diagram", "Entity"}}));

  // Refusals, and nothing written by them.
  const std::string usrAccess =
      Query(usr, "SELECT p_access_id FROM nrv_object_open($1, $2, 0, 0, 1, 0)", {usrSession, profile}).First();
  struct Case {
    PGconn* conn;
    std::string sql;
    std::vector<std::string> params;
    const char* number;
  };
  const Case refused[] = {
      {own, "SELECT nrv_permission_update($1, $2, 'No Such Type', 1)", {access, profile}, "20008"},
      {own, "SELECT nrv_permission_update($1, 1, 'Create Library', 1)", {access}, "20002"},
      {own, "SELECT nrv_permission_update($1, $2, 'Create Library', 1)", {usrAccess, profile}, "20002"},
      {usr, "SELECT nrv_permission_update($1, $2, 'Create Library', 1)", {usrAccess, profile}, "20007"},
      {usr, "SELECT nrv_permission_clear($1, $2, 'Modify Entity')", {usrAccess, profile}, "20007"},
      {own, "SELECT * FROM nrv_permission_profile_create($1, 'Modelers', '', 0)", {ownSession}, "20008"},
      {own, "SELECT * FROM nrv_permission_profile_create($1, 'Other', '', 0)", {usrSession}, "20001"},
      {usr, "SELECT * FROM nrv_permission_profile_create($1, 'Other', '', 0)", {usrSession}, "20007"},
      {usr, "SELECT nrv_permission_profile_delete($1, 'Modelers')", {profile}, "20007"},
      {own, "SELECT nrv_permission_profile_delete($1, 'modelers')", {profile}, "20008"},
      {admin, "SELECT nrv_permission_profile_delete($1, 'Modelers')", {profile}, "20001"},
  };
  Query(admin, std::string("SET search_path = ") + kRepo + ", " + kMaster);
  for (const Case& c : refused) {
    SCOPED_TRACE(c.sql);
    EXPECT_TRUE(Refused(Query(c.conn, c.sql, c.params), c.number));
  }
  EXPECT_EQ(Named(usr, "Server Get Profile Permissions", std::stoi(profile)).rows.size(), 2u);

  // The list of profiles, the default marked; a reinstall keeps profiles, rows and assignments.
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (" + profile +
      ", 0, 0), (" + profile + ", " + u + ", 0)");
  ASSERT_TRUE(Ok(Query(own, "SELECT * FROM nrv_permission_profile_create($1, 'Auditors', '', 0)", {ownSession})));
  Install();
  Answer profiles = Named(usr, "Server Get Permission Profiles");
  ASSERT_TRUE(Ok(profiles));
  EXPECT_THAT(profiles.columns, ElementsAre("ProfileName", "ProfileId", "IsDefault"));
  ASSERT_EQ(profiles.rows.size(), 2u);
  EXPECT_EQ(profiles.Column(0), (std::vector<std::string>{"Auditors", "Modelers"}));
  EXPECT_EQ(profiles.Column(2), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Named(usr, "Object Has Permissions", 0).First(), "2");
  EXPECT_EQ(Register(user), u);

  // A lock of another session keeps the profile; once released, the delete takes its rows and
  // assignments too. Only who may set the profile's permissions locks it.
  EXPECT_TRUE(Refused(Query(usr, "SELECT nrv_object_lock($1, 0, 0, 3)", {usrAccess}), "20007"));
  const std::string adminSession = OpenSession(admin);
  const std::string adminAccess =
      Query(admin, "SELECT p_access_id FROM nrv_object_open($1, $2, 0, 0, 1, 0)", {adminSession, profile}).First();
  ASSERT_TRUE(Ok(Query(admin, "SELECT nrv_object_lock($1, 0, 0, 3)", {adminAccess})));
  EXPECT_TRUE(Refused(Query(own, "SELECT nrv_permission_profile_delete($1, 'Modelers')", {profile}), "20004"));
  ASSERT_TRUE(Ok(Query(admin, "SELECT nrv_object_close($1, $2)", {adminAccess, profile})));
  ASSERT_TRUE(Ok(Query(own, "SELECT nrv_permission_profile_delete($1, 'Modelers')", {profile})));
  EXPECT_EQ(Query(own, "SELECT (SELECT count(*) FROM \"nrv_Permission\") || ':' || (SELECT count(*) FROM "
                       "\"nrv_Profile_Assignment\") || ':' || (SELECT count(*) FROM \"nrv_Object\" WHERE "
                       "\"Object_Id\" = $1)", {profile}).First(),
            "0:0:0");
}

// A user is not deleted while logged in (holding a lock), nor by a caller without a session or
// the right, nor under another name.
TEST_F(PermissionsServerPg, AUserIsDeletedOnlyWhenNotLoggedIn) {
  const std::string u = Register(user);
  PGconn* usr = ConnectAs(user);
  ASSERT_NE(usr, nullptr);
  const std::string usrSession = OpenSession(usr);
  const std::string usrAccess =
      Query(usr, "SELECT p_access_id FROM nrv_object_open($1, $2, 0, 0, 2, 0)", {usrSession, u}).First();
  ASSERT_TRUE(Ok(Query(usr, "SELECT nrv_object_lock($1, 0, 0, 1)", {usrAccess})));  // "Anti-edit": logged in
  Query(admin, std::string("SET search_path = ") + kRepo + ", " + kMaster);
  EXPECT_TRUE(Refused(Query(own, "SELECT nrv_user_delete($1, $2)", {u, user.name}), "20004"));
  EXPECT_TRUE(Refused(Query(own, "SELECT nrv_user_delete($1, 'someone')", {u}), "20008"));
  EXPECT_TRUE(Refused(Query(own, "SELECT nrv_user_delete(1, $1)", {user.name}), "20008"));
  EXPECT_TRUE(Refused(Query(admin, "SELECT nrv_user_delete($1, $2)", {u, user.name}), "20001"));
  EXPECT_TRUE(Refused(Query(usr, "SELECT nrv_user_delete($1, $2)", {u, user.name}), "20007"));
  ASSERT_TRUE(Ok(Query(usr, "SELECT nrv_repository_close($1)", {usrSession})));
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (1, " + u + ", 0)");
  ASSERT_TRUE(Ok(Query(own, "SELECT nrv_user_delete($1, $2)", {u, user.name})));
  EXPECT_EQ(Named(own, "Repository Get Users").Column(0), (std::vector<std::string>{owner.name}));
  EXPECT_EQ(Query(own, "SELECT count(*) FROM \"nrv_Profile_Assignment\"").First(), "0");
}

// The object list: every library and diagram, snapshots included, the repository's children
// under container 0, with the mode of the calling connection's own access.
TEST_F(PermissionsServerPg, PermissionObjectsListLibrariesAndDiagramsWithTheCallersAccess) {
  Register(user);
  PGconn* usr = ConnectAs(user);
  ASSERT_NE(usr, nullptr);
  AddObject(9001, 2, "Lib", 1);
  AddObject(9004, 2, "Another", 0);
  AddObject(9002, 3, "Main", 9001);
  AddObject(9003, 3, "Main", 9001, 2);  // a snapshot of the same name
  AddObject(9005, 4, "An entity", 9002);
  const std::string usrSession = OpenSession(usr);
  ASSERT_TRUE(Ok(Query(usr, "SELECT * FROM nrv_object_open($1, 9002, 0, 0, 2, 0)", {usrSession})));
  ASSERT_TRUE(Ok(Query(own, "SELECT * FROM nrv_object_open($1, 9001, 0, 0, 2, 0)", {ownSession})));
  Answer list = Named(usr, "Server Get Permission Objects");
  ASSERT_TRUE(Ok(list));
  EXPECT_THAT(list.columns, ElementsAre("Class_Id", "Object_Id", "Container_Id", "Parent_Container_Occurrence",
                                        "Object_Name", "Parent_Container_Relationship", "Access_Mode"));
  EXPECT_EQ(list.rows, (std::vector<std::vector<std::string>>{{"2", "9004", "0", "0", "Another", "0", "0"},
                                                              {"2", "9001", "0", "0", "Lib", "0", "0"},
                                                              {"3", "9002", "9001", "0", "Main", "0", "2"},
                                                              {"3", "9003", "9001", "0", "Main", "2", "0"}}));
}

}  // namespace
