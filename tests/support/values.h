// Small builders and readers of values for tests: calendar dates and the texts of a row-set
// column or of a whole row set.
#pragma once
#include <string>
#include <vector>

#include "platform/clock.h"
#include "rowset/rtm.h"

namespace zovev_test {

// A date and time from calendar values (year 2024, month 1-12), the other fields zero.
inline NRV_TM Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  NRV_TM t;
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The cells of one column, row by row, as texts: "NULL" for a null cell (and for every row when
// the column is missing), numbers in decimal.
inline std::vector<std::string> ColumnTexts(RTM_HANDLE table, int column) {
  std::vector<std::string> out;
  for (RTM_ROW r = RtmGetRow(table, 0); r != 0; r = RtmGetNextRow(table, r)) {
    if (column < 0 || RtmIsNull(column, r)) out.push_back("NULL");
    else if (RtmGetColumnType(table, column) == RTM_STRING) out.push_back(RtmGetValue(column, r).pszValue);
    else out.push_back(std::to_string(RtmGetValue(column, r).lValue));
  }
  return out;
}
inline std::vector<std::string> ColumnTexts(RTM_HANDLE table, const char* column) {
  return ColumnTexts(table, RtmGetColumnIndex(table, column));
}

// A whole row set as texts: its column names, and each row's cells joined by '|'.
struct TableTexts {
  std::vector<std::string> columns, rows;
};
inline TableTexts ReadTable(RTM_HANDLE table) {
  TableTexts out;
  std::vector<std::vector<std::string>> cells;
  for (int c = 0; c < RtmGetColumnCount(table); ++c) {
    out.columns.emplace_back(RtmGetColumnName(table, c));
    cells.push_back(ColumnTexts(table, c));
  }
  for (uint32_t r = 0; r < RtmGetRowCount(table); ++r) {
    std::string line;
    for (size_t c = 0; c < cells.size(); ++c) line += (c ? "|" : "") + cells[c][r];
    out.rows.push_back(line);
  }
  return out;
}

}  // namespace zovev_test
