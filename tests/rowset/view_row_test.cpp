// View rows: cells read through a reader in place, stored once the row is written to or the table
// is taken as a whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rowset/rtm.h"

namespace {

// Cells of one row in text form, as a server's row would give them; a null text is NULL. Every
// read is counted.
class TextRow final : public RtmRowReader {
 public:
  std::vector<const char*> texts;
  mutable NRV_TM date{};
  mutable int reads = 0;

  int Cell(int column, int type, RTM_VAL* value, uint32_t* length) const override {
    ++reads;
    if (column < 0 || static_cast<size_t>(column) >= texts.size() || texts[column] == nullptr) return 0;
    const char* text = texts[column];
    switch (type) {
      case RTM_SHORT:
      case RTM_LONG: *value = RTM_VAL(static_cast<int64_t>(std::atoll(text))); return 1;
      case RTM_DATE:
        if (std::sscanf(text, "%d-%d-%d", &date.tm_year, &date.tm_mon, &date.tm_mday) != 3) return 0;
        *value = RTM_VAL(&date);
        return 1;
      default:
        *value = RTM_VAL(text);
        *length = static_cast<uint32_t>(std::strlen(text));
        return 1;
    }
  }
};

class ViewRowTest : public ::testing::Test {
 protected:
  ViewRowTest() {
    table = RtmCreateTable("View", 1, 4);
    RtmAddColumn(table, RTM_LONG, "Id");
    RtmAddColumn(table, RTM_SHORT, "Kind");
    RtmAddColumn(table, RTM_STRING, "Name");
    RtmAddColumn(table, RTM_DATE, "When");
    reader.texts = {"5", "70000", "first", "2024-1-2"};
  }
  ~ViewRowTest() override {
    RtmDeleteTable(table);
    for (RTM_HANDLE t : made) RtmDeleteTable(t);
  }
  RTM_HANDLE table = 0;
  TextRow reader;
  std::vector<RTM_HANDLE> made;
};

TEST_F(ViewRowTest, ReadsTheReadersCellsInPlaceByTheColumnsTypes) {
  const RTM_ROW row = RtmAddViewRow(table, &reader);
  ASSERT_NE(row, 0u);
  EXPECT_TRUE(RtmIsViewRow(row));
  EXPECT_EQ(RtmGetRowTable(row), table);
  EXPECT_EQ(RtmGetRowCount(table), 1u);
  EXPECT_EQ(RtmGetValue(0, row).lValue, 5);
  // A short column keeps 16 bits, as a stored cell does.
  EXPECT_EQ(RtmGetValue(1, row).lValue, static_cast<int16_t>(70000));
  EXPECT_EQ(RtmGetValue(2, row).pszValue, reader.texts[2]);  // the reader's own text, not a copy
  EXPECT_EQ(RtmGetValueLength(2, row), 5u);
  EXPECT_EQ(RtmGetValue(3, row).pTime->tm_mday, 2);
  // The reader's current row changes under the same row handle; NULL reads as NULL.
  reader.texts = {"6", nullptr, "second", "not a date"};
  EXPECT_EQ(RtmGetValue(0, row).lValue, 6);
  EXPECT_TRUE(RtmIsNull(1, row));
  EXPECT_STREQ(RtmGetValue(2, row).pszValue, "second");
  EXPECT_TRUE(RtmIsNull(3, row));
  char buffer[4];
  EXPECT_STREQ(RtmGetString(table, 2, buffer, sizeof buffer), "sec");
  // One view row a table; removing it frees the place for the next.
  EXPECT_EQ(RtmAddViewRow(table, &reader), 0u);
  EXPECT_EQ(RtmAddViewRow(0, &reader), 0u);
  EXPECT_EQ(RtmDeleteRow(row), 1);
  EXPECT_FALSE(RtmIsViewRow(row));
  EXPECT_EQ(RtmGetRowCount(table), 0u);
  const RTM_ROW next = RtmAddViewRow(table, &reader);
  EXPECT_NE(next, 0u);
  EXPECT_NE(next, row);
}

TEST_F(ViewRowTest, AWriteOrAWholeTableOperationStoresTheRowFirst) {
  struct Case {
    const char* what;
    void (*operation)(RTM_HANDLE table, RTM_ROW row, std::vector<RTM_HANDLE>& made);
  };
  const Case cases[] = {
      {"a written cell", [](RTM_HANDLE t, RTM_ROW row, std::vector<RTM_HANDLE>&) {
         RtmSetValue(t, row, 0, RTM_VAL(int64_t{9}));
       }},
      {"a text written from its own cell", [](RTM_HANDLE t, RTM_ROW row, std::vector<RTM_HANDLE>&) {
         RtmSetValue(t, row, 2, RtmGetValue(2, row));
       }},
      {"a cell set NULL", [](RTM_HANDLE t, RTM_ROW row, std::vector<RTM_HANDLE>&) { RtmSetNull(t, row, 1); }},
      {"a column added", [](RTM_HANDLE t, RTM_ROW, std::vector<RTM_HANDLE>&) { RtmAddColumn(t, RTM_LONG, "More"); }},
      {"a find", [](RTM_HANDLE t, RTM_ROW, std::vector<RTM_HANDLE>&) { RtmFindRow(t, 2, RTM_VAL("first")); }},
      {"a copy", [](RTM_HANDLE t, RTM_ROW, std::vector<RTM_HANDLE>& made) { made.push_back(RtmCopyTable(0, t)); }},
      {"a sorted cursor", [](RTM_HANDLE t, RTM_ROW, std::vector<RTM_HANDLE>&) {
         const RTM_CURSOR cursor = RtmOpenCursor(t);
         RtmSortCursor(cursor, 0);
         RtmCloseCursor(cursor);
       }},
      {"a file write", [](RTM_HANDLE t, RTM_ROW, std::vector<RTM_HANDLE>&) {
         std::FILE* file = std::tmpfile();
         RtmWriteTable(file, t);
         std::fclose(file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RtmClearTable(table);
    reader.texts = {"5", "7", "first", "2024-1-2"};
    const RTM_ROW row = RtmAddViewRow(table, &reader);
    ASSERT_NE(row, 0u);
    c.operation(table, row, made);
    EXPECT_FALSE(RtmIsViewRow(row));
    // The stored row keeps what the reader held, whatever the reader holds now.
    reader.texts = {"6", "8", "second", "2025-3-4"};
    const int64_t id = RtmGetValue(0, row).lValue;
    EXPECT_TRUE(id == 5 || id == 9) << id;
    EXPECT_STREQ(RtmGetValue(2, row).pszValue, "first");
    EXPECT_NE(RtmGetValue(2, row).pszValue, reader.texts[2]);
    EXPECT_EQ(RtmGetValue(3, row).pTime->tm_mday, 2);
    // A new view row can come after the stored one.
    const RTM_ROW next = RtmAddViewRow(table, &reader);
    EXPECT_NE(next, 0u);
    EXPECT_STREQ(RtmGetValue(2, next).pszValue, "second");
  }
  // The copy holds the stored cells.
  ASSERT_FALSE(made.empty());
  const RTM_ROW copied = RtmGetRow(made.back(), 0);
  EXPECT_STREQ(RtmGetValue(2, copied).pszValue, "first");
}

TEST_F(ViewRowTest, ClearingOrDeletingTheTableEndsTheViewWithoutAskingTheReader) {
  const RTM_ROW row = RtmAddViewRow(table, &reader);
  ASSERT_NE(row, 0u);
  const int before = reader.reads;
  RtmClearTable(table);
  EXPECT_EQ(reader.reads, before);
  EXPECT_FALSE(RtmIsViewRow(row));
  EXPECT_EQ(RtmGetRowTable(row), 0);
  EXPECT_NE(RtmAddViewRow(table, &reader), 0u);
}

}  // namespace
