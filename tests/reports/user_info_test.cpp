// The user information of the reports: the date and time texts, a record read from a row (with
// columns missing, NULL or of another type), a record read from the server for an object, and
// the map that owns the records of a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "rowset/rtm.h"
#include "scripted_fixture.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/user_info.h"

namespace {

using ::testing::ElementsAre;

// The year is the calendar year and the month counts from 0, so Tm(1998, 2, 3, 14, 5) stores
// tm_year 98 and tm_mon 2: March 3 at 14:05. Nothing is range-checked or carried over, which lets
// the tests hand months 12 and -1 to the formatter as they are.
NRV_TM Tm(int year, int month, int day, int hour, int minute) {
  NRV_TM t;
  t.tm_year = year - 1900;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

// Each row gives one moment and the two texts expected for it. Blank padding applies to the hour
// alone: 14:05 becomes " 2:05 PM" with a leading blank, while the day stays "3" and the minutes
// keep their zero. Tm(1900, ...) stores tm_year 0, the same value a zeroed NRV_TM holds, which is
// why that year counts as no time.
TEST(FormatReportDateTime, DatesAndTwelveHourTimes) {
  struct Case {
    const char* what;
    NRV_TM when;
    const char* date;  // "(kept)": nothing written
    const char* time;
  } cases[] = {
      {"afternoon, hour padded with a blank", Tm(1998, 2, 3, 14, 5), "March 3 1998", " 2:05 PM"},
      {"just after midnight is 12 AM", Tm(1998, 2, 3, 0, 30), "March 3 1998", "12:30 AM"},
      {"noon is 12 PM", Tm(2026, 11, 31, 12, 0), "Dec 31 2026", "12:00 PM"},
      {"last minute of the day", Tm(2001, 8, 9, 23, 59), "Sept 9 2001", "11:59 PM"},
      {"last morning hour", Tm(2001, 0, 1, 11, 7), "Jan 1 2001", "11:07 AM"},
      {"one in the afternoon", Tm(1999, 6, 15, 13, 1), "July 15 1999", " 1:01 PM"},
      {"a time in 1900 is no time", Tm(1900, 2, 3, 14, 5), "(kept)", "(kept)"},
      {"month 12 is outside the calendar", Tm(1998, 12, 3, 14, 5), "(kept)", "(kept)"},
      {"month -1 is outside the calendar", Tm(1998, -1, 3, 14, 5), "(kept)", "(kept)"},
      {"a zeroed time", NRV_TM{}, "(kept)", "(kept)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both strings start with a marker instead of empty, so that a formatter that leaves them
    // alone can be told from one that clears them.
    std::string date = "(kept)", time = "(kept)";
    FormatReportDateTime(date, time, c.when);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
}

// The names are not cut to one length: March to July stand in full, the others are shortened, and
// September takes four letters. Day 28 exists in every month, so the one fixed day serves the
// whole loop.
TEST(FormatReportDateTime, EveryMonthHasItsName) {
  const char* names[] = {"Jan", "Feb", "March", "April", "May", "June", "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
  for (int month = 0; month < 12; ++month) {
    std::string date, time;
    FormatReportDateTime(date, time, Tm(2020, month, 28, 9, 45));
    EXPECT_EQ(date, std::string(names[month]) + " 28 2020");
    EXPECT_EQ(time, " 9:45 AM");
  }
}

// A row set of the columns given (name and type) with one row; cells are set by the test.
class UserInfoRowTest : public ::testing::Test {
 protected:
  // Handle 0 stands for no table, so a test that made none passes through here unharmed.
  void TearDown() override {
    if (table != 0) RtmDeleteTable(table);
  }
  // The new handle overwrites the member without releasing the former table. A test that calls
  // this more than once has to delete the old table first, as the loop over the cases below does.
  RTM_ROW MakeRow(const std::vector<std::pair<const char*, int>>& columns) {
    table = RtmCreateTable("Rows", 4, 8);
    for (const auto& [name, type] : columns) RtmAddColumn(table, type, name);
    return RtmAddRow(table);
  }
  // The column is found by name and its index is not checked, so it must be one of those given to
  // MakeRow, and the value must suit the column's type.
  void Set(RTM_ROW row, const char* column, RTM_VAL value) {
    RtmSetValue(table, row, RtmGetColumnIndex(table, column), value);
  }
  RTM_HANDLE table = 0;
};

// Gathers a whole record as four strings, so that one EXPECT_EQ compares everything and a failure
// shows all four together.
struct Read {
  std::string createdBy, updatedBy, created, updated;  // times as "date|time", "" for none
  bool operator==(const Read&) const = default;
};
// GoogleTest finds this function through the namespace of Read and uses it in failure messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const Read& r, std::ostream* os) {
  *os << "{" << r.createdBy << ", " << r.updatedBy << ", " << r.created << ", " << r.updated << "}";
}
// Reads a record through its text getters. An empty date yields "" and not a lone "|", while March
// 3 1998 at 14:05 yields "March 3 1998| 2:05 PM".
Read ReadOf(const CFVUserInfo& info) {
  auto both = [](const std::string& d, const std::string& t) { return d.empty() ? d : d + "|" + t; };
  std::string cd, ct, ud, ut;
  info.GetCreated(cd, ct);
  info.GetUpdated(ud, ut);
  return {info.GetCreatedBy(), info.GetUpdatedBy(), both(cd, ct), both(ud, ut)};
}

// The expected texts depend on column name and type together, not on position. A column that is
// missing, NULL or of the wrong type must leave its own field empty without disturbing the others:
// with "Created" and "Updated By" set to NULL, "ann" and the updated time still come through.
TEST_F(UserInfoRowTest, ReadRowTakesWhatIsThereAndLeavesTheRestEmpty) {
  const NRV_TM created = Tm(1998, 2, 3, 14, 5);
  const NRV_TM updated = Tm(2026, 11, 28, 0, 30);
  const Read full{"ann", "bob", "March 3 1998| 2:05 PM", "Dec 28 2026|12:30 AM"};
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int>> columns;
    std::vector<const char*> nullCells;  // columns left NULL
    Read expected;
  } cases[] = {
      {"all four columns with values",
       {{"Created", RTM_DATE}, {"Created By", RTM_STRING}, {"Updated", RTM_DATE}, {"Updated By", RTM_STRING}},
       {},
       full},
      {"other columns around them, in another order",
       {{"Id", RTM_LONG}, {"Updated By", RTM_STRING}, {"Updated", RTM_DATE}, {"Name", RTM_STRING},
        {"Created By", RTM_STRING}, {"Created", RTM_DATE}},
       {},
       full},
      {"NULL cells give empty names and no times",
       {{"Created", RTM_DATE}, {"Created By", RTM_STRING}, {"Updated", RTM_DATE}, {"Updated By", RTM_STRING}},
       {"Created", "Updated By"},
       {"ann", "", "", "Dec 28 2026|12:30 AM"}},
      {"missing columns give empty names and no times",
       {{"Created By", RTM_STRING}, {"Updated", RTM_DATE}},
       {},
       {"ann", "", "", "Dec 28 2026|12:30 AM"}},
      {"no columns at all", {{"Other", RTM_STRING}}, {}, {"", "", "", ""}},
      {"columns of another type are not read as texts or times",
       {{"Created", RTM_STRING}, {"Created By", RTM_LONG}, {"Updated", RTM_LONG}, {"Updated By", RTM_DATE}},
       {},
       {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // MakeRow would lose the handle of the previous case's table, so it is released here; the
    // table of the last case is left to TearDown.
    if (table != 0) RtmDeleteTable(table);
    const RTM_ROW row = MakeRow(c.columns);
    // Every cell gets a value that fits its column's type, also where that type is wrong for the
    // name. In the last case "Created By" holds 12345 and "Created" holds "x", so a reader that
    // went by the name alone would be caught.
    for (const auto& [name, type] : c.columns) {
      const std::string n = name;
      if (type == RTM_DATE) Set(row, name, RTM_VAL(n == "Created" ? &created : &updated));
      else if (type == RTM_STRING) Set(row, name, RTM_VAL(n == "Created By" ? "ann" : n == "Updated By" ? "bob" : "x"));
      else Set(row, name, RTM_VAL(12345));
    }
    // The cells already hold values at this point, so the NULL mark has to win over them.
    for (const char* name : c.nullCells) RtmSetNull(table, row, RtmGetColumnIndex(table, name));
    // Through the factory's row form, and again over a record that held other values.
    CFVClassFactory factory;
    CFVUserInfo* info = factory.CreateUserInfo(static_cast<int16_t>(table), row);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ReadOf(*info), c.expected);
    // This record starts with both names and both times filled in. A reader that merely skipped
    // absent columns would leave "old creator" or Feb 1 2000 behind.
    CFVUserInfo reused("old creator", "old updater", Tm(2000, 1, 1, 1, 1), Tm(2000, 1, 1, 1, 1));
    reused.ReadRow(static_cast<int16_t>(table), row);
    EXPECT_EQ(ReadOf(reused), c.expected);
    delete info;
  }
}

TEST_F(UserInfoRowTest, NoRowOrNoTableGivesAnEmptyRecord) {
  MakeRow({{"Created By", RTM_STRING}});
  // The three pairs are a table without a row, neither of the two, and a row number the table does
  // not have. The table does have a "Created By" column, so the empty result is due to the row and
  // not to the columns.
  for (const auto& [t, r] : std::vector<std::pair<RTM_HANDLE, RTM_ROW>>{{table, 0}, {0, 0}, {table, 999999}}) {
    CFVUserInfo info(static_cast<int16_t>(t), r);
    EXPECT_EQ(ReadOf(info), (Read{"", "", "", ""}));
  }
}

// ---- A record for an object, from the server ----

class Thing : public CFVObject {
 public:
  // The test picks the id, while the handle comes from the base class, so the two can be told
  // apart.
  Thing(const char* name, uint32_t id) : CFVObject(4, name, nullptr, id) {}
};

class UserInfoServerTest : public zovev_test::ScriptedServerTest {
 protected:
  // The repository is built once the connection stands, and its query list then gets the text
  // under the name "Object Get Info", with a keyword where the id belongs. The log is cleared
  // last, so it starts with what the test itself causes.
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    const RTM_HANDLE list = repository->GetQueryList();
    const RTM_ROW row = RtmAddRow(list);
    RtmSetValue(list, row, RtmGetColumnIndex(list, "Name"), RTM_VAL("Object Get Info"));
    RtmSetValue(list, row, RtmGetColumnIndex(list, "Text"), RTM_VAL("SELECT info WHERE id = %Repository_Object_Id"));
    server->ClearLog();
  }
  void TearDown() override {
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  // Scripted rows list their values in this same order: created, creator, updated, updater.
  static std::vector<dbi::Column> InfoColumns() {
    using K = dbi::ColumnKind;
    return {{"Created", K::Date}, {"Created By", K::Text}, {"Updated", K::Date}, {"Updated By", K::Text}};
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
};

TEST_F(UserInfoServerTest, TheObjectsRecordIsAskedForByItsIdAndReadFromTheFirstRow) {
  Thing thing("T", 4242);
  // If the handle happened to equal the id, the SQL check below could not tell which of them was
  // sent.
  ASSERT_NE(thing.GetHandle(), 4242u);
  // The second row differs in name and date, so reading past the first row would show up as "zed"
  // or 1990.
  server->OnSql("SELECT info WHERE id = 4242")
      .Result(InfoColumns(), {{std::string("1998-03-03 14:05:00"), std::string("ann"), std::string("2026-12-28 12:15:00"),
                               std::string("bob")},
                              {std::string("1990-01-01 00:00:00"), std::string("zed"), std::nullopt, std::nullopt}});
  CFVUserInfo* info = factory.CreateUserInfo(&thing);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(ReadOf(*info), (Read{"ann", "bob", "March 3 1998| 2:05 PM", "Dec 28 2026|12:15 PM"}));
  // The id goes through the repository keyword: never the object's handle.
  EXPECT_THAT(server->NamesOf(zovev_test::ScriptedServer::Op::Sql), ElementsAre("SELECT info WHERE id = 4242"));
  delete info;
}

// In these three cases the constructor still yields a usable record. The stored times are compared
// with a zeroed NRV_TM as well, because empty texts alone would not show that the fields are zero.
TEST_F(UserInfoServerTest, WithoutARowSetOrARowTheRecordStaysEmpty) {
  Thing thing("T", 77);
  struct Case {
    const char* what;
    std::function<void()> script;
  } cases[] = {
      {"no rows", [&] { server->OnSql("SELECT info").NoRows(); }},
      {"a failing query", [&] { server->OnSql("SELECT info").Fail(20001, "NRV020001: no such object"); }},
      {"a row of NULLs", [&] {
         server->OnSql("SELECT info").Result(InfoColumns(), {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.script();
    CFVUserInfo info(&thing);
    EXPECT_EQ(ReadOf(info), (Read{"", "", "", ""}));
    EXPECT_EQ(info.GetCreatedTime(), NRV_TM{});
    EXPECT_EQ(info.GetUpdatedTime(), NRV_TM{});
  }
  // No object asks nothing.
  server->ClearLog();
  // The cast selects the constructor that takes an object. The log was cleared just before, so the
  // check below would see any statement this call sends.
  CFVUserInfo none(static_cast<CFVObject*>(nullptr));
  EXPECT_EQ(ReadOf(none), (Read{"", "", "", ""}));
  EXPECT_TRUE(server->NamesOf(zovev_test::ScriptedServer::Op::Sql).empty());
}

// ---- The map ----

// The records the map frees (a replaced one at once, the rest with the map) are checked by the
// sanitizer build's leak and double-free detection.
TEST(UserInfoMap, OwnsItsRecordsAndReplacesByKey) {
  CFVClassFactory factory;
  auto* map = new CFVUserInfoMap;
  CFVUserInfo* records[4];
  // The four records have the same contents, so the lookups below compare addresses and not
  // values.
  for (int i = 0; i < 4; ++i) {
    records[i] = factory.CreateUserInfo("c", "u", NRV_TM{}, NRV_TM{});
    ASSERT_NE(records[i], nullptr);
  }
  map->SetAt(10, records[0]);
  map->SetAt(11, records[1]);
  map->SetAt(12, records[2]);
  EXPECT_EQ(map->Lookup(11), records[1]);
  EXPECT_EQ(map->Lookup(13), nullptr);
  // Storing the same record again keeps it; another one under a taken id replaces (and frees) it.
  map->SetAt(12, records[2]);
  EXPECT_EQ(map->Lookup(12), records[2]);
  // This frees records[2]; from here on that array entry must not be followed.
  map->SetAt(12, records[3]);
  EXPECT_EQ(map->Lookup(12), records[3]);
  // Five stores went to the three keys 10, 11 and 12, so the two stores under the taken key 12 add
  // nothing to the count.
  EXPECT_EQ(map->GetCount(), 3u);
  delete map;
}

}  // namespace
