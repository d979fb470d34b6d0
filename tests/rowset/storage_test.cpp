// Row-set cell storage: where texts and dates live, how long the pointers to them hold, and the
// room that overwritten texts leave behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "rowset/rtm.h"
#include "rowset/rtm_internal.h"
#include "values.h"

namespace {

using zovev_test::Date;

// A text of len letters that differs from row to row.
std::string Letters(uint32_t len, int seed) {
  std::string s(len, ' ');
  for (uint32_t k = 0; k < len; ++k) s[k] = static_cast<char>('a' + (seed + k) % 26);
  return s;
}

std::string Text(int column, RTM_ROW row) {
  const char* s = RtmGetValue(column, row).pszValue;
  return s ? std::string(s, RtmGetValueLength(column, row)) : "<null>";
}

// Texts of every length written over texts of every other length (around the slot sizes, and
// around the longest text kept in a table's shared storage), from a caller's buffer, from the
// cell itself and from a part of it; meanwhile the texts and dates of cells not written stay
// where they are whatever else happens to the table.
TEST(RowsetStorage, TextsStayWhereTheyAreUntilTheirCellIsWrittenAgain) {
  const uint32_t lengths[] = {0, 1, 3, 4, 11, 12, 200, 507, 508, 5000};
  RTM_HANDLE t = RtmCreateTable("Texts", 0, 0);
  RtmAddColumn(t, RTM_LONG, "Id");
  RtmAddColumn(t, RTM_STRING, "Changing");
  RtmAddColumn(t, RTM_STRING, "Kept");
  RtmAddColumn(t, RTM_DATE, "When");
  struct Kept {
    RTM_ROW row;
    const char* text;
    std::string value;
    const NRV_TM* date;
  };
  std::vector<Kept> kept;
  for (int i = 0; i < 40; ++i) {
    RTM_ROW r = RtmAddRow(t);
    RtmSetValue(t, r, 0, RTM_VAL(i));
    const std::string k = Letters(lengths[i % 10], i);
    RtmSetValue(t, r, 2, RTM_VAL(k.c_str()));
    NRV_TM d = Date(2000 + i, 1 + i % 12, 1 + i % 28);
    RtmSetValue(t, r, 3, RTM_VAL(&d));
    kept.push_back({r, RtmGetValue(2, r).pszValue, k, RtmGetValue(3, r).pTime});
  }

  // What else may happen to the table between writes: none of it is a write of a kept cell.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  RTM_HANDLE other = RtmCreateTable("Other", 0, 0);
  RtmAddColumn(other, RTM_LONG, "Id");
  RtmAddColumn(other, RTM_STRING, "Changing");
  for (int i : {3, 77}) {
    RTM_ROW r = RtmAddRow(other);
    RtmSetValue(other, r, 0, RTM_VAL(i));
    RtmSetValue(other, r, 1, RTM_VAL("merged"));
  }
  int step = 0;
  auto elsewhere = [&]() {
    switch (step++ % 8) {
      case 0: {  // a row goes
        RtmDeleteRow(kept.back().row);
        kept.pop_back();
        break;
      }
      case 1:
        for (int i = 0; i < 300; ++i) RtmSetValue(t, RtmAddRow(t), 2, RTM_VAL("a later row"));
        break;
      case 2: RtmAddColumn(t, RTM_STRING, ("Added" + std::to_string(step)).c_str()); break;
      case 3: RtmDeleteTable(RtmCopyTable(0, t)); break;
      case 4: RtmCopyTable(t, other); break;
      case 5: {
        RTM_CURSOR c = RtmOpenCursor(t);
        RtmSortCursor(c, 2);
        RtmCloseCursor(c);
        break;
      }
      case 6: RtmMergeTable(t, other, "Id"); break;
      default: std::rewind(f); RtmWriteTable(f, t); break;
    }
  };

  for (uint32_t from : lengths)
    for (uint32_t to : lengths) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      for (size_t i = 0; i < kept.size(); ++i) {
        RTM_ROW r = kept[i].row;
        const std::string a = Letters(from, static_cast<int>(i)), b = Letters(to, static_cast<int>(i) + 1);
        ASSERT_TRUE(RtmSetValue(t, r, 1, RTM_VAL(a.c_str())));
        ASSERT_TRUE(RtmSetValue(t, r, 1, RTM_VAL(b.c_str())));
        ASSERT_EQ(Text(1, r), b);
        RtmSetValue(t, r, 1, RtmGetValue(1, r));
        ASSERT_EQ(Text(1, r), b) << "written from itself";
        if (to > 0) {
          RtmSetValue(t, r, 1, RTM_VAL(RtmGetValue(1, r).pszValue + 1));
          ASSERT_EQ(Text(1, r), b.substr(1)) << "written from a part of itself";
        }
      }
      elsewhere();
    }
  // Every text set NULL and written again.
  for (const Kept& k : kept) RtmSetNull(t, k.row, 1);
  for (const Kept& k : kept) RtmSetValue(t, k.row, 1, RTM_VAL("again"));

  ASSERT_GT(kept.size(), 20u);
  for (const Kept& k : kept) {
    EXPECT_EQ(RtmGetValue(2, k.row).pszValue, k.text);
    EXPECT_EQ(std::string(k.text), k.value);
    EXPECT_EQ(RtmGetValue(3, k.row).pTime, k.date);
    EXPECT_EQ(Text(1, k.row), "again");
  }
  std::fclose(f);
  RtmDeleteTable(other);
  RtmDeleteTable(t);
}

// Texts overwritten again and again, at random rows with random lengths, take the room of the
// texts they replace: the storage stops growing.
TEST(RowsetStorage, OverwritesReuseTheRoomOfTheTextsTheyReplace) {
  constexpr int kRows = 500;
  RTM_HANDLE t = RtmCreateTable("Churn", kRows, 1);
  RtmAddColumn(t, RTM_STRING, "S");
  for (int i = 0; i < kRows; ++i) RtmAddRow(t);
  const rtm_detail::Table* table = rtm_detail::LookupTable(t);
  ASSERT_NE(table, nullptr);
  std::mt19937 rng(7);
  std::string s;
  auto churn = [&](int writes) {
    for (int k = 0; k < writes; ++k) {
      const RTM_ROW r = RtmGetRow(t, rng() % kRows);
      s.assign(rng() % 700, 'x');  // some past the longest text kept in the shared storage
      RtmSetValue(t, r, 0, RTM_VAL(s.c_str()));
    }
  };
  churn(100000);
  const size_t settled = table->arena.held();
  churn(400000);
  EXPECT_LE(table->arena.held(), 2 * settled);
  EXPECT_LE(table->arena.idle(), table->arena.held());
  RtmDeleteTable(t);
}

}  // namespace
