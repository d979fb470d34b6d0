// Synonyms and domain dependencies on a real repository: the installer's client creates a
// synonym of a table of an opened diagram, makes it public, writes its physical properties and
// deletes it, the rows checked by SQL; another connection passing that access id is refused and
// changes nothing; the server counts what uses a domain.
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
#include "zovev/repository.h"
#include "zovev/synonym.h"
#include "zovev/table.h"

using ::testing::ElementsAre;

namespace {

using Answer = zovev_test::PgAnswer;

constexpr uint16_t kTableTrigger = 6;  // a text physical property of system 0
constexpr uint16_t kUserType = 7;      // a numeric one

class SynonymsPg : public zovev_test::PgEntityTableTest {
 protected:
  const char* RepositoryName() const override { return "synrepo"; }
  // The rows of the synonym, as one text each: object, synonym row and physical-property rows.
  std::vector<std::string> Rows(uint32_t id) {
    const std::string key = std::to_string(id);
    std::vector<std::string> rows;
    for (const char* sql :
         {"SELECT concat_ws('|', \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Parent_Container_Occurrence\", "
          "\"Twin_Id\", \"Version\", \"Created_By\") FROM \"nrv_Object\" WHERE \"Object_Id\" = $1",
          "SELECT concat_ws('|', \"Table_Id\", \"Is_Public\") FROM \"nrv_Synonym\" WHERE \"Synonym_Id\" = $1",
          "SELECT concat_ws('|', \"Physical_Property_Id\", \"Sequence_Number\", \"Value_Sequence_Number\", "
          "coalesce(\"Value_Object_Id\"::text, '-'), coalesce(\"Int_Value\"::text, '-'), "
          "coalesce(length(\"String_Value\")::text, '-')) FROM \"nrv_Object_Physical_Property\" "
          "WHERE \"Object_Id\" = $1 ORDER BY 1"}) {
      const Answer a = Query(own, sql, {key});
      EXPECT_TRUE(a.ok) << a.message;
      for (const auto& row : a.rows) rows.push_back(row.at(0));
    }
    return rows;
  }
};

TEST_F(SynonymsPg, CreatePublicAndDeleteWhileAnotherConnectionIsRefused) {
  CFVSynonym* synonym = factory.CreateSynonym("SYN", entity, 0);
  ASSERT_NE(synonym, nullptr);
  const std::string trigger = std::string(240, 't') + "          " + std::string(20, 'u');
  ASSERT_EQ(synonym->SetPhysicalProp(kUserType, 1, -1), 0);
  ASSERT_EQ(synonym->SetPhysicalProp(kTableTrigger, trigger.c_str(), -1), 0);
  ASSERT_EQ(synonym->ServerCreate(), 0) << Boxes();
  const uint32_t id = synonym->GetId();
  ASSERT_GE(id, 1000u) << "a new id of the object-id sequence";
  EXPECT_EQ(synonym->GetVersion(), 1u);
  EXPECT_THAT(Rows(id), ElementsAre("11|SYN|501|0|0|1|" + owner.name, "503|0", "6|0|0|-|-|240", "6|0|1|-|-|30",
                                    "7|0|0|-|1|-"));

  const int32_t yes = 1;
  ASSERT_EQ(synonym->SetProperty("Public", NRV_DT_INTEGER, 4, const_cast<int32_t*>(&yes)), 0);
  ASSERT_EQ(synonym->ServerSetProperty("Public"), 0) << Boxes();
  const std::vector<std::string> stored = Rows(id);
  EXPECT_EQ(stored.at(1), "503|1");

  // Another user's connection, with a session of its own, passing the owner's access id.
  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  ASSERT_FALSE(Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First().empty());
  const std::string access = std::to_string(diagram->GetAccessId());
  const std::string key = std::to_string(id);
  EXPECT_TRUE(Refused(Query(stranger, "SELECT * FROM nrv_synonym_create($1, 'SYN2', 503)", {access}), "20002"));
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_object_num_prop_update($1, $2, 12::smallint, 0)", {access, key}),
                      "20002"));
  EXPECT_TRUE(Refused(Query(stranger,
                            "SELECT nrv_object_phys_prop_update($1, $2, 7::smallint, 0::smallint, 0::smallint, "
                            "NULL, 5, NULL, 0::smallint)",
                            {access, key}),
                      "20002"));
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_synonym_delete($1, $2)", {access, key}), "20002"));
  EXPECT_EQ(Rows(id), stored);
  EXPECT_EQ(Query(own, "SELECT count(*) FROM \"nrv_Object\" WHERE \"Class_Id\" = 11").First(), "1");

  // The owner's own access: a table of another container, a property it does not set and an
  // unknown physical property are refused too.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (510, 3, 'D2', 500), (511, 8, 'T2', 510)");
  CFVTable* elsewhere = factory.CreateTable("T2", factory.CreateDiagram("D2", library, 510), 511,
                                            CFVRepository::m_nTableClass);
  CFVEntity* twin = factory.CreateEntity("E2", diagram, 0);
  elsewhere->SetTwin(twin);
  CFVSynonym* misplaced = factory.CreateSynonym("BAD", twin, 0);
  EXPECT_EQ(misplaced->ServerCreate(), 19);
  EXPECT_EQ(misplaced->GetId(), 0u);
  EXPECT_EQ(Query(own, "SELECT count(*) FROM \"nrv_Object\" WHERE \"Class_Id\" = 11").First(), "1");

  // While another session holds a design lock on the diagram, the owner writes nothing either.
  // The other user may change diagrams: a profile on the repository grants it.
  const std::string otherId =
      Query(own, "SELECT \"User_Id\" FROM \"nrv_User\" WHERE \"Login_Name\" = $1", {other.name}).First();
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (9700, 19, 'Designers', 1)");
  Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9700)");
  Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
      "\"Granted\") VALUES (9700, 3, 2, 12, 1)");
  Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") VALUES (9700, " + otherId +
      ", 0)");
  const std::string session = Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  const std::string theirs =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, 501, 0, 0, 1, 0)", {session}).First();
  ASSERT_FALSE(theirs.empty());
  ASSERT_TRUE(Query(stranger, "SELECT nrv_object_lock($1, 0, 0, 2)", {theirs}).ok);
  ui.boxes.clear();
  EXPECT_EQ(synonym->ServerDelete(), 19);
  EXPECT_THAT(Boxes(), ::testing::HasSubstr("Object 501 is locked by " + other.name));
  EXPECT_EQ(Rows(id), stored);
  ASSERT_TRUE(Query(stranger, "SELECT nrv_object_unlock($1, 0, 2)", {theirs}).ok);

  ASSERT_EQ(synonym->ServerDelete(), 0) << Boxes();
  EXPECT_TRUE(Rows(id).empty());
}

TEST_F(SynonymsPg, DomainDependenciesCountColumnsAndChildDomains) {
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
      "(520, 6, 'USED', 500), (521, 6, 'CHILD', 500), (522, 6, 'FREE', 500), (523, 9, 'C', 501)");
  Sql("INSERT INTO \"nrv_Domain\" (\"Domain_Id\", \"Parent_Domain_Id\") VALUES (520, 0), (521, 520), (522, 0)");
  Sql("INSERT INTO \"nrv_Column\" (\"Column_Id\", \"Table_Id\", \"Domain_Id\") VALUES (523, 503, 520)");
  // Through the client's connection (until the domain's own question calls it).
  struct Case {
    int32_t domain;
    int16_t count;
  };
  for (const Case c : {Case{520, 2}, Case{522, 0}, Case{521, 0}}) {
    int32_t domain = c.domain;
    int16_t count = -1;
    EXPECT_EQ(CFVObject::ServerCall("nrv_domain_dependencies", nullptr, 2, NRV_PARAM_NUMBER, &domain, 4,
                                    NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &count, 2),
              0)
        << Boxes();
    EXPECT_EQ(count, c.count) << c.domain;
  }
  // A connection without a session is refused.
  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  EXPECT_TRUE(Refused(Query(stranger, "SELECT * FROM nrv_domain_dependencies(520)"), "20001"));
  ASSERT_FALSE(Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First().empty());
  EXPECT_EQ(Query(stranger, "SELECT * FROM nrv_domain_dependencies(520)").First(), "2");
}

}  // namespace
