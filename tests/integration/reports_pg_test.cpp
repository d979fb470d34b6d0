// Reports and the generic writers on a real repository: the installer's client creates a report
// of an opened diagram with its texts, renames an entity, writes its definition and display
// features, and deletes the report, the rows checked by SQL; another connection passing that
// access id is refused and changes nothing.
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
#include "zovev/table.h"
#include "zovev/text_block.h"

using ::testing::ElementsAre;

namespace {

using Answer = zovev_test::PgAnswer;

// These property numbers come back as Property_Id at the head of the text rows that Rows answers:
// a row starting "71|0" is piece 0 of the report text.
constexpr uint16_t kDefinition = 2, kReport = 71, kReportList = 72;
constexpr uint16_t kFont = 1, kColor1 = 2;

class ReportsPg : public zovev_test::PgEntityTableTest {
 protected:
  const char* RepositoryName() const override { return "reprepo"; }
  // The rows an object has, as one text each: its object row, text values and features.
  std::vector<std::string> Rows(uint32_t id) {
    // The rows come back in a fixed order, object row first, then text pieces, then features, so a
    // test can compare the whole list with ElementsAre. An object that has gone gives an empty
    // list.
    const std::string key = std::to_string(id);
    std::vector<std::string> rows;
    // concat_ws drops NULL arguments, which would shift the later fields, so the two nullable
    // feature values are turned into '-'. ORDER BY 1 sorts the feature rows as text, so a feature
    // 10 would come before feature 2.
    for (const char* sql :
         {"SELECT concat_ws('|', \"Class_Id\", \"Object_Name\", \"Container_Id\", \"Version\") FROM \"nrv_Object\" "
          "WHERE \"Object_Id\" = $1",
          "SELECT concat_ws('|', \"Property_Id\", \"Sequence_Number\", length(\"Value\"), left(\"Value\", 3)) "
          "FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" = $1 ORDER BY \"Property_Id\", \"Sequence_Number\"",
          "SELECT concat_ws('|', \"Feature_Id\", \"Property_Id\", \"Stored_Display_Id\", "
          "coalesce(\"Int_Value\"::text, '-'), coalesce(\"String_Value\", '-')) FROM \"nrv_Object_Feature\" "
          "WHERE \"Object_Id\" = $1 ORDER BY 1"}) {
      const Answer a = Query(own, sql, {key});
      EXPECT_TRUE(a.ok) << a.message;
      for (const auto& row : a.rows) rows.push_back(row.at(0));
    }
    return rows;
  }
};

TEST_F(ReportsPg, ReportWithItsTextsCreatedAndDeleted) {
  CFVReport* report = factory.CreateReport(diagram, 0);
  ASSERT_NE(report, nullptr);
  report->SetName("Orders");
  // The text has 245 + 5 + 10 = 260 characters. The rows expected below cut it at 245, so the five
  // blanks open the second piece (5 + 10 = 15 characters, starting with three blanks) and no
  // stored piece ends in blanks.
  const std::string body = std::string(245, 'b') + "     " + std::string(10, 'c');
  report->SetTextProp(kReport, NRV_DT_TEXTPTR, 0, body.c_str());
  report->SetTextProp(kReportList, NRV_DT_TEXTPTR, 0, "Entities");
  ASSERT_EQ(report->ServerCreate(), 0) << Boxes();
  // The report was made with id 0 and has its real id only after ServerCreate, so the id is read
  // here and not earlier.
  const uint32_t id = report->GetId();
  ASSERT_GE(id, 1000u);
  EXPECT_THAT(Rows(id), ElementsAre("20|Orders|501|1", "71|0|245|bbb", "71|1|15|   ", "72|0|8|Ent"));

  // A second write of a text replaces it.
  report->SetTextProp(kReport, NRV_DT_TEXTPTR, 0, "short");
  // The first text took two pieces and this one takes one, so piece 1 has to disappear as well as
  // piece 0 change. Only "Report" is written, and property 72 keeps its row.
  ASSERT_EQ(report->ServerSetProperty("Report"), 0) << Boxes();
  const std::vector<std::string> stored = Rows(id);
  EXPECT_THAT(stored, ElementsAre("20|Orders|501|1", "71|0|5|sho", "72|0|8|Ent"));

  PGconn* stranger = ConnectAs(other);
  ASSERT_NE(stranger, nullptr);
  // The stranger gets a valid session of its own, so the 20002 refusals below are about the access
  // id and not about a missing session.
  const std::string session = Query(stranger, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  const std::string access = std::to_string(diagram->GetAccessId());
  const std::string key = std::to_string(id);
  EXPECT_TRUE(Refused(Query(stranger, "SELECT * FROM nrv_report_create($1, 'R2')", {access}), "20002"));
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_report_delete($1, $2)", {access, key}), "20002"));
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_object_text_prop_update($1, $2, $3, 71::smallint, 'x', 0::smallint)",
                            {session, access, key}),
                      "20002"));
  EXPECT_TRUE(Refused(Query(stranger, "SELECT nrv_object_string_prop_update($1, $2, $3, 1::smallint, 'X')",
                            {session, access, key}),
                      "20002"));
  EXPECT_TRUE(Refused(Query(stranger,
                            "SELECT nrv_object_feature_update($1, $2, 2::smallint, 0::smallint, 0, 1, NULL, 0)",
                            {access, key}),
                      "20002"));
  EXPECT_EQ(Rows(id), stored);

  ASSERT_EQ(report->ServerDelete(), 0) << Boxes();
  EXPECT_TRUE(Rows(id).empty());
}

TEST_F(ReportsPg, NameTextsAndFeaturesOfAnObjectOfTheDiagram) {
  entity->SetName("Customer");
  ASSERT_EQ(entity->ServerSetProperty("Name"), 0) << Boxes();
  entity->SetTextProp(kDefinition, NRV_DT_TEXTPTR, 0, "A buyer");
  ASSERT_EQ(entity->ServerSetProperty("Definition"), 0) << Boxes();
  // The value's type picks the column: 255 lands in Int_Value, and "Arial" in String_Value.
  // Property 0 ties the colour to no property, while the font belongs to the definition, hence the
  // rows "2|0|0|255|-" and "1|2|0|-|Arial".
  ASSERT_GE(entity->SetFeature(kColor1, 0, nullptr, 255, 0), 0);
  ASSERT_GE(entity->SetFeature(kFont, kDefinition, nullptr, "Arial", 0), 0);
  ASSERT_EQ(entity->ServerSetFeatures(), 0) << Boxes();
  // Written again, a feature keeps one row.
  ASSERT_EQ(entity->ServerSetFeature(kColor1, 0, nullptr), 0) << Boxes();
  EXPECT_THAT(Rows(kEntity), ElementsAre("4|Customer|501|1", "2|0|7|A b", "1|2|0|-|Arial", "2|0|0|255|-"));

  // Objects of another container, a property that is no text of the class, and an unknown
  // feature are refused; nothing changes.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (510, 3, 'D2', 500), (511, 4, 'E2', 510)");
  CFVEntity* elsewhere = factory.CreateEntity("E2", factory.CreateDiagram("D2", library, 510), 511);
  // The entity lies in diagram 510 but presents the access opened on the test's own diagram, so
  // the server has to compare the entity's container with the access.
  elsewhere->SetAccessId(diagram->GetAccessId());
  EXPECT_EQ(elsewhere->ServerSetProperty("Name"), 19);
  EXPECT_EQ(Query(own, "SELECT \"Object_Name\" FROM \"nrv_Object\" WHERE \"Object_Id\" = 511").First(), "E2");
  // Emptied so that the message searched for next can only come from the call that follows.
  ui.boxes.clear();
  EXPECT_EQ(entity->ServerSetTextProp(kReportList), 19);
  EXPECT_THAT(Boxes(), ::testing::HasSubstr("is not a text property"));
  EXPECT_EQ(entity->ServerSetFeature(99, 0, nullptr), 19);
  EXPECT_THAT(Boxes(), ::testing::HasSubstr("There is no feature 99"));
  EXPECT_THAT(Rows(kEntity), ElementsAre("4|Customer|501|1", "2|0|7|A b", "1|2|0|-|Arial", "2|0|0|255|-"));
}

}  // namespace
