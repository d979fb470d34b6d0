// Linking related updates of a script: the lookups on the update chains, the base rule, the
// sequence rule and the rules of relationships, attributes, columns, index members, domains,
// table triggers and valid values, each with the smallest script that shows a link (or shows
// that none is made), and the diagram's test for updates a merge may not carry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "physical_fixture.h"
#include "zovev/att_group.h"
#include "zovev/decoration.h"
#include "zovev/domain.h"
#include "zovev/subject_area.h"
#include "zovev/physical_obj.h"
#include "zovev/table.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace model_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Builds small models and update scripts by hand, runs the linking rules on them and compares the
// parents and children of updates, by label, with the expected ones. A test first makes its
// objects, then puts updates in the script through Put or its wrappers. Insertion order matters,
// because the rules run in that order and the lists of links are mostly compared in order. LinkAll
// must run before links are read; one test calls the script's own LinkUpdates instead. The helpers
// share the script and the label map, and the tests that loop replace the script to start again
// without updates. The last two tests check create orders and mergeability and need no linking.
class LinkingTest : public PhysicalFixture {
 protected:
  void SetUp() override {
    PhysicalFixture::SetUp();
    // The action ids a first load from the server caches for the process.
    repository->CacheActionIds();
    // The ids are static members of CFVRepository, so they outlive one test. A failed assertion
    // here ends SetUp before the script is made and the test body is skipped; TearDown still runs
    // and resets a null pointer, which does nothing.
    ASSERT_EQ(CFVRepository::m_nDoCreate, 2);
    script = std::make_unique<CFVSingleScript>(diagram);
  }
  void TearDown() override {
    // The script was built on the fixture's diagram, so it is destroyed while the fixture's
    // objects still exist, before the base class tears down.
    script.reset();
    PhysicalFixture::TearDown();
  }

  // Updates made through the class factory, inserted in the script and named for the checks.
  CFVUpdate* Put(const std::string& label, CFVUpdate* update) {
    // The script receives the update first and the label is stored under its address. Writing
    // through operator[] replaces a stale label if a later update gets the address of one from a
    // replaced script.
    script->Insert(update);
    labels[update] = label;
    return update;
  }
  CFVUpdate* Create(const std::string& label, CFVObject* o) { return Put(label, factory.CreateDoCreate(o)); }
  CFVUpdate* Delete(const std::string& label, CFVObject* o) { return Put(label, factory.CreateDoDelete(o)); }
  // Without a target the object is its own target, so the rules read the new value from the object
  // itself. Tests with a before and an after image pass the after object as the target.
  CFVUpdate* SetProp(const std::string& label, CFVObject* o, const char* name, CFVObject* to = nullptr) {
    return Put(label, factory.CreateDoSetProperty(o, to != nullptr ? to : o, name));
  }

  // What LinkUpdates does before and while the rules run: every object's chain in list order,
  // then each update's rule in list order.
  void LinkAll() {
    std::vector<CFVUpdate*> updates;
    // The updates are copied out first because the list is needed three times below, once
    // backwards, while the script's position only moves forward here.
    for (CFVUpdatePosition p = script->GetHeadPosition(); p;) updates.push_back(script->GetNext(p));
    // The heads of the chains are cleared on each object before anything is added, so that a
    // repeated call does not chain an update behind leftovers of the call before.
    for (CFVUpdate* u : updates) u->GetObject()->ClearFirstUpdate();
    // Adding runs backwards so that the chains come out in list order. With updates 1, 2 and 3 on
    // one object, they are added as 3, 2, 1 and a lookup meets 1 first; the lookup test depends on
    // this when a name is changed twice.
    for (auto it = updates.rbegin(); it != updates.rend(); ++it) (*it)->GetObject()->AddToObjectUpdateChain(*it);
    // The index of siblings is dropped after the chains are complete and before the first rule
    // runs, so the sequence rule cannot read siblings as an earlier pass saw them.
    script->ResetLinkIndex();
    // The chains must be complete before this loop: a rule looks for updates that may stand later
    // in the list, as when an attribute's rename finds the key's rename inserted after it.
    for (CFVUpdate* u : updates) u->GetObject()->FindAndLinkRelatedUpdates(u, script.get());
  }

  // The labels come in the order the links are held, so a check with ElementsAre fixes the order
  // of linking as well as the set of parents.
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
    // An update that did not go through Put shows as "?", so an unexpected link fails the
    // comparison with a readable list.
    return found != labels.end() ? found->second : "?";
  }

  std::unique_ptr<CFVUpdateScript> script;
  std::map<CFVUpdate*, std::string> labels;
};

TEST_F(LinkingTest, LookupsAnswerTheFirstMatchOfTheChainAndFallBackToTheImage) {
  CFVEntity* pre = Entity("E");
  CFVEntity* post = Entity("E2");
  // The pairing is set on the first object only, yet the last check below reads from the second
  // one back to the first, so it works in both directions.
  pre->SetImage(post);
  CFVUpdate* name = SetProp("name", pre, "Name");
  CFVUpdate* def = SetProp("definition", pre, "Definition");
  CFVUpdate* name2 = SetProp("name again", pre, "Name");
  LinkAll();
  EXPECT_EQ(pre->FindPropUpdate("Name"), name);
  EXPECT_EQ(pre->FindPropUpdate("name"), nullptr) << "names compare with case";
  EXPECT_EQ(pre->FindPropUpdate(def->GetPropertyId()), def);
  // The search compares the operation and not the address: asked for the second rename, it answers
  // the first, since both set the same property and the first comes earlier in the chain.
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
  // This link is made before the rules run, and LinkAll does not remove links. When the held
  // attribute's create gathers its changes, it therefore finds that the rename already has a
  // parent and passes it over.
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
  // The group has no create in the script, so the added membership can only be placed by its
  // member, the attribute.
  CFVAttGroup* group = factory.CreateAttGroup("K", entity, "Primary Key");
  ASSERT_NE(group, nullptr);
  Create("attribute create", attribute);
  CFVUpdate* columnCreate = Create("column create", column);
  CFVUpdate* add = Put("add member", factory.CreateDoAddMember(group, attribute));
  LinkAll();
  // Neither the table nor the entity has an update here, so the twin attribute's create is the
  // single parent left for the column.
  EXPECT_THAT(Parents(columnCreate), ElementsAre("attribute create"));
  EXPECT_THAT(Parents(add), ElementsAre("attribute create"));
}

TEST_F(LinkingTest, PhysicalPropertyLinksItsReferentsAndAPropertyTheHolderLacksLinksNothing) {
  CFVEntity* entity = Entity("E");
  CFVTable* table = Table(entity, "T");
  CFVPhysicalObj* space = factory.CreatePhysicalObj("TS", 2, 0, diagram, 0);
  ASSERT_NE(space, nullptr);
  // The id is looked up with the same 2 that the object is created with. The check against zero
  // stops the test before an unknown property could make the later empty lists pass for the wrong
  // reason.
  const uint16_t tablespace = repository->GetPhysicalPropId("Tablespace", 2);
  ASSERT_NE(tablespace, 0);
  ASSERT_EQ(table->SetPhysicalProp(tablespace, space, -1), NRVRC_OK);
  CFVUpdate* spaceCreate = Create("space create", space);
  CFVUpdate* set = Put("set tablespace", factory.CreateDoSetPhysicalProp(table, table, tablespace));
  // A referent held by a container of another class than the holder's links nothing.
  CFVTable* third = Table(nullptr, "T3");
  // The object is made in the library, while the tables are made by the fixture helper. The
  // property is set on the table without error, so the missing link comes from the difference in
  // containers and not from a missing value.
  CFVPhysicalObj* elsewhere = factory.CreatePhysicalObj("TS2", 2, 0, library, 0);
  ASSERT_NE(elsewhere, nullptr);
  ASSERT_EQ(third->SetPhysicalProp(tablespace, elsewhere, -1), NRVRC_OK);
  Create("elsewhere create", elsewhere);
  CFVUpdate* across = Put("set across", factory.CreateDoSetPhysicalProp(third, third, tablespace));
  // The holder no longer has the property: nothing to read and nothing linked.
  CFVTable* other = Table(nullptr, "T2");
  // The table never gets the property, so the update names an id for which its holder has no
  // value; the rule must cope with that and leave the update without parents.
  CFVUpdate* gone = Put("set on a table without it", factory.CreateDoSetPhysicalProp(other, other, tablespace));
  LinkAll();
  EXPECT_THAT(Parents(set), ElementsAre("space create"));
  EXPECT_THAT(Parents(gone), IsEmpty());
  EXPECT_THAT(Parents(across), IsEmpty());
  // Checks the same links from the other side: the two other property changes must not appear
  // below this create either.
  EXPECT_THAT(Children(spaceCreate), ElementsAre("set tablespace"));
}

// Columns move, disappear and appear at once. An update that changes a sequence is placed after
// deletes of siblings whose place is not higher than its new one, and after at most one create
// from the other image.
TEST_F(LinkingTest, SequenceRuleLinksEarlierDeletesAndOnlyTheFirstCreateOfTheOtherImage) {
  CFVTable* pre = Table(nullptr, "T");
  CFVTable* post = Table(nullptr, "T");
  pre->SetImage(post);
  struct Col {
    const char* name;
    int sequence;
  };
  // Makes the columns in the order given and returns them by name. The sequence is set afterwards,
  // so creation order and sequence can differ, which the second table uses.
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
  // The walk goes backwards through creation order and ignores the sequence: M at 5 comes before N
  // at 0, and E at 6 comes after both. The links below are expected in this order, so the walks
  // are checked before anything else.
  ASSERT_THAT(Walk(post, NRV_ORDER_RELEASE, columnClass), ElementsAre("M", "N", "E", "C", "A"));
  // Pairing decides what an update means: B and D have no partner and are deleted, N and M have
  // none and are created, while A, C and E are compared by the sequence of their partner.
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
  // C goes to 2, exactly where B stands, so an equal sequence counts as earlier.
  EXPECT_THAT(Parents(moveC), ElementsAre("B delete"));
  // E goes to 6, above D at 4, B at 2 and M at 5, so this is the one move that also gets a create
  // as parent.
  EXPECT_THAT(Parents(moveE), ElementsAre("D delete", "B delete", "M create"));
  EXPECT_THAT(Parents(name), IsEmpty()) << "only a sequence change follows the rule";
}

// The sequence rule read through the sibling index gives the links of the plain walk over every
// sibling, for tables of random shape.
TEST_F(LinkingTest, SequenceLinksThroughTheIndexEqualThoseOfTheWalk) {
  // The seed is fixed and the numbers are reduced with a remainder instead of a distribution, so
  // the rounds are the same with each standard library and a failing round can be repeated.
  std::mt19937 random(33);
  const uint16_t columnClass = CFVRepository::m_nColumnClass;
  auto firstDelete = [](CFVObject* o) -> CFVUpdate* {
    for (CFVUpdate* u = o->GetFirstUpdate(); u != nullptr; u = u->GetNextInObjectUpdateChain())
      if (u->IsDelete()) return u;
    return nullptr;
  };
  // A paired column is measured by its partner's sequence and an unpaired one by its own, which
  // gives the new place of a moved column and the only place of a deleted or created one.
  auto seen = [](CFVObject* o) { return o->GetImage() != nullptr ? o->GetImage() : o; };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // The new script drops the updates of the last round, and the labels go with it because their
    // keys are addresses of those updates. The columns of earlier rounds belong to other tables
    // and are no siblings of the new ones.
    script = std::make_unique<CFVSingleScript>(diagram);
    labels.clear();
    CFVTable* pre = Table(nullptr, "T");
    CFVTable* post = Table(nullptr, "T");
    pre->SetImage(post);
    // There are 1 to 25 columns but only ten sequence values, 0 to 9, so equal sequences are
    // frequent and the case of equality is covered.
    const int count = 1 + static_cast<int>(random() % 25);
    std::vector<std::pair<CFVColumn*, CFVColumn*>> moved;
    std::vector<CFVColumn*> deleted;
    std::vector<CFVColumn*> created;
    for (int i = 0; i < count; ++i) {
      const std::string name = "C" + std::to_string(i);
      CFVColumn* before = Column(pre, nullptr, nullptr, name.c_str());
      before->SetSequence(static_cast<int>(random() % 10));
      // About one column in three gets no partner and is deleted. If this takes them all, the
      // round has no moves and checks nothing.
      if (random() % 3 == 0) {
        deleted.push_back(before);
        continue;
      }
      CFVColumn* after = Column(post, nullptr, nullptr, name.c_str());
      after->SetSequence(static_cast<int>(random() % 10));
      before->SetImage(after);
      moved.emplace_back(before, after);
    }
    // Adds none to three created columns. They are made after the paired ones, so the backward
    // walk meets them first.
    for (int i = static_cast<int>(random() % 4); i > 0; --i) {
      const std::string name = "N" + std::to_string(i);
      CFVColumn* fresh = Column(post, nullptr, nullptr, name.c_str());
      fresh->SetSequence(static_cast<int>(random() % 10));
      created.push_back(fresh);
    }
    for (CFVColumn* c : deleted) Delete(std::string(c->GetName()) + " delete", c);
    for (CFVColumn* c : created) Create(std::string(c->GetName()) + " create", c);
    std::vector<CFVUpdate*> moves;
    for (auto [before, after] : moved)
      moves.push_back(SetProp(std::string(before->GetName()) + " moves", before, "Sequence Number", after));
    LinkAll();
    for (size_t m = 0; m < moves.size(); ++m) {
      CFVObject* object = moved[m].first;
      const int sequence = seen(object)->GetSequence();
      std::vector<std::string> expected;
      // First half of the rule: deletes in the table before the change, each linked when the moved
      // column's new sequence is at least the sibling's. The iterator belongs to the caller, so it
      // is deleted before the pointer is used again.
      CFVIterator* walk = pre->GetIterator(NRV_ORDER_RELEASE);
      for (CFVObject* s = walk->GetFirst(columnClass); s != nullptr; s = walk->GetNext()) {
        CFVUpdate* d = s != object ? firstDelete(s) : nullptr;
        if (d != nullptr && sequence >= seen(s)->GetSequence()) expected.push_back(Label(d));
      }
      delete walk;
      walk = post->GetIterator(NRV_ORDER_RELEASE);
      for (CFVObject* s = walk->GetFirst(columnClass); s != nullptr; s = walk->GetNext()) {
        CFVUpdate* c = s != object ? s->FindCreateDeleteUpdate() : nullptr;
        // A column without a create is passed over and the scan goes on; the first one that has it
        // is compared once and then the loop stops, whether or not it was linked.
        if (c == nullptr) continue;
        if (sequence >= seen(s)->GetSequence()) expected.push_back(Label(c));
        break;
      }
      delete walk;
      EXPECT_EQ(Parents(moves[m]), expected) << Label(moves[m]);
    }
  }
}

// The script's linking pass takes the sibling index afresh: a second pass sees a sequence that
// changed after the first.
TEST_F(LinkingTest, EachLinkingPassReadsTheSiblingsAsTheyAreWhenItStarts) {
  CFVTable* pre = Table(nullptr, "T");
  CFVTable* post = Table(nullptr, "T");
  pre->SetImage(post);
  CFVColumn* a = Column(pre, nullptr, nullptr, "A");
  CFVColumn* b = Column(pre, nullptr, nullptr, "B");
  CFVColumn* aAfter = Column(post, nullptr, nullptr, "A");
  a->SetImage(aAfter);
  a->SetSequence(1);
  // A moves from 1 to 2. The rule compares the partner's 2, and B at 5 is still higher, so the
  // first pass makes no link.
  aAfter->SetSequence(2);
  b->SetSequence(5);
  Delete("B delete", b);
  CFVUpdate* move = SetProp("A moves", a, "Sequence Number", aAfter);
  // The script's own pass is called here instead of LinkAll, because the fresh reading of siblings
  // is what is tested and LinkAll would reset the index itself.
  script->LinkUpdates();
  EXPECT_THAT(Parents(move), IsEmpty()) << "B stood after A's new place";
  // Moves B to 2, level with A's new place. An index kept from the first pass would still hold 5
  // and the second pass would link nothing.
  b->SetSequence(2);
  script->LinkUpdates();
  EXPECT_THAT(Parents(move), ElementsAre("B delete"));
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
  // The delete rule is taken below the type change while the cardinality is not, although both are
  // properties of the same relationship.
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
  // The single key of the parent is copied into the child and carried by the relationship. The
  // copy's rules below look both at the key it came from and at this carrier.
  std::vector<CFVAttribute*> copies = Migrate(relationship);
  ASSERT_EQ(copies.size(), 1u);
  CFVAttribute* copy = copies[0];
  CFVUpdate* keyCreate = Create("key create", key);
  CFVUpdate* relationshipCreate = Create("relationship create", relationship);
  CFVUpdate* copyCreate = Create("copy create", copy);
  CFVUpdate* parentBase = SetProp("key base", key, "Base Attribute");
  CFVUpdate* copyName = SetProp("copy name", copy, "Name");
  CFVUpdate* copyBase = SetProp("copy base", copy, "Base Attribute");
  // This rename stands last in the list and is still found by the copy's rename, since the rules
  // search the chains and not the part of the list already passed.
  SetProp("key name", key, "Name");
  LinkAll();
  (void)keyCreate;
  (void)relationshipCreate;
  (void)parentBase;
  // The parent attribute's create, the carrier's create (same kind), then the entity's.
  EXPECT_THAT(Parents(copyCreate), ElementsAre("key create", "relationship create"));
  // A rename follows the parent attribute's base change and its own rename.
  EXPECT_THAT(Parents(copyName), ElementsAre("copy create", "key base", "key name"));
  // The copy's own rename comes before its base change, so between these two the order is fixed
  // one way. The key's rename is not among the parents here.
  EXPECT_THAT(Parents(copyBase), ElementsAre("copy create", "copy name", "key base"));
}

TEST_F(LinkingTest, IndexMemberComesBeforeItsIndexAndAfterItsColumnAndKeyChange) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* attribute = Attribute(entity, "A", true);
  CFVTable* table = Table(entity, "T");
  CFVColumn* column = Column(table, attribute);
  CFVIndex* index = Index(table, "PK", "Primary Key");
  CFVIndexMember* member = Member(index, column, 1);
  // The attribute is already a key and is its own target, so this change counts as making it a
  // key, which is the kind a member's create has to follow.
  CFVUpdate* key = SetProp("key on", attribute, "Is Primary Key");
  CFVUpdate* columnCreate = Create("column create", column);
  CFVUpdate* indexCreate = Create("index create", index);
  CFVUpdate* memberCreate = Create("member create", member);
  LinkAll();
  (void)columnCreate;
  // The index's create is absent although the index is the member's container: here the container
  // waits for its member.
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
  // The length follows both the type and the parent domain, although the type already follows the
  // parent: the direct link is made even where a longer path exists.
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
  // The kept table has no create, so its trigger is placed by the change to the table's trigger
  // list, whose property id was looked up above.
  Put("trigger list", factory.CreateDoSetPhysicalProp(kept, kept, list));
  CFVUpdate* firstCreate = Create("first trigger create", first);
  CFVUpdate* secondCreate = Create("second trigger create", second);
  Delete("rule delete", rule);
  CFVUpdate* valueDelete = Delete("value delete", value);
  LinkAll();
  EXPECT_THAT(Parents(firstCreate), ElementsAre("table create"));
  EXPECT_THAT(Parents(secondCreate), ElementsAre("trigger list"));
  // The rule's delete is the parent of the value's delete, so owner before member holds for
  // deletes here as it does for the creates above.
  EXPECT_THAT(Parents(valueDelete), ElementsAre("rule delete"));
}

TEST_F(LinkingTest, FeatureAndMemberUpdatesFollowStoredDisplaysDecorationsAndProfiles) {
  CFVEntity* entity = Entity("E");
  CFVSubjectArea* area = factory.CreateSubjectArea("S", diagram, 0);
  ASSERT_NE(area, nullptr);
  CFVStoredDisplay* display = factory.CreateStoredDisplay("V", area, 0);
  ASSERT_NE(display, nullptr);
  const uint16_t font = repository->GetFeatureId("Font");
  ASSERT_NE(font, 0);
  // The entity shows a font by the decoration's name.
  CFVFont* decoration = factory.CreateFVFont("Bold", 10, nullptr);
  ASSERT_NE(decoration, nullptr);
  // The feature below refers to the decoration by the name "Bold" and not by a pointer, so the
  // decoration is added to the diagram that holds the entity.
  ASSERT_GE(diagram->AddDecor(decoration), 0);
  ASSERT_GE(entity->SetFeature(font, 0, nullptr, "Bold", 0), 0);
  CFVUpdate* displayCreate = Create("display create", display);
  CFVUpdate* decorationCreate = Create("decoration create", decoration);
  CFVUpdate* fontSet = Put("font", factory.CreateDoSetFeature(entity, entity, font, 0, nullptr));
  // This differs from the font change before it only in its last argument: the stored display in
  // place of null. That adds two parents, the display's create and the entity's entry into the
  // subject area that contains the display.
  CFVUpdate* shown = Put("shown in view", factory.CreateDoSetFeature(entity, entity, font, 0, display));
  CFVUpdate* add = Put("add to area", factory.CreateDoAddMember(area, entity));
  CFVEntity* user = Entity("U");
  CFVEntity* profile = Entity("P");
  Create("user create", user);
  Create("profile create", profile);
  CFVUpdate* assign =
      Put("assignment", factory.CreateDoSetProfileAssign(diagram, diagram, user->GetHandle(), profile->GetHandle()));
  LinkAll();
  (void)displayCreate;
  (void)decorationCreate;
  EXPECT_THAT(Parents(fontSet), ElementsAre("decoration create"));
  EXPECT_THAT(Parents(shown), UnorderedElementsAre("display create", "decoration create", "add to area"));
  EXPECT_THAT(Children(add), ElementsAre("shown in view"));
  EXPECT_THAT(Parents(assign), ElementsAre("user create", "profile create"));
}

TEST_F(LinkingTest, SubtypeRelationshipsOfOneDiscriminatorChangeTogether) {
  CFVEntity* super = Entity("SUPER");
  CFVAttribute* kind = Attribute(super, "KIND");
  CFVEntity* a = Entity("A");
  CFVEntity* b = Entity("B");
  CFVEntity* c = Entity("C");
  CFVSubtypeRelationship* first = Subtype(super, a);
  CFVSubtypeRelationship* second = Subtype(super, b);
  CFVSubtypeRelationship* apart = Subtype(super, c);  // no discriminator
  for (CFVSubtypeRelationship* r : {first, second}) {
    r->SetDiscriminatorName("KIND");
    // The name alone is text; this call resolves it to the supertype's attribute, and 1 reports
    // success. Without it the two relationships would not share an attribute to be linked by.
    ASSERT_EQ(r->SetDiscriminator(), 1);
  }
  Create("kind create", kind);
  CFVUpdate* firstCreate = Create("first create", first);
  CFVUpdate* firstSet = SetProp("first discriminator", first, "Discriminator");
  CFVUpdate* secondSet = SetProp("second discriminator", second, "Discriminator");
  CFVUpdate* apartSet = SetProp("apart discriminator", apart, "Discriminator");
  LinkAll();
  EXPECT_THAT(Parents(firstCreate), ElementsAre("kind create"));
  // Both orders are tried; the pair already linked one way is not linked back. The create
  // gathered its own discriminator change first.
  EXPECT_THAT(Parents(firstSet), ElementsAre("first create", "second discriminator", "kind create"));
  EXPECT_THAT(Parents(secondSet), ElementsAre("kind create"));
  // The third relationship has the same supertype but no discriminator, so a shared supertype is
  // not enough to link it to the others.
  EXPECT_THAT(Parents(apartSet), IsEmpty());
}

TEST_F(LinkingTest, RelationshipFeaturesFollowTheirEndsAndAManyToManyFollowsItsAssociation) {
  const uint16_t assocId = 62;
  const RTM_HANDLE physical = repository->GetPhysicalPropertyTable();
  const RTM_ROW row = RtmAddRow(physical);
  // Writes one cell of the new row, finding the column by its name so that the test does not
  // depend on column positions.
  auto set = [&](const char* column, RTM_VAL value) { RtmSetValue(physical, row, RtmGetColumnIndex(physical, column), value); };
  set("Physical_Property_Id", RTM_VAL(int64_t{assocId}));
  set("Physical_Property_Name", RTM_VAL("Many To Many Assoc"));
  set("System_Id", RTM_VAL(int64_t{0}));
  set("Is_Number", RTM_VAL(int64_t{0}));
  set("Is_String", RTM_VAL(int64_t{0}));
  set("Is_Object", RTM_VAL(int64_t{1}));
  set("Value_Object_Class_Id", RTM_VAL(int64_t{CFVRepository::m_nEntityClass}));
  // The extended table is handed back to the repository so that it takes up the new property.
  // Until then the id 62 used below would not be known as a property whose value is an entity.
  ASSERT_EQ(repository->AdoptSystemTable("Physical Property List", physical), NRVRC_OK);
  ASSERT_NE(CFVRepository::m_nManyManyRelType, 0);

  CFVEntity* parent = Entity("P");
  CFVEntity* child = Entity("C");
  CFVEntity* assoc = Entity("PC");
  CFVRelationship* relationship = Dependency(parent, child, false);
  relationship->SetType(CFVRepository::m_nManyManyRelType);
  ASSERT_EQ(relationship->SetPhysicalProp(assocId, assoc, -1), NRVRC_OK);
  const uint16_t color = repository->GetFeatureId("Color1");
  CFVUpdate* childColor = Put("child color", factory.CreateDoSetFeature(child, child, color, 0, nullptr));
  CFVUpdate* parentColor = Put("parent color", factory.CreateDoSetFeature(parent, parent, color, 0, nullptr));
  CFVUpdate* childName = SetProp("child name", child, "Name");
  CFVUpdate* color1 = Put("relationship color", factory.CreateDoSetFeature(relationship, relationship, color, 0, nullptr));
  CFVUpdate* assocCreate = Create("assoc create", assoc);
  CFVUpdate* create = Create("relationship create", relationship);
  CFVUpdate* setAssoc = Put("set assoc", factory.CreateDoSetPhysicalProp(relationship, relationship, assocId));
  LinkAll();
  (void)childColor;
  (void)parentColor;
  (void)childName;
  (void)assocCreate;
  // The create's rule ran first and gathered the colour change; then the ends' colours.
  EXPECT_THAT(Parents(color1), ElementsAre("relationship create", "child color", "parent color"));
  // The relationship's create and its association change come before the association's create.
  EXPECT_THAT(Parents(assocCreate), ElementsAre("relationship create", "set assoc"));
  EXPECT_THAT(Parents(setAssoc), ElementsAre("relationship create"));
  (void)create;
}

TEST_F(LinkingTest, AttributeFollowsItsNewCarrierItsCarriersTypeAndItsSuccessor) {
  // Before: C holds K on its own. After: K migrates into C through a new relationship.
  CFVEntity* childBefore = Entity("C");
  CFVAttribute* copy = Attribute(childBefore, "K");
  CFVDiagram* other = factory.CreateDiagram("D2", library, 0);
  CFVEntity* parentAfter = factory.CreateEntity("P", other, 0);
  CFVAttribute* keyAfter = Attribute(parentAfter, "K", true);
  CFVEntity* childAfter = factory.CreateEntity("C", other, 0);
  CFVRelationship* relationship = Dependency(parentAfter, childAfter, true);
  std::vector<CFVAttribute*> copies = Migrate(relationship);
  ASSERT_EQ(copies.size(), 1u);
  CFVAttribute* copyAfter = copies[0];
  CFVAttribute* nextAfter = Attribute(childAfter, "N");
  // The successor change below takes its target from this order. N must be made after the
  // migration, or the copy would not have it as its next attribute.
  ASSERT_EQ(copyAfter->GetNextLogical(), nextAfter);
  copy->SetImage(copyAfter);
  Create("relationship create", relationship);
  Create("key create", keyAfter);
  Create("next create", nextAfter);
  // Four changes on the old attribute take their new values from the migrated copy in the second
  // diagram, so the rules must look for the carrier and the parent key there and not in the first
  // diagram.
  CFVUpdate* carrier = SetProp("carrier", copy, "Carrier Rel", copyAfter);
  CFVUpdate* base = SetProp("base", copy, "Base Attribute", copyAfter);
  CFVUpdate* oldKey = SetProp("key flag", copy, "Is Primary Key", copyAfter);
  CFVUpdate* successor = SetProp("successor", copy, "Successor", copyAfter);
  // On the carried attribute: a key flag follows its carrier's type change.
  CFVUpdate* type = SetProp("type", relationship, "Type");
  CFVUpdate* carriedKey = SetProp("carried key flag", copyAfter, "Is Primary Key");
  LinkAll();
  (void)oldKey;
  (void)type;
  EXPECT_THAT(Parents(carrier), ElementsAre("relationship create", "key create"));
  // The base change waits for the carrier change and not directly for the key's create, which is
  // already above the carrier.
  EXPECT_THAT(Parents(base), ElementsAre("carrier"));
  // The target's successor's create, then the key flag change.
  EXPECT_THAT(Parents(successor), ElementsAre("next create", "key flag"));
  EXPECT_THAT(Parents(carriedKey), ElementsAre("type"));
}

TEST_F(LinkingTest, ANewColumnFollowsTheDeleteOfTheColumnItsTwinReplaces) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* attribute = Attribute(entity, "A", false, 5);
  CFVAttribute* kept = Attribute(entity, "B", false, 6);
  CFVTable* before = Table(nullptr, "T");
  CFVColumn* old = Column(before, attribute, nullptr, "OLD");
  CFVColumn* other = Column(before, kept, nullptr, "OTHER");
  CFVDiagram* next = factory.CreateDiagram("D2", library, 0);
  CFVEntity* entityAfter = factory.CreateEntity("E", next, 0);
  // The attribute in the second diagram has the same name and the same number 5 as the first one
  // and is not paired with it. The columns are called OLD and NEW, so a match on column names
  // would not find them.
  CFVAttribute* attributeAfter = Attribute(entityAfter, "A", false, 5);
  CFVTable* after = factory.CreateTable("T", next, 0, CFVRepository::m_nTableClass);
  before->SetImage(after);
  CFVColumn* fresh = Column(after, attributeAfter, nullptr, "NEW");
  Delete("old delete", old);
  Delete("other delete", other);
  CFVUpdate* create = Create("new create", fresh);
  LinkAll();
  // The delete of OTHER is not linked, because its twin is B with number 6: being deleted from the
  // paired table is not enough.
  EXPECT_THAT(Parents(create), ElementsAre("old delete"));
}

TEST_F(LinkingTest, AMemberOfAKeyIndexLinksTheIndexBelowTheKeyGroupAndTheGroupsMemberships) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* attribute = Attribute(entity, "A");
  CFVAttGroup* group = factory.CreateAttGroup("AK", entity, "Alternate Key");
  ASSERT_NE(group, nullptr);
  CFVTable* table = Table(entity, "T");
  CFVColumn* column = Column(table, attribute);
  CFVIndex* index = Index(table, "AK", "Alternate Key");
  // Makes the key group and the index twins. Through this link the index member can find the group
  // and the change that adds the attribute to it.
  group->SetTwin(index);
  CFVIndexMember* member = Member(index, column, 1);
  CFVUpdate* groupCreate = Create("group create", group);
  CFVUpdate* indexCreate = Create("index create", index);
  CFVUpdate* add = Put("add to group", factory.CreateDoAddMember(group, attribute));
  CFVUpdate* memberCreate = Create("member create", member);
  LinkAll();
  (void)indexCreate;
  EXPECT_THAT(Parents(groupCreate), ElementsAre("index create"));
  EXPECT_THAT(Children(memberCreate), ElementsAre("index create", "add to group"));
  // Read together, the links give one order: member, index, group, then the addition to the group.
  // The addition also hangs directly below the member's create.
  EXPECT_THAT(Parents(add), ElementsAre("group create", "member create"));
}

TEST_F(LinkingTest, ALocalDomainFollowsItsColumnOrItsAttribute) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* withColumn = Attribute(entity, "A");
  CFVAttribute* alone = Attribute(entity, "B");
  CFVTable* table = Table(entity, "T");
  CFVColumn* column = Column(table, withColumn);
  CFVDomain* first = Domain("A", diagram);
  CFVDomain* second = Domain("B", diagram);
  for (auto [domain, owner] : {std::pair{first, withColumn}, std::pair{second, alone}}) {
    // The type and the owner are both set, so that the domain counts as local and its rule can go
    // from the owner to the change that introduces it.
    domain->SetDomainType(CFVDomain::kLocal);
    domain->SetLocalTo(owner);
  }
  CFVUpdate* columnDomain = SetProp("column domain", column, "Domain");
  Create("alone create", alone);
  CFVUpdate* firstCreate = Create("first domain create", first);
  CFVUpdate* secondCreate = Create("second domain create", second);
  LinkAll();
  (void)columnDomain;
  // The first domain belongs to an attribute with a column, and the parent found is the change on
  // that column. The second attribute has no column, so the rule ends at the attribute's own
  // create.
  EXPECT_THAT(Parents(firstCreate), ElementsAre("column domain"));
  EXPECT_THAT(Parents(secondCreate), ElementsAre("alone create"));
}

TEST_F(LinkingTest, AKeyMemberFollowsTheKeyFlagThatMakesOrUnmakesIt) {
  struct Case {
    bool key;      // the flag's target is a key
    // A link needs the two flags to agree: becoming a key goes with creating the member, ceasing
    // to be one goes with deleting it. In the mixed cases the key flag has nothing to do with the
    // member's update.
    bool create;   // the member is created (else deleted)
    bool linked;
  } cases[] = {{true, true, true}, {false, false, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key ? "key" : "no key") + (c.create ? ", create" : ", delete"));
    // Each case starts with an empty script, so the key flag of the case before cannot become a
    // parent.
    script = std::make_unique<CFVSingleScript>(diagram);
    CFVEntity* entity = Entity("E");
    CFVAttribute* attribute = Attribute(entity, "A", c.key);
    CFVTable* table = Table(entity, "T");
    CFVColumn* column = Column(table, attribute);
    CFVIndexMember* member = Member(Index(table, "PK", "Primary Key"), column, 1);
    SetProp("key flag", attribute, "Is Primary Key");
    CFVUpdate* update = c.create ? Create("member", member) : Delete("member", member);
    LinkAll();
    // The expected list is compared whole, so an unlinked case must have no parents and a linked
    // one must have the key flag alone.
    EXPECT_EQ(Parents(update), c.linked ? std::vector<std::string>{"key flag"} : std::vector<std::string>{});
  }
}

TEST_F(LinkingTest, AMigratedAttributesLocalDomainFollowsItsParentsDomainAndItsCarriersNulls) {
  CFVEntity* parentEntity = Entity("P");
  CFVAttribute* key = Attribute(parentEntity, "K", true);
  CFVEntity* childEntity = Entity("C");
  CFVRelationship* relationship = Dependency(parentEntity, childEntity, false);
  std::vector<CFVAttribute*> copies = Migrate(relationship);
  ASSERT_EQ(copies.size(), 1u);
  CFVDomain* parentDomain = Domain("PD", diagram);
  CFVDomain* childDomain = Domain("CD", diagram);
  for (auto [domain, owner] : {std::pair{parentDomain, key}, std::pair{childDomain, copies[0]}}) {
    domain->SetDomainType(CFVDomain::kLocal);
    domain->SetLocalTo(owner);
  }
  // An attribute's domain is its column's.
  Column(Table(parentEntity, "PT"), key, parentDomain);
  // Confirms that the domain given to the column is read back through the attribute, which is how
  // the child's rule gets from the migrated copy to the domain of its parent key.
  ASSERT_EQ(key->GetDomain(), parentDomain);
  SetProp("parent length", parentDomain, "Data Length");
  SetProp("carrier nulls", relationship, "Nulls Allowed");
  CFVUpdate* length = SetProp("child length", childDomain, "Data Length");
  CFVUpdate* nulls = SetProp("child nulls", childDomain, "Nulls Allowed");
  CFVUpdate* other = SetProp("child precision", childDomain, "Precision");
  LinkAll();
  EXPECT_THAT(Parents(length), ElementsAre("parent length"));
  // The parent's domain changes only its length, so the null setting gets its parent from the
  // relationship that carries the attribute.
  EXPECT_THAT(Parents(nulls), ElementsAre("carrier nulls"));
  EXPECT_THAT(Parents(other), IsEmpty()) << "the parent's domain changed no precision";
}

TEST_F(LinkingTest, CreateOrdersFollowDomainsAndColumns) {
  // A chain of domains: 509 at the root, one more each level down.
  std::vector<CFVDomain*> chain{Domain("D0")};
  for (int i = 1; i <= 11; ++i) {
    CFVDomain* d = Domain(("D" + std::to_string(i)).c_str());
    // Each domain is put below the last one, so D1 has order 510 and D11 has 509 + 11 = 520. The
    // length of the chain gives a domain deep enough to push its column and member upwards.
    ASSERT_EQ(d->SetParent(chain.back()), NRVRC_OK);
    chain.push_back(d);
  }
  CFVTable* table = Table(nullptr, "T");
  CFVColumn* ofChild = Column(table, nullptr, chain[1], "C1");
  CFVColumn* ofDeep = Column(table, nullptr, chain[11], "C11");
  CFVColumn* plain = Column(table, nullptr, chain[0], "C0");
  CFVIndex* index = Index(table, "I", "Inversion");
  struct Case {
    const char* what;
    CFVObject* object;
    uint16_t order;
  } cases[] = {{"root domain", chain[0], 509},
               {"its child", chain[1], 510},
               {"a column of the child", ofChild, 511},
               {"the domain at 520", chain[11], 520},
               {"its column", ofDeep, 521},
               {"that column's member", Member(index, ofDeep, 1), 522},
               {"a member of a column at 511", Member(index, plain, 2), 513}};
  // For the deep domain each step adds one: 520, then 521 for the column and 522 for the member.
  // The last case gives 513 for a column its label puts at 511, so the member of a shallow column
  // does not follow the same step of one.
  for (const Case& c : cases) EXPECT_EQ(c.object->GetCreateOrder(), c.order) << c.what;
}

TEST_F(LinkingTest, OnlyTheDiagramsDbmsChangeIsUnmergeable) {
  CFVEntity* entity = Entity("E");
  struct Case {
    CFVObject* object;
    const char* property;
    int unmergeable;
  } cases[] = {{diagram, "DBMS", 1}, {diagram, "Name", 0}, {diagram, "dbms", 0}, {entity, "DBMS", 0}};
  // The test needs both the diagram as object and the exact property name: "dbms" in lower case
  // fails on the name and the entity fails on the object.
  for (const Case& c : cases) {
    CFVUpdate* update = SetProp(c.property, c.object, c.property);
    EXPECT_EQ(c.object->UpdateIsUnmergeable(update), c.unmergeable) << c.object->GetName() << " " << c.property;
  }
  // A create carries no property change, so the diagram has nothing to match and answers 0.
  EXPECT_EQ(diagram->UpdateIsUnmergeable(Create("create", entity)), 0);
}

}  // namespace
}  // namespace model_test
