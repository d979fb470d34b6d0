// The SQL batch-file runner over the scripted connection: which file runs, how it is cut into
// batches, what is put in for %1 to %9, and how refusals and server errors end the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/query_file.h"
#include "zovev/update_script.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zovev_test::ScriptedServer;

namespace {

// The status hook is a plain function pointer and can carry no state, so the texts it receives are
// gathered in a global that SetUp empties.
std::vector<std::string> g_status;
void RecordStatus(const char* text) { g_status.push_back(text); }

class BatchFileTest : public zovev_test::ScriptedServerTest {
 protected:
  // Points the static ini path at a file in a temporary folder whose QueryPath entry tells the
  // runner where the batch files lie. The old path and the status hook are saved first because
  // they are static and outlive the test. The connection starts as NRV_DBMS_174; tests about other
  // servers connect again.
  void SetUp() override {
    ScriptedServerTest::SetUp();
    savedIni = CFVObject::m_strIniPath;
    savedHook = CFVObject::m_DisplayStatus;
    CFVObject::m_strIniPath = dir.Path() + "/norva.ini";
    folder = dir.Path() + "/q";
    mkdir(folder.c_str(), 0700);
    ASSERT_TRUE(zovev_test::WriteFile(CFVObject::m_strIniPath, "[qex]\nQueryPath=" + folder + "\n"));
    CMessage::ClearEventLog();
    g_status.clear();
    Connect(NRV_DBMS_174);
  }
  void TearDown() override {
    CFVObject::m_strIniPath = savedIni;
    CFVObject::m_DisplayStatus = savedHook;
    // The review mode test sets this to a list on its own stack, so it is reset here too in case
    // that test ends early.
    CFVObject::m_pDisplayUpdateScript = nullptr;
    CMessage::ClearEventLog();
    ScriptedServerTest::TearDown();
  }
  // A failed ASSERT in a helper leaves the helper alone: the failure is recorded, but the calling
  // test goes on.
  void Write(const std::string& name, const std::string& content) {
    ASSERT_TRUE(zovev_test::WriteFile(folder + "/" + name, content));
  }
  // The SQL texts sent, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> texts;
    for (const auto& op : server->OpsOf(ScriptedServer::Op::Sql)) texts.push_back(op.name);
    return texts;
  }
  // An empty event log gives "", so a comparison with an expected message fails cleanly and does
  // not follow a null pointer.
  std::string LastLogged() const {
    CMessage* m = CMessage::LastEvent();
    return m ? m->GetMessageText() : "";
  }

  zovev_test::ScopedNorvaDir dir;
  std::string folder;
  std::string savedIni;
  void (*savedHook)(const char*) = nullptr;
  platform::RecordingUi ui;
};

// Of two files with the same base name the .scr one runs and the .SQL one is the fallback. With
// neither the result is 75 and nothing is sent.
TEST_F(BatchFileTest, TheDbmsVariantIsPreferred) {
  struct Case {
    bool own, generic;
    NRVRC expected;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {true, true, 0, {"own\n"}},
      {false, true, 0, {"generic\n"}},
      {false, false, 75, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name per case keeps the files of earlier cases from being found.
    const std::string name = "v" + std::to_string(++n);
    SCOPED_TRACE(name);
    server->ClearLog();
    if (c.own) Write(name + ".scr", "own\n");
    if (c.generic) Write(name + ".SQL", "generic\n");
    EXPECT_EQ(CFVObject::ServerExecuteBatchFile(name.c_str()), c.expected);
    EXPECT_EQ(Sent(), c.sent);
  }
}

// A separator is GO in any letter case, after optional blanks or tabs, and not as the start of a
// longer word: GOTO, GOLD and GOOD remain text. Each batch keeps its line ends, and the last one
// needs no separator after it. An empty batch ends the run with result 0, so "a", GO, GO, "b"
// sends just "a".
TEST_F(BatchFileTest, SeparatorsAndWhatCutsABatch) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> sent;
  };
  // The long lines aim at the 2047-character mark, where one read ends. After 2047 x's the GO
  // opens the next read but still belongs to the same line, so it must not cut. 2045 blanks plus
  // GO fill a read exactly, so what follows GO is not yet known and the line is sent as text. A
  // real separator that runs over several reads must vanish entirely, or its blanks or comment
  // would leak into the next batch.
  const Case cases[] = {
      {"cases and indents", "a\nGO\nb\n  go  \nc\n\tGo\t\nd\n", {"a\n", "b\n", "c\n", "d\n"}},
      {"words that begin with the run command", "d\nGOTO x\ne\nGOLD\nGO\nf",
       {"d\nGOTO x\ne\nGOLD\n", "f"}},
      {"a separator line may carry a comment", "a\nGO   -- done\nb\nGOOD\nc\n",
       {"a\n", "b\nGOOD\nc\n"}},
      {"two separators end the run", "a\nGO\nGO\nb\n", {"a\n"}},
      {"a file that starts with a separator runs nothing", "GO\na\n", {}},
      {"a long line stays whole", std::string(3000, 'x') + "\nGO\nb\n",
       {std::string(3000, 'x') + "\n", "b\n"}},
      {"a long line continued by the run command is not cut",
       std::string(2047, 'x') + "GO\nb\n", {std::string(2047, 'x') + "GO\nb\n"}},
      {"a separator line longer than one read is dropped whole",
       "a\nGO" + std::string(2100, ' ') + "\nb\nGO -- " + std::string(3000, 'c') + "\nc\n",
       {"a\n", "b\n", "c\n"}},
      {"a run command that one read leaves unfinished is sent, not taken for a separator",
       "a\n" + std::string(2045, ' ') + "GO more\nb\nGO\nc\n",
       {"a\n" + std::string(2045, ' ') + "GO more\nb\n", "c\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    Write("sep.scr", c.content);
    EXPECT_EQ(CFVObject::ServerExecuteBatchFile("sep"), 0);
    EXPECT_EQ(Sent(), c.sent);
  }
}

// The same file runs against both servers: 174 gets its lines without carriage returns, 172 gets
// them unchanged. GO followed by a carriage return separates on both. The second Connect also
// starts with an empty log, so the second list holds two batches and not four.
TEST_F(BatchFileTest, CarriageReturnsAreDroppedOnOneResultServersOnly) {
  Write("cr.scr", "a\r\nb\r\nGO\r\nc\r\n");
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("cr"), 0);
  EXPECT_THAT(Sent(), ElementsAre("a\nb\n", "c\n"));
  Connect(NRV_DBMS_172);
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("cr"), 0);
  EXPECT_THAT(Sent(), ElementsAre("a\r\nb\r\n", "c\r\n"));
}

// A percent sign is replaced when a digit follows it. "%d", "100%" at a line's end and the bare %
// that closes the file stay as they are. '%2%1' shows that neighbours and reversed order work,
// giving '210master_1'.
TEST_F(BatchFileTest, TextsArePutInForPercentDigits) {
  Write("sub.scr", "CREATE SCHEMA \"%1\" -- %2, %d and 100%\nGO\nSELECT '%2%1'%");
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("sub", "master_1", "210"), 0);
  EXPECT_THAT(Sent(), ElementsAre("CREATE SCHEMA \"master_1\" -- 210, %d and 100%\n",
                                  "SELECT '210master_1'%"));
  EXPECT_THAT(ui.boxes, IsEmpty());

  // An empty text is put in as it is.
  server->ClearLog();
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("sub", "", "7"), 0);
  EXPECT_THAT(Sent(), ElementsAre("CREATE SCHEMA \"\" -- 7, %d and 100%\n", "SELECT '7'%"));
}

// The texts are checked batch by batch as they are put in, so "SELECT 1" has already gone out when
// the second batch fails, and the third is never reached. A number without a text gives
// NRVRC_INTERNAL, a text that is not a plain name or number gives NRVRC_BAD_VALUE. Names such as
// master_1 and numbers such as 210 pass; a quote, a blank or a dot does not.
TEST_F(BatchFileTest, MissingOrUnsafeTextsFailTheRunBeforeTheirBatch) {
  struct Case {
    const char* what;
    std::vector<const char*> texts;
    NRVRC expected;
    std::string message;
  };
  Write("args.scr", "SELECT 1\nGO\nSELECT '%1', '%2'\nGO\nSELECT 3\n");
  const Case cases[] = {
      {"a %n beyond the texts", {"a"}, NRVRC_INTERNAL,
       "Internal error. SQL batch file " + folder + "/args.scr uses %2, but 1 text(s) were given"},
      {"a quote", {"a", "x'; DROP SCHEMA m; --"}, NRVRC_BAD_VALUE,
       "Text 'x'; DROP SCHEMA m; --' for %2 of SQL batch file " + folder +
           "/args.scr is not a plain name or number"},
      {"a blank", {"my name", "b"}, NRVRC_BAD_VALUE,
       "Text 'my name' for %1 of SQL batch file " + folder + "/args.scr is not a plain name or number"},
      {"a dot", {"a", "s.t"}, NRVRC_BAD_VALUE,
       "Text 's.t' for %2 of SQL batch file " + folder + "/args.scr is not a plain name or number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    ui.boxes.clear();
    // This form takes an array and its length. The length is what marks %2 as missing in the first
    // case, since the array has no end marker.
    EXPECT_EQ(CFVObject::ServerExecuteBatchFileWith("args", c.texts.data(),
                                                    static_cast<int>(c.texts.size())),
              c.expected);
    EXPECT_THAT(Sent(), ElementsAre("SELECT 1\n"));
    EXPECT_EQ(LastLogged(), c.message);
    ASSERT_EQ(ui.boxes.size(), 1u);
  }

  // %0 names no text.
  Write("zero.scr", "SELECT %0\n");
  server->ClearLog();
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("zero", "a"), NRVRC_INTERNAL);
  EXPECT_THAT(Sent(), IsEmpty());
}

// A refused statement keeps its own code, while an error from the server becomes 19. The failing
// batch itself is in the sent list, and the one after it is not. Errors 955 and 942 are suppressed
// during a run, so all three batches go out and the result is 0. An error message beside good
// results stops the run on 174 but not on 172.
TEST_F(BatchFileTest, RefusalsAndServerErrorsStopTheRun) {
  struct Case {
    const char* what;
    int32_t dbms;
    std::function<void(ScriptedServer&)> script;  // answers for "SELECT 2"
    NRVRC expected;
    std::vector<std::string> sent;
  };
  const std::vector<std::string> all = {"SELECT 1\n", "SELECT 2\n", "SELECT 3\n"};
  const std::vector<std::string> two = {"SELECT 1\n", "SELECT 2\n"};
  const Case cases[] = {
      {"refused with 19", NRV_DBMS_174, [](ScriptedServer& s) { s.OnSql("SELECT 2").Refuse(19); }, 19, two},
      {"refused with 69", NRV_DBMS_174, [](ScriptedServer& s) { s.OnSql("SELECT 2").Refuse(69); }, 69, two},
      // Any other refusal keeps its code rather than passing as success.
      {"refused with 7", NRV_DBMS_174, [](ScriptedServer& s) { s.OnSql("SELECT 2").Refuse(7); }, 7, two},
      {"a server error on 174", NRV_DBMS_174,
       [](ScriptedServer& s) { s.OnSql("SELECT 2").Fail(20010, "NRV020010: bad"); }, 19, two},
      {"an error reported with good results on 174", NRV_DBMS_174,
       [](ScriptedServer& s) { s.OnSql("SELECT 2").Rows({{"1"}}).Message(5000, 16, "oops"); }, 19, two},
      {"an existing object (kind 1) is forgiven", NRV_DBMS_174,
       [](ScriptedServer& s) { s.OnSql("SELECT 2").Fail(955, "name is already used"); }, 0, all},
      {"a missing table (kind 0) leaves no trace", NRV_DBMS_174,
       [](ScriptedServer& s) { s.OnSql("SELECT 2").Fail(942, "table does not exist"); }, 0, all},
      {"a failed statement on 172", NRV_DBMS_172,
       [](ScriptedServer& s) { s.OnSql("SELECT 2").Fail(208, "Invalid object name"); }, 19, two},
      {"a server message with good results on 172", NRV_DBMS_172,
       [](ScriptedServer& s) { s.OnSql("SELECT 2").Rows({{"1"}}).Message(5000, 16, "oops"); }, 0, all},
  };
  Write("run.scr", "SELECT 1\nGO\nSELECT 2\nGO\nSELECT 3\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Connecting anew drops the scripted answers and the log of the case before, so it has to come
    // before the script is installed.
    Connect(c.dbms);
    c.script(*server);
    EXPECT_EQ(CFVObject::ServerExecuteBatchFile("run"), c.expected);
    EXPECT_EQ(Sent(), c.sent);
  }
}

// The run suppresses certain server errors, given as number and kind, while it executes.
// Afterwards 942 and 955 must be reported again, whereas 1408 stays suppressed on the connection.
TEST_F(BatchFileTest, SuppressionLastsForTheRun) {
  Write("s.scr", "SELECT 1\n");
  ASSERT_EQ(CFVObject::ServerExecuteBatchFile("s"), 0);
  EXPECT_FALSE(connection->HasSuppression(942, 0));
  EXPECT_FALSE(connection->HasSuppression(955, 1));
  EXPECT_TRUE(connection->HasSuppression(1408, 0));  // not lifted again
}

// A folder bearing the .scr name is found but cannot be read as a file. The code is 75, the same
// as for a missing file, so the message is what tells the two apart. The last check makes sure
// that this early exit leaves no suppression of 942 behind.
TEST_F(BatchFileTest, AFileThatCannotBeOpenedFails) {
  // The DBMS variant exists but is no readable file; the generic one is not tried instead.
  mkdir((folder + "/locked.scr").c_str(), 0700);
  Write("locked.SQL", "SELECT 1\n");
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("locked"), 75);
  EXPECT_THAT(Sent(), IsEmpty());
  const std::string text = "Error reading SQL batch file " + folder + "/locked.scr";
  EXPECT_EQ(LastLogged(), text);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, text);
  EXPECT_FALSE(connection->HasSuppression(942, 0));
}

TEST_F(BatchFileTest, AFileHoldingANulIsRefusedBeforeAnyBatch) {
  // The NUL sits in the second batch: the first one is not sent either.
  Write("nul.scr", "SELECT 1\ngo\nCREATE FUNCTION f() RETURNS int\n  AS 'SELECT 2'" +
                       std::string(1, '\0') + " LANGUAGE sql\ngo\n");
  // The NUL is built as a separate one-character string, because inside the literal it would end
  // the text there. It sits on the file's fourth line, which the message names. The caller gets
  // 75, while the logged message carries NRVRC_BAD_VALUE.
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("nul"), 75);
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_EQ(LastLogged(), "File " + folder + "/nul.scr holds a NUL character on line 4");
  EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), NRVRC_BAD_VALUE);
}

TEST_F(BatchFileTest, ProgressReachesTheStatusHook) {
  Write("p.scr", "SELECT 1\nGO\nSELECT 22\n");  // 9 + 3 + 10 characters
  CFVObject::m_DisplayStatus = RecordStatus;
  ASSERT_EQ(CFVObject::ServerExecuteBatchFile("p"), 0);
  // Progress is the share of characters read, cut to a whole number, and is reported once per
  // batch. After the first batch and its separator that is 12 of 22, or 54.5, shown as 54; the
  // second batch brings it to 22 of 22.
  EXPECT_THAT(g_status, ElementsAre("%54", "%100"));
  // Progress messages are not logged.
  EXPECT_EQ(CMessage::LastEvent(), nullptr);
}

// While a display list is set, a run succeeds without contacting the server, and the batch text is
// null again when it ends.
TEST_F(BatchFileTest, ReviewModeSendsNothing) {
  Write("r.scr", "SELECT 1\nGO\nSELECT 2\n");
  CFVDisplayList display;
  CFVObject::m_pDisplayUpdateScript = &display;
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("r"), 0);
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_EQ(CFVObject::m_pstrBatch, nullptr);

  // Without a batch text there is nothing to send either.
  CFVObject::m_pDisplayUpdateScript = nullptr;
  // The list's rows are deleted by the test, after the static pointer to the list has been
  // cleared, so nothing can reach them through it any more.
  for (CFVUpdateDisplay* row : display) delete row;
  // With the list gone this call could send, but the batch text is null, which counts as success
  // with nothing to do.
  EXPECT_EQ(CFVObject::ServerExecuteBatch(), 0);
  EXPECT_THAT(Sent(), IsEmpty());
}

}  // namespace
