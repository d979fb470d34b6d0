// The "Library Trees" report on a real repository: the fixture's library with its diagrams, a
// snapshot of the full diagram (its archive, and the snapshot library that holds the library's
// frozen objects), a child diagram lying in another library, and the client's session holding a
// "Design" lock on the full diagram. The report lists them depth-first, archives and children under
// the diagram they come from, the snapshot library left out; `norva tree` prints the same rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/tree_command.h"
#include "pg_library_fixture.h"
#include "rowset/rtm.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

class TreePg : public zovev_test::PgLibraryTest {
 protected:
  static constexpr uint32_t kOtherLibrary = 9900, kOtherDiagram = 9901, kChild = 9902;

  void SetUp() override {
    PgLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A second library with a diagram, and a child of the full diagram lying in it; the ids
    // the client allocates come after them.
    Write("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(10000, (SELECT last_value FROM \"nrv_Object_Id_Seq\")))");
    Write("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", "
          "\"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", \"Version\", \"Twin_Id\") VALUES "
          "(9900, 2, 'Other Library', 1, 0, 0, 1, 0), (9901, 3, 'Other Diagram', 9900, 0, 0, 1, 0), "
          "(9902, 3, 'Full Child', 9900, 9100, 3, 1, 0)");
    Write("INSERT INTO \"nrv_Library\" (\"Library_Id\") VALUES (9900)");
    Write("INSERT INTO \"nrv_Diagram\" (\"Diagram_Id\", \"Entity_Count\", \"Object_Count\") VALUES "
          "(9901, 0, 0), (9902, 2, 5)");
    ASSERT_EQ(library->Open(0), 0) << Boxes();
    full = Allocate(kFullDiagram);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->Open(0), 0) << Boxes();
  }

  // The tree as "indent + class name [type] locked-by", from the report run as a host runs it.
  std::vector<std::string> Tree(RTM_HANDLE& table) {
    int16_t result = 0;
    const NRVRC rc = CFVObject::ServerExecuteQuery("Library Trees", nullptr, &result, 20, 0, repository, nullptr,
                                                   nullptr, nullptr);
    EXPECT_EQ(rc, 0) << Boxes();
    table = static_cast<RTM_HANDLE>(result);
    std::vector<std::string> lines;
    if (table == 0) return lines;
    auto text = [&](const char* column, RTM_ROW row) -> std::string {
      const int at = RtmGetColumnIndex(table, column);
      if (RtmIsNull(at, row)) return "-";
      if (RtmGetColumnType(table, at) == RTM_STRING) return RtmGetValue(at, row).pszValue;
      return std::to_string(RtmGetValue(at, row).lValue);
    };
    for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row))
      lines.push_back(std::string(2 * std::stoul(text("Level", row)), ' ') + text("Class", row) + " " +
                      text("Name", row) + " [" + text("Type", row) + "] " + text("Locked By", row) + " archive " +
                      text("Is_Archive", row));
    return lines;
  }

  CFVDiagram* full = nullptr;
};

TEST_F(TreePg, LibrariesDiagramsArchivesAndChildrenDepthFirstWithTheLockHolder) {
  const unsigned long snapshot = full->Snapshot("Full Frozen", "as it was");
  ASSERT_NE(snapshot, 0u) << Boxes();
  // The fixture's library has domains: its snapshot library hangs from it and lies in the
  // repository, and holds the archived diagram.
  const std::string snapshotLibrary =
      One("SELECT \"Container_Id\"::text FROM \"nrv_Object\" WHERE \"Object_Id\" = $1", {std::to_string(snapshot)});
  ASSERT_NE(snapshotLibrary, std::to_string(kLibrary));
  EXPECT_EQ(One("SELECT \"Parent_Container_Occurrence\" || '|' || \"Container_Id\" FROM \"nrv_Object\" "
                "WHERE \"Object_Id\" = $1",
                {snapshotLibrary}),
            std::to_string(kLibrary) + "|1");
  ASSERT_EQ(full->Lock(nullptr, "Design"), 0) << Boxes();
  const std::string session = std::to_string(repository->GetSessionId());
  ASSERT_NE(session, "0");
  // A session whose connection is gone, not yet ended, still holds an access and a lock on the
  // other diagram: it is not live, so neither counts.
  Write("INSERT INTO \"nrv_Session\" (\"Session_Id\", \"Backend_Pid\", \"Backend_Start\", \"Login_Name\", "
        "\"Backend_Role\") SELECT 99990, -1, now(), 'gone', \"Backend_Role\" FROM \"nrv_Session\" "
        "WHERE \"Session_Id\" = " + session);
  Write("INSERT INTO \"nrv_Access\" (\"Access_Id\", \"Session_Id\", \"Object_Id\") VALUES (99990, 99990, 9901)");
  Write("INSERT INTO \"nrv_Lock\" (\"Object_Id\", \"Lock_Type_Id\", \"Access_Id\", \"Session_Id\") "
        "SELECT 9901, \"Lock_Type_Id\", 99990, 99990 FROM \"nrv_Lock\" WHERE \"Session_Id\" = " + session +
        " AND \"Object_Id\" = " + std::to_string(kFullDiagram) + " LIMIT 1");
  ASSERT_EQ(One("SELECT count(*)::text FROM \"nrv_Lock\" WHERE \"Session_Id\" = 99990"), "1");

  RTM_HANDLE table = 0;
  const std::vector<std::string> tree = Tree(table);
  ASSERT_NE(table, 0);
  EXPECT_THAT(tree, ElementsAre("Ferrovast librepo [-] - archive 0",
                                "  Library Fixture Library [-] - archive 0",
                                "    Diagram Fixture Diagram [-] - archive 0",
                                "    Diagram Full Diagram [-] " + session + " archive 0",
                                "      Diagram Full Child [Member] - archive 0",
                                "      Diagram Full Frozen [Snapshot] - archive 1",
                                "  Library Other Library [-] - archive 0",
                                "    Diagram Other Diagram [-] - archive 0"));
  // The open library has an access without a lock; the child's counts come from its row.
  const int accesses = RtmGetColumnIndex(table, "Accesses");
  EXPECT_EQ(RtmGetValue(accesses, RtmGetRow(table, 1)).lValue, 1);
  EXPECT_EQ(RtmGetValue(accesses, RtmGetRow(table, 2)).lValue, 0);
  EXPECT_EQ(RtmGetValue(accesses, RtmGetRow(table, 7)).lValue, 0);
  const RTM_ROW child = RtmGetRow(table, 4);
  EXPECT_EQ(RtmGetValue(RtmGetColumnIndex(table, "Entity Count"), child).lValue, 2);
  EXPECT_EQ(RtmGetValue(RtmGetColumnIndex(table, "Object Count"), child).lValue, 5);
  EXPECT_EQ(RtmGetValue(RtmGetColumnIndex(table, "Parent Row Number"), child).lValue, 3);
  EXPECT_STREQ(RtmGetValue(RtmGetColumnIndex(table, "Description"), RtmGetRow(table, 5)).pszValue, "as it was");

  // `norva tree` prints the rows indented by level, with the lock holder.
  std::ostringstream out;
  host::PrintLibraryTrees(table, out);
  const std::string printed = out.str();
  EXPECT_THAT(printed, HasSubstr("\n    Diagram Full Diagram: type -, locked by " + session + ", entities "));
  EXPECT_THAT(printed, HasSubstr("\n      Diagram Full Frozen: type Snapshot, locked by -, entities "));
  EXPECT_EQ(printed.rfind("Ferrovast librepo: type -, locked by -, entities -, objects -, created -, updated -\n", 0),
            0u);
  RtmDeleteTable(table);

  // Closed, the diagram holds no lock and no access any more.
  full->Close(0);
  const std::vector<std::string> after = Tree(table);
  ASSERT_NE(table, 0);
  ASSERT_EQ(after.size(), tree.size());
  EXPECT_EQ(after[3], "    Diagram Full Diagram [-] - archive 0");
  EXPECT_EQ(RtmGetValue(RtmGetColumnIndex(table, "Accesses"), RtmGetRow(table, 3)).lValue, 0);
  RtmDeleteTable(table);
}

}  // namespace
