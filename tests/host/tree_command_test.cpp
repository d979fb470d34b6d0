// `norva tree`'s printing of a "Library Trees" row set: indentation by level, "-" for what a row
// lacks, dates in full.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "host/tree_command.h"
#include "reports/library_trees.h"
#include "rowset/rtm.h"
#include "values.h"

namespace {

// Fills a row set by hand, lets LibraryTreesUpdate build a tree from it and compares the whole
// text that PrintLibraryTrees writes. The input gives level 0 in all rows, so the indentation
// expected must come from the rebuild and not from the data.
TEST(TreeCommandTest, RowsArePrintedIndentedByLevelWithTheirLockHolderCountsAndDates) {
  // A rebuild of a small tree gives the row set in the report's own layout.
  const RTM_HANDLE in = RtmCreateTable("Library Trees", 4, 16);
  // The order of these calls fixes the column numbers used by RtmSetValue below: Id is 0, Level is
  // 5, Locked By is 9 and Updated is 14.
  RtmAddColumn(in, RTM_LONG, "Id");
  RtmAddColumn(in, RTM_STRING, "Name");
  RtmAddColumn(in, RTM_STRING, "Class");
  RtmAddColumn(in, RTM_SHORT, "Class Id");
  RtmAddColumn(in, RTM_STRING, "Type");
  RtmAddColumn(in, RTM_SHORT, "Level");
  RtmAddColumn(in, RTM_LONG, "Parent Row Number");
  RtmAddColumn(in, RTM_LONG, "Container");
  RtmAddColumn(in, RTM_SHORT, "Accesses");
  RtmAddColumn(in, RTM_LONG, "Locked By");
  RtmAddColumn(in, RTM_LONG, "Entity Count");
  RtmAddColumn(in, RTM_LONG, "Object Count");
  RtmAddColumn(in, RTM_DATE, "Created");
  RtmAddColumn(in, RTM_STRING, "Created By");
  RtmAddColumn(in, RTM_DATE, "Updated");
  const NRV_TM created = zovev_test::Date(2026, 12, 1, 9, 5, 7), updated = zovev_test::Date(2026, 12, 24, 18, 0, 0);
  struct Row {
    int id;
    const char* name;
    const char* cls;
    int container;
    const char* type;
    int lockedBy;  // 0: NULL
    bool counts;
  };
  // Sales is in container 0, the id of REPO, and the two diagrams are in container 5, the id of
  // Sales. This gives the expected indents of none, two and four spaces.
  for (const Row& r : {Row{0, "REPO", "Ferrovast", 0, nullptr, 0, false}, Row{5, "Sales", "Library", 0, nullptr, 0, false},
                       Row{6, "Orders", "Diagram", 5, nullptr, 12, true}, Row{7, "Archive", "Diagram", 5, "Snapshot", 0, true}}) {
    const RTM_ROW row = RtmAddRow(in);
    RtmSetValue(in, row, 0, RTM_VAL(r.id));
    RtmSetValue(in, row, 1, RTM_VAL(r.name));
    RtmSetValue(in, row, 2, RTM_VAL(r.cls));
    RtmSetValue(in, row, 3, RTM_VAL(r.id == 0 ? 1 : (r.container == 0 ? 2 : 3)));
    // A column that gets no value stays unset and is expected to print as "-". The same holds for
    // the lock holder, the counts and the dates below.
    if (r.type != nullptr) RtmSetValue(in, row, 4, RTM_VAL(r.type));
    RtmSetValue(in, row, 5, RTM_VAL(0));
    RtmSetValue(in, row, 7, RTM_VAL(r.container));
    if (r.lockedBy != 0) RtmSetValue(in, row, 9, RTM_VAL(r.lockedBy));
    if (r.counts) {
      RtmSetValue(in, row, 10, RTM_VAL(3));
      RtmSetValue(in, row, 11, RTM_VAL(30));
      RtmSetValue(in, row, 12, RTM_VAL(&created));
      RtmSetValue(in, row, 14, RTM_VAL(&updated));
    }
  }
  short tree = 0;
  ASSERT_EQ(LibraryTreesUpdate(0, static_cast<short>(in), &tree), 0);
  std::ostringstream out;
  host::PrintLibraryTrees(static_cast<RTM_HANDLE>(tree), out);
  EXPECT_EQ(out.str(),
            "Ferrovast REPO: type -, locked by -, entities -, objects -, created -, updated -\n"
            "  Library Sales: type -, locked by -, entities -, objects -, created -, updated -\n"
            "    Diagram Orders: type -, locked by 12, entities 3, objects 30, created 2026-12-01 09:05:07, "
            "updated 2026-12-24 18:00:00\n"
            "    Diagram Archive: type Snapshot, locked by -, entities 3, objects 30, created 2026-12-01 09:05:07, "
            "updated 2026-12-24 18:00:00\n");
  // The rebuild returns a table of its own, so both handles are deleted.
  RtmDeleteTable(static_cast<RTM_HANDLE>(tree));
  RtmDeleteTable(in);
}

}  // namespace
