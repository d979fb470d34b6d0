// `norva log` and `norva log-archive`: the times of the options, the "Filter" call's answer from
// the options, the printing of the "Log" row set, the archive file's creation, and the command
// line refused before connecting.
#include <CLI/Error.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbi/report_engine.h"
#include "host/command_line.h"
#include "host/log_command.h"
#include "host_fixture.h"
#include "reports/log_archive.h"
#include "rowset/rtm.h"
#include "test_env.h"
#include "values.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Gives the expected seconds for a local date and time, so the tests hold in any time zone.
// std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11. An
// tm_isdst of -1 lets mktime work out daylight saving; a fixed 0 would shift summer times by an
// hour. mktime also normalises impossible dates instead of refusing them, so pass real ones.
int64_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

TEST(LogCommandTest, TimesAreReadAsLocalTimeInTheirThreeFormsAndAnythingElseIsRefused) {
  struct Good {
    const char* text;
    int64_t seconds;
  };
  // Parts left out count as zero: a bare date means local midnight, and "09:05" means second 0.
  // Local midnight on 2 January 1970 is positive in every zone, whereas on 1 January it would be
  // negative east of Greenwich.
  for (const Good& c : {Good{"2026-12-28", Local(2026, 12, 28)}, Good{"2026-12-28 09:05", Local(2026, 12, 28, 9, 5)},
                        Good{"2024-02-29 23:59:59", Local(2024, 2, 29, 23, 59, 59)},
                        Good{"1970-01-02 00:00:00", Local(1970, 1, 2)}}) {
    // Starting from -1, a value none of the cases expects, shows up a parser that returns true
    // without setting the result.
    int64_t seconds = -1;
    std::string error;
    EXPECT_TRUE(host::ParseLogTime(c.text, seconds, error)) << c.text << ": " << error;
    EXPECT_EQ(seconds, c.seconds) << c.text;
  }
  struct Bad {
    const char* text;
    const char* reason;
  };
  // The reasons fall into three groups: a wrong shape (a one-digit month or hour, a 'T', a
  // trailing blank), a field outside its range (month 13, hour 24, a year before 1970), and a
  // well-formed date the calendar lacks, such as 29 February in 2026, which is no leap year.
  for (const Bad& c : {Bad{"", "is not a time of the form"}, Bad{"2026-1-28", "is not a time of the form"},
                       Bad{"2026-12-28T09:05", "is not a time of the form"},
                       Bad{"2026-12-28 09:05:07 ", "is not a time of the form"},
                       Bad{"2026-12-28 9:05", "is not a time of the form"}, Bad{"yesterday", "is not a time of the form"},
                       Bad{"2026-13-01", "out of range"}, Bad{"2026-00-10", "out of range"},
                       Bad{"2026-12-28 24:00", "out of range"}, Bad{"2026-12-28 10:60", "out of range"},
                       Bad{"1969-12-31", "out of range"}, Bad{"2026-02-29", "no such day"},
                       Bad{"2026-04-31", "no such day"}}) {
    // The 7 must survive the call, since a refused time may not touch the caller's value.
    int64_t seconds = 7;
    std::string error;
    EXPECT_FALSE(host::ParseLogTime(c.text, seconds, error)) << c.text;
    EXPECT_THAT(error, HasSubstr(c.reason)) << c.text;
    EXPECT_EQ(seconds, 7) << c.text;
  }
}

// A work area with the lists the "Filter" call finds names in.
class LogFilterTest : public ::testing::Test {
 protected:
  // Builds the two lists in which names are turned into ids. Their columns stand in opposite
  // order: name then id for users, id then name for events. The work area only holds the handles;
  // the fixture owns the tables and deletes them in TearDown.
  void SetUp() override {
    users = RtmCreateTable("Users", 4, 4);
    RtmAddColumn(users, RTM_STRING, "Object_Name");
    RtmAddColumn(users, RTM_LONG, "Server_User_Id");
    for (auto [name, id] : {std::pair{"alice", 16384}, std::pair{"bob", 16390}, std::pair{"Carol", 16401}}) {
      const RTM_ROW row = RtmAddRow(users);
      RtmSetValue(users, row, 0, RTM_VAL(name));
      RtmSetValue(users, row, 1, RTM_VAL(id));
    }
    events = RtmCreateTable("Trace Event List", 4, 2);
    RtmAddColumn(events, RTM_SHORT, "Event_Id");
    RtmAddColumn(events, RTM_STRING, "Event_Name");
    for (auto [id, name] : {std::pair{5, "Create object"}, std::pair{7, "Update property"}, std::pair{12, "Bulk save"}}) {
      const RTM_ROW row = RtmAddRow(events);
      RtmSetValue(events, row, 0, RTM_VAL(id));
      RtmSetValue(events, row, 1, RTM_VAL(name));
    }
    area.userList = users;
    area.traceEventList = events;
  }
  void TearDown() override {
    RtmDeleteTable(users);
    RtmDeleteTable(events);
  }

  // The callback takes its work area as a plain char pointer, so the tests pass the address of the
  // structure through this cast.
  char* Buffer() { return reinterpret_cast<char*>(&area); }

  RTM_HANDLE users = 0, events = 0;
  LOG_REPORT_WORKAREA area;
};

// Each case pairs options with the filter they must yield. A limit that was not given stays 0 and
// a list that was not given stays empty, as the first case shows for all of them at once.
TEST_F(LogFilterTest, TheFilterCallSetsAFilterMadeFromTheOptionsAndTheEndCallTakesItOut) {
  struct Case {
    const char* label;
    host::LogOptions options;
    int64_t earliest, latest;
    std::vector<int32_t> users;
    std::vector<int16_t> events;
    std::vector<int32_t> objects;
  };
  // Lets a case build its options inside the initialiser: the lambda fills a default LogOptions
  // and a copy of it goes into the table.
  auto with = [](auto fill) {
    host::LogOptions o;
    fill(o);
    return o;
  };
  // Ids are expected in the order of the options, not of the table: "bob", "alice" gives 16390,
  // 16384, and ElementsAreArray checks that order. 2147483647 is the largest id that fits the
  // filter's signed 32-bit field. In the last case both limits are the same second, which is
  // allowed.
  const std::vector<Case> cases = {
      {"nothing filters", {}, 0, 0, {}, {}, {}},
      {"users by login name", with([](host::LogOptions& o) { o.users = {"bob", "alice"}; }), 0, 0, {16390, 16384}, {}, {}},
      {"events without regard to case",
       with([](host::LogOptions& o) { o.events = {"create OBJECT", "Bulk save"}; }), 0, 0, {}, {5, 12}, {}},
      {"objects", with([](host::LogOptions& o) { o.objects = {7, 2147483647u}; }), 0, 0, {}, {}, {7, 2147483647}},
      {"since alone", with([](host::LogOptions& o) { o.since = "2026-12-01"; }), Local(2026, 12, 1), 0, {}, {}, {}},
      {"until alone", with([](host::LogOptions& o) { o.until = "2026-12-02 12:00"; }), 0, Local(2026, 12, 2, 12), {}, {}, {}},
      {"all together", with([](host::LogOptions& o) {
         o.since = "2026-12-01 08:00:00";
         o.until = "2026-12-01 08:00:00";
         o.users = {"Carol"};
         o.events = {"update property"};
         o.objects = {41};
       }),
       Local(2026, 12, 1, 8), Local(2026, 12, 1, 8), {16401}, {7}, {41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The callback has no parameter for the answer and finds it through the live session. The
    // answer must be declared first, so that it is destroyed after the session that refers to it.
    host::LogFilterAnswer answer(c.options);
    host::LogFilterSession session(answer);
    area.filter = nullptr;
    // A last argument of 0 is the call that sets the filter, and 1, used below, is the call that
    // ends it.
    ASSERT_EQ(host::LogKeywordCallback(3, "Filter", Buffer(), 0), 1);
    EXPECT_TRUE(session.Error().empty()) << session.Error();
    // The work area points at the answer's own filter instead of holding a copy, so the answer has
    // to stay alive for as long as the filter is in use.
    ASSERT_EQ(area.filter, &answer.Filter());
    const LOG_FILTER& f = *area.filter;
    EXPECT_EQ(f.earliestTime, c.earliest);
    EXPECT_EQ(f.latestTime, c.latest);
    EXPECT_THAT(std::vector<int32_t>(f.userIds, f.userIds + f.userCount), ElementsAreArray(c.users));
    EXPECT_THAT(std::vector<int16_t>(f.eventIds, f.eventIds + f.eventCount), ElementsAreArray(c.events));
    EXPECT_THAT(std::vector<int32_t>(f.objectIds, f.objectIds + f.objectCount), ElementsAreArray(c.objects));
    // The options filter nothing else.
    EXPECT_EQ(f.sessionCount + f.classCount + f.containerCount, 0u);
    // The end call resets the pointer, so the work area, which is shared by all cases, does not
    // keep the address of a filter that dies with this pass of the loop.
    EXPECT_EQ(host::LogKeywordCallback(3, "Filter", Buffer(), 1), 1);
    EXPECT_EQ(area.filter, nullptr);
  }
}

TEST_F(LogFilterTest, AnUnknownNameDeclinesTheFilterCallWithItsReasonAndSetsNoFilter) {
  struct Case {
    std::vector<std::string> users, events;
    bool withoutLists;
    const char* reason;
  };
  // Known names stand before the unknown one in two of the cases, so a single bad name is enough
  // to decline the whole call and leave no partial filter.
  for (const Case& c : {Case{{"alice", "mallory"}, {}, false, "the repository has no user \"mallory\""},
                        // Login names are matched exactly.
                        Case{{"carol"}, {}, false, "the repository has no user \"carol\""},
                        Case{{}, {"Bulk save", "Open sesame"}, false, "the repository has no trace event \"Open sesame\""},
                        Case{{"alice"}, {}, true, "user list is not at hand"},
                        Case{{}, {"Bulk save"}, true, "trace event list is not at hand"}}) {
    SCOPED_TRACE(c.reason);
    host::LogOptions options;
    options.users = c.users;
    options.events = c.events;
    host::LogFilterAnswer answer(options);
    host::LogFilterSession session(answer);
    // A work area without the user and event lists, for the cases where names cannot be looked up
    // at all.
    LOG_REPORT_WORKAREA bare;
    LOG_REPORT_WORKAREA& used = c.withoutLists ? bare : area;
    used.filter = nullptr;
    EXPECT_EQ(host::LogKeywordCallback(3, "Filter", reinterpret_cast<char*>(&used), 0), 0);
    EXPECT_EQ(used.filter, nullptr);
    EXPECT_THAT(session.Error(), HasSubstr(c.reason));
    // The same names checked before the run, against the lists at hand.
    std::string error;
    // withoutLists doubles as the expected result. With the lists present, Check refuses the same
    // names as the call did; with handles of 0 it returns true, so missing lists are reported only
    // by the "Filter" call itself.
    EXPECT_EQ(answer.Check(c.withoutLists ? 0 : users, c.withoutLists ? 0 : events, error), c.withoutLists);
  }
}

TEST_F(LogFilterTest, OtherKeywordsAndCallsWithoutASessionLeaveTheWorkAreaAlone) {
  // This call has to come before the session below is created: with no session it succeeds with 1
  // and sets nothing.
  EXPECT_EQ(host::LogKeywordCallback(3, "Filter", Buffer(), 0), 1);  // nobody filters: every entry
  EXPECT_EQ(area.filter, nullptr);
  host::LogOptions options;
  options.users = {"alice"};
  host::LogFilterAnswer answer(options);
  host::LogFilterSession session(answer);
  // Now a session is active, yet another keyword, a null keyword and a null work area are each
  // declined with 0.
  EXPECT_EQ(host::LogKeywordCallback(3, "%Repository_Object_Id", Buffer(), 0), 0);
  EXPECT_EQ(host::LogKeywordCallback(3, nullptr, Buffer(), 0), 0);
  EXPECT_EQ(host::LogKeywordCallback(3, "Filter", nullptr, 0), 0);
  EXPECT_EQ(area.filter, nullptr);
}

TEST(LogCommandTest, OptionsThatCannotBeReadMakeTheAnswerInvalid) {
  struct Case {
    const char* since;
    const char* until;
    uint32_t object;
    const char* reason;
  };
  // Object 5 is a usable id, so the first three cases fail by their times alone. The last two sit
  // just outside the accepted range: 0 below it, and 2147483648 one above the largest signed
  // 32-bit value.
  for (const Case& c : {Case{"2026-12-02", "2026-12-01", 5, "lies before --since"},
                        Case{"2026-12-32", nullptr, 5, "--since: "}, Case{nullptr, "noon", 5, "--until: "},
                        Case{nullptr, nullptr, 0, "--object 0 is not an object id"},
                        Case{nullptr, nullptr, 2147483648u, "--object 2147483648 is not an object id"}}) {
    host::LogOptions options;
    if (c.since != nullptr) options.since = c.since;
    if (c.until != nullptr) options.until = c.until;
    options.objects = {c.object};
    host::LogFilterAnswer answer(options);
    std::string error;
    EXPECT_FALSE(answer.Valid(error)) << c.reason;
    EXPECT_THAT(error, HasSubstr(c.reason));
    LOG_REPORT_WORKAREA area;
    // Fill must refuse too, so an answer that cannot be used yields no filter even if a caller
    // skips Valid.
    EXPECT_FALSE(answer.Fill(area, error));
  }
}

// Three of the seven columns start with '~'. The text form drops them with their cells, leaving
// four, while CSV keeps all seven and prints their headings unchanged, prefix included.
TEST(LogCommandTest, TheTextFormLeavesOutTildeColumnsAndCsvHasThemAllWithNullsEmpty) {
  const RTM_HANDLE log = RtmCreateTable("Log", 4, 6);
  RtmAddColumn(log, RTM_DATE, "Trace_Time");
  RtmAddColumn(log, RTM_STRING, "User");
  RtmAddColumn(log, RTM_LONG, "Session");
  RtmAddColumn(log, RTM_STRING, "~Object Name");
  RtmAddColumn(log, RTM_STRING, "Description");
  RtmAddColumn(log, RTM_SHORT, "~Object Class Id");
  RtmAddColumn(log, RTM_LONG, "~#-1Object Id");
  const NRV_TM when = zovev_test::Date(2026, 12, 28, 9, 5, 7);
  RTM_ROW row = RtmAddRow(log);
  RtmSetValue(log, row, 0, RTM_VAL(&when));
  RtmSetValue(log, row, 1, RTM_VAL("alice"));
  RtmSetValue(log, row, 2, RTM_VAL(12));
  RtmSetValue(log, row, 3, RTM_VAL("Customer"));
  RtmSetValue(log, row, 4, RTM_VAL("Name set to \"Cust, Ltd\""));
  RtmSetValue(log, row, 5, RTM_VAL(3));
  RtmSetValue(log, row, 6, RTM_VAL(-1));
  RtmAddRow(log);  // every cell NULL
  // Expected output is written with ExtnrvWriteReportLine, so the test states only which cells
  // appear and leaves separators and quoting, as for the comma and quotes in the description, to
  // that function.
  auto lines = [](NRV_REPORT_FORMAT format, const std::vector<std::vector<std::string>>& rows) {
    std::ostringstream expected;
    for (const auto& cells : rows) ExtnrvWriteReportLine(expected, format, cells.data(), cells.size());
    return expected.str();
  };
  std::ostringstream text, csv;
  host::PrintLogRows(log, false, text);
  host::PrintLogRows(log, true, csv);
  EXPECT_EQ(text.str(), lines(NRV_REPORT_TEXT, {{"Trace_Time", "User", "Session", "Description"},
                                                 {"2026-12-28 09:05:07", "alice", "12", "Name set to \"Cust, Ltd\""},
                                                 {"", "", "", ""}}));
  EXPECT_EQ(csv.str(),
            lines(NRV_REPORT_CSV, {{"Trace_Time", "User", "Session", "~Object Name", "Description", "~Object Class Id",
                                    "~#-1Object Id"},
                                   {"2026-12-28 09:05:07", "alice", "12", "Customer", "Name set to \"Cust, Ltd\"", "3", "-1"},
                                   {"", "", "", "", "", "", ""}}));
  RtmDeleteTable(log);
}

// The result tells three outcomes apart: 1 when the file was made, 0 when one is already there,
// and -1 with a message when the path cannot be used.
TEST(LogCommandTest, AnArchiveFileIsCreatedOnceWithItsFirstHeaderAndNeverReplaced) {
  zovev_test::ScopedNorvaDir dir;
  const std::string path = dir.Path() + "/log.qex";
  std::string error;
  ASSERT_EQ(host::CreateArchiveFile(path, "SALES", error), 1) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the owner may read or write the new file; the mask keeps just the permission bits of the
  // mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(st.st_size, static_cast<off_t>(kArchiveHeaderSize));
  std::array<unsigned char, kArchiveHeaderSize> bytes{};
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  }
  ARCHIVE_HEADER header;
  ASSERT_TRUE(ArchiveDecodeHeader(bytes, header));
  EXPECT_STREQ(header.magic, "qex*");
  EXPECT_STREQ(header.repositoryName, "SALES");
  // A new archive has no entries, so its count, length, sequence numbers and times must all still
  // be zero.
  EXPECT_EQ(header.entryCount + header.length + header.firstSequence + header.lastSequence + header.firstTime +
                header.lastTime,
            0u);

  // A file there already is left as it is; a link to a file not there and a folder are refused,
  // and nothing is made.
  ASSERT_TRUE(zovev_test::WriteFile(path, "entries appended earlier"));
  EXPECT_EQ(host::CreateArchiveFile(path, "SALES", error), 0);
  std::ifstream kept(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "entries appended earlier");
  // The link points at a name that does not exist. Opening it for creation in the ordinary way
  // would make the target, so the access call further down checks that nothing appeared there.
  const std::string link = dir.Path() + "/link.qex", target = dir.Path() + "/elsewhere";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(host::CreateArchiveFile(link, "SALES", error), -1);
  EXPECT_THAT(error, HasSubstr("link.qex: cannot be read"));
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  EXPECT_EQ(host::CreateArchiveFile(dir.Path(), "SALES", error), -1);
  EXPECT_THAT(error, HasSubstr(": is not a regular file"));

  // Clearing the message makes sure the next check reads the text of this call and not the one
  // left by the folder.
  error.clear();
  EXPECT_EQ(host::CreateArchiveFile(dir.Path() + "/missing/log.qex", "SALES", error), -1);
  EXPECT_THAT(error, HasSubstr("/missing/log.qex: cannot be created"));
}

class LogCommandLineTest : public host_test::HostFixture {
 protected:
  // Runs a command line as the program would get it. The program name is inserted before the
  // pointers are collected, because inserting moves the strings and would leave earlier c_str()
  // pointers dangling. Both streams are emptied so that each run is judged by its own output.
  int Run(std::vector<std::string> words) {
    words.insert(words.begin(), "norva");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    out.str("");
    err.str("");
    return host::RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err, false);
  }
  std::ostringstream out, err;
};

TEST_F(LogCommandLineTest, OptionsThatCannotBeReadAreRefusedBeforeConnecting) {
  // No server is scripted: each of these ends before a connection is asked for.
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* message;
  };
  // Values the commands refuse themselves give exit code 2, and errors found by the option parser
  // give CLI11's own codes. That is why object 0 and object "x" end differently. The second case
  // names --until before --since, so the comparison cannot depend on the order of the words.
  for (const Case& c :
       {Case{{"log", "REPO", "--since", "2026-13-01"}, 2, "norva log: --since: 2026-13-01 is not a time"},
        Case{{"log", "REPO", "--until", "2026-12-01", "--since", "2026-12-02"}, 2, "lies before --since"},
        Case{{"log", "REPO", "--by-user", "--by-object"}, static_cast<int>(CLI::ExitCodes::ExcludesError), "excludes"},
        // An id out of range is refused like the other unusable values; a word that is no
        // number at all, by the command line.
        Case{{"log", "REPO", "--object", "0"}, 2, "norva log: --object 0 is not an object id"},
        Case{{"log", "REPO", "--object", "7", "--object", "2147483648"}, 2, "--object 2147483648 is not an object id"},
        Case{{"log", "REPO", "--object", "x"}, static_cast<int>(CLI::ExitCodes::ConversionError), "--object"},
        Case{{"log", "REPO", "--password", "secret"}, 2, "never taken on the command line"},
        Case{{"log-archive", "REPO"}, static_cast<int>(CLI::ExitCodes::RequiredError), "FILE"}}) {
    EXPECT_EQ(Run(c.words), c.code) << c.words.back();
    // Both streams are joined, so the check holds whichever of them carries the message.
    const std::string said = err.str() + out.str();
    EXPECT_THAT(said, HasSubstr(c.message)) << said;
  }
}

}  // namespace
