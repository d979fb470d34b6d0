// Attribute groups: membership on both sides, the entity's group operations, identity and
// modification, create order, omission, script names, the member walk and the transformation
// into another image's group.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "zovev/att_group.h"
#include "zovev/client_object.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr const char* kPrimaryKey = "Primary Key";
constexpr const char* kAlternateKey = "Alternate Key";
constexpr const char* kInversionEntry = "Inversion Entry";

// A host item that shows a relationship with a host relationship id.
class RelItem : public CFVClientObject {
 public:
  explicit RelItem(int32_t id) : m_nId(id) {}
  int32_t GetNrvRelId() override { return m_nId; }

 private:
  int32_t m_nId;
};

class AttGroupTest : public ModelFixture {
 protected:
  CFVAttGroup* Group(CFVEntity* entity, const char* name, const char* type = kPrimaryKey,
                     const std::vector<CFVAttribute*>& members = {}) {
    CFVAttGroup* group = factory.CreateAttGroup(name, entity, type);
    for (CFVAttribute* member : members) group->Enroll(member);
    return group;
  }
  static std::vector<CFVAttGroup*> GroupsOf(CFVAttribute* attribute) { return attribute->AttGroupArray(); }
  static std::vector<std::string> MemberNames(CFVAttGroup* group) {
    std::vector<std::string> names;
    for (CFVAttribute* member : group->GetMembers()) names.push_back(member->GetName());
    return names;
  }
};

TEST_F(AttGroupTest, MembershipStandsOnBothSidesAndLeavesNoLinkBehind) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* a = Attribute(entity, "A");
  CFVAttribute* b = Attribute(entity, "B");
  CFVAttribute* c = Attribute(entity, "C");
  CFVAttribute* outsider = Attribute(entity, "X");
  CFVAttGroup* kept = Group(entity, "AK1", kAlternateKey, {a});

  // Enrolled twice, a member is one member on each side; removing a non-member changes nothing.
  CFVAttGroup* group = Group(entity, "PK_E", kPrimaryKey, {a, b, a, c});
  EXPECT_THAT(MemberNames(group), ElementsAre("A", "B", "C"));
  EXPECT_THAT(GroupsOf(a), ElementsAre(kept, group));
  group->Remove(outsider);
  group->Remove(nullptr);
  EXPECT_THAT(MemberNames(group), ElementsAre("A", "B", "C"));
  EXPECT_THAT(GroupsOf(outsider), IsEmpty());

  // Removal moves the later members up and takes the group off the attribute only.
  group->Remove(b);
  EXPECT_THAT(MemberNames(group), ElementsAre("A", "C"));
  EXPECT_THAT(GroupsOf(b), IsEmpty());
  group->Enroll(b);
  EXPECT_THAT(MemberNames(group), ElementsAre("A", "C", "B"));

  // A cleared member leaves every group it was in.
  a->Clear();
  EXPECT_THAT(GroupsOf(a), IsEmpty());
  EXPECT_THAT(MemberNames(group), ElementsAre("C", "B"));
  EXPECT_THAT(MemberNames(kept), IsEmpty());

  // A group destroyed with three members leaves none of them linked to it, nor its size counted.
  const uint32_t memory = CFVObject::m_nObjectMemory;
  Group(entity, "AK2", kAlternateKey, {b})->Drop();
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory);
  EXPECT_THAT(GroupsOf(b), ElementsAre(group));
  group->Enroll(outsider);
  ASSERT_EQ(group->GetSize(), 3);
  group->Drop();
  for (CFVAttribute* member : {b, c, outsider}) EXPECT_THAT(GroupsOf(member), IsEmpty()) << member->GetName();
  EXPECT_EQ(entity->FindAttGroup(nullptr, kPrimaryKey), nullptr);
}

TEST_F(AttGroupTest, TheEntityFindsMakesAndNumbersItsGroups) {
  CFVEntity* entity = Entity("E");
  CFVEntity* other = Entity("OTHER");
  Group(other, "PK_OTHER");
  CFVAttGroup* ak1 = Group(entity, "AK1", kAlternateKey);
  CFVAttGroup* ak2 = Group(entity, "AK2", kAlternateKey);
  Group(entity, "IE1", kInversionEntry);
  CFVAttGroup* pk = Group(entity, "PK_E");
  CFVAttGroup* untyped = Group(entity, "ODD", "No Such Type");
  EXPECT_EQ(untyped->GetType(), 0);

  // Chains are newest first: without a name the newest group of the type answers.
  EXPECT_EQ(entity->FindAttGroup(nullptr, kPrimaryKey), pk);
  EXPECT_EQ(entity->FindAttGroup(nullptr, kAlternateKey), ak2);
  EXPECT_EQ(entity->FindAttGroup("AK1", kAlternateKey), ak1);
  EXPECT_EQ(entity->FindAttGroup("ak1", kAlternateKey), nullptr);  // names compare exactly
  EXPECT_EQ(entity->FindAttGroup("AK1", kPrimaryKey), nullptr);
  EXPECT_EQ(entity->FindAttGroup(nullptr, "Foreign Key"), nullptr);
  // A type the list does not hold finds only the groups of type 0.
  EXPECT_EQ(entity->FindAttGroup(nullptr, "Another Odd Type"), untyped);

  EXPECT_EQ(entity->FindNextAttGroupId(kAlternateKey), 3);
  EXPECT_EQ(entity->FindNextAttGroupId(kInversionEntry), 2);
  EXPECT_EQ(entity->FindNextAttGroupId("Foreign Key"), 1);

  // GetAttGroup answers the group it finds, else makes one of that name and type in the entity.
  EXPECT_EQ(entity->GetAttGroup("AK2", kAlternateKey), ak2);
  CFVAttGroup* made = entity->GetAttGroup("AK3", kAlternateKey);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, ak1);
  EXPECT_NE(made, ak2);
  EXPECT_STREQ(made->GetName(), "AK3");
  EXPECT_EQ(made->GetType(), repository->GetAttGroupTypeId(kAlternateKey));
  EXPECT_EQ(made->GetEntity(), entity);
  EXPECT_EQ(entity->FindAttGroup("AK3", kAlternateKey), made);
  EXPECT_EQ(entity->FindNextAttGroupId(kAlternateKey), 4);
}

TEST_F(AttGroupTest, InversionEntryNamesAreValidOnlyForARelationshipOfTheirHostId) {
  CFVEntity* entity = Entity("E");
  CFVEntity* parent = Entity("P");
  CFVRelationship* shown = Relationship(parent, entity, false);
  CFVRelationship* unshown = Relationship(parent, entity, false);
  ASSERT_NE(unshown, nullptr);
  RelItem item(12);
  shown->SetClientObject(&item);
  struct Case {
    const char* name;
    int valid;
  };
  const Case cases[] = {
      {"IF12", 1},
      {"if12", 1},
      {"iF 12", 1},   // blanks before the number
      {"IF+12x", 1},  // a sign, and reading stops at the first non-digit
      {"IF13", 0},
      {"IF", 0},      // no digits reads as 0, which no relationship answers
      {"IF0", 0},     // the relationship without a host item does not count as 0
      {"IF99999999999", 0},
      {"IF4294967308", 0},  // 2^32 + 12: too large, not 12 wrapped around
      {"IF-4294967284", 0},
      {"AK1", 1},
      {"I", 1},
      {"", 1},
      {nullptr, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(entity->AttGrpIsValid(c.name), c.valid) << (c.name != nullptr ? c.name : "(null)");
  // Only the entity's own relationships count.
  EXPECT_EQ(parent->AttGrpIsValid("IF12"), 0);
  shown->SetClientObject(nullptr);
  EXPECT_EQ(entity->AttGrpIsValid("IF12"), 0);
}

TEST_F(AttGroupTest, IdentityRestsOnTypeAndExactNameAndModificationIgnoresMemberOrder) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVEntity* mine = Entity("E");
  CFVEntity* theirs = Entity("E", 0, edited);
  CFVEntity* elsewhere = Entity("F", 0, edited);
  std::vector<CFVAttribute*> a, b;
  for (const char* name : {"A", "B", "C"}) {
    a.push_back(Attribute(mine, name));
    b.push_back(Attribute(theirs, name));
  }
  struct Case {
    const char* what;
    const char* name;
    const char* type;
    uint32_t id;
    CFVEntity* otherEntity;
    uint32_t otherId;
    const char* otherName;
    const char* otherType;
    NRVCOMP identity;
  };
  const Case cases[] = {
      {"same id, another name", "AK1", kAlternateKey, 7, theirs, 7, "AK2", kAlternateKey, NRVCOMP_DIFFERENT},
      {"same id, another type", "AK1", kAlternateKey, 7, theirs, 7, "AK1", kInversionEntry, NRVCOMP_DIFFERENT},
      {"same id, name and type", "AK1", kAlternateKey, 7, theirs, 7, "AK1", kAlternateKey, NRVCOMP_IDENTICAL},
      {"other ids", "AK1", kAlternateKey, 7, theirs, 8, "AK1", kAlternateKey, NRVCOMP_DIFFERENT},
      {"no ids, entities of one identity", "AK1", kAlternateKey, 0, theirs, 0, "AK1", kAlternateKey, NRVCOMP_IDENTICAL},
      {"no ids, name in another case", "AK1", kAlternateKey, 0, theirs, 0, "ak1", kAlternateKey, NRVCOMP_DIFFERENT},
      {"no ids, another entity", "AK1", kAlternateKey, 0, elsewhere, 0, "AK1", kAlternateKey, NRVCOMP_DIFFERENT},
  };
  for (const Case& c : cases) {
    CFVAttGroup* left = factory.CreateAttGroup(c.name, mine, c.type);
    left->SetId(c.id);
    CFVAttGroup* right = factory.CreateAttGroup(c.otherName, c.otherEntity, c.otherType);
    right->SetId(c.otherId);
    EXPECT_EQ(left->CompareIdentity(right), c.identity) << c.what;
    EXPECT_EQ(right->CompareIdentity(left), c.identity) << c.what;
    left->Drop();
    right->Drop();
  }

  // Modification: the same members by identity in any order is the base result only.
  CFVAttGroup* left = Group(mine, "AK1", kAlternateKey, {a[0], a[1], a[2]});
  struct Change {
    const char* what;
    const char* name;
    std::vector<CFVAttribute*> members;
    int modified;
  };
  const Change changes[] = {
      {"same members, same order", "AK1", {b[0], b[1], b[2]}, 0},
      {"same members, another order", "AK1", {b[2], b[0], b[1]}, 0},
      {"a member fewer", "AK1", {b[0], b[1]}, 1},
      {"another member", "AK1", {b[0], b[1], b[1]}, 1},  // enrolled once: a member fewer
      {"another name", "AK9", {b[0], b[1], b[2]}, 1},
  };
  for (const Change& c : changes) {
    CFVAttGroup* right = Group(theirs, c.name, kAlternateKey, c.members);
    EXPECT_EQ(left->IsModified(right), c.modified) << c.what;
    right->Drop();
  }
  // Same count, but one member has no counterpart of its identity.
  CFVAttribute* d = Attribute(theirs, "D");
  CFVAttGroup* right = Group(theirs, "AK1", kAlternateKey, {b[1], d, b[0]});
  EXPECT_EQ(left->IsModified(right), 1);
  EXPECT_EQ(left->Compare(right, 1), NRVCOMP_MODIFIED);
  right->Remove(d);
  right->Enroll(b[2]);
  EXPECT_EQ(left->Compare(right, 1), NRVCOMP_IDENTICAL);
}

TEST_F(AttGroupTest, GroupsMatchByTheIndexAsByTheWalk) {
  // Groups are matched by stored id or parent-id link, else by type and exact name.
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVEntity* stored = Entity("E");
  CFVEntity* editedEntity = Entity("E", 0, edited);
  struct Item {
    const char* name;
    const char* type;
    uint32_t id, parent;
  };
  const Item storedItems[] = {{"PK_E", kPrimaryKey, 5, 0},
                              {"AK1", kAlternateKey, 0, 0},
                              {"IE1", kInversionEntry, 0, 0},
                              {"AK2", kAlternateKey, 7, 0}};
  const Item editedItems[] = {{"PK_E", kPrimaryKey, 5, 0},    {"ak1", kAlternateKey, 0, 0},
                              {"IE1", kAlternateKey, 0, 0},   {"AK1", kAlternateKey, 0, 0},
                              {"AK2", kAlternateKey, 0, 7},   {"RENAMED", kPrimaryKey, 5, 0}};
  std::vector<CFVAttGroup*> images;
  for (const Item& item : storedItems) {
    images.push_back(Group(stored, item.name, item.type));
    images.back()->SetId(item.id);
  }
  std::vector<CFVAttGroup*> seekers;
  for (const Item& item : editedItems) {
    seekers.push_back(Group(editedEntity, item.name, item.type));
    seekers.back()->SetId(item.id);
    seekers.back()->SetParentId(item.parent);
  }
  auto expectMatches = [&](const char* when, std::vector<CFVObject*> expected) {
    for (size_t k = 0; k < seekers.size(); ++k) {
      for (CFVObject* context : {static_cast<CFVObject*>(stored), static_cast<CFVObject*>(nullptr)})
        EXPECT_EQ(seekers[k]->FindMatch(context), seekers[k]->FindMatchByWalk(context)) << when << ": " << k;
      EXPECT_EQ(seekers[k]->FindMatch(stored), expected[k]) << when << ": " << k;
    }
  };
  expectMatches("first search", {images[0], nullptr, nullptr, images[1], images[3], nullptr});
  // Renames under built indexes are seen by the next search.
  images[1]->SetName("ak1");
  images[0]->SetName("RENAMED");
  expectMatches("after renames", {nullptr, images[1], nullptr, nullptr, images[3], images[0]});
}

TEST_F(AttGroupTest, CreateOrderOmissionRowsAndScriptNames) {
  CFVEntity* entity = Entity("ORDER");
  std::vector<CFVAttribute*> attributes;
  for (const char* name : {"A5", "A6", "A7", "A8", "A9"}) attributes.push_back(Attribute(entity, name));
  ASSERT_EQ(attributes[0]->GetCreateOrder(), 5);
  ASSERT_EQ(attributes[4]->GetCreateOrder(), 9);

  // Created after all its members, and never before 6.
  CFVAttGroup* empty = Group(entity, "EMPTY", kAlternateKey);
  CFVAttGroup* group = Group(entity, "PK_ORDER", kPrimaryKey, {attributes[0], attributes[4], attributes[2]});
  EXPECT_EQ(empty->GetCreateOrder(), 6);
  EXPECT_EQ(group->GetCreateOrder(), 10);

  // Rows of a bulk save: two plus the members.
  group->Enroll(attributes[1]);
  EXPECT_EQ(group->GetRows(), 6);
  EXPECT_EQ(empty->GetRows(), 2);

  // Members by index; outside the array, null.
  EXPECT_EQ(group->GetAt(0), attributes[0]);
  EXPECT_EQ(group->GetAt(3), attributes[1]);
  for (uint32_t index : {4u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(group->GetAt(index), nullptr) << index;
  EXPECT_EQ(empty->GetAt(0), nullptr);
  EXPECT_EQ(group->GetMember(-1), nullptr);

  // Omitted with its entity, or when every member is (a group without members too).
  EXPECT_EQ(empty->IsOmitted(), 1);
  EXPECT_EQ(group->IsOmitted(), 0);
  CFVEntity* hidden = Entity("HIDDEN");
  Attribute(hidden, "H", true);
  CFVRelationship* carrier = Relationship(hidden, entity, false);
  std::vector<CFVAttribute*> carried = Migrate(carrier);
  ASSERT_EQ(carried.size(), 1u);
  hidden->SetFlag(CFVEntity::kOmitted, 1);
  ASSERT_EQ(carried[0]->IsOmitted(), 1);
  CFVAttGroup* foreign = Group(entity, "FK", "Foreign Key", {carried[0]});
  EXPECT_EQ(foreign->IsOmitted(), 1);
  foreign->Enroll(attributes[3]);
  EXPECT_EQ(foreign->IsOmitted(), 0);
  entity->SetFlag(CFVEntity::kOmitted, 1);
  EXPECT_EQ(group->IsOmitted(), 1);
  entity->SetFlag(CFVEntity::kOmitted, 0);

  // "ENTITY.GROUP", the group's name bold when asked, the class name first when asked.
  CFVAttGroup* unnamed = Group(entity, nullptr, kAlternateKey);
  struct Case {
    CFVAttGroup* group;
    int bold, withClass;
    const char* text;
  };
  const Case cases[] = {
      {group, 0, 0, "ORDER.PK_ORDER"},
      {group, 1, 0, "ORDER.{\\bPK_ORDER\\}"},
      {group, 1, 1, "Attribute Group ORDER.{\\bPK_ORDER\\}"},
      {group, 0, 1, "Attribute Group ORDER.PK_ORDER"},
      {unnamed, 0, 0, "ORDER."},
      {unnamed, 1, 0, "ORDER.{\\b\\}"},
  };
  for (const Case& c : cases) {
    std::string out = "left over";
    c.group->GetScriptName(out, c.bold, c.withClass);
    EXPECT_EQ(out, c.text);
  }
}

TEST_F(AttGroupTest, TheIteratorWalksTheMembersByPosition) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* a1 = Attribute(entity, "A1");
  CFVAttribute* a2 = Attribute(entity, "A2");
  CFVAttribute* a3 = Attribute(entity, "A3");
  a2->Skip();
  CFVAttGroup* group = Group(entity, "AK1", kAlternateKey, {a3, a1, a2});
  const int attribute = CFVRepository::m_nAttributeClass;
  struct Case {
    const char* what;
    uint16_t order;
    int select;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"everything", 0, 0, {"A3", "A1"}},
      {"attributes", 0, attribute, {"A3", "A1"}},
      {"skipped too", NRV_ORDER_SKIPPED, 0, {"A3", "A1", "A2"}},
      {"other order bits", NRV_ORDER_NO_DIAGRAMS, attribute, {"A3", "A1"}},
      {"another class", 0, CFVRepository::m_nEntityClass, {}},
      {"a release walk", NRV_ORDER_RELEASE, 0, {}},
      {"a release walk of attributes", NRV_ORDER_RELEASE | NRV_ORDER_SKIPPED, attribute, {}},
  };
  for (const Case& c : cases) EXPECT_THAT(Walk(group, c.order, c.select), ElementsAreArray(c.names)) << c.what;

  const uint32_t memory = CFVObject::m_nObjectMemory;
  CFVIterator* iterator = group->GetIterator(0);
  ASSERT_NE(iterator, nullptr);
  EXPECT_STREQ(iterator->GetClassName(), "Att Group Iterator");
  EXPECT_EQ(iterator->Yields(CFVRepository::m_nAttributeClass), 1);
  EXPECT_EQ(iterator->Yields(CFVRepository::m_nEntityClass), 0);
  EXPECT_EQ(iterator->Yields(0), 0);
  // The walk holds the group; restarting it starts from the first member again.
  EXPECT_EQ(iterator->GetObject(), group);
  const unsigned uses = group->GetUseCount();
  EXPECT_EQ(iterator->GetCount(0), 2);
  EXPECT_EQ(iterator->GetFirst(attribute), a3);
  EXPECT_EQ(iterator->GetNext(), a1);
  EXPECT_EQ(iterator->GetNext(), nullptr);
  EXPECT_EQ(iterator->GetFirst(0), a3);
  delete iterator;
  EXPECT_EQ(group->GetUseCount(), uses - 1);
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory);
}

TEST_F(AttGroupTest, TransformationWithoutAScriptTakesTheOtherGroupsMembers) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVEntity* mine = Entity("E");
  CFVEntity* theirs = Entity("E", 0, edited);
  std::vector<CFVAttribute*> a, b;
  for (const char* name : {"A", "B", "C"}) {
    a.push_back(Attribute(mine, name));
    b.push_back(Attribute(theirs, name));
  }
  CFVAttribute* missing = Attribute(theirs, "D");
  CFVAttGroup* group = Group(mine, "AK1", kAlternateKey, {a[0], a[1]});
  CFVAttGroup* target = Group(theirs, "AK1", kAlternateKey, {b[2], missing, b[1]});
  ui.boxes.clear();

  EXPECT_EQ(group->TransformTo(target, nullptr, nullptr), NRVRC_INTERNAL);
  // A, without a counterpart, left; the equivalent of C came; D, which this entity lacks, is
  // reported and stops the copy before B's place is taken.
  EXPECT_THAT(MemberNames(group), ElementsAre("B", "C"));
  EXPECT_THAT(GroupsOf(a[0]), IsEmpty());
  EXPECT_THAT(GroupsOf(a[2]), ElementsAre(group));
  EXPECT_THAT(GroupsOf(missing), ElementsAre(target));
  EXPECT_THAT(Boxes(), ElementsAre("Internal error attempting to add attribute D to group AK1 on entity E. The "
                                   "attribute doesn't occur in the context chain"));
  // The generic part follows: the name.
  target->SetName("AK2");
  target->Remove(missing);
  ui.boxes.clear();
  EXPECT_EQ(group->TransformTo(target, nullptr, nullptr), NRVRC_OK);
  EXPECT_STREQ(group->GetName(), "AK2");
  EXPECT_THAT(Boxes(), IsEmpty());
  EXPECT_EQ(group->IsModified(target), 0);

  // Within one entity the members themselves are taken.
  CFVAttGroup* sibling = Group(mine, "AK3", kAlternateKey, {a[0]});
  EXPECT_EQ(sibling->TransformTo(group, nullptr, nullptr), NRVRC_OK);
  EXPECT_THAT(MemberNames(sibling), ElementsAre("C", "B"));
  EXPECT_THAT(GroupsOf(a[1]), ElementsAre(group, sibling));
}

}  // namespace
