// The layouts of the row sets in which the host hands physical objects over: names, column
// names, types and marks exactly, and a new row set on every call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/physical_obj.h"

namespace {

// Makes each kind of row set twice and compares its columns with a written-out list. A Layout
// pairs the expected table name and columns with a function that makes the row set; Columns turns
// the real columns into strings of the same form. The test then adds a row to the first set and
// counts the rows of the second to show that the two share nothing, and deletes both before the
// next layout.
struct Layout {
  const char* table;
  RTM_HANDLE (*make)(CFVLibrary*);
  // Each column as "name:type" with a trailing "*" when marked.
  std::vector<std::string> columns;
};

// Goes through the columns by index from 0, so comparing the result checks number, order, names,
// types and marks at once. A marked column "Is Pre" of type 0 becomes "Is Pre:0*".
std::vector<std::string> Columns(RTM_HANDLE table) {
  std::vector<std::string> out;
  for (int c = 0; c < RtmGetColumnCount(table); ++c)
    out.push_back(std::string(RtmGetColumnName(table, c)) + ":" + std::to_string(RtmGetColumnType(table, c)) +
                  (RtmIsColumnMarked(table, c) ? "*" : ""));
  return out;
}

class PhysicalRowsetsTest : public model_test::ModelFixture {};

TEST_F(PhysicalRowsetsTest, EachLayoutHasItsNameColumnsAndMarks) {
  // The functions capture nothing, which lets them convert to the plain function pointer in
  // Layout. Only Templates needs the library; the others are static calls and ignore it. Spellings
  // such as "Nv1 Handle" and "NV1 Handle" differ between layouts and must match exactly.
  const Layout layouts[] = {
      {"Templates", [](CFVLibrary* l) { return l->GetRtmTemplates(); },
       {"Name:2", "Code:2", "System:2", "Nv1 Handle:1", "KTV Id:1", "Type:0", "Is Schema:0*", "Is Pre:0*",
        "Is Attach:0*"}},
      {"Triggers", [](CFVLibrary*) { return CFVDiagram::GetRtmTriggers(); },
       {"Name:2", "System:2", "Nv1 Handle:1", "KTV Id:1", "Code:2", "Type:0", "Old:2", "New:2", "Disabled:0",
        "Fire:0", "Scope:0"}},
      {"Trigger Columns", [](CFVLibrary*) { return CFVDiagram::GetRtmTriggerUpdCols(); },
       {"Trigger Nv1 Handle:1", "Column Nv1 Handle:1", "Column Order:0"}},
      {"Default", [](CFVLibrary*) { return CFVDefault::GetRtm(); },
       {"Name:2", "Server Value:2*", "Client Value:2*", "SPBind:0*", "Nv1 Handle:1*", "Ktv Id:1*",
        "Client System:2*", "Server System:2*"}},
      {"Validation Rules", [](CFVLibrary*) { return CFVValidationRule::GetRtm(); },
       {"Name:2", "Nv1 Handle:1", "KTV Id:1", "Is Server:0*", "Is Client:0*"}},
      {"Valid Values", [](CFVLibrary*) { return CFVValidValue::GetRtm(); },
       {"Name:2", "Nv1 Handle:1", "KTV Id:1", "Definition:2"}},
      {"DisplayFormat", [](CFVLibrary*) { return CFVDisplayFormat::GetRtm(); },
       {"Name:2", "NV1 Handle:1", "KTV Id:1", "Display Format Type:2", "Display Format Counter:1"}},
      {"Edit Styles", [](CFVLibrary*) { return CFVEditStyle::GetRtm(); },
       {"Name:2", "NV1 Handle:1", "KTV Id:1", "Edit Style Type:2"}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.table);
    const RTM_HANDLE first = layout.make(library);
    const RTM_HANDLE second = layout.make(library);
    // A zero handle ends the test here, before it is passed to the calls that read the row set.
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_STREQ(RtmGetTableName(first), layout.table);
    EXPECT_EQ(Columns(first), layout.columns);
    EXPECT_EQ(RtmGetRowCount(first), 0u);
    // Rows of one are not in the other.
    RtmAddRow(first);
    EXPECT_EQ(RtmGetRowCount(second), 0u);
    // Each call gave a row set of its own, so both handles are deleted.
    RtmDeleteTable(first);
    RtmDeleteTable(second);
  }
}

}  // namespace
