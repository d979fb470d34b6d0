// A repository of the test cluster on a scratch database, installed by a login of its own (the
// owner), with a second login registered as a user. The owner seeds rows by SQL (SeedRows), then
// the owner's client opens the repository and diagram kDiagram of library kLibrary, which the
// seeded rows must hold. Everything goes again at TearDown.
#pragma once
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "pg_env.h"
#include "pg_sql.h"
#include "platform/ui.h"
#include "test_env.h"
#include "zovev/class_factory.h"

class CFVDiagram;
class CFVEntity;
class CFVLibrary;
class CFVRepository;
class CFVTable;

namespace zovev_test {

class PgModelTest : public ::testing::Test {
 protected:
  struct Login {
    std::string name, password;
  };
  static constexpr uint32_t kLibrary = 500, kDiagram = 501;
  static constexpr const char* kMaster = "nrv_master";  // the master database

  // The repository's name, and the statements the owner runs before the client opens it.
  virtual const char* RepositoryName() const = 0;
  virtual std::vector<std::string> SeedRows() const = 0;
  // Whether the install writes the built-in profiles and default assignment; a test that seeds
  // and counts its own answers false.
  virtual bool BuiltInProfiles() const { return true; }

  void SetUp() override;
  void TearDown() override;
  // What SetUp does before the client opens anything: the install, the owner's connection, the
  // seeded rows and the second login's registration. Skips without a cluster.
  void InstallRepository();

  static PgAnswer Query(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {}) {
    return PgQuery(conn, sql, params);
  }
  // The call failed with the repository's error number (the detail of state N9000).
  static ::testing::AssertionResult Refused(const PgAnswer& answer, const std::string& number);
  std::string OwnerConnInfo() const;
  // A connection of login whose search path is the repository's; closed at TearDown.
  PGconn* ConnectAs(const Login& login);
  // Runs a statement as the owner; a failure fails the test.
  void Sql(const std::string& sql);
  // The texts of the message boxes shown so far.
  std::string Boxes() const;
  // Answers the master database's name when the install asks for it.
  static int PromptMaster(char* buffer);

  platform::RecordingUi ui;
  CFVClassFactory factory;
  std::unique_ptr<ScratchDatabase> db;
  std::unique_ptr<ScopedNorvaDir> dir;
  PGconn* admin = nullptr;
  PGconn* own = nullptr;  // the owner's connection
  std::vector<PGconn*> conns;
  Login owner, other;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
};

// The same with an entity kEntity and its table kTable in the diagram, seeded as loaded rows and
// made in the client's diagram, twinned.
class PgEntityTableTest : public PgModelTest {
 protected:
  static constexpr uint32_t kEntity = 502, kTable = 503;

  std::vector<std::string> SeedRows() const override;
  void SetUp() override;

  CFVEntity* entity = nullptr;
  CFVTable* table = nullptr;
};

}  // namespace zovev_test
