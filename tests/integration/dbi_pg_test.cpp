// The PostgreSQL connection against the private cluster.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "handler_reports.h"
#include "pg_connection.h"
#include "pg_env.h"
#include "rowset/rtm.h"

using ::testing::HasSubstr;

namespace {

using zovev_test::g_reports;

// Recorded, and kept as the last server error as the library's handlers do.
constexpr auto OnMessage = &zovev_test::RecordMessageAsLast;
constexpr auto OnError = &zovev_test::RecordErrorAsLast;

// The batches of a batch file: split at lines that are exactly the run command, with %1 and %2
// replaced.
std::vector<std::string> Batches(const std::string& path, const std::string& a1, const std::string& a2) {
  // A file that can't be opened makes the loop below end at once, so the answer is an empty list
  // and no error; InstallMaster catches that by asking for at least four batches.
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line, batch;
  while (std::getline(in, line)) {
    std::string trimmed = line;
    // On a blank line find_first_not_of answers npos, so this erases the whole text. The next line
    // then gets npos + 1, which is 0, and erases nothing more from the empty string.
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r") + 1);
    // The comparison is case-sensitive and uses the trimmed copy, while the untrimmed line goes
    // into the batch. A batch is closed by this command alone, so text after the last one is not
    // returned.
    if (trimmed == "GO") {
      out.push_back(batch);
      batch.clear();
      continue;
    }
    // The search goes on behind the inserted value, so a percent sign inside a value is not
    // replaced again. With a1 "repo", "%1.x" becomes "repo.x" and p moves from 0 to 4. A percent
    // sign before any other character stays as it is.
    for (size_t p = 0; (p = line.find('%', p)) != std::string::npos;) {
      if (p + 1 < line.size() && (line[p + 1] == '1' || line[p + 1] == '2')) {
        const std::string& value = line[p + 1] == '1' ? a1 : a2;
        line.replace(p, 2, value);
        p += value.size();
      } else {
        ++p;
      }
    }
    // getline drops the line end. Without putting it back, a "--" comment would swallow the SQL of
    // the line after it.
    batch += line + "\n";
  }
  return out;
}

// The source folder: ZOVEV_SOURCE_DIR, else the folder this file lies two levels below.
std::string SourceDir() {
  if (const char* dir = std::getenv("ZOVEV_SOURCE_DIR")) return dir;
  std::string file = __FILE__;
  // "/src/tests/integration/dbi_pg_test.cpp" gives "/src". This needs a compile path with a folder
  // before "/tests/"; when nothing is found, rfind answers npos and the whole path comes back, so
  // such builds have to set the variable.
  return file.substr(0, file.rfind("/tests/"));
}

// Gives each test its own scratch database and a connection whose messages and errors land in the
// global g_reports. Tests that count reports clear that list right before the step they check,
// since everything earlier in the test is recorded there too.
class PgConnection : public ::testing::Test {
 protected:
  // The skip returns from SetUp before a database is made, and the test body is then not run. The
  // recorded reports and the last error are shared by all connections of the process, so both are
  // reset here lest one test see what another left.
  void SetUp() override {
    if (!zovev_test::ClusterAvailable()) GTEST_SKIP() << "no test cluster";
    db = std::make_unique<zovev_test::ScratchDatabase>();
    g_reports.clear();
    CFVServerProc::ResetError();
    ASSERT_EQ(zovev_test::ConnectToScratch(connection, *db, OnMessage, OnError), 0)
        << (g_reports.empty() ? "" : g_reports.back().text);
  }

  // Runs SQL text and drains it; answers the first failing GetResults code, else 0.
  NRVRC Sql(const std::string& sql) { return zovev_test::RunSql(connection, sql); }

  // The first column of the rows of a numbered command or SQL text, "NULL" for NULL.
  std::vector<std::string> Texts(NRVRC rc, NRVRC* results = nullptr) {
    // The caller passes the return code of ExecuteCommand, so the command has already run when
    // this starts. A failure and a result without rows both give an empty list; the results
    // argument tells them apart.
    std::vector<std::string> out;
    if (rc) {
      if (results) *results = rc;
      return out;
    }
    NRVRC r = connection.GetResults();
    if (results) *results = r;
    // Flushing on this path too leaves the connection ready for the next command, so a test can go
    // on after an expected failure.
    if (r != 0) {
      connection.FlushResults();
      return out;
    }
    char buffer[256];
    // One buffer is bound once, after GetResults, and every fetch overwrites it; push_back copies
    // the text before the next row arrives. Columns count from 1 here.
    connection.BindString(1, buffer, sizeof buffer);
    while (connection.FetchRow() == 0) out.push_back(buffer);
    connection.FlushResults();
    return out;
  }

  // The assertions inside end this helper alone, not the calling test, which goes on with an
  // incomplete master schema and fails at its own checks.
  void InstallMaster(const std::string& master) {
    std::string path = SourceDir() + "/server/norvains.pgs";
    // The script takes the schema name as %1 and the version as %2. The tests later read this same
    // "210" back through command 14 and the nrv_Version table.
    auto batches = Batches(path, master, "210");
    ASSERT_GE(batches.size(), 4u);
    // The batches go out one at a time and in file order. A failing one is printed with the last
    // report, because the return code alone doesn't say which statement broke.
    for (const auto& b : batches) ASSERT_EQ(Sql(b), 0) << b << (g_reports.empty() ? "" : g_reports.back().text);
  }

  // Negative answers keep the failures apart from a real count: -1 when no row filled the
  // variable, -2 when the command was refused, -3 when it gave no result.
  int32_t Count(int32_t command, const char* text) {
    int32_t count = -1;
    if (connection.ExecuteCommand(command, text) != 0) return -2;
    if (connection.GetResults() != 0) return -3;
    connection.BindDigit(1, &count, 4);
    while (connection.FetchRow() == 0) {
    }
    connection.FlushResults();
    return count;
  }

  // Members are destroyed in reverse order, so the connection goes before the database object it
  // was opened on. Keep this order.
  std::unique_ptr<zovev_test::ScratchDatabase> db;
  CFVServerProc connection;
};

TEST_F(PgConnection, BadPasswordIsReportedThroughTheErrorHandler) {
  // A second connection object, so that the failed attempt leaves the fixture's session alone.
  CFVServerProc other;
  other.Init(OnMessage, OnError);
  g_reports.clear();
  // This needs a cluster that really asks for a password; under trust authentication any password
  // would connect and the test would fail.
  EXPECT_EQ(other.Connect(zovev_test::ClusterUser().c_str(), "not-the-password",
                          db->ServerName().c_str()),
            NRV_DBI_CONNECT_FAILED);
  EXPECT_FALSE(other.IsConnected());
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_TRUE(g_reports[0].error);
  EXPECT_EQ(g_reports[0].number, NRV_DBI_ERR_CONNECT);
  EXPECT_THAT(g_reports[0].text, HasSubstr("password authentication failed"));
  // The report is likely to end up in a log or on a screen, so the password that was tried must
  // not be in it.
  EXPECT_THAT(g_reports[0].text, ::testing::Not(HasSubstr("not-the-password")));
}

TEST_F(PgConnection, HostPortDatabaseFormConnects) {
  std::string info = db->ServerName();  // host=H port=P dbname=D
  // Cuts one value out of the key=value list. In "host=H port=P dbname=D" the key "port" is found
  // at 7 and the next blank at 13, so the length is 13 - 7 - 4 - 1 = 1 and the answer is "P". The
  // last value runs to the end of the text. The key must be present and its value free of blanks.
  auto field = [&](const std::string& key) {
    size_t p = info.find(key + "=");
    size_t end = info.find(' ', p);
    return info.substr(p + key.size() + 1, end == std::string::npos ? std::string::npos : end - p - key.size() - 1);
  };
  std::string server = field("host") + ":" + field("port") + "/" + field("dbname");
  CFVServerProc other;
  other.Init(OnMessage, OnError);
  ASSERT_EQ(other.Connect(zovev_test::ClusterUser().c_str(), zovev_test::ClusterPassword().c_str(),
                          server.c_str()),
            0);
  // The number is the major version times 10000 plus the minor one, so 150000 is 15.0.
  EXPECT_GE(other.GetDbmsVers(), 150000);
  // The library's sessions run without the just-in-time compiler.
  char jit[16] = "";
  // If the command fails, the text stays empty and the comparison with "off" below fails, so no
  // separate check is needed.
  if (other.ExecuteCommand("SHOW jit", 0) == 0 && other.GetResults() == 0) {
    other.BindString(1, jit, sizeof jit);
    while (other.FetchRow() == 0) {
    }
  }
  other.FlushResults();
  EXPECT_STREQ(jit, "off");
  EXPECT_EQ(other.Close(), 0);
  EXPECT_FALSE(other.IsConnected());
}

// Literals are quoted for UTF8, so a connection always speaks it: a connection string that
// chooses another client encoding is refused, one that names UTF8 in another spelling is not. The
// password stays with the connection alone and goes with it.
TEST_F(PgConnection, TheClientEncodingIsUtf8AndThePasswordGoesWithTheConnection) {
  EXPECT_STREQ(connection.GetPassword(), zovev_test::ClusterPassword().c_str());
  CFVServerProc other;
  other.Init(OnMessage, OnError);
  // The extra setting is appended to the key=value form, so it takes part in the connect itself
  // and is not sent as SQL afterwards.
  auto connect = [&](const std::string& extra) {
    const std::string server = db->ServerName() + " " + extra;
    return other.Connect(zovev_test::ClusterUser().c_str(), zovev_test::ClusterPassword().c_str(),
                         server.c_str());
  };
  auto encoding = [&]() {
    char text[32] = "";
    if (other.ExecuteCommand("SHOW client_encoding", 0) == 0 && other.GetResults() == 0) {
      other.BindString(1, text, sizeof text);
      while (other.FetchRow() == 0) {
      }
    }
    other.FlushResults();
    return std::string(text);
  };
  // The second string asks for the other encoding through the server's startup options, not
  // through the client's own key. It still connects, and the session must end up with UTF8 all the
  // same.
  for (const char* extra : {"client_encoding=utf-8", "options='-c client_encoding=SJIS'"}) {
    ASSERT_EQ(connect(extra), 0) << extra;
    EXPECT_EQ(encoding(), "UTF8") << extra;
    EXPECT_EQ(other.Close(), 0);
    // Closing has to clear the password. The object is used again for the next string, so a
    // leftover would also hide whether the later connects set it themselves.
    EXPECT_STREQ(other.GetPassword(), "");
  }
  // With the key itself naming another encoding the connect is refused as a whole: no session, the
  // reason as the last report, and no password kept from the attempt.
  for (const char* extra : {"client_encoding=SJIS", "client_encoding=LATIN1"}) {
    g_reports.clear();
    EXPECT_EQ(connect(extra), NRV_DBI_CONNECT_FAILED) << extra;
    EXPECT_FALSE(other.IsConnected());
    ASSERT_FALSE(g_reports.empty());
    EXPECT_THAT(g_reports.back().text, HasSubstr("The client encoding must be UTF8, not "));
    EXPECT_STREQ(other.GetPassword(), "");
  }
}

TEST_F(PgConnection, NumberedCommandsBeforeAndAfterInstall) {
  // Before: no master schema, no administration objects, no version.
  EXPECT_EQ(Count(1, "norva_master"), 0);
  EXPECT_EQ(Count(2, "norva_master"), 0);
  NRVRC results = 0;
  // Texts stores the failing code whether it came from ExecuteCommand or from GetResults, so this
  // check doesn't depend on the step at which the missing table is noticed.
  EXPECT_TRUE(Texts(connection.ExecuteCommand(14, "norva_master"), &results).empty());
  EXPECT_EQ(results, NRV_DBI_FAILED);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.back().number, 942u);  // the version table is missing
  // Here the failure must come from ExecuteCommand itself, and with its own number instead of the
  // 942 of a missing table.
  EXPECT_EQ(connection.ExecuteCommand(12, "norva_master"), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.back().number, NRV_DBI_ERR_NO_SCHEMA);

  // Login id and owner flag, version, user.
  int32_t login = 0, dbo = -1;
  // Command 0 answers two columns in one row. The variables start at 0 and -1, values the checks
  // below reject, so a result without a row can't pass.
  ASSERT_EQ(connection.ExecuteCommand(0), 0);
  ASSERT_EQ(connection.GetResults(), 0);
  connection.BindDigit(1, &login, 4);
  connection.BindDigit(2, &dbo, 4);
  while (connection.FetchRow() == 0) {
  }
  connection.FlushResults();
  EXPECT_GT(login, 0);
  EXPECT_EQ(dbo, 1);  // the cluster's superuser
  auto version = Texts(connection.ExecuteCommand(4));
  ASSERT_EQ(version.size(), 1u);
  // This ties the test to a cluster whose version text contains 15; another major version needs a
  // change here.
  EXPECT_THAT(version[0], HasSubstr("15"));
  EXPECT_EQ(Texts(connection.ExecuteCommand(17)), std::vector<std::string>{zovev_test::ClusterUser()});

  InstallMaster("norva_master");
  // The same two commands answered 0 before the install, so the pair shows that they look at the
  // server afresh and not at a remembered state.
  EXPECT_EQ(Count(1, "norva_master"), 1);
  EXPECT_EQ(Count(2, "norva_master"), 1);
  EXPECT_EQ(Texts(connection.ExecuteCommand(14, "norva_master")), std::vector<std::string>{"210"});

  // A repository schema made current puts the master schema behind it on the search path.
  ASSERT_EQ(Sql("CREATE SCHEMA repo1"), 0);
  ASSERT_EQ(connection.OpenDatabase("repo1"), 0);
  EXPECT_EQ(Texts(connection.ExecuteCommand("SHOW search_path", 0)),
            std::vector<std::string>{"\"repo1\", \"norva_master\""});
  // An empty second argument and the name itself both find the current schema, while an unknown
  // name gives an empty result.
  EXPECT_EQ(Texts(connection.ExecuteCommand(13, "", "")), std::vector<std::string>{"repo1"});
  EXPECT_EQ(Texts(connection.ExecuteCommand(13, "", "repo1")), std::vector<std::string>{"repo1"});
  EXPECT_TRUE(Texts(connection.ExecuteCommand(13, "", "nothere")).empty());
  // The master's helpers are found unqualified.
  EXPECT_EQ(Texts(connection.ExecuteCommand("SELECT \"Client_Version\" FROM \"nrv_Version\"", 0)),
            std::vector<std::string>{"210"});

  // Index tablespace from the repository list.
  EXPECT_TRUE(Texts(connection.ExecuteCommand(15)).empty());
  // Before this row command 15 had nothing to answer. It takes the name from the master's list, so
  // the entry must exist for the schema that OpenDatabase made current.
  ASSERT_EQ(Sql("INSERT INTO norva_master.\"nrv_Repository\" (\"Repository_Name\", \"Schema_Name\", "
                "\"Index_Tablespace\") VALUES ('repo1', 'repo1', 'fastspace')"),
            0);
  EXPECT_EQ(Texts(connection.ExecuteCommand(15)), std::vector<std::string>{"fastspace"});

  // The repository list of the server type.
  char sql[1024];
  // The command text is a printf format picked by the server type of the connection, and the
  // master schema's name is its one argument.
  std::snprintf(sql, sizeof sql, ExtGetAppServerCommand(connection.GetDbmsSql(), 9), "norva_master");
  EXPECT_EQ(Texts(connection.ExecuteCommand(sql, 0)), std::vector<std::string>{"repo1"});
}

TEST_F(PgConnection, NamesFromOutsideAreCheckedBeforeAnySql) {
  // In turn: a second statement, an embedded quote, an empty name and a leading digit. The last
  // two are harmless as SQL text but still no valid names.
  const char* bad[] = {"x; DROP DATABASE postgres", "a\"b", "", "1abc"};
  for (const char* name : bad) {
    g_reports.clear();
    EXPECT_EQ(connection.ExecuteCommand(1, name), NRV_DBI_FAILED) << name;
    EXPECT_EQ(connection.ExecuteCommand(14, name), NRV_DBI_FAILED) << name;
    EXPECT_EQ(connection.ExecuteCommand(12, name), NRV_DBI_FAILED) << name;
    // Three refused commands make exactly three reports, so a name is refused once and no server
    // error follows it.
    ASSERT_EQ(g_reports.size(), 3u);
    for (const auto& r : g_reports) EXPECT_EQ(r.number, NRV_DBI_ERR_BAD_NAME);
  }
  // A command number that doesn't exist is refused too, but under a number of its own, so callers
  // can tell it from a bad name.
  EXPECT_EQ(connection.ExecuteCommand(99), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.back().number, NRV_DBI_ERR_BAD_COMMAND);
}

TEST_F(PgConnection, FunctionWithInOutAndInOutParameters) {
  // The function covers the three directions: two plain inputs, one value that goes in and comes
  // back changed, and three that are outputs alone, with an integer, a text and a timestamp among
  // them.
  ASSERT_EQ(Sql("CREATE SCHEMA repo; SET search_path TO repo;"
                "CREATE FUNCTION repo.nrv_object_open(p_session integer, p_name text, "
                "INOUT p_version integer, OUT p_access integer, OUT p_label text, OUT p_when timestamp) "
                "LANGUAGE plpgsql AS $$ BEGIN p_version := p_version + 1; "
                "p_access := p_session * 10; p_label := 'hello ' || p_name; "
                "p_when := '2024-02-29 13:05:09'; END $$"),
            0);
  ASSERT_EQ(connection.OpenDatabase("repo"), 0);
  int32_t session = 7, version = 3, access = 0;
  char name[] = "world";
  char label[8];
  NRV_TM when{};
  ASSERT_EQ(connection.CallInit("nrv_object_open"), 0);
  // Positions count from 0 in the order of the function's declaration. The 0x8000 bit is set on
  // exactly those parameters that come back, and the low digit follows the type: 1 for integers, 2
  // for text, 4 for the timestamp.
  connection.CallSetParam(0, 0x0001, &session, 4);
  // An input text is passed with its length without the terminator, whereas the output text below
  // is passed with the full size of its buffer.
  connection.CallSetParam(1, 0x0002, name, static_cast<int32_t>(std::strlen(name)));
  connection.CallSetParam(2, static_cast<int16_t>(0x8001), &version, 4);
  connection.CallSetParam(3, static_cast<int16_t>(0x8001), &access, 4);
  connection.CallSetParam(4, static_cast<int16_t>(0x8002), label, sizeof label);
  connection.CallSetParam(5, static_cast<int16_t>(0x8004), &when, sizeof when);
  ASSERT_EQ(connection.CallExecute(), 0);
  ASSERT_EQ(connection.GetResults(), 0);
  connection.RowBind(6);
  while (connection.FetchRow() == 0) {
  }
  // Retrieval counts the returned values alone, from 0, so p_version is 0 here although it was
  // parameter 2 in the call.
  EXPECT_EQ(connection.CallRetrieveValue(0, static_cast<int16_t>(0x8001), &version, 4), 0);
  EXPECT_EQ(connection.CallRetrieveValue(1, static_cast<int16_t>(0x8001), &access, 4), 0);
  EXPECT_EQ(connection.CallRetrieveValue(2, static_cast<int16_t>(0x8002), label, sizeof label), 0);
  EXPECT_EQ(connection.CallRetrieveValue(3, static_cast<int16_t>(0x8004), &when, sizeof when), 0);
  // The call has one result; asking again must answer the end mark before CallEnd closes the call.
  EXPECT_EQ(connection.GetResults(), NRV_DBI_END);
  EXPECT_EQ(connection.CallEnd(), 0);
  // Version went in as 3 and comes back one higher; access is the session, 7, times 10.
  EXPECT_EQ(version, 4);
  EXPECT_EQ(access, 70);
  // "hello world" has 11 characters, and the 8 bytes of the buffer leave room for 7 and the
  // terminator.
  EXPECT_STREQ(label, "hello w");  // cut to the buffer
  // The year counts from 1900, so 2024 is 124. The weekday is not part of the timestamp's text and
  // has to be worked out: that day was a Thursday, 4.
  EXPECT_EQ(when.tm_year, 124);
  EXPECT_EQ(when.tm_mday, 29);
  EXPECT_EQ(when.tm_wday, 4);
  EXPECT_TRUE(g_reports.empty());

  // A wrong parameter count and a missing procedure are failures with clear numbers.
  connection.CallInit("nrv_object_open");
  connection.CallSetParam(0, 0x0001, &session, 4);
  // One parameter was set although the function takes more inputs. This is noticed before any
  // result is asked for.
  EXPECT_EQ(connection.CallExecute(), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.back().number, NRV_DBI_ERR_SEQUENCE);
  connection.CallInit("nrv_missing");
  // A missing procedure, in contrast, passes this step, and the failure shows up when the result
  // is fetched. Callers therefore have to check both codes.
  ASSERT_EQ(connection.CallExecute(), 0);
  EXPECT_EQ(connection.GetResults(), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.back().number, 4043u);
}

TEST_F(PgConnection, FanOutOutputFillsTheArrayFromTheServersArray) {
  // For a count of 3 the series runs from 0 to 2, which gives 100, 102 and 104.
  ASSERT_EQ(Sql("CREATE FUNCTION public.nrv_reserve(p_count integer, OUT p_ids integer[]) "
                "LANGUAGE sql AS $$ SELECT array_agg(100 + g * 2) FROM generate_series(0, p_count - 1) g $$"),
            0);
  int32_t count = 3;
  // The fourth element is a guard: its -1 must survive, which shows that the fill stops after the
  // three values returned.
  int32_t ids[4] = {0, 0, 0, -1};
  connection.CallInit("nrv_reserve");
  connection.CallSetParam(0, 0x1001, &count, 4);
  // The size is that of one element, 4 bytes, not of the whole array.
  connection.CallSetParam(1, static_cast<int16_t>(0xA001), ids, 4);
  ASSERT_EQ(connection.CallExecute(), 0);
  ASSERT_EQ(connection.GetResults(), 0);
  ASSERT_EQ(connection.CallRetrieveValue(0, static_cast<int16_t>(0xA001), ids, 4), 0);
  connection.CallEnd();
  EXPECT_THAT(ids, ::testing::ElementsAre(100, 102, 104, -1));
}

TEST_F(PgConnection, ResultIntoARowSet) {
  // The first SELECT fixes the column types, so the bare NULLs of the second take them over. The
  // ORDER BY makes the row with 5 the first one, on which the checks below rely.
  ASSERT_EQ(connection.ExecuteCommand(
                "SELECT 5::int4 AS \"Id\", 'a\tb'::text AS \"Name\", 2::int2 AS \"Kind\", "
                "true AS \"Flag\", '2024-01-02 03:04:05'::timestamp AS \"When\" "
                "UNION ALL SELECT 6, NULL, NULL, false, NULL ORDER BY 1",
                0),
            0);
  ASSERT_EQ(connection.GetResults(), 0);
  int16_t table = 0;
  ASSERT_EQ(connection.CallRetrieveRTM(&table, nullptr, "Things", 2, nullptr, nullptr, nullptr), 0);
  // The call hands the row set out as a 16-bit number, while the Rtm functions take it as a
  // handle.
  RTM_HANDLE t = static_cast<RTM_HANDLE>(table);
  ASSERT_EQ(RtmGetRowCount(t), 2u);
  EXPECT_EQ(RtmGetColumnIndex(t, "Name"), 1);
  // An int4 becomes a long and an int2 a short. A boolean has no type of its own in a row set and
  // arrives as a long holding 1 or 0.
  EXPECT_EQ(RtmGetColumnType(t, 0), RTM_LONG);
  EXPECT_EQ(RtmGetColumnType(t, 2), RTM_SHORT);
  EXPECT_EQ(RtmGetColumnType(t, 3), RTM_LONG);
  EXPECT_EQ(RtmGetColumnType(t, 4), RTM_DATE);
  RTM_ROW first = RtmGetRow(t, 0), second = RtmGetRow(t, 1);
  EXPECT_EQ(RtmGetValue(0, first).lValue, 5);
  EXPECT_STREQ(RtmGetValue(1, first).pszValue, "a\tb");
  EXPECT_EQ(RtmGetValue(3, first).lValue, 1);
  EXPECT_EQ(RtmGetValue(4, first).pTime->tm_hour, 3);
  // A NULL is asked for by its flag; the false of the same row, checked next, is an ordinary 0 and
  // must not be confused with it.
  EXPECT_TRUE(RtmIsNull(1, second));
  EXPECT_EQ(RtmGetValue(3, second).lValue, 0);
  // The row set doesn't go away with the connection's result; whoever retrieved it deletes it.
  RtmDeleteTable(t);
}

TEST_F(PgConnection, RepositoryErrorsCarryTheirNumber) {
  InstallMaster("norva_master");
  // The two branches raise an error in both supported ways: through the master's nrv_raise, and
  // directly with the number in front of the text and the state N9000. nrv_raise is named without
  // a schema and is looked up when the function runs, not when it is created.
  ASSERT_EQ(Sql("CREATE SCHEMA repo;"
                "CREATE FUNCTION repo.nrv_lock(p_id integer) RETURNS void LANGUAGE plpgsql AS $$ "
                "BEGIN IF p_id = 1 THEN PERFORM nrv_raise(20042, 'Object 1 is locked'); "
                "ELSE RAISE EXCEPTION '20043: Object % is gone', p_id USING ERRCODE = 'N9000'; "
                "END IF; END $$"),
            0);
  // Puts repo and the master schema on the search path. Without it neither the call to nrv_lock
  // nor the nrv_raise inside it would be found.
  ASSERT_EQ(connection.ExecuteCommand(12, "repo", "norva_master"), 0);
  connection.FlushResults();
  struct Case { int32_t id; uint32_t number; const char* text; } cases[] = {
      {1, 20042, "NRV20042: Object 1 is locked"}, {2, 20043, "NRV20043: Object 2 is gone"}};
  for (const auto& c : cases) {
    g_reports.clear();
    CFVServerProc::ResetError();
    int32_t id = c.id;
    connection.CallInit("nrv_lock");
    connection.CallSetParam(0, 0x0001, &id, 4);
    ASSERT_EQ(connection.CallExecute(), 0);
    EXPECT_EQ(connection.GetResults(), NRV_DBI_FAILED);
    connection.CallEnd();
    ASSERT_EQ(g_reports.size(), 1u);
    // These errors go to the message handler, not to the error handler, and the number comes out
    // of the text: "20043: Object 2 is gone" is reported as 20043 with "NRV" in front.
    EXPECT_FALSE(g_reports[0].error);
    EXPECT_EQ(g_reports[0].number, c.number);
    EXPECT_EQ(g_reports[0].severity, 16u);
    EXPECT_EQ(g_reports[0].text, c.text);
    // "NRV20042: " is 10 characters long, so callers that show the bare message cut there.
    EXPECT_EQ(std::string(g_reports[0].text).substr(10), std::string(c.text).substr(10));
    EXPECT_TRUE(ExtisQexSqlError(ExtAppServerGetInfo(&connection), g_reports[0].number));
  }
}

TEST_F(PgConnection, DropErrorsMapToTheirNumbersAndSuppressionDropsThem) {
  struct Case { const char* sql; uint32_t number; } cases[] = {
      {"DROP TABLE no_table", 942},      {"DROP VIEW no_view", 942},
      {"DROP SEQUENCE no_seq", 2289},    {"DROP INDEX no_index", 1418},
      {"DROP FUNCTION no_fn()", 4043},   {"CREATE TABLE dup (a int)", 955},
      {"ALTER TABLE dup ADD COLUMN a int", 1430}};
  // The last two cases need this table: one creates it again, the other adds a column it already
  // has.
  ASSERT_EQ(Sql("CREATE TABLE dup (a int)"), 0);
  for (const auto& c : cases) {
    g_reports.clear();
    EXPECT_EQ(Sql(c.sql), NRV_DBI_FAILED) << c.sql;
    ASSERT_EQ(g_reports.size(), 1u) << c.sql;
    EXPECT_EQ(g_reports[0].number, c.number) << c.sql << ": " << g_reports[0].text;
  }
  // Suppressed with 0, the failure vanishes altogether: the SQL answers 0 and nothing is reported.
  // Unsuppress brings both back.
  connection.Suppress(942, 0);
  g_reports.clear();
  EXPECT_EQ(Sql("DROP TABLE no_table"), 0);
  EXPECT_TRUE(g_reports.empty());
  connection.Unsuppress(942);
  EXPECT_EQ(Sql("DROP TABLE no_table"), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.size(), 1u);
  // The server's own notices are not messages of this system.
  g_reports.clear();
  EXPECT_EQ(Sql("DROP TABLE IF EXISTS no_table; CREATE SCHEMA IF NOT EXISTS public"), 0);
  EXPECT_TRUE(g_reports.empty());
}

// The warnings of a transaction command that finds no transaction (3902) or one already open
// (266) reach the message handler with their numbers, and suppressing these numbers silences
// exactly them: an error of the same SQLSTATE keeps its own number and is still reported.
TEST_F(PgConnection, TransactionWarningsCarryTheirNumbersAndTheirSuppressionSilencesOnlyThem) {
  // One way to provoke a warning or an error. The functions run twice, so they must leave no
  // transaction open behind them.
  struct Case {
    const char* what;
    std::function<NRVRC()> run;
    uint32_t number;  // 0: an error of the SQLSTATE's own number
  };
  const std::vector<Case> cases = {
      {"a commit without a transaction", [&] { return Sql("COMMIT"); }, 3902},
      {"a rollback without a transaction", [&] { return Sql("ROLLBACK"); }, 3902},
      {"a transaction started inside the session's own",
       [&]() -> NRVRC {
         // BEGIN is sent as plain SQL so that StartTransaction meets a transaction that is already
         // open. Its code is kept before the rollback, which cleans up for the next case and would
         // otherwise replace it.
         if (Sql("BEGIN") != 0) return NRV_DBI_FAILED;
         const NRVRC rc = connection.StartTransaction();
         return connection.Rollback() != 0 ? NRV_DBI_FAILED : rc;
       },
       266},
      {"a savepoint without a transaction (an error of the first one's SQLSTATE)",
       [&] { return Sql("SAVEPOINT s"); }, 0},
      {"a vacuum inside a transaction (an error of the second one's SQLSTATE)",
       [&]() -> NRVRC {
         // PostgreSQL refuses VACUUM inside a transaction block, so this gives a true error where
         // the case above gives a warning.
         if (connection.StartTransaction() != 0) return NRV_DBI_FAILED;
         const NRVRC rc = Sql("VACUUM");
         return connection.Rollback() != 0 ? NRV_DBI_FAILED : rc;
       },
       0},
  };
  // The plain round has to come first, because the suppression set in the second one is not lifted
  // again.
  for (const bool suppressed : {false, true}) {
    if (suppressed) {
      connection.Suppress(3902, 0);
      connection.Suppress(266, 0);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (suppressed ? ", suppressed" : ""));
      g_reports.clear();
      // A warning leaves the command successful, suppressed or not; the two errors fail in both
      // rounds.
      EXPECT_EQ(c.run(), c.number != 0 ? 0 : NRV_DBI_FAILED);
      if (c.number != 0 && suppressed) {
        EXPECT_TRUE(g_reports.empty()) << g_reports.front().text;
        continue;
      }
      ASSERT_EQ(g_reports.size(), 1u);
      if (c.number != 0) {
        EXPECT_EQ(g_reports[0].number, c.number) << g_reports[0].text;
        EXPECT_FALSE(g_reports[0].error);
      } else {
        // The exact number isn't checked, but the bound lies far above 3902 and 266, so the error
        // can't have been taken for one of the warnings.
        EXPECT_GE(g_reports[0].number, 93312u) << g_reports[0].text;
      }
    }
  }
  EXPECT_EQ(connection.isTransaction(), 0);
}

// The server stops a text of several statements at its first error; an error the connection
// forgives must not take the statements after it along.
TEST_F(PgConnection, AForgivenErrorDoesNotStopTheRestOfAText) {
  connection.Suppress(942, 0);  // a drop of a missing table: no trace
  connection.Suppress(955, 1);  // a create of something present: recorded only
  ASSERT_EQ(Sql("CREATE TABLE present (a int)"), 0);
  // The second argument of Suppress shows in the results. A forgiven 942 leaves the answer at 0,
  // while a 955, recorded only, still makes it NRV_DBI_FAILED, although t1 is created behind it. A
  // text that opens its own transaction is not continued after the forgiven error, so it leaves no
  // tables.
  struct Case {
    const char* what;
    const char* sql;
    bool inTransaction;
    NRVRC expected;
    std::vector<std::string> tables;  // the tables t1..t3 there afterwards
  } cases[] = {
      {"forgiven at the start", "DROP TABLE missing; CREATE TABLE t1 (a int); CREATE TABLE t2 (a int)",
       false, 0, {"t1", "t2"}},
      {"forgiven in the middle", "CREATE TABLE t1 (a int); DROP TABLE missing; CREATE TABLE t2 (a int)",
       false, 0, {"t1", "t2"}},
      {"forgiven at the end", "CREATE TABLE t1 (a int); CREATE TABLE t2 (a int); DROP TABLE missing;",
       false, 0, {"t1", "t2"}},
      {"two forgiven kinds", "CREATE TABLE present (a int); CREATE TABLE t1 (a int); DROP TABLE gone",
       false, NRV_DBI_FAILED, {"t1"}},
      {"a body with semicolons", "DROP TABLE missing; DO $$ BEGIN CREATE TABLE t1 (a int); END $$; "
       "CREATE TABLE t2 (a text DEFAULT ';')", false, 0, {"t1", "t2"}},
      {"unforgiven after forgiven undoes the text", "DROP TABLE missing; CREATE TABLE t1 (a int); "
       "SELECT 1/0; CREATE TABLE t2 (a int)", false, NRV_DBI_FAILED, {}},
      {"a text with its own transaction is answered as the server did",
       "DROP TABLE missing; BEGIN; CREATE TABLE t1 (a int); COMMIT", false, 0, {}},
      {"inside a transaction", "DROP TABLE missing; CREATE TABLE t1 (a int); CREATE TABLE t3 (a int)",
       true, 0, {"t1", "t3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // IF EXISTS makes the server send a notice for a missing table instead of error 942, so this
    // cleanup doesn't depend on the suppression under test.
    ASSERT_EQ(Sql("DROP TABLE IF EXISTS t1; DROP TABLE IF EXISTS t2; DROP TABLE IF EXISTS t3"), 0);
    g_reports.clear();
    CFVServerProc::ResetError();
    if (c.inTransaction) {
      ASSERT_EQ(connection.StartTransaction(), 0);
    }
    EXPECT_EQ(Sql(c.sql), c.expected);
    if (c.inTransaction) {
      ASSERT_EQ(connection.Commit(), 0);
    }
    // Asked after the commit, so the check sees what lasted. The order by name lets the answer be
    // compared with the expected list directly.
    EXPECT_EQ(Texts(connection.ExecuteCommand(
                  "SELECT relname::text FROM pg_class WHERE relname IN ('t1','t2','t3') AND "
                  "relkind = 'r' ORDER BY 1", 0)),
              c.tables);
  }
  // The forgiven errors left no message; the unforgiven one is reported once.
  g_reports.clear();
  EXPECT_EQ(Sql("DROP TABLE missing; SELECT 1/0; SELECT 2"), NRV_DBI_FAILED);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_THAT(g_reports[0].text, HasSubstr("division by zero"));
  // A text without a forgiven error is reported as the server answered it, once.
  connection.Unsuppress(942);
  // t1 has to be gone first; otherwise its absence at the end would not show that the text stopped
  // at the failed drop.
  ASSERT_EQ(Sql("DROP TABLE IF EXISTS t1"), 0);
  g_reports.clear();
  EXPECT_EQ(Sql("DROP TABLE missing; CREATE TABLE t1 (a int)"), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.size(), 1u);
  EXPECT_TRUE(Texts(connection.ExecuteCommand("SELECT 1 FROM pg_class WHERE relname = 't1' AND relkind = 'r'", 0)).empty());
}

TEST_F(PgConnection, TransactionsCommitRollBackAndSurviveAFailedStatement) {
  // The primary key is what makes the second insert of 2 fail further down.
  ASSERT_EQ(Sql("CREATE TABLE t (v int PRIMARY KEY)"), 0);
  ASSERT_EQ(connection.StartTransaction(), 0);
  ASSERT_EQ(Sql("INSERT INTO t VALUES (1)"), 0);
  ASSERT_EQ(connection.Rollback(), 0);
  ASSERT_EQ(connection.StartTransaction(), 0);
  ASSERT_EQ(Sql("INSERT INTO t VALUES (2)"), 0);
  EXPECT_EQ(Sql("INSERT INTO t VALUES (2)"), NRV_DBI_FAILED);  // undone alone
  // PostgreSQL by itself refuses further statements in a transaction after an error. That this
  // insert works shows that the connection undid the failed one alone and kept the 2 before it.
  ASSERT_EQ(Sql("INSERT INTO t VALUES (3)"), 0);
  EXPECT_EQ(connection.isTransaction(), 1);
  ASSERT_EQ(connection.Commit(), 0);
  EXPECT_EQ(connection.isTransaction(), 0);
  EXPECT_EQ(Texts(connection.ExecuteCommand("SELECT v FROM t ORDER BY v", 0)),
            (std::vector<std::string>{"2", "3"}));
  // Outside a transaction every statement is committed at once.
  ASSERT_EQ(Sql("INSERT INTO t VALUES (4)"), 0);
  // There is nothing to undo, and that is no failure. The rows 2, 3 and 4 remain, hence the count
  // of 3.
  EXPECT_EQ(connection.Rollback(), 0);
  EXPECT_EQ(Texts(connection.ExecuteCommand("SELECT count(*) FROM t", 0)), std::vector<std::string>{"3"});
}

TEST_F(PgConnection, BulkCopyWithNullsAndABatch) {
  ASSERT_EQ(Sql("CREATE TABLE \"nrv_Query\" (\"Name\" varchar(128) NOT NULL, \"Text\" text, "
                "\"Class_Id\" smallint, \"Stamp\" int NOT NULL DEFAULT 77, \"Is_System\" smallint)"),
            0);
  char name[129];
  char text[64];
  int16_t classId = 0;
  int8_t isSystem = 0;
  ASSERT_EQ(connection.BulkCopyInit("nrv_Query"), 0);
  // Binding hands over addresses, not values: the variables are filled anew before each send below
  // and must stay alive until the copy is done. Columns count from 1.
  ASSERT_EQ(connection.BulkCopyBind(name, nullptr, "Name", 1, NRV_BCP_TEXT, sizeof name), 0);
  ASSERT_EQ(connection.BulkCopyBind(text, nullptr, "Text", 2, NRV_BCP_LONGTEXT, 0), 0);
  // A column can be bound by its position alone, without a name.
  ASSERT_EQ(connection.BulkCopyBind(&classId, nullptr, nullptr, 3, NRV_BCP_NUMBER, 2), 0);
  // Bound without data, Stamp is left to its default, the 77 in the expected rows.
  ASSERT_EQ(connection.BulkCopyBind(nullptr, nullptr, "Stamp", 4, NRV_BCP_NO_NUMBER, 4), 0);
  ASSERT_EQ(connection.BulkCopyBind(&isSystem, nullptr, "Is_System", 5, NRV_BCP_NUMBER, 1), 0);
  for (int i = 0; i < 5; ++i) {
    std::snprintf(name, sizeof name, "q%d", i);
    // Tab, line end and backslash are the characters with a meaning in the text format of COPY, so
    // they must be escaped on the way to arrive unchanged.
    std::snprintf(text, sizeof text, "line\tone\\%d\nline two", i);
    classId = static_cast<int16_t>(i);
    isSystem = static_cast<int8_t>(i % 2);
    // The mark stays with the column, so it is set and cleared for each row; the text of the third
    // row would otherwise be lost as well.
    connection.BulkCopySetNull(2, i == 1);
    ASSERT_EQ(connection.BulkCopySend(), 0);
    if (i == 2) {
      // A batch answers the rows sent since the last one, here 3. BulkCopyDone then counts the
      // remaining 2, not all 5.
      EXPECT_EQ(connection.BulkCopyBatch(), 3);
    }
  }
  EXPECT_EQ(connection.BulkCopyDone(), 2);
  EXPECT_EQ(Texts(connection.ExecuteCommand(
                "SELECT \"Name\" || ':' || coalesce(\"Text\", 'NULL') || ':' || \"Class_Id\" || ':' || "
                "\"Stamp\" || ':' || \"Is_System\" FROM \"nrv_Query\" ORDER BY 1",
                0)),
            (std::vector<std::string>{"q0:line\tone\\0\nline two:0:77:0", "q1:NULL:1:77:1",
                                      "q2:line\tone\\2\nline two:2:77:0",
                                      "q3:line\tone\\3\nline two:3:77:1",
                                      "q4:line\tone\\4\nline two:4:77:0"}));

  // A missing table fails at once with the missing-table number; a rejected row fails the close.
  g_reports.clear();
  EXPECT_EQ(connection.BulkCopyInit("no_such_table"), NRV_DBI_FAILED);
  EXPECT_EQ(g_reports.back().number, 942u);
  ASSERT_EQ(connection.BulkCopyInit("nrv_Query"), 0);
  connection.BulkCopyBind(name, nullptr, "Name", 1, NRV_BCP_TEXT, sizeof name);
  // Name doesn't allow NULL, but the row is still accepted by the send. The server's refusal
  // arrives at the close, which answers 0 rows, so a caller can't rely on the send's code alone.
  connection.BulkCopySetNull(1, 1);
  EXPECT_EQ(connection.BulkCopySend(), 0);
  EXPECT_EQ(connection.BulkCopyDone(), 0);
  EXPECT_FALSE(g_reports.empty());
  EXPECT_EQ(Texts(connection.ExecuteCommand("SELECT count(*) FROM \"nrv_Query\"", 0)),
            std::vector<std::string>{"5"});
}

}  // namespace
