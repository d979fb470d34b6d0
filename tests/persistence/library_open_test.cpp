// The open of a library against a scripted server: what each open mode runs, the library's
// properties and their errors, the refresh rules and the laps of a timed open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_log.h"
#include "project_queries.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/domain.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using zovev_test::ProjectQueryKey;

namespace {

using dbi::Column;
using dbi::ColumnKind;

constexpr uint32_t kLibrary = 500;

// Fixture for opens of one library named L. SetUp scripts repeating answers for the server open,
// the permission query and the library's properties, so a test scripts only what differs. Ran()
// reduces the server's log to names, which the tests compare with Loads().
class LibraryOpenTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    zovev_test::AddProjectQueries(*repository);
    repository->SetAccessId(9);
    library = factory.CreateLibrary("L", repository, kLibrary);
    // The third output becomes the library's access id, which the tests read back as 71. Repeat()
    // keeps the answer for tests that open the library more than once.
    server->OnCall("nrv_object_open").Outputs({"4", "1", "71"}).Repeat();
    server->OnSql(zovev_test::SessionQuerySql("Object Has Permissions"))
        .Result({{"Count", ColumnKind::Integer}}, {{"0"}})
        .Repeat();
    // 7 is the DBMS id that GetDBMSId() must return after an open.
    ScriptProperties({{"7", "0"}});
  }
  void TearDown() override {
    // The library is still null if SetUp ended before creating it. It is closed and dropped before
    // its repository is released.
    if (library != nullptr) {
      library->Close(1);
      library->Drop();
    }
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  // Cells match columns by position, so the default columns take rows such as {"7", "0"}. A test
  // that leaves a column out must pass rows of the same width.
  void ScriptProperties(std::vector<std::vector<dbi::Cell>> rows,
                        std::vector<Column> columns = {{"Default_DBMS_Id", ColumnKind::Short},
                                                       {"Physical_Property_Count", ColumnKind::Integer}}) {
    server->OnSql(ProjectQueryKey("Library Get Properties")).Result(std::move(columns), std::move(rows)).Repeat();
  }

  // What the open ran: each procedure called and each project query by name, in order.
  std::vector<std::string> Ran() const {
    // Log lines of other kinds are dropped. Any session query is recorded as "permissions",
    // whatever its name.
    std::vector<std::string> out;
    const std::string project = "sql select project query '";
    for (const std::string& line : server->Summary()) {
      if (line.rfind("call ", 0) == 0) {
        out.push_back(line.substr(5, line.find('(') - 5));
      } else if (line.rfind(project, 0) == 0) {
        // The length is the closing quote's position less the prefix length, so a line starting
        // "sql select project query 'Get Domains'" gives "Get Domains".
        out.push_back(line.substr(project.size(), line.find('\'', project.size()) - project.size()));
      } else if (line.rfind("sql select session query ", 0) == 0) {
        out.push_back("permissions");
      }
    }
    return out;
  }

  // The loads of a full open after its server open, permissions and properties; the member
  // queries run once per class chosen.
  static std::vector<std::string> Loads(bool refresh) {
    // Only these first two queries change on a refresh. The text and physical properties are read
    // by the same full queries either way, giving 3 + 18 + 1 + 6 = 28 entries in both cases.
    std::vector<std::string> out = {refresh ? "Get Modified Domains" : "Get Domains",
                                    refresh ? "Get Modified Physical Objects" : "Get Physical Objects",
                                    "Object Get Text Properties"};
    // Text properties: every class above the diagram's (classes 4 to 21 of the seeds).
    for (int c = 4; c <= 21; ++c) out.push_back("Object Get Member Text Properties");
    out.push_back("Object Get Physical Properties");
    for (int c = 0; c < 6; ++c) out.push_back("Object Get Member Physical Properties");
    return out;
  }
  // The first list is taken by value, so a shared one such as head stays unchanged between cases.
  static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
};

TEST_F(LibraryOpenTest, EachModeRunsWhatItAsksFor) {
  const std::vector<std::string> head = {"nrv_object_open", "permissions", "Library Get Properties"};
  struct Case {
    const char* what;
    // 0 can't mark "none" because it is the plain open mode, used as the first open by two cases.
    uint16_t first;       // an open before the one looked at (0xFFFF: none)
    uint16_t mode;
    std::vector<std::string> ran;
  };
  const std::vector<Case> cases = {
      {"plain", 0xFFFF, 0, Join(head, Loads(false))},
      {"no contents", 0xFFFF, NRV_OPEN_NO_CONTENTS, head},
      {"edit lock alone", 0xFFFF, NRV_OPEN_EDIT_LOCK, {"nrv_object_open", "nrv_object_lock"}},
      {"server only", 0xFFFF, NRV_OPEN_SERVER_ONLY, {"nrv_object_open"}},
      {"edit lock, going on", 0xFFFF, NRV_OPEN_EDIT_LOCK | NRV_OPEN_GO_ON,
       Join({"nrv_object_open", "nrv_object_lock", "permissions", "Library Get Properties"}, Loads(false))},
      {"second open", 0, 0, {}},
      {"refresh of an open library", 0, NRV_OPEN_REFRESH,
       Join({"permissions", "Library Get Properties"}, Loads(true))},
      {"refresh of a closed library loads in full", 0xFFFF, NRV_OPEN_REFRESH, Join(head, Loads(false))},
      {"an open after one without contents loads them", NRV_OPEN_NO_CONTENTS, 0,
       Join({"permissions", "Library Get Properties"}, Loads(false))},
      {"so does a refresh", NRV_OPEN_NO_CONTENTS, NRV_OPEN_REFRESH,
       Join({"permissions", "Library Get Properties"}, Loads(false))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one library, so each must start closed. Otherwise an open left by the case
    // before would keep nrv_object_open from running.
    library->Close(0);
    if (c.first != 0xFFFF) {
      ASSERT_EQ(library->Open(c.first), 0);
    }
    // Drops what the close and the first open logged, leaving only the open under test. That is
    // why "second open" can expect an empty list.
    server->ClearLog();
    EXPECT_EQ(library->Open(c.mode), 0);
    EXPECT_THAT(Ran(), ElementsAreArray(c.ran));
    EXPECT_TRUE(library->IsOpen());
    EXPECT_EQ(library->GetAccessId(), 71);
  }
}

// A missing column and a missing row end the same way: code 13 and a single logged message.
TEST_F(LibraryOpenTest, TheLibrarysPropertiesGiveItsDbmsIdOrCode13) {
  // An open without contents still reads the properties, so the DBMS id is known although no
  // domains or objects were loaded.
  ASSERT_EQ(library->Open(NRV_OPEN_NO_CONTENTS), 0);
  EXPECT_EQ(library->GetDBMSId(), 7);
  library->Close(0);

  struct Case {
    const char* what;
    std::vector<Column> columns;
    std::vector<std::vector<dbi::Cell>> rows;
  };
  const std::vector<Case> cases = {
      {"missing count", {{"Default_DBMS_Id", ColumnKind::Short}}, {{"7"}}},
      {"missing DBMS id", {{"Physical_Property_Count", ColumnKind::Integer}}, {{"0"}}},
      {"no row", {{"Default_DBMS_Id", ColumnKind::Short}, {"Physical_Property_Count", ColumnKind::Integer}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    library->Close(0);
    Connect();
    server->OnCall("nrv_object_open").Outputs({"4", "1", "71"}).Repeat();
    ScriptProperties(c.rows, c.columns);
    // Clears the messages of the previous case, so the count of one below belongs to this open
    // alone.
    CMessage::ClearEventLog();
    // Mode 0 asks for a full load, so a list ending at the properties query shows that the error
    // stopped the rest.
    EXPECT_EQ(library->Open(0), 13);
    const std::vector<CMessage*> logged = zovev_test::LoggedMessages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]->GetMessageNo(), 13);
    EXPECT_STREQ(logged[0]->GetMessageText(), "Error retrieving properties of library L");
    // The server open stands; nothing further was loaded.
    EXPECT_THAT(Ran(), ElementsAre("nrv_object_open", "permissions", "Library Get Properties"));
  }
}

// Unlike a properties error, a refused server open stops before the permission query and leaves
// the library closed.
TEST_F(LibraryOpenTest, AFailedServerOpenLoadsNothing) {
  Connect();
  server->OnCall("nrv_object_open").Fail(20003, "Object 500 does not exist");
  EXPECT_NE(library->Open(0), 0);
  EXPECT_THAT(Ran(), ElementsAre("nrv_object_open"));
  EXPECT_FALSE(library->IsOpen());
}

TEST_F(LibraryOpenTest, ATimedOpenReportsItsLapsInOrder) {
  repository->SetTiming(1);
  CMessage::ClearEventLog();
  ASSERT_EQ(library->Open(0), 0);
  std::vector<std::string> labels;
  // The property loads report laps of their own in between.
  for (const std::string& label : zovev_test::LoggedLaps("Library L"))
    if (label == "Open Library" || label.rfind("Load library ", 0) == 0) labels.push_back(label);
  // The four loads report in the order Loads() lists their queries, and the "from server" lap
  // comes after them all.
  EXPECT_THAT(labels, ElementsAre("Open Library", "Load library domains", "Load library physical objects",
                                  "Load library text properties", "Load library physical properties",
                                  "Load library from server"));
}

}  // namespace
