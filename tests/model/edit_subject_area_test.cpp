// Edit subject areas: the create's order (subject area, "Display1", the copy, the enrolments)
// with the parent diagram in place of the context, what a failing step leaves, review mode, the
// delete, and the permissions from the three sources with the repository's rows behind them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "model_fixture.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "zovev/subject_area.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using dbi::Column;
using dbi::ColumnKind;

// Stands in for the class factory so that review mode can be observed: the four overrides shown
// each add a line of text and return null, so no update object is made. The order of the lines is
// the order in which the subject area asked for its updates.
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
  CFVUpdate* CreateDoAddMember(CFVObject* object, CFVObject* member) override {
    made.push_back(std::string("add ") + member->GetName() + " to " + object->GetName());
    return nullptr;
  }
  // The middle argument has no name and leaves no trace in the line, so a test can see which
  // object and property were written but not that third object.
  CFVUpdate* CreateDoSetProperty(CFVObject* object, CFVObject*, const char* property) override {
    made.push_back(std::string("property ") + object->GetName() + " " + property);
    return nullptr;
  }
  // Starts empty for every test because googletest builds a new fixture, and this recorder with
  // it, each time.
  std::vector<std::string> made;
};

// The order here must match the cells in Row, which are given by position and carry no column
// names.
std::vector<Column> PermissionColumns() {
  return {{"ActionId", ColumnKind::Short},        {"ContextClassId", ColumnKind::Short},
          {"TargetClassId", ColumnKind::Short},   {"Granted", ColumnKind::Integer},
          {"ActionName", ColumnKind::Text},       {"PermissionTypeName", ColumnKind::Text},
          {"ContextClassName", ColumnKind::Text}, {"TargetClassName", ColumnKind::Text}};
}
// Row("6", "1", "OWN") gives action 6 on class 17 within class 17, granted, with permission type
// OWN. The type name is the cell the load test reads back, so it tells which source a row came
// from.
std::vector<dbi::Cell> Row(const char* action, const char* granted, const char* name) {
  return {action, "17", "17", granted, "x", name, "Subject Area", "Subject Area"};
}

// These four texts serve twice: as the keys under which answers are scripted and as the expected
// entries in the log of sent statements.
const std::string kCount = zovev_test::SessionQuerySql("Object Has Permissions");
const std::string kRead = zovev_test::SessionQuerySql("Object Get Permissions");
const std::string kParentCount = zovev_test::SessionQuerySql("Parent Object Has Permissions");
const std::string kParentRead = zovev_test::SessionQuerySql("Parent Object Get Permissions");

class EditSubjectAreaTest : public model_test::ModelFixture {
 protected:
  // The base set-up comes first because the diagram, library and factory used below belong to it.
  // The current server is saved before Connect replaces it, otherwise TearDown would have nothing
  // to restore.
  void SetUp() override {
    ModelFixture::SetUp();
    CFVObject::m_pClassFactory = &recorder;
    saved = CFVObject::m_CurrentServer;
    Connect();
    // The diagram's access id 9 and the holder's 4 differ on purpose: the first argument of a
    // logged call then shows which of the two contexts was in force.
    diagram->SetAccessId(9);
    // The edit subject area lives on its own, outside the diagram.
    holder = factory.CreateDiagram("HOLDER", library, 0);
    holder->SetAccessId(4);
    area = recorder.CreateEditSubjectArea("SA", holder, 0);
    area->SetParentDiagram(diagram);
    // The order 61, 62, 63 is also the order in which the tests expect the enrolments.
    for (uint32_t id : {61u, 62u, 63u}) area->AddMember(Entity(("E" + std::to_string(id)).c_str(), id));
    // This member is given no id, so it stands for an entity the server does not know yet; the
    // create is expected to enrol the other three and pass over it.
    area->AddMember(Entity("UNSAVED"));
  }
  // A new scripted server and connection, made current, with an empty log.
  void Connect() {
    zovev_test::ConnectScripted(server, connection);
  }
  // The global pointers are put back before the connection is destroyed, so the current server
  // does not point at a dead object. The connection goes before the server it was made with, and
  // the base fixture goes last.
  void TearDown() override {
    CFVObject::m_pDisplayUpdateScript = nullptr;
    CFVObject::m_CurrentServer = saved;
    connection.reset();
    server.reset();
    ModelFixture::TearDown();
  }
  // Keeps the log lines that begin with "call ", prefix included; rfind with position 0 is a
  // starts-with test.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Here the four characters of "sql " are cut off, which lets the result be compared directly
  // with the query texts above.
  std::vector<std::string> Sent() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("sql ", 0) == 0) lines.push_back(line.substr(4));
    return lines;
  }
  // Takes what lies between "call " and the opening bracket: "call nrv_subject_area_delete(9, 500,
  // 1)" has its bracket at index 28, so 23 characters from index 5 are kept.
  std::vector<std::string> Procedures() const {
    std::vector<std::string> names;
    for (const std::string& line : Calls()) names.push_back(line.substr(5, line.find('(') - 5));
    return names;
  }
  // The creates answer new ids, but for the procedure named, which fails.
  void Succeed(const std::string& failing = "") {
    // The copy has a null id because it returns no output value, so it gets a scripted answer just
    // when it is the step that must fail. With the default empty name no procedure matches and
    // none fails.
    for (const auto& [procedure, id] : {std::pair<std::string, const char*>{"nrv_subject_area_create", "500"},
                                        {"nrv_stored_display_create", "600"}, {"nrv_stored_display_copy", nullptr}}) {
      if (procedure == failing)
        server->OnCall(procedure).Fail(20007, "NRV020007: not allowed");
      else if (id != nullptr)
        server->OnCall(procedure).Outputs({id}).Repeat();
    }
  }

  RecordingFactory recorder;
  std::unique_ptr<zovev_test::ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  CFVServerProc* saved = nullptr;
  CFVDiagram* holder = nullptr;
  CFVEditSubjectArea* area = nullptr;
};

TEST_F(EditSubjectAreaTest, CreateMakesTheAreaTheDisplayAndTheCopyThenEnrolsTheStoredMembers) {
  Succeed();
  EXPECT_EQ(area->ServerCreate(), 0);
  EXPECT_EQ(area->GetId(), 500u);
  EXPECT_EQ(area->GetContext(), holder) << "the context is put back";
  EXPECT_EQ(area->IsCreating(), 0);
  const std::vector<std::string> calls = Calls();
  // Guards the front() below; six is one call each for the area, the display and the copy, plus
  // three enrolments.
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls.front(), "call nrv_subject_area_create(9, SA, out:0)") << "the parent diagram's access";
  // Other calls may come between these steps, so the log is narrowed to the procedures whose order
  // matters before it is compared.
  std::vector<std::string> order;
  for (const std::string& line : calls)
    if (line.find("nrv_subject_area_enroll") != std::string::npos || line.find("nrv_stored_display") != std::string::npos ||
        line.find("nrv_subject_area_create") != std::string::npos)
      order.push_back(line);
  // The ids show how the steps depend on each other: 500 from the first call goes into the
  // display's create, and 500 and 600 together go into the copy. Access 9 throughout means the
  // parent diagram stays the context until the last enrolment, although the area lives in the
  // holder with access 4.
  EXPECT_THAT(order, ElementsAre("call nrv_subject_area_create(9, SA, out:0)",
                                 "call nrv_stored_display_create(9, Display1, 500, out:0)",
                                 "call nrv_stored_display_copy(9, 500, 600)",
                                 "call nrv_subject_area_enroll(9, 500, 61, 0)",
                                 "call nrv_subject_area_enroll(9, 500, 62, 0)",
                                 "call nrv_subject_area_enroll(9, 500, 63, 0)"));
  CFVStoredDisplay* display = area->GetCurrentStoredDisplay();
  ASSERT_NE(display, nullptr);
  EXPECT_STREQ(display->GetName(), "Display1");
  EXPECT_EQ(display->GetId(), 600u);
  EXPECT_EQ(area->GetIterator(0)->GetFirst(0), display);
}

TEST_F(EditSubjectAreaTest, AFailingStepEndsTheCreateRestoresTheContextAndClearsTheFlag) {
  struct Case {
    const char* failing;
    std::vector<std::string> procedures;
  };
  // Each list ends with the failing procedure, which proves that no later step was tried.
  const Case cases[] = {
      {"nrv_subject_area_create", {"nrv_subject_area_create"}},
      {"nrv_stored_display_create", {"nrv_subject_area_create", "nrv_stored_display_create"}},
      {"nrv_stored_display_copy", {"nrv_subject_area_create", "nrv_stored_display_create", "nrv_stored_display_copy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // A new server per case keeps the scripted answers and the log of the case before from leaking
    // into this one.
    Connect();
    Succeed(c.failing);
    EXPECT_EQ(area->ServerCreate(), 19);
    EXPECT_EQ(area->GetContext(), holder);
    EXPECT_EQ(area->IsCreating(), 0);
    std::vector<std::string> procedures;
    // The first prefix also covers nrv_subject_area_enroll, so an enrolment sent after the failure
    // would show up and break the comparison.
    for (const std::string& p : Procedures())
      if (p.rfind("nrv_subject_area", 0) == 0 || p.rfind("nrv_stored_display", 0) == 0) procedures.push_back(p);
    EXPECT_EQ(procedures, c.procedures);
    // A later enrolment is made, not answered 0 without a call.
    server->ClearLog();
    // The id is set by hand because the create may have failed before the server gave one, and the
    // enrolment below expects 500 as its second argument.
    area->SetId(500);
    EXPECT_EQ(area->ServerAddMember(area->GetMembers()[0]), 0);
    EXPECT_THAT(Calls(), ElementsAre("call nrv_subject_area_enroll(4, 500, 61, 0)"))
        << "outside a create the area's own context answers";
    // Back to no id, so that the next case again starts from an area that was not stored.
    area->SetId(0);
  }
}

TEST_F(EditSubjectAreaTest, ReviewModeWritesTheCreateAndMemberLinesOnly) {
  CFVDisplayList lines;
  // A list in this pointer switches the server methods to review mode: they ask the factory for
  // updates and send nothing.
  CFVObject::m_pDisplayUpdateScript = &lines;
  EXPECT_EQ(area->ServerCreate(), 0);
  EXPECT_EQ(area->ServerDelete(), 0);
  CFVObject::m_pDisplayUpdateScript = nullptr;
  // The test deletes the rows itself; a null entry would do no harm, as delete accepts null.
  for (CFVUpdateDisplay* row : lines) delete row;
  EXPECT_THAT(server->Summary(), IsEmpty());
  ASSERT_GE(recorder.made.size(), 4u);
  // Just the first four lines and the last are compared, which leaves room for other lines between
  // them.
  EXPECT_THAT(std::vector<std::string>(recorder.made.begin(), recorder.made.begin() + 4),
              ElementsAre("create SA", "add E61 to SA", "add E62 to SA", "add E63 to SA"));
  // The delete line is written although the area has no id, whereas outside review mode a delete
  // without an id makes no call.
  EXPECT_EQ(recorder.made.back(), "delete SA");
  for (const std::string& line : recorder.made) EXPECT_EQ(line.find("Display1"), std::string::npos) << line;
  EXPECT_EQ(area->GetCurrentStoredDisplay(), nullptr);
  EXPECT_EQ(area->GetContext(), holder);
}

TEST_F(EditSubjectAreaTest, DeletePassesTheEditFlagUnderTheParentDiagram) {
  EXPECT_EQ(area->ServerDelete(), 0) << "never stored: no call";
  EXPECT_THAT(Calls(), IsEmpty());
  area->SetId(500);
  EXPECT_EQ(area->ServerDelete(), 0);
  // 9 is again the parent diagram's access rather than the holder's 4, and the closing 1 is the
  // edit flag.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_subject_area_delete(9, 500, 1)"));
  EXPECT_EQ(area->GetContext(), holder);
}

TEST_F(EditSubjectAreaTest, PermissionsComeFromTheFirstSourceWithRows) {
  // Scripts one answer, a single row with the count. It does not repeat, so calling it twice with
  // the same text gives the first count to the area and the second to the parent diagram.
  auto count = [this](const std::string& sql, const char* n) {
    server->OnSql(sql).Result({{"n", ColumnKind::Integer}}, {{n}});
  };
  struct Case {
    const char* what;
    // The answers are scripted by a function, not up front, because they must go to the server
    // that Connect makes for the case.
    std::function<void()> script;
    NRVRC rc;
    std::vector<std::string> sent;
    std::vector<std::string> rows;  // permission type names
  };
  const Case cases[] = {
      {"its own rows",
       [&] {
         count(kCount, "1");
         server->OnSql(kRead).Result(PermissionColumns(), {Row("6", "1", "OWN")});
       },
       0, {kCount, kRead}, {"OWN"}},
      {"the parent diagram's two rows; the parent object is not read",
       [&] {
         // The area and the diagram are asked with the same text, so a count of 0 followed by 2
         // moves the load on from one to the other, and kCount appears twice in the log.
         count(kCount, "0");
         count(kCount, "2");
         server->OnSql(kRead).Result(PermissionColumns(), {Row("6", "1", "P1"), Row("3", "0", "P2")});
       },
       0, {kCount, kCount, kRead}, {"P1", "P2"}},
      {"the diagram's parent object",
       [&] {
         count(kCount, "0");
         count(kCount, "0");
         count(kParentCount, "1");
         server->OnSql(kParentRead).Result(PermissionColumns(), {Row("6", "0", "ABOVE")});
       },
       0, {kCount, kCount, kParentCount, kParentRead}, {"ABOVE"}},
      {"no rows anywhere",
       [&] {
         count(kCount, "0");
         count(kCount, "0");
         count(kParentCount, "0");
       },
       0, {kCount, kCount, kParentCount}, {}},
      {"a failing query",
       [&] {
         // The failure hits the second source: the load stops with 19, does not go on to the
         // parent object, and leaves no rows.
         count(kCount, "0");
         server->OnSql(kCount).Fail(20003, "NRV020003: unknown object");
       },
       19, {kCount, kCount}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    // A table and a profile flag are put in place first, so the cases without rows prove that the
    // load clears what was there before.
    area->SetPermissions(CFVObject::GetRtmPermissions());
    area->SetHasProfile(1);
    c.script();
    EXPECT_EQ(area->LoadPermissions(), c.rc);
    EXPECT_EQ(Sent(), c.sent);
    std::vector<std::string> names;
    const RTM_HANDLE rows = area->GetPermissions();
    if (rows != 0) {
      const int col = RtmGetColumnIndex(rows, "PermissionTypeName");
      for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row))
        names.push_back(RtmGetValue(col, row).pszValue);
    }
    EXPECT_EQ(names, c.rows);
    EXPECT_EQ(area->HasProfile(), c.rows.empty() ? 0 : 1);
    EXPECT_EQ(rows != 0, !c.rows.empty());
  }
}

TEST_F(EditSubjectAreaTest, HasPermissionFromItsRowsElseTheRepositorys) {
  const uint16_t setProperty = repository->GetActionId("Set Property");
  ASSERT_NE(setProperty, 0);
  // Gives an object a table with one row: the action on target class 17, with granted as 1 or 0.
  auto grant = [&](CFVObject* object, int granted) {
    RTM_HANDLE rows = CFVObject::GetRtmPermissions();
    const RTM_ROW row = RtmAddRow(rows);
    RtmSetValue(rows, row, RtmGetColumnIndex(rows, "TargetClassId"), RTM_VAL(int{17}));
    RtmSetValue(rows, row, RtmGetColumnIndex(rows, "ActionId"), RTM_VAL(int{setProperty}));
    RtmSetValue(rows, row, RtmGetColumnIndex(rows, "Granted"), RTM_VAL(granted));
    object->SetPermissions(rows);
  };
  EXPECT_EQ(area->HasPermission(setProperty, nullptr), 0) << "no permissions anywhere";
  grant(repository, 1);
  EXPECT_EQ(area->HasPermission(setProperty, nullptr), 1) << "the repository's rows";
  // A refusal of its own must beat the repository's grant; falling back whenever the answer is 0
  // would return 1 here.
  grant(area, 0);
  EXPECT_EQ(area->HasPermission(setProperty, nullptr), 0) << "its own rows come first";
  repository->SetPermissions(0);
}

}  // namespace
