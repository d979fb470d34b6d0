// The text the host's commands print for a row-set cell.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/cell_text.h"
#include "values.h"

namespace {

// Fills an in-memory table with one full row and one empty row, one column per value type, and
// checks the text host::CellText gives for its cells, std::nullopt meaning no text.
TEST(CellTextTest, EachTypeHasItsTextAndNullOrAMissingColumnHasNone) {
  const RTM_HANDLE table = RtmCreateTable("Cells", 2, 4);
  RtmAddColumn(table, RTM_SHORT, "Short");
  RtmAddColumn(table, RTM_LONG, "Long");
  RtmAddColumn(table, RTM_STRING, "Text");
  RtmAddColumn(table, RTM_DATE, "When");
  const NRV_TM when = zovev_test::Date(2027, 1, 2, 3, 4, 5);
  const RTM_ROW full = RtmAddRow(table);
  RtmSetValue(table, full, 0, RTM_VAL(-7));
  RtmSetValue(table, full, 1, RTM_VAL(2147483647));
  RtmSetValue(table, full, 2, RTM_VAL(""));
  RtmSetValue(table, full, 3, RTM_VAL(&when));
  // No value is set in this row, so its cells are null; the empty string in the full row must
  // still give the text "".
  const RTM_ROW empty = RtmAddRow(table);
  struct Case {
    int column;
    RTM_ROW row;
    std::optional<std::string> text;
  };
  // Column -1 does not exist, so even the full row has no text there.
  for (const Case& c : {Case{0, full, "-7"}, Case{1, full, "2147483647"}, Case{2, full, ""},
                        Case{3, full, "2027-01-02 03:04:05"}, Case{0, empty, std::nullopt},
                        Case{2, empty, std::nullopt}, Case{3, empty, std::nullopt}, Case{-1, full, std::nullopt}})
    EXPECT_EQ(host::CellText(table, c.column, c.row), c.text) << c.column << ' ' << (c.row == full);
  RtmDeleteTable(table);
}

}  // namespace
