// The first saves of a diagram and a library as a whole against a scripted server: the order of
// the calls, tables and transaction steps on 174 and 172, the failures (their messages, the
// rollback, the run closed so that the next query-file load makes its own copy), the fonts and
// colours created or not, a library without contents, and the copy of a library's physical
// objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using testing::Contains;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// Runs whole-object saves against a scripted server and checks them from three sides: the steps
// the server recorded, the messages logged and the status lines shown. Prepare builds the objects
// and scripts the answers a save needs, a test then adds its own contents or failure, and only
// after that calls the save. Steps and Logged turn the recordings into plain strings that can be
// compared with expected lists. The status hook and the host string table are shared by the whole
// process, so Release puts them back before the next setup and at teardown.
constexpr uint32_t kSession = 42;
// The two access ids differ so that an expected call shows whose id was sent:
// nrv_library_post_load starts with 7, nrv_diagram_post_load with 8.
constexpr int32_t kLibraryAccess = 7;
constexpr int32_t kDiagramAccess = 8;

// The status hook is a plain function pointer and cannot carry a fixture, so the lines are
// collected at file level. A null text is kept as an empty string.
std::vector<std::string> g_status;
void RecordStatus(const char* text) { g_status.emplace_back(text != nullptr ? text : ""); }

// The tables of a diagram save, in the order they are written.
const std::vector<std::string> kDiagramTables = {
    "nrv_Object", "nrv_Object_Feature", "nrv_Object_Physical_Property", "nrv_Object_Text_Value",
    "nrv_Entity", "nrv_Table", "nrv_Synonym", "nrv_Relationship", "nrv_Dependency_Relationship",
    "nrv_Subtype_Relationship", "nrv_Attribute", "nrv_Foreign_Key", "nrv_Attribute_Group",
    "nrv_Attribute_Group_Member", "nrv_Subject_Area", "nrv_Subject_Area_Member", "nrv_Stored_Display",
    "nrv_Domain", "nrv_Column", "nrv_Index", "nrv_Index_Member", "nrv_Physical_Object"};

class BulkSaveTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Prepare(NRV_DBMS_174);
  }
  // A seeded repository on a fresh scripted server of the type; a stored, open library and
  // diagram, the diagram holding one new entity with one new attribute.
  void Prepare(int32_t dbms, bool ids = true, bool user = true) {
    // Tests call Prepare again for each server type or case, after SetUp has already run it once,
    // so whatever the previous round built has to go first.
    Release();
    Connect(dbms);
    repository = zovev_test::MakeSeededRepository(factory);
    repository->SetName("REPO");
    repository->SetSessionId(kSession);
    // The messages are checked by their final text, so the formats are fixed here: "count %d for
    // %d" becomes "count 7 for 2" in the differing-count case.
    platform::SetHostStringTable({{33800, "row refused"},
                                  {33801, "count %d for %d"},
                                  {33803, "library %s: no table"},
                                  {33804, "library %s: no column"},
                                  {33806, "diagram %s: no table"},
                                  {33807, "diagram %s: no column"}});
    library = factory.CreateLibrary("LIB", repository, 500);
    library->SetAccessId(kLibraryAccess);
    diagram = factory.CreateDiagram("DIA", library, 501);
    diagram->SetAccessId(kDiagramAccess);
    entity = factory.CreateEntity("E", diagram, 0);
    attribute = factory.CreateAttribute("A", entity, 0);
    // With ids or user set to false the answer is left out, so that a test can script a failure
    // for the same call without a good answer already waiting.
    if (ids) ScriptIds("1001");
    if (user) server->OnCall("nrv_sys_info").Outputs({"0", "tester", ""}).Repeat();
    // The user may change the library.
    server->OnCall("nrv_check_permission").Outputs({"1"}).Repeat();
    g_status.clear();
    // Release has restored the real hook by now. Without that, a second Prepare would save
    // RecordStatus as the hook to go back to.
    savedStatus = CFVObject::m_DisplayStatus;
    CFVObject::m_DisplayStatus = RecordStatus;
  }
  // The next id request answers ids from first on.
  void ScriptIds(const std::string& first) { server->OnCall("nrv_object_get_id").Outputs({first}); }
  void Release() {
    // The repository pointer also tells whether anything is set up, which makes the first Prepare
    // and a repeated Release harmless. The diagram, entity and attribute pointers are not reset
    // here; Prepare assigns them anew.
    if (repository == nullptr) return;
    CFVObject::m_DisplayStatus = savedStatus;
    platform::SetHostStringTable({});
    if (library != nullptr) library->DropFromContextChain();
    library = nullptr;
    zovev_test::ReleaseSeededRepository(repository);
    repository = nullptr;
  }
  void TearDown() override {
    Release();
    ScriptedServerTest::TearDown();
  }

  // The steps without their values: calls by procedure, transaction steps and the tables opened,
  // batched and closed.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    for (const std::string& line : server->Summary()) {
      // Row and query lines are dropped because they depend on the contents saved; tests that need
      // them read the summary or the operations directly.
      if (line.rfind("bulk-row", 0) == 0 || line.rfind("sql", 0) == 0) continue;
      // Cuts the arguments off: "call nrv_library_post_load(7, 0)" becomes "call
      // nrv_library_post_load". A line without a parenthesis, such as "begin", stays whole, since
      // substr then runs to the end.
      steps.push_back(line.substr(0, line.find('(')));
    }
    return steps;
  }
  // Joins number and text, as in "41 row refused", so that one string comparison covers both.
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) out.push_back(std::to_string(m->GetMessageNo()) + " " + m->GetMessageText());
    return out;
  }
  // Gives the steps of tables written one after another, each closed before the next is opened:
  // nrv_Domain yields "bulk-init nrv_Domain", then "bulk-done nrv_Domain".
  static std::vector<std::string> Bracketed(const std::vector<std::string>& tables, bool withBatch = false) {
    std::vector<std::string> out;
    for (const std::string& t : tables) {
      out.push_back("bulk-init " + t);
      if (withBatch) out.push_back("bulk-batch " + t);
      out.push_back("bulk-done " + t);
    }
    return out;
  }
  // The run is closed: the next query-file load makes its own copy.
  void ExpectRunClosed() const {
    EXPECT_FALSE(repository->IsBulkCopyOpen());
    EXPECT_EQ(repository->GetRowsSent(), 0u);
  }

  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  CFVEntity* entity = nullptr;
  CFVAttribute* attribute = nullptr;
  void (*savedStatus)(const char*) = nullptr;
};

// The comparison is exact, so an extra, missing or moved step fails it. All 22 tables are expected
// to be opened and closed although the diagram holds just two objects.
TEST_F(BulkSaveTest, DiagramSaveTakesItsStepsInOrderOnEachType) {
  for (int32_t dbms : {NRV_DBMS_174, NRV_DBMS_172}) {
    SCOPED_TRACE(dbms);
    Prepare(dbms);
    const char description[] = "about the diagram";
    // sizeof counts the terminating null as well, so the length passed is 18 for 17 characters.
    diagram->SetProperty("Description", NRV_DT_STRING, sizeof description, const_cast<char*>(description));

    ASSERT_EQ(diagram->ServerBulkSave(), NRVRC_OK) << testing::PrintToString(Logged());

    std::vector<std::string> expected = {"call nrv_object_lock"};
    // Only 174 brackets the save in a transaction; the calls and tables in between are the same on
    // both types.
    if (dbms == NRV_DBMS_174) expected.push_back("begin");
    // The ids and the user name are fetched before the first table is opened. One id request
    // serves both new objects.
    for (const char* step : {"call nrv_object_num_prop_update", "call nrv_object_num_prop_update",
                             "call nrv_object_text_prop_update", "call nrv_object_get_id", "call nrv_sys_info"})
      expected.push_back(step);
    for (const std::string& step : Bracketed(kDiagramTables)) expected.push_back(step);
    expected.push_back("call nrv_access_status");
    expected.push_back("call nrv_diagram_post_load");
    if (dbms == NRV_DBMS_174) expected.push_back("commit");
    EXPECT_THAT(Steps(), ElementsAreArray(expected));

    // The counts the server keeps: access, entities, attributes, relationships, objects.
    const auto calls = server->OpsOf(zovev_test::ScriptedServer::Op::Call);
    ASSERT_FALSE(calls.empty());
    // The text stops after the fifth argument, which leaves the remaining ones unchecked.
    EXPECT_THAT(server->Summary(), Contains(HasSubstr("call nrv_diagram_post_load(8, 1, 1, 0, 2, ")));
    EXPECT_NE(entity->GetId(), 0u);
    EXPECT_NE(attribute->GetId(), 0u);
    // The row total is taken from the rows the server received, so the status line must agree with
    // what was really sent.
    EXPECT_THAT(g_status, Contains("Ferrovast Diagram DIA saved into Ferrovast Library LIB. Objects: 2. Rows: " +
                                   std::to_string(server->OpsOf(zovev_test::ScriptedServer::Op::BulkRow).size())));
    EXPECT_THAT(Logged(), IsEmpty());
    ExpectRunClosed();
  }
}

// One way for a save to fail: how to script it, the code the save answers and the message it
// leaves.
struct SaveFailure {
  const char* name;
  std::function<void(zovev_test::ScriptedServer&)> script;
  NRVRC rc;
  const char* logged;  // the message the failure shows, by number and text; null: none of ours
  // The two flags are passed on to Prepare. A case that fails the id or user call turns the
  // matching one off.
  bool scriptIds = true;
  bool scriptUser = true;
};

const std::vector<SaveFailure>& DiagramFailures() {
  using Op = zovev_test::ScriptedServer::Op;
  // An unread user name ends with the same code and message as a table that cannot be opened. In
  // the count case the server reports 7 rows where 2 were sent, in line with the two new objects.
  static const std::vector<SaveFailure> failures = {
      {"table not opened", [](auto& s) { s.FailNext(Op::BulkInit); }, 39, "39 diagram DIA: no table"},
      {"user name unread", [](auto& s) { s.OnCall("nrv_sys_info").Fail(20001, "no"); }, 39,
       "39 diagram DIA: no table", true, false},
      {"row refused", [](auto& s) { s.FailNext(Op::BulkRow); }, 41, "41 row refused"},
      {"count differs", [](auto& s) { s.QueueBulkCount(7); }, 41, "41 count 7 for 2"},
      {"post-load refused", [](auto& s) { s.OnCall("nrv_diagram_post_load").Fail(20008, "no"); }, 19, nullptr},
      {"ids refused", [](auto& s) { s.OnCall("nrv_object_get_id").Fail(20001, "no"); }, 19, nullptr, false},
  };
  return failures;
}

TEST_F(BulkSaveTest, DiagramSaveFailureShowsItsMessageRollsBackAndClosesTheRun) {
  for (int32_t dbms : {NRV_DBMS_174, NRV_DBMS_172}) {
    for (const SaveFailure& failure : DiagramFailures()) {
      SCOPED_TRACE(std::string(failure.name) + " on " + std::to_string(dbms));
      Prepare(dbms, failure.scriptIds, failure.scriptUser);
      // The failure has to be scripted after Prepare, which connects to a fresh server and would
      // leave an earlier script behind.
      failure.script(*server);

      EXPECT_EQ(diagram->ServerBulkSave(), failure.rc);

      if (failure.logged != nullptr) {
        EXPECT_THAT(Logged(), Contains(failure.logged));
      }
      // Kept in a variable because the iterators below must all point into one and the same
      // vector.
      const auto steps = Steps();
      if (dbms == NRV_DBMS_174) {
        EXPECT_THAT(steps, Contains("rollback"));
        EXPECT_THAT(steps, Not(Contains("commit")));
        // The connection is out of any copy before the rollback.
        const auto rollback = std::find(steps.begin(), steps.end(), "rollback");
        // Looks for a bulk step from the rollback onwards. If there were no rollback the range
        // would be empty and this would pass, which is why its presence is checked first.
        EXPECT_EQ(std::find_if(rollback, steps.end(), [](const std::string& s) { return s.rfind("bulk", 0) == 0; }),
                  steps.end());
      } else {
        // On 172 no transaction was begun, so there is none to roll back.
        EXPECT_THAT(steps, Not(Contains("rollback")));
      }
      EXPECT_THAT(g_status, Not(Contains(HasSubstr("saved into"))));
      ExpectRunClosed();
    }
  }
}

// The lock comes before the transaction, so a refusal leaves one single step: no begin, and
// therefore no rollback either, even on 174.
TEST_F(BulkSaveTest, DiagramLockRefusedWritesNothing) {
  server->OnCall("nrv_object_lock").Fail(20002, "locked");
  EXPECT_EQ(diagram->ServerBulkSave(), 19);
  EXPECT_THAT(Steps(), ElementsAreArray({"call nrv_object_lock"}));
  ExpectRunClosed();
}

// The first four names must not lead to a create call, the last two must. After a create both
// lists are read again, even though only a font or only a colour was added.
TEST_F(BulkSaveTest, OnlyTheDiagramsOwnUnknownDecorationsAreCreated) {
  struct Case {
    const char* name;
    bool font;
    bool created;
  };
  for (const Case& c : {Case{"Default Font", true, false}, Case{"White", false, false},
                        Case{"Inherit PK", true, false}, Case{"Inherit Rel.", false, false},
                        Case{"Big Font", true, true}, Case{"Teal", false, true}}) {
    SCOPED_TRACE(c.name);
    Prepare(NRV_DBMS_174);
    // The cast gives both branches of the conditional the common base type; the font and colour
    // pointers would not convert to each other.
    CFVDecoration* decoration = c.font ? static_cast<CFVDecoration*>(factory.CreateFVFont(c.name, 12, nullptr))
                                       : factory.CreateFVColor(c.name, 0x808000);
    ASSERT_GE(diagram->AddDecor(decoration), 0);

    ASSERT_EQ(diagram->ServerBulkSave(), NRVRC_OK) << testing::PrintToString(Logged());

    const std::string create = c.font ? "call nrv_font_create" : "call nrv_color_create";
    std::vector<std::string> sql;
    // Steps leaves the queries out, so they are picked from the full summary.
    for (const std::string& line : server->Summary())
      if (line.rfind("sql", 0) == 0) sql.push_back(line);
    if (c.created) {
      EXPECT_THAT(Steps(), Contains(create));
      EXPECT_THAT(sql, Contains(HasSubstr(zovev_test::SeededListSql("Font List"))));
      EXPECT_THAT(sql, Contains(HasSubstr(zovev_test::SeededListSql("Color List"))));
    } else {
      EXPECT_THAT(Steps(), Not(Contains(create)));
      EXPECT_THAT(sql, IsEmpty()) << "the lists are not read again";
    }
  }
}

// Unlike the diagram's save, this one expects no object lock, id request or user name. Both
// library tables are still opened and closed, with no row between them.
TEST_F(BulkSaveTest, LibraryWithoutContentsStillWritesItsOwnProperties) {
  for (int32_t dbms : {NRV_DBMS_174, NRV_DBMS_172}) {
    SCOPED_TRACE(dbms);
    Prepare(dbms);
    library->SetDBMSId(repository->GetDBMSId("PostgreSQL"));
    library->SetAutoArchive(1);
    const char description[] = "the library";
    library->SetProperty("Description", NRV_DT_STRING, sizeof description, const_cast<char*>(description));

    ASSERT_EQ(library->ServerBulkSave(), NRVRC_OK) << testing::PrintToString(Logged());

    std::vector<std::string> expected;
    if (dbms == NRV_DBMS_174) expected.push_back("begin");
    // Each property write asks for the right to change the library first.
    for (const char* write : {"call nrv_object_num_prop_update", "call nrv_object_text_prop_update",
                              "call nrv_object_text_prop_update"}) {
      expected.push_back("call nrv_check_permission");
      expected.push_back(write);
    }
    for (const std::string& step : Bracketed({"nrv_Domain", "nrv_Physical_Object"})) expected.push_back(step);
    expected.push_back("call nrv_library_post_load");
    if (dbms == NRV_DBMS_174) expected.push_back("commit");
    EXPECT_THAT(Steps(), ElementsAreArray(expected));
    // Access id 7 and a count of 0, as the library holds no objects.
    EXPECT_THAT(server->Summary(), Contains("call nrv_library_post_load(7, 0)"));
    EXPECT_THAT(g_status, Contains("Library LIB saved into Ferrovast REPO. Objects: 0. Rows: 0"));
    ExpectRunClosed();
  }
}

// All cases run on the 174 server from SetUp, hence the rollback in each. The fixture is not
// prepared again, so each round clears the recordings itself.
TEST_F(BulkSaveTest, LibrarySaveFailureShowsItsMessageAndRollsBack) {
  using Op = zovev_test::ScriptedServer::Op;
  // The domain gives the save a row to send; an empty library sends none, and the refused-row case
  // could not occur.
  factory.CreateDomain("D", library, 0);
  struct Case {
    const char* name;
    std::function<void(zovev_test::ScriptedServer&)> script;
    NRVRC rc;
    const char* logged;
  };
  for (const Case& c :
       {Case{"table not opened", [](auto& s) { s.FailNext(Op::BulkInit); }, 39, "39 library LIB: no table"},
        Case{"row refused", [](auto& s) { s.FailNext(Op::BulkRow); }, 41, "41 row refused"}}) {
    SCOPED_TRACE(c.name);
    server->ClearLog();
    CMessage::ClearEventLog();
    g_status.clear();
    c.script(*server);

    EXPECT_EQ(library->ServerBulkSave(), c.rc);

    EXPECT_THAT(Logged(), Contains(c.logged));
    EXPECT_THAT(Steps(), Contains("rollback"));
    EXPECT_THAT(Steps(), Not(Contains("call nrv_library_post_load")));
    EXPECT_THAT(g_status, Not(Contains(HasSubstr("saved into"))));
    ExpectRunClosed();
    // A scripted id answer serves one request, so the next case gets a new one, starting from a
    // number apart from the 1001 used before.
    ScriptIds("1101");
  }
}

// Of five values set on the entity, three name TS1, one names TS2 and one is the number 9. Only
// TS1 belongs to the library, and it counts once, so the answer is 1.
TEST_F(BulkSaveTest, CopyPhysicalObjectsCopiesEachLibraryObjectOnce) {
  const uint16_t type = repository->GetPhysicalObjTypeId("TABLESPACE");
  CFVObject* shared = nullptr;
  CFVObject* other = nullptr;
  // The two objects differ in their context: TS1 is made in the library, TS2 in the diagram. That
  // alone decides which one is copied.
  ASSERT_EQ(repository->Allocate(CFVRepository::m_nPhysicalObjClass, type, "TS1", library, 0, 0, shared, nullptr), 0);
  ASSERT_EQ(repository->Allocate(CFVRepository::m_nPhysicalObjClass, type, "TS2", diagram, 0, 0, other, nullptr), 0);
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(other, nullptr);
  // Two properties and two values of one name the same library object; one names the diagram's.
  ASSERT_EQ(entity->SetPhysicalProp(1, shared, -1), 0);
  ASSERT_EQ(entity->SetPhysicalProp(1, shared, -1), 0);
  ASSERT_EQ(entity->SetPhysicalProp(3, shared, -1), 0);
  ASSERT_EQ(entity->SetPhysicalProp(4, other, -1), 0);
  // The explicit type makes this a plain number and not an object, so there is nothing to copy for
  // it.
  ASSERT_EQ(entity->SetPhysicalProp(5, int32_t{9}, -1), 0);
  CFVLibrary* target = factory.CreateLibrary("TARGET", repository, 600);

  EXPECT_EQ(library->CopyPhysicalObjects(entity, target), 1u);

  ASSERT_NE(shared->GetImage(), nullptr);
  EXPECT_EQ(shared->GetImage()->GetContext(), target);
  // The image link runs both ways, from the original to its copy and back.
  EXPECT_EQ(shared->GetImage()->GetImage(), shared);
  EXPECT_EQ(other->GetImage(), nullptr);
  // A second run finds the image set by the first and makes no further copy.
  EXPECT_EQ(library->CopyPhysicalObjects(entity, target), 0u) << "copied objects have their image";
  // Release takes only the fixture's own library out of its chain, so the test has to do the same
  // for the one it made, before teardown releases the repository.
  target->DropFromContextChain();
}

}  // namespace
