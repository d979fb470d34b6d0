// The system-table load against a scripted server: from the server, from the cache file while
// the stamps agree, and back to the server for a stale, unstamped or damaged file; the lists
// that must exist; the refreshes; the lists a host hands over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ui.h"
#include "repository/system_list_names.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/repository.h"

using testing::HasSubstr;
using zovev_test::ScriptedServer;
using zovev_test::SeededListSql;

namespace {

// Releases through Drop() instead of delete, so a repository held by a RepositoryPtr ends the way
// the library's objects do. unique_ptr skips the deleter for a null pointer, so no check is needed
// here.
struct Dropper {
  void operator()(CFVObject* object) const { object->Drop(); }
};
using RepositoryPtr = std::unique_ptr<CFVRepository, Dropper>;
RepositoryPtr Make(const char* name) { return RepositoryPtr(new CFVRepository(name)); }

// Gives each test its own cache directory, scripted server, connection and repository. Member
// order matters: connection is built from server.Type(), so server has to be declared before it,
// and on destruction the connection goes before the server it was made for.
class SystemTablesTest : public ::testing::Test {
 protected:
  // The connection comes up first, then the repository is published as the current one through a
  // raw pointer. The fixture keeps ownership, so TearDown has to clear that pointer.
  void SetUp() override {
    CMessage::ClearEventLog();
    ASSERT_EQ(zovev_test::ConnectCurrent(connection), 0);
    repository = Make("REPO");
    CFVObject::m_pCurrentRepository = repository.get();
  }
  // The repository is dropped while the connection and server still exist. The static pointers are
  // then cleared because the objects they were set to die with the fixture, and the next test
  // would otherwise start with dangling ones.
  void TearDown() override {
    repository.reset();
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CMessage::ClearEventLog();
  }
  // Whether the last load read the list from the server.
  bool ReadFromServer(const char* list) const {
    // Compares the whole statement text with what the server recorded. The record grows until
    // ClearLog(), so a test that asks about its second load has to clear it just before that load.
    const std::string sql = SeededListSql(list);
    for (const auto& op : server.OpsOf(ScriptedServer::Op::Sql))
      if (op.name == sql) return true;
    return false;
  }
  // The file is named after the repository, so this matches only a repository made as "REPO", as
  // SetUp does.
  std::string CacheFile() const { return dir.Path() + "/REPO.fst"; }
  static std::string LastMessage() {
    CMessage* m = CMessage::LastEvent();
    return m != nullptr ? m->GetMessageText() : "";
  }

  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  ScriptedServer server;
  CFVServerProc connection{server.Type()};
  RepositoryPtr repository;
};

// The status answers are used up in order, one per load: the first two carry the same January
// stamp, the third a February one. So load one fills the file, load two may use it, and load three
// must reject it.
TEST_F(SystemTablesTest, ServerLoadThenCacheFileThenServerAgainWhenTheStampChanges) {
  zovev_test::ScriptSystemTableLoad(server, "", {});
  server.OnCall("nrv_repository_status").Outputs({"7", "0", "", "tester", "", "0", "2024-01-02 03:04:05"});
  server.OnCall("nrv_repository_status").Outputs({"7", "0", "", "tester", "", "0", "2024-01-02 03:04:05"});
  server.OnCall("nrv_repository_status").Outputs({"7", "0", "", "tester", "", "0", "2024-02-02 03:04:05"});

  // The ids are static and looked up again only while this one is 0. Without the reset, values
  // left by an earlier test could satisfy the id checks below.
  CFVRepository::m_nRepositoryClass = 0;  // as at the first load of the process
  ASSERT_EQ(repository->LoadSystemTables(0), 0) << LastMessage();
  EXPECT_TRUE(ReadFromServer("Class List"));
  EXPECT_TRUE(ReadFromServer("Merge Option List"));
  EXPECT_NE(zovev_test::ReadFile(CacheFile()), "") << "the server load writes the cache file";
  EXPECT_EQ(CFVRepository::m_nRepositoryClass, 1);
  EXPECT_EQ(CFVRepository::m_nDiagramClass, 3);
  EXPECT_EQ(CFVRepository::m_nManyManyRelType, 7);
  EXPECT_EQ(CFVRepository::m_nDbSpaceType, 15);
  EXPECT_EQ(CFVRepository::m_nDoSetProfileAssignment, 10);
  EXPECT_EQ(CFVRepository::m_nIgnore, 3);
  EXPECT_EQ(RtmGetRowCount(repository->GetSystemTable("Class List")), 21u);

  // Same stamp: only the query list, fonts, colours and templates come from the server.
  server.ClearLog();
  ASSERT_EQ(repository->LoadSystemTables(0), 0) << LastMessage();
  EXPECT_FALSE(ReadFromServer("Class List"));
  EXPECT_FALSE(ReadFromServer("Physical Property List"));
  EXPECT_TRUE(ReadFromServer("Font List"));
  EXPECT_TRUE(ReadFromServer("Color List"));
  EXPECT_TRUE(ReadFromServer("Generic Builtin Template List"));
  // The same 21 rows as after the server load, this time out of the file.
  EXPECT_EQ(RtmGetRowCount(repository->GetSystemTable("Class List")), 21u);
  EXPECT_NE(repository->GetFontTable(), 0);

  // The server's stamp changed: the server again.
  server.ClearLog();
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  EXPECT_TRUE(ReadFromServer("Class List"));
}

// The first load succeeds and leaves a usable file on purpose. Only then does the failing status
// call show that an existing file is neither read nor overwritten.
TEST_F(SystemTablesTest, AFailedStatusCallNeverUsesOrWritesTheCacheFile) {
  zovev_test::ScriptSystemTableLoad(server, "", {});
  server.OnCall("nrv_repository_status").Outputs({"7", "0", "", "tester", "", "0", "2024-01-02 03:04:05"});
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  const std::string written = zovev_test::ReadFile(CacheFile());
  ASSERT_NE(written, "");

  server.OnCall("nrv_repository_status").Fail(20001, "NRV020001: no status");
  server.ClearLog();
  // The failed status call costs only the cache: the load itself still returns 0, with the lists
  // from the server.
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  EXPECT_TRUE(ReadFromServer("Class List"));
  EXPECT_EQ(zovev_test::ReadFile(CacheFile()), written) << "the file is not written without a stamp";
}

TEST_F(SystemTablesTest, ADamagedCacheFileIsReadFromTheServerAndWrittenAgain) {
  zovev_test::ScriptSystemTableLoad(server);
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  const std::string good = zovev_test::ReadFile(CacheFile());
  // Keeps the first third of the bytes, so the beginning of the file is intact and the damage is
  // that the rest is cut off.
  ASSERT_TRUE(zovev_test::WriteFile(CacheFile(), good.substr(0, good.size() / 3)));

  server.ClearLog();
  ASSERT_EQ(repository->LoadSystemTables(0), 0) << LastMessage();
  EXPECT_TRUE(ReadFromServer("Class List"));
  EXPECT_EQ(RtmGetRowCount(repository->GetSystemTable("Class List")), 21u);
  EXPECT_EQ(zovev_test::ReadFile(CacheFile()).size(), good.size()) << "written again";

  server.ClearLog();
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  EXPECT_FALSE(ReadFromServer("Class List")) << "and used by the next load";
}

// A file whose stamp and checksums are sound but whose class list has its name column typed as
// a date: the class ids would be looked up in cells that are no texts. It is not used; the lists
// come from the server and the file is written again.
TEST_F(SystemTablesTest, ACacheFileOfAnotherShapeIsReadFromTheServerAndWrittenAgain) {
  zovev_test::ScriptSystemTableLoad(server);
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  const std::string good = zovev_test::ReadFile(CacheFile());
  // 4 + 4 + 2 + 4 = 14 bytes are taken over unchanged from the good file; the tables after them
  // are written anew below.
  const size_t head = 4 + 4 + 2 + std::strlen("REPO");
  {
    std::FILE* file = std::fopen(CacheFile().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(good.data(), 1, head, file), head);
    // The tables have to follow in the file's own order, so that the class list's column type is
    // the one thing that differs.
    for (const char* name : zovev_repository::kSystemListFileOrder) {
      // A copy, so the changes below do not reach the shared seeded list that the later server
      // load is answered from.
      zovev_test::SeededList list = *zovev_test::FindSeededList(name);
      if (list.name == "Class List") {
        list.columns[1].kind = dbi::ColumnKind::Date;
        // The names are texts and cannot stay in a date column, so the cells are emptied first.
        for (auto& row : list.rows) row[1] = std::nullopt;
      }
      RTM_HANDLE table = zovev_test::MakeTable(list);
      if (list.name == "Class List") {
        // One real date goes into row 0. With null cells alone, the column would hold no value of
        // the wrong type.
        NRV_TM when{};
        when.tm_mday = 1;
        RtmSetValue(table, RtmGetRow(table, 0), 1, RTM_VAL(&when));
      }
      EXPECT_EQ(RtmWriteTable(file, table, 0, -1, -1, 0, 0), 1);
      RtmDeleteTable(table);
    }
    // Closing flushes the buffered bytes; the load opens the file by name and must find it
    // complete.
    ASSERT_EQ(std::fclose(file), 0);
  }

  server.ClearLog();
  CFVRepository::m_nRepositoryClass = 0;  // the class ids are taken from this load's lists
  ASSERT_EQ(repository->LoadSystemTables(0), 0) << LastMessage();
  EXPECT_EQ(repository->LoadedFromCache(), 0);
  EXPECT_TRUE(ReadFromServer("Class List"));
  EXPECT_EQ(CFVRepository::m_nRepositoryClass, 1);
  EXPECT_EQ(CFVRepository::m_nDiagramClass, 3);
  // Compares the full contents, not just the size: the rewritten file equals the one from the
  // first load byte for byte.
  EXPECT_EQ(zovev_test::ReadFile(CacheFile()), good) << "written again";

  server.ClearLog();
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  EXPECT_EQ(repository->LoadedFromCache(), 1);
}

TEST_F(SystemTablesTest, TheServerSwitchSkipsTheFileAndInstallingWritesNone) {
  zovev_test::ScriptSystemTableLoad(server);
  CFVObject::SetIsInstalling(1);
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  CFVObject::SetIsInstalling(0);
  EXPECT_EQ(zovev_test::ReadFile(CacheFile()), "");
  // Argument 1 bypasses the file for reading but still writes it. The second such load below
  // therefore has a fresh file at hand and must still go to the server.
  ASSERT_EQ(repository->LoadSystemTables(1), 0);
  ASSERT_NE(zovev_test::ReadFile(CacheFile()), "");
  server.ClearLog();
  ASSERT_EQ(repository->LoadSystemTables(1), 0);
  EXPECT_TRUE(ReadFromServer("Class List"));
}

TEST_F(SystemTablesTest, RequiredAndOptionalLists) {
  // An empty optional list does not fail the load; an empty lock-type list does.
  server.OnSql(SeededListSql("DBMS List")).NoRows();
  server.OnSql(SeededListSql("Lock Type List")).NoRows();
  // Answers to one statement are used in the order they were scripted, so the empty results above
  // have to be set before the seeded ones are added.
  zovev_test::ScriptSystemTableLoad(server);
  EXPECT_EQ(repository->LoadSystemTables(1), 26);
  EXPECT_EQ(LastMessage(), "Error loading Norva system table from Ferrovast");
  // Handle 0 stands for a list that is not there. The load went on past this one and stopped only
  // at the lock types.
  EXPECT_EQ(repository->GetSystemTable("DBMS List"), 0);
  EXPECT_NE(repository->GetSystemTable("Client List"), 0) << "lists read before stay";
  EXPECT_EQ(repository->GetSystemTable("Relationship Type List"), 0) << "later lists are not read";
}

// Runs each case as a failing load followed by a good one on the same connection. The cases hit
// the first list, two in the middle and the last, so both ends of the order are covered.
TEST_F(SystemTablesTest, AListThatFailsEndsTheLoadWithItsCodeAndTheListsBeforeItStay) {
  // The lists of a server load in their order: the fonts and colours, then the others.
  const char* const order[] = {"Font List",      "Color List",         "Class List",
                               "Feature List",   "Trace Event List",   "Action Grouping",
                               "Merge Option List"};
  // Three ways to lose a list: the statement fails on the server, the statement is refused, or the
  // query list has no entry for the name. The first gives code 19, the other two 20.
  enum How { kFails, kRefused, kUnknown };
  struct Case {
    const char* list;
    How how;
    NRVRC code;
    const char* message;  // the last message, "" when not checked
  };
  const Case cases[] = {
      {"Font List", kFails, 19, "no such table"},
      {"Feature List", kRefused, 20, ""},
      {"Trace Event List", kUnknown, 20, "Query 'Trace Event List' unknown"},
      {"Merge Option List", kFails, 19, "no such table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // A server and connection of the case's own, reporting through the library's handlers.
    ScriptedServer server;
    // Hides the fixture's connection inside the loop and becomes the current server for this case.
    // It is destroyed at the end of the iteration.
    CFVServerProc connection{server.Type()};
    ASSERT_EQ(zovev_test::ConnectCurrent(connection, CFVObject::ServerMessageHandler,
                                         CFVObject::ServerErrorHandler),
              0);
    if (c.how == kFails) server.OnSql(SeededListSql(c.list)).Fail(942, "no such table");
    if (c.how == kRefused) server.OnSql(SeededListSql(c.list)).Refuse();
    if (c.how == kUnknown) {
      // A query list without that list.
      std::vector<std::vector<zovev_test::Cell>> rows;
      // Rebuilds the query list with one row left out. The load finds a list's SQL by its name
      // there, so the missing row ends it with the "unknown" message.
      for (const auto& list : zovev_test::SeededLists())
        if (list.name != c.list)
          rows.push_back({list.name, SeededListSql(list.name), std::string(""), std::string("System Queries"),
                          std::string("1"), std::string("0"), std::string("0")});
      server.OnSql("SELECT \"Name\", \"Text\"")
          .Result({{"Name", dbi::ColumnKind::Text}, {"Text", dbi::ColumnKind::Text},
                   {"Description", dbi::ColumnKind::Text}, {"Author", dbi::ColumnKind::Text},
                   {"Is_System", dbi::ColumnKind::Short}, {"Class_Id", dbi::ColumnKind::Short},
                   {"Output_Class_Id", dbi::ColumnKind::Short}},
                  rows);
    }
    // Added after the case's own answer, which is therefore used by the first load; the second
    // load gets the seeded one and succeeds.
    zovev_test::ScriptSystemTableLoad(server);
    // Drops messages from the connect and from earlier cases, so LastMessage() can only report
    // this load.
    CMessage::ClearEventLog();
    EXPECT_EQ(repository->LoadSystemTables(1), c.code);
    if (*c.message != '\0') {
      EXPECT_THAT(LastMessage(), HasSubstr(c.message));
    }
    EXPECT_FALSE(connection.IsQueueing());
    // Finds the failing list's place in the order. For "Feature List" that is index 3: the fonts,
    // colours and classes must have handles, and indexes 3 to 6 must be 0.
    const auto failed = std::find_if(std::begin(order), std::end(order),
                                     [&](const char* name) { return std::strcmp(name, c.list) == 0; });
    // From the second case on, the repository still held a full set from the previous case's good
    // load. Zero handles here thus also show that a load discards the old lists before it reads
    // new ones.
    for (const char* const* list = std::begin(order); list != std::end(order); ++list) {
      if (list < failed) EXPECT_NE(repository->GetSystemTable(*list), 0) << *list << " was read before";
      else EXPECT_EQ(repository->GetSystemTable(*list), 0) << *list << " is not taken";
    }
    // The failure was the statement's alone: the next load reads everything.
    ASSERT_EQ(repository->LoadSystemTables(1), 0) << LastMessage();
    EXPECT_NE(repository->GetSystemTable(c.list), 0);
  }
  // The last case's connection is gone by now, so the current server is set back to the fixture's,
  // which lives until after TearDown.
  CFVObject::m_CurrentServer = &connection;
}

TEST_F(SystemTablesTest, TheQueryListEndsWithTheBuiltInReports) {
  static const CFVObject::RetrieveFunction reports[] = {
      {"Library Tree", "", "Libraries and diagrams", "System Reports", nullptr},
      {"Server Log", "", "Log entries", "System Reports", nullptr},
  };
  CFVObject::m_RetrieveFunctionTable = reports;
  CFVObject::m_nRetrieveFunctionCount = 2;
  zovev_test::ScriptSystemTableLoad(server);
  NRVRC rc = repository->LoadSystemTables(0);
  // The statics are reset before the result is asserted: a failing ASSERT returns at once and
  // would leave the reports registered for the following tests.
  CFVObject::m_RetrieveFunctionTable = nullptr;
  CFVObject::m_nRetrieveFunctionCount = 0;
  ASSERT_EQ(rc, 0);
  RTM_HANDLE list = repository->GetQueryList();
  uint32_t rows = RtmGetRowCount(list);
  // Guards the unsigned rows - 2 below, which would wrap around for a shorter list.
  ASSERT_GE(rows, 2u);
  int name = RtmGetColumnIndex(list, "Name"), text = RtmGetColumnIndex(list, "Text");
  RTM_ROW last = RtmGetRow(list, rows - 1);
  EXPECT_STREQ(RtmGetValue(name, last).pszValue, "Server Log");
  // A built-in report has no SQL, so its Text cell is null and not an empty string.
  EXPECT_TRUE(RtmIsNull(text, last));
  // The reports keep their table order: the first is at rows - 2, the second at rows - 1.
  EXPECT_STREQ(RtmGetValue(name, RtmGetRow(list, rows - 2)).pszValue, "Library Tree");
}

TEST_F(SystemTablesTest, RefreshingOneList) {
  zovev_test::ScriptSystemTableLoad(server);
  ASSERT_EQ(repository->LoadSystemTables(0), 0);
  // Kept for comparison only. The refresh replaces the table, so this handle must not be used to
  // read from afterwards.
  RTM_HANDLE before = repository->GetPropertyTable();
  EXPECT_EQ(repository->RefreshSystemTable("property"), 0);
  EXPECT_NE(repository->GetPropertyTable(), 0);
  EXPECT_NE(repository->GetPropertyTable(), before);
  // Refresh takes a fixed set of names. "Class" is not among them although the class list is
  // loaded, and gives 26, the same code as a missing required list.
  EXPECT_EQ(repository->RefreshSystemTable("Class"), 26);
  EXPECT_EQ(LastMessage(), "Load request for unknown system table 'Class'");
  EXPECT_EQ(repository->RefreshFontTable(), 0);
  EXPECT_NE(repository->GetFontTable(), 0);
  EXPECT_EQ(repository->RefreshColorTable(), 0);
  EXPECT_NE(repository->GetColorTable(), 0);
  repository->DeleteSystemTables();
  EXPECT_EQ(repository->GetQueryList(), 0);
  EXPECT_EQ(repository->GetClassTable(), 0);
  EXPECT_EQ(repository->GetFontTable(), 0);
}

TEST_F(SystemTablesTest, ListsHandedOverByTheHost) {
  // Cleared so that the hand-over finds no current repository and has to install the host itself.
  CFVObject::m_pCurrentRepository = nullptr;
  auto host = Make("HOST");
  zovev_test::LoadSeededSystemTables(*host);
  EXPECT_EQ(CFVObject::m_pCurrentRepository, host.get()) << "no repository was current";
  EXPECT_EQ(CFVRepository::m_nLibraryClass, 2);
  EXPECT_EQ(host->GetPhysicalPropId("Owner", 1), 4) << "the physical-property maps are built";
  // A second hand-over replaces (and frees) the first lists.
  RTM_HANDLE classes = zovev_test::MakeSeededTable("Class List");
  // Only the class list is passed. The 0 in the property list's place clears that list instead of
  // keeping the earlier one. The host owns the handle from here on, so the test does not delete
  // it.
  host->LoadSystemTablesFromResource(static_cast<short>(classes), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(host->GetClassTable(), classes);
  EXPECT_EQ(host->GetPropertyTable(), 0);
  // Lock-type names are matched without regard to case, and setting a known name again overwrites
  // its id, here 9 with 10.
  host->SetLockTypeId("Custom", 9);
  EXPECT_EQ(host->GetLockTypeId("custom"), 9);
  host->SetLockTypeId("Custom", 10);
  EXPECT_EQ(host->GetLockTypeId("Custom"), 10);
  // Moves the current pointer off the host before the host is dropped at the end of this scope.
  CFVObject::m_pCurrentRepository = repository.get();
}

// The action and merge-option ids come with their lists: a host's hand-over of lists (which
// brings neither) caches the class ids and leaves these 0, and the load from the server after it,
// and each load from the cache file, fills them although the class ids are cached already.
TEST_F(SystemTablesTest, ActionIdsAfterAResourceLoadThenAServerLoadThenTheCacheFile) {
  using R = CFVRepository;
  // Same order as the seeded values below: ten action ids running 1 to 10, then link, rename and
  // ignore, which count from 1 again because they come from the other list.
  uint16_t* const ids[] = {&R::m_nDoNothing, &R::m_nDoCreate, &R::m_nDoDelete, &R::m_nDoAddMember,
                           &R::m_nDoRemoveMember, &R::m_nDoSetProperty, &R::m_nDoSetPhysicalProp, &R::m_nDoSetFeature,
                           &R::m_nDoSetPermission, &R::m_nDoSetProfileAssignment, &R::m_nLink, &R::m_nRename,
                           &R::m_nIgnore};
  const std::vector<uint16_t> seeded = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3};
  auto current = [&] {
    std::vector<uint16_t> out;
    for (uint16_t* id : ids) out.push_back(*id);
    return out;
  };
  // These are statics shared by the whole process, so values from earlier tests are wiped before
  // the hand-over is checked for leaving them 0.
  for (uint16_t* id : ids) *id = 0;
  R::m_nRepositoryClass = 0;
  R::m_nLibraryClass = 0;
  {
    auto host = Make("HOST");
    zovev_test::LoadSeededSystemTables(*host);
    // The host goes away at the closing brace, so the fixture's repository has to be current
    // before that.
    CFVObject::m_pCurrentRepository = repository.get();
  }
  EXPECT_EQ(R::m_nLibraryClass, 2) << "the hand-over caches the class ids";
  EXPECT_EQ(current(), std::vector<uint16_t>(seeded.size(), 0));

  zovev_test::ScriptSystemTableLoad(server);
  ASSERT_EQ(repository->LoadSystemTables(0), 0) << LastMessage();
  ASSERT_TRUE(ReadFromServer("Action List"));
  EXPECT_EQ(current(), seeded);

  // Only the action and merge-option ids are wiped. The class ids stay cached, which shows that
  // the cache-file load fills these without depending on a fresh class lookup.
  for (uint16_t* id : ids) *id = 0;
  server.ClearLog();
  ASSERT_EQ(repository->LoadSystemTables(0), 0) << LastMessage();
  ASSERT_FALSE(ReadFromServer("Action List")) << "the second load reads the cache file";
  EXPECT_EQ(current(), seeded);
}

}  // namespace
