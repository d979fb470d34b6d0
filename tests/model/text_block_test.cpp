// Text blocks, reports and report definitions: script names, identities (tables of pairs) and
// matching by index against the walk, the text block's permission context, and the report's
// server writes against a scripted server and in review mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "model_fixture.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/text_block.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr uint16_t kContents = 70;
// The values double as property numbers in the expected call lines, and the create writes the
// report's texts in this ascending order.
constexpr uint16_t kReport = 71, kReportList = 72, kReportOptions = 73, kReportType = 74;
constexpr uint16_t kColor1 = 2;
constexpr uint16_t kSetProperty = 6;  // a seeded action id

class RecordingFactory : public CFVClassFactory {
 public:
  CFVUpdate* CreateDoCreate(CFVObject* object) override {
    made.push_back(std::string("create ") + object->GetName());
    return nullptr;
  }
  CFVUpdate* CreateDoDelete(CFVObject* object) override {
    made.push_back(std::string("delete ") + object->GetName());
    return nullptr;
  }
  CFVUpdate* CreateDoSetProperty(CFVObject* object, CFVObject*, const char* property) override {
    made.push_back(std::string("property ") + object->GetName() + " " + property);
    return nullptr;
  }
  std::vector<std::string> made;
};

// The fixture puts a recorder in place of the class factory and connects to a scripted server. The
// tests of script names, identity and matching need only the objects. The report tests then read
// either the server's call log or recorder.made, depending on whether a display list is set.
class TextBlockTest : public model_test::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    CFVObject::m_pClassFactory = &recorder;
    // Must come before ConnectScripted, or TearDown would have no earlier server to restore.
    saved = CFVObject::m_CurrentServer;
    zovev_test::ConnectScripted(server, connection);
    diagram->SetAccessId(9);
  }
  void TearDown() override {
    // The statics are reset before the connection and the server go, so nothing shared between
    // tests keeps a pointer to freed objects or to a list local to a test.
    CFVObject::m_pDisplayUpdateScript = nullptr;
    CFVObject::m_CurrentServer = saved;
    CFVObject::m_QueryServer = nullptr;
    connection.reset();
    server.reset();
    ModelFixture::TearDown();
  }
  // Null contents leave the property unset, which is how a block without any text is made. A null
  // diagram means the fixture's own.
  CFVTextBlock* Block(const char* contents, uint32_t id = 0, CFVDiagram* in = nullptr) {
    CFVTextBlock* block = recorder.CreateTextBlock(in != nullptr ? in : diagram, id);
    if (contents != nullptr) block->SetTextProp(kContents, NRV_DT_TEXTPTR, 0, contents);
    return block;
  }
  // The list is set only when given, so a null gives a report that has a name and no texts at all.
  CFVReport* Report(const char* name, const char* list, uint32_t id = 0, CFVDiagram* in = nullptr) {
    CFVReport* report = recorder.CreateReport(in != nullptr ? in : diagram, id);
    report->SetName(name);
    if (list != nullptr) report->SetTextProp(kReportList, NRV_DT_TEXTPTR, 0, list);
    return report;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Builds the line expected for one text write. Text(71, "Body") gives "call
  // nrv_object_text_prop_update(0, 9, 51, 71, Body, 0)". The default 51 is the id the scripted
  // create hands out in the first write test, and another id must be passed explicitly.
  static std::string Text(int property, const std::string& chunk, uint32_t id = 51) {
    return "call nrv_object_text_prop_update(0, 9, " + std::to_string(id) + ", " + std::to_string(property) + ", " +
           chunk + ", 0)";
  }

  RecordingFactory recorder;
  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVServerProc* saved = nullptr;
};

TEST_F(TextBlockTest, ScriptNameIsThePreviewOfTheContents) {
  struct Case {
    const char* contents;
    int bold, withClass;
    const char* expected;
  };
  // Leading blanks are dropped, but a newline is kept and shown as a backslash and an n. The text
  // of 40 characters is cut to its first 32 with "..." added. A block without contents still gets
  // its pair of quotes.
  const Case cases[] = {
      {"   Note on orders", 0, 0, "'Note on orders'"},
      {"  \nsecond line", 1, 0, "{\\b'\\nsecond line'\\}"},
      {"Short", 1, 1, "Text Block {\\b'Short'\\}"},
      {"0123456789012345678901234567890123456789", 0, 0, "'01234567890123456789012345678901...'"},
      {nullptr, 0, 1, "Text Block ''"},
  };
  for (const Case& c : cases) {
    CFVTextBlock* block = Block(c.contents);
    std::string name;
    // Bold markup encloses the quoted preview only. The class name stands in front of it, outside
    // the braces.
    block->GetScriptName(name, c.bold, c.withClass);
    EXPECT_EQ(name, c.expected) << (c.contents != nullptr ? c.contents : "(none)");
  }
}

TEST_F(TextBlockTest, IdentitiesOfTextBlocksAndReports) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  // Gives a block its look through a colour and returns it, so that a table row can create and
  // dress a block in one expression.
  auto placed = [](CFVTextBlock* block, int32_t colour) {
    block->SetFeature(kColor1, 0, nullptr, colour, 0);
    return block;
  };
  struct BlockCase {
    const char* what;
    CFVTextBlock* a;
    CFVTextBlock* b;
    NRVCOMP expected;
  };
  // Equal stored ids settle it as identical and unequal ones as different, even with the same
  // contents. Without ids, either the same contents or the same look is enough, so a block that
  // was edited or recoloured is still recognised, and only a change of both makes it another
  // block.
  const BlockCase blocks[] = {
      {"same contents, other look", placed(Block("Hello"), 1), placed(Block("Hello", 0, edited), 2), NRVCOMP_IDENTICAL},
      {"other contents, same look", placed(Block("Hello"), 1), placed(Block("Bye", 0, edited), 1), NRVCOMP_IDENTICAL},
      {"both differ", placed(Block("Hello"), 1), placed(Block("Bye", 0, edited), 2), NRVCOMP_DIFFERENT},
      {"other stored ids", Block("Hello", 5), Block("Hello", 6, edited), NRVCOMP_DIFFERENT},
      {"one stored id, nothing else shared", placed(Block("A", 5), 1), placed(Block("B", 6, edited), 2),
       NRVCOMP_DIFFERENT},
      {"same stored id, all else differs", placed(Block("A", 5), 1), placed(Block("B", 5, edited), 2),
       NRVCOMP_IDENTICAL},
  };
  for (const BlockCase& c : blocks) EXPECT_EQ(c.a->CompareIdentity(c.b), c.expected) << c.what;

  struct ReportCase {
    const char* what;
    CFVReport* a;
    CFVReport* b;
    NRVCOMP expected;
  };
  // Reports are stricter than text blocks: an equal id 5 does not outweigh a different list, and
  // unequal ids make equal reports different. Names compare with case. Two missing lists count as
  // equal.
  const ReportCase reports[] = {
      {"same name and list", Report("R", "L"), Report("R", "L", 0, edited), NRVCOMP_IDENTICAL},
      {"same id, other list", Report("R", "L", 5), Report("R", "M", 5, edited), NRVCOMP_DIFFERENT},
      {"name differs in case", Report("R", "L"), Report("r", "L", 0, edited), NRVCOMP_DIFFERENT},
      {"other ids", Report("R", "L", 5), Report("R", "L", 6, edited), NRVCOMP_DIFFERENT},
      {"neither has a list", Report("R", nullptr), Report("R", nullptr, 0, edited), NRVCOMP_IDENTICAL},
  };
  for (const ReportCase& c : reports) EXPECT_EQ(c.a->CompareIdentity(c.b), c.expected) << c.what;
}

TEST_F(TextBlockTest, MatchingByTheIndexAgreesWithTheWalk) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  // Each block has a look of its own, so only contents or a stored id can match it.
  int32_t look = 0;
  auto block = [&](const char* contents, uint32_t id, CFVDiagram* in) {
    CFVTextBlock* b = Block(contents, id, in);
    // The counter is shared by all calls and raised each time, so no two blocks have the same
    // colour. Otherwise a look in common would make "New" match a block it has nothing to do with.
    b->SetFeature(kColor1, 0, nullptr, ++look, 0);
    return b;
  };
  std::vector<CFVObject*> images = {block("Moved", 0, diagram), block("Kept", 4, diagram), Report("R1", "L", 0),
                                    Report("R2", "L", 8)};
  std::vector<CFVObject*> seekers = {block("Moved", 0, edited),   block("Edited", 4, edited),
                                     block("New", 0, edited),     Report("R1", "L", 0, edited),
                                     Report("r1", "L", 0, edited), Report("R2", "M", 8, edited)};
  // "Edited" finds "Kept" through id 4. "r1" fails on case, and the second "R2" fails on its list
  // although both have id 8.
  const std::vector<CFVObject*> expected = {images[0], images[1], nullptr, images[2], nullptr, nullptr};
  for (size_t k = 0; k < seekers.size(); ++k) {
    // A null context is used to compare the two searches with each other. The fixed results are
    // checked against the diagram only.
    for (CFVObject* context : {static_cast<CFVObject*>(diagram), static_cast<CFVObject*>(nullptr)})
      EXPECT_EQ(seekers[k]->FindMatch(context), seekers[k]->FindMatchByWalk(context)) << k;
    EXPECT_EQ(seekers[k]->FindMatch(diagram), expected[k]) << k;
  }
}

TEST_F(TextBlockTest, ATextBlockIsJudgedByTheRowsForEntities) {
  // The diagram's rows for entities decide for its text blocks.
  CFVTextBlock* block = Block("T");
  // The block names itself as the context, yet the answers below follow the diagram's "Modify
  // Entity" row. Both values are tried, so a constant answer can't pass.
  EXPECT_EQ(block->GetPermissionContext(), block);
  ASSERT_EQ(diagram->SetPermission("Modify Entity", 1), NRVRC_OK);
  EXPECT_EQ(block->HasPermission(kSetProperty, nullptr), 1);
  ASSERT_EQ(diagram->SetPermission("Modify Entity", 0), NRVRC_OK);
  EXPECT_EQ(block->HasPermission(kSetProperty, nullptr), 0);
  CFVReportDef* definition = recorder.CreateReportDef("RD", repository, 0);
  ASSERT_NE(definition, nullptr);
  EXPECT_STREQ(definition->GetName(), "RD");
  EXPECT_EQ(block->GetCreateOrder(), 3);
  definition->Drop();
}

TEST_F(TextBlockTest, ReportCreateWritesItsTextsInOrder) {
  CFVReport* report = Report("Orders", "List of orders");
  // The type is set before the body and the list was set earlier still, so the expected order 71,
  // 72, 74 can't come from the order of setting. Property 73 is never set and gets no call.
  report->SetTextProp(kReportType, NRV_DT_TEXTPTR, 0, "Type A");
  report->SetTextProp(kReport, NRV_DT_TEXTPTR, 0, "Body");
  // The create has to return the id first, because each text write names the report by it.
  server->OnCall("nrv_report_create").Outputs({"51"});
  EXPECT_EQ(report->ServerCreate(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_report_create(9, Orders, out:0)", Text(kReport, "Body"),
                                   Text(kReportList, "List of orders"), Text(kReportType, "Type A")));
  EXPECT_EQ(report->GetId(), 51u);
  EXPECT_EQ(report->GetVersion(), 1u);

  server->ClearLog();
  EXPECT_EQ(report->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_report_delete(9, 51)"));
}

TEST_F(TextBlockTest, ReportWriteFailuresAndTheNeverStored) {
  // A failed create leaves the report unstored and writes no text.
  CFVReport* report = Report("Orders", "List");
  server->OnCall("nrv_report_create").Fail(20002, "NRV020002: not yours");
  // The server's error becomes the return value 19. The id stays 0, which is what allows the same
  // report to be created again below.
  EXPECT_EQ(report->ServerCreate(), 19);
  EXPECT_EQ(report->GetId(), 0u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_report_create(9, Orders, out:0)"));

  // A failed text leaves the report stored and stops the rest.
  server->ClearLog();
  // Adds a text that comes after the list in writing order. Its absence from the log shows that
  // the failed list write ended the sequence.
  report->SetTextProp(kReportOptions, NRV_DT_TEXTPTR, 0, "Options");
  server->OnCall("nrv_report_create").Outputs({"52"});
  server->OnCall("nrv_object_text_prop_update").Fail(20008, "NRV020008: bad");
  EXPECT_EQ(report->ServerCreate(), 19);
  // Unlike after a failed create, the report keeps its new id 52, since it does exist on the
  // server even though its texts are incomplete.
  EXPECT_EQ(report->GetId(), 52u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_report_create(9, Orders, out:0)", Text(kReportList, "List", 52)));

  // A report never stored is not deleted.
  server->ClearLog();
  // Id 0 makes the delete succeed without a call.
  EXPECT_EQ(Report("New", nullptr)->ServerDelete(), 0);
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(TextBlockTest, ReviewModeCallsNothingAndAsksTheFactory) {
  CFVReport* stored = Report("Orders", "List", 51);
  CFVReport* fresh = Report("New", nullptr);
  CFVDisplayList lines;
  // From here the writers ask the factory for updates and leave the server alone, until the
  // pointer is cleared again.
  CFVObject::m_pDisplayUpdateScript = &lines;
  EXPECT_EQ(fresh->ServerCreate(), 0);
  EXPECT_EQ(stored->ServerDelete(), 0);
  // With a display list set, a report with id 0 still gets its delete entry, whereas the ordinary
  // delete skips it without a trace.
  EXPECT_EQ(fresh->ServerDelete(), 0);
  CFVObject::m_pDisplayUpdateScript = nullptr;
  // The test owns the rows in the list and frees them once the static pointer no longer refers to
  // it.
  for (CFVUpdateDisplay* row : lines) delete row;
  EXPECT_THAT(server->Summary(), IsEmpty());
  EXPECT_THAT(recorder.made, ElementsAre("create New", "delete Orders", "delete New"));
  // No server has handed out an id, so the create must leave the report as not stored.
  EXPECT_EQ(fresh->GetId(), 0u);
}

}  // namespace
