// Server initialisation against the private cluster: the install of the administration objects
// through the batch file, the checks and their codes, the login query and norva.ini.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_env.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "server_init_strings.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/object.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Drives CFVObject::ServerInit against a scratch database made afresh for each test, and judges it
// by its return code, the recorded message boxes and the catalog rows. The connection under test
// is static state in CFVObject, while Query looks at the database through a separate libpq
// connection, so results can be read after a refused login or a ServerExit. Install wraps Init
// with the installing flag and a prompt answer, then undoes both and disconnects. A test that
// needs a live connection after Install therefore has to call Init again.
constexpr const char* kMaster = "nrv_master";

// A plain function pointer carries no state, so the answer reaches Prompt through this global.
// Empty means no prompt: Init then passes a null callback.
std::string g_promptAnswer;
int Prompt(char* buffer) {
  if (g_promptAnswer.empty()) return 0;
  // The caller's buffer must hold 32 bytes. The longest answer used here has 28 characters, so it
  // arrives uncut.
  platform::CopyBounded(buffer, 32, g_promptAnswer.c_str());
  return 1;
}

class ServerInitPg : public ::testing::Test {
 protected:
  // A skip returns before anything is created, leaving db, dir and conn null. TearDown still runs
  // then and has to cope with that.
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    dir = std::make_unique<zovev_test::ScopedNorvaDir>();
    // QueryPath leads to the batch files in the source tree; an install has to find its file
    // there.
    ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/norva.ini",
                                      "[qex]\nQueryPath=" + zovev_test::SourceDir() + "/server\n"));
    platform::SetHostStringTable(zovev_test::ServerInitStrings());
    g_promptAnswer.clear();
    CMessage::ClearEventLog();
  }
  void TearDown() override {
    // Both connections, this one and Query's, are closed before db is released, because PostgreSQL
    // refuses an ordinary drop of a database that is in use.
    CFVObject::ServerExit();
    // The flag is static and some tests end with it set; left at 1 it would turn the next test's
    // plain initialisation into an install.
    CFVObject::SetIsInstalling(0);
    CMessage::ClearEventLog();
    platform::SetHostStringTable({});
    if (conn) PQfinish(conn);
    dir.reset();
    db.reset();
  }

  NRVRC Init(const char* master) {
    return CFVObject::ServerInit(nullptr, db->ServerName().c_str(), zovev_test::ClusterUser().c_str(),
                                 zovev_test::ClusterPassword().c_str(), master, nullptr,
                                 g_promptAnswer.empty() ? nullptr : &Prompt);
  }
  // The code is saved before the clean-up, so the caller gets the result of the install itself,
  // with no connection left open.
  NRVRC Install(const char* master) {
    CFVObject::SetIsInstalling(1);
    g_promptAnswer = master;
    NRVRC rc = Init(master);
    CFVObject::SetIsInstalling(0);
    g_promptAnswer.clear();
    CFVObject::ServerExit();
    return rc;
  }
  // The first column of the first row of a query on the scratch database, "" when none.
  std::string Query(const std::string& sql) {
    // Opened at the first query and kept until TearDown, so it sees only what the connection under
    // test has committed.
    if (!conn) conn = PQconnectdb(db->ConnInfo().c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    std::string out;
    if ((PQresultStatus(r) == PGRES_TUPLES_OK) && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
    // A failed statement is recorded as a test failure but does not stop the test; the caller gets
    // "" back. A null value also reads as "".
    EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
        << PQerrorMessage(conn);
    PQclear(r);
    return out;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : ui.boxes) out.push_back(b.text);
    return out;
  }
  std::string IniUser() const {
    char buffer[64] = "";
    platform::GetProfileString("qex", "user", "<none>", buffer, sizeof buffer, "norva.ini");
    return buffer;
  }

  std::unique_ptr<zovev_test::ScratchDatabase> db;
  std::unique_ptr<zovev_test::ScopedNorvaDir> dir;
  platform::RecordingUi ui;
  PGconn* conn = nullptr;
};

TEST_F(ServerInitPg, MissingMasterWithoutAndWithInstalling) {
  // Not installing: 63 with the master and server named, and no connection left.
  EXPECT_EQ(Init(kMaster), 63);
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_THAT(Boxes()[0], HasSubstr("Master database nrv_master on server "));
  EXPECT_THAT(Boxes()[0], Not(HasSubstr(zovev_test::ClusterPassword())));
  // The refused initialisation must not have created the schema on its way.
  EXPECT_EQ(Query("SELECT count(*) FROM pg_namespace WHERE nspname = 'nrv_master'"), "0");
  // The user is remembered only after a successful login; the same key holds the cluster user
  // further down.
  EXPECT_EQ(IniUser(), "<none>");

  // Installing, with the prompt naming the master: the batch file installs the objects.
  ui.boxes.clear();
  EXPECT_EQ(Install(kMaster), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  EXPECT_EQ(Query("SELECT \"Client_Version\" FROM nrv_master.\"nrv_Version\""), "210");

  // Now a plain initialisation passes every check and logs in.
  ASSERT_EQ(Init(kMaster), 0);
  // The login id is the oid of the PostgreSQL role, so it is compared with the catalog and not
  // with a fixed number.
  EXPECT_EQ(CFVObject::m_nLoginId, std::stoi(Query("SELECT oid FROM pg_roles WHERE rolname = current_user")));
  EXPECT_EQ(CFVObject::m_bIsDBO, 1);
  EXPECT_EQ(CFVObject::ServerCheckVersion(), 15u);
  EXPECT_EQ(CFVObject::ServerGetCompatibleClientVersion(kMaster), 210);
  EXPECT_EQ(IniUser(), zovev_test::ClusterUser());
  EXPECT_THAT(zovev_test::ReadFile(dir->Path() + "/norva.ini"), Not(HasSubstr(zovev_test::ClusterPassword())));
  // Installing again over installed objects changes nothing and answers 0.
  CFVObject::ServerExit();
  EXPECT_EQ(Install(kMaster), 0);
}

TEST_F(ServerInitPg, AdministrationObjectsMissingGives52) {
  // An empty schema gets past the missing-master check, so the code is 52 here and not 63.
  Query("CREATE SCHEMA nrv_master");
  EXPECT_EQ(Init(kMaster), 52);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The administration objects are missing"});
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  // Installing without a prompt: the schema is there, so the objects are installed into it.
  CFVObject::SetIsInstalling(1);
  EXPECT_EQ(Init(kMaster), 0);
  EXPECT_EQ(Query("SELECT \"Client_Version\" FROM nrv_master.\"nrv_Version\""), "210");
}

TEST_F(ServerInitPg, ExistingSchemaWithOtherObjectsIsNoMaster) {
  // Every login may look into the master schema: one that holds other objects is refused.
  Query("CREATE SCHEMA nrv_master");
  Query("CREATE TABLE nrv_master.payroll (v text)");
  EXPECT_EQ(Install(kMaster), 19);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_THAT(Boxes()[0], HasSubstr("Schema nrv_master holds other objects"));
  // The one relation is payroll itself: it has no index, so a count of 1 proves that nothing was
  // installed beside it.
  EXPECT_EQ(Query("SELECT count(*) FROM pg_class WHERE relnamespace = 'nrv_master'::regnamespace"), "1");
  // A null nspacl means that no privilege was ever granted on the schema, so the refusal came
  // before any grant.
  EXPECT_EQ(Query("SELECT coalesce(nspacl::text, '') FROM pg_namespace WHERE nspname = 'nrv_master'"), "");
}

TEST_F(ServerInitPg, OtherClientVersionGives76UnlessInstalling) {
  ASSERT_EQ(Install(kMaster), 0);
  // Moves the stored version from 210 to 209, which a plain initialisation refuses and an
  // installing one lets pass.
  Query("UPDATE nrv_master.\"nrv_Version\" SET \"Client_Version\" = '209'");
  EXPECT_EQ(Init(kMaster), 76);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"This client version is not accepted"});
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  CFVObject::SetIsInstalling(1);
  EXPECT_EQ(Init(kMaster), 0);
}

TEST_F(ServerInitPg, MasterNameReachesTheServerOnlyAsAPlainName) {
  // The first name would close a quoted identifier and append a statement; the others hold a space
  // and a dot.
  const char* names[] = {"nrv\"; DROP SCHEMA public; --", "a b", "x.y"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Without this, Boxes()[0] would still be the message for the previous name.
    ui.boxes.clear();
    CFVObject::SetIsInstalling(1);
    // The prompt gives the same bad name as the argument, so neither source offers a valid one.
    g_promptAnswer = name;
    EXPECT_EQ(Init(name), 19);
    EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_THAT(Boxes()[0], HasSubstr("is not allowed"));
  }
  EXPECT_EQ(Query("SELECT count(*) FROM pg_namespace WHERE nspname = 'public'"), "1");
  EXPECT_EQ(Query("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'nrv%' OR nspname LIKE 'a %'"), "0");
}

TEST_F(ServerInitPg, WrongPasswordGives7AndNoConnection) {
  // The prefix makes this differ from the real password whatever that is, and gives the searches
  // below a distinct text to look for.
  const std::string wrong = "wrong" + zovev_test::ClusterPassword();
  EXPECT_EQ(CFVObject::ServerInit(nullptr, db->ServerName().c_str(), zovev_test::ClusterUser().c_str(), wrong.c_str(),
                                  kMaster, nullptr, nullptr),
            7);
  EXPECT_EQ(CFVObject::m_CurrentServer, nullptr);
  for (const std::string& text : Boxes()) EXPECT_THAT(text, Not(HasSubstr(wrong)));
  // The event log can hold null entries, which are skipped; the password must stay out of it as
  // well as out of the boxes.
  for (const CMessage* m : CMessage::m_EventLog) {
    if (m == nullptr) continue;
    EXPECT_THAT(std::string(m->GetMessageText()), Not(HasSubstr(wrong)));
  }
}

}  // namespace

// A batch-file run on the server: an error forgiven while the file runs (a drop of something
// missing, a create of something present) leaves the rest of its batch running; an error that is
// not forgiven fails the run.
TEST_F(ServerInitPg, ForgivenErrorsInsideABatchLeaveTheRestOfItRunning) {
  // Install ends disconnected, so the second call opens the connection that the batch files run
  // on.
  ASSERT_EQ(Install(kMaster), 0);
  ASSERT_EQ(Init(kMaster), 0);
  // Redirected only after the install, which still needed the batch files of the source tree.
  ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/norva.ini", "[qex]\nQueryPath=" + dir->Path() + "\n"));
  Query("CREATE TABLE present (a int)");
  // Three batches, with a forgiven error at the start of the first, in the middle of the second
  // and at the end of the third. If an error undid or cut short its batch, one of t1 to t4 would
  // be missing below.
  ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/forgive.pgs",
                                    "DROP TABLE missing;\nCREATE TABLE t1 (a int);\n"
                                    "GO\n"
                                    "CREATE TABLE t2 (a int);\nCREATE TABLE present (a int);\n"
                                    "CREATE TABLE t3 (a int);\n"
                                    "GO  -- last batch\n"
                                    "CREATE TABLE t4 (a int);\nDROP SEQUENCE missing_seq;\n"));
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("forgive"), 0);
  EXPECT_EQ(Query("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class WHERE relname ~ "
                  "'^t[0-9]$' AND relkind = 'r'"),
            "t1,t2,t3,t4");
  EXPECT_EQ(Boxes(), std::vector<std::string>{});

  // The drop is forgiven, the division is not. t5 precedes the error in its own batch and t6 lies
  // in the next one, so a count of 0 shows that the failed batch is undone and the later one
  // leaves nothing.
  ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/fail.pgs",
                                    "DROP TABLE missing;\nCREATE TABLE t5 (a int);\nSELECT 1/0;\n"
                                    "GO\nCREATE TABLE t6 (a int);\n"));
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("fail"), 19);
  EXPECT_EQ(Query("SELECT count(*) FROM pg_class WHERE relname IN ('t5', 't6')"), "0");
  // Exactly one box: the forgiven drop stays silent and only the division is reported.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_THAT(Boxes()[0], HasSubstr("division by zero"));
}
