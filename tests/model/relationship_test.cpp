// The relationship in memory: properties within the given size, names and script names, type
// predicates and omission, identity and modification, transformation without a script, physical
// identity through the host's column items, and its bookkeeping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entity_fixture.h"
#include "zovev/update_script.h"

using namespace model_test;
using ::testing::Contains;

namespace {

// Model shared by the tests: parent P with the attribute P_ID, child C, and one identifying
// relationship between them with the parent phrase "owns". It is given no name and no child
// phrase, and several tests count on both being empty.
class RelationshipTest : public EntityFixture {
 protected:
  // The base SetUp runs first, then both entities, and the relationship last because it takes them
  // as its ends.
  void SetUp() override {
    EntityFixture::SetUp();
    parent = Entity("P");
    Attribute(parent, "P_ID", true);
    child = Entity("C");
    relationship = Relationship(parent, child, true, "owns");
  }

  // Plain pointers to what the helpers return; this class deletes none of them.
  CFVEntity* parent = nullptr;
  CFVEntity* child = nullptr;
  CFVRelationship* relationship = nullptr;
};

// Fill value that differs from zero and from every byte the read cases expect, so a byte cleared
// by the call can be told from one it never reached.
constexpr unsigned char kUntouched = 0xEE;

TEST_F(RelationshipTest, PropertiesReadWithinTheGivenSize) {
  relationship->SetChildPhrase("is owned by");
  // The two bytes of each code differ, so their order shows: 0x1234 is expected as 0x34 then 0x12,
  // low byte first.
  relationship->SetRule(CFVRelationship::kParentUpdate, 0x1234);
  relationship->SetRule(CFVRelationship::kChildDelete, 0x0506);
  struct Case {
    const char* name;
    NRV_DATATYPE type;
    uint16_t size;
    NRVRC rc;
    // Must hold exactly size elements, since whole vectors are compared. A refused read expects
    // zeros here: the call clears the buffer up to the given size.
    std::vector<unsigned char> bytes;  // the buffer's first size bytes afterwards
  };
  // The closing zero is part of the expected bytes, so "Identifying" gives 11 + 1 = 12, the
  // smallest size that succeeds for it.
  auto text = [](const char* s) {
    std::vector<unsigned char> bytes(s, s + std::strlen(s) + 1);
    return bytes;
  };
  const std::vector<unsigned char> zero2(2, 0), zero11(11, 0);
  const Case cases[] = {
      {"Type", NRV_DT_STRING, 12, NRVRC_OK, text("Identifying")},
      {"Type", NRV_DT_STRING, 11, NRVRC_BUFFER_TOO_SMALL, zero11},  // no room for the zero
      {"Type", NRV_DT_INTEGER, 2, NRVRC_BAD_VALUE, zero2},
      {"Parent-Child Verb Phrase", NRV_DT_STRING, 5, NRVRC_OK, text("owns")},
      {"Child-Parent Verb Phrase", NRV_DT_STRING, 2, NRVRC_BUFFER_TOO_SMALL, zero2},
      {"Child-Parent Verb Phrase", NRV_DT_STRING, 12, NRVRC_OK, text("is owned by")},
      // A rule code is two bytes at the start, whatever the size; a smaller buffer is refused.
      {"Parent Update Rule", NRV_DT_INTEGER, 4, NRVRC_OK, {0x34, 0x12, kUntouched, kUntouched}},
      {"Child Delete Rule", NRV_DT_INTEGER, 2, NRVRC_OK, {0x06, 0x05}},
      {"Child Delete Rule", NRV_DT_INTEGER, 1, NRVRC_BUFFER_TOO_SMALL, {0}},
      {"Parent Update Rule", NRV_DT_STRING, 2, NRVRC_BAD_VALUE, zero2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    CMessage::ClearEventLog();
    // A case's size must stay below 32, because the byte just past it is read as well.
    unsigned char buffer[32];
    std::memset(buffer, kUntouched, sizeof buffer);
    // The return code, the bytes inside the size and the byte after it are checked separately, so
    // a call that reports an error but still writes too far is caught.
    EXPECT_EQ(relationship->GetProperty(c.name, c.type, c.size, buffer), c.rc);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + c.size), c.bytes);
    EXPECT_EQ(buffer[c.size], kUntouched);  // nothing beyond the size
    if (c.rc != NRVRC_OK) {
      EXPECT_THAT(LoggedNumbers(), Contains(c.rc));
    }
  }
  CMessage::ClearEventLog();
  // Two bytes would be enough for a rule, so the refusal comes from the null buffer alone; it is
  // reported as too small, not as a bad value.
  EXPECT_EQ(relationship->GetProperty("Child Delete Rule", NRV_DT_INTEGER, 2, nullptr), NRVRC_BUFFER_TOO_SMALL);
  EXPECT_EQ(relationship->GetProperty("Type", NRV_DT_STRING, 8, nullptr), NRVRC_BUFFER_TOO_SMALL);
  // A type the list does not name reads as "".
  relationship->SetType(99);
  // Starts non-empty, so reading "" afterwards proves that the terminating zero was written.
  char name[8] = "x";
  EXPECT_EQ(relationship->GetProperty("Type", NRV_DT_STRING, sizeof name, name), NRVRC_OK);
  EXPECT_STREQ(name, "");
  // Other names go to the object's own properties.
  EXPECT_EQ(relationship->GetProperty("Name", NRV_DT_STRING, sizeof name, name), NRVRC_OK);
}

TEST_F(RelationshipTest, PropertiesWrittenWithinTheGivenSize) {
  // A non-zero start value: the three refused writes to this rule below must leave the 9 in place.
  relationship->SetRule(CFVRelationship::kChildInsert, 9);
  struct Case {
    const char* name;
    NRV_DATATYPE type;
    uint16_t size;
    const void* value;
    NRVRC rc;
  };
  // The halves differ, 5 above and 7 below, so the 7 read back later shows that the upper half was
  // dropped.
  const uint32_t wide = 0x00050007;      // stores its low 16 bits
  // "Non-identifying" is 15 characters, followed by XY and no zero. A read past the given size
  // would take in the X, match no type name and leave the type 0.
  const char unterminated[] = {'N', 'o', 'n', '-', 'i', 'd', 'e', 'n', 't', 'i', 'f', 'y', 'i', 'n', 'g', 'X', 'Y'};
  // The rows run in order on one relationship, and the values are checked only after the last. A
  // refused row for a property must therefore leave what an earlier row or the setup stored.
  const Case cases[] = {
      {"Child Delete Rule", NRV_DT_INTEGER, 4, &wide, NRVRC_OK},
      {"Child Insert Rule", NRV_DT_INTEGER, 1, &wide, NRVRC_BAD_VALUE},
      {"Child Insert Rule", NRV_DT_STRING, 4, &wide, NRVRC_BAD_VALUE},
      {"Child Insert Rule", NRV_DT_INTEGER, 2, nullptr, NRVRC_BAD_VALUE},
      {"Type", NRV_DT_STRING, 15, unterminated, NRVRC_OK},  // read within the size
      {"Type", NRV_DT_INTEGER, 2, &wide, NRVRC_BAD_VALUE},
      {"Type", NRV_DT_STRING, 4, nullptr, NRVRC_BAD_VALUE},
      {"Parent-Child Verb Phrase", NRV_DT_STRING, 4, "has many", NRVRC_OK},
      {"Child-Parent Verb Phrase", NRV_DT_INTEGER, 4, "belongs", NRVRC_BAD_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    CMessage::ClearEventLog();
    // SetProperty takes a plain void*, hence the cast. The values are constants and literals, so
    // the call may only read through the pointer.
    EXPECT_EQ(relationship->SetProperty(c.name, c.type, c.size, const_cast<void*>(c.value)), c.rc);
    if (c.rc != NRVRC_OK) {
      EXPECT_THAT(LoggedNumbers(), Contains(c.rc));
    }
  }
  EXPECT_EQ(relationship->GetChildDelete(), 7);
  EXPECT_EQ(relationship->GetChildInsert(), 9);
  EXPECT_EQ(relationship->GetType(), CFVRepository::m_nNonIdRelType);
  // Four characters of "has many" were given, so the space after "has" is stored too; the phrase
  // is cut at the size and not trimmed.
  EXPECT_EQ(relationship->GetParentPhrase(), "has ");
  EXPECT_EQ(relationship->GetChildPhrase(), "");
  // A type name the list does not hold is no error: the type becomes 0.
  EXPECT_EQ(relationship->SetProperty("Type", NRV_DT_STRING, 8, const_cast<char*>("Unknown")), NRVRC_OK);
  EXPECT_EQ(relationship->GetType(), 0);
  EXPECT_STREQ(relationship->GetTypeName(), "");
}

TEST_F(RelationshipTest, NamesAndScriptNames) {
  // Neither of these gets a phrase, so one has nothing to show between the entities and the other
  // only its stored name.
  CFVRelationship* unnamed = Relationship(parent, child, false);
  CFVRelationship* named = Relationship(parent, child, false);
  named->SetName("R_NAMED");
  struct Case {
    CFVRelationship* relationship;
    int bold, withClass;
    const char* text;
  };
  // The middle part is the name or, without one, the phrase, and "[unnamed]" when both are empty.
  // Bold wraps each of the three parts separately, and the spaces around the middle go inside its
  // braces. The class prefix begins with the type name and stays outside the bold marks.
  const Case cases[] = {
      {relationship, 0, 0, "P owns C"},
      {relationship, 1, 1, "Identifying Relationship {\\bP\\}{\\b owns \\}{\\bC\\}"},
      {unnamed, 0, 0, "P [unnamed] C"},
      {named, 0, 1, "Non-identifying Relationship P R_NAMED C"},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show that GetScriptName replaces the string and does not append to it.
    std::string out = "left over";
    c.relationship->GetScriptName(out, c.bold, c.withClass);
    EXPECT_EQ(out, c.text);
  }
  // The name falls back to the phrase; the object's own operations see the stored name.
  EXPECT_STREQ(relationship->GetName(), "owns");
  // The cast selects the base class's GetName. This works only while that function is not virtual;
  // otherwise the phrase "owns" would come back here too.
  EXPECT_STREQ(static_cast<CFVObject*>(relationship)->GetName(), "");
  EXPECT_STREQ(unnamed->GetName(), "");
  EXPECT_STREQ(named->GetName(), "R_NAMED");
  EXPECT_STREQ(relationship->GetTypeName(), "Identifying");
}

TEST_F(RelationshipTest, TypePredicatesAndOmission) {
  struct Case {
    uint16_t type;
    int identifying, migrating;
  };
  // A derived relationship counts as identifying and migrating, a many-to-many one as neither, and
  // so does type 0, which stands for no known type.
  const Case cases[] = {{CFVRepository::m_nIdRelType, 1, 1},       {CFVRepository::m_nNonIdRelType, 0, 1},
                        {CFVRepository::m_nManyManyRelType, 0, 0}, {CFVRepository::m_nDerivedRelType, 1, 1},
                        {0, 0, 0}};
  for (const Case& c : cases) {
    relationship->SetType(c.type);
    EXPECT_EQ(relationship->IsIdentifying(), c.identifying) << c.type;
    EXPECT_EQ(relationship->IsMigrating(), c.migrating) << c.type;
  }
  // Derivation is read from the child entity's flag: the loop has left the type at 0, and setting
  // the flag on the child alone turns the answer to 1.
  EXPECT_EQ(relationship->IsDerived(), 0);
  child->SetFlag(CFVEntity::kDerived, 1);
  EXPECT_EQ(relationship->IsDerived(), 1);
  EXPECT_EQ(relationship->GetSubclassId(), relationship->GetType());

  // Recursive means that both ends are the same entity, here C to C.
  CFVRelationship* recursive = Relationship(child, child, false);
  EXPECT_EQ(recursive->IsRecursive(), 1);
  EXPECT_EQ(relationship->IsRecursive(), 0);
  EXPECT_EQ(relationship->IsOmitted(), 0);
  EXPECT_EQ(recursive->IsOmitted(), 0);
  // A hidden entity leaves out only its recursive relationships.
  child->SetVisible(0);
  EXPECT_EQ(recursive->IsOmitted(), 1);
  EXPECT_EQ(relationship->IsOmitted(), 0);
  // Each condition is undone before the next is set, so every omission below is caused by one flag
  // on one end.
  child->SetVisible(1);
  parent->SetFlag(CFVEntity::kOmitted, 1);
  EXPECT_EQ(relationship->IsOmitted(), 1);
  parent->SetFlag(CFVEntity::kOmitted, 0);
  child->SetFlag(CFVEntity::kOmitted, 1);
  EXPECT_EQ(relationship->IsOmitted(), 1);
  EXPECT_EQ(recursive->IsOmitted(), 1);
}

// Two images of one model: the stored one (this fixture's diagram) and an edited one.
class RelationshipImagesTest : public RelationshipTest {
 protected:
  // Repeats the base model in a second diagram of the same library, with equal names but separate
  // objects. The two sides then differ only where a test changes one of them.
  void SetUp() override {
    RelationshipTest::SetUp();
    edited = factory.CreateDiagram("EDITED", library, 0);
    otherParent = Entity("P", 0, edited);
    Attribute(otherParent, "P_ID", true);
    otherChild = Entity("C", 0, edited);
    other = Relationship(otherParent, otherChild, true, "owns");
  }

  CFVDiagram* edited = nullptr;
  CFVEntity* otherParent = nullptr;
  CFVEntity* otherChild = nullptr;
  CFVRelationship* other = nullptr;
};

TEST_F(RelationshipImagesTest, IdentityAndModification) {
  // Same parent name and type, with no id or handle to settle it: that is not enough for
  // identical, so the result stays undecided.
  EXPECT_EQ(relationship->CompareIdentity(other), NRVCOMP_UNDECIDED);
  other->SetType(CFVRepository::m_nNonIdRelType);
  EXPECT_EQ(relationship->CompareIdentity(other), NRVCOMP_DIFFERENT);
  // One host item decides before the parents and the types.
  relationship->SetClientHandle(7);
  other->SetClientHandle(7);
  // The types still differ from the step before, yet the equal handles win.
  EXPECT_EQ(relationship->CompareIdentity(other), NRVCOMP_IDENTICAL);
  other->SetClientHandle(8);
  other->SetType(CFVRepository::m_nIdRelType);
  // Handles 7 and 8 do not match, but unequal handles decide nothing. With the type restored the
  // result falls back to undecided.
  EXPECT_EQ(relationship->CompareIdentity(other), NRVCOMP_UNDECIDED);
  // Another parent.
  CFVEntity* stranger = Entity("STRANGER", 0, edited);
  // Child, type and phrase agree with the stored relationship, so only the parent can make the
  // difference.
  CFVRelationship* fromStranger = Relationship(stranger, otherChild, true, "owns");
  EXPECT_EQ(relationship->CompareIdentity(fromStranger), NRVCOMP_DIFFERENT);
  // Relationships made without a parent (as allocation makes them): two pass, one alone differs.
  CFVRelationship* bare = factory.CreateRelationship(child, 0, CFVRepository::m_nRelationshipClass);
  CFVRelationship* otherBare = factory.CreateRelationship(otherChild, 0, CFVRepository::m_nRelationshipClass);
  ASSERT_EQ(bare->GetParent(), nullptr);
  EXPECT_EQ(bare->CompareIdentity(otherBare), NRVCOMP_UNDECIDED);
  // Checked from both sides, because the missing parent may belong to either operand.
  EXPECT_EQ(bare->CompareIdentity(other), NRVCOMP_DIFFERENT);
  EXPECT_EQ(other->CompareIdentity(bare), NRVCOMP_DIFFERENT);
  // The stored id decides first.
  relationship->SetId(30);
  fromStranger->SetId(30);
  EXPECT_EQ(relationship->CompareIdentity(fromStranger), NRVCOMP_IDENTICAL);

  // What counts as modified: the name, the type and the rules; the phrases not here.
  struct Case {
    const char* what;
    void (*change)(CFVRelationship*);
    int modified;
  };
  // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
  // The stored relationship still has id 30 and handle 7, which the copies are not given, so the
  // "nothing" row also shows that these do not count as a modification.
  const Case cases[] = {
      {"nothing", [](CFVRelationship*) {}, 0},
      {"the phrases", [](CFVRelationship* r) { r->SetParentPhrase("has"); r->SetChildPhrase("of"); }, 0},
      {"the type", [](CFVRelationship* r) { r->SetType(CFVRepository::m_nNonIdRelType); }, 1},
      {"a rule", [](CFVRelationship* r) { r->SetRule(CFVRelationship::kChildInsert, 2); }, 1},
      {"the name", [](CFVRelationship* r) { r->SetName("R"); }, 1},
  };
  for (const Case& c : cases) {
    // A new copy for each row keeps one change from carrying over into the next.
    CFVRelationship* changed = Relationship(otherParent, otherChild, true, "owns");
    c.change(changed);
    EXPECT_EQ(relationship->IsModified(changed), c.modified) << c.what;
  }
  EXPECT_EQ(relationship->IsModified(nullptr), 1);
}

TEST_F(RelationshipImagesTest, TransformationWithoutAScript) {
  other->SetType(CFVRepository::m_nNonIdRelType);
  other->SetParentPhrase("has");
  other->SetChildPhrase("belongs to");
  // Each rule gets its own value, 10 plus its index, so a rule copied into the wrong slot would
  // show.
  for (int rule = 0; rule < CFVRelationship::kRuleCount; ++rule)
    other->SetRule(static_cast<CFVRelationship::Rule>(rule), static_cast<uint16_t>(10 + rule));
  // One property by name.
  EXPECT_EQ(relationship->TransformTo(other, "Child Delete Rule", nullptr), NRVRC_OK);
  // 15 is 10 + 5, the value given to kChildDelete. The other properties keep their old values
  // because only the named one is copied.
  EXPECT_EQ(relationship->GetChildDelete(), 15);
  EXPECT_EQ(relationship->GetChildInsert(), 0);
  EXPECT_EQ(relationship->GetType(), CFVRepository::m_nIdRelType);
  EXPECT_EQ(relationship->GetParentPhrase(), "owns");
  // With a script the differences are updates: nothing is copied.
  CFVUpdateScript script(diagram);
  EXPECT_EQ(relationship->TransformTo(other, nullptr, &script), NRVRC_OK);
  // Child Delete was already copied above and no longer differs, so five of the six rules remain:
  // 1 type + 2 phrases + 5 rules = 8. Adding a rule to the enum changes this count.
  EXPECT_EQ(script.GetCount(), 8u) << "type, both phrases and five rules";
  EXPECT_EQ(relationship->GetType(), CFVRepository::m_nIdRelType);
  // Everything.
  EXPECT_EQ(relationship->TransformTo(other, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(relationship->GetType(), CFVRepository::m_nNonIdRelType);
  EXPECT_EQ(relationship->GetParentPhrase(), "has");
  EXPECT_EQ(relationship->GetChildPhrase(), "belongs to");
  for (int rule = 0; rule < CFVRelationship::kRuleCount; ++rule)
    EXPECT_EQ(relationship->GetRule(static_cast<CFVRelationship::Rule>(rule)), 10 + rule) << rule;
  // The name is the stored one, not the phrase.
  EXPECT_STREQ(static_cast<CFVObject*>(relationship)->GetName(), "");
  EXPECT_EQ(relationship->IsModified(other), 0);
}

TEST_F(RelationshipImagesTest, PhysicalIdentityThroughTheHostsColumnItems) {
  // The parent has one attribute to migrate, so each child receives exactly one carried attribute.
  const std::vector<CFVAttribute*> carried = Migrate(relationship);
  const std::vector<CFVAttribute*> otherCarried = Migrate(other);
  ASSERT_EQ(carried.size(), 1u);
  ASSERT_EQ(otherCarried.size(), 1u);
  CFVObject* column = Twin(carried[0], "P_ID", kColumnClass);
  CFVObject* otherColumn = Twin(otherCarried[0], "p_id", kColumnClass);
  // The columns keep the addresses of these items, as the later changes to pLinkedItem take effect
  // without another SetNrvItem. The items must therefore outlive the comparisons.
  NRV_ITEM item, otherItem, strangerItem;
  column->SetNrvItem(&item);
  otherColumn->SetNrvItem(&otherItem);

  // Carried columns must be linked to each other in the host.
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_DIFFERENT);
  item.pLinkedItem = &strangerItem;
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_DIFFERENT);
  // Only this side's link is set; otherItem is never linked back, and one direction is enough. The
  // column names differ in case, which does not matter here.
  item.pLinkedItem = &otherItem;
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_IDENTICAL);
  // The link still points to otherItem, but the other column no longer has an item to match it
  // with.
  otherColumn->SetNrvItem(nullptr);
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_DIFFERENT);
  otherColumn->SetNrvItem(&otherItem);
  // A carried attribute more on one side.
  CFVAttribute* extra = Attribute(otherChild, "EXTRA");
  // Now two attributes are carried on one side and one on the other. Clearing the carrier below
  // makes the counts equal again.
  extra->SetCarrierRel(other);
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_DIFFERENT);
  extra->SetCarrierRel(nullptr);
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_IDENTICAL);

  // A view's relationship whose alias names another relationship of the other child.
  child->SetFlag(CFVEntity::kDerived, 1);
  SetAlias(relationship, "V_OWNS");
  SetAlias(other, "v_other");
  // Different aliases alone do not separate the two: no relationship of the other child is called
  // V_OWNS yet.
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_IDENTICAL);
  // This one takes the alias, and the answer for the unchanged pair becomes physical.
  SetAlias(Relationship(otherParent, otherChild, false), "v_owns");
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_PHYSICAL);
  // The extra relationship still has the same alias, but a match with the compared relationship
  // itself takes precedence.
  SetAlias(other, "v_owns");  // the same alias but for case
  EXPECT_EQ(relationship->ComparePhysicalIdentity(other), NRVCOMP_IDENTICAL);

  // Without a parent, or against anything else, different.
  CFVRelationship* bare = factory.CreateRelationship(child, 0, CFVRepository::m_nRelationshipClass);
  EXPECT_EQ(bare->ComparePhysicalIdentity(other), NRVCOMP_DIFFERENT);
  EXPECT_EQ(other->ComparePhysicalIdentity(bare), NRVCOMP_DIFFERENT);
  // An entity is passed in place of a relationship; the comparison must accept any object and
  // answer different.
  EXPECT_EQ(relationship->ComparePhysicalIdentity(child), NRVCOMP_DIFFERENT);
  // No carried attributes on either side: the same.
  CFVRelationship* loose = Relationship(parent, child, false);
  CFVRelationship* otherLoose = Relationship(otherParent, otherChild, false);
  EXPECT_EQ(loose->ComparePhysicalIdentity(otherLoose), NRVCOMP_IDENTICAL);
}

TEST_F(RelationshipTest, ChainsUsesAndMemory) {
  EXPECT_EQ(CFVObject::GetClassChainAnchor("Relationship"), &CFVRelationship::m_pFirst);
  EXPECT_EQ(relationship->GetClassChainAnchor(), &CFVRelationship::m_pFirst);
  EXPECT_EQ(relationship->GetCreateOrder(), 4);
  EXPECT_EQ(relationship->GetRows(), 3);
  EXPECT_EQ(relationship->IsOwned(), 1);
  EXPECT_EQ(relationship->IsSubtype(), 0);
  EXPECT_EQ(relationship->GetFeatureCacheSize(), 6);
  EXPECT_EQ(relationship->GetNrvRelId(), 0u);
  EXPECT_EQ(relationship->IsVisited(), 0);

  // The memory total is shared by all objects and the parent is already in use, so both are
  // compared with readings taken before the new relationship is made.
  const uint32_t memory = CFVObject::m_nObjectMemory;
  const unsigned uses = parent->GetUseCount();
  CFVRelationship* made = factory.CreateRelationship(parent, child, 0, CFVRepository::m_nRelationshipClass);
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory + sizeof(CFVRelationship));
  EXPECT_EQ(parent->GetUseCount(), uses + 1);
  // A new relationship goes to the front of the class chain.
  EXPECT_EQ(CFVRelationship::m_pFirst, made);
  EXPECT_EQ(made->GetChild(), child);
  CFVAttribute* carried = Migrate(made).at(0);
  EXPECT_EQ(carried->GetCarrierRel(), made);
  // Dropped: off the class chain, the parent's use given back, the carried attribute's link null.
  made->Drop();
  // The relationship's size has been given back and the attribute's has not: the carried attribute
  // outlives the relationship that brought it into the child, and it stops counting as a foreign
  // key.
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory + sizeof(CFVAttribute));
  EXPECT_EQ(parent->GetUseCount(), uses);
  EXPECT_NE(CFVRelationship::m_pFirst, made);
  EXPECT_EQ(carried->GetCarrierRel(), nullptr);
  EXPECT_EQ(carried->IsForeignKey(), 0);

  // The diagram clears every visited mark.
  relationship->SetVisited(3);
  diagram->InitRelVisitedFlags();
  EXPECT_EQ(relationship->IsVisited(), 0);
}

}  // namespace
