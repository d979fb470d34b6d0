/*
 * Builds a repository for one test and takes it down again. The library installs it as a fresh
 * owner login, then plain libpq statements seed rows and register a second login. Only after that
 * does the owner's client open it, and the factory makes client objects with the ids the seeded
 * rows hold. CFVObject's static state outlives a test, so TearDown resets it.
 */
#include "pg_model_fixture.h"

#include "pg_users.h"
#include "platform/format.h"
#include "zovev/diagram.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/table.h"

namespace zovev_test {

int PgModelTest::PromptMaster(char* buffer) {
  platform::CopyBounded(buffer, 32, kMaster);
  return 1;
}

void PgModelTest::SetUp() {
  InstallRepository();
  // A skip or a failed assertion in InstallRepository returns from that function alone, so both
  // are tested here before going on.
  if (IsSkipped() || HasFatalFailure()) return;
  // The owner's client opens the repository and the diagram.
  repository = new CFVRepository(RepositoryName());
  ASSERT_EQ(repository->Open(1, owner.name.c_str(), owner.password.c_str(), nullptr), 0) << Boxes();
  library = factory.CreateLibrary("L", nullptr, kLibrary);
  diagram = factory.CreateDiagram("D", library, kDiagram);
  ASSERT_NE(diagram, nullptr);
  ASSERT_EQ(diagram->ServerOpen(0), 0) << Boxes();
  ASSERT_NE(diagram->GetAccessId(), 0);
}

void PgModelTest::InstallRepository() {
  if (!ClusterAvailable()) GTEST_SKIP() << "no test cluster";
  const char* repo = RepositoryName();
  db = std::make_unique<ScratchDatabase>();
  dir = std::make_unique<ScopedNorvaDir>();
  const std::string server = ShortServerName(db->ServerName());
  ASSERT_TRUE(WriteFile(dir->Path() + "/norva.ini",
                        "[qex]\nQueryPath=" + SourceDir() + "/server\nserver=" + server + "\n"));
  // The factory is a member of this fixture, so TearDown must clear this static pointer before the
  // fixture goes.
  CFVObject::m_pClassFactory = &factory;
  admin = PQconnectdb(db->ConnInfo().c_str());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
  owner = {db->Name() + "_own", "own-pw"};
  other = {db->Name() + "_oth", "oth-pw"};
  // Roles belong to the whole cluster, not to one database, so their names are built from the
  // scratch database's name and TearDown drops them separately.
  for (const Login* l : {&owner, &other}) {
    ASSERT_TRUE(Query(admin, "CREATE ROLE " + l->name + " LOGIN NOSUPERUSER NOCREATEROLE PASSWORD '" + l->password +
                                 "'")
                    .ok);
    ASSERT_TRUE(Query(admin, "GRANT CREATE ON DATABASE " + db->Name() + " TO " + l->name).ok);
  }
  CFVObject::SetIsInstalling(1);
  ASSERT_EQ(CFVObject::ServerInit(nullptr, server.c_str(), owner.name.c_str(), owner.password.c_str(), kMaster,
                                  nullptr, &PromptMaster),
            0);
  ASSERT_EQ(BuiltInProfiles() ? CFVRepository::InstallRepositoryFromFiles(repo, "", "PUBLIC")
                              : InstallWithoutBuiltInProfiles(repo),
            0)
      << Boxes();
  // An assertion that fails earlier skips these calls, so TearDown repeats them.
  CFVObject::SetIsInstalling(0);
  CFVObject::ServerExit();
  CMessage::ClearEventLog();

  own = ConnectAs(owner);
  ASSERT_NE(own, nullptr);
  // Sql asserts in its own frame, so the loop must look for the failure itself to stop at the
  // first bad statement.
  for (const std::string& sql : SeedRows()) {
    Sql(sql);
    if (HasFatalFailure()) return;
  }
  std::string error;
  ASSERT_GT(RegisterRepositoryUser(*db, repo, kMaster, other.name, &error, OwnerConnInfo()), 0) << error;
}

// Also runs after a skipped or half-finished SetUp, hence the null tests. The plain connections
// finish before the scratch database goes, since PostgreSQL won't drop a database in use. The
// roles come last because a role that still owns objects or holds grants can't be dropped.
void PgModelTest::TearDown() {
  if (diagram != nullptr) diagram->Close(0);
  if (library != nullptr) library->Drop();
  if (repository != nullptr) {
    repository->Close(0);
    repository->Drop();
  }
  CFVObject::ServerExit();
  CFVObject::SetIsInstalling(0);
  CFVObject::m_pCurrentRepository = nullptr;
  CFVObject::m_pClassFactory = nullptr;
  CMessage::ClearEventLog();
  for (PGconn* c : conns) PQfinish(c);
  if (admin != nullptr) PQfinish(admin);
  if (!db) return;
  db.reset();
  if (PGconn* cluster = PQconnectdb(ClusterConnInfo("postgres").c_str())) {
    for (const Login* l : {&owner, &other})
      if (!l->name.empty()) Query(cluster, "DROP ROLE IF EXISTS " + l->name);
    PQfinish(cluster);
  }
}

::testing::AssertionResult PgModelTest::Refused(const PgAnswer& a, const std::string& number) {
  if (a.ok) return ::testing::AssertionFailure() << "the call succeeded";
  if (a.state != "N9000" || a.detail != number)
    return ::testing::AssertionFailure() << "state " << a.state << " detail " << a.detail << ": " << a.message;
  return ::testing::AssertionSuccess();
}

std::string PgModelTest::OwnerConnInfo() const {
  return db->ServerName() + " user=" + owner.name + " password=" + owner.password;
}

PGconn* PgModelTest::ConnectAs(const Login& login) {
  PGconn* c = PQconnectdb((db->ServerName() + " user=" + login.name + " password=" + login.password).c_str());
  // Stored before the status is tested, because libpq needs PQfinish for a failed connection as
  // well.
  conns.push_back(c);
  if (PQstatus(c) != CONNECTION_OK) {
    ADD_FAILURE() << PQerrorMessage(c);
    return nullptr;
  }
  Query(c, std::string("SET search_path = ") + RepositoryName() + ", " + kMaster);
  return c;
}

void PgModelTest::Sql(const std::string& sql) {
  const PgAnswer a = Query(own, sql);
  ASSERT_TRUE(a.ok) << sql << ": " << a.message;
}

std::string PgModelTest::Boxes() const {
  std::string out;
  for (const auto& b : ui.boxes) out += b.text + "\n";
  return out;
}

// The ids nest as library 500, diagram 501, then entity 502 and table 503 both inside 501, each
// naming the other as its twin. The constants of both fixture classes must agree with them.
std::vector<std::string> PgEntityTableTest::SeedRows() const {
  return {"INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Twin_Id\") "
          "VALUES (500, 2, 'L', 1, 0), (501, 3, 'D', 500, 0), (502, 4, 'E', 501, 503), (503, 8, 'T', 501, 502)",
          "INSERT INTO \"nrv_Entity\" (\"Entity_Id\") VALUES (502)",
          "INSERT INTO \"nrv_Table\" (\"Table_Id\") VALUES (503)"};
}

void PgEntityTableTest::SetUp() {
  PgModelTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  entity = factory.CreateEntity("E", diagram, kEntity);
  table = factory.CreateTable("T", diagram, kTable, CFVRepository::m_nTableClass);
  ASSERT_NE(table, nullptr);
  table->SetTwin(entity);
}

}  // namespace zovev_test
