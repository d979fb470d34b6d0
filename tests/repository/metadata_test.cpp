// The built-in permission metadata over the scripted connection: which profiles, permissions and
// default assignment are written for the profiles a repository has already, the rows and
// columns sent, the failures (each rolled back as a whole) and the reload that runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using zovev_test::Cell;
using zovev_test::ScriptedServer;
using zovev_test::SessionQuerySql;

namespace {

// The order matters: a name's index here is its position, which selects its reserved id (1001 +
// index) and is the number the built-in permission entries use for their profile.
const char* const kNames[] = {"Administrator", "Architect", "Modeler", "Viewer", "Guest"};

// A cell without a value becomes the text NULL, so a comparison against it fails with a readable
// message instead of reading an empty cell.
std::string Text(const Cell& cell) { return cell ? *cell : "NULL"; }

// The 82 ids the server reserves: 1001 to 1082.
std::vector<Cell> ReservedIds() {
  std::vector<Cell> ids;
  for (int i = 0; i < 82; ++i) ids.push_back(std::to_string(1001 + i));
  return ids;
}

// Each test gets a freshly seeded repository, but no server until it calls Connect, directly or
// through Script. The repository is released before the base fixture is torn down.
class MetaDataTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    repository = zovev_test::MakeSeededRepository(factory);
  }
  void TearDown() override {
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  // A connection of the type whose repository already has the named profiles (ids 501 on).
  void Script(int32_t dbms, const std::vector<std::string>& existing) {
    // Connecting comes first because the answers below are scripted on the server it provides.
    // Tests that loop over cases call it once per case and compare the complete list of steps, so
    // they depend on the log starting empty here.
    Connect(dbms);
    std::vector<std::vector<Cell>> rows;
    // Existing profiles get ids from 501 up, well apart from the reserved 1001 to 1082, so a row
    // that wrongly used an existing profile's id would stand out.
    for (size_t i = 0; i < existing.size(); ++i)
      rows.push_back({existing[i], std::to_string(501 + i), std::string("0")});
    server->OnSql(SessionQuerySql("Server Get Permission Profiles"))
        .Result({{"ProfileName", dbi::ColumnKind::Text},
                 {"ProfileId", dbi::ColumnKind::Integer},
                 {"IsDefault", dbi::ColumnKind::Integer}},
                rows);
    // One call hands out all 82 ids, whatever number of profiles is missing. The expected step
    // list therefore holds a single id call in every case.
    server->OnCall("nrv_object_get_id").FanOut(ReservedIds());
    // The second output, "installer", is the user name; it comes back as the Created_By value of
    // the object rows.
    server->OnCall("nrv_sys_info").Outputs({"10", "installer", ""});
  }
  // The steps of the log that are no bulk-copy row.
  std::vector<std::string> Steps() const {
    // Row entries are left out because their number varies with the case. The other entries are
    // cut at the first parenthesis, which drops arguments such as row counts; an entry without a
    // parenthesis stays whole.
    std::vector<std::string> steps;
    for (const std::string& line : server->Summary())
      if (line.rfind("bulk-row", 0) != 0) steps.push_back(line.substr(0, line.find('(')));
    return steps;
  }

  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  // Records the message boxes so that a test can count them.
  platform::RecordingUi ui;
};

TEST_F(MetaDataTest, OnlyProfilesTheRepositoryLacksAreWritten) {
  struct Case {
    const char* label;
    std::vector<std::string> existing;
    std::vector<std::string> made;  // profiles written, in position order
    size_t permissions;
    bool assignment;
  };
  // The permission counts follow from 31 for the Administrator, 26 for the Architect and 20 for
  // the Modeler: 77 together, and 57 when the Modeler exists already. Viewer and Guest have none,
  // so a missing or present Guest leaves 77. The default assignment is written just when Guest
  // itself is made; "Readers" is no built-in name and changes nothing.
  const Case cases[] = {
      {"none", {}, {"Administrator", "Architect", "Modeler", "Viewer", "Guest"}, 77, true},
      {"all five", {"Administrator", "Architect", "Modeler", "Viewer", "Guest"}, {}, 0, false},
      {"Guest but not Viewer", {"Guest"}, {"Administrator", "Architect", "Modeler", "Viewer"}, 77, false},
      {"Modeler", {"Modeler", "Readers"}, {"Administrator", "Architect", "Viewer", "Guest"}, 57, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Script(NRV_DBMS_174, c.existing);
    ASSERT_EQ(repository->ServerPopulateMetaData(0), 0);

    // Every table is opened and closed, in one transaction.
    EXPECT_THAT(Steps(), ElementsAre("begin", "sql select session query Server Get Permission Profiles",
                                     "call nrv_object_get_id", "call nrv_sys_info", "bulk-init nrv_Object",
                                     "bulk-done nrv_Object", "bulk-init nrv_Permission_Profile",
                                     "bulk-done nrv_Permission_Profile", "bulk-init nrv_Permission",
                                     "bulk-done nrv_Permission", "bulk-init nrv_Profile_Assignment",
                                     "bulk-done nrv_Profile_Assignment", "commit"));

    // A new profile takes the reserved id of its position; an existing one's id is used by nothing.
    std::map<std::string, std::string> idOf;
    // Names are collected in the order the rows were sent, so the comparison below checks the
    // order as well as the selection.
    std::vector<std::string> made;
    for (const auto& row : server->BulkRows("nrv_Object")) {
      made.push_back(Text(row[2]));
      idOf[Text(row[2])] = Text(row[0]);
    }
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(repository->GetBuiltInProfilesMade(), c.made);
    std::set<std::string> newIds;
    for (const std::string& name : c.made) {
      // The search has no end check: each name in a case's made list must be one of kNames, or the
      // loop would run past the array.
      int position = 0;
      while (name != kNames[position]) ++position;
      // Ids belong to positions and do not close up over gaps. With the Modeler present, 1003
      // stays unused and Viewer and Guest still get 1004 and 1005.
      EXPECT_EQ(idOf[name], std::to_string(1001 + position)) << name;
      newIds.insert(idOf[name]);
    }
    const auto profiles = server->BulkRows("nrv_Permission_Profile");
    ASSERT_EQ(profiles.size(), c.made.size());
    // Profile rows must come in the same order as the object rows, each pointing at its object's
    // id and described as the name followed by " profile".
    for (size_t i = 0; i < profiles.size(); ++i) {
      EXPECT_EQ(Text(profiles[i][0]), idOf[c.made[i]]);
      EXPECT_EQ(Text(profiles[i][1]), c.made[i] + " profile");
      EXPECT_EQ(Text(profiles[i][2]), "0");
    }
    const auto permissions = server->BulkRows("nrv_Permission");
    EXPECT_EQ(permissions.size(), c.permissions);
    for (const auto& row : permissions) {
      // A permission may refer just to a profile written in this run. One for an existing profile
      // would carry an id missing from this set.
      EXPECT_EQ(newIds.count(Text(row[0])), 1u) << Text(row[0]);
      EXPECT_EQ(Text(row[4]), "1");
    }
    const auto assignments = server->BulkRows("nrv_Profile_Assignment");
    if (c.assignment) {
      ASSERT_EQ(assignments.size(), 1u);
      EXPECT_EQ(Text(assignments[0][0]), idOf["Guest"]);
      EXPECT_EQ(Text(assignments[0][1]), "0");
      EXPECT_EQ(Text(assignments[0][2]), "0");
    } else {
      EXPECT_THAT(assignments, IsEmpty());
    }
  }
}

TEST_F(MetaDataTest, TheObjectRowsAndPermissionsInTableOrder) {
  Script(NRV_DBMS_172, {});
  ASSERT_EQ(repository->ServerPopulateMetaData(0), 0);
  // The client runs no transaction of its own on 172.
  for (const std::string& step : Steps()) EXPECT_TRUE(step != "begin" && step != "commit") << step;

  // Each recorded row carries its column list. The first row sent belongs to nrv_Object, the first
  // table filled, so its columns are the ones compared.
  const auto rowsSent = server->OpsOf(ScriptedServer::Op::BulkRow);
  ASSERT_FALSE(rowsSent.empty());
  std::vector<std::string> columns;
  for (const auto& column : rowsSent[0].columns) columns.push_back(column.name);
  // The columns bound without a value are not sent: the table's defaults fill them.
  EXPECT_THAT(columns, ElementsAre("Object_Id", "Class_Id", "Object_Name", "Twin_Id", "Container_Id",
                                   "Parent_Container_Occurrence", "Created_By"));
  std::vector<std::string> first;
  const auto objectRows = server->BulkRows("nrv_Object");
  ASSERT_EQ(objectRows.size(), 5u);
  for (const Cell& cell : objectRows[0]) first.push_back(Text(cell));
  EXPECT_THAT(first, ElementsAre("1001", "19", "Administrator", "0", "1", "0", "installer"));

  // The Administrator's 31, then the Architect's 26, then the Modeler's 20, each in one order.
  const auto permissions = server->BulkRows("nrv_Permission");
  ASSERT_EQ(permissions.size(), 77u);
  std::vector<std::string> rows;
  for (const auto& row : permissions)
    rows.push_back(Text(row[0]) + ":" + Text(row[1]) + "/" + Text(row[2]) + "/" + Text(row[3]));
  // Each text is the profile id and the next three cells. The blocks follow from the counts: rows
  // 0 to 30 are the Administrator's, 31 to 56 the Architect's and 57 to 76 the Modeler's, so the
  // first and last row of each block pin the boundaries.
  EXPECT_EQ(rows[0], "1001:13/1/1");
  EXPECT_EQ(rows[1], "1001:1/1/2");
  EXPECT_EQ(rows[30], "1001:13/18/18");
  EXPECT_EQ(rows[31], "1002:1/1/2");
  EXPECT_EQ(rows[56], "1002:13/18/18");
  EXPECT_EQ(rows[57], "1003:1/2/3");
  EXPECT_EQ(rows[76], "1003:13/18/18");
  // A set drops repeats, so a size of 77 shows that no permission is sent twice.
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 77u);
}

// Every built-in permission names an action and two classes of the seeded lists, as the
// repository database's documentation gives them.
TEST(BuiltInPermissions, NameSeededActionsAndClasses) {
  const std::string seed = zovev_test::ReadFile(zovev_test::SourceDir() + "/server/README.seed.md");
  ASSERT_FALSE(seed.empty());
  // Cuts the text from the quoted heading up to the next second-level heading, or to the end for
  // the last section. A missing title gives an empty string, which then fails the count checks
  // below.
  auto section = [&](const std::string& title) {
    const size_t at = seed.find("## \"" + title + "\"");
    const size_t end = seed.find("\n## ", at + 1);
    return at == std::string::npos ? std::string() : seed.substr(at, end - at);
  };
  std::set<int> classes, actions;
  const std::string classList = section("Class List");
  // Takes the number of a table cell when the next cell starts with a letter, so header and ruler
  // lines do not match.
  const std::regex classCell(R"(\| (\d+) \| [A-Za-z])");
  for (auto it = std::sregex_iterator(classList.begin(), classList.end(), classCell); it != std::sregex_iterator(); ++it)
    classes.insert(std::stoi((*it)[1]));
  const std::string actionList = section("Action List");
  // Entries are a number, a space and a capitalized word, in running text rather than in a table.
  const std::regex actionEntry(R"((\d+) [A-Z][a-z])");
  for (auto it = std::sregex_iterator(actionList.begin(), actionList.end(), actionEntry); it != std::sregex_iterator();
       ++it)
    actions.insert(std::stoi((*it)[1]));
  // These counts guard the patterns: if the document's layout changed and fewer entries matched,
  // the test stops here instead of blaming the permission entries.
  ASSERT_EQ(classes.size(), 21u);
  ASSERT_EQ(actions.size(), 13u);

  size_t count = 0;
  const CFVRepository::BuiltInPermission* entries = CFVRepository::GetBuiltInPermissions(count);
  ASSERT_EQ(count, 77u);
  int perProfile[5] = {};
  for (size_t i = 0; i < count; ++i) {
    const auto& e = entries[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(actions.count(e.action), 1u);
    EXPECT_EQ(classes.count(e.contextClass), 1u);
    EXPECT_EQ(classes.count(e.targetClass), 1u);
    EXPECT_EQ(e.granted, 1);
    // This has to stop the test, unlike the checks around it, because the value indexes perProfile
    // further down.
    ASSERT_TRUE(e.profile >= 0 && e.profile < 3);
    if (i > 0) {
      // Entries are grouped by ascending profile. The blocks of 31, 26 and 20 rows that the
      // population sends rest on this order.
      EXPECT_GE(e.profile, entries[i - 1].profile);
    }
    ++perProfile[e.profile];
  }
  EXPECT_THAT(perProfile, ElementsAre(31, 26, 20, 0, 0));
}

TEST_F(MetaDataTest, AFailureRollsTheWholePopulationBack) {
  struct Case {
    const char* label;
    std::function<void(ScriptedServer&)> fault;
    NRVRC expected;
    const char* message;  // the logged text; null: the call's own
    bool closedFirst;     // the open table is closed before the message
  };
  // Failures of the bulk copy give 57 and the application's own message; a failed server call
  // gives 19, and there the message checks are skipped.
  const Case cases[] = {
      {"table not opened", [](ScriptedServer& s) { s.FailNext(ScriptedServer::Op::BulkInit); }, 57,
       "Error initializing bulk-copy for saving new Ferrovast REPO", false},
      {"row refused", [](ScriptedServer& s) { s.FailNext(ScriptedServer::Op::BulkRow); }, 57,
       "Error sending row during bulk-save of new Ferrovast REPO", true},
      // The profiles went in; the permissions came short.
      {"permissions incomplete",
       [](ScriptedServer& s) {
         // One count is taken per closed table: 5 objects and 5 profiles are complete, then 76
         // permissions against 77 sent make the third table short.
         s.QueueBulkCount(5);
         s.QueueBulkCount(5);
         s.QueueBulkCount(76);
       },
       57, "Incomplete bulk-save of new Ferrovast REPO. ", true},
      {"user name refused", [](ScriptedServer& s) { s.OnCall("nrv_sys_info").Fail(20001, "NRV20001: refused"); }, 19,
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both records are emptied per case; otherwise a message or box left by the previous case
    // could satisfy the checks below.
    CMessage::ClearEventLog();
    ui.boxes.clear();
    Connect(NRV_DBMS_174);
    server->OnSql(SessionQuerySql("Server Get Permission Profiles")).NoRows();
    server->OnCall("nrv_object_get_id").FanOut(ReservedIds());
    // The fault goes in before the normal answer for nrv_sys_info, so in the last case the failure
    // is the first answer that call meets.
    c.fault(*server);
    server->OnCall("nrv_sys_info").Outputs({"10", "installer", ""});
    EXPECT_EQ(repository->ServerPopulateMetaData(0), c.expected);
    // The list of profiles made stays empty even when their rows were already sent, since the
    // rollback takes those rows back.
    EXPECT_THAT(repository->GetBuiltInProfilesMade(), IsEmpty());
    const std::vector<std::string> steps = Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "rollback");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "commit"), 0);
    if (c.message != nullptr) {
      ASSERT_NE(CMessage::LastEvent(), nullptr);
      EXPECT_STREQ(CMessage::LastEvent()->GetMessageText(), c.message);
      EXPECT_EQ(CMessage::LastEvent()->GetSeverity(), 16);
      EXPECT_EQ(ui.boxes.size(), 1u);
    }
    if (c.closedFirst) {
      const auto& log = server->Log();
      // The last entry is the rollback, checked above, so the one before it must be the closing of
      // the table. The raw log is used here because Steps leaves row entries out.
      EXPECT_EQ(log[log.size() - 2].kind, ScriptedServer::Op::BulkDone);
    }
  }
}

// A host's population that records what it was asked, and whether a run was open then.
class RecordingRepository : public CFVRepository {
 public:
  using CFVRepository::CFVRepository;
  NRVRC ServerPopulateMetaData(int skip) override {
    asked.push_back(skip);
    runOpen = IsBulkCopyOpen();
    // Work left uncommitted, as a population's own transaction would leave it.
    if (leaveOpen) GetServerProc()->StartTransaction();
    return answer;
  }
  std::vector<int> asked;
  // Starts at -1, which is neither of the two answers expected from IsBulkCopyOpen, so a
  // population that never ran cannot pass for one that saw a closed run.
  int runOpen = -1;
  NRVRC answer = 0;
  bool leaveOpen = false;
};

TEST_F(MetaDataTest, TheReloadRunsThePopulationInsideARun) {
  // The fixture's repository gives way to the recording one. The pointer is cleared so that
  // TearDown does not release the same repository twice.
  zovev_test::ReleaseSeededRepository(repository);
  repository = nullptr;
  Connect(NRV_DBMS_174);
  zovev_test::ScriptSystemTableLoad(*server);
  auto* recording = new RecordingRepository("REPO");
  // The class factory is a static pointer to a fixture member; it is set by hand for this
  // repository and cleared at the end, before the member goes away.
  CFVObject::m_pClassFactory = &factory;

  // Skipped: nothing reloaded, no run, the population asked to skip.
  EXPECT_EQ(recording->ServerLoadSystemObjects(1), 0);
  EXPECT_THAT(server->Log(), IsEmpty());
  EXPECT_THAT(recording->asked, ElementsAre(1));
  EXPECT_EQ(recording->runOpen, 0);

  // Not skipped: the lists come from the server, the population runs in an open run that is
  // closed afterwards, and the work is committed.
  recording->answer = 57;
  // A failing answer together with open work shows two separate rules: the population's code 57 is
  // returned to the caller, and the reload still ends with a commit.
  recording->leaveOpen = true;
  EXPECT_EQ(recording->ServerLoadSystemObjects(0), 57);
  EXPECT_THAT(recording->asked, ElementsAre(1, 0));
  EXPECT_EQ(recording->runOpen, 1);
  EXPECT_EQ(recording->IsBulkCopyOpen(), 0);
  ASSERT_FALSE(server->Summary().empty());
  EXPECT_EQ(server->Summary().back(), "commit");
  EXPECT_NE(recording->GetSystemTable("Class List"), 0);
  bool listsRead = false;
  for (const std::string& line : server->Summary())
    listsRead = listsRead || line == "sql " + zovev_test::SeededListSql("Class List");
  EXPECT_TRUE(listsRead);
  // The static pointer is cleared before the repository is dropped, so it cannot be left pointing
  // at it.
  CFVObject::m_pCurrentRepository = nullptr;
  recording->Drop();
  CFVObject::m_pClassFactory = nullptr;
}

TEST_F(MetaDataTest, ANonzeroArgumentTouchesNothing) {
  Connect(NRV_DBMS_174);
  EXPECT_EQ(repository->ServerPopulateMetaData(1), 0);
  // An empty log means that not even the query for the existing profiles was sent.
  EXPECT_THAT(server->Log(), IsEmpty());
}

}  // namespace
