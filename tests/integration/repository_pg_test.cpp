// The repository object against a real server: installed from the server folder's files, opened
// from the server and from the cache file, two repositories in turn, sessions, allocation by id
// and named queries run by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_env.h"
#include "pg_sql.h"
#include "platform/profile.h"
#include "platform/format.h"
#include "platform/ui.h"
#include "rowset/rtm.h"
#include "test_env.h"
#include "values.h"
#include "zovev/class_factory.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using zovev_test::ShortServerName;

constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepoA = "modelrepo";  // longer than 8: its cache file is "modelre~.fst"
constexpr const char* kRepoB = "teamrepo";

int PromptMaster(char* buffer) {
  platform::CopyBounded(buffer, 32, kMaster);
  return 1;
}

std::vector<std::string> Texts(RTM_HANDLE table, const char* column) {
  return zovev_test::ColumnTexts(table, column);
}

class RepositoryPg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    // The open allocates the logged-in user through the class factory.
    CFVObject::m_pClassFactory = &factory;
    db = std::make_unique<zovev_test::ScratchDatabase>();
    dir = std::make_unique<zovev_test::ScopedNorvaDir>();
    server = ShortServerName(db->ServerName());
    ASSERT_LT(server.size(), 32u) << server;
    ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/norva.ini",
                                      "[qex]\nQueryPath=" + zovev_test::SourceDir() + "/server\nserver=" +
                                          server + "\nuser=" + zovev_test::ClusterUser() + "\n"));
    CMessage::ClearEventLog();
    CFVObject::SetIsInstalling(1);
    ASSERT_EQ(CFVObject::ServerInit(nullptr, server.c_str(), zovev_test::ClusterUser().c_str(),
                                    zovev_test::ClusterPassword().c_str(), kMaster, nullptr, &PromptMaster),
              0);
    for (const char* name : {kRepoA, kRepoB})
      ASSERT_EQ(CFVRepository::InstallRepositoryFromFiles(name, "", "PUBLIC"), 0) << name;
    EXPECT_EQ(CFVObject::IsInstalling(), 1);  // the caller's flag is given back
    CFVObject::SetIsInstalling(0);
    CFVObject::ServerExit();
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().text;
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
    if (conn != nullptr) PQfinish(conn);
  }

  CFVRepository* Make(const char* name) {
    repositories.push_back(new CFVRepository(name));
    return repositories.back();
  }
  NRVRC OpenWithLogin(CFVRepository* r) {
    return r->Open(1, zovev_test::ClusterUser().c_str(), zovev_test::ClusterPassword().c_str(), nullptr);
  }

  // A statement on a connection of its own; the first column of each row.
  std::vector<std::string> Sql(const std::string& sql) {
    if (conn == nullptr) conn = PQconnectdb(db->ConnInfo().c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    std::vector<std::string> out;
    const ExecStatusType status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(conn);
    if (status == PGRES_TUPLES_OK)
      for (int t = 0; t < PQntuples(r); ++t) out.push_back(PQgetisnull(r, t, 0) ? "NULL" : PQgetvalue(r, t, 0));
    PQclear(r);
    return out;
  }
  std::string Sql1(const std::string& sql) {
    auto rows = Sql(sql);
    return rows.empty() ? "" : rows[0];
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
  // Released with Drop, after a close.
  std::vector<CFVRepository*> repositories;
  PGconn* conn = nullptr;
};

TEST_F(RepositoryPg, OpensFromTheServerThenTheCacheFileThenTheServerAfterTheStampMoves) {
  // The install registered the repository and loaded its queries.
  EXPECT_EQ(Sql1("SELECT count(*) FROM nrv_master.\"nrv_Repository\""), "2");
  EXPECT_EQ(Sql1("SELECT count(*) FROM modelrepo.\"nrv_Query\" WHERE \"Name\" = 'Class List'"), "1");

  CFVRepository* r = Make(kRepoA);
  // The first open logs in from norva.ini's server with the given password.
  ASSERT_EQ(OpenWithLogin(r), 0) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(CFVObject::m_pCurrentRepository, r);
  EXPECT_NE(r->GetSessionId(), 0u);
  EXPECT_TRUE(r->IsActive());
  EXPECT_NE(r->IsOpen(), 0);
  EXPECT_EQ(r->LoadedFromCache(), 0);
  const std::string cacheFile = dir->Path() + "/modelre~.fst";
  ASSERT_TRUE(std::filesystem::exists(cacheFile));
  // The process-wide ids and the lookups follow the seeded lists.
  EXPECT_EQ(CFVRepository::m_nRepositoryClass, 1);
  EXPECT_EQ(CFVRepository::m_nLibraryClass, 2);
  EXPECT_EQ(CFVRepository::m_nUserClass, 14);
  EXPECT_EQ(CFVRepository::m_nDoSetPermission, 9);
  EXPECT_EQ(CFVRepository::m_nIgnore, 3);
  auto checkLookups = [&] {
    EXPECT_EQ(r->GetClassId("Diagram"), 3);
    EXPECT_EQ(r->GetLockTypeId("Anti-edit"), 1);
    EXPECT_STREQ(r->GetDBMSName(2), "PostgreSQL");
    // System -1 is the DBMS of the connection in use.
    EXPECT_EQ(r->GetPhysicalPropId("Fill Factor", -1), 1);
    EXPECT_EQ(r->GetPhysicalPropId("Owner", -1), 3);
    EXPECT_EQ(r->GetPhysicalPropId("Owner", 1), 4);
  };
  checkLookups();
  const uint32_t firstSession = r->GetSessionId();

  ASSERT_EQ(r->Close(0), 0);
  EXPECT_EQ(r->GetSessionId(), 0u);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);
  EXPECT_EQ(r->GetQueryList(), 0);
  EXPECT_EQ(Sql1("SELECT \"Ended\" IS NOT NULL FROM modelrepo.\"nrv_Session\" WHERE \"Session_Id\" = " +
                 std::to_string(firstSession)),
            "t");

  // Unchanged stamp: the lists come from the cache file, and answer the same.
  ASSERT_EQ(r->Open(1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(r->LoadedFromCache(), 1);
  EXPECT_NE(r->GetSessionId(), firstSession);
  checkLookups();
  EXPECT_EQ(RtmGetRowCount(r->GetSystemTable("Class List")), 21u);
  ASSERT_EQ(r->Close(0), 0);

  // A change of a cached list moves the stamp: the next open reads the server and rewrites the
  // file, which the open after serves again.
  Sql("UPDATE modelrepo.\"nrv_Feature\" SET \"Is_Required\" = 1 WHERE \"Feature_Name\" = 'Contents'");
  ASSERT_EQ(r->Open(1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(r->LoadedFromCache(), 0);
  EXPECT_EQ(r->IsFeatureRequired(r->GetFeatureId("Contents")), 1);
  ASSERT_EQ(r->Close(0), 0);
  ASSERT_EQ(r->Open(1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(r->LoadedFromCache(), 1);
  EXPECT_EQ(r->IsFeatureRequired(r->GetFeatureId("Contents")), 1);
  EXPECT_TRUE(ui.boxes.empty()) << ::testing::PrintToString(Boxes());
}

TEST_F(RepositoryPg, InstallRefusesNamesThatAreNotPlainAndNeedsAConnection) {
  EXPECT_EQ(CFVRepository::InstallRepositoryFromFiles("modelrepo", "", "PUBLIC"), NRV_DBI_NOT_CONNECTED);
  ASSERT_EQ(CFVObject::ServerInit(nullptr, nullptr, zovev_test::ClusterUser().c_str(),
                                  zovev_test::ClusterPassword().c_str(), kMaster, nullptr, nullptr),
            0);
  struct Case {
    const char* repository;
    const char* tablespace;
    const char* role;
  };
  const Case refused[] = {
      {"x\"; DROP SCHEMA modelrepo CASCADE; --", "", "PUBLIC"},
      {"", "", "PUBLIC"},
      {nullptr, "", "PUBLIC"},
      {"1repo", "", "PUBLIC"},
      {"newrepo", "idx'ts", "PUBLIC"},
      {"newrepo", "", "role; DROP"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.repository != nullptr ? c.repository : "<null>");
    EXPECT_EQ(CFVRepository::InstallRepositoryFromFiles(c.repository, c.tablespace, c.role), NRVRC_BAD_VALUE);
  }
  EXPECT_EQ(ui.boxes.size(), std::size(refused));
  EXPECT_EQ(Sql1("SELECT count(*) FROM nrv_master.\"nrv_Repository\""), "2");
  EXPECT_EQ(Sql1("SELECT count(*) FROM pg_namespace WHERE nspname = 'modelrepo'"), "1");
  // A null role is "PUBLIC"; installing again over an installed repository keeps it working.
  EXPECT_EQ(CFVRepository::InstallRepositoryFromFiles("modelrepo", nullptr, nullptr), 0);
  EXPECT_EQ(Sql1("SELECT \"Install_Setting\" FROM nrv_master.\"nrv_Repository\" WHERE \"Repository_Name\" = "
                 "'modelrepo'"),
            "PUBLIC");
  EXPECT_EQ(Sql1("SELECT count(*) FROM modelrepo.\"nrv_Query\" WHERE \"Name\" = 'Class List'"), "1");
}

TEST_F(RepositoryPg, TwoRepositoriesInTurnTheSecondQueriedThroughItsOwnConnection) {
  CFVRepository* a = Make(kRepoA);
  CFVRepository* b = Make(kRepoB);
  ASSERT_EQ(OpenWithLogin(b), 0);
  // A query that only the second repository holds, from a query file of a folder of its own.
  const std::string folder = dir->Path() + "/queries";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/teamq.pgs",
                                    "Queries of the second repository\n"
                                    "[||Team Schema|The schema queries run in|Tester]\n"
                                    "SELECT current_schema()::text AS %$0Schema$, %Repository_Object_Id AS \"Arg\"\n"));
  ASSERT_TRUE(platform::WriteProfileString("qex", "QueryPath", folder.c_str(), "norva.ini"));
  ASSERT_EQ(b->ServerLoadQueries("teamq"), 0);
  ASSERT_TRUE(platform::WriteProfileString("qex", "QueryPath", (zovev_test::SourceDir() + "/server").c_str(),
                                          "norva.ini"));
  EXPECT_EQ(Sql1("SELECT count(*) FROM teamrepo.\"nrv_Query\" WHERE \"Name\" = 'Team Schema'"), "1");
  EXPECT_EQ(Sql1("SELECT count(*) FROM modelrepo.\"nrv_Query\" WHERE \"Name\" = 'Team Schema'"), "0");
  const uint32_t sessionB = b->GetSessionId();

  // Opening the first closes the second, which was current.
  ASSERT_EQ(a->Open(1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, a);
  EXPECT_EQ(b->GetSessionId(), 0u);
  EXPECT_EQ(b->GetQueryList(), 0);
  EXPECT_EQ(Sql1("SELECT \"Ended\" IS NOT NULL FROM teamrepo.\"nrv_Session\" WHERE \"Session_Id\" = " +
                 std::to_string(sessionB)),
            "t");

  // The second repository's query runs on its query connection, in its own schema, with its own
  // query list, while the first stays current on the main connection.
  int16_t table = 0;
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Team Schema", nullptr, &table, 10, 77, b, nullptr, nullptr, nullptr), 0)
      << ::testing::PrintToString(Boxes());
  ASSERT_NE(table, 0);
  EXPECT_THAT(Texts(table, "Schema"), ElementsAre("teamrepo"));
  EXPECT_THAT(Texts(table, "Arg"), ElementsAre("77"));
  RtmDeleteTable(table);
  ASSERT_NE(b->GetQueryServer(), nullptr);
  EXPECT_NE(b->GetQueryServer(), CFVObject::m_CurrentServer);
  EXPECT_EQ(CFVObject::m_QueryServer, nullptr);  // the redirection lasted one query
  EXPECT_EQ(CFVObject::m_pCurrentRepository, a);
  // The first repository does not know the second's query.
  table = 0;
  EXPECT_EQ(CFVObject::ServerExecuteQuery("Team Schema", nullptr, &table, 10, 0, a, nullptr, nullptr, nullptr),
            NRVRC_NO_QUERY);
  EXPECT_EQ(table, 0);
  std::string schema;
  ASSERT_EQ(CFVObject::ServerExecuteStringQuery("Schema", "SELECT current_schema()::text", &schema, 0, a, nullptr), 0);
  EXPECT_EQ(schema, "modelrepo");

  // Opening the second again makes it current on the main connection and ends the first's
  // session in the first's own database.
  const uint32_t sessionA = a->GetSessionId();
  ASSERT_EQ(b->Open(1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, b);
  EXPECT_EQ(a->GetSessionId(), 0u);
  EXPECT_EQ(Sql1("SELECT \"Ended\" IS NOT NULL FROM modelrepo.\"nrv_Session\" WHERE \"Session_Id\" = " +
                 std::to_string(sessionA)),
            "t");
  ASSERT_EQ(CFVObject::ServerExecuteStringQuery("Schema", "SELECT current_schema()::text", &schema, 0, b, nullptr), 0);
  EXPECT_EQ(schema, "teamrepo");
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Team Schema", nullptr, &table, 10, 0, b, nullptr, nullptr, nullptr), 0);
  EXPECT_THAT(Texts(table, "Schema"), ElementsAre("teamrepo"));
  RtmDeleteTable(table);
  EXPECT_TRUE(ui.boxes.size() == 1u) << ::testing::PrintToString(Boxes());  // the unknown query only
}

TEST_F(RepositoryPg, SessionStatusAndEnd) {
  CFVRepository* r = Make(kRepoA);
  ASSERT_EQ(OpenWithLogin(r), 0);
  const uint32_t own = r->GetSessionId();
  // Another session of the same login on a connection of its own.
  Sql("SET search_path = modelrepo, nrv_master");
  const std::string other = Sql1("SELECT p_session_id FROM nrv_repository_open(0)");
  ASSERT_FALSE(other.empty());
  const std::string otherStatus = "SELECT p_exists FROM nrv_session_status(" + other + ")";
  EXPECT_EQ(Sql1(otherStatus), "1");

  // Ending the other session leaves this one open.
  ASSERT_EQ(r->EndSession(static_cast<uint32_t>(std::stoul(other))), 0);
  EXPECT_EQ(Sql1(otherStatus), "0");
  EXPECT_NE(r->IsOpen(), 0);
  EXPECT_TRUE(r->IsActive());
  EXPECT_EQ(r->GetSessionId(), own);
  EXPECT_EQ(r->EndSession(0), 0);

  // A session the server ended elsewhere is noticed at the next status: the repository closes.
  ASSERT_EQ(Sql("SELECT nrv_session_end(" + std::to_string(own) + ")").size(), 1u);
  EXPECT_EQ(r->IsOpen(), 0);
  EXPECT_EQ(r->GetSessionId(), 0u);
  EXPECT_FALSE(r->IsActive());
  EXPECT_EQ(CFVObject::m_pCurrentRepository, nullptr);

  // A new session, then ending its own session closes the repository.
  const uint32_t again = r->StartSession();
  ASSERT_NE(again, 0u);
  EXPECT_NE(again, own);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, r);
  ASSERT_EQ(r->EndSession(again), 0);
  EXPECT_EQ(r->GetSessionId(), 0u);
  EXPECT_EQ(r->GetQueryList(), 0);
  EXPECT_EQ(Sql1("SELECT count(*) FROM modelrepo.\"nrv_Session\" WHERE \"Ended\" IS NULL"), "0");
}

TEST_F(RepositoryPg, AllocationByIdAsksTheServer) {
  CFVRepository* r = Make(kRepoA);
  ASSERT_EQ(OpenWithLogin(r), 0);
  Sql("INSERT INTO modelrepo.\"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\") VALUES "
      "(9100, 2, 'Sales Library'), (9101, 15, 'A note')");
  ui.boxes.clear();

  struct Case {
    uint32_t id;
    NRVRC rc;
    const char* message;
  };
  // A library is made as a library, named and numbered by the server.
  CFVObject* library = nullptr;
  ASSERT_EQ(r->Allocate(9100, r, library, nullptr), 0);
  ASSERT_NE(library, nullptr);
  EXPECT_STREQ(library->GetClassName(), "Library");
  EXPECT_STREQ(library->GetName(), "Sales Library");
  EXPECT_EQ(library->GetId(), 9100u);
  library->Drop();

  const Case cases[] = {
      // Classes without a class of their own here yet are refused like an unknown class.
      {9101, NRVRC_INTERNAL,
       "Internal error. 'Allocate' function called for Text Block 'A note'. Allocate is not supported for "
       "objects of class Text Block"},
      {424242, NRVRC_NOT_FOUND, "Error locating object 424242"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ui.boxes.clear();
    CFVObject* made = reinterpret_cast<CFVObject*>(1);
    SNAPSHOT_INFO info;
    info.nDiff = 1;
    EXPECT_EQ(r->Allocate(c.id, r, made, &info), c.rc);
    EXPECT_EQ(made, nullptr);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_THAT(ui.boxes[0].text, HasSubstr(c.message));
    EXPECT_EQ(info.nDiff, 1);
  }
  // The repository stays usable after the refusals.
  EXPECT_NE(r->IsOpen(), 0);
}

TEST_F(RepositoryPg, UnknownQueryNameAnswers20) {
  CFVRepository* r = Make(kRepoA);
  ASSERT_EQ(OpenWithLogin(r), 0);
  ui.boxes.clear();
  int16_t table = 5;
  EXPECT_EQ(CFVObject::ServerExecuteQuery("No Such Query", nullptr, &table, 10, 0, r, nullptr, nullptr, nullptr),
            NRVRC_NO_QUERY);
  EXPECT_EQ(NRVRC_NO_QUERY, 20);
  EXPECT_EQ(table, 0);
  EXPECT_THAT(Boxes(), ElementsAre(HasSubstr("Query 'No Such Query' unknown")));
  // A seeded list by name answers its rows.
  ASSERT_EQ(CFVObject::ServerExecuteQuery("Lock Type List", nullptr, &table, 4, 0, nullptr, nullptr, nullptr,
                                          nullptr),
            0);
  EXPECT_THAT(Texts(table, "Lock_Type_Name"), ElementsAre("Anti-edit", "Design", "Edit", "Anti-design"));
  RtmDeleteTable(table);
}

// The lists are read in one go: one that fails on the server ends the open with its own message
// only, the lists before it stay, those after it are not taken, and the connection serves the
// next statement.
TEST_F(RepositoryPg, AListFailingOnTheServerEndsTheOpenAndTheConnectionGoesOn) {
  Sql("ALTER TABLE modelrepo.\"nrv_Trace_Event\" RENAME TO \"nrv_Trace_Event_Away\"");
  CFVRepository* r = Make(kRepoA);
  ui.boxes.clear();
  EXPECT_EQ(OpenWithLogin(r), 19);
  EXPECT_THAT(Boxes(), ElementsAre(HasSubstr("nrv_Trace_Event")));
  EXPECT_NE(r->GetSystemTable("Font List"), 0);
  EXPECT_NE(r->GetSystemTable("Macro Relationship List"), 0);
  EXPECT_EQ(r->GetSystemTable("Trace Event List"), 0);
  EXPECT_EQ(r->GetSystemTable("DBMS List"), 0);
  EXPECT_EQ(r->GetSystemTable("Merge Option List"), 0);
  std::string schema;
  ASSERT_EQ(CFVObject::ServerExecuteStringQuery("Schema", "SELECT current_schema()::text", &schema, 0, r, nullptr), 0);
  EXPECT_EQ(schema, "modelrepo");

  Sql("ALTER TABLE modelrepo.\"nrv_Trace_Event_Away\" RENAME TO \"nrv_Trace_Event\"");
  ASSERT_EQ(r->Close(0), 0);
  ui.boxes.clear();
  ASSERT_EQ(r->Open(1, nullptr, nullptr, nullptr), 0) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(RtmGetRowCount(r->GetSystemTable("Trace Event List")), 12u);
  EXPECT_EQ(RtmGetRowCount(r->GetSystemTable("Merge Option List")), 3u);
  EXPECT_TRUE(ui.boxes.empty()) << ::testing::PrintToString(Boxes());
}

// Every seeded data type survives a round trip through its text, with and without a length and
// a scale.
TEST_F(RepositoryPg, SeededDataTypesRoundTripThroughTheirText) {
  CFVRepository* r = Make(kRepoA);
  ASSERT_EQ(OpenWithLogin(r), 0);
  const RTM_HANDLE types = r->GetSystemTable("Physical Datatype List");
  ASSERT_NE(types, 0);
  const int idColumn = RtmGetColumnIndex(types, "DataType_Id");
  const int dbmsColumn = RtmGetColumnIndex(types, "DBMS_Id");
  ASSERT_GE(RtmGetRowCount(types), 8u);
  struct Size {
    uint16_t length;
    int16_t scale;
  } sizes[] = {{0, 0}, {10, 0}, {10, 2}, {12, -1}};
  for (RTM_ROW row = RtmGetRow(types, 0); row != 0; row = RtmGetNextRow(types, row)) {
    const auto id = static_cast<uint16_t>(RtmGetValue(idColumn, row).lValue);
    const auto dbms = static_cast<uint16_t>(RtmGetValue(dbmsColumn, row).lValue);
    for (const Size& size : sizes) {
      std::string text;
      ASSERT_EQ(r->DecodeDataType(dbms, id, size.length, size.scale, nullptr, text), 1);
      SCOPED_TRACE(text);
      uint16_t typeId = 0, length = 0;
      int16_t scale = 0;
      std::string rest = "old";
      ASSERT_EQ(r->EncodeDataType(dbms, text.c_str(), typeId, length, scale, rest), 1);
      EXPECT_EQ(typeId, id);
      EXPECT_EQ(length, size.length);
      EXPECT_EQ(scale, size.scale);
      EXPECT_EQ(rest, "");
    }
  }
}

// The quoted text at text[at] (after blanks), or "" when none stands there.
std::string QuotedAt(const std::string& text, size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at >= text.size() || text[at] != '"') return "";
  const size_t end = text.find('"', at + 1);
  return end == std::string::npos ? "" : text.substr(at + 1, end - at - 1);
}

// The names of the named queries that the library's sources run: the first argument of the
// query functions and of the repository's list loader, and the system lists of the load's table
// ({"Name", row hint, true|false}).
std::set<std::string> QueryNamesInSources() {
  std::set<std::string> names;
  for (const char* folder : {"core", "repository", "model", "persistence", "scripts", "reports"}) {
    const std::filesystem::path dir = std::filesystem::path(zovev_test::SourceDir()) / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const char* call : {"ServerExecuteQuery(", "ServerExecuteIntegerQuery(", "ServerExecuteStringQuery(",
                               "LoadList(this,"}) {
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
          const std::string name = QuotedAt(text, at + std::strlen(call));
          if (!name.empty()) names.insert(name);
        }
      }
      for (size_t at = text.find("{\""); at != std::string::npos; at = text.find("{\"", at + 1)) {
        const std::string name = QuotedAt(text, at + 1);
        size_t k = at + 1 + name.size() + 2;
        if (name.empty() || text.compare(k, 2, ", ") != 0) continue;
        k += 2;
        const size_t digits = k;
        while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
        if (k > digits && (text.compare(k, 7, ", true}") == 0 || text.compare(k, 8, ", false}") == 0))
          names.insert(name);
      }
    }
  }
  return names;
}

// Every named query the library runs is installed with the repository, and runs.
TEST_F(RepositoryPg, EveryNamedQueryTheLibraryRunsIsInstalled) {
  const std::set<std::string> used = QueryNamesInSources();
  ASSERT_GT(used.size(), 25u);
  EXPECT_TRUE(used.count("Class Merge Options"));
  EXPECT_TRUE(used.count("Class List"));
  const std::vector<std::string> stored = Sql(std::string("SELECT \"Name\" FROM ") + kRepoA + ".\"nrv_Query\"");
  const std::set<std::string> installed(stored.begin(), stored.end());
  std::set<std::string> missing;
  for (const std::string& name : used)
    if (!installed.count(name)) missing.insert(name);
  EXPECT_EQ(missing, std::set<std::string>{});

  CFVRepository* r = Make(kRepoA);
  ASSERT_EQ(OpenWithLogin(r), 0);
  ui.boxes.clear();
  // Each query runs for a library that is not stored, which answers the object keywords
  // (%Object_Id, %Library_Id, %Access_Id ...) with 0.
  CFVLibrary* holder = factory.CreateLibrary("QUERY HOLDER", r, 0);
  ASSERT_NE(holder, nullptr);
  for (const std::string& name : used) {
    if (!installed.count(name)) continue;
    int16_t table = 0;
    EXPECT_EQ(CFVObject::ServerExecuteQuery(name.c_str(), nullptr, &table, 10, holder->GetHandle(), r, nullptr,
                                            nullptr, nullptr),
              0)
        << name;
    if (table != 0) RtmDeleteTable(table);
  }
  holder->Drop();
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
  // The merge options name the four classes that have them, "Merge" the default.
  const RTM_HANDLE options = r->GetMergeOptionInfo();
  ASSERT_NE(options, 0);
  EXPECT_EQ(RtmGetRowCount(options), 12u);
  EXPECT_EQ(zovev_test::ColumnTexts(options, "Is_Default"),
            (std::vector<std::string>{"1", "0", "0", "1", "0", "0", "1", "0", "0", "1", "0", "0"}));
  RtmDeleteTable(options);
}

// A "+" column of numbers from the server is merged by its text.
TEST_F(RepositoryPg, NumericPlusColumnConsolidatesByItsText) {
  CFVRepository* r = Make(kRepoA);
  ASSERT_EQ(OpenWithLogin(r), 0);
  int16_t table = 0;
  ASSERT_EQ(CFVObject::ServerExecuteQuery(
                "Numbers", "SELECT 1 AS \"K\", 5 AS \"+N\" UNION ALL SELECT 1, 6 UNION ALL SELECT 2, 7",
                &table, 3, 0, r, nullptr, nullptr, nullptr),
            0);
  ASSERT_NE(table, 0);
  EXPECT_EQ(zovev_test::ColumnTexts(table, "+N"), (std::vector<std::string>{"56", "7"}));
  RtmDeleteTable(table);
}

}  // namespace
