// Permission checks that cross from physical objects to their logical twins, with real tables,
// columns and domains: a column's context found in its table's twin entity, a column class that
// is a target class judged by its table (and, for a table without rows, by the twin entity's
// rows), and a local domain judged as its attribute.
#include <gtest/gtest.h>

#include "../model/domain_column_fixture.h"
#include "rowset/rtm.h"

namespace {

// Ids as the permission rows carry them. SetUp asserts the table and column class ids against the
// repository; the diagram and entity ids are used as given here.
constexpr uint16_t kDiagramClass = 3, kEntityClass = 4, kTableClass = 8, kColumnClass = 9;
constexpr uint16_t kCreate = 2, kDelete = 3, kSetProperty = 6, kModify = 12;

// Appends one row to the rowset that hangs on the object itself. Just these three columns are set,
// and a granted value of 0 is an explicit refusal, not the same as having no row.
void AddRow(CFVObject* object, uint16_t target, uint16_t action, int granted) {
  RTM_HANDLE rows = object->GetPermissions();
  // A handle of 0 means the object holds no rowset yet. The new one is attached before the row
  // goes in, so a second call for the same object adds to it.
  if (rows == 0) {
    rows = CFVObject::GetRtmPermissions();
    object->SetPermissions(rows);
  }
  const RTM_ROW row = RtmAddRow(rows);
  RtmSetValue(rows, row, RtmGetColumnIndex(rows, "TargetClassId"), RTM_VAL(int{target}));
  RtmSetValue(rows, row, RtmGetColumnIndex(rows, "ActionId"), RTM_VAL(int{action}));
  RtmSetValue(rows, row, RtmGetColumnIndex(rows, "Granted"), RTM_VAL(granted));
}

class PhysicalPermissionsTest : public model_test::PhysicalModelFixture {
 protected:
  void SetUp() override {
    PhysicalModelFixture::SetUp();
    ASSERT_EQ(CFVRepository::m_nColumnClass, kColumnClass);
    ASSERT_EQ(CFVRepository::m_nTableClass, kTableClass);
    // These ids are static members, so they are filled from this test's repository before any
    // permission is asked for.
    CFVRepository::m_nDoCreate = repository->GetActionId("Create");
    CFVRepository::m_nDoDelete = repository->GetActionId("Delete");
    CFVRepository::m_nDoSetProperty = repository->GetActionId("Set Property");
    entity = Entity("E");
    attribute = Attribute(entity, "A");
    table = Table("T");
    Twin(entity, table);
    column = Column("C", table, nullptr);
    Twin(attribute, column);
  }
  // Detaches the rowsets of the three objects that tests give rows to, so that each round starts
  // with no holder. Without it a second round would add its row beside the one of the round
  // before.
  void ClearRows() {
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (CFVObject* object : {static_cast<CFVObject*>(diagram), static_cast<CFVObject*>(entity),
                              static_cast<CFVObject*>(table)})
      object->SetPermissions(0);
  }
  // Makes the column class a target class, with the table as its context class.
  void MakeColumnsATargetClass() {
    const RTM_HANDLE types = repository->GetSystemTable("Permission Type List");
    const RTM_ROW row = RtmAddRow(types);
    auto set = [&](const char* name, RTM_VAL value) { RtmSetValue(types, row, RtmGetColumnIndex(types, name), value); };
    set("TargetClassId", RTM_VAL(int64_t{kColumnClass}));
    set("ContextClassId", RTM_VAL(int64_t{kTableClass}));
    set("Action_Id", RTM_VAL(int64_t{kCreate}));
    set("PermissionTypeName", RTM_VAL("Create Column"));
    set("ActionName", RTM_VAL("Create"));
    set("ContextClassName", RTM_VAL("Table"));
    set("TargetClassName", RTM_VAL("Column"));
  }

  CFVEntity* entity = nullptr;
  CFVAttribute* attribute = nullptr;
  CFVTable* table = nullptr;
  CFVColumn* column = nullptr;
};

TEST_F(PhysicalPermissionsTest, AColumnIsJudgedThroughItsTablesTwinEntity) {
  ASSERT_EQ(column->GetTable(), table);
  EXPECT_EQ(column->GetPermissionContext(), entity);
  EXPECT_EQ(table->GetPermissionContext(), entity);
  // Both values are tried so that the answer is seen to follow the row and not a default.
  for (int granted : {1, 0}) {
    ClearRows();
    AddRow(diagram, kEntityClass, kModify, granted);
    EXPECT_EQ(column->HasPermission(kDelete, nullptr), granted);
    EXPECT_EQ(column->HasPermission(kCreate, nullptr), granted) << "a property change of the entity";
  }
}

TEST_F(PhysicalPermissionsTest, AColumnTargetClassIsJudgedByItsTableAsHolder) {
  // Has to run before the checks: with the added permission type the column becomes its own
  // context, where the test above gets the entity.
  MakeColumnsATargetClass();
  ASSERT_NE(repository->GetPermissionTypeByTarget(kColumnClass), 0u);
  EXPECT_EQ(column->GetPermissionContext(), column);
  struct Case {
    const char* what;
    int entityRow, tableRow, diagramRow;  // -1: none
    int expected;
  };
  // The diagram's row contradicts the expected answer whenever a nearer object should decide. In
  // the third case the entity and the diagram both grant with 1, and the table's 0 still wins.
  const Case cases[] = {
      {"a table without rows answers with its twin entity's", 1, -1, 0, 1},
      {"the twin entity refuses", 0, -1, 1, 0},
      {"the table's own rows decide", 1, 0, 1, 0},
      {"neither holds rows: up to the diagram", -1, -1, 1, 1},
  };
  for (const Case& c : cases) {
    ClearRows();
    if (c.entityRow >= 0) AddRow(entity, kColumnClass, kCreate, c.entityRow);
    if (c.tableRow >= 0) AddRow(table, kColumnClass, kCreate, c.tableRow);
    if (c.diagramRow >= 0) AddRow(diagram, kColumnClass, kCreate, c.diagramRow);
    EXPECT_EQ(column->HasPermission(kCreate, nullptr), c.expected) << c.what;
  }
}

TEST_F(PhysicalPermissionsTest, ALocalDomainIsJudgedAsAPropertyChangeOfItsAttribute) {
  CFVDomain* local = Domain(nullptr, diagram);
  // This call is what separates the two domains; both are created in the same diagram.
  local->SetLocalTo(attribute);
  CFVDomain* shared = Domain("S", diagram);
  for (int granted : {1, 0}) {
    ClearRows();
    AddRow(diagram, kEntityClass, kSetProperty, granted);
    // The two rows always disagree. With granted 1 the entity row says 1 and the diagram row 0, so
    // the local domain must answer 1 and the shared one 0; a check that read the wrong row would
    // show.
    AddRow(diagram, kDiagramClass, kModify, 1 - granted);
    for (uint16_t action : {kCreate, kDelete, kSetProperty})
      EXPECT_EQ(local->HasPermission(action, nullptr), granted) << action;
    EXPECT_EQ(local->HasPermission(kDelete, nullptr), attribute->HasPermission(kSetProperty, nullptr));
    // A domain of no attribute is judged by its own context, the diagram.
    EXPECT_EQ(shared->HasPermission(kDelete, nullptr), 1 - granted);
  }
}

}  // namespace
