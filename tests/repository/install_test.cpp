// Installing, upgrading and removing a repository over the scripted connection: which files run
// in which order with which arguments on each DBMS type, the status texts between them, the
// index tablespace the server gives, and the failures that stop or do not stop each operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/query_file.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using zovev_test::ScriptedServer;

namespace {

std::vector<std::string>* g_events = nullptr;
ScriptedServer* g_server = nullptr;
size_t g_seen = 0;

// What the server was asked since the last event: the batch files sent, the queries written, the
// numbered commands that make the schema current or read the tablespace, and the user calls.
void TakeServerSteps() {
  const std::vector<std::string> lines = g_server->Summary();
  for (; g_seen < lines.size(); ++g_seen) {
    const std::string& line = lines[g_seen];
    if (line.rfind("sql file ", 0) == 0)
      g_events->push_back(line.substr(4, line.find('\n') - 4));
    else if (line.rfind("call nrv_query_delete(", 0) == 0)
      g_events->push_back("queries " + line.substr(22, line.size() - 23));
    else if (line.rfind("cmd 12", 0) == 0 || line.rfind("cmd 15", 0) == 0 ||
             line.rfind("call nrv_user_create", 0) == 0)
      g_events->push_back(line);
  }
}

void RecordStatus(const char* text) {
  if (g_events == nullptr) return;
  TakeServerSteps();
  if (std::string(text).rfind("status ", 0) == 0) g_events->push_back(text);
}

// A repository whose population records that it ran.
class RecordingRepository : public CFVRepository {
 public:
  using CFVRepository::CFVRepository;
  NRVRC ServerPopulateMetaData(int skip) override {
    TakeServerSteps();
    g_events->push_back("populate " + std::to_string(skip));
    return 0;
  }
};

class InstallTest : public ::testing::Test {
 public:
  void SetUp() override {
    CMessage::ClearEventLog();
    folder = norvaDir.Path() + "/queries";
    std::filesystem::create_directories(folder);
    CQueryFile::SetAppInstance(folder.c_str());
    savedHook = CFVObject::m_DisplayStatus;
    CFVObject::m_DisplayStatus = &RecordStatus;
    const char* master = CFVObject::GetQEXMasterDB();
    savedMaster = master != nullptr ? master : "";
    CFVObject::SetQEXMasterDB("master");
    platform::StringTable strings;
    for (int n : {24017, 24018, 24019, 24020, 24021, 24025, 24027}) strings[n] = "status " + std::to_string(n) + " %s";
    platform::SetHostStringTable(strings);
    CFVObject::m_pClassFactory = &factory;
    savedServer = CFVObject::m_CurrentServer;
    g_events = &events;
  }
  void TearDown() override {
    g_events = nullptr;
    g_server = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    platform::SetHostStringTable({});
    CFVObject::SetQEXMasterDB(savedMaster.c_str());
    CFVObject::m_DisplayStatus = savedHook;
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CQueryFile::SetAppInstance(nullptr);
    CMessage::ClearEventLog();
    CFVObject::m_CurrentServer = savedServer;
    connection.reset();
    server.reset();
  }
  // A scripted server of the type that answers what the operations ask: the administration
  // objects are installed, each query file's class list, the user's status and every
  // system-table load.
  void Connect(int32_t dbms) {
    zovev_test::ConnectScripted(server, connection, dbms);
    g_server = server.get();
    g_seen = 0;
    events.clear();
    server->OnCommand(2).Rows({{"1"}}).Repeat();
    server->OnSql(ExtGetAppServerCommand(server->Type(), 8))
        .Result({{"Class_Name", dbi::ColumnKind::Text}, {"Class_Id", dbi::ColumnKind::Integer}}, {{"Entity", "4"}})
        .Repeat();
    server->OnCall("nrv_repository_status")
        .Outputs({"0", "16384", "installer", "installer", "2024-01-01 00:00:00", "0", "2024-01-02 03:04:05"});
    zovev_test::ScriptSystemTableLoad(*server);
  }
  // A batch file that shows its name and takes exactly arguments texts.
  void Batch(const std::string& name, int arguments) {
    std::string text = "file " + name;
    for (int i = 1; i <= arguments; ++i) text += " %" + std::to_string(i);
    ASSERT_TRUE(zovev_test::WriteFile(folder + "/" + name + ".scr", text + "\n"));
  }
  void Queries(const std::string& name) {
    ASSERT_TRUE(zovev_test::WriteFile(folder + "/" + name + ".scr", "[||Q_" + name + "|d|]SELECT 1\n"));
  }
  void Remove(const std::string& name) { std::filesystem::remove(folder + "/" + name + ".scr"); }
  // The install's files with the argument counts of the type.
  void InstallFiles(int32_t dbms) {
    const bool own = dbms == NRV_DBMS_174;
    Batch("norvarp", 4);
    Batch("norvadb", 3);
    Batch("norvatbl", 0);
    Batch("norvasp1", own ? 1 : 4);
    Batch("norvasp", 1);
    Queries("norvaqr1");
    Queries("norvaqry");
  }
  std::vector<std::string> Events() {
    TakeServerSteps();
    return events;
  }

  zovev_test::ScopedNorvaDir norvaDir;
  std::string folder;
  std::string savedMaster;
  void (*savedHook)(const char*) = nullptr;
  platform::RecordingUi ui;
  CFVClassFactory factory;
  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<CFVServerProc> connection;
  std::vector<std::string> events;
  CFVServerProc* savedServer = nullptr;
};

TEST_F(InstallTest, TheInstallRunsItsFilesInOrderOnEachType) {
  struct Case {
    int32_t dbms;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> tail = {"status 24021 REPO", "queries Q_norvaqr1", "queries Q_norvaqry",
                                         "call nrv_user_create(0, 16384, installer, out:0, out:0)", "populate 0"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {NRV_DBMS_172,
       with({"status 24017 REPO", "file norvarp REPO master 210 PUBLIC", "cmd 12 REPO", "status 24018 REPO",
             "file norvadb REPO ts1 PUBLIC", "status 24019 REPO", "file norvatbl", "status 24020 REPO",
             "file norvasp1 master nrv_Object @@fetch_status deallocate", "file norvasp master"})},
      {NRV_DBMS_173,
       with({"status 24017 REPO", "file norvarp REPO master 210 PUBLIC", "cmd 12 REPO", "status 24018 REPO",
             "file norvadb REPO ts1 PUBLIC", "status 24019 REPO", "file norvatbl", "status 24020 REPO",
             "file norvasp1 master o1 @@sqlstatus deallocate cursor", "file norvasp master"})},
      // The index tablespace is the name's second part: the server is not asked.
      {NRV_DBMS_174,
       with({"status 24017 REPO", "file norvarp REPO master 210 PUBLIC", "cmd 12 REPO", "status 24018 REPO",
             "file norvadb REPO ts1 PUBLIC", "status 24019 REPO", "file norvatbl", "status 24020 REPO",
             "file norvasp1 PUBLIC", "file norvasp PUBLIC"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbms);
    Connect(c.dbms);
    InstallFiles(c.dbms);
    RecordingRepository repository("REPO;ts1");
    EXPECT_EQ(repository.ServerCreate(), 0);
    EXPECT_THAT(Events(), ElementsAreArray(c.expected));
    CFVObject::m_pCurrentRepository = nullptr;
  }
}

TEST_F(InstallTest, WhatStopsAnInstallAndWhatDoesNot) {
  struct Case {
    const char* label;
    std::function<void(InstallTest&)> change;
    NRVRC expected;
    std::vector<std::string> from;  // the events after "status 24020 REPO"
  };
  const Case cases[] = {
      {"no staging file", [](InstallTest& t) { t.Remove("norvasp1"); }, 0,
       {"file norvasp PUBLIC", "status 24021 REPO", "queries Q_norvaqr1", "queries Q_norvaqry",
        "call nrv_user_create(0, 16384, installer, out:0, out:0)", "populate 0"}},
      {"no first query file", [](InstallTest& t) { t.Remove("norvaqr1"); }, 0,
       {"file norvasp1 PUBLIC", "file norvasp PUBLIC", "status 24021 REPO", "queries Q_norvaqry",
        "call nrv_user_create(0, 16384, installer, out:0, out:0)", "populate 0"}},
      {"staging file refused",
       [](InstallTest& t) { t.server->OnSql("file norvasp1").Fail(20008, "NRV20008: refused"); }, 19,
       {"file norvasp1 PUBLIC"}},
      {"no stored procedures", [](InstallTest& t) { t.Remove("norvasp"); }, 75, {"file norvasp1 PUBLIC"}},
      {"no second query file", [](InstallTest& t) { t.Remove("norvaqry"); }, 75,
       {"file norvasp1 PUBLIC", "file norvasp PUBLIC", "status 24021 REPO", "queries Q_norvaqr1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Connect(NRV_DBMS_174);
    InstallFiles(NRV_DBMS_174);
    c.change(*this);
    RecordingRepository repository("REPO;ts1");
    EXPECT_EQ(repository.ServerCreate(), c.expected);
    std::vector<std::string> all = Events();
    auto at = std::find(all.begin(), all.end(), "status 24020 REPO");
    ASSERT_NE(at, all.end());
    EXPECT_THAT(std::vector<std::string>(at + 1, all.end()), ElementsAreArray(c.from));
    CFVObject::m_pCurrentRepository = nullptr;
  }
}

TEST_F(InstallTest, ASchemaThatCannotBeMadeCurrentStopsTheInstall) {
  Connect(NRV_DBMS_174);
  InstallFiles(NRV_DBMS_174);
  server->OnCommand(12).Fail(30006, "no such schema");
  RecordingRepository repository("REPO");
  EXPECT_EQ(repository.ServerCreate(), 8);
  EXPECT_THAT(Events(), ElementsAre("status 24017 REPO", "file norvarp REPO master 210 PUBLIC", "cmd 12 REPO"));
}

// The master name goes into SQL text: one that is not a plain identifier stops the install before
// anything reaches the server.
TEST_F(InstallTest, AMasterNameThatIsNotPlainIsRefusedBeforeAnythingIsSent) {
  for (const char* master : {"m' OR '1'='1", "m\".\"x", "1master", "a b"}) {
    SCOPED_TRACE(master);
    Connect(NRV_DBMS_174);
    InstallFiles(NRV_DBMS_174);
    CFVObject::SetQEXMasterDB(master);
    const size_t before = server->Summary().size();
    CMessage::ClearEventLog();
    EXPECT_EQ(CFVRepository::InstallRepositoryFromFiles("REPO", "", "PUBLIC"), NRVRC_BAD_VALUE);
    EXPECT_EQ(server->Summary().size(), before);
    ASSERT_NE(CMessage::LastEvent(), nullptr);
    EXPECT_EQ(std::string(CMessage::LastEvent()->GetMessageText()),
              "Master name '" + std::string(master) + "' is not a plain name");
    EXPECT_EQ(CMessage::LastEvent()->GetSeverity(), 16);
  }
}

TEST_F(InstallTest, TheUpgradeRunsItsFilesOnEachType) {
  struct Case {
    int32_t dbms;
    const char* name;
    std::vector<std::vector<dbi::Cell>> tablespaces;  // what command 15 answers (174)
    std::vector<std::string> expected;
  };
  const std::vector<std::string> tail = {"queries Q_norvaqr1", "queries Q_norvaqry",
                                         "call nrv_user_create(0, 16384, installer, out:0, out:0)", "populate 0"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {NRV_DBMS_172, "REPO", {},
       with({"cmd 12 REPO", "file norvaupd master REPO 210",
             "file norvasp1 master nrv_Object @@fetch_status deallocate", "file norvasp master"})},
      {NRV_DBMS_173, "REPO", {},
       with({"cmd 12 REPO", "file norvaupd master REPO 210", "file norvasp1 master o1 @@sqlstatus deallocate cursor",
             "file norvasp master"})},
      // The server's last row wins over the name's tablespace.
      {NRV_DBMS_174, "REPO;given", {{"ts_a"}, {"ts_b"}},
       with({"cmd 12 REPO", "cmd 15", "file norvaupd PUBLIC REPO ts_b 210", "file norvasp1 PUBLIC",
             "file norvasp PUBLIC"})},
      // No row keeps the name's tablespace; none at all becomes the repository's name.
      {NRV_DBMS_174, "REPO;given", {},
       with({"cmd 12 REPO", "cmd 15", "file norvaupd PUBLIC REPO given 210", "file norvasp1 PUBLIC",
             "file norvasp PUBLIC"})},
      {NRV_DBMS_174, "REPO", {},
       with({"cmd 12 REPO", "cmd 15", "file norvaupd PUBLIC REPO REPO 210", "file norvasp1 PUBLIC",
             "file norvasp PUBLIC"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dbms) + " " + c.name);
    Connect(c.dbms);
    const bool own = c.dbms == NRV_DBMS_174;
    Batch("norvaupd", own ? 4 : 3);
    Batch("norvasp1", own ? 1 : 4);
    Batch("norvasp", 1);
    Queries("norvaqr1");
    Queries("norvaqry");
    if (own) server->OnCommand(15).Result({{"Tablespace", dbi::ColumnKind::Text}}, c.tablespaces);
    RecordingRepository repository(c.name);
    EXPECT_EQ(repository.ServerUpdate(), 0);
    EXPECT_THAT(Events(), ElementsAreArray(c.expected));
    CFVObject::m_pCurrentRepository = nullptr;
  }

  // A missing query file stops an upgrade.
  Connect(NRV_DBMS_174);
  Remove("norvaqr1");
  server->OnCommand(15).Result({{"Tablespace", dbi::ColumnKind::Text}}, {});
  RecordingRepository repository("REPO");
  EXPECT_EQ(repository.ServerUpdate(), 75);
  EXPECT_THAT(Events(), ElementsAre("cmd 12 REPO", "cmd 15", "file norvaupd PUBLIC REPO REPO 210",
                                    "file norvasp1 PUBLIC", "file norvasp PUBLIC"));
}

TEST_F(InstallTest, TheRemovalOnEachType) {
  struct Case {
    int32_t dbms;
    bool dropRefused;
    NRVRC expected;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {NRV_DBMS_174, false, 0, {"status 24027 REPO", "file norvadr REPO master"}},
      {NRV_DBMS_174, true, 19, {"status 24027 REPO", "file norvadr REPO master"}},
      // A refused drop does not stop the master's part, whose result is the removal's.
      {NRV_DBMS_172, true, 0,
       {"status 24027 REPO", "file norvadr REPO master", "status 24025 REPO", "file norvard master REPO"}},
      {NRV_DBMS_173, false, 0,
       {"status 24027 REPO", "file norvadr REPO master", "status 24025 REPO", "file norvard master REPO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbms);
    Connect(c.dbms);
    Batch("norvadr", 2);
    Batch("norvard", 2);
    if (c.dropRefused) server->OnSql("file norvadr").Fail(20007, "NRV20007: refused");
    if (c.dbms == NRV_DBMS_174) server->OnCommand(13).Rows({{"REPO"}});
    RecordingRepository repository("REPO");
    EXPECT_EQ(repository.ServerDelete(), c.expected);
    EXPECT_THAT(Events(), ElementsAreArray(c.events));
    EXPECT_STREQ(repository.GetSchemaName(), "REPO");
  }
}

}  // namespace

namespace {

// The batches of a batch file: the texts between its "GO" lines, without surrounding line ends.
std::vector<std::string> Batches(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find("\nGO\n", from);
    if (end == std::string::npos) end = text.size();
    std::string batch = text.substr(from, end - from);
    while (!batch.empty() && batch.front() == '\n') batch.erase(batch.begin());
    if (!batch.empty()) out.push_back(batch);
    from = end + 4;
  }
  return out;
}

// The upgrade holds what the install makes: every table, column, index, function and trigger
// statement of the tables' file as it stands, and each seed's rows as an insert of the missing
// ones; it empties no table. (tools/upgrade-file writes it again after the install changed.)
TEST(UpgradeFile, HoldsEveryStatementOfTheInstall) {
  const std::string tables = zovev_test::ReadFile(zovev_test::SourceDir() + "/server/norvatbl.pgs");
  const std::string upgrade = zovev_test::ReadFile(zovev_test::SourceDir() + "/server/norvaupd.pgs");
  ASSERT_FALSE(tables.empty());
  ASSERT_FALSE(upgrade.empty());
  const std::vector<std::string> batches = Batches(tables);
  ASSERT_GT(batches.size(), 50u);
  // The first batch checks that the schema is being installed; the upgrade checks its own.
  for (size_t i = 1; i < batches.size(); ++i) {
    std::string batch = batches[i];
    // A seed empties its table and fills it again: its rows, after the emptying line.
    const size_t seed = batch.find("DELETE FROM \"nrv_");
    if (seed != std::string::npos && (seed == 0 || batch[seed - 1] == '\n')) {
      batch = batch.substr(batch.find('\n', seed) + 1);
      // Fonts and colours take new ids and are added by name instead.
      if (batch.find("nextval(") != std::string::npos) continue;
      batch += "\nON CONFLICT DO NOTHING";
    }
    EXPECT_NE(upgrade.find(batch), std::string::npos) << "not in norvaupd.pgs:\n" << batch.substr(0, 400);
  }
  for (const std::string& batch : Batches(upgrade)) EXPECT_NE(batch.compare(0, 12, "DELETE FROM "), 0) << batch;
}

}  // namespace
