// The repository's procedures as four logins call them through plain connections: a login that
// is no user of the repository, a user without a profile, a user whose profile grants the
// changes, and the installer, who administers the repository. Each write either answers as it
// did or is refused with its number and leaves every row as it was. Beside the table: locks by a
// login without rights, the bound on reserved ids, the end of sessions whose connection has
// gone, and the list of every function that writes a row with the check it makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_env.h"
#include "pg_sql.h"
#include "pg_users.h"
#include "test_env.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;

namespace {

using Answer = zovev_test::PgAnswer;
inline Answer Query(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  return zovev_test::PgQuery(conn, sql, params);
}

constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepo = "rightsrepo";

::testing::AssertionResult Answers(const Answer& a, const std::string& expected) {
  if (expected == "ok") {
    if (a.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "refused: " << a.state << " " << a.detail << ": " << a.message;
  }
  if (a.ok) return ::testing::AssertionFailure() << "the call succeeded, " << expected << " expected";
  if (a.state != "N9000" || a.detail != expected)
    return ::testing::AssertionFailure() << "state " << a.state << " detail " << a.detail << ": " << a.message;
  return ::testing::AssertionSuccess();
}

// Every row a write may touch, as one digest.
const char* const kRowsDigest =
    "SELECT md5(coalesce(string_agg(t, '|' ORDER BY t), '')) FROM ("
    " SELECT concat_ws(',', 'o', \"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Version\", "
    "   \"Updated_By\") t FROM \"nrv_Object\""
    " UNION ALL SELECT concat_ws(',', 't', \"Object_Id\", \"Property_Id\", \"Sequence_Number\", \"Value\") "
    "   FROM \"nrv_Object_Text_Value\""
    " UNION ALL SELECT concat_ws(',', 'f', \"Object_Id\", \"Feature_Id\", \"Property_Id\", \"Stored_Display_Id\", "
    "   \"String_Value\", \"Int_Value\") FROM \"nrv_Object_Feature\""
    " UNION ALL SELECT concat_ws(',', 'p', \"Object_Id\", \"Physical_Property_Id\", \"Sequence_Number\", "
    "   \"Value_Sequence_Number\", \"Int_Value\", \"String_Value\") FROM \"nrv_Object_Physical_Property\""
    " UNION ALL SELECT concat_ws(',', 'l', \"Object_Id\", \"Lock_Type_Id\", \"Session_Id\") FROM \"nrv_Lock\""
    " UNION ALL SELECT concat_ws(',', 's', \"Synonym_Id\", \"Table_Id\", \"Is_Public\") FROM \"nrv_Synonym\""
    " UNION ALL SELECT concat_ws(',', 'a', \"Subject_Area_Id\") FROM \"nrv_Subject_Area\""
    " UNION ALL SELECT concat_ws(',', 'u', \"User_Id\", \"Login_Name\") FROM \"nrv_User\""
    " UNION ALL SELECT concat_ws(',', 'r', \"Object_Id\", \"Session_Id\") FROM \"nrv_Id_Reservation\""
    " UNION ALL SELECT concat_ws(',', 'x', \"Script_Id\", \"Session_Id\", \"State\") FROM \"nrv_Script\""
    " UNION ALL SELECT concat_ws(',', 'q', last_value) FROM \"nrv_Object_Id_Seq\") x";

class ServerRightsPg : public ::testing::Test {
 protected:
  using Login = zovev_test::PgLogin;
  // A login's connection and what it opened: its session, an access to the library, one to the
  // diagram under it, one to the installer's user object and one to its own user object.
  struct Caller {
    std::string who;
    PGconn* conn = nullptr;
    std::string session, library, diagram, ownerUser, ownUser;
  };

  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    admin = Connect(db->ConnInfo());
    ASSERT_NE(admin, nullptr);
    owner = {db->Name() + "_own", "own-pw"};
    member = {db->Name() + "_mem", "mem-pw"};
    plain = {db->Name() + "_pln", "pln-pw"};
    stranger = {db->Name() + "_str", "str-pw"};
    for (const Login* l : {&owner, &member, &plain, &stranger})
      ASSERT_TRUE(Query(admin, "CREATE ROLE " + l->name + " LOGIN NOSUPERUSER PASSWORD '" + l->password + "'").ok);
    ASSERT_TRUE(Query(admin, "GRANT CREATE ON DATABASE " + db->Name() + " TO " + owner.name).ok);
    Install();
    own = ConnectAs(owner);
    ASSERT_NE(own, nullptr);
    for (const Login* l : {&member, &plain}) {
      std::string error;
      ASSERT_GT(zovev_test::RegisterRepositoryUser(*db, kRepo, kMaster, l->name, &error), 0) << error;
    }
    ownerId = UserId(owner);
    memberId = UserId(member);
    plainId = UserId(plain);
    // A library, its diagram, an entity with its table, and two reports.
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Twin_Id\") "
        "VALUES (500, 2, 'L', 1, 0), (501, 3, 'D', 500, 0), (502, 4, 'E', 501, 503), (503, 8, 'T', 501, 502), "
        "(504, 20, 'R1', 501, 0), (505, 20, 'R2', 501, 0)");
    Sql("INSERT INTO \"nrv_Entity\" (\"Entity_Id\") VALUES (502)");
    Sql("INSERT INTO \"nrv_Table\" (\"Table_Id\") VALUES (503)");
    // The member's profile on the repository: changes of libraries, diagrams, entities,
    // reports and subject areas (target, context, action "Modify").
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
        "VALUES (9500, 19, 'Modelers', 1)");
    Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9500)");
    Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
        "\"Granted\") VALUES (9500, 2, 1, 12, 1), (9500, 3, 2, 12, 1), (9500, 4, 3, 12, 1), (9500, 17, 3, 12, 1), "
        "(9500, 20, 3, 12, 1)");
    Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (9500, " +
        memberId + ", 0)");
  }

  void TearDown() override {
    pg.FinishAll();
    if (!db) return;
    db.reset();
    zovev_test::DropLogins({&owner, &member, &plain, &stranger});
  }

  void Install() { ASSERT_EQ(zovev_test::InstallRepositoryAs(*db, owner, kRepo, kMaster), 0); }

  PGconn* Connect(const std::string& conninfo) { return pg.Connect(conninfo); }
  PGconn* ConnectAs(const Login& login) { return pg.ConnectAs(*db, login, kRepo, kMaster); }
  void Sql(const std::string& sql) {
    const Answer a = Query(own, sql);
    ASSERT_TRUE(a.ok) << sql << ": " << a.message;
  }
  std::string UserId(const Login& login) {
    return Query(admin, std::string("SELECT \"User_Id\" FROM ") + kRepo + ".\"nrv_User\" WHERE \"Login_Name\" = $1",
                 {login.name})
        .First();
  }
  std::string Digest() { return Query(own, kRowsDigest).First(); }

  static std::string Open(PGconn* c, const std::string& session, const std::string& object,
                          const std::string& containerAccess = "0") {
    const Answer a = Query(c, "SELECT p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
                           {session, object, containerAccess});
    EXPECT_TRUE(a.ok) << a.message;
    return a.First();
  }
  // A connection of the login with a session and the accesses of Caller.
  Caller Enter(const std::string& who, const Login& login, const std::string& selfId) {
    Caller c;
    c.who = who;
    c.conn = ConnectAs(login);
    if (c.conn == nullptr) return c;
    c.session = Query(c.conn, "SELECT p_session_id FROM nrv_repository_open(0)").First();
    EXPECT_FALSE(c.session.empty()) << who;
    c.library = Open(c.conn, c.session, "500");
    c.diagram = Open(c.conn, c.session, "501", c.library);
    c.ownerUser = Open(c.conn, c.session, ownerId);
    c.ownUser = Open(c.conn, c.session, selfId);
    return c;
  }
  // Waits until the server processes of the connections are gone.
  void AwaitGone(const std::vector<std::string>& pids) {
    for (int i = 0; i < 200; ++i) {
      std::string list;
      for (const std::string& p : pids) list += (list.empty() ? "" : ",") + p;
      if (Query(admin, "SELECT count(*) FROM pg_stat_activity WHERE pid IN (" + list + ")").First() == "0") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the server processes did not end";
  }
  std::string Count(const std::string& sql, const std::vector<std::string>& params = {}) {
    return Query(own, sql, params).First();
  }

  std::unique_ptr<zovev_test::ScratchDatabase> db;
  Login owner, member, plain, stranger;
  PGconn* admin = nullptr;
  PGconn* own = nullptr;
  std::string ownerId, memberId, plainId;
  zovev_test::PgConnections pg;
};

std::string Fill(std::string sql, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values)
    for (size_t at = sql.find(key); at != std::string::npos; at = sql.find(key, at + value.size()))
      sql.replace(at, key.size(), value);
  return sql;
}

// Only the repository's users, and its administrators, get a session; any other login is told
// why, by name.
TEST_F(ServerRightsPg, OnlyUsersOfTheRepositoryGetASession) {
  PGconn* str = ConnectAs(stranger);
  ASSERT_NE(str, nullptr);
  const std::string sessions = Count("SELECT count(*) FROM \"nrv_Session\"");
  const Answer refused = Query(str, "SELECT * FROM nrv_repository_open(0)");
  EXPECT_TRUE(Answers(refused, "20011"));
  EXPECT_THAT(refused.message, HasSubstr("Login " + stranger.name + " is not a user of repository " + kRepo));
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Session\""), sessions);
  for (const Login* l : {&plain, &member, &owner}) {
    PGconn* c = ConnectAs(*l);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(Answers(Query(c, "SELECT * FROM nrv_repository_open(0)"), "ok")) << l->name;
  }
  // An administrator that is no user may open, as the install's registration does.
  EXPECT_TRUE(Answers(Query(admin, std::string("SELECT * FROM ") + kRepo + ".nrv_repository_open(0)"), "ok"));
  // A deleted user is no user any more.
  PGconn* c = ConnectAs(plain);
  ASSERT_NE(c, nullptr);
  const std::string ownSession = Query(own, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_TRUE(Answers(Query(own, "SELECT nrv_user_delete($1, $2)", {plainId, plain.name}), "ok"));
  EXPECT_TRUE(Answers(Query(c, "SELECT * FROM nrv_repository_open(0)"), "20011"));
}

// Every write procedure, by each login: the stranger passes the installer's ids (it has none of
// its own), the others their own. A refusal leaves every row as it was.
TEST_F(ServerRightsPg, EveryWriteRefusesWhoMayNotAndServesWhoMay) {
  Caller admins = Enter("owner", owner, ownerId);
  Caller members = Enter("member", member, memberId);
  Caller plains = Enter("plain", plain, plainId);
  ASSERT_FALSE(HasFailure());
  Caller strangers = admins;
  strangers.who = "stranger";
  strangers.conn = ConnectAs(stranger);
  ASSERT_NE(strangers.conn, nullptr);

  struct Case {
    const char* group;
    std::string sql;
    // The answers of the stranger, the user without a profile, the member and the owner.
    std::string stranger, plain, member, owner;
    std::string undo = "";  // run after a success, to give the next caller the same start
  };
  const std::vector<Case> cases = {
      {"names", "SELECT nrv_object_string_prop_update({S}, {D}, 502, 1::smallint, 'E')", "20001", "20007", "ok", "ok"},
      {"names", "SELECT nrv_object_string_prop_update({S}, {L}, 500, 1::smallint, 'L')", "20001", "20007", "ok", "ok"},
      {"texts", "SELECT nrv_object_text_prop_update({S}, {D}, 502, 2::smallint, 'def', 0::smallint)", "20001", "20007",
       "ok", "ok"},
      {"features", "SELECT nrv_object_feature_update({D}, 502, 2::smallint, 0::smallint, 0, 5, NULL, 0)", "20002",
       "20007", "ok", "ok"},
      {"features", "SELECT nrv_object_feature_update({D}, 501, 1::smallint, 0::smallint, 0, NULL, 'Arial', 0)", "20002",
       "20007", "ok", "ok"},
      {"physical properties",
       "SELECT nrv_object_phys_prop_update({D}, 502, 7::smallint, 0::smallint, 0::smallint, NULL, 5, NULL, 0::smallint)",
       "20002", "20007", "ok", "ok"},
      {"reports", "SELECT * FROM nrv_report_create({D}, 'R')", "20002", "20007", "ok", "ok"},
      {"reports", "SELECT nrv_report_delete({D}, {R})", "20002", "20007", "ok", "ok"},
      {"versions", "SELECT nrv_increment_version({D}, 502)", "20002", "20007", "ok", "ok"},
      {"versions", "SELECT nrv_increment_version({L}, 501)", "20002", "20007", "ok", "ok"},
      {"versions", "SELECT nrv_increment_version({U}, {OWNER})", "20002", "20007", "20007", "ok"},
      {"user objects", "SELECT nrv_object_string_prop_update({S}, {U}, {OWNER}, 1::smallint, {OWNER_NAME})", "20001",
       "20007", "20007", "ok"},
      {"user objects", "SELECT nrv_object_text_prop_update({S}, {U}, {OWNER}, 3::smallint, 'n', 0::smallint)",
       "20001", "20007", "20007", "ok"},
      {"locks", "SELECT nrv_object_lock({L}, 0, 0, 3::smallint)", "20002", "20007", "ok", "ok",
       "SELECT nrv_object_unlock({L}, 0, 3::smallint)"},
      {"locks", "SELECT nrv_object_lock({D}, 0, 0, 2::smallint)", "20002", "20007", "ok", "ok",
       "SELECT nrv_object_unlock({D}, 0, 2::smallint)"},
      {"locks", "SELECT nrv_object_lock({D}, 0, 0, 4::smallint)", "20002", "ok", "ok", "ok",
       "SELECT nrv_object_unlock({D}, 0, 4::smallint)"},
      {"locks", "SELECT nrv_object_lock({U}, 0, 0, 1::smallint)", "20002", "20007", "20007", "ok",
       "SELECT nrv_object_unlock({U}, 0, 1::smallint)"},
      {"locks", "SELECT nrv_object_lock({SELF}, 0, 0, 1::smallint)", "20002", "ok", "ok", "ok",
       "SELECT nrv_object_unlock({SELF}, 0, 1::smallint)"},
      {"locks", "SELECT nrv_object_lock({SELF}, 0, 0, 3::smallint)", "20002", "20007", "20007", "ok",
       "SELECT nrv_object_unlock({SELF}, 0, 3::smallint)"},
      {"synonyms", "SELECT * FROM nrv_synonym_create({D}, 'SYN', 503)", "20002", "20007", "ok", "ok"},
      {"subject areas", "SELECT * FROM nrv_subject_area_create({D}, 'SA', 0)", "20002", "20007", "ok", "ok"},
      {"ids", "SELECT * FROM nrv_object_get_id(3)", "20001", "ok", "ok", "ok"},
      {"ids", "SELECT * FROM nrv_object_get_id(1025)", "20001", "20008", "20008", "20008"},
      {"logs", "SELECT nrv_note_log({S}, 1, 'x')", "20001", "ok", "ok", "ok"},
      {"scripts", "SELECT * FROM nrv_start_script({D}, 501)", "20002", "ok", "ok", "ok",
       "SELECT nrv_rollback_script({D}, 501, (SELECT max(\"Script_Id\") FROM \"nrv_Script\"))"},
      {"scripts", "SELECT * FROM nrv_start_script({L}, 501)", "20002", "20002", "20002", "20002"},
      {"scripts", "SELECT nrv_commit_script({D}, 501, 0)", "20002", "20008", "20008", "20008"},
      {"scripts", "SELECT nrv_rollback_script({D}, 501, 0)", "20002", "ok", "ok", "ok"},
      {"scripts", "SELECT * FROM nrv_repository_active_script()", "ok", "ok", "ok", "ok"},
  };
  const std::map<std::string, std::string> reports = {{"member", "504"}, {"owner", "505"}, {"plain", "504"},
                                                      {"stranger", "504"}};
  for (const Case& c : cases) {
    const std::pair<const Caller*, const std::string*> runs[] = {
        {&strangers, &c.stranger}, {&plains, &c.plain}, {&members, &c.member}, {&admins, &c.owner}};
    for (const auto& [caller, expected] : runs) {
      const std::map<std::string, std::string> values = {
          {"{S}", caller->session},     {"{L}", caller->library}, {"{D}", caller->diagram},
          {"{U}", caller->ownerUser},   {"{SELF}", caller->ownUser}, {"{R}", reports.at(caller->who)},
          {"{OWNER_NAME}", "'" + owner.name + "'"}, {"{OWNER}", ownerId}};
      const std::string sql = Fill(c.sql, values);
      SCOPED_TRACE(std::string(c.group) + " by " + caller->who + ": " + sql);
      const std::string before = Digest();
      EXPECT_TRUE(Answers(Query(caller->conn, sql), *expected));
      if (*expected != "ok") {
        EXPECT_EQ(Digest(), before) << "a refusal changed rows";
      } else if (!c.undo.empty()) {
        EXPECT_TRUE(Answers(Query(caller->conn, Fill(c.undo, values)), "ok"));
      }
    }
  }

  // Reads answer only for the container of the caller's access: a change in the library shows
  // through the library's access, not through the diagram's.
  Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'D2' WHERE \"Object_Id\" = 501");
  EXPECT_NE(Query(members.conn, "SELECT count(*) FROM nrv_changed_objects($1, 500)", {members.library}).First(), "0");
  EXPECT_EQ(Query(members.conn, "SELECT count(*) FROM nrv_changed_objects($1, 500)", {members.diagram}).First(), "0");
  EXPECT_EQ(Query(strangers.conn, "SELECT count(*) FROM nrv_changed_objects($1, 500)", {admins.library}).First(), "0");
  // The refresh's change list answers the same, and keeps only a list of the repository's own:
  // a table of its name that the connection made is refused.
  EXPECT_NE(Query(members.conn, "SELECT count(*) FROM nrv_changed_list($1, 500)", {members.library}).First(), "0");
  EXPECT_EQ(Query(members.conn, "SELECT count(*) FROM nrv_changed_list($1, 500)", {members.diagram}).First(), "0");
  EXPECT_EQ(Query(strangers.conn, "SELECT count(*) FROM nrv_changed_list($1, 500)", {admins.library}).First(), "0");
  EXPECT_TRUE(Answers(Query(plains.conn, "CREATE TEMPORARY TABLE \"nrv_Changed_List\" (\"Object_Id\" integer)"), "ok"));
  EXPECT_TRUE(Answers(Query(plains.conn, "SELECT count(*) FROM nrv_changed_list($1, 500)", {plains.library}), "20007"));
}

// A login without rights locks nothing it may not change: the owner's next write goes through,
// and a user's own user object is the only one it holds.
TEST_F(ServerRightsPg, ALockOfALoginWithoutRightsIsRefused) {
  Caller plains = Enter("plain", plain, plainId);
  Caller admins = Enter("owner", owner, ownerId);
  ASSERT_FALSE(HasFailure());
  for (const char* type : {"2", "3"})
    EXPECT_TRUE(Answers(Query(plains.conn, "SELECT nrv_object_lock($1, 0, 0, $2::smallint)", {plains.library, type}),
                        "20007"));
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Lock\" WHERE \"Session_Id\" = $1", {plains.session}), "0");
  EXPECT_TRUE(Answers(Query(admins.conn, "SELECT nrv_object_string_prop_update($1, $2, 500, 1::smallint, 'Lib')",
                            {admins.session, admins.library}),
                      "ok"));
  // The entity lies in the diagram, not in the library its access was opened under.
  const std::string misplaced = Open(plains.conn, plains.session, "502", plains.library);
  EXPECT_TRUE(Answers(Query(plains.conn, "SELECT nrv_object_lock($1, 0, 0, 4::smallint)", {misplaced}), "20008"));
  // Another user's user object stays free, so that user can still be deleted.
  EXPECT_TRUE(Answers(Query(plains.conn, "SELECT nrv_object_lock($1, 0, 0, 1::smallint)", {plains.ownerUser}), "20007"));
  const std::string memberAccess = Open(plains.conn, plains.session, memberId);
  EXPECT_TRUE(Answers(Query(plains.conn, "SELECT nrv_object_lock($1, 0, 0, 1::smallint)", {memberAccess}), "20007"));
  EXPECT_TRUE(Answers(Query(admins.conn, "SELECT nrv_user_delete($1, $2)", {memberId, member.name}), "ok"));
}

// A session holds fewer than a million reserved ids that no object uses; past that bound each
// request is refused and takes nothing, until an object takes a reserved id or the session ends.
TEST_F(ServerRightsPg, ReservationsPastTheBoundAreRefused) {
  PGconn* c = ConnectAs(member);
  ASSERT_NE(c, nullptr);
  const std::string session = Query(c, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(Query(c, "SELECT array_length(p_ids, 1) FROM nrv_object_get_id(1024)").First(), "1024");
  // As if earlier requests had reserved more, to the bound less 1024 in all: the session's count.
  Sql("UPDATE \"nrv_Session\" SET \"Ids_Held\" = \"Ids_Held\" + 1000000 - 2048 WHERE \"Session_Id\" = " + session);
  const Answer last = Query(c, "SELECT p_ids[1023] FROM nrv_object_get_id(1023)");
  ASSERT_TRUE(Answers(last, "ok"));
  const std::string taken = Count("SELECT last_value FROM \"nrv_Object_Id_Seq\"");
  for (int i = 0; i < 51; ++i) {
    const Answer refused = Query(c, "SELECT * FROM nrv_object_get_id(1)");
    ASSERT_TRUE(Answers(refused, "20009")) << i;
    if (i == 0) {
      EXPECT_THAT(refused.message, HasSubstr("holds 999999 reserved object ids that no object uses yet"));
    }
  }
  EXPECT_EQ(Count("SELECT last_value FROM \"nrv_Object_Id_Seq\""), taken);
  // An object made with a reserved id frees its place.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES (" +
      last.First() + ", 2, 'New', 1)");
  EXPECT_TRUE(Answers(Query(c, "SELECT * FROM nrv_object_get_id(1)"), "ok"));
  EXPECT_TRUE(Answers(Query(c, "SELECT * FROM nrv_object_get_id(1)"), "20009"));
  // The reservations end with the session.
  ASSERT_TRUE(Answers(Query(c, "SELECT nrv_repository_close($1)", {session}), "ok"));
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Id_Reservation\""), "0");
}

// Sessions whose connection was killed hold their accesses and locks until the next open of
// anyone ends them; the user can then be deleted. A procedure that their locks would block ends
// them too. A live session is never ended.
TEST_F(ServerRightsPg, KilledSessionsEndAtTheNextOpenAndTheUserIsDeletedThen) {
  auto activeOf = [&](const std::string& login) {
    return Count("SELECT count(*) || ':' || (SELECT count(*) FROM \"nrv_Access\" a JOIN \"nrv_Session\" s USING "
                 "(\"Session_Id\") WHERE s.\"Login_Name\" = $1 AND s.\"Ended\" IS NULL) || ':' || (SELECT count(*) FROM "
                 "\"nrv_Lock\" l JOIN \"nrv_Session\" s USING (\"Session_Id\") WHERE s.\"Login_Name\" = $1 AND "
                 "s.\"Ended\" IS NULL) FROM \"nrv_Session\" WHERE \"Login_Name\" = $1 AND \"Ended\" IS NULL",
                 {login});
  };
  // Three runs of the user, each holding its user object as an open does, then killed.
  std::vector<std::string> pids;
  for (int i = 0; i < 3; ++i) {
    Caller run = Enter("plain", plain, plainId);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Answers(Query(run.conn, "SELECT nrv_object_lock($1, 0, 0, 1::smallint)", {run.ownUser}), "ok"));
    pids.push_back(Query(run.conn, "SELECT pg_backend_pid()").First());
  }
  // A live session of the member, holding its user object.
  Caller live = Enter("member", member, memberId);
  ASSERT_TRUE(Answers(Query(live.conn, "SELECT nrv_object_lock($1, 0, 0, 1::smallint)", {live.ownUser}), "ok"));
  for (const std::string& pid : pids)
    ASSERT_TRUE(Answers(Query(admin, "SELECT pg_terminate_backend($1)", {pid}), "ok"));
  AwaitGone(pids);
  EXPECT_EQ(activeOf(plain.name), "3:12:3");

  const std::string ownSession = Query(own, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(ownSession.empty());
  EXPECT_EQ(activeOf(plain.name), "0:0:0");
  EXPECT_EQ(activeOf(member.name), "1:4:1");
  EXPECT_TRUE(Answers(Query(own, "SELECT nrv_user_delete($1, $2)", {plainId, plain.name}), "ok"));
  EXPECT_TRUE(Answers(Query(own, "SELECT nrv_user_delete($1, $2)", {memberId, member.name}), "20004"));

  // With no open in between: the delete and the lock end the gone sessions that stand in their way.
  Caller gone = Enter("member", member, memberId);
  ASSERT_TRUE(Answers(Query(gone.conn, "SELECT nrv_object_lock($1, 0, 0, 2::smallint)", {gone.diagram}), "ok"));
  const std::string gonePid = Query(gone.conn, "SELECT pg_backend_pid()").First();
  ASSERT_TRUE(Answers(Query(live.conn, "SELECT nrv_repository_close($1)", {live.session}), "ok"));
  ASSERT_TRUE(Answers(Query(admin, "SELECT pg_terminate_backend($1)", {gonePid}), "ok"));
  AwaitGone({gonePid});
  const std::string library = Open(own, ownSession, "500");
  const std::string diagram = Open(own, ownSession, "501", library);
  EXPECT_TRUE(Answers(Query(own, "SELECT nrv_object_lock($1, 0, 0, 2::smallint)", {diagram}), "ok"));
  EXPECT_TRUE(Answers(Query(own, "SELECT nrv_user_delete($1, $2)", {memberId, member.name}), "ok"));
  EXPECT_EQ(Count("SELECT count(*) FROM \"nrv_Session\" WHERE \"Ended\" IS NULL"), "1");
}

// Every function of the repository that writes a row (directly or through a helper that does),
// with the checks it makes: a function that is not listed, or that no longer calls its checks,
// fails here. Helpers that users cannot call name no check; the test makes sure they cannot.
TEST_F(ServerRightsPg, EveryWriterMakesItsCheck) {
  // The calls of each check, any of which the function's text must hold ("" for none needed).
  const std::string kOwnSession = "nrv_own_session(";
  const std::string kOwnAccess = "nrv_own_access(";
  const std::string kContainer = "nrv_container_write_access(";
  const std::string kConnection = "nrv_connection_session(";
  const std::string kHelper = "(helper)";
  struct Check {
    std::vector<std::string> caller;  // the session or access is the calling connection's
    std::vector<std::string> right;   // the user may do it
  };
  const std::map<std::string, Check> writers = {
      {"nrv_repository_open", {{"nrv_is_own("}, {"nrv_User", "nrv_is_admin("}}},
      {"nrv_repository_close", {{kOwnSession}, {}}},
      {"nrv_session_status", {{"nrv_is_own("}, {}}},
      {"nrv_session_end", {{"session_user"}, {"nrv_is_admin("}}},
      {"nrv_end_all_sessions", {{kOwnSession}, {"nrv_is_admin("}}},
      {"nrv_object_open", {{kOwnSession}, {}}},
      {"nrv_object_close", {{kOwnAccess}, {}}},
      {"nrv_access_status", {{kOwnAccess}, {}}},
      {"nrv_changed_list", {{"nrv_is_own("}, {}}},
      {"nrv_changed_attribute_order", {{"nrv_is_own("}, {}}},
      {"nrv_object_lock", {{kOwnAccess}, {"nrv_require_lock_right("}}},
      {"nrv_object_unlock", {{kOwnAccess}, {}}},
      {"nrv_increment_version", {{kOwnAccess}, {"nrv_require_container_write("}}},
      {"nrv_object_get_id", {{"nrv_is_own("}, {"nrv_Id_Reservation"}}},
      {"nrv_note_log", {{kOwnSession}, {}}},
      {"nrv_message_log", {{kOwnSession}, {}}},
      {"nrv_query_delete", {{"session_user"}, {"nrv_is_admin("}}},
      {"nrv_stage_open", {{"nrv_stage_table("}, {"nrv_stage_table("}}},
      {"nrv_stage_move", {{"nrv_stage_table("}, {"nrv_stage_table("}}},
      {"nrv_diagram_post_load", {{kOwnAccess}, {"'Design'"}}},
      {"nrv_library_post_load", {{"nrv_container_access("}, {"nrv_require_container_write("}}},
      {"nrv_user_create", {{kOwnSession}, {"nrv_require_permission(", "nrv_is_admin("}}},
      {"nrv_user_delete", {{kConnection}, {"nrv_require_permission("}}},
      {"nrv_permission_profile_create", {{kOwnSession}, {"nrv_require_permission("}}},
      {"nrv_permission_profile_delete", {{kConnection}, {"nrv_require_permission("}}},
      {"nrv_permission_update", {{"nrv_permission_target("}, {"nrv_permission_target("}}},
      {"nrv_permission_clear", {{"nrv_permission_target("}, {"nrv_permission_target("}}},
      {"nrv_synonym_create", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_object_num_prop_update", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_synonym_delete", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_object_phys_prop_update", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_object_string_prop_update", {{"nrv_session_write_access("}, {"nrv_require_write("}}},
      {"nrv_object_text_prop_update", {{"nrv_session_write_access("}, {"nrv_require_write("}}},
      {"nrv_object_feature_update", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_report_create", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_report_delete", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_subject_area_create", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_subject_area_delete", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_subject_area_enroll", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_subject_area_remove", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_stored_display_create", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_stored_display_delete", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_stored_display_copy", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_object_create", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_object_delete", {{kContainer}, {"nrv_require_permission("}}},
      {"nrv_object_feature_clear", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_object_phys_prop_clear", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_object_prof_assign_update", {{"nrv_prof_assign_target("}, {"nrv_prof_assign_target("}}},
      {"nrv_object_prof_assign_clear", {{"nrv_prof_assign_target("}, {"nrv_prof_assign_target("}}},
      {"nrv_text_block_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_text_block_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_physical_obj_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_physical_obj_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_local_domain_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_global_domain_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_domain_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_font_create", {{"nrv_require_decoration_right("}, {"nrv_require_decoration_right("}}},
      {"nrv_font_delete", {{"nrv_require_decoration_right("}, {"nrv_require_decoration_right("}}},
      {"nrv_color_create", {{"nrv_require_decoration_right("}, {"nrv_require_decoration_right("}}},
      {"nrv_color_delete", {{"nrv_require_decoration_right("}, {"nrv_require_decoration_right("}}},
      {"nrv_library_create", {{kConnection}, {"nrv_require_permission("}}},
      {"nrv_library_delete", {{"nrv_container_delete("}, {"nrv_container_delete("}}},
      {"nrv_diagram_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_diagram_delete", {{"nrv_container_delete("}, {"nrv_container_delete("}}},
      {"nrv_link_parent_child", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_start_script", {{"nrv_script_owner("}, {}}},
      {"nrv_commit_script", {{"nrv_script_owner("}, {}}},
      {"nrv_rollback_script", {{"nrv_script_owner("}, {}}},
      {"nrv_table_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_table_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_column_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_column_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_index_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_index_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_index_member_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_index_member_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_entity_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_entity_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_relationship_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_relationship_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_attribute_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_attribute_delete", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_att_group_create", {{"nrv_container_access("}, {"nrv_require_permission("}}},
      {"nrv_att_group_enroll", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_att_group_remove", {{kContainer}, {"nrv_require_write("}}},
      {"nrv_att_group_delete", {{kContainer}, {"nrv_require_write("}}},
      // Helpers of the procedures above and the tables' triggers.
      {"nrv_next", {{kHelper}, {}}},
      {"nrv_end_session_rows", {{kHelper}, {}}},
      {"nrv_end_dead_sessions", {{kHelper}, {}}},
      {"nrv_new_access", {{kHelper}, {}}},
      {"nrv_refuse_locked", {{kHelper}, {}}},
      {"nrv_container_write_access", {{kHelper}, {}}},
      {"nrv_session_write_access", {{kHelper}, {}}},
      {"nrv_permission_target", {{kHelper}, {}}},
      {"nrv_stage_empty", {{kHelper}, {}}},
      {"nrv_stage_move_objects", {{kHelper}, {}}},
      {"nrv_stage_move_rows", {{kHelper}, {}}},
      {"nrv_stage_container", {{kHelper}, {}}},
      {"nrv_track_change", {{kHelper}, {}}},
      {"nrv_track_object", {{kHelper}, {}}},
      {"nrv_log_delete", {{kHelper}, {}}},
      {"nrv_touch_system_stamp", {{kHelper}, {}}},
      {"nrv_take_reserved_ids", {{kHelper}, {}}},
      {"nrv_create_id", {{kHelper}, {}}},
      {"nrv_prof_assign_target", {{kHelper}, {}}},
      {"nrv_insert_object", {{kHelper}, {}}},
      {"nrv_link_twin", {{kHelper}, {}}},
      {"nrv_domain_insert", {{kHelper}, {}}},
      {"nrv_domain_num_prop", {{kHelper}, {}}},
      {"nrv_domain_string_prop", {{kHelper}, {}}},
      {"nrv_decoration_list_changed", {{kHelper}, {}}},
      {"nrv_container_access", {{kHelper}, {}}},
      {"nrv_container_delete", {{kHelper}, {}}},
      {"nrv_refuse_locked_contents", {{kHelper}, {}}},
      {"nrv_delete_objects", {{kHelper}, {}}},
      {"nrv_container_num_prop_update", {{kHelper}, {}}},
      {"nrv_physical_num_prop", {{kHelper}, {}}},
      {"nrv_relationship_num_prop", {{kHelper}, {}}},
      {"nrv_relationship_string_prop", {{kHelper}, {}}},
      {"nrv_attribute_num_prop", {{kHelper}, {}}},
      {"nrv_trace", {{kHelper}, {}}},
      {"nrv_trace_objects", {{kHelper}, {}}},
      {"nrv_trace_bulk_save", {{kHelper}, {}}},
  };
  // The functions of the repository's schema and of the master schema, their texts and whether
  // a user of the repository may call them.
  const Answer functions = Query(
      admin, "SELECT p.proname, p.prosrc, has_function_privilege($1, p.oid, 'EXECUTE')::text FROM pg_proc p "
             "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname IN ($2, $3) ORDER BY 1",
      {plain.name, kRepo, kMaster});
  ASSERT_TRUE(functions.ok) << functions.message;
  ASSERT_GT(functions.rows.size(), 60u);
  // Direct writes: a statement that changes a row or a sequence, or makes or grants a table.
  const std::regex writes(
      R"(INSERT INTO|UPDATE "|DELETE FROM|TRUNCATE|nextval\(|setval\(|EXECUTE format\('(CREATE|GRANT))");
  std::map<std::string, std::string> text;
  std::map<std::string, bool> callable;
  std::set<std::string> writer;
  for (const auto& row : functions.rows) {
    text[row[0]] += row[1];
    callable[row[0]] = callable[row[0]] || row[2] == "true";
    if (std::regex_search(row[1], writes)) writer.insert(row[0]);
  }
  // Through a helper that writes.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [name, source] : text) {
      if (writer.count(name) != 0) continue;
      for (const std::string& w : std::set<std::string>(writer))
        if (source.find(w + "(") != std::string::npos) {
          writer.insert(name);
          grew = true;
          break;
        }
    }
  }
  auto holdsAny = [](const std::string& source, const std::vector<std::string>& calls) {
    if (calls.empty()) return true;
    for (const std::string& call : calls)
      if (source.find(call) != std::string::npos) return true;
    return false;
  };
  for (const std::string& name : writer) {
    SCOPED_TRACE(name);
    const auto listed = writers.find(name);
    ASSERT_NE(listed, writers.end()) << "a function that writes rows is listed with no check";
    const Check& check = listed->second;
    if (check.caller.size() == 1 && check.caller[0] == kHelper) {
      EXPECT_FALSE(callable[name]) << "a helper that writes is callable by users";
      continue;
    }
    EXPECT_TRUE(callable[name]);
    EXPECT_TRUE(holdsAny(text[name], check.caller)) << "does not check the caller's session or access";
    EXPECT_TRUE(holdsAny(text[name], check.right)) << "does not check the user's right";
  }
  // Nothing listed is gone unnoticed.
  for (const auto& [name, check] : writers) EXPECT_EQ(writer.count(name), 1u) << name << " writes nothing any more";
}

}  // namespace
