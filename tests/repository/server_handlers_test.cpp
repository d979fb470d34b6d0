// The DBMS message and error handlers, and the drop-error suppression of SQL batch files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/message.h"
#include "zovev/object.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Feeds server and client reports straight into the two static handlers of CFVObject and compares
// what they leave behind: message boxes, event log, last recorded error number and the text
// buffer, which a handler may rewrite. Logged is the comparable copy of a log entry, and the
// fixture supplies a scripted server for each DBMS number. Log, error number and current
// connection are static, so the fixture resets them around the tests, and the table loop resets
// log and error number again for each row. Two further tests check drop-error suppression, first
// as entries on a connection, then through executed statements.
struct Logged {
  std::string text;
  int32_t number;
  int severity;
  int loggedToServer;
  bool operator==(const Logged&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Logged. With it a failed comparison prints readable entries.
void PrintTo(const Logged& l, std::ostream* os) {
  *os << "{\"" << l.text << "\", " << l.number << ", " << l.severity << ", " << l.loggedToServer << "}";
}

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLog();
    CFVServerProc::ResetError();
  }
  // Runs after the test body, when a connection local to that body is already destroyed. The
  // pointer is only cleared and nothing is deleted, because these tests keep their connections on
  // the stack.
  void TearDown() override {
    ResetLog();
    CFVServerProc::ResetError();
    CFVObject::m_CurrentServer = nullptr;
  }
  static void ResetLog() {
    CMessage::ClearEventLog();
    CMessage::m_EventLog.clear();
    CMessage::m_nFirstEvent = 0;
  }
  // Null entries of the log are skipped, so the result can be shorter than the log; the order is
  // kept.
  static std::vector<Logged> LoggedMessages() {
    std::vector<Logged> out;
    for (const CMessage* m : CMessage::m_EventLog)
      if (m) out.push_back({m->GetMessageText(), m->GetMessageNo(), m->GetSeverity(), m->IsLoggedToServer()});
    return out;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& b : ui.boxes) out.push_back(b.text);
    return out;
  }

  zovev_test::ScriptedServer s172{NRV_DBMS_172, "S172"};
  zovev_test::ScriptedServer s173{NRV_DBMS_173, "S173"};
  zovev_test::ScriptedServer s174{NRV_DBMS_174, "S174"};
  platform::RecordingUi ui;
};

TEST_F(HandlerTest, ServerAndClientReportsTable) {
  enum Which { kServer, kClient };
  struct Case {
    const char* what;
    Which handler;
    int32_t dbms;
    std::string text;
    uint32_t number;
    uint32_t severity;
    std::vector<std::string> shown;
    std::vector<Logged> logged;
    // Expected m_nLastServerError. 0 is also the value after the reset, so it stands for nothing
    // recorded.
    int32_t recorded;
    std::string textAfter;  // the connection's buffer after the handler
  };
  // The connection's form: a ten-character prefix ("NRV020001:"), then the procedure's text.
  const std::string lockText = "NRV020001: Object is locked\nORA-06512: at line 3";
  // Severity alone does not decide. On 172, number 5000 with severity 10 is informational, while
  // 3000 with severity 5 is an error that is logged and recorded without a box. On 174 the same
  // 5000 with severity 10 is raised to 16 and shown. For repository errors on 174 the first ten
  // characters go and the text ends before the trace, so lockText keeps its leading blank and its
  // line break. "NRV02" has only five characters, so nothing is left of it.
  const Case cases[] = {
      {"informational number 0 is dropped", kServer, 172, "hello", 0, 10, {}, {}, 0, "hello"},
      {"informational number is logged only", kServer, 172, "note", 5000, 10, {}, {{"note", 5000, 10, 0}}, 0,
       "note"},
      {"severity 0 is informational", kServer, 173, "note", 5000, 0, {}, {{"note", 5000, 0, 0}}, 0, "note"},
      {"5701 is dropped", kServer, 172, "changed db", 5701, 16, {}, {}, 0, "changed db"},
      {"1405 with severity 1405 is dropped", kServer, 172, "x", 1405, 1405, {}, {}, 0, "x"},
      {"on 174 everything is an error", kServer, 174, "note", 5000, 10,
       {"S174 error 5000, severity 16:\n\nnote"}, {{"S174 error 5000, severity 16:\n\nnote", 5000, 16, 0}}, 5000,
       "note"},
      {"low-severity error is logged and recorded", kServer, 172, "warn", 3000, 5, {},
       {{"S172 error 3000, severity 5:\n\nwarn", 3000, 5, 0}}, 3000, "warn"},
      {"error number 0 is shown but not recorded", kServer, 172, "boom", 0, 16,
       {"S172 error 0, severity 16:\n\nboom"}, {{"S172 error 0, severity 16:\n\nboom", 0, 16, 0}}, 0, "boom"},
      {"7415 on 173 is shown, not recorded", kServer, 173, "t", 7415, 10, {"S173 error 7415, severity 10:\n\nt"},
       {{"S173 error 7415, severity 10:\n\nt", 7415, 10, 0}}, 0, "t"},
      {"7415 elsewhere is informational", kServer, 172, "t", 7415, 10, {}, {{"t", 7415, 10, 0}}, 0, "t"},
      {"repository error on 174 loses prefix and trace", kServer, 174, lockText, 20001, 16,
       {" Object is locked\n"}, {{" Object is locked\n", 20001, 16, 1}}, 20001, " Object is locked\n"},
      {"repository error without trace is kept whole", kServer, 174, "NRV020002: No such object", 20002, 16,
       {" No such object"}, {{" No such object", 20002, 16, 1}}, 20002, " No such object"},
      {"blank repository error is only recorded", kServer, 174, "NRV020003:   \t ", 20003, 16, {}, {}, 20003,
       "   \t "},
      {"short repository error becomes empty", kServer, 174, "NRV02", 20004, 16, {}, {}, 20004, ""},
      {"repository error on 172 keeps its text", kServer, 172, "NRV020001: locked", 20001, 16,
       {"NRV020001: locked"}, {{"NRV020001: locked", 20001, 16, 1}}, 20001, "NRV020001: locked"},
      {"marked text is shown twice", kServer, 172, "!Attention", 5000, 16,
       {"!Attention", "S172 error 5000, severity 16:\n\n!Attention"},
       {{"!Attention", 5000, 16, 0}, {"S172 error 5000, severity 16:\n\n!Attention", 5000, 16, 0}}, 5000,
       "!Attention"},
      {"marked informational text is shown once", kServer, 172, "!Hello", 0, 10, {"!Hello"},
       {{"!Hello", 0, 10, 0}}, 0, "!Hello"},
      {"a format in the server's text is not read", kServer, 172, "%s%n%d", 5000, 10, {},
       {{"%s%n%d", 5000, 10, 0}}, 0, "%s%n%d"},
      {"client 10007 dropped", kClient, 174, "x", 10007, 16, {}, {}, 0, "x"},
      {"client 20018 dropped", kClient, 174, "x", 20018, 16, {}, {}, 0, "x"},
      {"client 1068/4 dropped", kClient, 174, "x", 1068, 4, {}, {}, 0, "x"},
      {"client 0/0 dropped", kClient, 174, "x", 0, 0, {}, {}, 0, "x"},
      {"client 1068/5 reported", kClient, 172, "x", 1068, 5, {"S172 error 1068, severity 5:\n\nx"},
       {{"S172 error 1068, severity 5:\n\nx", 1068, 5, 0}}, 1068, "x"},
      {"client error reported and recorded", kClient, 174, "server closed", 30007, 16,
       {"S174 error 30007, severity 16:\n\nserver closed"},
       {{"S174 error 30007, severity 16:\n\nserver closed", 30007, 16, 0}}, 30007, "server closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLog();
    ui.boxes.clear();
    CFVServerProc::ResetError();
    // A number other than 172 and 173 falls through to s174, so rows for a further type need a
    // branch here.
    zovev_test::ScriptedServer& server = c.dbms == 172 ? s172 : c.dbms == 173 ? s173 : s174;
    CFVServerProc connection(server.Type());
    // The handler gets a writable copy because it can shorten the text in place; the string in the
    // table stays as it was. The terminator is pushed separately, since the copied range does not
    // include one.
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back('\0');
    if (c.handler == kServer)
      CFVObject::ServerMessageHandler(&connection, buffer.data(), c.number, c.severity);
    else
      CFVObject::ServerErrorHandler(&connection, buffer.data(), c.number, c.severity);
    EXPECT_EQ(Boxes(), c.shown);
    EXPECT_EQ(LoggedMessages(), c.logged);
    EXPECT_EQ(CFVServerProc::m_nLastServerError, c.recorded);
    // Reads up to the first null character, so old bytes behind a shortened text do not count.
    EXPECT_EQ(std::string(buffer.data()), c.textAfter);
  }
}

// SuppressDropError enters numbers on the current connection according to its DBMS type, and
// UnsuppressDropError removes just some of them. For 174, nine numbers go in under kind 0 and 955
// under kind 1. Six of the nine and 955 are lifted again, while 1408, 1418 and 2289 stay.
TEST_F(HandlerTest, DropErrorSuppressionPerDbmsType) {
  struct Case {
    int32_t dbms;
    // Numbers expected under kind 0, which leaves neither a message nor a recorded number.
    std::vector<uint32_t> kind0;
    // Number expected under kind 1, which hides the message but still records the number.
    uint32_t kind1;  // 0: none
    std::vector<uint32_t> lifted;
    std::vector<uint32_t> kept;
  };
  const Case cases[] = {
      {174, {942, 1405, 1432, 1434, 1408, 1418, 4043, 1430, 2289}, 955, {942, 1405, 1432, 1434, 4043, 1430, 955},
       {1408, 1418, 2289}},
      {172, {2714, 2007, 15029, 1913, 15173, 2615, 1902, 3621}, 0, {2714, 2007, 15029},
       {1913, 15173, 2615, 1902, 3621}},
      {173, {2714, 2007, 15029, 1913, 15173, 2615, 1902, 3621}, 0, {2714, 2007, 15029},
       {1913, 15173, 2615, 1902, 3621}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbms);
    zovev_test::ScriptedServer& server = c.dbms == 172 ? s172 : c.dbms == 173 ? s173 : s174;
    CFVServerProc connection(server.Type());
    CFVObject::m_CurrentServer = &connection;
    CFVObject::SuppressDropError();
    for (uint32_t n : c.kind0) EXPECT_TRUE(connection.HasSuppression(n, 0)) << n;
    if (c.kind1) {
      EXPECT_TRUE(connection.HasSuppression(c.kind1, 1));
    }
    EXPECT_FALSE(connection.HasSuppression(955, 0));
    CFVObject::UnsuppressDropError();
    // Both kinds are asked, because 955 was entered under kind 1 and the others under kind 0.
    for (uint32_t n : c.lifted)
      EXPECT_FALSE(connection.HasSuppression(n, 0) || connection.HasSuppression(n, 1)) << n;
    for (uint32_t n : c.kept) EXPECT_TRUE(connection.HasSuppression(n, 0)) << n;
    // Has to come before the end of the loop body, where the connection is destroyed. The calls
    // after the loop also rely on this null pointer.
    CFVObject::m_CurrentServer = nullptr;
  }
  // Without a connection nothing happens.
  CFVObject::SuppressDropError();
  CFVObject::UnsuppressDropError();
}

TEST_F(HandlerTest, SuppressedErrorsThroughTheConnection) {
  CFVServerProc connection(s174.Type());
  ASSERT_EQ(zovev_test::ConnectCurrent(connection, &CFVObject::ServerMessageHandler,
                                       &CFVObject::ServerErrorHandler),
            0);
  CFVObject::SuppressDropError();

  // 955 (object exists) is recorded without a message; 942 (no table) leaves no trace.
  s174.OnSql("CREATE").Fail(955, "relation exists");
  // ExecuteCommand answers 0 although the server rejects the statement; the failure shows in
  // GetResults and in the recorded number.
  ASSERT_EQ(connection.ExecuteCommand("CREATE TABLE t ()", 0), 0);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_FAILED);
  EXPECT_EQ(CFVServerProc::m_nLastServerError, 955);
  // Without this reset 955 would still be recorded, and the check for 0 after the DROP would fail.
  CFVServerProc::ResetError();
  s174.OnSql("DROP").Fail(942, "no table");
  ASSERT_EQ(connection.ExecuteCommand("DROP TABLE t", 0), 0);
  EXPECT_EQ(CFVServerProc::m_nLastServerError, 0);
  EXPECT_THAT(LoggedMessages(), IsEmpty());
  EXPECT_THAT(Boxes(), IsEmpty());

  CFVObject::UnsuppressDropError();
  // The same failure as before the lifting, so the different outcome comes from
  // UnsuppressDropError alone.
  s174.OnSql("DROP").Fail(942, "no table");
  ASSERT_EQ(connection.ExecuteCommand("DROP TABLE t", 0), 0);
  EXPECT_EQ(CFVServerProc::m_nLastServerError, 942);
  EXPECT_THAT(Boxes(), ElementsAre("S174 error 942, severity 16:\n\nno table"));
  // Clears 942, so that the 0 expected below speaks for 1408.
  CFVServerProc::ResetError();
  s174.OnSql("DROP INDEX").Fail(1408, "no index");
  ASSERT_EQ(connection.ExecuteCommand("DROP INDEX i", 0), 0);
  EXPECT_EQ(CFVServerProc::m_nLastServerError, 0);  // still suppressed
  // The one box is still that of 942.
  EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
