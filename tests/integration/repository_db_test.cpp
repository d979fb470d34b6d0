// The repository database of server/: installed into a scratch database by the library's install
// from its batch files and query file, then exercised procedure by procedure through plain libpq
// connections.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_env.h"
#include "pg_sql.h"
#include "pg_users.h"
#include "platform/clock.h"
#include "test_env.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

using Answer = zovev_test::PgAnswer;
// Parameters travel as strings, so callers convert numbers with std::to_string, and the SQL casts
// to smallint where a procedure takes one.
inline Answer Query(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  return zovev_test::PgQuery(conn, sql, params);
}

// The master schema is shared: the role test installs a second repository beside kRepo under this
// same master.
const char* const kMaster = "nrvmaster";
const char* const kRepo = "modelrepo";

// PQconnectdb can return a handle even when the connection failed, and that handle still has to go
// through PQfinish. Holding it in a Conn from the start covers both outcomes.
struct PgConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, PgConnCloser>;

// The master-schema prompt of the install: the master of these tests.
int PromptMaster(char* buffer) {
  // The name is bounded to 32 bytes with its terminator. The install takes a plain function
  // pointer, so the name comes from a constant and not from the fixture.
  std::snprintf(buffer, 32, "%s", kMaster);
  return 1;
}

class RepositoryDb : public ::testing::Test {
 protected:
  // Each test gets its own database and install, which is why tests can use fixed object ids and
  // expect exact row counts. A skip or a fatal failure here keeps the test body from running, so
  // bodies may take db and owner as set.
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    owner = Connect(db->ConnInfo());
    ASSERT_TRUE(owner);
    Install(owner.get(), kRepo, "PUBLIC");
  }

  // This returns a value, so it cannot use the ASSERT macros; it records a failure and answers
  // null, and callers must test the result before using it.
  static Conn Connect(const std::string& conninfo) {
    Conn c(PQconnectdb(conninfo.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK) {
      ADD_FAILURE() << PQerrorMessage(c.get());
      return nullptr;
    }
    return c;
  }

  // A connection of the cluster's superuser with the repository made current (the repository's
  // schema, then the master schema), as opening the repository database does.
  Conn Session() {
    // Every call makes a new server connection under the same login. Tests about ownership rely on
    // this: two results differ in connection but not in user.
    Conn c = Connect(db->ConnInfo());
    if (c) UseRepository(c.get(), kRepo);
    return c;
  }

  static void UseRepository(PGconn* c, const std::string& repo) {
    // set_config is used because SET takes no bound parameters. The false makes the path last for
    // the whole connection rather than one transaction. The repository's schema comes first, so
    // its names win over equal names in the master schema.
    Answer a = Query(c, "SELECT pg_catalog.set_config('search_path', $1, false)",
                   {"\"" + repo + "\", \"" + std::string(kMaster) + "\""});
    ASSERT_TRUE(a.ok) << a.message;
  }

  // The library's install from the server folder's files, on a connection of its own; the
  // given connection is then made to use the repository.
  void Install(PGconn* c, const std::string& repo, const std::string& setting) {
    // The ini file names the folder with the batch and query files and is written before
    // ServerInit, so it is in place when the library starts. The directory object has to live
    // until the install has finished.
    zovev_test::ScopedNorvaDir dir;
    ASSERT_TRUE(zovev_test::WriteFile(dir.Path() + "/norva.ini",
                                      "[qex]\nQueryPath=" + zovev_test::SourceDir() + "/server\n"));
    CFVObject::SetIsInstalling(1);
    NRVRC rc = CFVObject::ServerInit(nullptr, db->ServerName().c_str(), zovev_test::ClusterUser().c_str(),
                                     zovev_test::ClusterPassword().c_str(), kMaster, nullptr, &PromptMaster);
    // The result is kept in rc and asserted only after the installing flag is cleared and
    // ServerExit has run. An ASSERT before that would leave the function early and carry the
    // library's static state into the next test.
    if (rc == 0) rc = CFVRepository::InstallRepositoryFromFiles(repo.c_str(), "", setting.c_str());
    CFVObject::SetIsInstalling(0);
    CFVObject::ServerExit();
    ASSERT_EQ(rc, 0) << repo;
    // The connection passed in now points at the new repository. A caller that installs a second
    // one and wants to go on with the first must call UseRepository again.
    UseRepository(c, repo);
  }

  static int OpenSession(PGconn* c) {
    // Session id 0 asks for a new session. A failure answers 0, which is no valid id, so callers
    // can test for a value above 0.
    Answer a = Query(c, "SELECT * FROM nrv_repository_open(0)");
    EXPECT_TRUE(a.ok) << a.message;
    return a.ok ? a.Int(0, 0) : 0;
  }

  // Opens the object and answers the access id (0 on failure).
  static int OpenObject(PGconn* c, int session, int object, int containerAccess = 0) {
    // The trailing 0, 1, 0 are the version, the access mode and the access id; access id 0 asks
    // for a new access. The select list puts p_access_id third, hence column 2 below.
    Answer a = Query(c, "SELECT p_version, p_access_mode, p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
                   {std::to_string(session), std::to_string(object), std::to_string(containerAccess)});
    EXPECT_TRUE(a.ok) << a.message;
    return a.ok ? a.Int(0, 2) : 0;
  }

  void AddObject(int id, int classId, const char* name, int container = 0, int parent = 0) {
    // The row is inserted directly by the owner, so no session or access is needed. Version is
    // left to the column's default, and the tests count on from version 1.
    Answer a = Query(owner.get(),
                   "INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", "
                   "\"Container_Id\", \"Parent_Container_Occurrence\") VALUES ($1, $2, $3, $4, $5)",
                   {std::to_string(id), std::to_string(classId), name, std::to_string(container),
                    std::to_string(parent)});
    ASSERT_TRUE(a.ok) << a.message;
  }

  // Answers -1 when the object is missing or the query fails, so neither can be mistaken for a
  // version the tests expect.
  int Version(int object) {
    Answer a = Query(owner.get(), "SELECT \"Version\" FROM \"nrv_Object\" WHERE \"Object_Id\" = $1",
                   {std::to_string(object)});
    return a.ok && !a.rows.empty() ? a.Int(0, 0) : -1;
  }

  // Members are destroyed in reverse order, so owner disconnects before db goes. Keep this order:
  // PostgreSQL does not drop a database while connections to it are open, unless forced.
  std::unique_ptr<zovev_test::ScratchDatabase> db;
  Conn owner;
};

// A refusal of the repository: SQLSTATE class N9 with the number in DETAIL.
::testing::AssertionResult Refused(const Answer& a, const char* number) {
  if (a.ok) return ::testing::AssertionFailure() << "the call succeeded";
  // Both the state and the number must match. A misspelt procedure or a missing privilege also
  // fails the call, but with another SQLSTATE, and so does not pass for a refusal.
  if (a.state != "N9000" || a.detail != number)
    return ::testing::AssertionFailure() << "state " << a.state << " detail " << a.detail << ": " << a.message;
  return ::testing::AssertionSuccess();
}

TEST_F(RepositoryDb, EveryListQueryAnswersTheColumnsTheClientReads) {
  // rows tells whether a fresh install must already fill the list. It is false for the template
  // list alone, which has to run and offer its columns but answer nothing.
  struct Case {
    const char* name;
    std::vector<const char*> columns;
    bool rows;
  };
  const std::vector<Case> cases = {
      {"Class List", {"Class_Id", "Class_Name"}, true},
      {"Permission Type List", {"TargetClassId", "ContextClassId", "Action_Id", "PermissionTypeName",
                                "ActionName", "ContextClassName", "TargetClassName"}, true},
      {"Property List", {"Property_Id", "Property_Name", "Class_Id", "Is_Text"}, true},
      {"Physical Property List", {"Physical_Property_Id", "Physical_Property_Name", "System_Id", "Is_Number",
                                  "Is_String", "Is_Object", "Value_Object_Class_Id"}, true},
      {"Feature List", {"Feature_Id", "Feature_Name", "Is_Required"}, true},
      {"Property Feature List", {"Property_Id", "Feature_Id", "String_Value", "Int_Value"}, true},
      {"Datatype List", {"DataType_Id", "DataType_Name"}, true},
      {"Physical Datatype List", {"DataType_Id", "DataType_Name", "DBMS_Id"}, true},
      {"Physical Object Type List", {"Physical_Object_Type_Id", "Physical_Object_Type_Name"}, true},
      {"Macro Relationship List", {"Macro_Relationship_Id", "Macro_Relationship_Name"}, true},
      {"Trace Event List", {"Event_Id", "Event_Name"}, true},
      {"DBMS List", {"DBMS_Id", "DBMS_Name"}, true},
      {"Client List", {"Client_Id", "Client_Name"}, true},
      {"Lock Type List", {"Lock_Type_Id", "Lock_Type_Name"}, true},
      {"Relationship Type List", {"Relationship_Type_Id", "Relationship_Type_Name"}, true},
      {"Attribute Group Type List", {"Att_Group_Type_Id", "Att_Group_Type_Name"}, true},
      {"Index Type List", {"Index_Type_Id", "Index_Type_Name"}, true},
      {"RI Rule List", {"RI_Rule_Id", "RI_Rule_Name"}, true},
      {"Action List", {"Action_Id", "Action_Name"}, true},
      {"Action Grouping", {"Action_Id", "Meta_Action_Id"}, true},
      {"Merge Option List", {"Merge_Option_Id", "Merge_Option_Name"}, true},
      {"Font List", {"Font_Name", "Points", "Height", "Width", "Escapement", "Orientation", "Weight", "Italic",
                     "Underline", "Strike_Out", "Character_Set", "Output_Precision", "Clipping_Precision",
                     "Quality", "Pitch_and_Family", "Face_Name"}, true},
      {"Color List", {"Color_Name", "Color_Value"}, true},
      {"Generic Builtin Template List", {"Object_Id", "Object_Name", "Physical_Object_Type_Id", "System_Id"}, false},
  };
  Conn c = Session();
  ASSERT_TRUE(c);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The test follows a client's path: look the query up by name, then run the stored text as it
    // stands. A name must match exactly one row.
    Answer text = Query(c.get(), "SELECT \"Text\", \"Is_System\", \"Author\" FROM \"nrv_Query\" WHERE \"Name\" = $1", {k.name});
    ASSERT_TRUE(text.ok) << text.message;
    ASSERT_EQ(text.rows.size(), 1u);
    EXPECT_EQ(text.At(0, 1), "1");
    // PostgreSQL does not accept names quoted in square brackets, and the text is sent unchanged
    // in the next step.
    EXPECT_EQ(text.At(0, 0).find('['), std::string::npos);
    Answer list = Query(c.get(), text.At(0, 0));
    ASSERT_TRUE(list.ok) << list.message;
    // Columns are looked up by name, so neither their order nor an additional column makes the
    // test fail.
    for (const char* column : k.columns)
      EXPECT_NE(std::find(list.columns.begin(), list.columns.end(), column), list.columns.end()) << column;
    // The comparison works both ways: a list marked true must have a row, and one marked false
    // must have none.
    EXPECT_EQ(!list.rows.empty(), k.rows);
  }
  // Class ids run repository < library < diagram < every other class.
  Answer classes = Query(c.get(), "SELECT \"Class_Name\" FROM \"nrv_Class\" ORDER BY \"Class_Id\" LIMIT 3");
  ASSERT_EQ(classes.rows.size(), 3u);
  EXPECT_EQ(classes.At(0, 0), "Ferrovast");
  EXPECT_EQ(classes.At(1, 0), "Library");
  EXPECT_EQ(classes.At(2, 0), "Diagram");
}

TEST_F(RepositoryDb, SystemStampMovesWhenACachedListChanges) {
  Conn c = Session();
  ASSERT_TRUE(c);
  Answer before = Query(c.get(), "SELECT p_system_stamp FROM nrv_repository_status()");
  ASSERT_TRUE(before.ok) << before.message;
  ASSERT_FALSE(before.At(0, 0).empty());
  ASSERT_TRUE(Query(owner.get(), "UPDATE \"nrv_Feature\" SET \"Is_Required\" = 0 WHERE \"Feature_Id\" = 1").ok);
  Answer after = Query(c.get(), "SELECT p_system_stamp FROM nrv_repository_status()");
  // The stamps are compared as strings. In the year-first form of a PostgreSQL timestamp, text
  // order agrees with time order.
  EXPECT_GT(after.At(0, 0), before.At(0, 0));
  // Fonts are read at every open: changing them leaves the stamp.
  ASSERT_TRUE(Query(owner.get(), "UPDATE \"nrv_Font\" SET \"Points\" = 11").ok);
  EXPECT_EQ(Query(c.get(), "SELECT p_system_stamp FROM nrv_repository_status()").At(0, 0), after.At(0, 0));
}

TEST_F(RepositoryDb, SessionOpensReportsItselfAndCloses) {
  Conn c = Session();
  ASSERT_TRUE(c);
  // Without a session the status call still succeeds: it answers session 0 but already knows the
  // login, so it can be asked before anything is opened.
  Answer none = Query(c.get(), "SELECT p_session_id, p_login_name, p_user_id FROM nrv_repository_status()");
  ASSERT_TRUE(none.ok) << none.message;
  EXPECT_EQ(none.At(0, 0), "0");
  EXPECT_EQ(none.At(0, 1), zovev_test::ClusterUser());

  int session = OpenSession(c.get());
  ASSERT_GT(session, 0);
  EXPECT_EQ(Query(c.get(), "SELECT p_session_id FROM nrv_repository_status()").Int(0, 0), session);
  // Opening again with the session of this connection answers the same session.
  EXPECT_EQ(Query(c.get(), "SELECT * FROM nrv_repository_open($1)", {std::to_string(session)}).Int(0, 0), session);

  Answer status = Query(c.get(), "SELECT * FROM nrv_session_status($1)", {std::to_string(session)});
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(status.At(0, 0), "1");
  EXPECT_FALSE(status.At(0, 1).empty());
  EXPECT_FALSE(status.At(0, 2).empty());  // active

  ASSERT_TRUE(Query(c.get(), "SELECT nrv_repository_close($1)", {std::to_string(session)}).ok);
  // For a closed session, the status call answers "0" as an ordinary result, while closing or
  // reopening it is refused with 20001. A caller can therefore ask whether its session still
  // exists without handling an error.
  status = Query(c.get(), "SELECT * FROM nrv_session_status($1)", {std::to_string(session)});
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(status.At(0, 0), "0");
  EXPECT_TRUE(Refused(Query(c.get(), "SELECT nrv_repository_close($1)", {std::to_string(session)}), "20001"));
  EXPECT_TRUE(Refused(Query(c.get(), "SELECT * FROM nrv_repository_open($1)", {std::to_string(session)}), "20001"));
}

TEST_F(RepositoryDb, AnotherConnectionCannotUseASessionOrAccess) {
  // Both connections use the same login, so what is refused below is refused because of the
  // connection and not because of the user.
  Conn a = Session();
  Conn b = Session();
  ASSERT_TRUE(a && b);
  int session = OpenSession(a.get());
  AddObject(5000, 2, "Lib");
  int access = OpenObject(a.get(), session, 5000);
  ASSERT_GT(access, 0);
  std::string s = std::to_string(session), x = std::to_string(access);

  // Cases that pass the session id expect 20001 and those that pass the access id expect 20002, so
  // the number tells which of the two was not the caller's.
  struct Case {
    const char* sql;
    std::vector<std::string> params;
    const char* number;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM nrv_session_status($1)", {s}, "20001"},
      {"SELECT * FROM nrv_repository_open($1)", {s}, "20001"},
      {"SELECT nrv_repository_close($1)", {s}, "20001"},
      {"SELECT * FROM nrv_object_open($1, 5000, 0, 0, 1, 0)", {s}, "20001"},
      {"SELECT nrv_note_log($1, 7, 'x')", {s}, "20001"},
      {"SELECT nrv_message_log($1, 1, 16, 'x')", {s}, "20001"},
      {"SELECT nrv_end_all_sessions($1)", {s}, "20001"},
      {"SELECT nrv_object_lock($1, 0, 0, 2::smallint)", {x}, "20002"},
      {"SELECT * FROM nrv_object_unlock($1, 0, 0::smallint)", {x}, "20002"},
      {"SELECT * FROM nrv_access_status($1)", {x}, "20002"},
      {"SELECT nrv_increment_version($1, 5000)", {x}, "20002"},
      {"SELECT nrv_object_close($1, 5000)", {x}, "20002"},
  };
  for (const auto& k : cases) EXPECT_TRUE(Refused(Query(b.get(), k.sql, k.params), k.number)) << k.sql;
  // Nothing of the first connection's was touched.
  Answer status = Query(a.get(), "SELECT p_exists, p_accesses FROM nrv_session_status($1)", {s});
  // One session with one access is what the first connection had before the loop, so the refused
  // close and end calls had no effect.
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(status.At(0, 0), "1");
  EXPECT_EQ(status.At(0, 1), "1");
  // A second connection may not open under the first one's container access either.
  int other = OpenSession(b.get());
  // b now has a valid session, which leaves the borrowed container access as the only reason for a
  // refusal.
  EXPECT_TRUE(Refused(Query(b.get(), "SELECT * FROM nrv_object_open($1, 5000, $2, 0, 1, 0)",
                          {std::to_string(other), x}),
                      "20002"));
}

TEST_F(RepositoryDb, SessionOfAGoneConnectionIsResumedBySameLogin) {
  int session = 0;
  {
    // The inner scope closes the connection without closing its session, which leaves a session
    // behind whose connection is gone.
    Conn gone = Session();
    ASSERT_TRUE(gone);
    session = OpenSession(gone.get());
  }
  Conn c = Session();
  ASSERT_TRUE(c);
  // The server may take a moment to retire the old process.
  Answer status;
  // The status call is refused as long as the old process still counts as the session's owner. The
  // loop tries up to 100 times with pauses of 0.05 seconds, about five seconds in all, and stops
  // at the first answer.
  for (int i = 0; i < 100; ++i) {
    status = Query(c.get(), "SELECT p_exists, p_active FROM nrv_session_status($1)", {std::to_string(session)});
    if (status.ok) break;
    Query(c.get(), "SELECT pg_sleep(0.05)");
  }
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(status.At(0, 0), "1");
  EXPECT_EQ(status.At(0, 1), "");  // not active: its connection has gone
  // Reopening hands over the old id rather than a new one. The note logged next shows that the
  // session works from the new connection.
  EXPECT_EQ(Query(c.get(), "SELECT * FROM nrv_repository_open($1)", {std::to_string(session)}).Int(0, 0), session);
  EXPECT_TRUE(Query(c.get(), "SELECT nrv_note_log($1, 0, 'resumed')", {std::to_string(session)}).ok);
}

TEST_F(RepositoryDb, LocksConflictBetweenSessionsAndVersionsFollowChanges) {
  Conn a = Session();
  Conn b = Session();
  ASSERT_TRUE(a && b);
  AddObject(6000, 3, "Diagram");
  AddObject(6001, 4, "Entity", 6000);
  int sa = OpenSession(a.get()), sb = OpenSession(b.get());
  // Both sessions open the same diagram and must get different access ids, since locks and the
  // version last read are kept apart by access below.
  int xa = OpenObject(a.get(), sa, 6000), xb = OpenObject(b.get(), sb, 6000);
  ASSERT_TRUE(xa > 0 && xb > 0 && xa != xb);
  const std::string A = std::to_string(xa), B = std::to_string(xb);
  // The parameters are the access, a context of 0, the version the caller last read, and the lock
  // type. Version 0 skips the comparison: the object is at version 1, yet 0 is accepted below
  // while 7 is refused as stale.
  const char* lock = "SELECT nrv_object_lock($1, 0, $2, $3::smallint)";
  // Lock types: 1 Anti-edit, 2 Design, 3 Edit, 4 Anti-design.
  EXPECT_TRUE(Refused(Query(a.get(), lock, {A, "7", "2"}), "20005"));  // stale version
  EXPECT_TRUE(Refused(Query(a.get(), lock, {A, "1", "99"}), "20006"));  // unknown type
  ASSERT_TRUE(Query(a.get(), lock, {A, "1", "2"}).ok);
  ASSERT_TRUE(Query(a.get(), lock, {A, "1", "2"}).ok);  // held already: no change
  EXPECT_TRUE(Refused(Query(b.get(), lock, {B, "1", "2"}), "20004"));
  // Type 4 is refused because a holds type 2. The version is given as 0, so staleness cannot be
  // the cause.
  EXPECT_TRUE(Refused(Query(b.get(), lock, {B, "0", "4"}), "20004"));
  EXPECT_TRUE(Query(b.get(), lock, {B, "0", "1"}).ok);  // anti-edit does not meet a design lock
  EXPECT_TRUE(Refused(Query(a.get(), lock, {A, "1", "3"}), "20004"));  // edit meets b's anti-edit

  Answer by = Query(b.get(), "SELECT * FROM nrv_object_locked_by(6000)");
  ASSERT_TRUE(by.ok) << by.message;
  // Both sessions hold a lock by now, a design lock for a and an anti-edit lock for b; the answer
  // names a.
  EXPECT_EQ(by.Int(0, 0), sa);
  EXPECT_EQ(by.At(0, 1), zovev_test::ClusterUser());
  // A lock is reported for the object it was taken on; the entity inside the locked diagram
  // answers 0.
  EXPECT_EQ(Query(b.get(), "SELECT * FROM nrv_object_locked_by(6001)").At(0, 0), "0");

  // b's access sees the change a makes inside the diagram; a's unlock raises the version once.
  EXPECT_EQ(Query(b.get(), "SELECT p_changed FROM nrv_access_status($1)", {B}).At(0, 0), "0");
  // The entity is changed by plain SQL from a third connection, yet b's access to the diagram
  // around it reports the change. So p_changed covers the contents of the opened object and does
  // not depend on which procedure made the change.
  ASSERT_TRUE(Query(owner.get(), "UPDATE \"nrv_Object\" SET \"Object_Name\" = 'E2' WHERE \"Object_Id\" = 6001").ok);
  EXPECT_EQ(Query(b.get(), "SELECT p_changed FROM nrv_access_status($1)", {B}).At(0, 0), "1");
  // Lock type 0 names no particular lock, and a's design lock is released all the same, as b's
  // success further down shows. The call answers the new version, 2, which must agree with the
  // stored one.
  Answer unlocked = Query(a.get(), "SELECT * FROM nrv_object_unlock($1, 0, 0::smallint)", {A});
  ASSERT_TRUE(unlocked.ok) << unlocked.message;
  EXPECT_EQ(unlocked.Int(0, 0), 2);
  EXPECT_EQ(Version(6000), 2);
  // b read version 1: its design lock is refused until it reads again.
  EXPECT_TRUE(Refused(Query(b.get(), lock, {B, "1", "2"}), "20005"));
  // b gives up its own anti-edit lock by type. This leaves the version at 2, so the next request,
  // which passes 2, is current and is granted.
  ASSERT_TRUE(Query(b.get(), "SELECT nrv_object_unlock($1, 0, 1::smallint)", {B}).ok);
  EXPECT_TRUE(Query(b.get(), lock, {B, "2", "2"}).ok);
  // Closing an access releases its locks.
  ASSERT_TRUE(Query(b.get(), "SELECT nrv_object_close($1, 6000)", {B}).ok);
  EXPECT_EQ(Query(a.get(), "SELECT * FROM nrv_object_locked_by(6000)").At(0, 0), "0");
  EXPECT_TRUE(Refused(Query(b.get(), "SELECT nrv_object_close($1, 6000)", {B}), "20002"));
  // The access was opened on 6000, so it cannot be used to close 6001 even though that entity lies
  // inside the diagram.
  EXPECT_TRUE(Refused(Query(a.get(), "SELECT nrv_object_close($1, 6001)", {A}), "20002"));  // another object
}

TEST_F(RepositoryDb, ObjectOpenChecksItsInputs) {
  Conn c = Session();
  ASSERT_TRUE(c);
  AddObject(6500, 2, "Lib");
  int session = OpenSession(c.get());
  const std::string s = std::to_string(session);
  EXPECT_TRUE(Refused(Query(c.get(), "SELECT * FROM nrv_object_open($1, 424242, 0, 0, 1, 0)", {s}), "20003"));
  // Mode 2 is granted as asked; -1 asks for a new access; an existing access is refreshed.
  Answer opened = Query(c.get(), "SELECT * FROM nrv_object_open($1, 6500, 0, 0, 2, -1)", {s});
  ASSERT_TRUE(opened.ok) << opened.message;
  EXPECT_EQ(opened.At(0, 0), "1");
  EXPECT_EQ(opened.At(0, 1), "2");
  const std::string access = opened.At(0, 2);
  // Passing the access id back must return the same id and not a second access. That holds only
  // for the object it was opened on, as the refusal for 6501 shows.
  Answer again = Query(c.get(), "SELECT * FROM nrv_object_open($1, 6500, 0, 0, 1, $2)", {s, access});
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.At(0, 2), access);
  AddObject(6501, 2, "Other");
  EXPECT_TRUE(Refused(Query(c.get(), "SELECT * FROM nrv_object_open($1, 6501, 0, 0, 1, $2)", {s, access}), "20002"));
}

TEST_F(RepositoryDb, IncrementVersionCoversTheAccessAndItsContents) {
  Conn a = Session();
  Conn b = Session();
  ASSERT_TRUE(a && b);
  // 7001 lies inside 7000 and 7002 stands alone, so a single access on 7000 has one object within
  // its reach and one outside it.
  AddObject(7000, 2, "Lib");
  AddObject(7001, 3, "Diagram", 7000);
  AddObject(7002, 2, "Elsewhere");
  int sa = OpenSession(a.get()), sb = OpenSession(b.get());
  const std::string xa = std::to_string(OpenObject(a.get(), sa, 7000));
  ASSERT_TRUE(Query(a.get(), "SELECT nrv_increment_version($1, 7000)", {xa}).ok);
  ASSERT_TRUE(Query(a.get(), "SELECT nrv_increment_version($1, 7001)", {xa}).ok);
  // Checked after both calls: each object went from 1 to 2, so raising the diagram did not raise
  // the library a second time.
  EXPECT_EQ(Version(7000), 2);
  EXPECT_EQ(Version(7001), 2);
  // 7002 exists but lies outside the access, which gives 20002; 999999 does not exist at all,
  // which gives 20003.
  EXPECT_TRUE(Refused(Query(a.get(), "SELECT nrv_increment_version($1, 7002)", {xa}), "20002"));
  EXPECT_TRUE(Refused(Query(a.get(), "SELECT nrv_increment_version($1, 999999)", {xa}), "20003"));
  // Another session's edit lock on the diagram stops it.
  const std::string xb = std::to_string(OpenObject(b.get(), sb, 7001));
  // b locks through an access on the diagram itself, while a reaches the same diagram through the
  // library, so the conflict has to be found across two different accesses.
  ASSERT_TRUE(Query(b.get(), "SELECT nrv_object_lock($1, 0, 0, 3::smallint)", {xb}).ok);
  EXPECT_TRUE(Refused(Query(a.get(), "SELECT nrv_increment_version($1, 7001)", {xa}), "20004"));
  EXPECT_EQ(Version(7001), 2);
}

TEST_F(RepositoryDb, ObjectFindAnswersClassTypeAndParent) {
  AddObject(8000, 2, "Lib");
  // The sub id comes from a different table for each class: for this relationship it is the type 3
  // stored in nrv_Relationship, and for the trigger object 8002 it is the last value, 1, of its
  // nrv_Physical_Object row. Objects with no such row answer 0.
  AddObject(8001, 7, "R1", 8000, 8000);
  ASSERT_TRUE(Query(owner.get(), "INSERT INTO \"nrv_Relationship\" (\"Relationship_Id\", \"Relationship_Type_Id\") VALUES (8001, 3)").ok);
  AddObject(8002, 16, "Trig", 8000);
  ASSERT_TRUE(Query(owner.get(), "INSERT INTO \"nrv_Physical_Object\" VALUES (8002, 2, 1)").ok);
  AddObject(8003, 3, "Snap", 8000, 8000);
  ASSERT_TRUE(Query(owner.get(), "UPDATE \"nrv_Object\" SET \"Parent_Container_Relationship\" = 2, "
                               "\"Is_Snapshot\" = 1 WHERE \"Object_Id\" = 8003").ok);
  struct Case {
    int id;
    std::vector<std::string> expected;  // name, class, sub id, container, parent, macro, snapshot
  };
  // The last case is an id that does not exist. It is no refusal: the call answers one row with no
  // name and zeros, so callers must look at the class to tell whether the object was found.
  const std::vector<Case> cases = {
      {8000, {"Lib", "2", "0", "0", "0", "0", "0"}},
      {8001, {"R1", "7", "3", "8000", "8000", "0", "0"}},
      {8002, {"Trig", "16", "1", "8000", "0", "0", "0"}},
      {8003, {"Snap", "3", "0", "8000", "8000", "2", "1"}},
      {123456, {"", "0", "0", "0", "0", "0", "0"}},
  };
  Conn c = Session();
  ASSERT_TRUE(c);
  for (const auto& k : cases) {
    Answer a = Query(c.get(), "SELECT * FROM nrv_object_find($1)", {std::to_string(k.id)});
    ASSERT_TRUE(a.ok) << a.message;
    // The whole row is compared, so the order of the output columns is checked along with their
    // values.
    EXPECT_EQ(a.rows.at(0), k.expected) << k.id;
  }
}

TEST_F(RepositoryDb, NoteAndMessageLogRecordTheSession) {
  Conn c = Session();
  ASSERT_TRUE(c);
  int session = OpenSession(c.get());
  const std::string s = std::to_string(session);
  ASSERT_TRUE(Query(c.get(), "SELECT nrv_note_log($1, 7, $2)", {s, "nrv_object_open 1,2,3"}).ok);
  // The quotes go in as part of a bound parameter and must come out of the log unchanged, neither
  // doubled nor stripped.
  ASSERT_TRUE(Query(c.get(), "SELECT nrv_message_log($1, 42, 16, $2)", {s, "It's 'quoted'"}).ok);
  // The query has no WHERE, so finding one row also shows that the install and the session opening
  // left no notes of their own.
  Answer notes = Query(owner.get(), "SELECT \"Session_Id\", \"Note_Number\", \"Note_Text\" FROM \"nrv_Note_Log\"");
  ASSERT_EQ(notes.rows.size(), 1u);
  EXPECT_EQ(notes.rows[0], (std::vector<std::string>{s, "7", "nrv_object_open 1,2,3"}));
  Answer messages = Query(owner.get(), "SELECT \"Session_Id\", \"Message_Number\", \"Severity\", \"Message_Text\" "
                                     "FROM \"nrv_Message_Log\"");
  ASSERT_EQ(messages.rows.size(), 1u);
  EXPECT_EQ(messages.rows[0], (std::vector<std::string>{s, "42", "16", "It's 'quoted'"}));
  EXPECT_TRUE(Refused(Query(c.get(), "SELECT nrv_note_log(0, 0, 'x')"), "20001"));
}

TEST_F(RepositoryDb, QueryDeleteRemovesOneQuery) {
  Conn c = Session();
  ASSERT_TRUE(c);
  // The count is read anew at each call, so each deletion is measured against the table's current
  // state.
  auto count = [&] { return Query(c.get(), "SELECT count(*) FROM \"nrv_Query\"").Int(0, 0); };
  int before = count();
  ASSERT_TRUE(Query(c.get(), "SELECT nrv_query_delete('Color List')").ok);
  EXPECT_EQ(count(), before - 1);
  EXPECT_TRUE(Query(c.get(), "SELECT 1 FROM \"nrv_Query\" WHERE \"Name\" = 'Color List'").rows.empty());
  // Deleting a name that is not there succeeds and removes nothing, so a caller need not check for
  // the query first.
  ASSERT_TRUE(Query(c.get(), "SELECT nrv_query_delete('No Such Query')").ok);
  EXPECT_EQ(count(), before - 1);
  EXPECT_TRUE(Refused(Query(c.get(), "SELECT nrv_query_delete('')"), "20008"));
}

TEST_F(RepositoryDb, SessionsEndOneOrAll) {
  Conn a = Session();
  Conn b = Session();
  Conn c = Session();
  ASSERT_TRUE(a && b && c);
  int sa = OpenSession(a.get()), sb = OpenSession(b.get()), sc = OpenSession(c.get());
  AddObject(9000, 2, "Lib");
  const std::string xa = std::to_string(OpenObject(a.get(), sa, 9000));
  // The lock is taken so that ending the session has something to release; the checks below look
  // at the session, its lock and its access in turn.
  ASSERT_TRUE(Query(a.get(), "SELECT nrv_object_lock($1, 0, 0, 2::smallint)", {xa}).ok);

  ASSERT_TRUE(Query(b.get(), "SELECT nrv_session_end($1)", {std::to_string(sa)}).ok);
  EXPECT_EQ(Query(a.get(), "SELECT p_exists FROM nrv_session_status($1)", {std::to_string(sa)}).At(0, 0), "0");
  EXPECT_EQ(Query(b.get(), "SELECT * FROM nrv_object_locked_by(9000)").At(0, 0), "0");
  EXPECT_TRUE(Refused(Query(a.get(), "SELECT * FROM nrv_access_status($1)", {xa}), "20002"));
  // Ending a session twice is not an error, unlike closing one, which is refused once the session
  // has gone.
  ASSERT_TRUE(Query(b.get(), "SELECT nrv_session_end($1)", {std::to_string(sa)}).ok);  // already ended

  // The caller's own session is spared: b's is gone afterwards and c's still exists.
  ASSERT_TRUE(Query(c.get(), "SELECT nrv_end_all_sessions($1)", {std::to_string(sc)}).ok);
  EXPECT_EQ(Query(b.get(), "SELECT p_exists FROM nrv_session_status($1)", {std::to_string(sb)}).At(0, 0), "0");
  EXPECT_EQ(Query(c.get(), "SELECT p_exists FROM nrv_session_status($1)", {std::to_string(sc)}).At(0, 0), "1");
}

// A repository installed for a role of its own: its users work through the procedures only and
// cannot touch the bookkeeping, the system lists or the named queries directly.
TEST_F(RepositoryDb, UsersOfARoleChangeBookkeepingOnlyThroughProcedures) {
  ASSERT_TRUE(Query(owner.get(), "CREATE ROLE modeler LOGIN PASSWORD 'modeler-pw'").ok);
  ASSERT_TRUE(Query(owner.get(), "CREATE ROLE stranger LOGIN PASSWORD 'stranger-pw'").ok);
  // The second repository goes into the same database, and Install leaves owner pointing at it.
  // The next call switches owner back to the first.
  Install(owner.get(), "teamrepo", "modeler");
  UseRepository(owner.get(), kRepo);
  auto connectAs = [&](const char* user, const char* password) {
    Conn c = Connect(db->ServerName() + " user=" + user + " password=" + password);
    if (c) UseRepository(c.get(), "teamrepo");
    return c;
  };
  Conn m = connectAs("modeler", "modeler-pw");
  Conn s = connectAs("stranger", "stranger-pw");
  ASSERT_TRUE(m && s);
  std::string error;
  // The role can log in to the database by now, but the repository keeps its own list of users.
  // Only modeler is entered there, before its first session is opened.
  ASSERT_GT(zovev_test::RegisterRepositoryUser(*db, "teamrepo", kMaster, "modeler", &error), 0) << error;
  int session = OpenSession(m.get());
  ASSERT_GT(session, 0);
  EXPECT_TRUE(Query(m.get(), "SELECT nrv_note_log($1, 0, 'hello')", {std::to_string(session)}).ok);
  EXPECT_TRUE(Query(m.get(), "SELECT count(*) FROM \"nrv_Class\"").ok);
  // The statements aim at tables the procedures maintain, and the last one at a function the
  // procedures use internally, which this role may not call itself.
  const std::vector<std::string> refusedWrites = {
      "INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\") VALUES (9500, 2)",
      "INSERT INTO \"nrv_Session\" VALUES (999, 1, now(), 'x')",
      "UPDATE \"nrv_Session\" SET \"Backend_Pid\" = pg_backend_pid()",
      "DELETE FROM \"nrv_Lock\"",
      "INSERT INTO \"nrv_Query\" (\"Name\", \"Text\") VALUES ('Evil', 'DROP TABLE x')",
      "UPDATE \"nrv_Class\" SET \"Class_Name\" = 'x'",
      "SELECT nrv_end_session_rows(1)",
  };
  for (const auto& sql : refusedWrites) {
    Answer a = Query(m.get(), sql);
    EXPECT_FALSE(a.ok) << sql;
    // The exact state matters: a statement failing on a constraint or a missing column would also
    // leave a.ok false without showing that the privilege was denied.
    EXPECT_EQ(a.state, "42501") << sql << ": " << a.message;  // insufficient privilege
  }
  // Only the repository's administrators change the named queries.
  EXPECT_TRUE(Refused(Query(m.get(), "SELECT nrv_query_delete('Class List')"), "20007"));
  // A role the repository was not installed for cannot call its procedures; nor may one user
  // end another's session.
  Answer foreign = Query(s.get(), "SELECT * FROM nrv_repository_open(0)");
  EXPECT_FALSE(foreign.ok);
  // Which state arises depends on where PostgreSQL stops. Without the right to use the schema, its
  // functions are not found through the search path (42883); if they are found, the missing right
  // to execute gives 42501.
  EXPECT_TRUE(foreign.state == "42501" || foreign.state == "42883") << foreign.state;
  Conn m2 = connectAs("modeler", "modeler-pw");
  ASSERT_TRUE(m2);
  // The schema is written out because owner's search path points at the first repository, and the
  // session is needed in teamrepo.
  Answer ownerSession = Query(owner.get(), "SELECT * FROM teamrepo.nrv_repository_open(0)");
  ASSERT_TRUE(ownerSession.ok) << ownerSession.message;
  EXPECT_TRUE(Refused(Query(m2.get(), "SELECT nrv_session_end($1)", {ownerSession.At(0, 0)}), "20007"));
  // m2 is a different connection from the one that opened the session, so it is the shared login
  // that permits this, whereas the owner's session above was refused.
  EXPECT_TRUE(Query(m2.get(), "SELECT nrv_session_end($1)", {std::to_string(session)}).ok);  // same login
}

// The procedures as the library calls them: through the connection's call interface, whose
// driver sends the inputs and in/outs untyped and takes the outputs from the result row.
class RepositoryDbCalls : public RepositoryDb {
 protected:
  void SetUp() override {
    RepositoryDb::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so it has to
    // be tested here before db is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(server.Init(nullptr, nullptr), 0);
    ASSERT_EQ(server.Connect(zovev_test::ClusterUser().c_str(), zovev_test::ClusterPassword().c_str(),
                             db->ServerName().c_str()),
              0);
    // The repository and master names have to be set on this connection too, as UseRepository only
    // affected the plain ones. The results are flushed so that the first Call does not start with
    // leftovers.
    ASSERT_EQ(server.ExecuteCommand(12, kRepo, kMaster), 0);
    server.FlushResults();
  }

  // flags gives the kind and direction, and size the width in bytes. address points at the
  // caller's variable, which is read for an input and overwritten for an output, so it has to
  // outlive the call.
  struct Param {
    int32_t flags;
    void* address;
    int32_t size;
  };
  // One call: parameters set, executed, rows drained, every output retrieved in order.
  NRVRC Call(const char* name, const std::vector<Param>& params) {
    // The steps must keep this order. The outputs are taken from the result row, so they can be
    // retrieved only after the rows have been fetched to the end.
    CFVServerProc::ResetError();
    if (server.CallInit(name)) return 19;
    for (size_t i = 0; i < params.size(); ++i)
      if (server.CallSetParam(static_cast<int>(i), params[i].flags, params[i].address, params[i].size)) return 19;
    if (server.CallExecute()) return 19;
    NRVRC rc = server.GetResults();
    if (rc != 0) {
      server.CallEnd();
      return rc;
    }
    server.RowBind(static_cast<int>(params.size()));
    while (server.FetchRow() == 0) {
    }
    // Outputs are numbered among themselves and not by parameter position. For nrv_session_status
    // the session is parameter 0 and an input, so exists, parameter 1, is retrieved as output 0.
    int out = 0;
    for (const auto& p : params)
      if (p.flags & NRV_PARAM_OUTPUT)
        if (server.CallRetrieveValue(out++, p.flags, p.address, p.size)) return 19;
    server.CallEnd();
    return 0;
  }

  // As a member of the derived class, this is destroyed before the base's connection and database.
  CFVServerProc server;
};

TEST_F(RepositoryDbCalls, SessionObjectAndIdCallsAnswerTheirOutputs) {
  // The same number flags serve all widths, and the size passed beside them tells 1, 2 and 4 bytes
  // apart. An output's starting value is sent as well, so session must be 0 here to ask for a new
  // one.
  const int32_t kIn = NRV_PARAM_NUMBER, kOut = NRV_PARAM_NUMBER | NRV_PARAM_OUTPUT;
  int32_t session = 0;
  ASSERT_EQ(Call("nrv_repository_open", {{kOut, &session, 4}}), 0);
  ASSERT_GT(session, 0);

  // The counters start at -1 so that the 0 expected for accesses can only have come from the call.
  int16_t exists = 0, accesses = -1, loggedIn = -1, locks = -1;
  NRV_TM started{}, active{};
  ASSERT_EQ(Call("nrv_session_status", {{kIn, &session, 4}, {kOut, &exists, 2},
                                        {NRV_PARAM_DATE | NRV_PARAM_OUTPUT, &started, sizeof started},
                                        {NRV_PARAM_DATE | NRV_PARAM_OUTPUT, &active, sizeof active},
                                        {kOut, &accesses, 2}, {kOut, &loggedIn, 2}, {kOut, &locks, 2}}),
            0);
  EXPECT_EQ(exists, 1);
  // A day of the month is never 0, and the structure starts zeroed, so a nonzero day shows that
  // the date was filled in. The text form of this column is empty for a session that is not
  // active.
  EXPECT_NE(active.tm_mday, 0);
  EXPECT_EQ(accesses, 0);

  int32_t userId = -1, serverId = 0, statusSession = 0;
  char login[32] = {}, user[32] = {};
  NRV_TM when{}, stamp{};
  ASSERT_EQ(Call("nrv_repository_status",
                 {{kOut, &userId, 4}, {kOut, &serverId, 4}, {NRV_PARAM_TEXT | NRV_PARAM_OUTPUT, login, 32},
                  {NRV_PARAM_TEXT | NRV_PARAM_OUTPUT, user, 32}, {NRV_PARAM_DATE | NRV_PARAM_OUTPUT, &when, sizeof when},
                  {kOut, &statusSession, 4}, {NRV_PARAM_DATE | NRV_PARAM_OUTPUT, &stamp, sizeof stamp}}),
            0);
  EXPECT_GT(userId, 0);  // the install registered its login
  EXPECT_EQ(statusSession, session);
  EXPECT_STREQ(user, zovev_test::ClusterUser().c_str());

  // The user's type comes back in three one-byte outputs: the superuser owns the database and
  // administers the repository; the third flag is 0.
  int8_t type[3] = {-1, -1, -1};
  ASSERT_EQ(Call("nrv_get_user_type", {{kIn, &userId, 4}, {kOut, &type[0], 1}, {kOut, &type[1], 1},
                                       {kOut, &type[2], 1}}),
            0);
  // The flags are one-byte integers, which would print as characters; copying them into ints makes
  // a failure readable.
  EXPECT_EQ(std::vector<int>(type, type + 3), (std::vector<int>{1, 1, 0}));
  // A permission question answers through its in-out number.
  int32_t none = 0, repositoryObject = 0, granted = 0;
  int16_t userClass = 14, create = 2;
  // granted goes in as 0 and must come back as 1, so an output that was never written fails the
  // check.
  ASSERT_EQ(Call("nrv_check_permission", {{kIn, &none, 4}, {kIn, &repositoryObject, 4}, {kIn, &userClass, 2},
                                          {kIn, &create, 2}, {kOut, &granted, 4}}),
            0);
  EXPECT_EQ(granted, 1);
  EXPECT_NE(stamp.tm_mday, 0);

  // The object is inserted through owner's connection, and the statement commits by itself, so the
  // library's connection can open it in the next call.
  AddObject(9700, 2, "Lib");
  int32_t object = 9700, container = 0, version = 0, access = 0;
  int8_t mode = 1;
  // version, mode and access go in as 0, 1 and 0 and are overwritten in place. The version that
  // comes back, 1, is then handed to the lock call, which would refuse a stale one.
  ASSERT_EQ(Call("nrv_object_open", {{kIn, &session, 4}, {kIn, &object, 4}, {kIn, &container, 4},
                                     {kOut, &version, 4}, {kOut, &mode, 1}, {kOut, &access, 4}}),
            0);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(mode, 1);
  EXPECT_GT(access, 0);
  int32_t context = 0;
  int16_t design = 2;
  ASSERT_EQ(Call("nrv_object_lock", {{kIn, &access, 4}, {kIn, &context, 4}, {kIn, &version, 4}, {kIn, &design, 2}}), 0);
  int32_t holder = 0;
  char holderName[31] = {};
  ASSERT_EQ(Call("nrv_object_locked_by", {{kIn, &object, 4}, {kOut, &holder, 4},
                                          {NRV_PARAM_TEXT | NRV_PARAM_OUTPUT, holderName, 31}}),
            0);
  EXPECT_EQ(holder, session);

  // The buffer has 129 bytes, but the call is told 128, so the last byte keeps its zero and the
  // name stays terminated at full length.
  char name[129] = {};
  int16_t classId = 0, subId = 0, macro = 0, snapshot = 0;
  int32_t found = 0, parent = 0;
  ASSERT_EQ(Call("nrv_object_find", {{kIn, &object, 4}, {NRV_PARAM_TEXT | NRV_PARAM_OUTPUT, name, 128},
                                     {kOut, &classId, 2}, {kOut, &subId, 2}, {kOut, &found, 4},
                                     {kOut, &parent, 4}, {kOut, &macro, 2}, {kOut, &snapshot, 2}}),
            0);
  EXPECT_STREQ(name, "Lib");
  EXPECT_EQ(classId, 2);

  // One output parameter fills the whole array: the count, 5, tells how many ids to allot, and the
  // size, 4, is that of one element and not of the array.
  int32_t count = 5;
  int32_t ids[5] = {};
  ASSERT_EQ(Call("nrv_object_get_id", {{NRV_PARAM_NUMBER | NRV_PARAM_COUNT, &count, 4},
                                       {NRV_PARAM_NUMBER | NRV_PARAM_OUTPUT | NRV_PARAM_FANOUT, ids, 4}}),
            0);
  // Strictly rising ids are also distinct, and with the first one above 0 all five are valid.
  for (int i = 1; i < 5; ++i) EXPECT_GT(ids[i], ids[i - 1]);
  EXPECT_GT(ids[0], 0);

  // A refusal reaches the caller as a failed call.
  int32_t foreign = session + 1000;
  EXPECT_NE(Call("nrv_repository_close", {{kIn, &foreign, 4}}), 0);
  EXPECT_EQ(Call("nrv_repository_close", {{kIn, &session, 4}}), 0);
}

}  // namespace
