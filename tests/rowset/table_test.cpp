// Row-set tables: cells, rows, columns, finding, copying, merging, cursors and handle checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rowset/rtm.h"
#include "values.h"

namespace {

// Frees the tables a test makes.
class RowsetTest : public ::testing::Test {
 protected:
  // Deletes only what is in made_. A test that calls RtmCreateTable or RtmCopyTable itself must
  // add the handle or delete the table.
  ~RowsetTest() override {
    for (RTM_HANDLE t : made_) RtmDeleteTable(t);
  }
  RTM_HANDLE Make(const char* name = "T") {
    RTM_HANDLE t = RtmCreateTable(name, 4, 4);
    EXPECT_NE(t, 0);
    made_.push_back(t);
    return t;
  }
  // A table (id long, name text) with the given rows; a null name leaves the cell NULL.
  RTM_HANDLE People(const std::vector<std::pair<int64_t, const char*>>& rows) {
    // Tests rely on this order: Id is column 0 and Name column 1.
    RTM_HANDLE t = Make("People");
    RtmAddColumn(t, RTM_LONG, "Id");
    RtmAddColumn(t, RTM_STRING, "Name");
    for (auto& [id, name] : rows) {
      RTM_ROW r = RtmAddRow(t);
      RtmSetValue(t, r, 0, RTM_VAL(id));
      RtmSetValue(t, r, 1, RTM_VAL(name));
    }
    return t;
  }
  // A NULL cell has a null pointer, from which a std::string must not be built; it is shown as
  // "<null>" so that lists of texts can be compared whole.
  static std::string Text(int column, RTM_ROW row) {
    const char* s = RtmGetValue(column, row).pszValue;
    return s ? s : "<null>";
  }
  std::vector<RTM_HANDLE> made_;
};

using zovev_test::Date;

TEST_F(RowsetTest, CellsKeepTheirColumnsTypeAndAreCopied) {
  RTM_HANDLE t = Make();
  ASSERT_EQ(RtmAddColumn(t, RTM_SHORT, "S"), 0);
  ASSERT_EQ(RtmAddColumn(t, RTM_LONG, "L"), 1);
  ASSERT_EQ(RtmAddColumn(t, RTM_STRING, "Txt"), 2);
  ASSERT_EQ(RtmAddColumn(t, RTM_DATE, "D"), 3);
  RTM_ROW r = RtmAddRow(t);
  for (int c = 0; c < 4; ++c) {
    EXPECT_TRUE(RtmIsNull(c, r)) << c;
    EXPECT_EQ(RtmGetValueLength(c, r), 0u) << c;
  }

  // A short cell keeps the low 16 bits, read as signed: 32768 becomes -32768, 70000 becomes 70000
  // - 65536 = 4464, and 0x1234567890AB leaves 0x90AB = 37035, which reads as -28501.
  struct Case {
    int64_t in;
    int64_t shortOut;
  } cases[] = {{1, 1}, {-1, -1}, {32767, 32767}, {32768, -32768}, {70000, 4464}, {0x1234567890ABLL, 0x90AB - 0x10000}};
  for (const Case& k : cases) {
    ASSERT_TRUE(RtmSetValue(t, r, 0, RTM_VAL(k.in)));
    ASSERT_TRUE(RtmSetValue(t, r, 1, RTM_VAL(k.in)));
    EXPECT_EQ(RtmGetValue(0, r).lValue, k.shortOut) << k.in;
    EXPECT_EQ(RtmGetValue(1, r).lValue, k.in) << "a long cell keeps all 64 bits";
  }
  RtmSetValue(t, r, 1, RTM_VAL(INT64_MIN));
  EXPECT_EQ(RtmGetValue(1, r).lValue, INT64_MIN);
  EXPECT_EQ(RtmGetValueLength(0, r), 2u);
  // The length given for a long cell is 4 although the cell has just returned INT64_MIN, so it
  // does not tell the width of lValue.
  EXPECT_EQ(RtmGetValueLength(1, r), 4u);

  char buf[16];
  std::snprintf(buf, sizeof buf, "%s", "hello");
  RtmSetValue(t, r, 2, RTM_VAL(static_cast<const char*>(buf)));
  buf[0] = 'J';
  EXPECT_EQ(Text(2, r), "hello") << "texts are copied when written";
  EXPECT_EQ(RtmGetValueLength(2, r), 5u);
  // The source is the very text being replaced, so the write must not give up the old text before
  // it has been copied.
  RtmSetValue(t, r, 2, RtmGetValue(2, r));  // a cell written from itself
  EXPECT_EQ(Text(2, r), "hello");
  RtmSetValue(t, r, 2, RTM_VAL(""));
  EXPECT_FALSE(RtmIsNull(2, r)) << "an empty text is not NULL";

  NRV_TM d = Date(2024, 2, 29, 13, 14, 15);
  RtmSetValue(t, r, 3, RTM_VAL(&d));
  // Changes the caller's date after the write; a cell that held only the pointer would now show
  // it.
  d.tm_year = 0;
  ASSERT_NE(RtmGetValue(3, r).pTime, nullptr);
  EXPECT_EQ(*RtmGetValue(3, r).pTime, Date(2024, 2, 29, 13, 14, 15)) << "dates are copied";
  EXPECT_EQ(RtmGetValueLength(3, r), sizeof(NRV_TM));

  // Null text and null date set NULL; RtmSetNull does for any type.
  RtmSetValue(t, r, 2, RTM_VAL(static_cast<const char*>(nullptr)));
  RtmSetValue(t, r, 3, RTM_VAL(static_cast<const NRV_TM*>(nullptr)));
  RtmSetNull(t, r, 1);
  // Columns 1 to 3 were set NULL in three ways and must look alike. Column 0 was not touched and
  // keeps its value.
  for (int c = 1; c < 4; ++c) {
    EXPECT_TRUE(RtmIsNull(c, r)) << c;
    EXPECT_EQ(RtmGetValue(c, r).pValue, nullptr) << c;
  }
  EXPECT_FALSE(RtmIsNull(0, r));

  // Unknown columns, and a row written through another table's handle, are refused.
  RTM_HANDLE other = Make("Other");
  // The other table needs a column 0 of its own, so that the write through its handle can be
  // refused only because of the row.
  RtmAddColumn(other, RTM_LONG, "L");
  EXPECT_FALSE(RtmSetValue(t, r, 4, RTM_VAL(1)));
  EXPECT_FALSE(RtmSetValue(t, r, -1, RTM_VAL(1)));
  EXPECT_FALSE(RtmSetValue(other, r, 0, RTM_VAL(1)));
  // Reading is as lenient as writing is strict: a column that does not exist counts as NULL.
  EXPECT_TRUE(RtmIsNull(7, r));
}

TEST_F(RowsetTest, ColumnsAreFoundByExactNameAndKeepMarks) {
  RTM_HANDLE t = Make("Cols");
  EXPECT_STREQ(RtmGetTableName(t), "Cols");
  EXPECT_LT(RtmAddColumn(t, 4, "Bad"), 0);
  EXPECT_LT(RtmAddColumn(t, -1, "Bad"), 0);
  RtmAddColumn(t, RTM_SHORT, "Alpha");
  RtmAddColumn(t, RTM_DATE, "Beta");
  // The two refused types have left no column behind, so Alpha and Beta hold the indexes 0 and 1.
  EXPECT_EQ(RtmGetColumnCount(t), 2);
  EXPECT_EQ(RtmGetColumnIndex(t, "Beta"), 1);
  EXPECT_LT(RtmGetColumnIndex(t, "beta"), 0);
  EXPECT_LT(RtmGetColumnIndex(t, nullptr), 0);
  EXPECT_TRUE(RtmHasColumn(t, "Alpha"));
  EXPECT_FALSE(RtmHasColumn(t, "Gamma"));
  EXPECT_EQ(RtmGetColumnType(t, 1), RTM_DATE);
  EXPECT_LT(RtmGetColumnType(t, 2), 0);
  EXPECT_EQ(RtmGetColumnName(t, 2), nullptr);
  EXPECT_TRUE(RtmRenameColumn(t, 1, "Gamma"));
  EXPECT_STREQ(RtmGetColumnName(t, 1), "Gamma");
  EXPECT_FALSE(RtmRenameColumn(t, 5, "X"));
  RtmMarkColumn(t, 1);
  // There is no column 9; the call must leave the marks of the real columns as they are, which the
  // next two checks look at.
  RtmMarkColumn(t, 9);
  EXPECT_FALSE(RtmIsColumnMarked(t, 0));
  EXPECT_TRUE(RtmIsColumnMarked(t, 1));
}

TEST_F(RowsetTest, RowsKnowTheirPositionAndTableAndRenumberOnDelete) {
  RTM_HANDLE t = People({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
  EXPECT_EQ(RtmGetRowCount(t), 4u);
  std::vector<RTM_ROW> seen;
  for (RTM_ROW r = RtmGetRow(t, 0); r; r = RtmGetNextRow(t, r)) seen.push_back(r);
  ASSERT_EQ(seen.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(RtmGetRow(t, i), seen[i]);
    EXPECT_EQ(RtmGetRowNumber(seen[i]), static_cast<int32_t>(i));
    EXPECT_EQ(RtmGetRowTable(seen[i]), t);
  }
  // One past the last row gives 0, the same answer that ends a walk with RtmGetNextRow. A row
  // handle of 0 is thus no row.
  EXPECT_EQ(RtmGetRow(t, 4), 0u);
  RTM_HANDLE other = Make();
  EXPECT_EQ(RtmGetNextRow(other, seen[0]), 0u) << "the row is not the other table's";

  // Deleting row 1 moves the later rows up, from 2 to 1 and from 3 to 2, while their handles stay
  // valid. Code that keeps positions across a delete must ask for them again; code that keeps
  // handles need not.
  ASSERT_TRUE(RtmDeleteRow(seen[1]));
  EXPECT_EQ(RtmGetRowCount(t), 3u);
  EXPECT_EQ(RtmGetNextRow(t, seen[0]), seen[2]);
  EXPECT_EQ(RtmGetRowNumber(seen[2]), 1);
  EXPECT_EQ(RtmGetRowNumber(seen[3]), 2);
  EXPECT_EQ(Text(1, RtmGetRow(t, 1)), "c");
}

TEST_F(RowsetTest, StaleHandlesAreRecognised) {
  RTM_HANDLE t = People({{1, "a"}, {2, "b"}});
  RTM_ROW gone = RtmGetRow(t, 0);
  RtmDeleteRow(gone);
  // Adds rows after the delete, so that the old handle is tested when its place may already have
  // been taken by a new row.
  for (int i = 0; i < 10; ++i) RtmAddRow(t);
  EXPECT_FALSE(RtmDeleteRow(gone));
  EXPECT_LT(RtmGetRowNumber(gone), 0);
  EXPECT_EQ(RtmGetRowTable(gone), 0);
  EXPECT_EQ(RtmGetNextRow(t, gone), 0u);
  EXPECT_FALSE(RtmSetValue(t, gone, 0, RTM_VAL(5)));
  EXPECT_TRUE(RtmIsNull(0, gone));
  EXPECT_EQ(RtmGetValue(1, gone).pszValue, nullptr);
  // Churn enough rows that freed slots are handed out again: the old handle still answers
  // nothing, and every new handle is distinct from it.
  RTM_HANDLE churn = Make("Churn");
  // Every second row is deleted at once, which gives slots back while the table grows; of 20000
  // rows the 10000 with even i remain.
  for (int i = 0; i < 20000; ++i) {
    RTM_ROW r = RtmAddRow(churn);
    ASSERT_NE(r, gone);
    if (i % 2) RtmDeleteRow(r);
  }
  EXPECT_EQ(RtmGetRowTable(gone), 0);
  EXPECT_EQ(RtmGetRowCount(churn), 10000u);
  RtmClearTable(churn);

  // A cleared table's rows are gone too; its columns stay.
  RTM_ROW kept = RtmGetRow(t, 0);
  RtmClearTable(t);
  EXPECT_EQ(RtmGetRowCount(t), 0u);
  EXPECT_EQ(RtmGetColumnCount(t), 2);
  EXPECT_LT(RtmGetRowNumber(kept), 0);

  // A deleted table: its handle and its rows answer nothing, and the next table gets another
  // handle.
  RTM_HANDLE dead = RtmCreateTable("Dead", 0, 0);
  RtmAddColumn(dead, RTM_LONG, "L");
  RTM_ROW deadRow = RtmAddRow(dead);
  // Opened before the table is deleted: the cursor outlives its table, gives no rows and still has
  // to be closed.
  RTM_CURSOR cur = RtmOpenCursor(dead);
  RtmDeleteTable(dead);
  EXPECT_FALSE(RtmIsTable(dead));
  EXPECT_EQ(RtmGetRowCount(dead), 0u);
  EXPECT_EQ(RtmGetTableName(dead), nullptr);
  EXPECT_LT(RtmAddColumn(dead, RTM_LONG, "X"), 0);
  EXPECT_EQ(RtmAddRow(dead), 0u);
  EXPECT_EQ(RtmGetRowTable(deadRow), 0);
  EXPECT_EQ(RtmCursorNext(cur), 0u);
  RtmCloseCursor(cur);
  EXPECT_EQ(RtmCursorNext(cur), 0u) << "a closed cursor";
  // Closing a second time must do nothing.
  RtmCloseCursor(cur);
  RTM_HANDLE next = Make();
  EXPECT_NE(next, dead);
  EXPECT_FALSE(RtmIsTable(0));
  EXPECT_EQ(RtmGetRowTable(0), 0);
  EXPECT_EQ(RtmGetRowTable(0xFFFFFFFFu), 0);
}

TEST_F(RowsetTest, FindComparesByTheColumnsType) {
  RTM_HANDLE t = Make();
  RtmAddColumn(t, RTM_SHORT, "S");
  RtmAddColumn(t, RTM_LONG, "L");
  RtmAddColumn(t, RTM_STRING, "Txt");
  RtmAddColumn(t, RTM_DATE, "D");
  NRV_TM d1 = Date(2020, 1, 2, 3, 4, 5), d2 = Date(2021, 6, 7);
  // A row of NULLs at the front: if NULL were taken for 0, the search for 0 in the short column
  // would find this row instead of none.
  RTM_ROW r0 = RtmAddRow(t);  // all NULL
  RTM_ROW r1 = RtmAddRow(t);
  RtmSetValue(t, r1, 0, RTM_VAL(-5));
  // The low 32 bits of 2^40 are all 0, so a comparison cut to 32 bits would answer r1 in the
  // search for 0, where r2 is right.
  RtmSetValue(t, r1, 1, RTM_VAL(int64_t{1} << 40));
  RtmSetValue(t, r1, 2, RTM_VAL("Order Line"));
  RtmSetValue(t, r1, 3, RTM_VAL(&d1));
  RTM_ROW r2 = RtmAddRow(t);
  RtmSetValue(t, r2, 0, RTM_VAL(7));
  RtmSetValue(t, r2, 1, RTM_VAL(0));
  // Differs from the text in r1 only in case. A search without regard to case therefore stops at
  // r1, the earlier row, even when the value is spelled as in r2.
  RtmSetValue(t, r2, 2, RTM_VAL("order line"));
  RtmSetValue(t, r2, 3, RTM_VAL(&d2));
  (void)r0;

  NRV_TM d1Other = d1;
  d1Other.tm_wday = 3;  // the weekday follows from the date and plays no part
  // One second later than d1, so the time of day has to take part in the comparison.
  NRV_TM d3 = Date(2020, 1, 2, 3, 4, 6);
  struct Case {
    int column;
    RTM_VAL value;
    RTM_ROW exact, noCase;
  } cases[] = {
      {0, RTM_VAL(-5), r1, r1},
      {0, RTM_VAL(65536 + 7), r2, r2},  // a short column compares the value's 16 bits
      {0, RTM_VAL(0), 0, 0},            // NULL equals nothing
      {1, RTM_VAL(int64_t{1} << 40), r1, r1},
      {1, RTM_VAL(0), r2, r2},
      {1, RTM_VAL(1), 0, 0},
      {2, RTM_VAL("Order Line"), r1, r1},
      {2, RTM_VAL("order line"), r2, r1},
      {2, RTM_VAL("ORDER LINE"), 0, r1},
      {2, RTM_VAL("Order"), 0, 0},
      {2, RTM_VAL(static_cast<const char*>(nullptr)), 0, 0},
      {3, RTM_VAL(&d1Other), r1, r1},
      {3, RTM_VAL(&d2), r2, r2},
      {3, RTM_VAL(&d3), 0, 0},
      {9, RTM_VAL(0), 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "column " << k.column);
    EXPECT_EQ(RtmFindRow(t, k.column, k.value), k.exact);
    EXPECT_EQ(RtmFindRowByName(t, k.column, k.value), k.noCase);
    // RtmHasValue follows the exact search: "ORDER LINE" is found by RtmFindRowByName but does not
    // count as present.
    EXPECT_EQ(RtmHasValue(t, k.column, k.value) != 0, k.exact != 0);
  }
  EXPECT_EQ(RtmFindRow(0, 0, RTM_VAL(7)), 0u);
}

TEST_F(RowsetTest, GetStringCopiesTheFirstRowsTextCut) {
  RTM_HANDLE t = People({});
  // Filled with letters, so that an empty result shows that the terminator was written and not
  // that the buffer began empty.
  char buf[6] = "xxxxx";
  EXPECT_STREQ(RtmGetString(t, 1, buf, sizeof buf), "") << "no row";
  RtmSetValue(t, RtmAddRow(t), 1, RTM_VAL("abcdefgh"));
  EXPECT_EQ(RtmGetString(t, 1, buf, sizeof buf), buf);
  // The size counts the terminator: six bytes hold five letters and the NUL.
  EXPECT_STREQ(buf, "abcde");
  EXPECT_STREQ(RtmGetString(t, 0, buf, sizeof buf), "") << "not a text";
  char one[1] = {'x'};
  // One byte has room for the NUL alone.
  EXPECT_STREQ(RtmGetString(t, 1, one, 1), "");
  EXPECT_EQ(RtmGetString(t, 1, nullptr, 10), nullptr);
}

TEST_F(RowsetTest, CopyMakesAnIndependentTableOrAppendsByColumnName) {
  RTM_HANDLE src = People({{1, "a"}, {2, nullptr}});
  RtmMarkColumn(src, 1);
  RTM_HANDLE copy = RtmCopyTable(0, src);
  ASSERT_NE(copy, 0);
  made_.push_back(copy);
  EXPECT_NE(copy, src);
  EXPECT_STREQ(RtmGetTableName(copy), "People");
  EXPECT_EQ(RtmGetColumnCount(copy), 2);
  EXPECT_TRUE(RtmIsColumnMarked(copy, 1));
  ASSERT_EQ(RtmGetRowCount(copy), 2u);
  EXPECT_TRUE(RtmIsNull(1, RtmGetRow(copy, 1)));
  RtmSetValue(copy, RtmGetRow(copy, 0), 1, RTM_VAL("changed"));
  EXPECT_EQ(Text(1, RtmGetRow(src, 0)), "a") << "the copy owns its cells";

  // Into a destination: columns by name, whatever their order; the rest NULL or dropped.
  RTM_HANDLE dst = Make("Dst");
  // The columns stand in another order than in the source, and Extra has no match there. The
  // source row (1, "a") must arrive as "a", NULL, 1, with Id turned from long to short.
  RtmAddColumn(dst, RTM_STRING, "Name");
  RtmAddColumn(dst, RTM_SHORT, "Extra");
  RtmAddColumn(dst, RTM_SHORT, "Id");
  RtmSetValue(dst, RtmAddRow(dst), 0, RTM_VAL("first"));
  EXPECT_EQ(RtmCopyTable(dst, src), dst);
  ASSERT_EQ(RtmGetRowCount(dst), 3u);
  // Row 0 is the one that was there before; the copied rows start at 1.
  RTM_ROW r = RtmGetRow(dst, 1);
  EXPECT_EQ(Text(0, r), "a");
  EXPECT_TRUE(RtmIsNull(1, r));
  EXPECT_EQ(RtmGetValue(2, r).lValue, 1);

  // A table copied into itself holds its rows twice.
  EXPECT_EQ(RtmCopyTable(src, src), src);
  // Two rows become four and no more: the copy must stop at the rows present when it began, or it
  // would go on copying those it has just added.
  EXPECT_EQ(RtmGetRowCount(src), 4u);
  EXPECT_EQ(Text(1, RtmGetRow(src, 2)), "a");
  // Without a source the destination is the answer and keeps its rows; with neither, 0.
  uint32_t before = RtmGetRowCount(dst);
  EXPECT_EQ(RtmCopyTable(dst, 0), dst);
  EXPECT_EQ(RtmGetRowCount(dst), before);
  EXPECT_EQ(RtmCopyTable(0, 0), 0);
}

TEST_F(RowsetTest, MergeReplacesRowsByKeyAndAppendsTheRest) {
  RTM_HANDLE dst = People({{1, "one"}, {2, "two"}, {3, "three"}});
  // Name comes before Id here and Id is a short, so both the key and the other cells must be
  // matched by column name, not by position or type.
  RTM_HANDLE src = Make("Src");
  RtmAddColumn(src, RTM_STRING, "Name");
  RtmAddColumn(src, RTM_SHORT, "Id");
  for (auto [id, name] : std::vector<std::pair<int, const char*>>{{2, "TWO"}, {9, "nine"}, {3, nullptr}}) {
    RTM_ROW r = RtmAddRow(src);
    RtmSetValue(src, r, 1, RTM_VAL(id));
    RtmSetValue(src, r, 0, RTM_VAL(name));
  }
  // Both refusals come before the real merge, so rows they had added or changed could show up in
  // the list at the end.
  EXPECT_FALSE(RtmMergeTable(dst, src, "Missing"));
  EXPECT_FALSE(RtmMergeTable(dst, 0, "Id"));
  ASSERT_TRUE(RtmMergeTable(dst, src, "Id"));
  std::vector<std::string> names;
  for (RTM_ROW r = RtmGetRow(dst, 0); r; r = RtmGetNextRow(dst, r))
    names.push_back(std::to_string(RtmGetValue(0, r).lValue) + "=" + Text(1, r));
  // Id 2 is replaced where it stands, 9 goes to the end and 1 is untouched. For 3 the source's
  // NULL wipes out "three": a NULL is copied like any other value.
  EXPECT_EQ(names, (std::vector<std::string>{"1=one", "2=TWO", "3=<null>", "9=nine"}));
}

TEST_F(RowsetTest, CursorSortIsStableWithNullsFirst) {
  RTM_HANDLE t = Make();
  RtmAddColumn(t, RTM_LONG, "Seq");
  RtmAddColumn(t, RTM_SHORT, "Key");
  RtmAddColumn(t, RTM_STRING, "Txt");
  const int keys[] = {3, -1, 1, 3, -1, 1, 2, 3};  // -1: NULL
  const char* texts[] = {"b", "a", nullptr, "B", "a", "c", nullptr, "ab"};
  for (int i = 0; i < 8; ++i) {
    RTM_ROW r = RtmAddRow(t);
    RtmSetValue(t, r, 0, RTM_VAL(i));
    // A cell never written stays NULL, so -1 is not stored in the table.
    if (keys[i] >= 0) RtmSetValue(t, r, 1, RTM_VAL(keys[i]));
    RtmSetValue(t, r, 2, RTM_VAL(texts[i]));
  }
  RTM_CURSOR c = RtmOpenCursor(t);
  ASSERT_NE(c, 0u);
  // Reads the cursor to its end and names the rows by Seq. A second call would give nothing unless
  // the cursor is restarted in between, which a sort does.
  auto order = [&]() {
    std::vector<int64_t> v;
    for (RTM_ROW r; (r = RtmCursorNext(c)) != 0;) v.push_back(RtmGetValue(0, r).lValue);
    return v;
  };
  EXPECT_EQ(order(), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7})) << "table order before sorting";
  ASSERT_TRUE(RtmSortCursor(c, 1));
  // NULL keys first (1, 4), then key 1 (2, 5), key 2 (6) and key 3 (0, 3, 7); within each group
  // the rows keep table order.
  EXPECT_EQ(order(), (std::vector<int64_t>{1, 4, 2, 5, 6, 0, 3, 7}));
  // Sorting again by another column starts from the current order and restarts the cursor.
  ASSERT_TRUE(RtmSortCursor(c, 2));
  // Upper case comes before lower case, so "B" (3) precedes "a" (1, 4), "ab" (7), "b" (0) and "c"
  // (5). The NULLs, 2 and 6, lead in the order the first sort left them.
  EXPECT_EQ(order(), (std::vector<int64_t>{2, 6, 3, 1, 4, 7, 0, 5}));
  EXPECT_FALSE(RtmSortCursor(c, 3));
  EXPECT_FALSE(RtmSortCursor(0, 0));

  // Rows deleted after the cursor was opened are passed over; rows added later are not in it.
  RtmDeleteRow(RtmGetRow(t, 2));
  // The text of the new row is NULL, so if the cursor took it in, it would show up among the first
  // rows.
  RtmAddRow(t);
  // The cursor is at its end, so it has to be sorted again before order() can read it; the result
  // is the former list without 2.
  ASSERT_TRUE(RtmSortCursor(c, 2));
  EXPECT_EQ(order(), (std::vector<int64_t>{6, 3, 1, 4, 7, 0, 5}));
  RtmCloseCursor(c);
}

}  // namespace
