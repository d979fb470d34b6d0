// Physical objects on a real repository: the server counts the physical-property values that
// reference an object, and lists the container's physical objects changed since the client's
// access opened, for the refresh check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_env.h"
#include "pg_sql.h"
#include "pg_users.h"
#include "platform/format.h"
#include "platform/ui.h"
#include "test_env.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/table.h"

using ::testing::ElementsAre;

namespace {

using Answer = zovev_test::PgAnswer;
inline Answer Query(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
  return zovev_test::PgQuery(conn, sql, params);
}

constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepo = "physrepo";
constexpr int kLibrary = 500, kDiagram = 501, kEntity = 502, kTable = 503;
constexpr int kTablespaceType = 11, kStogroupType = 10;

struct Login {
  std::string name, password;
};

int PromptMaster(char* buffer) {
  platform::CopyBounded(buffer, 32, kMaster);
  return 1;
}

::testing::AssertionResult Refused(const Answer& a, const std::string& number) {
  if (a.ok) return ::testing::AssertionFailure() << "the call succeeded";
  if (a.state != "N9000" || a.detail != number)
    return ::testing::AssertionFailure() << "state " << a.state << " detail " << a.detail << ": " << a.message;
  return ::testing::AssertionSuccess();
}

class PhysicalObjectsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    dir = std::make_unique<zovev_test::ScopedNorvaDir>();
    const std::string server = zovev_test::ShortServerName(db->ServerName());
    ASSERT_TRUE(zovev_test::WriteFile(dir->Path() + "/norva.ini", "[qex]\nQueryPath=" + zovev_test::SourceDir() +
                                                                      "/server\nserver=" + server + "\n"));
    CFVObject::m_pClassFactory = &factory;
    admin = PQconnectdb(db->ConnInfo().c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
    owner = {db->Name() + "_own", "own-pw"};
    other = {db->Name() + "_oth", "oth-pw"};
    for (const Login* l : {&owner, &other}) {
      ASSERT_TRUE(Query(admin, "CREATE ROLE " + l->name + " LOGIN NOSUPERUSER NOCREATEROLE PASSWORD '" +
                                   l->password + "'").ok);
      ASSERT_TRUE(Query(admin, "GRANT CREATE ON DATABASE " + db->Name() + " TO " + l->name).ok);
    }
    CFVObject::SetIsInstalling(1);
    ASSERT_EQ(CFVObject::ServerInit(nullptr, server.c_str(), owner.name.c_str(), owner.password.c_str(), kMaster,
                                    nullptr, &PromptMaster),
              0);
    ASSERT_EQ(CFVRepository::InstallRepositoryFromFiles(kRepo, "", "PUBLIC"), 0) << Boxes();
    CFVObject::SetIsInstalling(0);
    CFVObject::ServerExit();
    CMessage::ClearEventLog();

    // The owner seeds a library, a diagram, an entity and its table, as loaded rows.
    own = ConnectAs(owner);
    ASSERT_NE(own, nullptr);
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Twin_Id\") "
        "VALUES (500, 2, 'L', 1, 0), (501, 3, 'D', 500, 0), (502, 4, 'E', 501, 503), (503, 8, 'T', 501, 502)");
    Sql("INSERT INTO \"nrv_Entity\" (\"Entity_Id\") VALUES (502)");
    Sql("INSERT INTO \"nrv_Table\" (\"Table_Id\") VALUES (503)");
    std::string error;
    ASSERT_GT(zovev_test::RegisterRepositoryUser(*db, kRepo, kMaster, other.name, &error, OwnerConnInfo()), 0)
        << error;

    // The owner's client opens the repository and the diagram.
    repository = new CFVRepository(kRepo);
    ASSERT_EQ(repository->Open(1, owner.name.c_str(), owner.password.c_str(), nullptr), 0) << Boxes();
    library = factory.CreateLibrary("L", nullptr, kLibrary);
    diagram = factory.CreateDiagram("D", library, kDiagram);
    ASSERT_NE(diagram, nullptr);
    ASSERT_EQ(diagram->ServerOpen(0), 0) << Boxes();
    ASSERT_NE(diagram->GetAccessId(), 0);
    entity = factory.CreateEntity("E", diagram, kEntity);
    table = factory.CreateTable("T", diagram, kTable, CFVRepository::m_nTableClass);
    ASSERT_NE(table, nullptr);
    table->SetTwin(entity);
  }

  void TearDown() override {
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
    if (PGconn* cluster = PQconnectdb(zovev_test::ClusterConnInfo("postgres").c_str())) {
      for (const Login* l : {&owner, &other})
        if (!l->name.empty()) Query(cluster, "DROP ROLE IF EXISTS " + l->name);
      PQfinish(cluster);
    }
  }

  std::string OwnerConnInfo() const {
    return db->ServerName() + " user=" + owner.name + " password=" + owner.password;
  }
  PGconn* ConnectAs(const Login& login) {
    PGconn* c = PQconnectdb((db->ServerName() + " user=" + login.name + " password=" + login.password).c_str());
    conns.push_back(c);
    if (PQstatus(c) != CONNECTION_OK) {
      ADD_FAILURE() << PQerrorMessage(c);
      return nullptr;
    }
    Query(c, std::string("SET search_path = ") + kRepo + ", " + kMaster);
    return c;
  }
  void Sql(const std::string& sql) {
    const Answer a = Query(own, sql);
    ASSERT_TRUE(a.ok) << sql << ": " << a.message;
  }
  std::string Boxes() const {
    std::string out;
    for (const auto& b : ui.boxes) out += b.text + "\n";
    return out;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  std::unique_ptr<zovev_test::ScratchDatabase> db;
  std::unique_ptr<zovev_test::ScopedNorvaDir> dir;
  PGconn* admin = nullptr;
  PGconn* own = nullptr;
  std::vector<PGconn*> conns;
  Login owner, other;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  CFVEntity* entity = nullptr;
  CFVTable* table = nullptr;
};

TEST_F(PhysicalObjectsPg, DependentsAreTheValuesThatReferenceTheObject) {
  // A stogroup used by a tablespace and by the table, and an unused one.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
      "(510, 16, 'SG1', 501), (511, 16, 'TS1', 501), (512, 16, 'SG2', 501)");
  Sql("INSERT INTO \"nrv_Physical_Object\" (\"Physical_Object_Id\", \"System_Id\", \"Physical_Object_Type_Id\") "
      "VALUES (510, 2, 10), (511, 2, 11), (512, 2, 10)");
  Sql("INSERT INTO \"nrv_Object_Physical_Property\" (\"Object_Id\", \"Physical_Property_Id\", "
      "\"Value_Object_Id\") VALUES (511, 2, 510), (503, 2, 510)");
  CFVPhysicalObj* used = factory.CreatePhysicalObj("SG1", 2, kStogroupType, diagram, 510);
  CFVPhysicalObj* free = factory.CreatePhysicalObj("SG2", 2, kStogroupType, diagram, 512);
  CFVPhysicalObj* tablespace = factory.CreatePhysicalObj("TS1", 2, kTablespaceType, diagram, 511);
  EXPECT_EQ(used->CheckDependentObjects(), 1) << Boxes();
  EXPECT_EQ(free->CheckDependentObjects(), 0) << Boxes();
  EXPECT_EQ(tablespace->CheckDependentObjects(), 0) << Boxes();
  int32_t id = 510;
  int16_t count = -1;
  ASSERT_EQ(CFVObject::ServerCall("nrv_physical_obj_dependencies", nullptr, 2, NRV_PARAM_NUMBER, &id, 4,
                                  NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &count, 2),
            0);
  EXPECT_EQ(count, 2);
  // A connection without a session is refused.
  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  EXPECT_TRUE(Refused(Query(stranger, "SELECT * FROM nrv_physical_obj_dependencies(510)"), "20001"));
}

TEST_F(PhysicalObjectsPg, RefreshIsNeededForATypeChangedSinceTheDiagramWasOpened) {
  EXPECT_EQ(CFVPhysicalObj::NeedsRefresh(diagram, "TABLESPACE"), 0) << "nothing changed since the open";

  // Another session adds a tablespace to the diagram.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
      "(531, 16, 'TS9', 501)");
  Sql("INSERT INTO \"nrv_Physical_Object\" (\"Physical_Object_Id\", \"System_Id\", \"Physical_Object_Type_Id\") "
      "VALUES (531, 2, 11)");
  EXPECT_EQ(CFVPhysicalObj::NeedsRefresh(diagram, "TABLESPACE"), 1) << Boxes();
  EXPECT_EQ(CFVPhysicalObj::NeedsRefresh(diagram, "STOGROUP"), 0) << "no stogroup changed";
  EXPECT_EQ(CFVPhysicalObj::NeedsRefresh(diagram, "NO SUCH TYPE"), 0);
}

}  // namespace
