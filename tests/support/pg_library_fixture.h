// A repository of the test cluster holding the stored library of library_fixture.sql: installed
// and seeded as PgModelTest does, then the owner's client opens the repository and allocates the
// fixture's library by its id, without opening it. A second connection of the owner, `writer`,
// plays another client that changes the repository by SQL. The fixture's ids are the constants
// below; library_fixture.sql describes each row. The helpers below serve the tests that write
// the model's objects.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pg_model_fixture.h"

namespace zovev_test {

class PgLibraryTest : public PgModelTest {
 protected:
  // The fixture's library and the diagram in it (these hide PgModelTest's).
  static constexpr uint32_t kLibrary = 9000, kDiagram = 9050, kTable = 9051;
  // Domains: A, B (parent A), C (parent B), and N, whose cells are NULL.
  static constexpr uint32_t kDomainA = 9001, kDomainB = 9002, kDomainC = 9003, kDomainNulls = 9004;
  // Physical objects, one of each kind the loaders tell apart and a TABLESPACE.
  static constexpr uint32_t kTriggerTemplate = 9010, kPrePostTemplate = 9011, kStoredProcTemplate = 9012,
                            kValidationRule = 9013, kValidValue = 9014, kDefault = 9015, kEditStyle = 9016,
                            kDisplayFormat = 9017, kTableTrigger = 9018, kTablespace = 9019;
  // The diagram with every kind of object (library_fixture.sql lists its ids).
  static constexpr uint32_t kFullDiagram = 9100;
  // The first id after the fixture's block.
  static constexpr uint32_t kFirstFreeId = 9300;
  // Seeded physical properties the fixture's values use.
  static constexpr int16_t kFillFactorProp = 1, kOwnerProp = 3, kCommentProp = 5, kTableTriggerProp = 6,
                           kDomainDefaultProp = 8, kDomainRequiredProp = 11, kServerValueProp = 20,
                           kServerExpressionProp = 22, kValidValueProp = 30;
  // Seeded text properties the fixture's texts use.
  static constexpr int16_t kDefinitionProp = 2, kCommentTextProp = 35, kTriggerCodeProp = 50;

  const char* RepositoryName() const override { return "librepo"; }
  // The statements of library_fixture.sql.
  std::vector<std::string> SeedRows() const override;
  void SetUp() override;
  void TearDown() override;

  // Runs a statement on the writer's connection; a failure fails the test.
  void Write(const std::string& sql);

  using Objects = std::map<uint32_t, CFVObject*>;
  // A stored diagram of the library, allocated (not opened); closed and dropped at TearDown.
  CFVDiagram* Allocate(uint32_t id);
  // Every object of the diagram's walk and of the walks of its objects, by id.
  static Objects Members(CFVDiagram* of);
  // The first cell of a query on the owner's connection; a failure fails the test.
  std::string One(const std::string& sql, const std::vector<std::string>& params = {});
  // Every row of the model's tables that names an object that is not there (or not of the kind
  // it names), and every model object without its class row; one line each.
  std::vector<std::string> Dangling();
  // Every object whose parent link names the object it lies in (its diagram, a column's or an
  // index's table, a member's index or column, an attribute's or key group's entity...) instead
  // of an object it derives from; one line each.
  std::vector<std::string> ContainerParents();

  PGconn* writer = nullptr;  // the owner's second connection
  std::vector<CFVDiagram*> allocated;  // by Allocate, dropped at TearDown
};

}  // namespace zovev_test
