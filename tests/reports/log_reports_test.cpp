// The server-log reports: the filter over tables of filters and entries, the report's layouts,
// the filling with its descriptions and lookups, and the handler through a scripted server (the
// queries it runs, the host's "Filter" calls, its failures).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "platform/ui.h"
#include "reports/log_reports.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Text = std::optional<std::string>;
using Cells = std::vector<Text>;
// Lets a table row be written as {"104", "4", kNull}, so a missing value stays distinct from an
// empty text such as "" in a string column.
constexpr Text kNull = std::nullopt;

// The type is an RTM type code. It decides how FillTable converts the text of a cell in this
// column and how CellText turns the stored value back into text.
struct Col {
  const char* name;
  int type;
};

// Reads the six numbers and shifts them to the C library's conventions: "2026-12-01 10:00:00"
// gives tm_year 126, tm_mon 11 and tm_mday 1. The text must hold all six parts in this order, as
// the result of the scan is not checked. No time zone is involved until LocalSeconds or the filter
// converts the fields.
NRV_TM ParseTime(const std::string& text) {
  NRV_TM t;
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec);
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return t;
}

// A row set of typed columns; each cell a text ("2026-01-02 03:04:05" for dates) or NULL.
void FillTable(RTM_HANDLE t, const std::vector<Col>& columns, const std::vector<Cells>& rows);
// The two counts only go to the create call; the columns and rows themselves come from FillTable.
// The caller owns the returned table, and the tests here mostly pass it straight to Lists::Keep.
RTM_HANDLE MakeTable(const char* name, const std::vector<Col>& columns, const std::vector<Cells>& rows) {
  const RTM_HANDLE t = RtmCreateTable(name, static_cast<uint32_t>(rows.size()), static_cast<uint32_t>(columns.size()));
  FillTable(t, columns, rows);
  return t;
}

// Adds the columns and rows to an empty table.
void FillTable(RTM_HANDLE t, const std::vector<Col>& columns, const std::vector<Cells>& rows) {
  for (const Col& c : columns) RtmAddColumn(t, c.type, c.name);
  for (const Cells& cells : rows) {
    const RTM_ROW row = RtmAddRow(t);
    // Cells are matched to columns by position. A row shorter than the column list leaves its last
    // cells unset, and surplus cells are ignored.
    for (size_t c = 0; c < cells.size() && c < columns.size(); ++c) {
      // A NULL is made by not setting the cell at all, so the tests count on a new row starting
      // with NULL cells.
      if (!cells[c]) continue;
      const int column = static_cast<int>(c);
      switch (columns[c].type) {
        case RTM_STRING: RtmSetValue(t, row, column, RTM_VAL(cells[c]->c_str())); break;
        case RTM_DATE: {
          const NRV_TM time = ParseTime(*cells[c]);
          RtmSetValue(t, row, column, RTM_VAL(&time));
          break;
        }
        // Covers the short and long columns alike. std::stoll throws on a text that does not start
        // with a number, so a badly written row ends the test instead of storing a wrong value.
        default: RtmSetValue(t, row, column, RTM_VAL(static_cast<int64_t>(std::stoll(*cells[c]))));
      }
    }
  }
}

// A cell as text: "NULL", a number, a text, or a date as "YYYY-MM-DD HH:MM:SS".
std::string CellText(RTM_HANDLE table, int column, RTM_ROW row) {
  // RtmGetColumnIndex is passed in unchecked by Cell, so a misspelled or missing column shows up
  // as this text in the failed comparison instead of being used as an index.
  if (column < 0) return "(no column)";
  // The NULL test has to come before the value is read, because the string and date branches
  // follow the pointer inside the value.
  if (RtmIsNull(column, row)) return "NULL";
  const RTM_VAL value = RtmGetValue(column, row);
  switch (RtmGetColumnType(table, column)) {
    case RTM_STRING: return value.pszValue;
    case RTM_DATE: {
      // Six ints of at most 11 characters each and five separators make 71 characters, so even
      // nonsense field values fit with their terminator.
      char text[96];
      const NRV_TM& t = *value.pTime;
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                    t.tm_hour, t.tm_min, t.tm_sec);
      return text;
    }
    // Short and long cells are both read through lValue, so "4" looks the same whichever integer
    // type the column has.
    default: return std::to_string(value.lValue);
  }
}

// Finds the column by name on each call. The tests can therefore use the same names for the three
// layouts, although the columns stand at different positions in them.
std::string Cell(RTM_HANDLE table, RTM_ROW row, const char* column) {
  return CellText(table, RtmGetColumnIndex(table, column), row);
}

// The columns of the trace rows.
const std::vector<Col> kTraceColumns = {{"Sequence", RTM_LONG}, {"Trace_Time", RTM_DATE}, {"Session_Id", RTM_LONG},
                                        {"Event_Id", RTM_SHORT}, {"Object_Id", RTM_LONG},  {"Container_Id", RTM_LONG},
                                        {"User_Id", RTM_LONG},   {"Tag_1", RTM_LONG},      {"Tag_2", RTM_LONG},
                                        {"Value", RTM_STRING}};

// One trace entry; numbers as texts, NULL as nullopt.
struct Entry {
  // The defaults agree with the lists of Lists::WorkArea: user 10 is ann, object 100 is CUSTOMER
  // and container 50 is Sales. A test that changes one field therefore disturbs only the lookups
  // that depend on that field.
  int sequence = 1;
  std::string time = "2026-12-01 10:00:00";
  Text session = "5";
  Text event = "3";
  Text object = "100";
  Text container = "50";
  Text user = "10";
  Text tag1 = kNull;
  Text tag2 = kNull;
  Text value = kNull;

  // The order here must stay that of kTraceColumns, since FillTable pairs cells with columns by
  // position. Swapping, say, object and container would still compile and fill, as both are long
  // columns.
  Cells ToCells() const {
    return {std::to_string(sequence), time, session, event, object, container, user, tag1, tag2, value};
  }
};

// Rows keep the order of the entries, which lets a test compare row i with entry i. The caller has
// to free the table.
RTM_HANDLE TraceTable(const std::vector<Entry>& entries) {
  std::vector<Cells> rows;
  for (const Entry& e : entries) rows.push_back(e.ToCells());
  return MakeTable("Trace", kTraceColumns, rows);
}

// Converts a local time text to seconds since 1970 in the time zone in force at the call, so a
// TimeZone object has to be set up before it is used, not after.
int64_t LocalSeconds(const std::string& text) {
  NRV_TM t = ParseTime(text);
  std::tm tm = platform::ToStdTm(t);
  // With -1 mktime works out for itself whether daylight saving applies on that date. A fixed 0
  // would read a summer time as standard time and come out an hour off.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// The time zone for one test, the old one back at the end.
class TimeZone {
 public:
  // Changes the zone of the whole process, so code running at the same time in another thread
  // would see it too. The old value is copied first, because the text getenv points to may be gone
  // after setenv.
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) m_old = old;
    setenv("TZ", zone, 1);
    // The C library keeps its own reading of TZ. This call makes it take up the new value before
    // the next conversion.
    tzset();
  }
  // Runs on an early exit as well, such as a failed ASSERT, so a later test does not inherit the
  // zone.
  ~TimeZone() {
    if (m_old) setenv("TZ", m_old->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // No value means that TZ was not set at all, which the destructor restores with unsetenv. That
  // differs from a TZ set to an empty text.
  std::optional<std::string> m_old;
};

// The lists a work area refers to, made for one test and freed at its end.
struct Lists {
  // Each handle passed to Keep, whether or not the test has already deleted the table.
  std::vector<RTM_HANDLE> tables;
  // Hands back the handle it was given, so a table can be created, registered and assigned in one
  // expression.
  RTM_HANDLE Keep(RTM_HANDLE t) {
    tables.push_back(t);
    return t;
  }
  // The check for a live table is needed because some tests delete a list themselves to put
  // another in its place, and the old handle is still registered here.
  ~Lists() {
    for (RTM_HANDLE t : tables)
      if (RtmIsTable(t)) RtmDeleteTable(t);
  }

  // A work area over small lists: classes 4 Entity, 8 Table, 3 Diagram; users 10 ann, 11 bob;
  // the twelve trace events; properties 1 Cardinality (number), 2 Definition (text), 3 Blob
  // (type 3); features 4 Rectangle; physical property 1 Fill Factor; trace objects 100 (an
  // entity in 50), 101 (a table in 51), 102 (an entity without container), 103 (empty log
  // name), 104 (NULL log name); containers 50 and 51 (diagrams).
  LOG_REPORT_WORKAREA WorkArea() {
    // Value initialization leaves the members not assigned below at their initial values. The
    // tests count on the filter being null and the layout being chronological unless they set
    // them; no sessions list is made here either.
    LOG_REPORT_WORKAREA wa{};
    // Class 4 occurs twice on purpose. A lookup that took the last match instead of the first
    // would report "Second Entity" for object 100.
    wa.classList = Keep(MakeTable("Class List", {{"Class_Id", RTM_SHORT}, {"Class_Name", RTM_STRING}},
                                  {{"4", "Entity"}, {"8", "Table"}, {"3", "Diagram"}, {"4", "Second Entity"}}));
    // An entry's user is matched against Server_User_Id, not User_Id: user 10 of an entry is ann,
    // whose User_Id is 1. The second row with 10 would show up as "ann again" if a lookup took the
    // last match.
    wa.userList = Keep(MakeTable("Users", {{"Object_Name", RTM_STRING}, {"User_Id", RTM_LONG}, {"Server_User_Id", RTM_LONG}},
                                 {{"ann", "1", "10"}, {"bob", "2", "11"}, {"ann again", "3", "10"}}));
    std::vector<Cells> events;
    const char* names[] = {"Session Start", "Session End", "Object Open", "Object Close", "Create object",
                           "Delete object", "Update property", "Update feature", "Update physical property",
                           "Server message", "Note", "Bulk save"};
    // Event ids count from 1 while the array counts from 0, so "Update property" at index 6
    // becomes event 7. The order of the names therefore matters to the tests that use event
    // numbers.
    for (int i = 0; i < 12; ++i) events.push_back({std::to_string(i + 1), std::string(names[i])});
    wa.traceEventList = Keep(MakeTable("Trace Event List", {{"Event_Id", RTM_SHORT}, {"Event_Name", RTM_STRING}}, events));
    // The second row for property 1 has data type 2. If it won over the first, a change of
    // Cardinality to 42 would be described as a text instead of a number.
    wa.propertyList = Keep(MakeTable(
        "Property List", {{"Property_Id", RTM_SHORT}, {"Property_Name", RTM_STRING}, {"Data_Type", RTM_SHORT}},
        {{"1", "Cardinality", "1"}, {"2", "Definition", "2"}, {"3", "Blob", "3"}, {"1", "Shadowed", "2"}}));
    wa.featureList = Keep(MakeTable("Feature List", {{"Feature_Id", RTM_SHORT}, {"Feature_Name", RTM_STRING}},
                                    {{"4", "Rectangle"}}));
    wa.physicalPropertyList = Keep(MakeTable(
        "Physical Property List", {{"Physical_Property_Id", RTM_SHORT}, {"Physical_Property_Name", RTM_STRING}},
        {{"1", "Fill Factor"}}));
    // The last row repeats object 100 with another class, container and name, so a filter or
    // report that used it would differ in several columns. Object 102 has container 0, which
    // stands for no container in the filter cases.
    wa.traceObjects = Keep(MakeTable("Trace Objects",
                                     {{"Object_Id", RTM_LONG}, {"Class_Id", RTM_SHORT}, {"Container_Id", RTM_LONG},
                                      {"Object_Name", RTM_STRING}, {"Log_Name", RTM_STRING}},
                                     {{"100", "4", "50", "CUSTOMER", "Customer"},
                                      {"101", "8", "51", "ORDERS", "Orders"},
                                      {"102", "4", "0", "LOOSE", "Loose"},
                                      {"103", "4", "50", "NONAME", ""},
                                      {"104", "4", "50", "NULLNAME", kNull},
                                      {"100", "8", "51", "SHADOW", "Shadow"}}));
    // Both containers are of class 3, so "Diagram" as the container class comes from a second
    // lookup in the class list, after the container row is found.
    wa.traceContainers = Keep(MakeTable("Trace Containers",
                                        {{"Object_Id", RTM_LONG}, {"Class_Id", RTM_SHORT}, {"Object_Name", RTM_STRING},
                                         {"Log_Name", RTM_STRING}},
                                        {{"50", "3", "Sales", "Sales"}, {"51", "3", "Stock", "Stock"}}));
    return wa;
  }
};

// ---- LogLayoutOf and the report's columns ----

TEST(LogLayout, ComesFromTheReportName) {
  // The match has to be exact. Another letter case, a trailing blank, an empty name and a null
  // pointer all fall back to the chronological layout.
  const struct {
    const char* name;
    int32_t layout;
  } cases[] = {{"Log Entries By User", LOG_LAYOUT_BY_USER},
               {"Log Entries By Object", LOG_LAYOUT_BY_OBJECT},
               {"Log Entries Chronological", LOG_LAYOUT_CHRONOLOGICAL},
               {"log entries by user", LOG_LAYOUT_CHRONOLOGICAL},
               {"Log Entries By User ", LOG_LAYOUT_CHRONOLOGICAL},
               {"", LOG_LAYOUT_CHRONOLOGICAL},
               {nullptr, LOG_LAYOUT_CHRONOLOGICAL}};
  for (const auto& c : cases)
    EXPECT_EQ(LogLayoutOf(c.name, "Log Entries By User", "Log Entries By Object"), c.layout)
        << (c.name ? c.name : "(null)");
  // The two names to compare with are arguments, so the same function serves another pair of
  // report names. Here the third argument matches, which gives the by-object layout.
  EXPECT_EQ(LogLayoutOf("Archive Entries By Object", "Archive Entries By User", "Archive Entries By Object"),
            LOG_LAYOUT_BY_OBJECT);
}

TEST(LogReportTable, EachLayoutHasItsColumnsTypesAndMarks) {
  const char* const S = "string";
  const char* const L = "long";
  const char* const H = "short";
  const char* const D = "date";
  using Layout = std::vector<std::pair<std::string, std::string>>;
  // Indexed by layout number: chronological, by user, by object. The same 18 columns occur in
  // each, only in another order, so a column added to the report has to be added in three places
  // here. The prefixes are part of the column names and must match exactly.
  const Layout layouts[3] = {
      {{"Trace_Time", D}, {"User", S}, {"Session", L}, {"Event", S}, {"Description", S}, {"Object Class", S},
       {"~Object Name", S}, {"Log Name", S}, {"~Tag 1", L}, {"~Tag 2", L}, {"~Value", S}, {"Container Class", S},
       {"Container Name", S}, {"~Container Class Id", H}, {"~#-1Container Id", L}, {"~Object Class Id", H},
       {"~#-1Object Id", L}, {"~User Id", L}},
      {{"User", S}, {"Session", L}, {"Trace_Time", D}, {"Event", S}, {"Description", S}, {"Object Class", S},
       {"~Object Name", S}, {"Log Name", S}, {"~Tag 1", L}, {"~Tag 2", L}, {"~Value", S}, {"~Container Class Id", H},
       {"~#-1Container Id", L}, {"Container Class", S}, {"Container Name", S}, {"~Object Class Id", H},
       {"~#-1Object Id", L}, {"~User Id", L}},
      {{"Object Class", S}, {"~Object Name", S}, {"Log Name", S}, {"Container Class", S}, {"Container Name", S},
       {"~Container Class Id", H}, {"~#-1Container Id", L}, {"Trace_Time", D}, {"Event", S}, {"Description", S},
       {"~Tag 1", L}, {"~Tag 2", L}, {"~Value", S}, {"User", S}, {"Session", L}, {"~Object Class Id", H},
       {"~#-1Object Id", L}, {"~User Id", L}}};
  // Indexed directly by the column's type code, so the order of these names must follow the RTM
  // codes for short, long, string and date. A report column of another type would need an entry
  // here first.
  const char* typeNames[] = {"short", "long", "string", "date"};
  // A layout outside 0 to 2 is the chronological one.
  for (int32_t layout : {0, 1, 2, 7, -1}) {
    const RTM_HANDLE t = CreateLogReportTable(layout);
    // An ASSERT rather than an EXPECT, because the checks that follow all need a real table.
    ASSERT_NE(t, 0);
    EXPECT_STREQ(RtmGetTableName(t), "Log");
    EXPECT_EQ(RtmGetRowCount(t), 0u);
    Layout actual;
    std::vector<std::string> unmarked;
    for (int c = 0; c < RtmGetColumnCount(t); ++c) {
      actual.emplace_back(RtmGetColumnName(t, c), typeNames[RtmGetColumnType(t, c)]);
      // Collects the exceptions rather than the marked columns, as only two columns are left
      // unmarked. They are the same two in each layout, though they stand at different positions,
      // hence the comparison without order.
      if (!RtmIsColumnMarked(t, c)) unmarked.push_back(RtmGetColumnName(t, c));
    }
    // Layouts 7 and -1 are compared with the columns of layout 0, the fallback.
    EXPECT_EQ(actual, layouts[layout >= 0 && layout <= 2 ? layout : 0]) << "layout " << layout;
    EXPECT_THAT(unmarked, ::testing::UnorderedElementsAre("Trace_Time", "Event")) << "layout " << layout;
    RtmDeleteTable(t);
  }
}

// ---- LogEntryFilter ----

// One case: the filter's lists (the arrays live in the case), the layout, the cache's object id
// before, one entry, and whether it is kept (and the cache after, when it matters).
struct FilterCase {
  // Printed with a failed check, since the cases run in one loop and would otherwise look alike in
  // the output.
  const char* what = "";
  int32_t layout = LOG_LAYOUT_CHRONOLOGICAL;
  std::string earliest, latest;  // local times, "" for 0
  std::vector<int32_t> users, sessions, containers, objects;
  std::vector<int16_t> classes, events;
  Entry entry;
  bool keep = true;
  // Goes into the work area's lastAcceptedObjectId before the entry is tested. A nonzero id plays
  // the part of an object accepted by an earlier entry.
  int32_t lastBefore = 0;
  // Left without a value, the remembered id is not checked after the call. That differs from 0,
  // which demands that nothing was remembered.
  std::optional<int32_t> lastAfter;
};

// The filter only points into the vectors of the case and owns nothing. The case must outlive the
// filter, and its lists must not change after this call.
LOG_FILTER FilterOf(const FilterCase& c) {
  LOG_FILTER f;
  // An empty text becomes 0, which the filter reads as no bound on that side. Other texts are
  // converted in the current time zone, the same way the filter reads the time of an entry.
  f.earliestTime = c.earliest.empty() ? 0 : LocalSeconds(c.earliest);
  f.latestTime = c.latest.empty() ? 0 : LocalSeconds(c.latest);
  // A count of 0 switches the list off, so the pointer from an empty vector, which may be null,
  // does not matter.
  f.userCount = static_cast<uint32_t>(c.users.size());
  f.userIds = c.users.data();
  f.sessionCount = static_cast<uint32_t>(c.sessions.size());
  f.sessionIds = c.sessions.data();
  f.classCount = static_cast<uint32_t>(c.classes.size());
  f.classIds = c.classes.data();
  f.eventCount = static_cast<uint32_t>(c.events.size());
  f.eventIds = c.events.data();
  f.containerCount = static_cast<uint32_t>(c.containers.size());
  f.containerIds = c.containers.data();
  f.objectCount = static_cast<uint32_t>(c.objects.size());
  f.objectIds = c.objects.data();
  return f;
}

// Lets a test name only the fields that differ from the default entry, inside an expression.
Entry With(const std::function<void(Entry&)>& change) {
  Entry e;
  change(e);
  return e;
}

TEST(LogEntryFilter, KeepsAndDropsEntriesByEachPartOfTheFilter) {
  // Ids 1000 to 1099. The cases look up 1057 from the middle and 1100, the first id past the end.
  std::vector<int32_t> manyUsers;
  for (int32_t i = 1000; i < 1100; ++i) manyUsers.push_back(i);
  // Each case changes a default one: an empty filter, chronological, entry 1 of object 100 by
  // user 10 in session 5, kept.
  using Set = std::function<void(FilterCase&)>;
  // Some results are not obvious. Event 65539 is 65536 + 3, so its low 16 bits match event 3.
  // Object 0 is dropped even when 0 is listed, and so is object 102 with its container 0. Class
  // and container come from the trace-object row, not the entry: object 101 fails container 50
  // although the entry itself says 50. Object 999 has no such row and passes the class filter, but
  // is not remembered. Object 200 passes unlisted because it is the remembered one.
  const std::vector<std::pair<const char*, Set>> changes = {
      {"an empty filter keeps an entry", [](FilterCase&) {}},
      {"by user, an entry without a user", [](FilterCase& c) { c.layout = LOG_LAYOUT_BY_USER; c.entry.user = kNull; c.keep = false; }},
      {"by object, an entry without an object", [](FilterCase& c) { c.layout = LOG_LAYOUT_BY_OBJECT; c.entry.object = kNull; c.keep = false; }},
      {"chronological, an entry without user or object", [](FilterCase& c) { c.entry.user = kNull; c.entry.object = kNull; }},
      {"both times 0: no time filter", [](FilterCase& c) { c.entry.time = "1971-01-01 00:00:00"; }},
      {"earliest only: earlier dropped", [](FilterCase& c) { c.earliest = "2026-12-01 10:00:00"; c.entry.time = "2026-12-01 09:59:59"; c.keep = false; }},
      {"earliest only: at the bound kept", [](FilterCase& c) { c.earliest = "2026-12-01 10:00:00"; c.entry.time = "2026-12-01 10:00:00"; }},
      {"earliest only: no upper bound", [](FilterCase& c) { c.earliest = "2026-12-01 10:00:00"; c.entry.time = "2036-01-01 00:00:00"; }},
      {"latest only: later dropped", [](FilterCase& c) { c.latest = "2026-12-01 12:00:00"; c.entry.time = "2026-12-01 12:00:01"; c.keep = false; }},
      {"latest only: at the bound kept", [](FilterCase& c) { c.latest = "2026-12-01 12:00:00"; c.entry.time = "2026-12-01 12:00:00"; }},
      {"latest only: no lower bound", [](FilterCase& c) { c.latest = "2026-12-01 12:00:00"; c.entry.time = "1990-06-01 00:00:00"; }},
      {"both bounds: inside", [](FilterCase& c) { c.earliest = "2026-12-01 09:00:00"; c.latest = "2026-12-01 11:00:00"; }},
      {"users: listed", [](FilterCase& c) { c.users = {10, 11}; c.entry.user = "11"; }},
      {"users: not listed", [](FilterCase& c) { c.users = {10, 11}; c.entry.user = "12"; c.keep = false; }},
      {"users: NULL user", [](FilterCase& c) { c.users = {10}; c.entry.user = kNull; c.keep = false; }},
      {"users: a long list, listed", [&](FilterCase& c) { c.users = manyUsers; c.entry.user = "1057"; }},
      {"users: a long list, not listed", [&](FilterCase& c) { c.users = manyUsers; c.entry.user = "1100"; c.keep = false; }},
      {"sessions: listed", [](FilterCase& c) { c.sessions = {5}; }},
      {"sessions: not listed", [](FilterCase& c) { c.sessions = {6}; c.keep = false; }},
      {"sessions: NULL session", [](FilterCase& c) { c.sessions = {5}; c.entry.session = kNull; c.keep = false; }},
      {"events: listed", [](FilterCase& c) { c.events = {2, 3}; }},
      {"events: not listed", [](FilterCase& c) { c.events = {7}; c.keep = false; }},
      {"events: by the low 16 bits", [](FilterCase& c) { c.events = {3}; c.entry.event = "65539"; }},
      {"objects: listed, remembered", [](FilterCase& c) { c.objects = {100}; c.lastAfter = 100; }},
      {"objects: not listed", [](FilterCase& c) { c.objects = {100}; c.entry.object = "101"; c.keep = false; c.lastAfter = 0; }},
      {"objects: NULL object", [](FilterCase& c) { c.objects = {100}; c.entry.object = kNull; c.keep = false; }},
      {"objects: object 0", [](FilterCase& c) { c.objects = {0}; c.entry.object = "0"; c.keep = false; }},
      {"objects: the last accepted one kept at once", [](FilterCase& c) { c.objects = {100}; c.entry.object = "200"; c.lastBefore = 200; }},
      {"classes: the first trace-object row's class", [](FilterCase& c) { c.classes = {4}; c.lastAfter = 100; }},
      {"classes: not listed", [](FilterCase& c) { c.classes = {4}; c.entry.object = "101"; c.keep = false; }},
      {"classes: object missing from the trace objects", [](FilterCase& c) { c.classes = {4}; c.entry.object = "999"; c.lastAfter = 0; }},
      {"containers: listed", [](FilterCase& c) { c.containers = {50}; }},
      {"containers: not listed", [](FilterCase& c) { c.containers = {50}; c.entry.object = "101"; c.keep = false; }},
      {"containers: object without container", [](FilterCase& c) { c.containers = {0}; c.entry.object = "102"; c.keep = false; }},
      {"objects and classes: both must pass", [](FilterCase& c) { c.objects = {101}; c.classes = {4}; c.entry.object = "101"; c.keep = false; }},
      {"a list drops the entry before the object cache", [](FilterCase& c) { c.users = {10}; c.objects = {100}; c.entry.user = "11"; c.keep = false; c.lastBefore = 100; }},
  };
  Lists lists;
  const LOG_REPORT_WORKAREA base = lists.WorkArea();
  for (const auto& [what, change] : changes) {
    FilterCase c;
    c.what = what;
    change(c);
    const LOG_FILTER filter = FilterOf(c);
    // A fresh copy for each case, so the layout and the remembered object of one case do not reach
    // the next. The list handles in it are shared, and lists frees them once at the end.
    LOG_REPORT_WORKAREA wa = base;
    wa.filter = &filter;
    wa.layout = c.layout;
    // Set before LogFilterBegin, and the case with object 200 expects it to be still there
    // afterwards. Starting a run must therefore not clear the remembered id.
    wa.lastAcceptedObjectId = c.lastBefore;
    LogFilterBegin(&wa, nullptr);  // each case is a run of its own
    const RTM_HANDLE trace = lists.Keep(TraceTable({c.entry}));
    // The filter answers as an int, 1 for keep and 0 for drop, so the expected bool is spelled out
    // as those numbers.
    EXPECT_EQ(LogEntryFilter(RtmGetRow(trace, 0), &wa), c.keep ? 1 : 0) << c.what;
    if (c.lastAfter) {
      EXPECT_EQ(wa.lastAcceptedObjectId, *c.lastAfter) << c.what;
    }
  }
}

TEST(LogEntryFilter, KeepsEveryEntryWithoutAFilterOrARow) {
  Lists lists;
  LOG_REPORT_WORKAREA wa = lists.WorkArea();
  // An entry with neither user nor object is the one that the by-user and by-object layouts would
  // drop under a filter.
  const RTM_HANDLE trace = lists.Keep(TraceTable({With([](Entry& e) {
    e.user = kNull;
    e.object = kNull;
  })}));
  for (int32_t layout : {0, 1, 2}) {
    // The work area has no filter at this point, so the rule of the layout does not apply either.
    // An empty filter and no filter thus differ for an entry without a user or object.
    wa.layout = layout;
    EXPECT_EQ(LogEntryFilter(RtmGetRow(trace, 0), &wa), 1) << layout;
  }
  const LOG_FILTER filter;
  wa.filter = &filter;
  // A missing row or a missing work area leaves nothing to decide by, and the answer is then to
  // keep. The filter set just before shows that it is not consulted for row 0.
  EXPECT_EQ(LogEntryFilter(0, &wa), 1);
  EXPECT_EQ(LogEntryFilter(RtmGetRow(trace, 0), nullptr), 1);
}

TEST(LogEntryFilter, ACountWithoutItsArrayMatchesNothing) {
  Lists lists;
  LOG_REPORT_WORKAREA wa = lists.WorkArea();
  LOG_FILTER filter;
  // A count of 3 with the array pointer left at its default. The entry is dropped, so the list
  // counts as present but without a match, and is not treated as switched off.
  filter.userCount = 3;
  wa.filter = &filter;
  const RTM_HANDLE trace = lists.Keep(TraceTable({Entry{}}));
  EXPECT_EQ(LogEntryFilter(RtmGetRow(trace, 0), &wa), 0);
}

TEST(LogEntryFilter, ReadsTheEntryTimeAsLocalTimeWithDaylightSaving) {
  // 12:00 summer time in Berlin is 10:00 UTC; read as standard time it would be 11:00 UTC.
  TimeZone zone("Europe/Berlin");
  // July 2026 in the C library's fields: year 126 after 1900, month 6 counted from 0.
  std::tm utc{};
  utc.tm_year = 126;
  utc.tm_mon = 6;
  utc.tm_mday = 1;
  utc.tm_hour = 10;
  // timegm reads the fields as UTC whatever the zone is, so the expected moment does not depend on
  // the conversion being tested.
  const int64_t tenUtc = static_cast<int64_t>(timegm(&utc));
  Lists lists;
  LOG_REPORT_WORKAREA wa = lists.WorkArea();
  const RTM_HANDLE trace = lists.Keep(TraceTable({With([](Entry& e) { e.time = "2026-07-01 12:00:00"; })}));
  // Each bound is tried at the exact second and one second past it. The entry is kept at tenUtc
  // and dropped at tenUtc + 1 as earliest or tenUtc - 1 as latest, so an error of an hour in
  // either direction fails at least one case.
  const struct {
    int64_t earliest, latest;
    int keep;
  } cases[] = {{tenUtc, 0, 1}, {tenUtc + 1, 0, 0}, {0, tenUtc, 1}, {0, tenUtc - 1, 0}};
  for (const auto& c : cases) {
    LOG_FILTER filter;
    filter.earliestTime = c.earliest;
    filter.latestTime = c.latest;
    wa.filter = &filter;
    EXPECT_EQ(LogEntryFilter(RtmGetRow(trace, 0), &wa), c.keep) << c.earliest << " " << c.latest;
  }
}

TEST(LogEntryFilter, TimesAcrossTheClockChangesAgreeWithTheCLibrary) {
  // Entries one after the other around both changes of a year, each bound against each entry:
  // the filter answers as the C library's conversion of each time does.
  TimeZone zone("Europe/Berlin");
  // Two of these are unusual in Berlin. 02:30 on 29 March does not exist, since the clock jumps
  // from 02:00 to 03:00, and the times from 02:00:00 to 02:59:59 on 25 October happen twice.
  const std::vector<std::string> times = {
      "2026-03-29 01:00:00", "2026-03-29 01:59:59", "2026-03-29 02:30:00", "2026-03-29 03:00:00",
      "2026-03-29 03:30:00", "2026-10-25 01:59:59", "2026-10-25 02:00:00", "2026-10-25 02:30:00",
      "2026-10-25 02:59:59", "2026-10-25 03:00:00", "2026-10-25 03:00:01", "2026-10-25 04:15:00"};
  std::vector<Entry> entries;
  // The rows are made in the order of times, so the loop below can count i along with the rows.
  for (const std::string& t : times) entries.push_back(With([&](Entry& e) { e.time = t; }));
  Lists lists;
  LOG_REPORT_WORKAREA wa = lists.WorkArea();
  const RTM_HANDLE trace = lists.Keep(TraceTable(entries));
  // Twelve bounds against twelve entries give 144 comparisons, with the filter run forwards over
  // both clock changes for each bound.
  for (const std::string& bound : times) {
    LOG_FILTER filter;
    // Only the lower bound is set; the upper one stays open. The expected answer is computed with
    // LocalSeconds too, because for a skipped or repeated hour the C library's choice is what
    // counts, not a number written down here.
    filter.earliestTime = LocalSeconds(bound);
    wa.filter = &filter;
    size_t i = 0;
    // RtmGetNextRow ends the walk with 0, which is not a row handle.
    for (RTM_ROW row = RtmGetRow(trace, 0); row != 0; row = RtmGetNextRow(trace, row), ++i)
      EXPECT_EQ(LogEntryFilter(row, &wa), LocalSeconds(times[i]) >= filter.earliestTime ? 1 : 0)
          << times[i] << " against " << bound;
  }
}

TEST(LogEntryFilter, FollowsATraceObjectListMadeAgain) {
  // The same work area gets a new trace-object list (as each archive segment brings its own):
  // the class filter reads the new one.
  Lists lists;
  LOG_REPORT_WORKAREA wa = lists.WorkArea();
  // Must live as long as the filter, which keeps only a pointer to its data.
  const std::vector<int16_t> classes = {8};
  LOG_FILTER filter;
  filter.classCount = 1;
  filter.classIds = classes.data();
  wa.filter = &filter;
  const RTM_HANDLE trace = lists.Keep(TraceTable({Entry{}}));
  EXPECT_EQ(LogEntryFilter(RtmGetRow(trace, 0), &wa), 0);  // object 100 is an entity
  // The old table stays registered in lists, whose destructor passes over handles that are no
  // longer tables.
  RtmDeleteTable(wa.traceObjects);
  LogFilterBegin(&wa, nullptr);  // a new list comes with a new filter run
  // Object 100 is now a table, class 8, instead of an entity. The same entry under the same filter
  // changes from dropped to kept, which fails if the class found in the old list is still used.
  wa.traceObjects = lists.Keep(MakeTable("Trace Objects",
                                         {{"Object_Id", RTM_LONG}, {"Class_Id", RTM_SHORT}, {"Container_Id", RTM_LONG},
                                          {"Object_Name", RTM_STRING}, {"Log_Name", RTM_STRING}},
                                         {{"100", "8", "51", "CUSTOMER", "Customer"}}));
  EXPECT_EQ(LogEntryFilter(RtmGetRow(trace, 0), &wa), 1);
}

// ---- FillLogReport ----

class FillLogReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The event log is shared by the process. Without this, the check of the last event could find
    // a message from an earlier test.
    CMessage::ClearEventLog();
    // Formats that tell which one was used.
    platform::SetHostStringTable({{24023, "23:%s=%d"},
                                  {24024, "24:%s='%s'"},
                                  {24026, "26:%s='%s'"},
                                  {24028, "28:%s/%s='%s'"},
                                  {24029, "29:%s=%d"},
                                  {24030, "30:%s='%s'"},
                                  {24031, "31:%s"}});
    // Made after the string table is set and anew for each test, so a test may replace a list in
    // it without affecting the others.
    wa = lists.WorkArea();
  }
  void TearDown() override {
    // The string table is shared as well. Emptying it lets later tests see the built-in texts,
    // which the tests through the scripted server expect, such as "Name set to 42".
    platform::SetHostStringTable({});
    CMessage::ClearEventLog();
  }

  // The report (chronological) of the entries, freed with the lists.
  RTM_HANDLE Fill(const std::vector<Entry>& entries, NRVRC* rc = nullptr) {
    // Both the trace and the report are kept until the end of the test. A loop over cases can
    // therefore call this repeatedly without freeing anything, and the returned report stays
    // readable.
    const RTM_HANDLE trace = lists.Keep(TraceTable(entries));
    const RTM_HANDLE report = lists.Keep(CreateLogReportTable(LOG_LAYOUT_CHRONOLOGICAL));
    // The work area has no filter here, so the number of report rows is the number of entries,
    // even for entries without a user or an object.
    const NRVRC code = FillLogReport(report, trace, &wa);
    if (rc != nullptr) *rc = code;
    return report;
  }

  // Records message boxes instead of showing them, so a test can check both the text of an error
  // and that there was none.
  platform::RecordingUi ui;
  Lists lists;
  LOG_REPORT_WORKAREA wa{};
};

// An entry of the default user and object that differs only in what the description is made from:
// the event number, the two tags and the value.
Entry Event(int event, Text tag1, Text tag2, Text value) {
  Entry e;
  e.event = std::to_string(event);
  e.tag1 = std::move(tag1);
  e.tag2 = std::move(tag2);
  e.value = std::move(value);
  return e;
}

TEST_F(FillLogReportTest, DescribesEachEventKind) {
  // Longer than the 255 bytes a description may take, for the cases that are cut.
  const std::string longText(300, 'x');
  // 254 letters and a two-byte character: the cut at 255 bytes would split it.
  const std::string splitText = std::string(254, 'a') + "\xC3\xA9";
  // How the description is chosen. Tag 1 names the property or feature by its low 16 bits: 65537
  // is 65536 + 1, so property 1. Tag 2 holds a number or, for a feature, a property id. A physical
  // property with Tag 2 ignores the value, and with neither it counts as cleared. The limit of 255
  // covers the whole text: "24:Definition='" takes 15 characters, 240 letters follow and the
  // closing quote is lost. A server message containing %s and %n comes through unchanged, as it is
  // not used as a format.
  const struct {
    const char* what;
    Entry entry;
    std::string description;  // "NULL" for none
  } cases[] = {
      {"property, a number", Event(7, "1", "42", kNull), "23:Cardinality=42"},
      {"property, a negative number", Event(7, "1", "-5", kNull), "23:Cardinality=-5"},
      {"property, by the low 16 bits of Tag 1", Event(7, "65537", "3", kNull), "23:Cardinality=3"},
      {"property, a text", Event(7, "2", kNull, "abc"), "24:Definition='abc'"},
      {"property, a NULL text", Event(7, "2", kNull, kNull), "24:Definition=''"},
      {"property of another data type", Event(7, "3", "1", "x"), "NULL"},
      {"property not in the list", Event(7, "9", "1", "x"), "NULL"},
      {"feature, Tag 2 0", Event(8, "4", "0", "1,2,3,4"), "26:Rectangle='1,2,3,4'"},
      {"feature, Tag 2 NULL", Event(8, "4", kNull, "v"), "26:Rectangle='v'"},
      {"feature with a property", Event(8, "4", "2", "v"), "28:Rectangle/Definition='v'"},
      {"feature with a property, NULL value", Event(8, "4", "2", kNull), "28:Rectangle/Definition=''"},
      {"feature with an unknown property", Event(8, "4", "9", "v"), "NULL"},
      {"feature not in the list", Event(8, "5", "0", "v"), "NULL"},
      {"physical property, a number", Event(9, "1", "80", "ignored"), "29:Fill Factor=80"},
      {"physical property, a text", Event(9, "1", kNull, "ts1"), "30:Fill Factor='ts1'"},
      {"physical property cleared", Event(9, "1", kNull, kNull), "31:Fill Factor"},
      {"physical property not in the list", Event(9, "2", "80", kNull), "NULL"},
      {"server message", Event(10, kNull, kNull, "disk full %s %n"), "disk full %s %n"},
      {"server message, NULL value", Event(10, kNull, kNull, kNull), ""},
      {"note, NULL value", Event(11, kNull, kNull, kNull), ""},
      {"note, cut to 255", Event(11, kNull, kNull, longText), std::string(255, 'x')},
      {"note, cut before a split character", Event(11, kNull, kNull, splitText), std::string(254, 'a')},
      {"note, cut before a split three-byte character", Event(11, kNull, kNull, std::string(253, 'a') + "\xE2\x82\xAC"),
       std::string(253, 'a')},
      {"note, a short text is never trimmed", Event(11, kNull, kNull, "caf\xE9"), "caf\xE9"},
      {"property text, cut to 255", Event(7, "2", kNull, longText), "24:Definition='" + std::string(240, 'x')},
      {"create object", Event(5, "1", "1", "x"), "NULL"},
      {"bulk save", Event(12, kNull, kNull, "10 rows"), "NULL"},
      {"an unknown event", Event(99, "1", "1", "x"), "NULL"},
  };
  for (const auto& c : cases) {
    const RTM_HANDLE report = Fill({c.entry});
    // Stops the test here when the row is missing, since the next line reads row 0. An entry
    // without a description still has to produce a row.
    ASSERT_EQ(RtmGetRowCount(report), 1u) << c.what;
    EXPECT_EQ(Cell(report, RtmGetRow(report, 0), "Description"), c.description) << c.what;
  }
}

TEST_F(FillLogReportTest, APropertyListWithOnlyIsTextDecidesByIt) {
  // The repository's list says "Is_Text" instead of a data type.
  RtmDeleteTable(wa.propertyList);
  // Class_Id sits between the name and Is_Text, so the columns must be found by name and not by
  // position.
  wa.propertyList = lists.Keep(MakeTable(
      "Property List", {{"Property_Id", RTM_SHORT}, {"Property_Name", RTM_STRING}, {"Class_Id", RTM_SHORT}, {"Is_Text", RTM_SHORT}},
      {{"1", "Name", "0", "0"}, {"2", "Definition", "0", "1"}}));
  // Both entries have a Tag 2 and a Value, so the entry itself does not decide. Is_Text 0 makes
  // the first a number and takes the 4, while Is_Text 1 makes the second a text and takes the
  // Value.
  const RTM_HANDLE report = Fill({Event(7, "1", "4", "x"), Event(7, "2", "4", "text")});
  EXPECT_EQ(Cell(report, RtmGetRow(report, 0), "Description"), "23:Name=4");
  EXPECT_EQ(Cell(report, RtmGetRow(report, 1), "Description"), "24:Definition='text'");
}

TEST_F(FillLogReportTest, APropertyListWithoutADataTypeTakesTheKindFromTheEntry) {
  // Without "Data_Type", a string property ("Is_Text" 0, which marks long texts only) traced with
  // a Value and no Tag_2 is a text; a Tag_2 makes it a number.
  const std::vector<Col> withIsText = {{"Property_Id", RTM_SHORT}, {"Property_Name", RTM_STRING}, {"Is_Text", RTM_SHORT}};
  const std::vector<Col> withNeither = {{"Property_Id", RTM_SHORT}, {"Property_Name", RTM_STRING}};
  // Tag 2 is looked at before the Value: with 4 in both the result is a number. An empty text
  // still counts as a Value, unlike NULL. With Is_Text 1 the entry is a text even when the Value
  // is NULL, but without that column and with nothing set there is no description.
  const struct {
    const char* what;
    const std::vector<Col>* columns;
    Entry entry;
    std::string description;  // "NULL" for none
  } cases[] = {
      {"a string set", &withIsText, Event(7, "1", kNull, "Client"), "24:Name='Client'"},
      {"a string set to an empty text", &withIsText, Event(7, "1", kNull, ""), "24:Name=''"},
      {"a number", &withIsText, Event(7, "1", "4", kNull), "23:Name=4"},
      {"a number with a Value", &withIsText, Event(7, "1", "4", "4"), "23:Name=4"},
      {"a long text", &withIsText, Event(7, "2", kNull, "text"), "24:Definition='text'"},
      {"a long text set to NULL", &withIsText, Event(7, "2", kNull, kNull), "24:Definition=''"},
      {"no Is_Text either, a text", &withNeither, Event(7, "1", kNull, "Client"), "24:Name='Client'"},
      {"no Is_Text either, a number", &withNeither, Event(7, "1", "7", kNull), "23:Name=7"},
      {"no Is_Text either, nothing set", &withNeither, Event(7, "1", kNull, kNull), "NULL"},
  };
  for (const auto& c : cases) {
    // The third cell is Is_Text, so it is taken off again for the case whose list lacks that
    // column.
    std::vector<Cells> rows = {{"1", "Name", "0"}, {"2", "Definition", "1"}};
    if (c.columns == &withNeither)
      for (Cells& row : rows) row.pop_back();
    // Deletes the list of the case before, or that of the fixture on the first pass. A work area
    // refers to one property list at a time.
    RtmDeleteTable(wa.propertyList);
    wa.propertyList = lists.Keep(MakeTable("Property List", *c.columns, rows));
    const RTM_HANDLE report = Fill({c.entry});
    ASSERT_EQ(RtmGetRowCount(report), 1u) << c.what;
    EXPECT_EQ(Cell(report, RtmGetRow(report, 0), "Description"), c.description) << c.what;
  }
}

TEST_F(FillLogReportTest, WithoutTheHostsFormatsUsesItsOwnTexts) {
  // Undoes the formats from SetUp. With no text of the host's to be found, the wording comes from
  // the code itself.
  platform::SetHostStringTable({});
  const RTM_HANDLE report = Fill({Event(7, "1", "42", kNull), Event(9, "1", kNull, kNull)});
  EXPECT_EQ(Cell(report, RtmGetRow(report, 0), "Description"), "Cardinality set to 42");
  EXPECT_EQ(Cell(report, RtmGetRow(report, 1), "Description"), "Physical property Fill Factor cleared");
}

// The cells of a report row, by column name, for the columns the test names.
std::vector<std::string> RowCells(RTM_HANDLE report, RTM_ROW row, const std::vector<const char*>& columns) {
  // The column name goes into each text, so a failed comparison shows which column is wrong and
  // not just a value.
  std::vector<std::string> out;
  for (const char* c : columns) out.push_back(std::string(c) + "=" + Cell(report, row, c));
  return out;
}

TEST_F(FillLogReportTest, FillsTheEntryAndItsLookups) {
  // User, session, object and container all differ from the default entry. A lookup that ignored
  // the entry and took the first row of a list would therefore give ann, Customer or Sales.
  Entry full = Event(7, "1", "42", "v");
  full.sequence = 3;
  full.time = "2026-12-01 10:11:12";
  full.user = "11";
  full.session = "6";
  full.object = "101";
  full.container = "51";
  const RTM_HANDLE report = Fill({full});
  EXPECT_THAT(RowCells(report, RtmGetRow(report, 0),
                    {"Trace_Time", "User", "Session", "Event", "Description", "Object Class", "~Object Name", "Log Name",
                     "~Tag 1", "~Tag 2", "~Value", "Container Class", "Container Name", "~Container Class Id",
                     "~#-1Container Id", "~Object Class Id", "~#-1Object Id", "~User Id"}),
              ElementsAre("Trace_Time=2026-12-01 10:11:12", "User=bob", "Session=6", "Event=Update property",
                          "Description=23:Cardinality=42", "Object Class=Table", "~Object Name=ORDERS",
                          "Log Name=Orders", "~Tag 1=1", "~Tag 2=42", "~Value=v", "Container Class=Diagram",
                          "Container Name=Stock", "~Container Class Id=3", "~#-1Container Id=51",
                          "~Object Class Id=8", "~#-1Object Id=101", "~User Id=11"));
  // A complete entry must not raise the message about an unknown object id.
  EXPECT_THAT(ui.boxes, IsEmpty());
}

TEST_F(FillLogReportTest, LookupsTakeTheFirstRowAndLeaveMissingOnesEmpty) {
  // The expected cells in the cases below follow this order.
  const char* objectColumns[] = {"User", "Object Class", "~Object Name", "Log Name", "Container Class",
                                 "Container Name", "~#-1Container Id"};
  // The cases separate three kinds of gaps. An empty or NULL log name is replaced by the object
  // name. Container 77 is not in the list but keeps its id, whereas container 0 leaves even the id
  // NULL. An entry without an object, or with object 0, has no container columns either, although
  // the entry itself names container 50.
  const struct {
    const char* what;
    Entry entry;
    std::vector<std::string> cells;
  } cases[] = {
      {"first rows of users, objects and classes", Entry{},
       {"ann", "Entity", "CUSTOMER", "Customer", "Diagram", "Sales", "50"}},
      {"a user not in the list", With([](Entry& e) { e.user = "12"; }),
       {"NULL", "Entity", "CUSTOMER", "Customer", "Diagram", "Sales", "50"}},
      {"a NULL user", With([](Entry& e) { e.user = kNull; }),
       {"NULL", "Entity", "CUSTOMER", "Customer", "Diagram", "Sales", "50"}},
      {"an empty log name", With([](Entry& e) { e.object = "103"; }),
       {"ann", "Entity", "NONAME", "NONAME", "Diagram", "Sales", "50"}},
      {"a NULL log name", With([](Entry& e) { e.object = "104"; }),
       {"ann", "Entity", "NULLNAME", "NULLNAME", "Diagram", "Sales", "50"}},
      {"container 0", With([](Entry& e) { e.container = "0"; }),
       {"ann", "Entity", "CUSTOMER", "Customer", "NULL", "NULL", "NULL"}},
      {"a container not in the list", With([](Entry& e) { e.container = "77"; }),
       {"ann", "Entity", "CUSTOMER", "Customer", "NULL", "NULL", "77"}},
      {"no object", With([](Entry& e) { e.object = kNull; }),
       {"ann", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}},
      {"object 0", With([](Entry& e) { e.object = "0"; }), {"ann", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}},
  };
  for (const auto& c : cases) {
    const RTM_HANDLE report = Fill({c.entry});
    std::vector<std::string> actual;
    for (const char* column : objectColumns) actual.push_back(Cell(report, RtmGetRow(report, 0), column));
    EXPECT_EQ(actual, c.cells) << c.what;
  }
  // None of these gaps is reported as an error. Only an object id that is set, not 0 and missing
  // from the trace objects is, as shown further down.
  EXPECT_THAT(ui.boxes, IsEmpty());
}

TEST_F(FillLogReportTest, NullCellsStayNull) {
  // The tags and the value are NULL by default already. The time cannot be NULL in an Entry, so it
  // is the one cell that is filled.
  Entry bare;
  bare.session = kNull;
  bare.event = kNull;
  bare.user = kNull;
  bare.object = kNull;
  bare.container = kNull;
  const RTM_HANDLE report = Fill({bare});
  EXPECT_THAT(RowCells(report, RtmGetRow(report, 0),
                    {"Trace_Time", "User", "Session", "Event", "Description", "~Tag 1", "~Tag 2", "~Value",
                     "~#-1Object Id", "~User Id"}),
              ElementsAre("Trace_Time=2026-12-01 10:00:00", "User=NULL", "Session=NULL", "Event=NULL",
                          "Description=NULL", "~Tag 1=NULL", "~Tag 2=NULL", "~Value=NULL", "~#-1Object Id=NULL",
                          "~User Id=NULL"));
}

TEST_F(FillLogReportTest, AnUnknownObjectIsReportedAndItsEntryKeptWithoutObjectColumns) {
  Entry lost = Event(11, kNull, kNull, "note");
  // A sequence number other than the default 1, so that its appearance in the message shows it was
  // read from the entry.
  lost.sequence = 7;
  lost.object = "999";
  // A good entry follows the bad one, to show that the fill carries on after the error.
  const RTM_HANDLE report = Fill({lost, Entry{}});
  ASSERT_EQ(RtmGetRowCount(report), 2u);
  const RTM_ROW row = RtmGetRow(report, 0);
  // The object id is reported as traced, but what would come from the object's row stays NULL, and
  // so do the container columns although the entry names container 50. The description does not
  // need the object and is still made.
  EXPECT_THAT(RowCells(report, row, {"~#-1Object Id", "Object Class", "~Object Name", "Log Name", "~Object Class Id",
                                  "~#-1Container Id", "Container Name", "Description"}),
              ElementsAre("~#-1Object Id=999", "Object Class=NULL", "~Object Name=NULL", "Log Name=NULL",
                          "~Object Class Id=NULL", "~#-1Container Id=NULL", "Container Name=NULL",
                          "Description=note"));
  // Exactly one box for the bad entry, and an ASSERT because the next line reads the first one.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_THAT(ui.boxes[0].text, HasSubstr("Internal error. Unknown object id 999 occurs in log entry 7"));
  // The same error is also found in the event log, which SetUp emptied, so this must be the
  // message of this fill.
  const CMessage* logged = CMessage::LastEvent();
  ASSERT_NE(logged, nullptr);
  EXPECT_EQ(logged->GetMessageNo(), 2);
  EXPECT_EQ(logged->GetSeverity(), 16);
  // The lookups of the second entry are not disturbed by the failed one before it.
  EXPECT_EQ(Cell(report, RtmGetRow(report, 1), "~Object Name"), "CUSTOMER");
}

TEST_F(FillLogReportTest, CellsOfAnotherTypeReadAsNull) {
  // Lists whose columns have the names but not the types (as a file could bring them): texts
  // where numbers belong and numbers where texts belong are never read as the other.
  RtmDeleteTable(wa.traceObjects);
  // The class is a text, while both names are numbers. Reading such a cell by the expected type
  // would take a number for a pointer to text, or the reverse.
  wa.traceObjects = lists.Keep(MakeTable("Trace Objects",
                                         {{"Object_Id", RTM_LONG}, {"Class_Id", RTM_STRING}, {"Container_Id", RTM_LONG},
                                          {"Object_Name", RTM_LONG}, {"Log_Name", RTM_LONG}},
                                         {{"100", "4", "50", "1234", "5678"}}));
  // The time and session are texts here, and the value is a number. The other columns keep their
  // proper types, so the object is still found and the event still recognized.
  const std::vector<Col> columns = {{"Sequence", RTM_LONG}, {"Trace_Time", RTM_STRING}, {"Session_Id", RTM_STRING},
                                    {"Event_Id", RTM_SHORT}, {"Object_Id", RTM_LONG},    {"Container_Id", RTM_LONG},
                                    {"User_Id", RTM_LONG},   {"Tag_1", RTM_LONG},        {"Tag_2", RTM_LONG},
                                    {"Value", RTM_LONG}};
  const RTM_HANDLE trace = lists.Keep(
      MakeTable("Trace", columns, {{"1", "2026-12-01 10:00:00", "5", "10", "100", "0", "10", kNull, kNull, "77"}}));
  const RTM_HANDLE report = lists.Keep(CreateLogReportTable(LOG_LAYOUT_CHRONOLOGICAL));
  // Wrong column types are not a failure of the fill; the cells concerned are just treated as
  // NULL.
  EXPECT_EQ(FillLogReport(report, trace, &wa), 0);
  // The description is empty rather than NULL: event 10 is a server message, and a message whose
  // value reads as NULL gives an empty text.
  EXPECT_THAT(RowCells(report, RtmGetRow(report, 0),
                    {"Trace_Time", "Session", "Description", "~Value", "Object Class", "~Object Name", "Log Name"}),
              ElementsAre("Trace_Time=NULL", "Session=NULL", "Description=", "~Value=NULL", "Object Class=NULL",
                          "~Object Name=NULL", "Log Name=NULL"));
}

TEST_F(FillLogReportTest, ABadReportOrTraceHandle) {
  const RTM_HANDLE trace = lists.Keep(TraceTable({Entry{}}));
  // A missing report or work area is an internal error, because there is nothing to fill or to
  // look things up in.
  EXPECT_EQ(FillLogReport(0, trace, &wa), NRVRC_INTERNAL);
  const RTM_HANDLE report = lists.Keep(CreateLogReportTable(LOG_LAYOUT_BY_USER));
  EXPECT_EQ(FillLogReport(report, trace, nullptr), NRVRC_INTERNAL);
  // A missing trace, by contrast, counts as one without entries: the code is 0 and the report
  // stays empty.
  EXPECT_EQ(FillLogReport(report, 0, &wa), 0);
  EXPECT_EQ(RtmGetRowCount(report), 0u);
}

// ---- LogEntriesRetrieve through a scripted server ----

// The host's side of the "Filter" call: the calls it got, what it saw of the work area, its
// answer and the filter it sets.
struct FilterHost {
  // Each call as the keyword and its size argument, for example "Filter 0" for the opening call
  // and "Filter 1" for the closing one.
  std::vector<std::string> calls;
  // Given to both calls. With 0 in the opening call the host declines the report.
  int answer = 1;
  const LOG_FILTER* filter = nullptr;
  // A copy taken during the opening call. Its handles of lists the report read for itself no
  // longer name tables once the run is over, which one test uses to check that they were freed.
  LOG_REPORT_WORKAREA seen{};
  // The names are noted during the call, while the lists still exist; "-" stands for a handle that
  // is not a table.
  std::vector<std::string> listNames;
  uint32_t repository = 0;
};
// Global because the callback is a plain function and its arguments have no place for the test's
// own data. It must be reset before each run, or calls from an earlier one are counted too.
FilterHost g_host;

// Plays the host. On the opening call it notes what it was shown and then supplies its filter; the
// closing call is only counted.
int HostKeyword(uint32_t repository, const char* keyword, char* buffer, int size) {
  g_host.calls.push_back(std::string(keyword) + " " + std::to_string(size));
  auto* wa = reinterpret_cast<LOG_REPORT_WORKAREA*>(buffer);
  // A size of 0 marks the opening call. The buffer is read as a work area only in this case.
  if (size == 0) {
    g_host.repository = repository;
    g_host.seen = *wa;
    // The order of this list fixes the positions in listNames that the checks use: 0 is the class
    // list and 1 the event list.
    for (RTM_HANDLE t : {wa->classList, wa->traceEventList, wa->traceObjects, wa->traceContainers, wa->userList,
                         wa->sessions, wa->propertyList, wa->physicalPropertyList, wa->featureList})
      g_host.listNames.push_back(RtmIsTable(t) ? RtmGetTableName(t) : "-");
    // Written into the caller's own work area, which is how the filter reaches the report. The
    // copy was taken before this, so it still shows the filter as the host found it.
    wa->filter = g_host.filter;
  }
  return g_host.answer;
}

using K = dbi::ColumnKind;
// The same names in the same order as kTraceColumns, but in the column kinds of the server. Rows
// scripted for a trace must give their ten cells in this order.
const std::vector<dbi::Column> kServerTraceColumns = {
    {"Sequence", K::Integer}, {"Trace_Time", K::Date}, {"Session_Id", K::Integer}, {"Event_Id", K::Short},
    {"Object_Id", K::Integer}, {"Container_Id", K::Integer}, {"User_Id", K::Integer}, {"Tag_1", K::Integer},
    {"Tag_2", K::Integer}, {"Value", K::Text}};

// Each test queues the answers it expects to be needed, runs a report through the normal query
// entry point and then compares the statements sent, the host's calls and the resulting table.
class LogEntriesRetrieveTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    // Comes after Connect and before the query list is extended, as the rows below are added to
    // the list of this repository.
    repository = zovev_test::MakeSeededRepository(factory);
    const RTM_HANDLE list = repository->GetQueryList();
    const int name = RtmGetColumnIndex(list, "Name");
    const int text = RtmGetColumnIndex(list, "Text");
    // The queries get short made-up texts that the scripted server can match and the checks can
    // read. The three report names get a row without a text, since a report is produced by its
    // handler and not by a statement of its own.
    for (const auto& [query, sql] : std::vector<std::pair<const char*, const char*>>{
             {"Repository Get Trace Status", "SELECT status"},
             {"Repository Get Trace Objects", "SELECT objects"},
             {"Repository Get Trace Containers", "SELECT containers"},
             {"Repository Get Sessions", "SELECT sessions"},
             {"Repository Get Trace", "SELECT chronological"},
             {"Repository Get Trace By User", "SELECT by user"},
             {"Repository Get Trace By Object", "SELECT by object"},
             {"Log Entries Chronological", nullptr},
             {"Log Entries By User", nullptr},
             {"Log Entries By Object", nullptr}}) {
      const RTM_ROW row = RtmAddRow(list);
      RtmSetValue(list, row, name, RTM_VAL(query));
      if (sql != nullptr) RtmSetValue(list, row, text, RTM_VAL(sql));
    }
    std::vector<Cells> events;
    const char* names[] = {"Session Start", "Session End", "Object Open", "Object Close", "Create object",
                           "Delete object", "Update property", "Update feature", "Update physical property",
                           "Server message", "Note", "Bulk save"};
    // The same twelve events as in Lists::WorkArea, numbered from 1, so event 7 is again the
    // property update.
    for (int i = 0; i < 12; ++i) events.push_back({std::to_string(i + 1), std::string(names[i])});
    // The new table is not added to tables, unlike the results of Run, so TearDown does not free
    // it here.
    repository->AdoptSystemTable(
        "Trace Event List",
        MakeTable("Trace Event List", {{"Event_Id", RTM_SHORT}, {"Event_Name", RTM_STRING}}, events));
    // The seeded query list reads the users with its own text.
    server->OnSql(zovev_test::SessionQuerySql("Repository Get Users"))
        .Result({{"Object_Name", K::Text}, {"User_Id", K::Integer}, {"Server_User_Id", K::Integer}},
                {{"ann", "1", "10"}, {"bob", "2", "11"}})
        .Repeat();
    // Loads the users once, so a normal report finds the list in place and sends no users query.
    // The answer repeats, which lets the test that unloads the users have them read again.
    ASSERT_EQ(repository->LoadUsers(), 0);
    ASSERT_NE(repository->GetUserList(), 0);
    // Drops what the setup itself sent, so SqlSent starts with the first statement of the report.
    server->ClearLog();
    g_host = FilterHost{};
  }
  void TearDown() override {
    // Run also registers 0 when there was no report, so the handles have to be checked before they
    // are deleted.
    for (RTM_HANDLE t : tables)
      if (RtmIsTable(t)) RtmDeleteTable(t);
    // The repository goes before the base class takes the server down, in the reverse order of
    // SetUp.
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }

  // Answers sql with the result, or with a failure when sql is the failing step.
  void Answer(const std::string& sql, const std::vector<dbi::Column>& columns, const std::vector<Cells>& rows) {
    // The failing text is compared while the answers are queued, so a test has to set it before it
    // calls the Script functions.
    if (sql == failing) server->OnSql(sql).Fail(20001, "NRV020001: refused");
    else server->OnSql(sql).Result(columns, rows);
  }
  // The count decides whether the report goes on at all, and it is what the host sees as the entry
  // count. The two times are an hour apart.
  void ScriptStatus(const std::string& count) {
    Answer("SELECT status",
           {{"Count", K::Integer}, {"Start time", K::Date}, {"End time", K::Date}, {"High sequence", K::Integer}},
           {{count, "2026-12-01 10:00:00", "2026-12-01 11:00:00", "40"}});
  }
  // Object 101 has an empty log name, so its column in the report must show ORDERS, the object
  // name, instead. The container and session lists have one row each.
  void ScriptLists() {
    Answer("SELECT objects",
           {{"Object_Id", K::Integer}, {"Class_Id", K::Short}, {"Container_Id", K::Integer}, {"Object_Name", K::Text},
            {"Log_Name", K::Text}},
           {{"100", "4", "50", "CUSTOMER", "Customer"}, {"101", "8", "50", "ORDERS", ""}});
    Answer("SELECT containers",
           {{"Object_Id", K::Integer}, {"Class_Id", K::Short}, {"Object_Name", K::Text}, {"Log_Name", K::Text}},
           {{"50", "3", "Sales", "Sales"}});
    Answer("SELECT sessions",
           {{"Id", K::Integer}, {"User_Id", K::Integer}, {"Login_Name", K::Text}, {"Started", K::Date},
            {"Ended", K::Date}},
           {{"5", "10", "ann", "2026-12-01 10:00:00", kNull}});
  }
  // Entries 1 (ann, object 100), 2 (no user, object 101), 3 (bob, no object).
  void ScriptTrace(const char* sql) {
    // The gaps are placed so that each layout's rule would drop a different entry: the second has
    // no user and the third no object. The third is also a server message without a value, which
    // gives an empty description.
    Answer(sql, kServerTraceColumns,
           {{"1", "2026-12-01 10:00:00", "5", "7", "100", "50", "10", "1", "42", kNull},
            {"2", "2026-12-01 10:30:00", "5", "11", "101", "50", kNull, kNull, kNull, "hello"},
            {"3", "2026-12-01 11:00:00", "6", "10", kNull, kNull, "11", kNull, kNull, kNull}});
  }

  // Runs a report as a host does; the result (0 when none) is freed at the end of the test.
  RTM_HANDLE Run(const char* report, NRV_KEYWORD_CALLBACK callback, NRVRC* rc = nullptr) {
    // Starts at -1 so that an expected 0 proves the call wrote its result; no report and an
    // untouched variable would otherwise look the same.
    int16_t result = -1;
    const NRVRC answer =
        CFVObject::ServerExecuteQuery(report, nullptr, &result, 20, 0, repository, callback, nullptr, nullptr);
    if (rc != nullptr) *rc = answer;
    // Registered whatever the outcome, so a test can stop at a failed ASSERT without leaving the
    // report behind.
    tables.push_back(static_cast<RTM_HANDLE>(result));
    return static_cast<RTM_HANDLE>(result);
  }
  // Only the statements, in the order sent, without the other operations the server logs.
  std::vector<std::string> SqlSent() const { return server->NamesOf(zovev_test::ScriptedServer::Op::Sql); }
  // Reads one column from the first row to the last, so a check covers the number of rows and
  // their order as well.
  std::vector<std::string> Column(RTM_HANDLE t, const char* column) const {
    std::vector<std::string> out;
    for (RTM_ROW r = RtmGetRow(t, 0); r != 0; r = RtmGetNextRow(t, r)) out.push_back(Cell(t, r, column));
    return out;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  std::vector<RTM_HANDLE> tables;
  std::string failing;  // the SQL text that fails, "" for none
};

TEST_F(LogEntriesRetrieveTest, TheBuiltInRowsNameTheHandlerAndTheirQueries) {
  // Each report has its own trace query, so the rows come from a different statement for each
  // layout, not just in different columns.
  const std::map<std::string, std::string> expected = {{"Log Entries Chronological", "Repository Get Trace"},
                                                       {"Log Entries By User", "Repository Get Trace By User"},
                                                       {"Log Entries By Object", "Repository Get Trace By Object"}};
  std::map<std::string, std::string> actual;
  for (int i = 0; i < CFVObject::m_nRetrieveFunctionCount; ++i) {
    const CFVObject::RetrieveFunction& row = CFVObject::m_RetrieveFunctionTable[i];
    // Selected by the handler's address rather than by name. A further row for this handler under
    // a new name would therefore make the comparison fail until it is listed above.
    if (row.handler == &LogEntriesRetrieve) actual[row.name] = row.queryName;
  }
  EXPECT_EQ(actual, expected);
}

TEST_F(LogEntriesRetrieveTest, WithoutEntriesNoOtherQueryRunsAndTheClosingFilterCallIsMade) {
  for (const bool noRows : {false, true}) {
    SCOPED_TRACE(noRows ? "status without rows" : "count 0");
    // Both passes share one server and one host record, so each has to start from an empty log and
    // no noted calls.
    server->ClearLog();
    g_host = FilterHost{};
    if (noRows) server->OnSql("SELECT status").NoRows();
    else ScriptStatus("0");
    NRVRC rc = -1;
    EXPECT_EQ(Run("Log Entries Chronological", HostKeyword, &rc), 0);
    EXPECT_EQ(rc, 0);
    // Nothing else is scripted, as a count of 0 and a status without a row both end the report at
    // once. The code is 0, so having nothing to report is not an error.
    EXPECT_THAT(SqlSent(), ElementsAre("SELECT status"));
    // The closing call comes without an opening one. A host must therefore be ready for "Filter 1"
    // without having seen "Filter 0" first.
    EXPECT_THAT(g_host.calls, ElementsAre("Filter 1"));
  }
}

TEST_F(LogEntriesRetrieveTest, AFilterCallAnswering0GivesCode1AndNoReport) {
  ScriptStatus("3");
  ScriptLists();
  ScriptTrace("SELECT chronological");
  // The trace is scripted above all the same, so its absence from the statements sent is the
  // report's doing and not a lack of an answer.
  g_host.answer = 0;
  NRVRC rc = -1;
  EXPECT_EQ(Run("Log Entries Chronological", HostKeyword, &rc), 0);
  // Code 1 tells a declined report apart from one without entries, which also gives no table but
  // ends with code 0.
  EXPECT_EQ(rc, 1);
  // The lists are read before the host is asked, because the opening call shows them to it. Only
  // the trace itself is spared.
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT status", "SELECT objects", "SELECT containers", "SELECT sessions"));
  EXPECT_THAT(g_host.calls, ElementsAre("Filter 0", "Filter 1"));
}

TEST_F(LogEntriesRetrieveTest, TheHostSeesTheWorkAreaAndItsFilterDecides) {
  // The start and end are checked as seconds below, and those depend on the zone in which the
  // server's local times are read.
  TimeZone zone("UTC0");
  ScriptStatus("3");
  ScriptLists();
  ScriptTrace("SELECT by user");
  // Empty but present, which is enough to bring in the by-user rule that an entry must have a
  // user.
  const LOG_FILTER filter;  // no lists: only the layout's rule applies
  g_host.filter = &filter;
  NRVRC rc = -1;
  const RTM_HANDLE report = Run("Log Entries By User", HostKeyword, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(report, 0);
  EXPECT_THAT(SqlSent(),
              ElementsAre("SELECT status", "SELECT objects", "SELECT containers", "SELECT sessions", "SELECT by user"));
  EXPECT_THAT(g_host.calls, ElementsAre("Filter 0", "Filter 1"));
  EXPECT_EQ(g_host.repository, repository->GetHandle());
  // The count comes from the status row, not from the trace, which has not been read when the host
  // is called.
  EXPECT_EQ(g_host.seen.entryCount, 3u);
  EXPECT_EQ(g_host.seen.startTime, 1796119200);  // 2026-12-01 10:00:00 UTC
  // 3600 seconds after the start, that is 11:00:00 UTC.
  EXPECT_EQ(g_host.seen.endTime, 1796122800);
  EXPECT_EQ(g_host.seen.layout, LOG_LAYOUT_BY_USER);
  // The host finds no filter and has to supply its own, which it did after this copy was taken.
  EXPECT_EQ(g_host.seen.filter, nullptr);
  EXPECT_EQ(g_host.listNames[0], "Class List");
  EXPECT_EQ(g_host.listNames[1], "Trace Event List");
  // The remaining lists only have to be real tables. This includes the sessions, which the report
  // reads for the host.
  for (size_t i = 2; i < g_host.listNames.size(); ++i) EXPECT_NE(g_host.listNames[i], "-") << i;
  // The entry without a user is dropped; the by-user layout leads with the user.
  EXPECT_STREQ(RtmGetColumnName(report, 0), "User");
  // Three entries were sent, and the second has no user.
  EXPECT_THAT(Column(report, "User"), ElementsAre("ann", "bob"));
  EXPECT_THAT(Column(report, "Description"), ElementsAre("Name set to 42", ""));
  EXPECT_THAT(Column(report, "Log Name"), ElementsAre("Customer", "NULL"));
  // What the report read for itself is freed; the repository's lists stay.
  for (RTM_HANDLE t : {g_host.seen.traceObjects, g_host.seen.traceContainers, g_host.seen.sessions})
    EXPECT_FALSE(RtmIsTable(t));
  // Freeing this one too would leave the repository with a handle to a deleted list for the next
  // report.
  EXPECT_TRUE(RtmIsTable(g_host.seen.userList));
}

TEST_F(LogEntriesRetrieveTest, WithoutAFilterEveryEntryIsReported) {
  // Without a callback there is no filter, and then even the by-user layout keeps the entry
  // without a user and the by-object layout the one without an object.
  for (const auto& [report, sql] : std::vector<std::pair<const char*, const char*>>{
           {"Log Entries Chronological", "SELECT chronological"},
           {"Log Entries By User", "SELECT by user"},
           {"Log Entries By Object", "SELECT by object"}}) {
    SCOPED_TRACE(report);
    // Queued again on each pass, as only the answer for the users is set to repeat.
    ScriptStatus("3");
    ScriptLists();
    ScriptTrace(sql);
    NRVRC rc = -1;
    const RTM_HANDLE result = Run(report, nullptr, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(result, 0);
    EXPECT_THAT(Column(result, "~#-1Object Id"), ElementsAre("100", "101", "NULL"));
    // The second name is the object name, since the scripted log name of object 101 is empty.
    EXPECT_THAT(Column(result, "Log Name"), ElementsAre("Customer", "ORDERS", "NULL"));
    EXPECT_THAT(Column(result, "Description"), ElementsAre("Name set to 42", "hello", ""));
  }
}

TEST_F(LogEntriesRetrieveTest, ReadsTheUserListWhenTheRepositoryHasNone) {
  // Removes the list that SetUp loaded, so the report has to fetch it for itself.
  repository->UnloadUsers();
  ScriptStatus("3");  // the users come from the fixture's repeated answer
  ScriptLists();
  ScriptTrace("SELECT chronological");
  NRVRC rc = -1;
  const RTM_HANDLE report = Run("Log Entries Chronological", nullptr, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(report, 0);
  // The users are read after the status and before the other lists, so a report that has no
  // entries does not need them.
  EXPECT_THAT(SqlSent(), ElementsAre("SELECT status", zovev_test::SessionQuerySql("Repository Get Users"),
                                     "SELECT objects", "SELECT containers", "SELECT sessions", "SELECT chronological"));
  EXPECT_THAT(Column(report, "User"), ElementsAre("ann", "NULL", "bob"));
  // The list read for this report stays with the repository, so the next one does not have to ask
  // for it again.
  EXPECT_NE(repository->GetUserList(), 0);
}

TEST_F(LogEntriesRetrieveTest, EntriesAllFilteredOutOrNoneGiveNoReport) {
  for (const bool noRows : {false, true}) {
    SCOPED_TRACE(noRows ? "trace without rows" : "all filtered");
    server->ClearLog();
    g_host = FilterHost{};
    ScriptStatus("3");
    ScriptLists();
    if (noRows) server->OnSql("SELECT by object").NoRows();
    else ScriptTrace("SELECT by object");
    // No scripted entry has user 99. The vector and the filter both live until the end of the
    // pass, which covers the run that reads them through the host.
    const std::vector<int32_t> users = {99};
    LOG_FILTER filter;
    filter.userCount = 1;
    filter.userIds = users.data();
    g_host.filter = &filter;
    NRVRC rc = -1;
    // An empty result is given as no table at all with code 0, whether the trace had no rows or
    // the filter dropped them.
    EXPECT_EQ(Run("Log Entries By Object", HostKeyword, &rc), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_THAT(g_host.calls, ElementsAre("Filter 0", "Filter 1"));
  }
}

TEST_F(LogEntriesRetrieveTest, AFailingQueryEndsWithItsCode) {
  // In the order the report sends them, which the expected list below relies on.
  const char* steps[] = {"SELECT status", "SELECT objects", "SELECT containers", "SELECT sessions",
                         "SELECT chronological"};
  for (size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE(steps[step]);
    g_host = FilterHost{};
    // Answers left over from the pass before, which stopped at its failing step, would otherwise
    // still be waiting.
    Connect();  // a fresh script
    // Must be set before the Script calls below, because the failure is put in place while the
    // answers are queued.
    failing = steps[step];
    ScriptStatus("3");
    ScriptLists();
    ScriptTrace("SELECT chronological");
    NRVRC rc = -1;
    EXPECT_EQ(Run("Log Entries Chronological", HostKeyword, &rc), 0);
    // The failure's code reaches the caller unchanged from whichever step it occurred in, and no
    // partial report is returned with it.
    EXPECT_EQ(rc, NRV_DBI_FAILED);
    // The statements up to and including the failing one: with step 2 these are the status, the
    // objects and the containers. Nothing may be sent after a failure.
    std::vector<std::string> expected(steps, steps + step + 1);
    EXPECT_EQ(SqlSent(), expected);
    // The opening call comes after the lists, the closing call always.
    if (step < 4) EXPECT_THAT(g_host.calls, ElementsAre("Filter 1"));
    else EXPECT_THAT(g_host.calls, ElementsAre("Filter 0", "Filter 1"));
  }
}

}  // namespace
