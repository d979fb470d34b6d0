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
#include "pg_model_fixture.h"
#include "pg_sql.h"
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

constexpr int kTablespaceType = 11, kStogroupType = 10;

class PhysicalObjectsPg : public zovev_test::PgEntityTableTest {
 protected:
  const char* RepositoryName() const override { return "physrepo"; }};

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
