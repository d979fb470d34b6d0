// Stored-procedure calls and SQL batch files against the private PostgreSQL cluster.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "pg_connection.h"
#include "pg_env.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "test_env.h"
#include "values.h"
#include "zovev/message.h"
#include "zovev/object.h"

using ::testing::ElementsAre;

namespace {

// A connection to a scratch database, made the one in use with the library's handlers.
class ServerCallPg : public ::testing::Test {
 protected:
  // A skip returns before anything is opened. The handlers and the event log are shared by the
  // process, so the log is emptied first and LastLogged can only report messages of this test. A
  // failed assertion inside Open does not leave SetUp, but it does keep the test body from
  // running.
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    saved = CFVObject::m_CurrentServer;
    CMessage::ClearEventLog();
    Open(main);
    CFVObject::m_CurrentServer = &main;
  }
  // The static server pointers must not outlive the fixture, because main is destroyed right after
  // this.
  void TearDown() override {
    CFVObject::m_CurrentServer = saved;
    CFVObject::m_QueryServer = nullptr;
    CMessage::ClearEventLog();
  }
  void Open(CFVServerProc& connection) { ASSERT_EQ(zovev_test::ConnectToScratch(connection, *db), 0); }
  // Runs SQL text on the main connection and drains it; the first failing code, else 0.
  NRVRC Sql(const std::string& sql) { return zovev_test::RunSql(main, sql); }
  // The rows counted by nrv_t_count, on the given connection.
  int32_t Count(CFVServerProc* on) {
    // Stays -1 if the call delivers nothing, which no real count can equal.
    int32_t n = -1;
    // Chosen anew before each count. CommitRollbackAndTwoSessions inserts right after counting on
    // the other session and expects the row in main's transaction, so it relies on this choice not
    // carrying over to the next call.
    CFVObject::m_QueryServer = on;
    EXPECT_EQ(CFVObject::ServerCall("nrv_t_count", nullptr, 1, 0x8001, &n, 4), 0);
    return n;
  }
  std::string LastLogged() const {
    CMessage* m = CMessage::LastEvent();
    return m ? m->GetMessageText() : "";
  }

  platform::RecordingUi ui;
  // Declared before main and so destroyed after it: the connection goes first, then the database
  // it is connected to.
  std::unique_ptr<zovev_test::ScratchDatabase> db;
  CFVServerProc main;
  // Not owned; the pointer that was in use before the test, put back by TearDown.
  CFVServerProc* saved = nullptr;
};

TEST_F(ServerCallPg, InputsOutputsAndInOutsOfEveryType) {
  // Each output is computed from its input, so a value that was swapped or not sent shows up. With
  // a NULL text, upper gives NULL and NULL || '' is still NULL, so o_text is NULL despite the
  // coalesce.
  ASSERT_EQ(Sql("CREATE FUNCTION public.nrv_t_echo(p_tiny int2, p_small int2, p_big int4, p_text text,"
                " p_when timestamp, INOUT io_num int4, OUT o_tiny int2, OUT o_small int2,"
                " OUT o_big int4, OUT o_text text, OUT o_when timestamp) LANGUAGE plpgsql AS $$"
                " BEGIN io_num := io_num * 2; o_tiny := p_tiny + 1; o_small := p_small - 1;"
                " o_big := p_big + 1; o_text := upper(p_text) || coalesce(p_text, '');"
                " o_when := p_when + interval '1 day 1 second'; END $$"),
            0);
  // Negative values check that the sign survives in the one-byte and two-byte widths: -5 + 1 = -4
  // and -300 - 1 = -301.
  int8_t tiny = -5;
  int16_t small = -300;
  int32_t big = 2000000000;
  char text[] = "abc";
  NRV_TM when = zovev_test::Date(2024, 2, 28, 23, 59, 59);
  int32_t inOut = -21;
  int8_t outTiny = 0;
  int16_t outSmall = 0;
  int32_t outBig = 0;
  // Room for five characters and the terminator, one fewer than the six the function returns.
  char outText[6] = "";
  NRV_TM outWhen{};
  // After the count, each argument is a code, an address and a length. The 11 are five inputs, one
  // in-out and five outputs, in the order of the SQL declaration. The in-out is passed once, so
  // -21 is read from inOut and -42 is written back to the same place.
  ASSERT_EQ(CFVObject::ServerCall("nrv_t_echo", nullptr, 11, 0x0001, &tiny, 1, 0x0001, &small, 2,
                                  0x0001, &big, 4, 0x0002, text, 3, 0x0004, &when, 36,
                                  static_cast<int16_t>(0x8001), &inOut, 4, 0x8001, &outTiny, 1,
                                  0x8001, &outSmall, 2, 0x8001, &outBig, 4, 0x8002, outText,
                                  static_cast<int32_t>(sizeof outText), 0x8004, &outWhen, 36),
            0)
      << LastLogged();
  EXPECT_EQ(inOut, -42);
  EXPECT_EQ(outTiny, -4);
  EXPECT_EQ(outSmall, -301);
  EXPECT_EQ(outBig, 2000000001);
  EXPECT_STREQ(outText, "ABCab");  // "ABCabc" cut to the buffer
  // Months count from 0, so 2 is March.
  EXPECT_EQ(outWhen.tm_mon, 2);
  EXPECT_EQ(outWhen.tm_mday, 1);  // 2024 is a leap year: 28 Feb + 1 day 1 second
  EXPECT_EQ(outWhen.tm_hour, 0);
  EXPECT_EQ(outWhen.tm_min, 0);
  EXPECT_EQ(outWhen.tm_sec, 0);

  // NULL inputs come back as NULL outputs: zero and the empty text.
  inOut = 3;
  // The output variables still hold the first call's results, such as 2000000001 and "ABCab", so
  // the zero and the empty text below can only come from this call. The in-out of 3 coming back as
  // 6 shows that the function ran.
  ASSERT_EQ(CFVObject::ServerCall("nrv_t_echo", nullptr, 11, 0x0001, nullptr, 1, 0x0001, nullptr, 2,
                                  0x0001, nullptr, 4, 0x0002, nullptr, 0, 0x0004, nullptr, 36,
                                  0x8001, &inOut, 4, 0x8001, &outTiny, 1, 0x8001, &outSmall, 2,
                                  0x8001, &outBig, 4, 0x8002, outText,
                                  static_cast<int32_t>(sizeof outText), 0x8004, &outWhen, 36),
            0);
  EXPECT_EQ(inOut, 6);
  EXPECT_EQ(outBig, 0);
  EXPECT_STREQ(outText, "");
}

TEST_F(ServerCallPg, FanOutOfFive) {
  ASSERT_EQ(Sql("CREATE FUNCTION public.nrv_t_reserve(p_count int4, OUT p_first int4)"
                " LANGUAGE sql AS $$ SELECT 100 $$"),
            0);
  int32_t count = 5;
  // One element more than the count asks for: the last must keep its -1, which shows that nothing
  // is written past the fifth.
  std::vector<int32_t> ids(6, -1);
  // The server returns the single number 100, and the call spreads it over count consecutive
  // elements, each one higher than the last: 100 to 104.
  ASSERT_EQ(CFVObject::ServerCall("nrv_t_reserve", nullptr, 2, 0x1001, &count, 4,
                                  static_cast<int16_t>(0xA001), ids.data(), 4),
            0);
  EXPECT_THAT(ids, ElementsAre(100, 101, 102, 103, 104, -1));
}

TEST_F(ServerCallPg, ServerErrorsGive19AndTheirMessages) {
  // Kind 1 raises an error with its own SQLSTATE and a number in DETAIL; any other kind makes
  // PostgreSQL itself fail with a division by zero. The two must give the same return code and log
  // entry.
  ASSERT_EQ(Sql("CREATE FUNCTION public.nrv_t_fail(p_kind int4) RETURNS void LANGUAGE plpgsql AS $$"
                " BEGIN IF p_kind = 1 THEN RAISE EXCEPTION USING ERRCODE = 'N9000',"
                " MESSAGE = 'Object is locked', DETAIL = '20001';"
                " ELSE PERFORM 1 / 0; END IF; END $$"),
            0);
  int32_t kind = 1;
  EXPECT_EQ(CFVObject::ServerCall("nrv_t_fail", nullptr, 1, 0x0001, &kind, 4), 19);
  EXPECT_EQ(LastLogged(), "Error executing stored procedure 'nrv_t_fail'");
  ASSERT_FALSE(ui.boxes.empty());
  // The repository's own error is shown with its text.
  EXPECT_THAT(ui.boxes.back().text, ::testing::HasSubstr("Object is locked"));

  // Emptied so that the count of one below covers the second failure alone.
  ui.boxes.clear();
  kind = 2;
  EXPECT_EQ(CFVObject::ServerCall("nrv_t_fail", nullptr, 1, 0x0001, &kind, 4), 19);
  EXPECT_EQ(LastLogged(), "Error executing stored procedure 'nrv_t_fail'");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_THAT(ui.boxes[0].text, ::testing::HasSubstr("division by zero"));

  // The connection is usable again afterwards.
  kind = 3;
  // No such function was created, so the call fails on the server. PostgreSQL refuses further
  // statements in a failed transaction until it is rolled back, so the plain SELECT passing shows
  // that none was left open.
  EXPECT_EQ(CFVObject::ServerCall("nrv_t_missing", nullptr, 1, 0x0001, &kind, 4), 19);
  EXPECT_EQ(Sql("SELECT 1"), 0);
}

TEST_F(ServerCallPg, CommitRollbackAndTwoSessions) {
  ASSERT_EQ(Sql("CREATE TABLE public.t_rows (v int4);"
                "CREATE FUNCTION public.nrv_t_insert(p_v int4) RETURNS void LANGUAGE sql AS"
                " $$ INSERT INTO public.t_rows VALUES (p_v) $$;"
                "CREATE FUNCTION public.nrv_t_count(OUT n int4) LANGUAGE sql AS"
                " $$ SELECT count(*)::int4 FROM public.t_rows $$"),
            0);
  // A second session on the same scratch database; being local, it is gone before the fixture's
  // database is.
  CFVServerProc other;
  Open(other);

  // Outside a transaction a call is committed at once.
  int32_t v = 1;
  ASSERT_EQ(CFVObject::ServerCall("nrv_t_insert", nullptr, 1, 0x0001, &v, 4), 0);
  EXPECT_EQ(Count(&other), 1);

  // Inside one, the other session sees the rows only once they are committed.
  ASSERT_EQ(main.StartTransaction(), 0);
  v = 2;
  ASSERT_EQ(CFVObject::ServerCall("nrv_t_insert", nullptr, 1, 0x0001, &v, 4), 0);
  EXPECT_TRUE(main.isTransaction());
  // A session sees its own uncommitted row, 1 + 1 = 2, while the other still counts 1.
  EXPECT_EQ(Count(&main), 2);
  EXPECT_EQ(Count(&other), 1);
  ASSERT_EQ(main.Rollback(), 0);
  EXPECT_EQ(Count(&main), 1);

  ASSERT_EQ(main.StartTransaction(), 0);
  v = 3;
  ASSERT_EQ(CFVObject::ServerCall("nrv_t_insert", nullptr, 1, 0x0001, &v, 4), 0);
  EXPECT_EQ(Count(&other), 1);
  ASSERT_EQ(main.Commit(), 0);
  // Rows 1 and 3 remain, as row 2 was rolled back.
  EXPECT_EQ(Count(&other), 2);
}

TEST_F(ServerCallPg, BatchFilesWithSubstitutionAndAFailingBatch) {
  zovev_test::ScopedNorvaDir dir;
  const std::string savedIni = CFVObject::m_strIniPath;
  // The path is static and shared by every CFVObject, hence the saved copy that is put back on the
  // last line.
  CFVObject::m_strIniPath = dir.Path() + "/norva.ini";
  const std::string folder = dir.Path() + "/q";
  mkdir(folder.c_str(), 0700);
  // The calls below give only a base name; the folder comes from this entry and the .pgs ending is
  // added.
  ASSERT_TRUE(zovev_test::WriteFile(CFVObject::m_strIniPath, "[qex]\nQueryPath=" + folder + "\n"));
  // Covers the forms a separator may take: GO in capitals, an indented lower-case go, CRLF line
  // ends, and a last batch with no GO after it.
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/calls_make.pgs",
                                    "-- %1 the schema, %2 the version\r\n"
                                    "CREATE SCHEMA \"%1\"\r\n"
                                    "GO\r\n"
                                    "CREATE TABLE \"%1\".\"nrv_Version\" (v text)\r\n"
                                    "  go\r\n"
                                    "INSERT INTO \"%1\".\"nrv_Version\" VALUES ('%2')\r\n"));
  ASSERT_TRUE(zovev_test::WriteFile(folder + "/calls_fail.pgs",
                                    "CREATE TABLE public.before_fail (v int4)\n"
                                    "GO\n"
                                    "SELECT 1 / 0\n"
                                    "GO\n"
                                    "CREATE TABLE public.after_fail (v int4)\n"));

  ASSERT_EQ(CFVObject::ServerExecuteBatchFile("calls_make", "calls_master", "210"), 0) << LastLogged();
  int32_t rows = -1;
  // The cast makes count's int8 an int4, matching the four bytes bound to rows.
  ASSERT_EQ(main.ExecuteCommand("SELECT count(*)::int4 FROM calls_master.\"nrv_Version\" WHERE v = '210'", 0), 0);
  ASSERT_EQ(main.GetResults(), 0);
  main.BindDigit(1, &rows, 4);
  // The body is empty because each fetch stores the column in the bound variable; a nonzero return
  // ends the loop.
  while (main.FetchRow() == 0) {
  }
  main.FlushResults();
  EXPECT_EQ(rows, 1);

  // Run again, the existing schema and table are forgiven and the insert runs once more.
  ui.boxes.clear();
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("calls_make", "calls_master", "210"), 0) << LastLogged();
  EXPECT_TRUE(ui.boxes.empty());

  // A text that is not a plain name never reaches the server.
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("calls_make", "x\"; DROP SCHEMA calls_master; --", "1"),
            NRVRC_BAD_VALUE);
  // The schema still answers, so the DROP in the argument was not run.
  EXPECT_EQ(Sql("SELECT 1 FROM calls_master.\"nrv_Version\""), 0);

  // The failing batch stops the run with 19.
  EXPECT_EQ(CFVObject::ServerExecuteBatchFile("calls_fail"), 19);
  // The first batch's table is there: batches that ran before the failure are kept.
  EXPECT_EQ(Sql("SELECT 1 FROM public.before_fail"), 0);
  ui.boxes.clear();
  // Selecting from a missing table gives 19, which shows that the third batch was not run.
  EXPECT_EQ(Sql("SELECT 1 FROM public.after_fail"), 19);

  CFVObject::m_strIniPath = savedIni;
}

}  // namespace
