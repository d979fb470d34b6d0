// Logins that are not superusers: a repository installed by one of them and used by another. The
// install takes only a new schema (or its own repository again), the users write no table
// directly, any login opens a session, and object ids go only to a session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_env.h"
#include "pg_sql.h"
#include "pg_users.h"
#include "platform/format.h"
#include "platform/ui.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;

namespace {

using Answer = zovev_test::PgAnswer;
inline Answer Query(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  return zovev_test::PgQuery(conn, sql, params);
}
using zovev_test::ShortServerName;

constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepo = "modelrepo";

::testing::AssertionResult NoPrivilege(const Answer& a) {
  if (a.ok) return ::testing::AssertionFailure() << "the statement succeeded";
  if (a.state != "42501") return ::testing::AssertionFailure() << a.state << ": " << a.message;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Refused(const Answer& a, const char* number) {
  if (a.ok) return ::testing::AssertionFailure() << "the call succeeded";
  if (a.state != "N9000" || a.detail != number)
    return ::testing::AssertionFailure() << "state " << a.state << " detail " << a.detail << ": " << a.message;
  return ::testing::AssertionSuccess();
}

int PromptMaster(char* buffer) {
  platform::CopyBounded(buffer, 32, kMaster);
  return 1;
}

std::vector<std::string> g_status;
void RecordStatus(const char* text) { g_status.emplace_back(text != nullptr ? text : ""); }

using Login = zovev_test::PgLogin;

class RepositoryRightsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    // The open allocates the logged-in user through the class factory.
    CFVObject::m_pClassFactory = &factory;
    db = std::make_unique<zovev_test::ScratchDatabase>();
    dir = std::make_unique<zovev_test::ScopedNorvaDir>();
    server = ShortServerName(db->ServerName());
    ASSERT_LT(server.size(), 32u) << server;
    ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/norva.ini", "[qex]\nQueryPath=" + zovev_test::SourceDir() +
                                                                      "/server\nserver=" + server + "\n"));
    admin = Connect(db->ConnInfo());
    ASSERT_NE(admin, nullptr);
    // Roles belong to the cluster: their names carry the database's, which is unique.
    installer = {db->Name() + "_inst", "inst-pw"};
    user = {db->Name() + "_user", "user-pw"};
    for (const Login* l : {&installer, &user}) {
      ASSERT_TRUE(Query(admin, "CREATE ROLE " + l->name + " LOGIN NOSUPERUSER NOCREATEROLE PASSWORD '" +
                                   l->password + "'").ok);
      ASSERT_TRUE(Query(admin, "GRANT CREATE ON DATABASE " + db->Name() + " TO " + l->name).ok);
    }
    // A schema of the installer's own data, readable by nobody else.
    ASSERT_TRUE(Query(admin, "CREATE SCHEMA app_data AUTHORIZATION " + installer.name).ok);
    ASSERT_TRUE(Query(admin, "CREATE TABLE app_data.secret (v text)").ok);
    ASSERT_TRUE(Query(admin, "ALTER TABLE app_data.secret OWNER TO " + installer.name).ok);
    ASSERT_TRUE(Query(admin, "INSERT INTO app_data.secret VALUES ('payroll')").ok);
    g_status.clear();
    CMessage::ClearEventLog();
  }

  void TearDown() override {
    for (CFVRepository* r : repositories) {
      r->Close(0);
      r->Drop();
    }
    repositories.clear();
    CFVObject::ServerExit();
    CFVObject::SetIsInstalling(0);
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
    pg.FinishAll();
    if (!db) return;
    db.reset();
    zovev_test::DropLogins({&installer, &user, &member});
  }

  PGconn* Connect(const std::string& conninfo) { return pg.Connect(conninfo); }
  // A connection of the login with the repository's schema, then the master, on its path.
  PGconn* ConnectAs(const Login& login) { return pg.ConnectAs(*db, login, kRepo, kMaster); }

  // The library's install as the login; its code, with the status texts in g_status.
  NRVRC Install(const Login& login, const char* repository) {
    CFVObject::SetIsInstalling(1);
    NRVRC rc = CFVObject::ServerInit(&RecordStatus, server.c_str(), login.name.c_str(), login.password.c_str(),
                                     kMaster, nullptr, &PromptMaster);
    if (rc == 0) rc = CFVRepository::InstallRepositoryFromFiles(repository, "", "PUBLIC");
    CFVObject::SetIsInstalling(0);
    CFVObject::ServerExit();
    return rc;
  }

  // Makes the login a user of the repository, as its owner does.
  void RegisterUser(const Login& login) {
    std::string error;
    ASSERT_GT(zovev_test::RegisterRepositoryUser(*db, kRepo, kMaster, login.name, &error), 0) << error;
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : ui.boxes) out.push_back(b.text);
    return out;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  std::unique_ptr<zovev_test::ScratchDatabase> db;
  std::unique_ptr<zovev_test::ScopedNorvaDir> dir;
  std::string server;
  Login installer, user;
  Login member;  // made by the test that needs it
  PGconn* admin = nullptr;
  zovev_test::PgConnections pg;
  std::vector<CFVRepository*> repositories;
};

TEST_F(RepositoryRightsPg, InstalledByOneLoginOpenedByAnother) {
  ASSERT_EQ(Install(installer, kRepo), 0) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(Query(admin, "SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = 'modelrepo'").First(),
            installer.name);
  // The install ends by making its login a user, and says so.
  const std::string installerId =
      Query(admin, "SELECT \"User_Id\" FROM modelrepo.\"nrv_User\" WHERE \"Login_Name\" = '" + installer.name + "'")
          .First();
  ASSERT_FALSE(installerId.empty());
  std::string status;
  for (const std::string& line : g_status) status += line + "\n";
  EXPECT_THAT(status, HasSubstr("Login " + installer.name + " is user " + installerId + " of repository modelrepo"));

  RegisterUser(user);
  CFVRepository* repository = new CFVRepository(kRepo);
  repositories.push_back(repository);
  ASSERT_EQ(repository->Open(1, user.name.c_str(), user.password.c_str(), nullptr), 0)
      << ::testing::PrintToString(Boxes());
  const uint32_t session = repository->GetSessionId();
  ASSERT_GT(session, 0u);
  EXPECT_NE(repository->GetSystemTable("Class List"), 0);
  Answer row = Query(admin, "SELECT \"Login_Name\", \"Backend_Role\" = (SELECT oid FROM pg_roles WHERE rolname = '" +
                                user.name + "') FROM modelrepo.\"nrv_Session\" WHERE \"Session_Id\" = " +
                                std::to_string(session));
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_EQ(row.rows[0], (std::vector<std::string>{user.name, "t"}));

  // Another connection of a third kind (the installer) cannot use or end that session, while the
  // user's own second connection sees it as a live session of another connection.
  PGconn* owner = ConnectAs(installer);
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(Refused(Query(owner, "SELECT * FROM nrv_session_status(" + std::to_string(session) + ")"), "20001"));
  PGconn* again = ConnectAs(user);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(Refused(Query(again, "SELECT * FROM nrv_repository_open(" + std::to_string(session) + ")"), "20001"));

  ASSERT_EQ(repository->Close(0), 0);
  EXPECT_EQ(Query(admin, "SELECT \"Ended\" IS NOT NULL FROM modelrepo.\"nrv_Session\" WHERE \"Session_Id\" = " +
                             std::to_string(session)).First(),
            "t");
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

TEST_F(RepositoryRightsPg, InstallTakesOnlyANewSchemaOrItsOwnRepositoryAgain) {
  ASSERT_EQ(Install(installer, kRepo), 0) << ::testing::PrintToString(Boxes());
  auto snapshot = [&] {
    return Query(admin,
                 "SELECT string_agg(n.nspname || ':' || coalesce(n.nspacl::text, '') || ':' || "
                 "(SELECT count(*) FROM pg_class c WHERE c.relnamespace = n.oid) || ':' || "
                 "(SELECT string_agg(coalesce(c.relacl::text, ''), ',' ORDER BY c.relname) FROM pg_class c "
                 "WHERE c.relnamespace = n.oid), ';' ORDER BY n.nspname) FROM pg_namespace n "
                 "WHERE n.nspname IN ('app_data', 'public', 'modelrepo')")
               .First() +
           Query(admin, "SELECT string_agg(\"Repository_Name\" || \"Install_Setting\", ',') FROM "
                        "nrv_master.\"nrv_Repository\"")
               .First();
  };
  const std::string before = snapshot();

  struct Case {
    const Login* login;
    const char* schema;
    const char* message;
  };
  const Case refused[] = {
      {&installer, "app_data", "Schema app_data exists and is not a repository of master schema nrv_master"},
      {&installer, "public", "Schema public exists and is not a repository of master schema nrv_master"},
      {&user, kRepo, "Repository modelrepo exists and belongs to role "},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.schema);
    ui.boxes.clear();
    EXPECT_EQ(Install(*c.login, c.schema), 19);
    EXPECT_THAT(::testing::PrintToString(Boxes()), HasSubstr(c.message));
  }
  EXPECT_EQ(snapshot(), before);

  // The second login reads neither the installer's schema nor, through any grant of the install,
  // its table; the repository's own tables it reads.
  PGconn* other = ConnectAs(user);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(NoPrivilege(Query(other, "SELECT * FROM app_data.secret")));
  EXPECT_TRUE(Query(other, "SELECT count(*) FROM \"nrv_Class\"").ok);

  // Its own repository the installer installs again, and is told so.
  g_status.clear();
  ui.boxes.clear();
  EXPECT_EQ(Install(installer, kRepo), 0) << ::testing::PrintToString(Boxes());
  EXPECT_THAT(::testing::PrintToString(g_status),
              HasSubstr("Repository modelrepo exists already: its objects are installed again"));
  EXPECT_EQ(Query(admin, "SELECT count(*) FROM modelrepo.\"nrv_Query\" WHERE \"Name\" = 'Class List'").First(), "1");
}

TEST_F(RepositoryRightsPg, UsersWriteNoTableDirectly) {
  ASSERT_EQ(Install(installer, kRepo), 0) << ::testing::PrintToString(Boxes());
  PGconn* other = ConnectAs(user);
  ASSERT_NE(other, nullptr);
  // Every table and sequence of the repository, with a column to name in an update.
  Answer tables = Query(admin,
                        "SELECT c.relname, c.relkind::text, (SELECT quote_ident(a.attname) FROM pg_attribute a "
                        "WHERE a.attrelid = c.oid AND a.attnum > 0 AND a.attidentity = '' ORDER BY a.attnum "
                        "LIMIT 1) FROM pg_class c JOIN pg_namespace n ON "
                        "n.oid = c.relnamespace WHERE n.nspname = 'modelrepo' AND c.relkind IN ('r', 'S') ORDER BY 1");
  ASSERT_GT(tables.rows.size(), 50u);
  for (const auto& t : tables.rows) {
    const std::string name = "\"" + t[0] + "\"";
    SCOPED_TRACE(t[0]);
    if (t[1] == "S") {
      EXPECT_TRUE(NoPrivilege(Query(other, "SELECT nextval('" + name + "')")));
      EXPECT_TRUE(NoPrivilege(Query(other, "SELECT setval('" + name + "', 5000)")));
      continue;
    }
    EXPECT_TRUE(Query(other, "SELECT count(*) FROM " + name).ok);
    EXPECT_TRUE(NoPrivilege(Query(other, "INSERT INTO " + name + " DEFAULT VALUES")));
    EXPECT_TRUE(NoPrivilege(Query(other, "UPDATE " + name + " SET " + t[2] + " = " + t[2])));
    EXPECT_TRUE(NoPrivilege(Query(other, "DELETE FROM " + name)));
    EXPECT_TRUE(NoPrivilege(Query(other, "TRUNCATE " + name)));
    EXPECT_TRUE(NoPrivilege(Query(other, "COPY " + name + " FROM STDIN")));
  }
  // The procedures still write for the user.
  RegisterUser(user);
  Answer session = Query(other, "SELECT * FROM nrv_repository_open(0)");
  ASSERT_TRUE(session.ok) << session.message;
  EXPECT_TRUE(Query(other, "SELECT nrv_note_log(" + session.First() + ", 1, 'works')").ok);
}

TEST_F(RepositoryRightsPg, ObjectIdsGoOnlyToASessionAndRunOutWithAClearError) {
  ASSERT_EQ(Install(installer, kRepo), 0) << ::testing::PrintToString(Boxes());
  PGconn* other = ConnectAs(user);
  PGconn* owner = ConnectAs(installer);
  ASSERT_TRUE(other != nullptr && owner != nullptr);
  auto last = [&] { return Query(owner, "SELECT last_value FROM \"nrv_Object_Id_Seq\"").First(); };
  const std::string start = last();
  EXPECT_TRUE(Refused(Query(other, "SELECT * FROM nrv_object_get_id(5)"), "20001"));
  EXPECT_EQ(last(), start);
  // An administrator's connection without a session (an install, an upgrade) reserves for
  // itself; no session holds those ids.
  EXPECT_EQ(Query(owner, "SELECT array_length(p_ids, 1) FROM nrv_object_get_id(5)").First(), "5");
  EXPECT_EQ(Query(owner, "SELECT count(*) FROM \"nrv_Id_Reservation\"").First(), "0");

  // The user's own session is served; once it has ended, no more.
  RegisterUser(user);
  Answer session = Query(other, "SELECT * FROM nrv_repository_open(0)");
  ASSERT_TRUE(session.ok) << session.message;
  Answer ids = Query(other, "SELECT array_length(p_ids, 1) FROM nrv_object_get_id(5)");
  ASSERT_TRUE(ids.ok) << ids.message;
  EXPECT_EQ(ids.First(), "5");

  // Near the end of the 32-bit ids: what is left is handed out, then a clear refusal that takes
  // nothing.
  ASSERT_TRUE(Query(owner, "SELECT setval('\"nrv_Object_Id_Seq\"', 2147483647 - 3)").ok);
  Answer tooMany = Query(other, "SELECT * FROM nrv_object_get_id(5)");
  EXPECT_TRUE(Refused(tooMany, "20009"));
  EXPECT_THAT(tooMany.message, HasSubstr("no object ids left"));
  EXPECT_EQ(last(), "2147483644");
  EXPECT_EQ(Query(other, "SELECT p_ids::text FROM nrv_object_get_id(3)").First(), "{2147483645,2147483646,2147483647}");
  EXPECT_TRUE(Refused(Query(other, "SELECT * FROM nrv_object_get_id(1)"), "20009"));

  ASSERT_TRUE(Query(other, "SELECT nrv_repository_close(" + session.First() + ")").ok);
  EXPECT_TRUE(Refused(Query(other, "SELECT * FROM nrv_object_get_id(1)"), "20001"));
}

TEST_F(RepositoryRightsPg, StagedQueriesAreCheckedAndMovedForAdministratorsOnly) {
  ASSERT_EQ(Install(installer, kRepo), 0) << ::testing::PrintToString(Boxes());
  PGconn* owner = ConnectAs(installer);
  PGconn* other = ConnectAs(user);
  ASSERT_TRUE(owner != nullptr && other != nullptr);
  const char* stage = "INSERT INTO pg_temp.\"nrv_Query_Stage\" (\"Name\", \"Text\") VALUES ";
  auto text = [&](const char* name) {
    return Query(admin, std::string("SELECT \"Text\" FROM modelrepo.\"nrv_Query\" WHERE \"Name\" = '") + name + "'")
        .First();
  };

  // An administrator's rows are moved, replacing a query of the same name.
  ASSERT_TRUE(Query(owner, "SELECT nrv_stage_open('nrv_Query')").ok);
  ASSERT_TRUE(Query(owner, std::string(stage) + "('Class List', 'SELECT 1'), ('Added', 'SELECT 2')").ok);
  EXPECT_EQ(Query(owner, "SELECT nrv_stage_move('nrv_Query')").First(), "2");
  EXPECT_EQ(text("Class List"), "SELECT 1");
  EXPECT_EQ(text("Added"), "SELECT 2");
  // Rows that name a query twice, or none, move nothing.
  for (const char* rows : {"('Twice', 'a'), ('Twice', 'b')", "('', 'a')"}) {
    SCOPED_TRACE(rows);
    ASSERT_TRUE(Query(owner, "SELECT nrv_stage_open('nrv_Query')").ok);
    ASSERT_TRUE(Query(owner, std::string(stage) + rows).ok);
    EXPECT_TRUE(Refused(Query(owner, "SELECT nrv_stage_move('nrv_Query')"), "20008"));
  }
  EXPECT_EQ(text("Twice"), "");
  EXPECT_TRUE(Refused(Query(owner, "SELECT nrv_stage_open('nrv_Session')"), "20008"));

  // A user may neither stage queries nor move rows of a table of its own making.
  EXPECT_TRUE(Refused(Query(other, "SELECT nrv_stage_open('nrv_Query')"), "20007"));
  ASSERT_TRUE(Query(other, "CREATE TEMPORARY TABLE \"nrv_Query_Stage\" (LIKE \"nrv_Query\" INCLUDING DEFAULTS)").ok);
  ASSERT_TRUE(Query(other, std::string(stage) + "('Class List', 'DELETE FROM x')").ok);
  EXPECT_TRUE(Refused(Query(other, "SELECT nrv_stage_move('nrv_Query')"), "20007"));
  EXPECT_EQ(text("Class List"), "SELECT 1");

  // Nor does an administrator's move take a staging table that is not the owner's own.
  member = {db->Name() + "_adm", "adm-pw"};
  ASSERT_TRUE(Query(admin, "CREATE ROLE " + member.name + " LOGIN PASSWORD '" + member.password + "' IN ROLE " +
                               installer.name).ok);
  PGconn* adm = ConnectAs(member);
  ASSERT_NE(adm, nullptr);
  ASSERT_TRUE(Query(adm, "CREATE TEMPORARY TABLE \"nrv_Query_Stage\" (LIKE \"nrv_Query\" INCLUDING DEFAULTS)").ok);
  EXPECT_TRUE(Refused(Query(adm, "SELECT nrv_stage_open('nrv_Query')"), "20007"));
  EXPECT_TRUE(Refused(Query(adm, "SELECT nrv_stage_move('nrv_Query')"), "20007"));
  ASSERT_TRUE(Query(adm, "DROP TABLE pg_temp.\"nrv_Query_Stage\"").ok);
  ASSERT_TRUE(Query(adm, "SELECT nrv_stage_open('nrv_Query')").ok);
  ASSERT_TRUE(Query(adm, std::string(stage) + "('By Member', 'SELECT 3')").ok);
  EXPECT_EQ(Query(adm, "SELECT nrv_stage_move('nrv_Query')").First(), "1");
  EXPECT_EQ(text("By Member"), "SELECT 3");
}

TEST_F(RepositoryRightsPg, OnlyAnAdministratorLoadsAQueryFile) {
  ASSERT_EQ(Install(installer, kRepo), 0) << ::testing::PrintToString(Boxes());
  auto stored = [&] {
    return Query(admin, "SELECT count(*) || ':' || md5(string_agg(\"Name\" || \"Text\", ',' ORDER BY \"Name\")) FROM "
                        "modelrepo.\"nrv_Query\"")
        .First();
  };
  const std::string before = stored();
  RegisterUser(user);
  CFVRepository* repository = new CFVRepository(kRepo);
  repositories.push_back(repository);
  ASSERT_EQ(repository->Open(1, user.name.c_str(), user.password.c_str(), nullptr), 0)
      << ::testing::PrintToString(Boxes());
  ui.boxes.clear();
  EXPECT_EQ(repository->ServerLoadQueries("norvaqry"), 19);
  EXPECT_THAT(::testing::PrintToString(Boxes()), HasSubstr("Queries may not be changed by " + user.name));
  EXPECT_EQ(stored(), before);
  EXPECT_FALSE(CFVObject::m_CurrentServer->isTransaction());
}

}  // namespace
