// Permission rows and checks on a small tree over the seeded permission types, the loads of
// permission rows against a scripted server, and the repository's rows across a system-table
// reload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "system_tables_fixture.h"
#include "test_env.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/user.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Seeded ids: classes and actions.
constexpr uint16_t kRepositoryClass = 1, kLibraryClass = 2, kDiagramClass = 3, kEntityClass = 4, kTableClass = 8,
                   kColumnClass = 9, kUserClass = 14, kTextBlockClass = 15, kReportClass = 20;
// The values must match the ids the seeded tables hold. RowsByPermissionType reads Create and
// Delete back as "2" and "3", and the Diagram and Entity classes as "3" and "4".
constexpr uint16_t kCreate = 2, kDelete = 3, kSetProperty = 6, kSetFeature = 8, kModify = 12, kAdminister = 13;

// A plain object of any class; physical when asked.
class Node : public CFVObject {
 public:
  // A null context leaves the node outside the tree, so a climb from it finds no container.
  Node(int16_t classId, const char* name, CFVObject* context, bool physical = false)
      : CFVObject(classId, name, context, 0), m_physical(physical) {}
  // Decides whether the climb to a permission context may cross to the node's twin.
  int IsPhysical() override { return m_physical ? 1 : 0; }
  // Any object may be put in it.
  CFVObject** GetContextChainAnchor(int16_t) override { return &m_pFirstMember; }

 private:
  bool m_physical;
  // Head of the one chain that holds members of whatever class, since the anchor lookup ignores
  // the class id it is given.
  CFVObject* m_pFirstMember = nullptr;
};

// An object that is its own permission context, as a text block is.
class OwnContextNode : public Node {
 public:
  using Node::Node;
  using CFVObject::GetPermissionContext;
  // Overriding one overload hides the base's others, so the using declaration above is what keeps
  // the form taking a class id callable on this type.
  CFVObject* GetPermissionContext() override { return this; }
};

// Appends a row for (target class, action) to an object's permission rows.
void AddRow(CFVObject* object, uint16_t target, uint16_t action, int granted) {
  // A handle of 0 means the object holds no rows, which a check treats differently from holding
  // some. The set is therefore made on the first row and reused afterwards.
  RTM_HANDLE rows = object->GetPermissions();
  if (rows == 0) {
    rows = CFVObject::GetRtmPermissions();
    object->SetPermissions(rows);
  }
  // Rows are appended with no search for an existing pair, so call order is row order, and a check
  // goes by the first row that covers the action. The context id and the name columns stay unset;
  // rows made here work for checks by id, not for lookups by permission type name.
  const RTM_ROW row = RtmAddRow(rows);
  RtmSetValue(rows, row, RtmGetColumnIndex(rows, "TargetClassId"), RTM_VAL(int{target}));
  RtmSetValue(rows, row, RtmGetColumnIndex(rows, "ActionId"), RTM_VAL(int{action}));
  RtmSetValue(rows, row, RtmGetColumnIndex(rows, "Granted"), RTM_VAL(granted));
}

// Gives one column in row order, with a null as "NULL". Any column that is not a string is read
// through lValue, so this suits only string and integer columns.
std::vector<std::string> Texts(RTM_HANDLE rows, const char* column) {
  std::vector<std::string> out;
  const int c = RtmGetColumnIndex(rows, column);
  for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row))
    out.push_back(RtmIsNull(c, row) ? "NULL"
                  : RtmGetColumnType(rows, c) == RTM_STRING ? RtmGetValue(c, row).pszValue
                                                             : std::to_string(RtmGetValue(c, row).lValue));
  return out;
}

// The action ids that the first system-table load of a process caches.
void CacheActionIds(CFVRepository* repository) {
  // These fields are static and outlive the repository they were read from. Call this after the
  // system tables are loaded, since the ids are looked up by action name.
  CFVRepository::m_nDoCreate = repository->GetActionId("Create");
  CFVRepository::m_nDoDelete = repository->GetActionId("Delete");
  CFVRepository::m_nDoSetProperty = repository->GetActionId("Set Property");
  CFVRepository::m_nDoSetFeature = repository->GetActionId("Set Feature");
}

// The tree is repository, library, diagram, then entity with its attribute; the text block and the
// table with its column also hang from the diagram. The library is given no context, yet the climb
// from it still reaches the current repository. Two nodes stand outside: one of an internal class
// and one report.
class PermissionTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    CFVObject::m_pCurrentRepository = nullptr;
    repository = new CFVRepository("REPO");
    zovev_test::LoadSeededSystemTables(*repository);
    // The current repository must be set before any permission is asked for: without one, even an
    // entity has no permission context.
    CFVObject::m_pCurrentRepository = repository;
    CFVObject::m_pClassFactory = &factory;
    CacheActionIds(repository);
    library = factory.CreateLibrary("LIB", nullptr, 0);
    diagram = factory.CreateDiagram("D", library, 0);
    entity = factory.CreateEntity("E", diagram, 0);
    attribute = factory.CreateAttribute("A", entity, 0);
    // It sits in the diagram but answers itself as permission context, so the checks on it test
    // how its class is mapped, not how a context is searched for.
    textBlock = new OwnContextNode(kTextBlockClass, "TB", diagram);
    // A table-like physical object whose twin is the entity, and a column-like one in it.
    table = new Node(kTableClass, "T", diagram, true);
    // This link takes a column to the entity: from C to its container T, and from T across to its
    // twin E.
    table->SetTwin(entity);
    column = new Node(kColumnClass, "C", table, true);
    // The negative class id marks an internal class, for which a check grants without looking at
    // rows or context.
    internal = new Node(-3, "I", nullptr);
    orphan = new Node(kReportClass, "R", nullptr);
    // The attribute is the last link of the created chain. A failure here is fatal in SetUp, so
    // the test body does not run on a broken tree.
    ASSERT_NE(attribute, nullptr);
  }
  void TearDown() override {
    // The column goes before the table that contains it, and all these nodes go before the
    // repository.
    for (CFVObject* object : {column, table, textBlock, internal, orphan}) object->Drop();
    CFVObject::m_pCurrentRepository = nullptr;
    repository->Drop();
    // The static pointer refers to the fixture's own factory member, so it must not outlast the
    // fixture.
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }
  // ClearRows works from this list. An object left out would carry its rows and profile flag from
  // one case into the next.
  std::vector<CFVObject*> Tree() const {
    return {repository, library, diagram, entity, attribute, textBlock, table, column, internal, orphan};
  }
  void ClearRows() {
    for (CFVObject* object : Tree()) {
      // Both must be reset, because each alone affects a climb: rows can decide it, and a profile
      // flag without rows stops it.
      object->SetPermissions(0);
      object->SetHasProfile(0);
    }
  }
  static std::vector<int32_t> LoggedNumbers() {
    std::vector<int32_t> numbers;
    // The log may hold null entries, which are skipped. Number 0 is kept, as it is a real message
    // number here.
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) numbers.push_back(m->GetMessageNo());
    return numbers;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  CFVEntity* entity = nullptr;
  CFVAttribute* attribute = nullptr;
  CFVObject* textBlock = nullptr;
  CFVObject* table = nullptr;
  CFVObject* column = nullptr;
  CFVObject* internal = nullptr;
  CFVObject* orphan = nullptr;
};

// Covers the row lookups, where 0 means not found, and the yes or no questions on context classes
// and action groups, first over the seeded lists and then after those lists change.
TEST_F(PermissionTreeTest, RepositoryLookupsOfTheSeededTypes) {
  EXPECT_NE(repository->GetPermissionTypeByTarget(kEntityClass), 0u);
  // Tables have no permission types of their own, which is why a table's permissions are judged
  // through its twin entity.
  EXPECT_EQ(repository->GetPermissionTypeByTarget(kTableClass), 0u);
  // The first row of a target: "Create Library" comes before "Delete Library".
  const RTM_HANDLE types = repository->GetPermissionTypes();
  const RTM_ROW first = repository->GetPermissionTypeByTarget(kLibraryClass);
  EXPECT_STREQ(RtmGetValue(RtmGetColumnIndex(types, "PermissionTypeName"), first).pszValue, "Create Library");
  EXPECT_EQ(repository->FindPermissionType("Modify User"),
            RtmFindRow(types, RtmGetColumnIndex(types, "PermissionTypeName"), RTM_VAL("Modify User")));
  EXPECT_EQ(repository->FindPermissionType("modify user"), 0u);  // names compare exactly
  EXPECT_EQ(repository->FindPermissionType(nullptr), 0u);
  // A class is a context class when some permission type names it in ContextClassId. Entities are
  // targets of types but contexts of none.
  for (uint16_t c : {kRepositoryClass, kLibraryClass, kDiagramClass})
    EXPECT_EQ(repository->IsPermissionContextClass(c), 1) << c;
  for (uint16_t c : {kEntityClass, kUserClass, kTextBlockClass})
    EXPECT_EQ(repository->IsPermissionContextClass(c), 0) << c;
  // The meta action comes first and the grouped action second. An action covers itself without a
  // grouping row, and the relation does not hold in reverse, as the next lines show.
  EXPECT_EQ(repository->IsMetaAction(kSetFeature, kSetFeature), 1);
  EXPECT_EQ(repository->IsMetaAction(kModify, kSetFeature), 1);
  EXPECT_EQ(repository->IsMetaAction(kSetFeature, kModify), 0);
  // Must be 0 here, so that the same question answering 1 after the added row proves the earlier
  // answer was not kept.
  EXPECT_EQ(repository->IsMetaAction(kAdminister, kSetFeature), 0);

  // A list replaced, or grown in place, is looked up anew.
  const RTM_HANDLE grouping = repository->GetSystemTable("Action Grouping");
  const RTM_ROW row = RtmAddRow(grouping);
  RtmSetValue(grouping, row, RtmGetColumnIndex(grouping, "Meta_Action_Id"), RTM_VAL(int{kAdminister}));
  RtmSetValue(grouping, row, RtmGetColumnIndex(grouping, "Action_Id"), RTM_VAL(int{kSetFeature}));
  EXPECT_EQ(repository->IsMetaAction(kAdminister, kSetFeature), 1);
  const RTM_HANDLE onlyUsers = RtmCreateTable("Permission Type List", 1, 2);
  RtmAddColumn(onlyUsers, RTM_SHORT, "TargetClassId");
  RtmAddColumn(onlyUsers, RTM_SHORT, "ContextClassId");
  // Column 0 is TargetClassId. ContextClassId stays unset, so after the swap the user class is a
  // target while no class is a context any more.
  RtmSetValue(onlyUsers, RtmAddRow(onlyUsers), 0, RTM_VAL(int{kUserClass}));
  // The test does not delete the handle once the repository has adopted it.
  ASSERT_EQ(repository->AdoptSystemTable("Permission Type List", onlyUsers), NRVRC_OK);
  EXPECT_EQ(repository->GetPermissionTypeByTarget(kEntityClass), 0u);
  EXPECT_NE(repository->GetPermissionTypeByTarget(kUserClass), 0u);
  EXPECT_EQ(repository->IsPermissionContextClass(kRepositoryClass), 0);
}

TEST_F(PermissionTreeTest, PermissionContexts) {
  // The search starts with the object itself. An entity or a diagram is its own context, while an
  // attribute has to go up to its entity.
  EXPECT_EQ(entity->GetPermissionContext(), entity);
  EXPECT_EQ(attribute->GetPermissionContext(), entity);
  EXPECT_EQ(diagram->GetPermissionContext(), diagram);
  // Physical objects cross to a twin on the way up; a logical object does not.
  EXPECT_EQ(column->GetPermissionContext(), entity);
  EXPECT_EQ(table->GetPermissionContext(), entity);
  EXPECT_EQ(orphan->GetPermissionContext(), nullptr);
  // With a class id the climb looks for the nearest object of that class, again starting with the
  // object itself. An id of 0 gives back the object unchanged, and a class not met on the way
  // gives null.
  EXPECT_EQ(column->GetPermissionContext(kEntityClass), entity);
  EXPECT_EQ(column->GetPermissionContext(kLibraryClass), library);
  EXPECT_EQ(attribute->GetPermissionContext(uint16_t{0}), attribute);
  EXPECT_EQ(attribute->GetPermissionContext(kTableClass), nullptr);
  CFVObject::m_pCurrentRepository = nullptr;
  // The permission types belong to the current repository, so without one no object qualifies as a
  // context.
  EXPECT_EQ(entity->GetPermissionContext(), nullptr);
  CFVObject::m_pCurrentRepository = repository;
}

// Each case sets its rows on a cleared tree and asks one question. The object asked about, the
// holder whose rows answer and the class the rows are searched for can all differ, and the cases
// fix each of those choices.
TEST_F(PermissionTreeTest, Decisions) {
  // Administer groups Modify here, which groups Set Property: a second level that is not followed.
  const RTM_HANDLE grouping = repository->GetSystemTable("Action Grouping");
  // The row goes into this test's own repository, built anew in SetUp, so other tests do not see
  // it.
  const RTM_ROW extra = RtmAddRow(grouping);
  RtmSetValue(grouping, extra, RtmGetColumnIndex(grouping, "Meta_Action_Id"), RTM_VAL(int{kAdminister}));
  RtmSetValue(grouping, extra, RtmGetColumnIndex(grouping, "Action_Id"), RTM_VAL(int{kModify}));

  struct Case {
    const char* what;
    std::function<void()> rows;
    CFVObject* object;
    uint16_t action;
    int expected;
    // Null asks whether the action is allowed on object. When set, object is the holder being
    // asked about target, which enters the climb directly at that holder.
    CFVObject* target = nullptr;  // set: the holder rule of object for this target
  };
  const Case cases[] = {
      {"no rows anywhere", [] {}, entity, kSetProperty, 0},
      {"a meta action covers what it groups", [&] { AddRow(diagram, kEntityClass, kModify, 1); }, entity,
       kSetProperty, 1},
      {"a meta action one level up", [&] { AddRow(diagram, kEntityClass, kAdminister, 1); }, entity, kModify, 1},
      {"but not two levels", [&] { AddRow(diagram, kEntityClass, kAdminister, 1); }, entity, kSetProperty, 0},
      {"the first row decides (deny first)",
       [&] {
         // The Create row matches first with 0, so the Modify row, which also covers Create and
         // grants it, is not reached.
         AddRow(diagram, kEntityClass, kCreate, 0);
         AddRow(diagram, kEntityClass, kModify, 1);
       },
       entity, kCreate, 0},
      {"the first row decides (grant first)",
       [&] {
         // Modify groups Create, so this row already answers 1 and the exact Create row with 0
         // comes too late. Row order outweighs an exact match.
         AddRow(diagram, kEntityClass, kModify, 1);
         AddRow(diagram, kEntityClass, kCreate, 0);
       },
       entity, kCreate, 1},
      {"rows of another target class do not count", [&] { AddRow(diagram, kDiagramClass, kCreate, 1); }, entity,
       kCreate, 0},
      {"a create is judged by the container",
       [&] {
         // For a create the climb starts at the diagram, so the 0 in the entity's own rows is not
         // read. The next case swaps the two values to show the same from the other side.
         AddRow(diagram, kEntityClass, kCreate, 1);
         AddRow(entity, kEntityClass, kCreate, 0);
       },
       entity, kCreate, 1},
      {"the container refuses a create the object's rows grant",
       [&] {
         AddRow(diagram, kEntityClass, kCreate, 0);
         AddRow(entity, kEntityClass, kCreate, 1);
       },
       entity, kCreate, 0},
      {"other actions by the object's own rows",
       [&] {
         // For a delete the climb starts at the entity itself, whose 1 answers before the
         // diagram's 0 is reached.
         AddRow(diagram, kEntityClass, kDelete, 0);
         AddRow(entity, kEntityClass, kDelete, 1);
       },
       entity, kDelete, 1},
      {"a text block by the entity rows", [&] { AddRow(diagram, kEntityClass, kDelete, 1); }, textBlock, kDelete, 1},
      {"never by text-block rows", [&] { AddRow(diagram, kTextBlockClass, kDelete, 1); }, textBlock, kDelete, 0},
      {"an attribute's create is a property change of its entity",
       [&] {
         // The question becomes Set Property on class 4, the entity, which this row grants. The
         // Create row for entities plays no part, and the next case confirms it with both values
         // reversed.
         AddRow(diagram, kEntityClass, kSetProperty, 1);
         AddRow(diagram, kEntityClass, kCreate, 0);
       },
       attribute, kCreate, 1},
      {"refused when the entity's property change is",
       [&] {
         AddRow(diagram, kEntityClass, kSetProperty, 0);
         AddRow(diagram, kEntityClass, kCreate, 1);
       },
       attribute, kCreate, 0},
      {"a column's context is its table's twin entity", [&] { AddRow(diagram, kEntityClass, kModify, 1); }, column,
       kDelete, 1},
      {"a column refused through the twin", [&] { AddRow(diagram, kEntityClass, kModify, 0); }, column, kDelete, 0},
      {"a physical holder without rows answers with its twin's",
       [&] {
         // The table holds no rows, so its twin is asked and gives 1. Going on to the diagram
         // first would have given 0, so the result fixes the order: twin before container.
         AddRow(entity, kColumnClass, kCreate, 1);
         AddRow(diagram, kColumnClass, kCreate, 0);
       },
       table, kCreate, 1, column},
      {"rowless containers are passed over", [&] { AddRow(repository, kDiagramClass, kCreate, 1); }, diagram,
       kCreate, 1},
      {"a container with a profile but no rows stops the climb",
       [&] {
         // Same grant as in the case before, but the library now claims a profile. It has no row
         // to grant with, so the answer is 0 and the repository is not asked.
         AddRow(repository, kDiagramClass, kCreate, 1);
         library->SetHasProfile(1);
       },
       diagram, kCreate, 0},
      {"an internal class is always granted", [] {}, internal, kDelete, 1},
      {"no permission context", [&] { AddRow(repository, kReportClass, kSetProperty, 1); }, orphan, kSetProperty, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRows();
    c.rows();
    // Only the first form takes the target separately; the second works out the target class and
    // the starting holder from the object itself.
    const int granted = c.target != nullptr ? c.object->HasPermission(c.target, c.action, nullptr)
                                            : c.object->HasPermission(c.action, nullptr);
    EXPECT_EQ(granted, c.expected);
  }
}

TEST_F(PermissionTreeTest, NoPermissionContextIsReported) {
  EXPECT_EQ(orphan->HasPermission(kSetProperty, nullptr), 0);
  // A missing context is more than a plain refusal: it is logged once, under number 0, and shown
  // in one box.
  ASSERT_THAT(LoggedNumbers(), ElementsAre(0));
  EXPECT_STREQ(CMessage::LastEvent()->GetMessageText(), "No permission object for Report R");
  EXPECT_EQ(ui.boxes.size(), 1u);
  CMessage::ClearEventLog();
  // This node has no context either, but its internal class is granted before a context is needed,
  // so nothing is reported.
  EXPECT_EQ(internal->HasPermission(kSetProperty, nullptr), 1);
  EXPECT_THAT(LoggedNumbers(), IsEmpty());
}

TEST_F(PermissionTreeTest, RowsByPermissionType) {
  // Rows come from the type list; setting a type again changes its row.
  EXPECT_EQ(diagram->SetPermission("Create Entity", 1), NRVRC_OK);
  EXPECT_EQ(diagram->SetPermission("Delete Entity", 0), NRVRC_OK);
  // The third call must find the first row again and change its 1 to 0. A second row for the type
  // would show below as three entries instead of two.
  EXPECT_EQ(diagram->SetPermission("Create Entity", 0), NRVRC_OK);
  const RTM_HANDLE rows = diagram->GetPermissions();
  ASSERT_NE(rows, 0);
  EXPECT_EQ(RtmGetTableName(rows), std::string("Permissions"));
  EXPECT_THAT(Texts(rows, "PermissionTypeName"), ElementsAre("Create Entity", "Delete Entity"));
  EXPECT_THAT(Texts(rows, "Granted"), ElementsAre("0", "0"));
  EXPECT_THAT(Texts(rows, "ActionId"), ElementsAre("2", "3"));
  EXPECT_THAT(Texts(rows, "ContextClassId"), ElementsAre("3", "3"));
  EXPECT_THAT(Texts(rows, "TargetClassId"), ElementsAre("4", "4"));
  EXPECT_THAT(Texts(rows, "ActionName"), ElementsAre("Create", "Delete"));
  EXPECT_THAT(Texts(rows, "ContextClassName"), ElementsAre("Diagram", "Diagram"));
  EXPECT_THAT(Texts(rows, "TargetClassName"), ElementsAre("Entity", "Entity"));
  // The value is stored as given, not reduced to 0 or 1, so a 7 can be followed through the
  // lookups below.
  EXPECT_EQ(diagram->SetPermission("Modify Entity", 7), NRVRC_OK);
  EXPECT_EQ(diagram->GetPermission("Modify Entity"), 7);
  // A lookup by class and action honours action groups: the Create and Delete rows do not cover
  // Set Feature, and the Modify row does, giving its 7.
  EXPECT_EQ(diagram->GetPermission(kEntityClass, kSetFeature), 7);
  // Starts at a value no row holds, so both writes are visible: 7 when the row is found, and 0
  // when it is not.
  int granted = -1;
  EXPECT_NE(diagram->FindPermission("Modify Entity", &granted), 0u);
  EXPECT_EQ(granted, 7);
  EXPECT_EQ(diagram->FindPermission("Modify Diagram", &granted), 0u);
  EXPECT_EQ(granted, 0);
  // A missing row and a stored 0 look alike here; FindPermission tells them apart by the row it
  // returns.
  EXPECT_EQ(diagram->GetPermission("Modify Diagram"), 0);
  // The flags are not the setter's business.
  EXPECT_EQ(diagram->HasProfile(), 0);
  EXPECT_THAT(LoggedNumbers(), IsEmpty());

  // An unknown type: 59, shown and logged, nothing added.
  for (const char* bad : {"Create Gadget", "create entity", ""}) {
    SCOPED_TRACE(bad);
    CMessage::ClearEventLog();
    // The return code is also the number of the logged message. Type names are matched exactly, so
    // a difference in case alone is an unknown type.
    EXPECT_EQ(diagram->SetPermission(bad, 1), 59);
    ASSERT_THAT(LoggedNumbers(), ElementsAre(59));
    EXPECT_EQ(std::string(CMessage::LastEvent()->GetMessageText()), std::string("Bad permission type '") + bad + "'");
    // Still the Create, Delete and Modify Entity rows set above.
    EXPECT_EQ(RtmGetRowCount(rows), 3u);
  }
  // Without rows the object gains none.
  EXPECT_EQ(entity->SetPermission(nullptr, 1), 59);
  EXPECT_EQ(entity->GetPermissions(), 0);
  EXPECT_EQ(entity->FindPermission("Create Entity", nullptr), 0u);
}

TEST_F(PermissionTreeTest, EmptyRowSetLayout) {
  const RTM_HANDLE rows = CFVObject::GetRtmPermissions();
  ASSERT_EQ(RtmGetColumnCount(rows), 8);
  // The same order as the columns the scripted server returns in PermissionColumns.
  const char* names[] = {"ActionId",           "ContextClassId",   "TargetClassId",  "Granted",
                         "ActionName",         "PermissionTypeName", "ContextClassName", "TargetClassName"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(RtmGetColumnName(rows, i), names[i]);
    EXPECT_EQ(RtmGetColumnType(rows, i), i < 4 ? RTM_SHORT : RTM_STRING);
    EXPECT_TRUE(RtmIsColumnMarked(rows, i));
  }
  EXPECT_EQ(RtmGetRowCount(rows), 0u);
  // The set was not given to an object, so the caller has to delete it.
  RtmDeleteTable(rows);
}

// ---- Loads against a scripted server ----

using dbi::Column;
using dbi::ColumnKind;

std::vector<Column> PermissionColumns() {
  // The server sends Granted as an integer, whereas a row set made locally types that column as
  // short.
  return {{"ActionId", ColumnKind::Short},       {"ContextClassId", ColumnKind::Short},
          {"TargetClassId", ColumnKind::Short},  {"Granted", ColumnKind::Integer},
          {"ActionName", ColumnKind::Text},      {"PermissionTypeName", ColumnKind::Text},
          {"ContextClassName", ColumnKind::Text}, {"TargetClassName", ColumnKind::Text}};
}
std::vector<dbi::Cell> PermissionRow(const char* action, const char* target, const char* granted, const char* name) {
  // The context and target names are fixed, even for a library permission. Tests on loaded rows
  // should rely only on the ids, the grant and the permission type name.
  return {action, "3", target, granted, "x", name, "Diagram", "Entity"};
}

// The same text serves to script an answer and to compare with what was sent, so a load must send
// exactly this statement.
const std::string kCount = zovev_test::SessionQuerySql("Object Has Permissions");
const std::string kRead = zovev_test::SessionQuerySql("Object Get Permissions");
const std::string kDefault = zovev_test::SessionQuerySql("Repository Get Default Permissions");

// Loads run in two steps, a count and then a read of the rows, and the tests compare both the
// resulting state and the statements sent.
class PermissionLoadTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    CacheActionIds(repository);
    library = factory.CreateLibrary("LIB", nullptr, 0);
    diagram = factory.CreateDiagram("D", library, 0);
    entity = factory.CreateEntity("E", diagram, 0);
  }
  void TearDown() override {
    // The repository is released while the base fixture's connection is still up.
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  void Count(const char* n) { server->OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{n}}); }
  std::vector<std::string> Sent() const {
    std::vector<std::string> lines;
    for (const std::string& line : server->Summary())
      if (line.rfind("sql ", 0) == 0) lines.push_back(line.substr(4));
    return lines;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  CFVEntity* entity = nullptr;
};

TEST_F(PermissionLoadTest, ObjectLoads) {
  struct Case {
    const char* what;
    std::function<void(zovev_test::ScriptedServer&)> script;
    bool ok;           // the load answers 0
    int hasProfile;
    uint32_t rows;     // 0: no row set
    std::vector<std::string> sent;
  };
  // A count above zero sets the profile flag and leads to the read; a zero, missing or failed
  // count clears the flag and ends the load. The flag therefore comes from the count alone, and a
  // read that fails or returns nothing leaves it at 1 with no rows held.
  const Case cases[] = {
      {"a zero count", [](auto& s) { s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"0"}}); }, true, 0, 0,
       {kCount}},
      {"no count row", [](auto& s) { s.OnSql(kCount).NoRows(); }, true, 0, 0, {kCount}},
      {"a failing count", [](auto& s) { s.OnSql(kCount).Fail(20003, "NRV020003: unknown object"); }, false, 0, 0,
       {kCount}},
      {"rows read",
       [](auto& s) {
         s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"2"}});
         s.OnSql(kRead).Result(PermissionColumns(), {PermissionRow("2", "4", "1", "Create Entity"),
                                                     PermissionRow("3", "4", "0", "Delete Entity")});
       },
       true, 1, 2, {kCount, kRead}},
      {"a failing read",
       [](auto& s) {
         s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"2"}});
         s.OnSql(kRead).Fail(20003, "NRV020003: unknown object");
       },
       false, 1, 0, {kCount, kRead}},
      {"a read without rows",
       [](auto& s) {
         s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"2"}});
         s.OnSql(kRead).NoRows();
       },
       true, 1, 0, {kCount, kRead}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case connects anew, so the statements compared at its end are its own.
    Connect();
    // Rows held before any load are freed by it.
    AddRow(diagram, kEntityClass, kCreate, 1);
    // Set to the opposite of the expected value, so the case passes only if the load writes the
    // flag, whether it succeeds or fails.
    diagram->SetHasProfile(c.hasProfile == 0);
    c.script(*server);
    const NRVRC rc = diagram->LoadPermissions();
    EXPECT_EQ(rc == NRVRC_OK, c.ok) << rc;
    EXPECT_EQ(diagram->HasProfile(), c.hasProfile);
    EXPECT_EQ(diagram->IsPermissionClass(), 1);
    EXPECT_EQ(diagram->GetPermissions() != 0 ? RtmGetRowCount(diagram->GetPermissions()) : 0u, c.rows);
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(PermissionLoadTest, WhatAFailedLoadLeavesToTheCheck) {
  // The library grants creating entities; the diagram's load decides whether it is asked.
  AddRow(library, kEntityClass, kCreate, 1);
  server->OnSql(kCount).Fail(20003, "NRV020003: unknown object");
  EXPECT_NE(diagram->LoadPermissions(), NRVRC_OK);
  // The failed count left the diagram with no rows and no profile claim, so the climb goes on to
  // the library's grant.
  EXPECT_EQ(entity->HasPermission(kCreate, nullptr), 1);  // the diagram is passed over

  Count("2");
  server->OnSql(kRead).Fail(20003, "NRV020003: unknown object");
  EXPECT_NE(diagram->LoadPermissions(), NRVRC_OK);
  // Here the count succeeded, so the profile claim stands without rows and ends the climb with a
  // refusal. The library's grant is still there but is not asked.
  EXPECT_EQ(entity->HasPermission(kCreate, nullptr), 0);  // the diagram holds permissions, none granting

  Count("1");
  // Action 12 is Modify, which covers Create, and target 4 is the entity class, so this single row
  // grants the create below.
  server->OnSql(kRead).Result(PermissionColumns(), {PermissionRow("12", "4", "1", "Modify Entity")});
  EXPECT_EQ(diagram->LoadPermissions(), NRVRC_OK);
  EXPECT_EQ(entity->HasPermission(kCreate, nullptr), 1);
  EXPECT_EQ(diagram->GetPermission("Modify Entity"), 1);
  // An entity is no context class.
  Count("0");
  EXPECT_EQ(entity->LoadPermissions(), NRVRC_OK);
  EXPECT_EQ(entity->IsPermissionClass(), 0);
}

// Unlike other objects, the repository falls back to the default profile when it claims none of
// its own, and it ends each load with a row set, even an empty one.
TEST_F(PermissionLoadTest, RepositoryFallbacks) {
  struct Case {
    const char* what;
    std::function<void(zovev_test::ScriptedServer&)> script;
    bool ok;
    int hasProfile;
    std::vector<std::string> names;  // the rows held (always a row set)
    std::vector<std::string> sent;
  };
  const auto defaults = [](zovev_test::ScriptedServer& s) {
    s.OnSql(kDefault).Result(PermissionColumns(), {PermissionRow("2", "2", "1", "Create Library")});
  };
  const Case cases[] = {
      {"its own rows",
       [](auto& s) {
         s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"1"}});
         s.OnSql(kRead).Result(PermissionColumns(), {PermissionRow("3", "2", "1", "Delete Library")});
       },
       true, 1, {"Delete Library"}, {kCount, kRead}},
      {"the default profile's when it has none",
       [&](auto& s) {
         // The default rows are held but the flag stays 0: it tells whether the repository has a
         // profile of its own, not whether it has rows.
         s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"0"}});
         defaults(s);
       },
       true, 0, {"Create Library"}, {kCount, kDefault}},
      {"the default profile's when the count fails",
       [&](auto& s) {
         // The count's failure does not reach the caller: the load then depends on the default
         // read, and that succeeds.
         s.OnSql(kCount).Fail(20003, "NRV020003: unknown object");
         defaults(s);
       },
       true, 0, {"Create Library"}, {kCount, kDefault}},
      {"an empty row set when the default profile has none",
       [](auto& s) {
         s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"0"}});
         s.OnSql(kDefault).NoRows();
       },
       true, 0, {}, {kCount, kDefault}},
      {"an empty row set when the default read fails",
       [](auto& s) {
         s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"0"}});
         s.OnSql(kDefault).Fail(20001, "NRV020001: no session");
       },
       false, 0, {}, {kCount, kDefault}},
      // A profile whose rows could not be read is not replaced by the default one.
      {"an empty row set when its own read fails",
       [&](auto& s) {
         s.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"1"}});
         s.OnSql(kRead).Fail(20003, "NRV020003: unknown object");
         // This answer is queued but must stay unused; the expected statements end with the
         // repository's own read.
         defaults(s);
       },
       false, 1, {}, {kCount, kRead}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    c.script(*server);
    // The repository still holds the rows of the case before, so each load must also replace them:
    // "Delete Library" from the first case may not survive into the second.
    const NRVRC rc = repository->LoadPermissions();
    EXPECT_EQ(rc == NRVRC_OK, c.ok) << rc;
    EXPECT_EQ(repository->HasProfile(), c.hasProfile);
    EXPECT_EQ(repository->IsPermissionClass(), 1);
    ASSERT_NE(repository->GetPermissions(), 0);
    EXPECT_EQ(Texts(repository->GetPermissions(), "PermissionTypeName"), c.names);
    EXPECT_EQ(Sent(), c.sent);
  }
}

// ---- The repository's rows across a reload of the system tables ----

// A repository whose logged-in user the test sets, as the open does.
class LoggedInRepository : public CFVRepository {
 public:
  using CFVRepository::CFVRepository;
  // The base does not expose this setter. The test keeps the user object and drops it itself.
  void LogIn(CFVUser* user) { m_pLoggedInUser = user; }
};

class PermissionReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    CFVObject::m_pCurrentRepository = nullptr;
    CFVObject::m_pClassFactory = &factory;
    ASSERT_EQ(zovev_test::ConnectCurrent(connection, CFVObject::ServerMessageHandler, CFVObject::ServerErrorHandler),
              0);
  }
  void TearDown() override {
    CFVObject::m_pCurrentRepository = nullptr;
    // These statics are set by connecting through the fixture's connection member and must be
    // cleared before it is destroyed.
    CFVObject::m_CurrentServer = nullptr;
    CFVObject::m_QueryServer = nullptr;
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }
  // The repository's own rows, as the server answers its next loads; queued before the fixture's
  // answers, which serve the loads after them.
  void ScriptOwnRows(int loads) {
    // One load takes one count and one read, so the answers are queued in pairs.
    for (int i = 0; i < loads; ++i) {
      server.OnSql(kCount).Result({{"n", ColumnKind::Integer}}, {{"1"}});
      server.OnSql(kRead).Result(PermissionColumns(), {PermissionRow("2", "2", "1", "Create Library")});
    }
  }
  int Reads() const {
    int n = 0;
    // Each matching line adds 1. Reads of the default profile use other SQL and are not counted.
    for (const std::string& line : server.Summary()) n += line == "sql " + kRead;
    return n;
  }

  zovev_test::ScopedNorvaDir dir;
  platform::RecordingUi ui;
  CFVClassFactory factory;
  zovev_test::ScriptedServer server;
  // Declared after server because it is initialized from it, and members are initialized in
  // declaration order.
  CFVServerProc connection{server.Type()};
};

// A system-table load reads the repository's rows again if it holds rows or has a logged-in user.
// Reads() goes 0, 1, 2, 3 and then stays at 3, and each step isolates one of these conditions.
TEST_F(PermissionReloadTest, ALoadWhileOpenKeepsTheRepositorysRows) {
  // One each for the explicit load, the reload in EndSession and the load started by the query
  // runner.
  ScriptOwnRows(3);
  zovev_test::ScriptSystemTableLoad(server);
  auto* repository = new LoggedInRepository("REPO");
  CFVObject::m_pCurrentRepository = repository;
  // The first load of an open reads no permissions: the open loads them once its user is in.
  ASSERT_EQ(repository->LoadSystemTables(1), NRVRC_OK);
  EXPECT_EQ(Reads(), 0);
  CacheActionIds(repository);
  ASSERT_EQ(repository->LoadPermissions(), NRVRC_OK);
  CFVLibrary* library = factory.CreateLibrary("LIB", repository, 0);
  // A library's create is judged by its container, the repository, whose loaded row has action 2
  // and target class 2.
  ASSERT_EQ(library->HasPermission(CFVRepository::m_nDoCreate, nullptr), 1);

  // A close refused while a library is open keeps the session; EndSession then loads the system
  // tables again, and the repository's rows with them.
  repository->SetSessionId(42);
  library->MarkOpen(1);
  ASSERT_EQ(repository->EndSession(42), NRVRC_OK);
  // The explicit load was the first read. This second one happens with no user logged in, so it is
  // the rows already held that ask for it.
  EXPECT_EQ(Reads(), 2);
  EXPECT_EQ(repository->HasProfile(), 1);
  EXPECT_EQ(repository->GetPermission("Create Library"), 1);
  EXPECT_EQ(library->HasPermission(CFVRepository::m_nDoCreate, nullptr), 1);

  // Deleting the tables takes the rows and the claim to a profile; the query runner's load, for
  // a repository whose user is logged in, reads them again.
  repository->DeleteSystemTables();
  EXPECT_EQ(repository->HasPermissions(), 0);
  auto* user = new CFVUser("tester", repository, 7);
  // The reverse condition: the rows are gone, so only the logged-in user can make the next load
  // read them.
  repository->LogIn(user);
  int16_t table = 0;
  // The query finds no system tables and has them loaded first, which brings the repository's rows
  // back as a side effect.
  EXPECT_EQ(CFVObject::ServerExecuteQuery("Class List", nullptr, &table, 25, 0, repository, nullptr, nullptr, nullptr),
            NRVRC_OK);
  // A result table belongs to the caller once one is returned; 0 means there is nothing to delete.
  if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  EXPECT_EQ(Reads(), 3);
  EXPECT_EQ(library->HasPermission(CFVRepository::m_nDoCreate, nullptr), 1);

  // Once no one is logged in and no rows are held, a load reads none.
  repository->LogIn(nullptr);
  repository->DeleteSystemTables();
  ASSERT_EQ(repository->LoadSystemTables(1), NRVRC_OK);
  EXPECT_EQ(Reads(), 3);
  EXPECT_EQ(repository->GetPermissions(), 0);

  user->Drop();
  // The open mark and the session id are undone before the repository is dropped, so it goes as
  // closed and without a session.
  library->MarkClosed();
  repository->SetSessionId(0);
  CFVObject::m_pCurrentRepository = nullptr;
  repository->Drop();
}

}  // namespace
