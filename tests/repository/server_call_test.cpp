// Stored-procedure calls over the scripted connection: parameters, outputs and fan-outs, result
// sets, failures, the timing note, the row-set form and the access id of writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "values.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zovev_test::ScriptedServer;

namespace {

// A scripted connection made the one in use for the test, with the library's handlers.
class ServerCallTest : public zovev_test::ScriptedServerTest {
 protected:
  // Also used inside loops, to start each case on a new scripted server of the wanted type. The
  // error state is reset so that a failure in one case does not count against the next.
  void Connect(int32_t dbms = NRV_DBMS_174) {
    ScriptedServerTest::Connect(dbms);
    CFVServerProc::ResetError();
  }
  void SetUp() override {
    CMessage::ClearEventLog();
    ScriptedServerTest::SetUp();
  }
  // The current repository is cleared here because the tests set it to objects of their own.
  void TearDown() override {
    ScriptedServerTest::TearDown();
    CFVObject::m_pCurrentRepository = nullptr;
    CMessage::ClearEventLog();
  }
  // The texts of the logged messages, oldest first.
  static std::vector<std::string> Logged() {
    std::vector<std::string> texts;
    // Serial numbers start at 1 and end before the next one to be given out. A number for which no
    // message is found is passed over.
    for (uint32_t s = 1; s < CMessage::GetNextSerial(); ++s)
      if (CMessage* m = CMessage::Find(s)) texts.push_back(m->GetMessageText());
    return texts;
  }
  // Asks whether a message box showed exactly this text, as opposed to the text merely being
  // logged.
  bool Shown(const std::string& text) const {
    for (const auto& box : ui.boxes)
      if (box.text == text) return true;
    return false;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }

  platform::RecordingUi ui;
};

// After the count, each parameter takes three arguments: flags, address and size. In the flags 1
// is a number, 2 a text and 4 a date, and 0x8000 makes it an output. The size decides how many
// bytes of a number are read or written.
TEST_F(ServerCallTest, InputsAndOutputsOfEveryTypeAndWidth) {
  Connect();
  // Four values for the four output parameters, matched by their order among the outputs and not
  // by their place in the call.
  server->OnCall("nrv_mix").Outputs({"-9", "abcdefghij", "2024-02-29 13:14:15", "300"});
  int8_t tiny = -5;
  int16_t small = -300;
  int32_t big = 70000;
  char text[] = "abc";
  NRV_TM when = zovev_test::Date(1999, 12, 31, 23);
  // An output also sends its starting value, so the log shows "out:1" before -9 comes back.
  int32_t inOut = 1;
  char outText[6] = "old";
  NRV_TM outDate{};
  int16_t outSmall = 0;
  ASSERT_EQ(CFVObject::ServerCall("nrv_mix", nullptr, 10,  //
                                  0x0001, &tiny, 1, 0x0001, &small, 2, 0x0001, &big, 4,
                                  0x0002, text, 3, 0x0002, nullptr, 0, 0x0004, &when, 36,
                                  static_cast<int16_t>(0x8001), &inOut, 4, 0x8002, outText,
                                  static_cast<int32_t>(sizeof outText), 0x8004, &outDate, 36,
                                  0x8001, &outSmall, 2),
            0);
  // A null text address is sent as NULL, and so is the zeroed date.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_mix(-5, -300, 70000, abc, NULL, 1999-12-31 23:00:00, "
                                   "out:1, out:old, out:NULL, out:0)"));
  EXPECT_EQ(inOut, -9);
  EXPECT_STREQ(outText, "abcde");  // cut to the buffer's size
  // A tm year counts from 1900 and a month from 0, so 2024-02-29 is read back as 124, 1 and 29.
  EXPECT_EQ(outDate.tm_year, 124);
  EXPECT_EQ(outDate.tm_mon, 1);
  EXPECT_EQ(outDate.tm_mday, 29);
  EXPECT_EQ(outDate.tm_sec, 15);
  EXPECT_EQ(outSmall, 300);
  EXPECT_TRUE(Logged().empty());
}

// 0x1001 marks the parameter that holds the number of elements, and 0xA001 an output array of that
// many. On types 172 and 173 one value comes back and the call fills the rest by counting up: 100
// with a count of 5 becomes 100 to 104.
TEST_F(ServerCallTest, FanOutSpreadsTheValueExceptOnOneResultServers) {
  struct Case {
    int32_t dbms;
    int32_t countSize;
    std::vector<dbi::Cell> returned;  // the elements the server returns
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {NRV_DBMS_172, 4, {"100"}, {100, 101, 102, 103, 104}},
      {NRV_DBMS_173, 2, {"100"}, {100, 101, 102, 103, 104}},
      // The driver fills the array on type 174; the call leaves its values alone.
      {NRV_DBMS_174, 4, {"100", "200", "300", "400", "500"}, {100, 200, 300, 400, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbms);
    Connect(c.dbms);
    server->OnCall("nrv_object_get_id").FanOut(c.returned);
    int32_t count32 = 5;
    int16_t count16 = 5;
    // The count is passed in the width the case names, so both the two-byte and the four-byte read
    // are covered.
    void* count = c.countSize == 4 ? static_cast<void*>(&count32) : static_cast<void*>(&count16);
    // One element more than the count, preset to -1, shows a write past the end.
    std::vector<int32_t> ids(6, -1);
    ASSERT_EQ(CFVObject::ServerCall("nrv_object_get_id", nullptr, 2, 0x1001, count, c.countSize,
                                    static_cast<int16_t>(0xA001), ids.data(), 4),
              0);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 5), c.expected);
    EXPECT_EQ(ids[5], -1);  // nothing beyond the count
  }

  // Elements of two bytes are increased in their own width.
  Connect(NRV_DBMS_172);
  // With a count of 3 the elements become 32766, 32767 and then -32768, since the third step wraps
  // around in sixteen bits.
  server->OnCall("p").Outputs({"32766"});
  int32_t count = 3;
  int16_t shorts[3] = {0, 0, 0};
  ASSERT_EQ(CFVObject::ServerCall("p", nullptr, 2, 0x1001, &count, 4, 0xA001, shorts, 2), 0);
  EXPECT_EQ(shorts[0], 32766);
  EXPECT_EQ(shorts[1], 32767);
  EXPECT_EQ(shorts[2], -32768);
}

// A call succeeds with no result sets at all and passes over empty ones. What further result sets
// mean depends on the server type, so the same script with two of them gives 0 on type 174 and 19
// on type 172.
TEST_F(ServerCallTest, ResultSetsAndEndCodes) {
  struct Case {
    const char* what;
    int32_t dbms;
    std::function<void(zovev_test::ScriptedAnswer&)> script;
    NRVRC expected;
    int32_t output;
  };
  const Case cases[] = {
      {"no results at all", NRV_DBMS_174, [](auto&) {}, 0, 1},
      {"a result without rows, then the outputs", NRV_DBMS_172,
       [](auto& a) { a.NoRows().Rows({{"x"}}).Outputs({"7"}); }, 0, 7},
      // On type 174 the loop ends after the first result: its outputs are the call's.
      {"two result sets on 174", NRV_DBMS_174, [](auto& a) { a.Rows({{"a"}}).Rows({{"b"}}).Outputs({"8"}); },
       0, 8},
      // Elsewhere the second result asks for a further output, which the call did not return.
      {"two result sets on 172", NRV_DBMS_172, [](auto& a) { a.Rows({{"a"}}).Rows({{"b"}}).Outputs({"8"}); },
       19, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(c.dbms);
    c.script(server->OnCall("p"));
    // Starting from 1 shows that a call without returned outputs leaves the variable alone.
    int32_t out = 1;
    EXPECT_EQ(CFVObject::ServerCall("p", nullptr, 1, 0x8001, &out, 4), c.expected);
    // In the last case the output holds 8 although the call ended with 19, so a failed call may
    // already have changed its outputs.
    EXPECT_EQ(out, c.output);
  }
}

// Whatever goes wrong, the caller sees the single code 19, and the last logged message names the
// procedure. The name is inserted as it is, so an empty one leaves two quotes side by side.
TEST_F(ServerCallTest, EveryFailureGives19AndALoggedMessage) {
  struct Case {
    const char* what;
    const char* procedure;
    std::function<void(ScriptedServer&)> script;
  };
  const Case cases[] = {
      {"the statement failed", "nrv_a",
       [](ScriptedServer& s) { s.OnCall("nrv_a").Fail(20001, "NRV020001: Object is locked"); }},
      {"a server error with good answers", "nrv_a",
       [](ScriptedServer& s) { s.OnCall("nrv_a").Rows({{"1"}}).Message(20002, 16, "NRV020002: no"); }},
      {"the call was refused", "nrv_a", [](ScriptedServer& s) { s.OnCall("nrv_a").Refuse(); }},
      {"an output the server did not return", "nrv_b", [](ScriptedServer& s) { s.OnCall("nrv_b").Rows({{"1"}}); }},
      {"no procedure name", "", [](ScriptedServer&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    // The log and the boxes are emptied per case, so that what is found afterwards belongs to this
    // call.
    CMessage::ClearEventLog();
    ui.boxes.clear();
    c.script(*server);
    int32_t out = 0;
    EXPECT_EQ(CFVObject::ServerCall(c.procedure, nullptr, 1, 0x8001, &out, 4), 19);
    const std::string message = std::string("Error executing stored procedure '") + c.procedure + "'";
    ASSERT_FALSE(Logged().empty());
    // The server's own message may be logged before this one, so the last entry is compared and
    // the total is not checked.
    EXPECT_EQ(Logged().back(), message);
    CMessage* last = CMessage::LastEvent();
    EXPECT_EQ(last->GetMessageNo(), 19);
    EXPECT_EQ(last->GetSeverity(), 16);
    // The closing message is for the log and is not put before the user in a box.
    EXPECT_FALSE(Shown(message));
  }

  // Without a connection the call fails the same way.
  CFVObject::m_CurrentServer = nullptr;
  EXPECT_EQ(CFVObject::ServerCall("nrv_c", nullptr, 0), 19);
  EXPECT_EQ(Logged().back(), "Error executing stored procedure 'nrv_c'");
}

TEST_F(ServerCallTest, RedirectionLastsOneCall) {
  Connect();
  CFVServerProc query(server->Type());
  // The second connection to the same scripted server. The server numbers them in order, so the
  // log shows 2 for this one and 1 for the fixture's.
  ASSERT_EQ(query.Connect("sa", "", "srv"), 0);
  server->ClearLog();
  // A set m_QueryServer takes over the next call and is then cleared by that call, so a caller has
  // to set it again for each call it wants redirected.
  CFVObject::m_QueryServer = &query;
  ASSERT_EQ(CFVObject::ServerCall("first", nullptr, 0), 0);
  EXPECT_EQ(CFVObject::m_QueryServer, nullptr);
  ASSERT_EQ(CFVObject::ServerCall("second", nullptr, 0), 0);
  ASSERT_EQ(server->Log().size(), 2u);
  EXPECT_EQ(server->Log()[0].connection, 2);
  EXPECT_EQ(server->Log()[1].connection, 1);

  // A failed call ends the redirection too.
  server->OnCall("third").Refuse();
  CFVObject::m_QueryServer = &query;
  // The pointer must be cleared on failure as well; otherwise a later, unrelated call would go to
  // the query connection.
  EXPECT_EQ(CFVObject::ServerCall("third", nullptr, 0), 19);
  EXPECT_EQ(CFVObject::m_QueryServer, nullptr);
}

TEST_F(ServerCallTest, TransactionsDecideTheCommit) {
  Connect();
  ASSERT_EQ(connection->StartTransaction(), 0);
  ASSERT_EQ(CFVObject::ServerCall("p", nullptr, 0), 0);
  EXPECT_TRUE(connection->isTransaction());  // the open transaction is left to its owner
  ASSERT_EQ(connection->Rollback(), 0);
  // No commit appears between the call and the rollback, so the work is still the owner's to undo.
  EXPECT_THAT(server->Summary(), ElementsAre("begin", "call p()", "rollback"));
}

// Sets up what a timing note needs: a current repository with a session and with timing switched
// on. Each successful call is then followed by a second call, to nrv_note_log, that describes it.
class CallNoteTest : public ServerCallTest {
 protected:
  void SetUp() override {
    ServerCallTest::SetUp();
    Connect();
    repository = std::make_unique<CFVRepository>("R");
    repository->SetSessionId(42);
    repository->SetTiming(1);
    CFVObject::m_pCurrentRepository = repository.get();
  }
  // The pointer is cleared before the repository is destroyed, so nothing can reach it through the
  // static member in between.
  void TearDown() override {
    CFVObject::m_pCurrentRepository = nullptr;
    repository.reset();
    ServerCallTest::TearDown();
  }
  // The note texts sent, in order.
  std::vector<std::string> Notes() const {
    // Picks the note calls out of the log and checks their fixed part on the way: three
    // parameters, with the session id 42 first and 7 second. The third is the text returned.
    std::vector<std::string> notes;
    for (const auto& op : server->OpsOf(ScriptedServer::Op::Call))
      if (op.name == "nrv_note_log") {
        EXPECT_EQ(op.params.size(), 3u);
        EXPECT_EQ(op.params[0].value, dbi::Cell("42"));
        EXPECT_EQ(op.params[1].value, dbi::Cell("7"));
        notes.push_back(op.params[2].value.value_or("NULL"));
      }
    return notes;
  }
  std::unique_ptr<CFVRepository> repository;
};

TEST_F(CallNoteTest, NoteShowsEveryValueAfterTheCall) {
  // The variable starts at 0 and the note shows 12, so the note is put together after the outputs
  // have been stored.
  server->OnCall("nrv_x").Outputs({"12"});
  int8_t tiny = -3;
  int16_t small = 2000;
  int32_t out = 0;
  char text[] = "abc";
  NRV_TM when = zovev_test::Date(2024, 1, 5, 9, 8, 7);
  // The weekday is taken from this field as it stands and not worked out from the date, so the
  // note says "Tue".
  when.tm_wday = 2;
  // The note shows the first four bytes as one number, lowest byte first; the other 36 bytes of
  // the record do not appear.
  unsigned char record[40] = {0xef, 0xbe, 0xad, 0xde};
  ASSERT_EQ(CFVObject::ServerCall("nrv_x", nullptr, 7, 1, &tiny, 1, 1, &small, 2, 0x8001, &out, 4,
                                  2, text, 3, 2, nullptr, 0, 4, &when, 36, 16, record, 40),
            0);
  EXPECT_THAT(Notes(), ElementsAre("nrv_x -3,2000,12,abc,NULL,Tue Jan  5 09:08:07 2024,0xdeadbeef"));
}

TEST_F(CallNoteTest, WhenNotesAreSent) {
  // A long note is cut to 250 characters.
  std::string longText(400, 'x');
  ASSERT_EQ(CFVObject::ServerCall("nrv_long", nullptr, 1, 2, longText.data(), 400), 0);
  ASSERT_EQ(Notes().size(), 1u);
  EXPECT_EQ(Notes()[0].size(), 250u);
  // The name and its space take 9 characters, which leaves 241 of the 400 within the limit of 250.
  EXPECT_EQ(Notes()[0], "nrv_long " + std::string(241, 'x'));

  // The note log itself is never traced.
  server->ClearLog();
  int32_t a = 1, b = 7;
  char t[] = "hello";
  ASSERT_EQ(CFVObject::ServerCall("nrv_note_log", nullptr, 3, 1, &a, 4, 1, &b, 4, 2, t, 5), 0);
  // One call in the log means that no note was written about the note. Without this exception each
  // note would cause another.
  EXPECT_EQ(server->OpsOf(ScriptedServer::Op::Call).size(), 1u);

  // A failing note does not change the call's result; a failed call sends none.
  server->ClearLog();
  server->OnCall("nrv_note_log").Refuse();
  EXPECT_EQ(CFVObject::ServerCall("nrv_y", nullptr, 0), 0);
  server->OnCall("nrv_z").Refuse();
  EXPECT_EQ(CFVObject::ServerCall("nrv_z", nullptr, 0), 19);
  // The note follows its call. A call without parameters still has the space after its name, hence
  // "nrv_y " with a trailing blank.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_y()", "call nrv_note_log(42, 7, nrv_y )", "call nrv_z()"));

  // Timing off: no note.
  server->ClearLog();
  repository->SetTiming(0);
  ASSERT_EQ(CFVObject::ServerCall("nrv_w", nullptr, 0), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_w()"));
}

// ---- The row-set form ----

class RowSetCallTest : public ServerCallTest {
 protected:
  // Builds the parameter table: one row per parameter, with the value in the column that fits its
  // type. The column indexes are kept because the tests write and read cells through them.
  void SetUp() override {
    ServerCallTest::SetUp();
    Connect();
    table = RtmCreateTable("Params", 4, 6);
    flags = RtmAddColumn(table, RTM_LONG, "Flags");
    type = RtmAddColumn(table, RTM_LONG, "Type");
    isReturn = RtmAddColumn(table, RTM_LONG, "Is Return");
    numbers = RtmAddColumn(table, RTM_LONG, "Numbers");
    strings = RtmAddColumn(table, RTM_STRING, "Strings");
    RtmAddColumn(table, RTM_DATE, "Dates");
  }
  void TearDown() override {
    RtmDeleteTable(table);
    ServerCallTest::TearDown();
  }
  // A row: flags (or -1 for NULL), type, is-return (or -1 for NULL), number, text (or null).
  RTM_ROW Row(int64_t f, int64_t t, int64_t r, int64_t n, const char* s) {
    // Cells not set here stay NULL, which matters because NULL "Flags" make the call look at
    // "Type" and "Is Return" instead.
    RTM_ROW row = RtmAddRow(table);
    if (f >= 0) RtmSetValue(table, row, flags, RTM_VAL(f));
    RtmSetValue(table, row, type, RTM_VAL(t));
    if (r >= 0) RtmSetValue(table, row, isReturn, RTM_VAL(r));
    RtmSetValue(table, row, numbers, RTM_VAL(n));
    if (s) RtmSetValue(table, row, strings, RTM_VAL(s));
    return row;
  }
  RTM_HANDLE table = 0;
  int flags = 0, type = 0, isReturn = 0, numbers = 0, strings = 0;
};

// Flags win when present. Otherwise the type picks number or text, and "Is Return" 1 makes an
// output, while 0 or NULL means an input. Rows are sent in table order, and outputs are written
// back into the value cells of their own rows.
TEST_F(RowSetCallTest, FlagsOrTypeAndReturnDecideEachParameter) {
  Row(1, 9, -1, 5, nullptr);                   // "Flags" says a number input
  RTM_ROW text = Row(-1, 2, 1, 0, "in");       // NULL "Flags", "Type" 2, "Is Return" 1: output text
  RTM_ROW num = Row(0x8001, 0, -1, 3, nullptr);  // output number
  Row(-1, 0, -1, 9, nullptr);                  // NULL "Is Return": a number input
  Row(-1, 1, 0, 4, nullptr);                   // "Is Return" 0: an input
  Row(-1, 2, -1, 0, nullptr);                  // a text input without value: NULL
  const std::string longText(300, 'y');
  // The outputs go to the output rows in table order: the long text to the second row and 77 to
  // the third.
  server->OnCall("nrv_host").Outputs({longText, "77"});
  auto repository = std::make_unique<CFVRepository>("R");
  repository->SetSessionId(42);
  // The conditions for a timing note are all met here, yet this form of the call sends none.
  repository->SetTiming(1);
  CFVObject::m_pCurrentRepository = repository.get();

  // The cast to short selects the form that takes a table handle and not the one with a parameter
  // list.
  ASSERT_EQ(CFVObject::ServerCall("nrv_host", static_cast<short>(table)), 0);
  EXPECT_THAT(server->Summary(), ElementsAre("call nrv_host(5, out:in, out:3, 9, 4, NULL)"));  // no note
  // A returned text is cut to 255 characters, so 300 sent leave 255 in the cell.
  EXPECT_EQ(std::string(RtmGetValue(strings, text).pszValue), std::string(255, 'y'));
  EXPECT_EQ(RtmGetValue(numbers, num).lValue, 77);
  CFVObject::m_pCurrentRepository = nullptr;
  repository.reset();
}

// The bits for a count and an array are ignored in a table: both rows act as plain numbers, and of
// the five returned values the first alone is stored.
TEST_F(RowSetCallTest, CountAndFanOutHaveNoEffect) {
  Row(0x1001, 0, -1, 5, nullptr);
  RTM_ROW out = Row(0xA001, 0, -1, 0, nullptr);
  server->OnCall("p").FanOut({"1", "2", "3", "4", "5"});
  ASSERT_EQ(CFVObject::ServerCall("p", static_cast<short>(table)), 0);
  EXPECT_EQ(RtmGetValue(numbers, out).lValue, 1);
}

TEST_F(RowSetCallTest, BadParametersFailBeforeAnythingIsSent) {
  // A date, or a row that is neither a number nor a text.
  Row(4, 0, -1, 0, nullptr);
  EXPECT_EQ(CFVObject::ServerCall("p", static_cast<short>(table)), 19);
  // The table is emptied so that the second bad row is tested by itself; the date row would fail
  // the call anyway.
  RtmClearTable(table);
  Row(-1, 3, -1, 0, nullptr);
  EXPECT_EQ(CFVObject::ServerCall("p", static_cast<short>(table)), 19);
  // A table that does not exist.
  RTM_HANDLE gone = RtmCreateTable("Gone", 1, 1);
  RtmDeleteTable(gone);
  // A handle whose table has been deleted is treated as an error, in contrast to handle 0, which
  // means no parameters.
  EXPECT_EQ(CFVObject::ServerCall("p", static_cast<short>(gone)), 19);
  // Three failed calls and nothing in the log: the parameters are checked before the procedure is
  // sent.
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Logged().back(), "Error executing stored procedure 'p'");

  // Table 0 is a call without parameters.
  EXPECT_EQ(CFVObject::ServerCall("p", static_cast<short>(0)), 0);
  EXPECT_THAT(Calls(), ElementsAre("call p()"));
}

// ---- The access id of writes ----

constexpr uint16_t kHolderClass = 811;
constexpr uint16_t kPartClass = 812;

// A simple object that can hold others of its own class, so that contexts several levels deep can
// be built.
class Part : public CFVObject {
 public:
  // Registers the object with its size; the destructor takes it out again with the same size.
  Part(const char* name, CFVObject* context) : CFVObject(kPartClass, name, context, 0) {
    AddObject(this, sizeof(Part));
  }
  ~Part() override { DeleteObject(this, sizeof(Part)); }
  // Offers a chain for parts alone; another class gets nullptr, meaning that this object has no
  // place for it.
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    return static_cast<uint16_t>(cls) == kPartClass ? &m_pParts : nullptr;
  }
  const char* GetClassName() override { return "Part"; }
  // Head of the chain of parts that have this one as their context; null while there are none.
  CFVObject* m_pParts = nullptr;
};

// The search starts at the object and moves outward through its contexts, looking at each one's
// own id and that of its image. The first id found is the answer, and finding none gives 0 with an
// error box.
TEST(UpdateAccessId, OwnImageOrNearestContext) {
  platform::RecordingUi ui;
  CMessage::ClearEventLog();
  Part* top = new Part("top", nullptr);
  Part* middle = new Part("middle", top);
  Part* leaf = new Part("leaf", middle);
  Part* image = new Part("image", nullptr);

  EXPECT_EQ(leaf->GetUpdateAccessId(), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Internal error. No valid access id for Part 'leaf'");
  EXPECT_EQ(CMessage::LastEvent()->GetMessageNo(), 2);

  top->SetAccessId(30);
  // The id is found two levels up, since neither leaf nor middle has one yet.
  EXPECT_EQ(leaf->GetUpdateAccessId(), 30);
  middle->SetImage(image);
  image->SetAccessId(20);
  EXPECT_EQ(leaf->GetUpdateAccessId(), 20);  // the context's image before the outer context
  leaf->SetAccessId(10);
  EXPECT_EQ(leaf->GetUpdateAccessId(), 10);
  // The three later questions were answered, so the box from the first one is still alone.
  EXPECT_EQ(ui.boxes.size(), 1u);

  // The image is taken off middle before it is dropped, and the parts are then released from the
  // innermost outward, so nothing refers to an object already gone.
  middle->SetImage(nullptr);
  leaf->DropFromContextChain();
  middle->DropFromContextChain();
  image->Drop();
  top->Drop();
  CMessage::ClearEventLog();
}

// Given a container, only the object and that container (or their images) count: an access
// further up is not the container's, and a container off the object's chain still counts.
TEST(UpdateAccessId, GivenAContainerNothingAboveItCounts) {
  platform::RecordingUi ui;
  CMessage::ClearEventLog();
  Part* top = new Part("top", nullptr);
  Part* middle = new Part("middle", top);
  Part* leaf = new Part("leaf", middle);
  Part* other = new Part("other", nullptr);
  Part* image = new Part("image", nullptr);
  top->SetAccessId(30);

  // The id 30 lies one level above the given container, so it does not count and the call reports
  // an error.
  EXPECT_EQ(leaf->GetUpdateAccessId(middle), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Internal error. No valid access id for Part 'leaf'");
  EXPECT_EQ(leaf->GetUpdateAccessId(), 30);  // without one the contexts still count
  // Naming the object as its own container leaves nothing else to look at, and leaf has no id of
  // its own yet.
  EXPECT_EQ(leaf->GetUpdateAccessId(leaf), 0);
  middle->SetImage(image);
  image->SetAccessId(20);
  EXPECT_EQ(leaf->GetUpdateAccessId(middle), 20);
  other->SetAccessId(40);
  // Here other is not a context of leaf at all, but its id is used because it was named as the
  // container.
  EXPECT_EQ(leaf->GetUpdateAccessId(other), 40);
  leaf->SetAccessId(10);
  // The object's own id comes before that of the container: 10, not 40.
  EXPECT_EQ(leaf->GetUpdateAccessId(other), 10);
  // Two boxes for the two questions without an answer, the one about middle and the one about leaf
  // itself.
  EXPECT_EQ(ui.boxes.size(), 2u);

  middle->SetImage(nullptr);
  leaf->DropFromContextChain();
  middle->DropFromContextChain();
  other->Drop();
  image->Drop();
  top->Drop();
  CMessage::ClearEventLog();
}

}  // namespace
