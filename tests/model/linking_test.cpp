// Linking related updates of a script: the lookups on the update chains, the base rule, the
// sequence rule and the rules of relationships, attributes, columns, index members, domains,
// table triggers and valid values, each with the smallest script that shows a link (or shows
// that none is made), and the diagram's test for updates a merge may not carry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "physical_fixture.h"
#include "zovev/att_group.h"
#include "zovev/domain.h"
#include "zovev/physical_obj.h"
#include "zovev/table.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace model_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LinkingTest : public PhysicalFixture {
 protected:
  void SetUp() override {
    PhysicalFixture::SetUp();
    // The action ids a first load from the server caches for the process.
    CFVRepository::m_nDoNothing = repository->GetActionId("Nothing");
    CFVRepository::m_nDoCreate = repository->GetActionId("Create");
    CFVRepository::m_nDoDelete = repository->GetActionId("Delete");
    CFVRepository::m_nDoAddMember = repository->GetActionId("Add Member");
    CFVRepository::m_nDoRemoveMember = repository->GetActionId("Remove Member");
    CFVRepository::m_nDoSetProperty = repository->GetActionId("Set Property");
    CFVRepository::m_nDoSetPhysicalProp = repository->GetActionId("Set Physical Property");
    CFVRepository::m_nDoSetFeature = repository->GetActionId("Set Feature");
    CFVRepository::m_nDoSetPermission = repository->GetActionId("Set Permission");
    CFVRepository::m_nDoSetProfileAssignment = repository->GetActionId("Set Profile Assignment");
    ASSERT_EQ(CFVRepository::m_nDoCreate, 2);
    script = std::make_unique<CFVSingleScript>(diagram);
  }
  void TearDown() override {
    script.reset();
    PhysicalFixture::TearDown();
  }

  // Updates made through the class factory, inserted in the script and named for the checks.
  CFVUpdate* Put(const std::string& label, CFVUpdate* update) {
    script->Insert(update);
    labels[update] = label;
    return update;
  }
  CFVUpdate* Create(const std::string& label, CFVObject* o) { return Put(label, factory.CreateDoCreate(o)); }
  CFVUpdate* Delete(const std::string& label, CFVObject* o) { return Put(label, factory.CreateDoDelete(o)); }
  CFVUpdate* SetProp(const std::string& label, CFVObject* o, const char* name, CFVObject* to = nullptr) {
    return Put(label, factory.CreateDoSetProperty(o, to != nullptr ? to : o, name));
  }

  // What LinkUpdates does before and while the rules run: every object's chain in list order,
  // then each update's rule in list order.
  void LinkAll() {
    std::vector<CFVUpdate*> updates;
    for (CFVUpdatePosition p = script->GetHeadPosition(); p;) updates.push_back(script->GetNext(p));
    for (CFVUpdate* u : updates) u->GetObject()->ClearFirstUpdate();
    for (auto it = updates.rbegin(); it != updates.rend(); ++it) (*it)->GetObject()->AddToObjectUpdateChain(*it);
    script->ResetLinkIndex();
    for (CFVUpdate* u : updates) u->GetObject()->FindAndLinkRelatedUpdates(u, script.get());
  }

  std::vector<std::string> Parents(CFVUpdate* u) {
    std::vector<std::string> out;
    for (int i = 0; i < u->GetParentCount(); ++i) out.push_back(Label(u->GetParent(i)));
    return out;
  }
  std::vector<std::string> Children(CFVUpdate* u) {
    std::vector<std::string> out;
    for (int i = 0; i < u->GetChildCount(); ++i) out.push_back(Label(u->GetChild(i)));
    return out;
  }
  std::string Label(CFVUpdate* u) {
    auto found = labels.find(u);
    return found != labels.end() ? found->second : "?";
  }

  std::unique_ptr<CFVUpdateScript> script;
  std::map<CFVUpdate*, std::string> labels;
};

TEST_F(LinkingTest, LookupsAnswerTheFirstMatchOfTheChainAndFallBackToTheImage) {
  CFVEntity* pre = Entity("E");
  CFVEntity* post = Entity("E2");
  pre->SetImage(post);
  CFVUpdate* name = SetProp("name", pre, "Name");
  CFVUpdate* def = SetProp("definition", pre, "Definition");
  CFVUpdate* name2 = SetProp("name again", pre, "Name");
  LinkAll();
  EXPECT_EQ(pre->FindPropUpdate("Name"), name);
  EXPECT_EQ(pre->FindPropUpdate("name"), nullptr) << "names compare with case";
  EXPECT_EQ(pre->FindPropUpdate(def->GetPropertyId()), def);
  EXPECT_EQ(pre->FindUpdate(name2), name) << "the same operation: set property of the same id";
  EXPECT_EQ(pre->FindCreateDeleteUpdate(), nullptr);
  // The post-image object has no chain of its own and reads its image's.
  EXPECT_EQ(post->FindPropUpdate("Definition"), def);
}

TEST_F(LinkingTest, BaseRuleLinksContextsMembersAndGathersParentlessChanges) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* attribute = Attribute(entity, "A");
  CFVAttribute* held = Attribute(entity, "H");
  CFVUpdate* entityCreate = Create("entity create", entity);
  CFVUpdate* attributeCreate = Create("attribute create", attribute);
  CFVUpdate* heldCreate = Create("held create", held);
  CFVUpdate* attributeName = SetProp("attribute name", attribute, "Name");
  CFVUpdate* heldName = SetProp("held name", held, "Name");
  // A change that already has a parent stays where it is.
  CFVUpdate* holder = SetProp("holder", entity, "Definition");
  script->LinkParentChild(holder, heldName);
  LinkAll();
  EXPECT_THAT(Parents(attributeCreate), ElementsAre("entity create"));
  EXPECT_THAT(Parents(heldCreate), ElementsAre("entity create"));
  EXPECT_THAT(Parents(attributeName), ElementsAre("attribute create"));
  EXPECT_THAT(Parents(heldName), ElementsAre("holder"));
  // The entity's own change is gathered first: its rule runs before the attributes' creates.
  EXPECT_THAT(Children(entityCreate), ElementsAre("holder", "attribute create", "held create"));
}

TEST_F(LinkingTest, BaseRuleLinksAPhysicalObjectBelowItsTwinAndAMemberUpdateBelowTheMember) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* attribute = Attribute(entity, "A");
  CFVTable* table = Table(entity, "T");
  CFVColumn* column = Column(table, attribute);
  CFVAttGroup* group = factory.CreateAttGroup("K", entity, "Primary Key");
  ASSERT_NE(group, nullptr);
  Create("attribute create", attribute);
  CFVUpdate* columnCreate = Create("column create", column);
  CFVUpdate* add = Put("add member", factory.CreateDoAddMember(group, attribute));
  LinkAll();
  EXPECT_THAT(Parents(columnCreate), ElementsAre("attribute create"));
  EXPECT_THAT(Parents(add), ElementsAre("attribute create"));
}

TEST_F(LinkingTest, PhysicalPropertyLinksItsReferentsAndAPropertyTheHolderLacksLinksNothing) {
  CFVEntity* entity = Entity("E");
  CFVTable* table = Table(entity, "T");
  CFVPhysicalObj* space = factory.CreatePhysicalObj("TS", 2, 0, diagram, 0);
  ASSERT_NE(space, nullptr);
  const uint16_t tablespace = repository->GetPhysicalPropId("Tablespace", 2);
  ASSERT_NE(tablespace, 0);
  ASSERT_EQ(table->SetPhysicalProp(tablespace, space, -1), NRVRC_OK);
  CFVUpdate* spaceCreate = Create("space create", space);
  CFVUpdate* set = Put("set tablespace", factory.CreateDoSetPhysicalProp(table, table, tablespace));
  // The holder no longer has the property: nothing to read and nothing linked.
  CFVTable* other = Table(nullptr, "T2");
  CFVUpdate* gone = Put("set on a table without it", factory.CreateDoSetPhysicalProp(other, other, tablespace));
  LinkAll();
  EXPECT_THAT(Parents(set), ElementsAre("space create"));
  EXPECT_THAT(Parents(gone), IsEmpty());
  EXPECT_THAT(Children(spaceCreate), ElementsAre("set tablespace"));
}

TEST_F(LinkingTest, SequenceRuleLinksEarlierDeletesAndOnlyTheFirstCreateOfTheOtherImage) {
  CFVTable* pre = Table(nullptr, "T");
  CFVTable* post = Table(nullptr, "T");
  pre->SetImage(post);
  struct Col {
    const char* name;
    int sequence;
  };
  auto make = [this](CFVTable* table, std::initializer_list<Col> columns) {
    std::map<std::string, CFVColumn*> made;
    for (Col c : columns) {
      CFVColumn* column = Column(table, nullptr, nullptr, c.name);
      column->SetSequence(c.sequence);
      made[c.name] = column;
    }
    return made;
  };
  auto before = make(pre, {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}});
  // A, C and E move; M (at 5) and N (at 0) are new.
  auto after = make(post, {{"A", 3}, {"C", 2}, {"E", 6}, {"N", 0}, {"M", 5}});
  const uint16_t columnClass = CFVRepository::m_nColumnClass;
  ASSERT_THAT(Walk(pre, NRV_ORDER_RELEASE, columnClass), ElementsAre("E", "D", "C", "B", "A"));
  ASSERT_THAT(Walk(post, NRV_ORDER_RELEASE, columnClass), ElementsAre("M", "N", "E", "C", "A"));
  for (const char* name : {"A", "C", "E"}) before[name]->SetImage(after[name]);
  Delete("B delete", before["B"]);
  Delete("D delete", before["D"]);
  Create("N create", after["N"]);
  Create("M create", after["M"]);
  CFVUpdate* moveA = SetProp("A moves", before["A"], "Sequence Number", after["A"]);
  CFVUpdate* moveC = SetProp("C moves", before["C"], "Sequence Number", after["C"]);
  CFVUpdate* moveE = SetProp("E moves", before["E"], "Sequence Number", after["E"]);
  CFVUpdate* name = SetProp("E renamed", before["E"], "Name", after["E"]);
  LinkAll();
  // Every sibling's delete at or before the new place, in walk order; in the other image the
  // first created column, M, ends the scan, so N (lower still) is never linked.
  EXPECT_THAT(Parents(moveA), ElementsAre("B delete"));
  EXPECT_THAT(Parents(moveC), ElementsAre("B delete"));
  EXPECT_THAT(Parents(moveE), ElementsAre("D delete", "B delete", "M create"));
  EXPECT_THAT(Parents(name), IsEmpty()) << "only a sequence change follows the rule";
}

TEST_F(LinkingTest, RelationshipLinksItsParentAndItsRulesBelowATypeChange) {
  CFVEntity* parent = Entity("P");
  CFVEntity* child = Entity("C");
  CFVRelationship* relationship = Dependency(parent, child, true);
  Create("parent create", parent);
  CFVUpdate* create = Create("relationship create", relationship);
  CFVUpdate* type = SetProp("type", relationship, "Type");
  CFVUpdate* rule = SetProp("rule", relationship, "Parent Delete Rule");
  CFVUpdate* other = SetProp("cardinality", relationship, "Child Cardinality");
  LinkAll();
  EXPECT_THAT(Parents(create), ElementsAre("parent create"));
  EXPECT_THAT(Children(type), ElementsAre("rule"));
  // The create gathers every change first; the type change then takes the rule below it too.
  EXPECT_THAT(Parents(rule), ElementsAre("relationship create", "type"));
  EXPECT_THAT(Parents(other), ElementsAre("relationship create"));
}

TEST_F(LinkingTest, AttributeFollowsItsParentAttributeAndItsOwnName) {
  CFVEntity* parentEntity = Entity("P");
  CFVAttribute* key = Attribute(parentEntity, "K", true);
  CFVEntity* childEntity = Entity("C");
  CFVRelationship* relationship = Dependency(parentEntity, childEntity, true);
  std::vector<CFVAttribute*> copies = Migrate(relationship);
  ASSERT_EQ(copies.size(), 1u);
  CFVAttribute* copy = copies[0];
  CFVUpdate* keyCreate = Create("key create", key);
  CFVUpdate* relationshipCreate = Create("relationship create", relationship);
  CFVUpdate* copyCreate = Create("copy create", copy);
  CFVUpdate* parentBase = SetProp("key base", key, "Base Attribute");
  CFVUpdate* copyName = SetProp("copy name", copy, "Name");
  CFVUpdate* copyBase = SetProp("copy base", copy, "Base Attribute");
  LinkAll();
  (void)keyCreate;
  (void)relationshipCreate;
  (void)parentBase;
  // The parent attribute's create, the carrier's create (same kind), then the entity's.
  EXPECT_THAT(Parents(copyCreate), ElementsAre("key create", "relationship create"));
  EXPECT_THAT(Parents(copyName), ElementsAre("copy create", "key base"));
  EXPECT_THAT(Parents(copyBase), ElementsAre("copy create", "copy name", "key base"));
}

TEST_F(LinkingTest, IndexMemberComesBeforeItsIndexAndAfterItsColumnAndKeyChange) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* attribute = Attribute(entity, "A", true);
  CFVTable* table = Table(entity, "T");
  CFVColumn* column = Column(table, attribute);
  CFVIndex* index = Index(table, "PK", "Primary Key");
  CFVIndexMember* member = Member(index, column, 1);
  CFVUpdate* key = SetProp("key on", attribute, "Is Primary Key");
  CFVUpdate* columnCreate = Create("column create", column);
  CFVUpdate* indexCreate = Create("index create", index);
  CFVUpdate* memberCreate = Create("member create", member);
  LinkAll();
  (void)columnCreate;
  EXPECT_THAT(Parents(memberCreate), ElementsAre("column create", "key on"));
  // The index's create is the member's child; the base rule's link the other way is refused.
  EXPECT_THAT(Parents(indexCreate), ElementsAre("member create"));
  EXPECT_THAT(Children(key), ElementsAre("member create"));
}

TEST_F(LinkingTest, DomainRulesOrderItsPropertiesAndANameOfAnotherCaseLinksNothing) {
  CFVDomain* domain = Domain("D");
  CFVUpdate* parent = SetProp("parent", domain, "Parent Domain");
  CFVUpdate* type = SetProp("type", domain, "Data Type");
  CFVUpdate* length = SetProp("length", domain, "Data Length");
  CFVUpdate* lower = SetProp("lower case", domain, "data length");
  LinkAll();
  EXPECT_THAT(Parents(type), ElementsAre("parent"));
  EXPECT_THAT(Parents(length), ElementsAre("type", "parent"));
  EXPECT_THAT(Parents(lower), IsEmpty());
  (void)parent;
}

TEST_F(LinkingTest, TableTriggerAndValidValueFollowTheirOwnersAndTheirLists) {
  const uint16_t list = repository->GetPhysicalPropId("Table Trigger", 0);
  ASSERT_NE(list, 0);
  // A new table with a new trigger; an old table whose trigger list gains a new trigger.
  CFVTable* created = Table(nullptr, "T1");
  CFVTable* kept = Table(nullptr, "T2");
  CFVTableTrigger* first = factory.CreateTableTrigger("TR1", 0, CFVRepository::m_nTableTriggerType, diagram, 0);
  CFVTableTrigger* second = factory.CreateTableTrigger("TR2", 0, CFVRepository::m_nTableTriggerType, diagram, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->SetTable(created);
  second->SetTable(kept);
  CFVValidationRule* rule = factory.CreateValidationRule("R", 0, diagram, 0);
  CFVValidValue* value = factory.CreateValidValue("V", 0, diagram, 0);
  ASSERT_NE(rule, nullptr);
  ASSERT_NE(value, nullptr);
  value->SetValidationRule(rule);
  Create("table create", created);
  Put("trigger list", factory.CreateDoSetPhysicalProp(kept, kept, list));
  CFVUpdate* firstCreate = Create("first trigger create", first);
  CFVUpdate* secondCreate = Create("second trigger create", second);
  Delete("rule delete", rule);
  CFVUpdate* valueDelete = Delete("value delete", value);
  LinkAll();
  EXPECT_THAT(Parents(firstCreate), ElementsAre("table create"));
  EXPECT_THAT(Parents(secondCreate), ElementsAre("trigger list"));
  EXPECT_THAT(Parents(valueDelete), ElementsAre("rule delete"));
}

TEST_F(LinkingTest, OnlyTheDiagramsDbmsChangeIsUnmergeable) {
  CFVEntity* entity = Entity("E");
  struct Case {
    CFVObject* object;
    const char* property;
    int unmergeable;
  } cases[] = {{diagram, "DBMS", 1}, {diagram, "Name", 0}, {diagram, "dbms", 0}, {entity, "DBMS", 0}};
  for (const Case& c : cases) {
    CFVUpdate* update = SetProp(c.property, c.object, c.property);
    EXPECT_EQ(c.object->UpdateIsUnmergeable(update), c.unmergeable) << c.object->GetName() << " " << c.property;
  }
  EXPECT_EQ(diagram->UpdateIsUnmergeable(Create("create", entity)), 0);
}

}  // namespace
}  // namespace model_test
