// Query files: sections into the query table through the delete-and-write of each query, the
// syntax errors, the file choice, and the query-row writer inside and outside a bulk-copy run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/query_file.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zovev_test::ScriptedServer;

namespace {

// Runs query files through ServerLoadQueries against a scripted server and compares what the
// server logged. A test writes a file into the folder, scripts the class list for the coming load,
// calls the repository and then reads the log, the last message and the recorded boxes. The log,
// the events and the boxes pile up over several loads in one test, so they are cleared wherever a
// load is to be judged alone. The class list has to be scripted again for each load that gets far
// enough to ask for it.
class QueryLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    folder = norvaDir.Path() + "/queries";
    std::filesystem::create_directories(folder);
    // Registers the test folder as the query folder, so that a bare name such as "norvaqry" is
    // looked up there.
    CQueryFile::SetAppInstance(folder.c_str());
    ASSERT_EQ(zovev_test::ConnectCurrent(connection), 0);
    // Drops what connecting has logged, so the expectations see the load alone.
    server.ClearLog();
  }
  void TearDown() override {
    // These pointers are static while the connection is a member that dies with the fixture, so
    // they are reset before it goes.
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CQueryFile::SetAppInstance(nullptr);
    CMessage::ClearEventLog();
  }

  // The class list answers the next load.
  void ScriptClassList() {
    // The text is fetched for the server's own type, so the scripted answer is keyed to the
    // command of that type and not to a copy of the SQL kept here.
    const char* sql = ExtGetAppServerCommand(server.Type(), 8);
    ASSERT_NE(sql, nullptr);
    // These two names are the classes a section header can use in these tests: "Entity" ends up as
    // 4 and "Attribute" as 5 in the stored row, and a name outside the list, such as "Nothing", is
    // a syntax error.
    server.OnSql(sql).Result({{"Class_Name", dbi::ColumnKind::Text},
                              {"Class_Id", dbi::ColumnKind::Integer}},
                             {{"Entity", "4"}, {"Attribute", "5"}});
  }
  void Write(const std::string& file, const std::string& content) {
    ASSERT_TRUE(zovev_test::WriteFile(folder + "/" + file, content));
  }
  // The bulk-copy rows and the deletes, in order (the staging calls around each row left out).
  std::vector<std::string> Stores() const {
    std::vector<std::string> out;
    // rfind with position 0 tests for a prefix. Lines for the class list, for opening and closing
    // a copy and for transactions match neither prefix and drop out as well.
    for (const std::string& line : server.Summary())
      if ((line.rfind("bulk-row", 0) == 0 || line.rfind("call", 0) == 0) && line.rfind("call nrv_stage_", 0) != 0)
        out.push_back(line);
    return out;
  }
  static std::string LastMessage() {
    // Without an event the result is an empty string, so a missing message fails the comparison
    // and no null pointer is followed.
    CMessage* m = CMessage::LastEvent();
    return m != nullptr ? m->GetMessageText() : "";
  }

  zovev_test::ScopedNorvaDir norvaDir;
  std::string folder;
  platform::RecordingUi ui;
  // Members are built in the order of declaration, and the connection takes its type from the
  // server, so the server has to stay above it.
  ScriptedServer server;
  CFVServerProc connection{server.Type()};
  CFVRepository repository{"REPO"};
};

TEST_F(QueryLoaderTest, LoadsEverySectionOfTheFile) {
  // A header reads class, output class, name, description, author. An empty class gives 0, and
  // everything after the fourth bar belongs to the author, so the last section keeps "Some
  // One|with|bars". A carriage return turns into a space. The text of the second query begins with
  // the line break after its header and stops at the "[" in its comment, so "more" is not stored
  // either.
  Write("norvaqry.scr",
        "Lines before the first section are ignored\n"
        "[||Plain Query|No classes|]SELECT 1\r\n"
        "  FROM t\r\n"
        "  [Entity|Attribute|Entity Query|Entities|System Queries]\n"
        "SELECT 2 -- a [ ends the text\n"
        "more\n"
        "[Entity||Last|d|Some One|with|bars]SELECT 3");
  ScriptClassList();
  ASSERT_EQ(repository.ServerLoadQueries("norvaqry"), 0);
  EXPECT_THAT(Stores(),
              ElementsAre("call nrv_query_delete(Plain Query)",
                          "bulk-row pg_temp.nrv_Query_Stage: Plain Query|SELECT 1 \n  FROM t \n|No classes|0|0|0|",
                          "call nrv_query_delete(Entity Query)",
                          "bulk-row pg_temp.nrv_Query_Stage: Entity Query|\nSELECT 2 -- a |Entities|4|5|1|System Queries",
                          "call nrv_query_delete(Last)",
                          "bulk-row pg_temp.nrv_Query_Stage: Last|SELECT 3|d|4|0|0|Some One|with|bars"));
  // Each row is its own bulk copy into the connection's staging table of the query table, which
  // the server then checks and moves.
  std::vector<std::string> first = server.Summary();
  first.erase(first.begin());  // the class list
  // Six steps make up one stored query: delete, open the stage, start the copy, send the row,
  // close the copy, move. The minimum keeps resize from padding a shorter log with empty strings.
  first.resize(std::min<size_t>(first.size(), 6));
  EXPECT_THAT(first, ElementsAre("call nrv_query_delete(Plain Query)", "call nrv_stage_open(nrv_Query)",
                                 "bulk-init pg_temp.nrv_Query_Stage",
                                 "bulk-row pg_temp.nrv_Query_Stage: Plain Query|SELECT 1 \n  FROM t \n|No classes|0|0|0|",
                                 "bulk-done pg_temp.nrv_Query_Stage", "call nrv_stage_move(nrv_Query)"));
  const auto inits = server.OpsOf(ScriptedServer::Op::BulkInit);
  ASSERT_EQ(inits.size(), 3u);
  EXPECT_EQ(inits[0].name, "pg_temp.nrv_Query_Stage");
  EXPECT_EQ(server.OpsOf(ScriptedServer::Op::BulkDone).size(), 3u);
  const auto rows = server.OpsOf(ScriptedServer::Op::BulkRow);
  std::vector<std::string> columns;
  // The numbers run from 1 in the order in which the fields appear in the logged row, with the
  // class ids after the description and the author last.
  for (const auto& c : rows[0].columns) columns.push_back(c.name + "=" + std::to_string(c.number));
  EXPECT_THAT(columns, ElementsAre("Name=1", "Text=2", "Description=3", "Class_Id=4",
                                   "Output_Class_Id=5", "Is_System=6", "Author=7"));
}

TEST_F(QueryLoaderTest, SyntaxErrorsStopLoadingAndKeepEarlierQueries) {
  // Each bad header is placed between a good section and a later one. The good one must be stored
  // and the later one must not, which shows that loading stops at the error without undoing what
  // came before.
  struct Case {
    const char* header;
    const char* why;
  } cases[] = {
      {"[||Bad|only three bars]", "three bars"},
      {"[||Bad|d|a", "no closing bracket"},
      {"[||Bad|d|a\n]", "bracket on the next line"},
      {"[|||d|a]", "empty name"},
      {"[Nothing||Bad|d|a]", "unknown class"},
      {"[|Nothing|Bad|d|a]", "unknown output class"},
  };
  for (const Case& c : cases) {
    server.ClearLog();
    CMessage::ClearEventLog();
    ui.boxes.clear();
    Write("bad.scr", std::string("[||Good|d|a]SELECT 1\n") + c.header + "\nSELECT 2\n[||Later|d|a]x\n");
    ScriptClassList();
    EXPECT_EQ(repository.ServerLoadQueries("bad"), 43) << c.why;
    EXPECT_THAT(Stores(), ElementsAre("call nrv_query_delete(Good)",
                                      "bulk-row pg_temp.nrv_Query_Stage: Good|SELECT 1\n|d|0|0|0|a"))
        << c.why;
    const std::string lines = std::string(c.why) == "bracket on the next line" ? "5" : "4";
    EXPECT_EQ(LastMessage(), "Error loading queries into repository REPO: syntax error in query file '" +
                                 folder + "/bad.scr' at line " + lines)
        << c.why;
    EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), 43);
    // One box per load: the error is shown once even though an earlier section succeeded.
    EXPECT_EQ(ui.boxes.size(), 1u);
  }
}

TEST_F(QueryLoaderTest, FileChoiceAndEmptyFiles) {
  // The batch extension's variant wins over ".SQL".
  Write("both.scr", "[||From Scr|d|a]x");
  Write("both.SQL", "[||From Sql|d|a]x");
  // With no .scr file of this name the .SQL file is taken.
  Write("sqlonly.SQL", "[||Only Sql|d|a]x");
  Write("empty.scr", "");
  Write("nosection.scr", "no section here\nat all\n");
  ScriptClassList();
  EXPECT_EQ(repository.ServerLoadQueries("both"), 0);
  ScriptClassList();
  EXPECT_EQ(repository.ServerLoadQueries("sqlonly"), 0);
  // The log is not cleared between the two loads, so the stores of both appear here in order.
  EXPECT_THAT(Stores(), ElementsAre("call nrv_query_delete(From Scr)", "bulk-row pg_temp.nrv_Query_Stage: From Scr|x|d|0|0|0|a",
                                    "call nrv_query_delete(Only Sql)", "bulk-row pg_temp.nrv_Query_Stage: Only Sql|x|d|0|0|0|a"));
  server.ClearLog();
  ScriptClassList();
  // A file without any section is a success that stores nothing. The class list is scripted all
  // the same, since these loads may ask for it.
  EXPECT_EQ(repository.ServerLoadQueries("empty"), 0);
  ScriptClassList();
  EXPECT_EQ(repository.ServerLoadQueries("nosection"), 0);
  EXPECT_THAT(Stores(), IsEmpty());
  // Neither variant: 75, and nothing asked of the server.
  server.ClearLog();
  EXPECT_EQ(repository.ServerLoadQueries("missing"), 75);
  EXPECT_THAT(server.Summary(), IsEmpty());
}

TEST_F(QueryLoaderTest, UnreadableFileIsAFailure) {
  // A directory with the right name is found but cannot be read as a file. The load gives the same
  // 75 as for a missing name, and the message carries the full path.
  std::filesystem::create_directories(folder + "/dir.scr");
  EXPECT_EQ(repository.ServerLoadQueries("dir"), 75);
  EXPECT_EQ(LastMessage(), "Error reading SQL batch file " + folder + "/dir.scr");
}

TEST_F(QueryLoaderTest, FailedDeleteOrClassListEndsLoading) {
  Write("two.scr", "[||One|d|a]x\n[||Two|d|a]y\n");
  ScriptClassList();
  // The class list succeeds and the first delete is refused, which gives 19. No row is sent for
  // One, and Two is not reached.
  server.OnCall("nrv_query_delete").Fail(20001, "NRV020001: refused");
  EXPECT_EQ(repository.ServerLoadQueries("two"), 19);
  EXPECT_THAT(Stores(), ElementsAre("call nrv_query_delete(One)"));

  server.ClearLog();
  // Here the class list itself is refused. The load ends with 20 before the first delete, so the
  // stored queries stay as they were.
  server.OnSql(ExtGetAppServerCommand(server.Type(), 8)).Refuse();
  EXPECT_EQ(repository.ServerLoadQueries("two"), 20);
  EXPECT_THAT(Stores(), IsEmpty());
}

TEST_F(QueryLoaderTest, WriterUsesTheOpenBulkCopyRun) {
  // The run is opened on nrv_Query itself, not on the staging table, and the flag set next tells
  // the repository about it. The writer then sends rows only: opening, closing and moving are left
  // to whoever owns the run.
  ASSERT_EQ(connection.BulkCopyInit("nrv_Query"), 0);
  repository.SetBulkCopyOpen(1);
  server.ClearLog();
  // The author "System Queries" is what sets the Is_System field to 1; the second row has an empty
  // author and gets 0.
  ASSERT_EQ(repository.ServerWriteQuery("Q1", "SELECT 1", "d", "System Queries", 4, 5), 0);
  ASSERT_EQ(repository.ServerWriteQuery("Q2", "SELECT 2", "", "", 0, 0), 0);
  EXPECT_THAT(server.Summary(), ElementsAre("bulk-row nrv_Query: Q1|SELECT 1|d|4|5|1|System Queries",
                                            "bulk-row nrv_Query: Q2|SELECT 2||0|0|0|"));
  // The flag is taken back before the run is closed, so the repository does not count on a run
  // that is gone.
  repository.SetBulkCopyOpen(0);
  connection.BulkCopyDone();
}

TEST_F(QueryLoaderTest, ANulIsRefusedInTheFileAndInTheRow) {
  // In a file: refused whole, naming the file and line; nothing is deleted or written.
  ScriptClassList();
  Write("nul.scr", "[||One|d|a]SELECT 1\n[||Two|d|a]SELECT 2\nWHERE x = 'a" + std::string(1, '\0') +
                       "'\n");
  EXPECT_EQ(repository.ServerLoadQueries("nul"), 75);
  EXPECT_THAT(Stores(), IsEmpty());
  EXPECT_EQ(LastMessage(), "File " + folder + "/nul.scr holds a NUL character on line 3");

  // In a row given by a caller: refused before the stored query is deleted.
  server.ClearLog();
  const std::string cut = std::string("SELECT 1") + '\0' + " WHERE false";
  EXPECT_EQ(repository.QueryUpdate("Q", cut, "d", "a", 0, 0), 43);
  // The explicit length keeps the characters after the NUL. Here it is the description that holds
  // it, and the row is refused with the same message as for the query text.
  EXPECT_EQ(repository.ServerWriteQuery("Q", "t", std::string("d\0x", 3), "a", 0, 0), 43);
  EXPECT_THAT(server.Summary(), IsEmpty());
  EXPECT_EQ(LastMessage(), "Error loading query 'Q' into repository REPO: its text holds a NUL character");
}

// Covers the steps of a single row written outside a bulk-copy run. Whichever step fails, the
// caller gets 43, and the message tells whether the copy could not be started or the row did not
// arrive.
TEST_F(QueryLoaderTest, WriterFailuresGive43) {
  struct Case {
    ScriptedServer::Op::Kind failing;
    std::string message;
    std::vector<std::string> steps;
  } cases[] = {
      {ScriptedServer::Op::BulkInit, "Error initializing bulk-copy for loading queries into repository REPO",
       {"call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage"}},
      {ScriptedServer::Op::BulkRow, "Error sending row during bulk-load of queries in repository REPO",
       {"call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage",
        "bulk-row pg_temp.nrv_Query_Stage: Q|t|d|0|0|0|a", "bulk-done pg_temp.nrv_Query_Stage"}},
  };
  // A refused row still has its copy closed with bulk-done but is not moved; after a refused start
  // there is nothing to close.
  for (const Case& c : cases) {
    server.ClearLog();
    server.FailNext(c.failing);
    EXPECT_EQ(repository.ServerWriteQuery("Q", "t", "d", "a", 0, 0), 43);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), 43);
    EXPECT_EQ(server.Summary(), c.steps);
  }
  // A copy that closes without the row counts as not sent.
  server.ClearLog();
  // The close reports 0 rows although one was sent without an error, so the count has to be
  // checked as well as the return code of the send.
  server.QueueBulkCount(0);
  EXPECT_EQ(repository.ServerWriteQuery("Q", "t", "d", "a", 0, 0), 43);
  EXPECT_EQ(LastMessage(), "Error sending row during bulk-load of queries in repository REPO");
  // A staging table the server does not open, or whose rows it does not take, is no success.
  server.ClearLog();
  server.OnCall("nrv_stage_move").Fail(20008, "NRV020008: Each staged query needs a name of its own");
  EXPECT_EQ(repository.ServerWriteQuery("Q", "t", "d", "a", 0, 0), 43);
  EXPECT_EQ(LastMessage(), "Error sending row during bulk-load of queries in repository REPO");
  // The move being the last step shows that the row was sent and the copy closed before the server
  // turned it down.
  EXPECT_EQ(server.Summary().back(), "call nrv_stage_move(nrv_Query)");
  server.ClearLog();
  server.OnCall("nrv_stage_open").Fail(20007, "NRV020007: Queries may not be changed by someone");
  EXPECT_EQ(repository.ServerWriteQuery("Q", "t", "d", "a", 0, 0), 43);
  EXPECT_EQ(LastMessage(), "Error initializing bulk-copy for loading queries into repository REPO");
  // When the stage cannot be opened no copy is started, and the failure is reported as one of
  // starting the copy.
  EXPECT_THAT(server.Summary(), ElementsAre("call nrv_stage_open(nrv_Query)"));
}

// A server type that loads a query file in one step: the rows of the whole file in one
// transaction, one bulk copy into the staging table and one move.
class OneStepQueryLoaderTest : public QueryLoaderTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp connects, so the option is already on when the connection is made.
    server.MutableType().oneStepQueryLoad = true;
    QueryLoaderTest::SetUp();
  }
  // The steps after the class list.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps = server.Summary();
    // The first line is removed only if it is the SQL of the class list, so a log without it is
    // returned whole.
    if (!steps.empty() && steps.front().rfind("sql ", 0) == 0) steps.erase(steps.begin());
    return steps;
  }
  // The line break after the section's text is part of the query, hence "x\n" for a file line that
  // ends in x.
  static constexpr const char* kRowOne = "bulk-row pg_temp.nrv_Query_Stage: One|x\n|d|0|0|0|a";
  static constexpr const char* kRowTwo = "bulk-row pg_temp.nrv_Query_Stage: Two|y\n|d|0|0|0|a";
};

TEST_F(OneStepQueryLoaderTest, TheWholeFileGoesInOneCopyAndOneMove) {
  // "Twice" appears in sections one and three. Its row keeps the place of the first, ahead of
  // Entity Query, but carries the text, description and author of the third. No nrv_query_delete
  // is called on this path.
  Write("norvaqry.scr",
        "[||Twice|first|a]SELECT 1\n"
        "[Entity|Attribute|Entity Query|Entities|System Queries]SELECT 2\r\n"
        "[||Twice|second|b]SELECT 3\n");
  ScriptClassList();
  ASSERT_EQ(repository.ServerLoadQueries("norvaqry"), 0);
  // A later section of a name replaces the earlier one, so each name is staged once.
  EXPECT_THAT(Steps(), ElementsAre("begin", "call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage",
                                   "bulk-row pg_temp.nrv_Query_Stage: Twice|SELECT 3\n|second|0|0|0|b",
                                   "bulk-row pg_temp.nrv_Query_Stage: Entity Query|SELECT 2 \n|Entities|4|5|1|System Queries",
                                   "bulk-done pg_temp.nrv_Query_Stage", "call nrv_stage_move(nrv_Query)", "commit"));
  EXPECT_FALSE(connection.isTransaction());

  // Nothing to store: nothing asked of the server beyond the class list.
  server.ClearLog();
  Write("nosection.scr", "no section here\n");
  ScriptClassList();
  EXPECT_EQ(repository.ServerLoadQueries("nosection"), 0);
  EXPECT_THAT(Steps(), IsEmpty());
}

TEST_F(OneStepQueryLoaderTest, SyntaxErrorStoresTheSectionsBeforeItThenReports) {
  // Even though the load ends in an error, the sections before it go through the full sequence and
  // are committed.
  const std::vector<std::string> stored = {"begin", "call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage",
                                           kRowOne, "bulk-done pg_temp.nrv_Query_Stage",
                                           "call nrv_stage_move(nrv_Query)", "commit"};
  struct Case {
    std::string file;
    const char* line;
    std::vector<std::string> steps;
  } cases[] = {
      {"[||One|d|a]x\n[||Bad|three bars]\nSELECT 2\n[||Later|d|a]x\n", "4", stored},
      {"[||One|d|a]x\n[||Bad|d|a\n]\n[||Later|d|a]x\n", "4", stored},
      {"[|||d|a]x\n[||Later|d|a]x\n", "2", {}},
  };
  // In the third case the very first section is bad, so there is nothing to store and not even a
  // transaction is begun. Its line is 2 because the next header stands there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    server.ClearLog();
    CMessage::ClearEventLog();
    ui.boxes.clear();
    Write("bad.scr", c.file);
    ScriptClassList();
    EXPECT_EQ(repository.ServerLoadQueries("bad"), 43);
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(LastMessage(), "Error loading queries into repository REPO: syntax error in query file '" + folder +
                                 "/bad.scr' at line " + c.line);
    EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), 43);
    EXPECT_EQ(ui.boxes.size(), 1u);
  }
}

// Every case breaks a different step of the same two-query load. Up to the opening of the stage a
// failure gives 19, from the start of the copy on it gives 43.
TEST_F(OneStepQueryLoaderTest, AFailedStepRollsTheWholeLoadBack) {
  using Op = ScriptedServer::Op;
  // The steps shared by the cases that get as far as starting the copy; the helper below adds what
  // follows in each of them.
  const std::string opened[] = {"begin", "call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage"};
  auto after = [&](std::vector<std::string> tail) {
    std::vector<std::string> steps(std::begin(opened), std::end(opened));
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
  };
  const std::string done = "bulk-done pg_temp.nrv_Query_Stage";
  const std::string move = "call nrv_stage_move(nrv_Query)";
  const std::string sendError = "Error sending row during bulk-load of queries in repository REPO";
  // An empty message means that the text is not compared. In "rows lost" two rows are sent and the
  // close reports 1, which is enough to roll back. After a failed commit no rollback is sent, yet
  // the connection must not count as being in a transaction.
  struct Case {
    const char* why;
    std::function<void()> arrange;
    NRVRC rc;
    std::string message;
    std::vector<std::string> steps;
  } cases[] = {
      // Refused as the delete of each query is refused.
      {"transaction refused", [&] { server.FailNext(Op::Begin); }, 19, "", {"begin"}},
      {"stage refused",
       [&] { server.OnCall("nrv_stage_open").Fail(20007, "NRV020007: Queries may not be changed by someone"); }, 19,
       "Error executing stored procedure 'nrv_stage_open'", {"begin", "call nrv_stage_open(nrv_Query)", "rollback"}},
      {"copy refused", [&] { server.FailNext(Op::BulkInit); }, 43,
       "Error initializing bulk-copy for loading queries into repository REPO", after({"rollback"})},
      {"row refused", [&] { server.FailNext(Op::BulkRow); }, 43, sendError, after({kRowOne, done, "rollback"})},
      {"rows lost", [&] { server.QueueBulkCount(1); }, 43, sendError, after({kRowOne, kRowTwo, done, "rollback"})},
      {"move refused",
       [&] { server.OnCall("nrv_stage_move").Fail(20008, "NRV020008: Each staged query needs a name of its own"); },
       43, sendError, after({kRowOne, kRowTwo, done, move, "rollback"})},
      {"commit failed", [&] { server.FailNext(Op::Commit); }, 43, sendError,
       after({kRowOne, kRowTwo, done, move, "commit"})},
  };
  Write("two.scr", "[||One|d|a]x\n[||Two|d|a]y\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    server.ClearLog();
    CMessage::ClearEventLog();
    ScriptClassList();
    // The failure is armed here and not while the table is built, so each load meets just its own.
    c.arrange();
    EXPECT_EQ(repository.ServerLoadQueries("two"), c.rc);
    EXPECT_EQ(Steps(), c.steps);
    if (!c.message.empty()) {
      EXPECT_EQ(LastMessage(), c.message);
    }
    EXPECT_FALSE(connection.isTransaction());
  }
}

TEST_F(OneStepQueryLoaderTest, ACallersTransactionOrBulkCopyRunHoldsTheLoad) {
  Write("two.scr", "[||One|d|a]x\n[||Two|d|a]y\n");
  // Inside the caller's transaction the load neither commits nor, on a failure, rolls back: the
  // transaction is the caller's to end.
  ASSERT_EQ(connection.StartTransaction(), 0);
  // Both rounds expect the same steps and differ only in the return code: a refused move gives 43
  // but leaves the transaction open for the caller.
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved);
    // In the first round this also drops the caller's own begin, so any begin, commit or rollback
    // in the steps would come from the load.
    server.ClearLog();
    ScriptClassList();
    if (!moved) server.OnCall("nrv_stage_move").Fail(20008, "NRV020008: refused");
    EXPECT_EQ(repository.ServerLoadQueries("two"), moved ? 0 : 43);
    EXPECT_THAT(Steps(), ElementsAre("call nrv_stage_open(nrv_Query)", "bulk-init pg_temp.nrv_Query_Stage", kRowOne,
                                     kRowTwo, "bulk-done pg_temp.nrv_Query_Stage", "call nrv_stage_move(nrv_Query)"));
    EXPECT_TRUE(connection.isTransaction());
  }
  // The caller ends the transaction here, so the bulk-copy part below starts outside one.
  ASSERT_EQ(connection.Rollback(), 0);

  // An open bulk-copy run takes the rows one query at a time, as it does without the one step.
  ASSERT_EQ(connection.BulkCopyInit("nrv_Query"), 0);
  // With the flag set the load falls back to a delete and a row for each query. The rows go
  // straight into nrv_Query, so they are spelled out below instead of using the staged row
  // constants, and no stage, move or transaction appears.
  repository.SetBulkCopyOpen(1);
  server.ClearLog();
  ScriptClassList();
  EXPECT_EQ(repository.ServerLoadQueries("two"), 0);
  EXPECT_THAT(Steps(), ElementsAre("call nrv_query_delete(One)", "bulk-row nrv_Query: One|x\n|d|0|0|0|a",
                                   "call nrv_query_delete(Two)", "bulk-row nrv_Query: Two|y\n|d|0|0|0|a"));
  repository.SetBulkCopyOpen(0);
  connection.BulkCopyDone();
}

}  // namespace
