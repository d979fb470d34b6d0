// The diagram's rule with its subject areas: a subject area holding permissions that has the
// target's entity (or text block) as a member gives the verdict in place of the diagram's, to
// deny or to grant; others are passed over.
#include <gtest/gtest.h>

#include <string>

#include "system_tables_fixture.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/update.h"

namespace {

constexpr uint16_t kEntityClass = 4;
constexpr uint16_t kAttributeClass = 5;
constexpr uint16_t kTextBlockClass = 15;

class Note : public CFVObject {
 public:
  Note(const char* name, CFVObject* context) : CFVObject(kTextBlockClass, name, context, 0) {}
};

// Rows (target class, action, granted) for the object, replacing any it held.
void Grant(CFVObject* object, std::initializer_list<std::tuple<uint16_t, uint16_t, int>> rows) {
  RTM_HANDLE table = CFVObject::GetRtmPermissions();
  for (const auto& [target, action, granted] : rows) {
    const RTM_ROW row = RtmAddRow(table);
    RtmSetValue(table, row, RtmGetColumnIndex(table, "TargetClassId"), RTM_VAL(int{target}));
    RtmSetValue(table, row, RtmGetColumnIndex(table, "ActionId"), RTM_VAL(int{action}));
    RtmSetValue(table, row, RtmGetColumnIndex(table, "Granted"), RTM_VAL(granted));
  }
  object->SetPermissions(table);
}

class DiagramPermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repository = zovev_test::MakeSeededRepository(factory);
    setProperty = repository->GetActionId("Set Property");
    setFeature = repository->GetActionId("Set Feature");
    CFVRepository::m_nDoSetProperty = setProperty;
    CFVRepository::m_nDoSetFeature = setFeature;
    ASSERT_NE(setProperty, 0);
    ASSERT_NE(setFeature, 0);
    library = factory.CreateLibrary("LIB", nullptr, 0);
    diagram = factory.CreateDiagram("D", library, 0);
    entity = factory.CreateEntity("E", diagram, 0);
    attribute = factory.CreateAttribute("A", entity, 0);
    note = new Note("N", diagram);
    inArea = factory.CreateSubjectArea("IN", diagram, 0);
    otherArea = factory.CreateSubjectArea("OTHER", diagram, 0);
    inArea->AddMember(entity);
    inArea->AddMember(note);
  }
  void TearDown() override { zovev_test::ReleaseSeededRepository(repository); }

  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  uint16_t setProperty = 0, setFeature = 0;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  CFVEntity* entity = nullptr;
  CFVAttribute* attribute = nullptr;
  Note* note = nullptr;
  CFVSubjectArea* inArea = nullptr;
  CFVSubjectArea* otherArea = nullptr;
};

TEST_F(DiagramPermissionsTest, SubjectAreasWithPermissionsJudgeTheirMembers) {
  struct Case {
    const char* what;
    int diagramGrants;   // -1: the diagram holds no rows
    int memberAreaGrants;  // -1: the subject area holding the entity holds no rows
    int otherAreaGrants;   // -1: the other subject area holds no rows
    int verdict;
  };
  const Case cases[] = {
      {"the diagram alone grants", 1, -1, -1, 1},
      {"the diagram alone denies", 0, -1, -1, 0},
      {"a member's subject area denies what the diagram grants", 1, 0, -1, 0},
      {"a member's subject area grants what the diagram denies", 0, 1, -1, 1},
      {"a subject area without the member is passed over", 1, -1, 0, 1},
      {"no diagram rows: the subject area decides", -1, 1, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diagram->SetPermissions(0);
    inArea->SetPermissions(0);
    otherArea->SetPermissions(0);
    if (c.diagramGrants >= 0) Grant(diagram, {{kEntityClass, setProperty, c.diagramGrants}});
    if (c.memberAreaGrants >= 0) Grant(inArea, {{kEntityClass, setProperty, c.memberAreaGrants}});
    if (c.otherAreaGrants >= 0) Grant(otherArea, {{kEntityClass, setProperty, c.otherAreaGrants}});
    EXPECT_EQ(diagram->HasPermission(entity, setProperty, nullptr), c.verdict);
  }

  // An attribute is judged through its entity's membership; the climb from the attribute reaches
  // the diagram's rule.
  diagram->SetPermissions(0);
  Grant(diagram, {{kAttributeClass, setProperty, 1}});
  Grant(inArea, {{kAttributeClass, setProperty, 0}});
  EXPECT_EQ(diagram->HasPermission(attribute, setProperty, nullptr), 0);
  EXPECT_EQ(entity->CFVObject::HasPermission(attribute, setProperty, nullptr), 0);
  inArea->RemoveMemberAt(entity);
  EXPECT_EQ(diagram->HasPermission(attribute, setProperty, nullptr), 1);
  // Without a logical entity (the diagram itself as target) the diagram's verdict stands.
  Grant(diagram, {{3, setProperty, 1}});
  Grant(inArea, {{3, setProperty, 0}});
  EXPECT_EQ(diagram->HasPermission(diagram, setProperty, nullptr), 1);
}

// A feature change in a stored display is judged only by the subject area owning the display.
TEST_F(DiagramPermissionsTest, AStoredDisplaysFeatureIsJudgedByItsOwnSubjectArea) {
  CFVStoredDisplay* ownDisplay = factory.CreateStoredDisplay("MINE", inArea, 0);
  CFVStoredDisplay* otherDisplay = factory.CreateStoredDisplay("THEIRS", otherArea, 0);
  Grant(diagram, {{kEntityClass, setFeature, 1}});
  Grant(inArea, {{kEntityClass, setFeature, 0}});
  CFVUpdate* inOther = factory.CreateDoSetFeature(entity, entity, 1, 0, otherDisplay);
  CFVUpdate* inOwn = factory.CreateDoSetFeature(entity, entity, 1, 0, ownDisplay);
  CFVUpdate* ofEntity = factory.CreateDoSetFeature(entity, entity, 1, 0, nullptr);
  ASSERT_NE(inOther, nullptr);
  EXPECT_EQ(diagram->HasPermission(entity, setFeature, inOther), 1);
  EXPECT_EQ(diagram->HasPermission(entity, setFeature, inOwn), 0);
  EXPECT_EQ(diagram->HasPermission(entity, setFeature, ofEntity), 0);
  EXPECT_EQ(diagram->HasPermission(entity, setFeature, nullptr), 0);
  // The owning subject area, holding the entity too, still denies.
  otherArea->AddMember(entity);
  Grant(otherArea, {{kEntityClass, setFeature, 0}});
  EXPECT_EQ(diagram->HasPermission(entity, setFeature, inOther), 0);
  delete inOther;
  delete inOwn;
  delete ofEntity;
}

TEST_F(DiagramPermissionsTest, ATextBlockIsJudgedByTheEntityRows) {
  Grant(diagram, {{kEntityClass, setFeature, 0}});
  EXPECT_EQ(diagram->HasPermission(note, setFeature, nullptr), 0);
  // The subject area holding the text block grants by its entity row; a denial without a stored
  // display in the update ends the walk.
  Grant(inArea, {{kEntityClass, setFeature, 1}});
  EXPECT_EQ(diagram->HasPermission(note, setFeature, nullptr), 1);
  Grant(inArea, {{kEntityClass, setFeature, 0}});
  Grant(diagram, {{kEntityClass, setFeature, 1}});
  EXPECT_EQ(diagram->HasPermission(note, setFeature, nullptr), 0);
}

}  // namespace
