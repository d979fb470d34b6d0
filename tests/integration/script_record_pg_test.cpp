// The repository's record of running scripts, through plain connections of two sessions: who may
// start, commit and roll back a script, what another session sees as the active script, and
// what a dead connection or an undone transaction leaves. Beside it, the change mark that the
// status requests of in-place refreshes move.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_env.h"
#include "pg_sql.h"
#include "pg_users.h"

using ::testing::Contains;
using ::testing::Not;

namespace {

using Answer = zovev_test::PgAnswer;
inline Answer Query(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  return zovev_test::PgQuery(conn, sql, params);
}

constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepo = "scriptrepo";
constexpr const char* kBlanks = "                             ";  // 29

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

class ScriptRecordPg : public ::testing::Test {
 protected:
  // A connection with its session, its access to the library and one to the diagram under it.
  struct Caller {
    PGconn* conn = nullptr;
    std::string session, library, diagram;
  };

  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    installer = {zovev_test::ClusterUser(), zovev_test::ClusterPassword()};
    ASSERT_EQ(zovev_test::InstallRepositoryAs(*db, installer, kRepo, kMaster), 0);
    admin = pg.ConnectAs(*db, installer, kRepo, kMaster);
    ASSERT_NE(admin, nullptr);
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
        "VALUES (500, 2, 'L', 1), (501, 3, 'Orders', 500), (502, 4, 'E1', 501), (503, 4, 'E2', 501)");
    Sql("INSERT INTO \"nrv_Entity\" (\"Entity_Id\") VALUES (502), (503)");
    // The installer's user object goes by a short name of its own.
    Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Ann' WHERE \"Object_Id\" = "
        "(SELECT \"User_Id\" FROM \"nrv_User\" WHERE \"Login_Name\" = session_user)");
  }

  void TearDown() override { pg.FinishAll(); }

  void Sql(const std::string& sql) {
    const Answer a = Query(admin, sql);
    ASSERT_TRUE(a.ok) << sql << ": " << a.message;
  }
  std::string Value(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(admin, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    return a.First();
  }
  static std::string Open(PGconn* c, const std::string& session, const std::string& object,
                          const std::string& containerAccess = "0") {
    const Answer a = Query(c, "SELECT p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
                           {session, object, containerAccess});
    EXPECT_TRUE(a.ok) << a.message;
    return a.First();
  }
  Caller Enter() {
    Caller c;
    c.conn = pg.ConnectAs(*db, installer, kRepo, kMaster);
    if (c.conn == nullptr) return c;
    c.session = Query(c.conn, "SELECT p_session_id FROM nrv_repository_open(0)").First();
    EXPECT_FALSE(c.session.empty());
    c.library = Open(c.conn, c.session, "500");
    c.diagram = Open(c.conn, c.session, "501", c.library);
    return c;
  }
  static std::string Start(const Caller& c, const std::string& access, const std::string& object) {
    const Answer a = Query(c.conn, "SELECT p_script_id FROM nrv_start_script($1, $2)", {access, object});
    EXPECT_TRUE(Answers(a, "ok"));
    return a.First();
  }
  static std::string ActiveScript(const Caller& c) {
    const Answer a = Query(c.conn, "SELECT p_name FROM nrv_repository_active_script()");
    EXPECT_TRUE(Answers(a, "ok"));
    return a.First();
  }
  std::string State(const std::string& script) {
    return Value("SELECT \"State\" FROM \"nrv_Script\" WHERE \"Script_Id\" = $1", {script});
  }
  std::string Scripts() { return Value("SELECT count(*) FROM \"nrv_Script\""); }
  void Kill(const Caller& c) {
    const std::string pid = Query(c.conn, "SELECT pg_backend_pid()").First();
    ASSERT_TRUE(Query(admin, "SELECT pg_terminate_backend($1)", {pid}).ok);
    for (int i = 0; i < 200; ++i) {
      if (Value("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {pid}) == "0") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the server process did not end";
  }

  std::unique_ptr<zovev_test::ScratchDatabase> db;
  zovev_test::PgLogin installer;
  zovev_test::PgConnections pg;
  PGconn* admin = nullptr;
};

// Each case starts a script of a on the diagram (or without container), then makes its calls;
// a refusal leaves the script as it was.
TEST_F(ScriptRecordPg, OnlyTheOwnerCommitsOrRollsBackItsScript) {
  Caller a = Enter(), b = Enter();
  ASSERT_FALSE(HasFailure());
  struct Step {
    bool byB;
    const char* sql;  // {A} / {L} / {B}: a's diagram and library accesses, b's diagram access; {X}: the script
    const char* expected;
  };
  struct Case {
    const char* what;
    bool container;  // the script is the diagram's (else it has none)
    std::vector<Step> steps;
    const char* state;  // afterwards
  };
  const char* commit = "SELECT nrv_commit_script({A}, 501, {X})";
  const char* rollback = "SELECT nrv_rollback_script({A}, 501, {X})";
  const std::vector<Case> cases = {
      {"committed by its owner", true, {{false, commit, "ok"}}, "2"},
      {"rolled back by its owner", true, {{false, rollback, "ok"}}, "3"},
      {"committed twice", true, {{false, commit, "ok"}, {false, commit, "20008"}}, "2"},
      {"rolled back once committed", true, {{false, commit, "ok"}, {false, rollback, "20008"}}, "2"},
      {"committed once rolled back", true, {{false, rollback, "ok"}, {false, commit, "20008"}}, "3"},
      {"another connection passing the owner's access", true,
       {{true, commit, "20002"}, {true, rollback, "20002"}}, "1"},
      {"another session passing its own access", true,
       {{true, "SELECT nrv_commit_script({B}, 501, {X})", "20008"},
        {true, "SELECT nrv_rollback_script({B}, 501, {X})", "20008"}},
       "1"},
      {"an access whose object is not the container", true,
       {{false, "SELECT nrv_commit_script({L}, 501, {X})", "20002"},
        {false, "SELECT nrv_rollback_script({A}, 500, {X})", "20002"},
        {false, "SELECT nrv_commit_script(0, 501, {X})", "20002"}},
       "1"},
      {"the library's own access, for a script of the diagram", true,
       {{false, "SELECT nrv_commit_script({L}, 500, {X})", "20008"}}, "1"},
      {"the script as if it had no container", true, {{false, "SELECT nrv_commit_script(0, 0, {X})", "20008"}}, "1"},
      {"no id, or an id of no script", true,
       {{false, "SELECT nrv_rollback_script({A}, 501, 0)", "ok"},
        {false, "SELECT nrv_rollback_script({A}, 501, 2147483647)", "ok"},
        {false, "SELECT nrv_commit_script({A}, 501, 0)", "20008"}},
       "1"},
      {"without container, committed by its owner", false, {{false, "SELECT nrv_commit_script(0, 0, {X})", "ok"}}, "2"},
      {"without container, rolled back by its owner", false,
       {{false, "SELECT nrv_rollback_script(0, 0, {X})", "ok"}}, "3"},
      {"without container, another session", false,
       {{true, "SELECT nrv_commit_script(0, 0, {X})", "20008"},
        {true, "SELECT nrv_rollback_script(0, 0, {X})", "20008"}},
       "1"},
      {"without container, named with a container", false, {{false, commit, "20008"}}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string script = c.container ? Start(a, a.diagram, "501") : Start(a, "0", "0");
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(State(script), "1");
    for (const Step& s : c.steps) {
      std::string sql = s.sql;
      for (const auto& [key, value] : std::map<std::string, std::string>{
               {"{A}", a.diagram}, {"{L}", a.library}, {"{B}", b.diagram}, {"{X}", script}})
        for (size_t at = sql.find(key); at != std::string::npos; at = sql.find(key))
          sql.replace(at, key.size(), value);
      SCOPED_TRACE(sql);
      EXPECT_TRUE(Answers(Query(s.byB ? b.conn : a.conn, sql), s.expected));
    }
    EXPECT_EQ(State(script), c.state);
    // The next case starts from no active script.
    if (std::string(c.state) == "1") {
      ASSERT_TRUE(Answers(Query(a.conn, "SELECT nrv_rollback_script($1, $2, $3)",
                                {c.container ? a.diagram : "0", c.container ? "501" : "0", script}),
                          "ok"));
    }
  }
  // The script's record holds the session, the access and the container.
  const std::string script = Start(a, a.diagram, "501");
  EXPECT_EQ(Value("SELECT concat_ws(',', \"Session_Id\", \"Access_Id\", \"Container_Id\") FROM \"nrv_Script\" "
                  "WHERE \"Script_Id\" = $1",
                  {script}),
            a.session + "," + a.diagram + ",501");
  EXPECT_EQ(Value("SELECT concat_ws(',', \"Session_Id\", \"Access_Id\", \"Container_Id\") FROM \"nrv_Script\" "
                  "WHERE \"Script_Id\" = $1",
                  {Start(a, "0", "0")}),
            a.session + ",0,0");
}

// A start that is refused records nothing.
TEST_F(ScriptRecordPg, AStartIsRefusedForAnAccessNotOfTheCallerOrNotOfTheContainer) {
  Caller a = Enter(), b = Enter();
  ASSERT_FALSE(HasFailure());
  PGconn* none = pg.ConnectAs(*db, installer, kRepo, kMaster);  // a connection without a session
  ASSERT_NE(none, nullptr);
  struct Case {
    PGconn* conn;
    std::string access, object, expected;
  };
  const std::vector<Case> cases = {
      {b.conn, a.diagram, "501", "20002"}, {a.conn, a.diagram, "500", "20002"}, {a.conn, a.diagram, "0", "20002"},
      {a.conn, "0", "501", "20002"},       {a.conn, "-1", "0", "20002"},        {none, "0", "0", "20001"},
      {none, a.diagram, "501", "20002"},
  };
  const std::string before = Scripts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access + ", " + c.object);
    EXPECT_TRUE(Answers(Query(c.conn, "SELECT * FROM nrv_start_script($1, $2)", {c.access, c.object}), c.expected));
  }
  EXPECT_EQ(Scripts(), before);
}

// Another session sees the active script by its user's and its container's names, its own
// session does not; a script ends being active when it ends, when its session ends, or when its
// connection has gone.
TEST_F(ScriptRecordPg, TheActiveScriptIsThatOfAnotherLiveSession) {
  Caller a = Enter(), b = Enter();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(ActiveScript(b), kBlanks);
  const std::string script = Start(a, a.diagram, "501");
  // Committed at once: seen by a session that reads in a transaction of its own.
  ASSERT_TRUE(Query(b.conn, "BEGIN").ok);
  EXPECT_EQ(ActiveScript(b), "Ann (Orders)");
  ASSERT_TRUE(Query(b.conn, "COMMIT").ok);
  EXPECT_EQ(ActiveScript(a), kBlanks);
  ASSERT_TRUE(Answers(Query(a.conn, "SELECT nrv_commit_script($1, 501, $2)", {a.diagram, script}), "ok"));
  EXPECT_EQ(ActiveScript(b), kBlanks);

  // Without container: the user's name alone.
  const std::string loose = Start(a, "0", "0");
  EXPECT_EQ(ActiveScript(b), "Ann");
  // Names are cut to 29 bytes, never inside a character.
  Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Twenty-three characters\u00c4\u00d6\u00dc' "
      "WHERE \"Object_Id\" = 501");
  const std::string cut = Start(b, b.diagram, "501");
  EXPECT_EQ(ActiveScript(a), "Ann (Twenty-three characters");
  ASSERT_TRUE(Answers(Query(b.conn, "SELECT nrv_rollback_script($1, 501, $2)", {b.diagram, cut}), "ok"));
  Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Twenty-two characters:\u00c4\u00d6\u00dc' "
      "WHERE \"Object_Id\" = 501");
  const std::string fits = Start(b, b.diagram, "501");
  EXPECT_EQ(ActiveScript(a), "Ann (Twenty-two characters:\u00c4");
  ASSERT_TRUE(Answers(Query(b.conn, "SELECT nrv_rollback_script($1, 501, $2)", {b.diagram, fits}), "ok"));

  // a's connection goes: its script is no longer active for anyone, and the next open of a
  // session ends a's session and rolls the script back.
  Kill(a);
  EXPECT_EQ(ActiveScript(b), kBlanks);
  EXPECT_EQ(State(loose), "1");
  Caller c = Enter();
  EXPECT_EQ(State(loose), "3");
  // A session that ends leaves no active script.
  const std::string closed = Start(c, c.diagram, "501");
  ASSERT_TRUE(Query(c.conn, "SELECT nrv_repository_close($1)", {c.session}).ok);
  EXPECT_EQ(State(closed), "3");
  EXPECT_EQ(ActiveScript(b), kBlanks);
}

// A session resumed by a new connection after its own had gone: the script of the old one is
// not the new one's to commit, and nobody sees it active.
TEST_F(ScriptRecordPg, AResumedSessionDoesNotTakeOverTheGoneConnectionsScript) {
  Caller a = Enter(), b = Enter();
  ASSERT_FALSE(HasFailure());
  const std::string script = Start(a, "0", "0");
  Kill(a);
  PGconn* again = pg.ConnectAs(*db, installer, kRepo, kMaster);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(Answers(Query(again, "SELECT * FROM nrv_repository_open($1)", {a.session}), "ok"));
  EXPECT_EQ(State(script), "3");
  EXPECT_TRUE(Answers(Query(again, "SELECT nrv_commit_script(0, 0, $1)", {script}), "20008"));
  EXPECT_EQ(ActiveScript(b), kBlanks);
}

// The commit of the record goes with the data transaction: undone with it, the script stays
// active (and can be rolled back); committed with it, the script is committed.
TEST_F(ScriptRecordPg, TheCommitOfTheRecordGoesWithTheDataTransaction) {
  Caller a = Enter(), b = Enter();
  ASSERT_FALSE(HasFailure());
  struct Case {
    const char* end;
    const char* state;
    const char* name;  // the object's name afterwards
  };
  for (const Case& c : {Case{"ROLLBACK", "1", "E1"}, Case{"COMMIT", "2", "Renamed"}}) {
    SCOPED_TRACE(c.end);
    Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'E1' WHERE \"Object_Id\" = 502");
    const std::string script = Start(a, a.diagram, "501");
    ASSERT_TRUE(Query(a.conn, "BEGIN").ok);
    ASSERT_TRUE(Query(a.conn, "UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Renamed' WHERE \"Object_Id\" = 502").ok);
    ASSERT_TRUE(Answers(Query(a.conn, "SELECT nrv_commit_script($1, 501, $2)", {a.diagram, script}), "ok"));
    // Until then the others see it active.
    EXPECT_EQ(ActiveScript(b), "Ann (Orders)");
    ASSERT_TRUE(Query(a.conn, c.end).ok);
    EXPECT_EQ(State(script), c.state);
    EXPECT_EQ(Value("SELECT \"Object_Name\" FROM \"nrv_Object\" WHERE \"Object_Id\" = 502"), c.name);
    if (std::string(c.state) == "1") {
      EXPECT_EQ(ActiveScript(b), "Ann (Orders)");
      ASSERT_TRUE(Answers(Query(a.conn, "SELECT nrv_rollback_script($1, 501, $2)", {a.diagram, script}), "ok"));
      EXPECT_EQ(State(script), "3");
    }
    EXPECT_EQ(ActiveScript(b), kBlanks);
  }
}

// The procedures through the library's connection, with the parameters the client passes: 4-byte
// numbers in, the script id out, the active script's name into a zeroed buffer of 30 bytes; the
// record's commit runs inside the client's transaction.
TEST_F(ScriptRecordPg, TheLibrarysConnectionCallsTheProceduresWithTheClientsParameters) {
  Caller other = Enter();
  ASSERT_FALSE(HasFailure());
  CFVServerProc server;
  ASSERT_EQ(server.Init(nullptr, nullptr), 0);
  ASSERT_EQ(server.Connect(installer.name.c_str(), installer.password.c_str(), db->ServerName().c_str()), 0);
  ASSERT_EQ(server.ExecuteCommand(12, kRepo, kMaster), 0);
  server.FlushResults();
  struct Param {
    int32_t flags;
    void* address;
    int32_t size;
  };
  auto call = [&](const char* name, const std::vector<Param>& params) -> NRVRC {
    CFVServerProc::ResetError();
    if (server.CallInit(name)) return 19;
    for (size_t i = 0; i < params.size(); ++i)
      if (server.CallSetParam(static_cast<int>(i), params[i].flags, params[i].address, params[i].size)) return 19;
    if (server.CallExecute()) return 19;
    const NRVRC rc = server.GetResults();
    if (rc != 0) {
      server.CallEnd();
      return rc;
    }
    server.RowBind(static_cast<int>(params.size()));
    while (server.FetchRow() == 0) {
    }
    int out = 0;
    for (const Param& p : params)
      if (p.flags & NRV_PARAM_OUTPUT)
        if (server.CallRetrieveValue(out++, p.flags, p.address, p.size)) return 19;
    server.CallEnd();
    return 0;
  };
  constexpr int32_t kIn = 1, kOutNumber = 0x8001, kOutText = 0x8002;
  int32_t session = 0, version = 0, mode = 1, container = 0, diagram = 501, library = 500, access = 0;
  ASSERT_EQ(call("nrv_repository_open", {{kOutNumber, &session, 4}}), 0);
  ASSERT_EQ(call("nrv_object_open", {{kIn, &session, 4}, {kIn, &library, 4}, {kIn, &container, 4},
                                     {kOutNumber, &version, 4}, {kOutNumber, &mode, 4}, {kOutNumber, &container, 4}}),
            0);
  ASSERT_EQ(call("nrv_object_open", {{kIn, &session, 4}, {kIn, &diagram, 4}, {kIn, &container, 4},
                                     {kOutNumber, &version, 4}, {kOutNumber, &mode, 4}, {kOutNumber, &access, 4}}),
            0);
  ASSERT_GT(access, 0);

  auto activeScript = [&] {
    char name[30];
    std::memset(name, 0, sizeof name);
    EXPECT_EQ(call("nrv_repository_active_script", {{kOutText, name, 30}}), 0);
    EXPECT_EQ(name[29], '\0');
    return std::string(name);
  };
  EXPECT_EQ(activeScript(), kBlanks);
  // Another session's script, its name as long as the buffer allows.
  Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Twenty-three charactersX long' WHERE \"Object_Id\" = 501");
  const std::string foreign = Start(other, other.diagram, "501");
  EXPECT_EQ(activeScript(), "Ann (Twenty-three charactersX");
  ASSERT_TRUE(Answers(Query(other.conn, "SELECT nrv_rollback_script($1, 501, $2)", {other.diagram, foreign}), "ok"));

  int32_t script = 0;
  ASSERT_EQ(call("nrv_start_script", {{kIn, &access, 4}, {kIn, &diagram, 4}, {kOutNumber, &script, 4}}), 0);
  ASSERT_GT(script, 0);
  EXPECT_EQ(ActiveScript(other), "Ann (Twenty-three charactersX");
  ASSERT_EQ(server.StartTransaction(), 0);
  ASSERT_EQ(call("nrv_commit_script", {{kIn, &access, 4}, {kIn, &diagram, 4}, {kIn, &script, 4}}), 0);
  ASSERT_EQ(server.Commit(), 0);
  EXPECT_EQ(State(std::to_string(script)), "2");
  // A start that failed gave no id: its rollback changes nothing.
  int32_t none = 0;
  EXPECT_EQ(call("nrv_rollback_script", {{kIn, &access, 4}, {kIn, &diagram, 4}, {kIn, &none, 4}}), 0);
  EXPECT_EQ(call("nrv_commit_script", {{kIn, &access, 4}, {kIn, &diagram, 4}, {kIn, &script, 4}}), 19);
}

// The status requests of in-place refreshes, run as the client runs them, while another
// connection commits a change after the first refresh has read: whatever requests come between
// two refreshes (a run's version update), the next refresh lists that change; the one after it
// does not list it again.
TEST_F(ScriptRecordPg, AChangeCommittedWhileARefreshReadsShowsAtTheNextRefresh) {
  Caller a = Enter();
  ASSERT_FALSE(HasFailure());
  PGconn* writer = pg.ConnectAs(*db, installer, kRepo, kMaster);
  ASSERT_NE(writer, nullptr);
  auto status = [&](const std::string& access) {
    return Query(a.conn, "SELECT p_changed FROM nrv_access_status($1)", {access}).First();
  };
  auto listed = [&](const std::string& access) {
    return Query(a.conn, "SELECT \"Object_Id\"::text FROM nrv_changed_list($1, 501)", {access}).Column(0);
  };
  auto write = [&](const std::string& object, const std::string& name) {
    ASSERT_TRUE(Query(writer, "UPDATE \"nrv_Object\" SET \"Object_Name\" = $2 WHERE \"Object_Id\" = $1",
                      {object, name}).ok);
  };
  for (int between = 0; between <= 3; ++between) {
    SCOPED_TRACE(std::to_string(between) + " requests between the refreshes");
    const std::string access = Open(a.conn, a.session, "501", a.library);
    write("503", "Other " + std::to_string(between));
    // The first refresh: its start sees the earlier change and reads; the change of 502
    // commits after that read, before the refresh ends.
    EXPECT_EQ(status(access), "1");
    EXPECT_THAT(listed(access), Contains("503"));
    write("502", "During " + std::to_string(between));
    EXPECT_EQ(status(access), "1");
    for (int i = 0; i < between; ++i) status(access);
    // The next refresh.
    EXPECT_EQ(status(access), "1");
    const std::vector<std::string> second = listed(access);
    EXPECT_THAT(second, Contains("502"));
    EXPECT_THAT(second, Not(Contains("503")));
    status(access);
    for (int i = 0; i < between; ++i) status(access);
    // The one after: nothing new.
    EXPECT_EQ(status(access), "0");
    EXPECT_TRUE(listed(access).empty());
  }
}

}  // namespace
