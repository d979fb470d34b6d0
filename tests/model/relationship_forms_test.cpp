// The dependency and subtype relationships in memory: the type, nulls flag and child cardinality
// a dependency relationship derives from the keys it carries, the properties of both forms within
// the given size, identity, modification and transformation without a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "entity_fixture.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

using namespace model_test;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Checks how a dependency relationship works out its type from carried keys and how a subtype
// relationship resolves its discriminator. The first fixture gives each test a parent P with two
// keys and a child C; the second adds the same entities in another diagram, for comparing,
// transforming and matching across the two. Recording a discriminator by name or id only stores
// it: SetDiscriminator, or the diagram's SetDiscriminators, has to run before the attribute is
// known. Several case tables run on one shared object, so the order of their rows matters.
constexpr unsigned char kUntouched = 0xEE;

class RelationshipFormsTest : public EntityFixture {
 protected:
  // A parent with a two-attribute key and a child.
  void SetUp() override {
    EntityFixture::SetUp();
    parent = Entity("P");
    Attribute(parent, "P_ID", true);
    Attribute(parent, "P_NO", true);
    child = Entity("C");
  }

  CFVEntity* parent = nullptr;
  CFVEntity* child = nullptr;
};

// ---- The type derived from the carried keys ----

TEST_F(RelationshipFormsTest, DetermineRelTypeFromTheCarriedKeys) {
  const uint16_t kId = CFVRepository::m_nIdRelType, kNonId = CFVRepository::m_nNonIdRelType,
                 kManyMany = CFVRepository::m_nManyManyRelType, kDerived = CFVRepository::m_nDerivedRelType;
  // Type 0 stands for "no type" in the cases below, so the repository's numbers must differ from
  // it.
  ASSERT_NE(kManyMany, 0);
  ASSERT_NE(kDerived, 0);
  enum Carry { kNothing, kKeys, kKeysAndOneOther };
  struct Case {
    const char* what;
    uint16_t type;        // before
    Carry carry;
    bool recursive;
    bool derived;         // the child is a view
    bool hostRecord;      // the child has a host record behind its client handle
    uint16_t expected;
    const char* cardinality;
    int32_t nulls;
    uintptr_t word0;      // the host record's type word afterwards
  };
  // With only P_ID and P_NO carried as keys a non-identifying type becomes identifying; one more
  // carried non-key turns an identifying type back. With nothing carried the type stays, except
  // that 0 becomes non-identifying. Many-to-many is kept even when keys are carried, and a
  // recursive relationship comes out non-identifying. A derived child leaves cardinality and nulls
  // flag as they were.
  const Case cases[] = {
      {"derived child", kId, kKeys, false, true, true, kDerived, "ONE", 1, 1},
      {"only keys carried", kNonId, kKeys, false, false, true, kId, "ZOM", 0, 6},
      {"only keys carried, no host record", kNonId, kKeys, false, false, false, kId, "ZOM", 0, 1},
      {"one carried attribute not a key", kId, kKeysAndOneOther, false, false, true, kNonId, "ZOM", 0, 1},
      {"nothing carried, many-to-many", kManyMany, kNothing, false, false, true, kManyMany, "ZOM", 0, 1},
      {"nothing carried, identifying", kId, kNothing, false, false, true, kId, "ZOM", 0, 6},
      {"nothing carried, non-identifying", kNonId, kNothing, false, false, true, kNonId, "ZOM", 0, 1},
      {"nothing carried, no type", 0, kNothing, false, false, true, kNonId, "ZOM", 0, 1},
      {"recursive, only keys carried", kId, kKeys, true, false, true, kNonId, "ZOM", 0, 1},
      {"keys carried, many-to-many", kManyMany, kKeys, false, false, true, kManyMany, "ZOM", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A recursive relationship has the child at both ends.
    CFVEntity* from = c.recursive ? child : parent;
    CFVDependencyRelationship* relationship = Dependency(from, child, true);
    // Overrides the type given at creation, since a case may start from 0 or from many-to-many.
    relationship->SetType(c.type);
    if (c.carry != kNothing) {
      // Makes sure that the migrated copies count as keys of the child, whatever flag they came
      // with.
      for (CFVAttribute* copy : Migrate(relationship)) copy->SetPrimary(1);
      if (c.recursive) {
        // The child is its own parent here and has no attributes yet, so a carried key is added by
        // hand.
        CFVAttribute* key = Attribute(child, "C_ID", true);
        key->SetCarrierRel(relationship);
      }
    }
    // A single carried attribute outside the key is enough to make the relationship
    // non-identifying.
    if (c.carry == kKeysAndOneOther) Attribute(child, "OTHER")->SetCarrierRel(relationship);
    // An attribute that another relationship carries counts for that one only.
    CFVDependencyRelationship* bystander = Dependency(parent, child, false);
    // This attribute is not a key. If it were counted for the relationship under test, the cases
    // with only keys carried would no longer come out identifying.
    Attribute(child, "BYSTANDER")->SetCarrierRel(bystander);
    child->SetFlag(CFVEntity::kDerived, c.derived);
    NRV_ITEM record;
    // Starts at 1, so the 6 of an identifying relationship must have been written. Where the
    // record is not attached to the child the 1 simply remains.
    record.nWord0 = 1;
    record.nWord8 = 0x77;
    child->SetClientHandle(c.hostRecord ? reinterpret_cast<uintptr_t>(&record) : 0);
    int32_t one = 1;
    // Begins with the values 1 and "ONE", so that the change to 0 and "ZOM" can be seen, and so
    // can its absence for the derived child.
    ASSERT_EQ(relationship->SetProperty("Nulls Allowed", NRV_DT_INTEGER, 4, &one), NRVRC_OK);
    ASSERT_EQ(relationship->SetProperty("Child Cardinality", NRV_DT_STRING, 4, const_cast<char*>("ONE")), NRVRC_OK);

    relationship->DetermineRelType();
    EXPECT_EQ(relationship->GetType(), c.expected);
    EXPECT_EQ(relationship->GetChildCardinality(), c.cardinality);
    EXPECT_EQ(relationship->AreNullsAllowed(), c.nulls);
    EXPECT_EQ(record.nWord0, c.word0);
    EXPECT_EQ(record.nWord8, 0x77u) << "only the type word is written";
    // Working out one relationship leaves the type of the child's other relationship alone.
    EXPECT_EQ(bystander->GetType(), kNonId);
    // The record lives on the stack of this pass, so the child must not keep its address beyond
    // it.
    child->SetClientHandle(0);
    // The next case starts from a child without attributes or relationships.
    child = Entity("C");
  }
}

// A diagram as it is opened: relationships that carry keys, a key and a non-key, or nothing, and
// a subtype whose discriminator is recorded by name; the diagram resolves the discriminators and
// determines the types.
TEST_F(RelationshipFormsTest, DiagramDeterminesTypesAndResolvesDiscriminators) {
  CFVEntity* account = Entity("ACCOUNT");
  CFVEntity* note = Entity("NOTE");
  CFVEntity* special = Entity("SPECIAL");
  CFVAttribute* kind = Attribute(parent, "KIND");
  // Each of the three starts with a type that differs from the expected one: this one
  // non-identifying, the next identifying, the last 0. An untouched relationship would therefore
  // fail.
  CFVDependencyRelationship* keys = Dependency(parent, child, false, "owns");
  for (CFVAttribute* copy : Migrate(keys)) copy->SetPrimary(1);
  CFVDependencyRelationship* mixed = Dependency(parent, account, true, "holds");
  const std::vector<CFVAttribute*> carried = Migrate(mixed);
  ASSERT_EQ(carried.size(), 2u);
  // Of the two carried copies one stays a key and one does not, which makes the relationship
  // mixed.
  carried[1]->SetPrimary(0);
  CFVDependencyRelationship* loose = Dependency(parent, note, true, "lists");
  loose->SetType(0);
  CFVSubtypeRelationship* subtype = Subtype(parent, special, "is");
  // Only recorded here; the diagram resolves it below among the attributes of the supertype P.
  subtype->SetDiscriminatorName("KIND");

  diagram->SetDiscriminators();
  diagram->DetermineRelTypes();
  struct Expected {
    CFVDependencyRelationship* relationship;
    uint16_t type;
  };
  for (const Expected& e : {Expected{keys, CFVRepository::m_nIdRelType}, Expected{mixed, CFVRepository::m_nNonIdRelType},
                            Expected{loose, CFVRepository::m_nNonIdRelType}}) {
    SCOPED_TRACE(e.relationship->GetParentPhrase());
    EXPECT_EQ(e.relationship->GetType(), e.type);
    EXPECT_EQ(e.relationship->GetChildCardinality(), "ZOM");
    EXPECT_EQ(e.relationship->AreNullsAllowed(), 0);  // no carried attribute has a column yet
  }
  // The type of a subtype relationship is not worked out from keys and stays as it was.
  EXPECT_EQ(subtype->GetType(), CFVRepository::m_nCompleteRelType);
  EXPECT_EQ(subtype->GetDiscriminatorAttr(), kind);
  EXPECT_EQ(subtype->GetDiscriminator(), kind->GetHandle());
  // The child entity gets a type too: 6 below an identifying relationship, 1 below a
  // non-identifying one. These are the same numbers as the host record's type word in the test
  // above.
  EXPECT_EQ(child->GetType(), 6);
  EXPECT_EQ(account->GetType(), 1);
}

// ---- Properties ----

std::vector<unsigned char> Text(const char* s) { return std::vector<unsigned char>(s, s + std::strlen(s) + 1); }

TEST_F(RelationshipFormsTest, PropertiesReadWithinTheGivenSize) {
  CFVDependencyRelationship* dependency = Dependency(parent, child, true, "owns");
  ASSERT_EQ(dependency->SetProperty("Child Cardinality", NRV_DT_STRING, 4, const_cast<char*>("ZOM")), NRVRC_OK);
  // Four different bytes, so a short read shows which of them it took. The expected bytes put the
  // lowest first, as in little-endian memory.
  int32_t nulls = 0x01020304;
  ASSERT_EQ(dependency->SetProperty("Nulls Allowed", NRV_DT_INTEGER, 4, &nulls), NRVRC_OK);
  CFVSubtypeRelationship* subtype = Subtype(parent, Entity("SUB"), "is");
  struct Case {
    CFVRelationship* relationship;
    const char* name;
    NRV_DATATYPE type;
    uint16_t size;
    NRVRC rc;
    std::vector<unsigned char> bytes;  // the buffer's first size bytes afterwards
  };
  // "ZOM" needs four bytes with its closing zero, so size 3 fails and leaves zeroes. The nulls
  // flag is written at widths 1, 2 and 4: size 2 gives the bytes 4 and 3, while size 3 fits no
  // width, leaves the zeroes and still answers OK.
  const Case cases[] = {
      {dependency, "Child Cardinality", NRV_DT_STRING, 4, NRVRC_OK, Text("ZOM")},
      {dependency, "Child Cardinality", NRV_DT_STRING, 3, NRVRC_BUFFER_TOO_SMALL, {0, 0, 0}},  // no room for the zero
      {dependency, "Child Cardinality", NRV_DT_INTEGER, 4, NRVRC_BAD_VALUE, {0, 0, 0, 0}},
      // Zeroed over the size, then written at that size; only an integer is written.
      {dependency, "Nulls Allowed", NRV_DT_INTEGER, 4, NRVRC_OK, {4, 3, 2, 1}},
      {dependency, "Nulls Allowed", NRV_DT_INTEGER, 2, NRVRC_OK, {4, 3}},
      {dependency, "Nulls Allowed", NRV_DT_INTEGER, 1, NRVRC_OK, {4}},
      {dependency, "Nulls Allowed", NRV_DT_INTEGER, 3, NRVRC_OK, {0, 0, 0}},
      {dependency, "Nulls Allowed", NRV_DT_STRING, 5, NRVRC_OK, {0, 0, 0, 0, 0}},
      // The relationship's own properties still answer, for both forms.
      {dependency, "Parent-Child Verb Phrase", NRV_DT_STRING, 5, NRVRC_OK, Text("owns")},
      {subtype, "Type", NRV_DT_STRING, 17, NRVRC_OK, Text("Complete Subtype")},
      {subtype, "Parent-Child Verb Phrase", NRV_DT_STRING, 2, NRVRC_BUFFER_TOO_SMALL, {0, 0}},
      // The subtype form has no properties of its own.
      {subtype, "Nulls Allowed", NRV_DT_INTEGER, 4, NRVRC_UNKNOWN_PROPERTY, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relationship == subtype ? "subtype " : "dependency ") + c.name + " type " +
                 std::to_string(c.type) + " size " + std::to_string(c.size));
    // Log and boxes add up over calls, so both are emptied before each case.
    CMessage::ClearEventLog();
    ui.boxes.clear();
    // Has to be longer than the largest size in the table, 17, because the byte just after the
    // size is read as well.
    unsigned char buffer[24];
    // A filler other than zero tells bytes that were zeroed from bytes that were never written.
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(c.relationship->GetProperty(c.name, c.type, c.size, buffer), c.rc);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + c.size), c.bytes);
    EXPECT_EQ(buffer[c.size], kUntouched);  // nothing beyond the size
    // A successful read is silent. A failed one logs its own return code as the message number and
    // shows one box.
    if (c.rc == NRVRC_OK) {
      EXPECT_THAT(LoggedNumbers(), ElementsAre());
    } else {
      EXPECT_THAT(LoggedNumbers(), ElementsAre(c.rc));
      EXPECT_EQ(Boxes().size(), 1u);
    }
    // The texts of these two codes are checked; for an unknown property only the number and the
    // single box are.
    if (c.rc == NRVRC_BAD_VALUE || c.rc == NRVRC_BUFFER_TOO_SMALL) {
      const std::string text = c.rc == NRVRC_BAD_VALUE ? "Bad value for '" : "Buffer too small to hold value for '";
      EXPECT_THAT(Boxes(), ElementsAre(text + c.name + "' property"));
    }
  }
  // Without a buffer: a text cannot be read; the flag writes nothing.
  EXPECT_EQ(dependency->GetProperty("Child Cardinality", NRV_DT_STRING, 4, nullptr), NRVRC_BUFFER_TOO_SMALL);
  // The flag answers OK without a buffer, unlike the text above, so OK does not prove that a value
  // was delivered.
  EXPECT_EQ(dependency->GetProperty("Nulls Allowed", NRV_DT_INTEGER, 4, nullptr), NRVRC_OK);
}

TEST_F(RelationshipFormsTest, DependencyPropertiesWrittenWithinTheGivenSize) {
  CFVDependencyRelationship* relationship = Dependency(parent, child, true);
  // Width 4 and width 2 both give 0x102, width 1 gives only the low byte 2. This relies on the low
  // byte standing first in memory.
  const uint32_t wide = 0x00000102;
  // Has no closing zero: with size 3 the value must end after "ZOM" and not run on into X and Y.
  const char unterminated[] = {'Z', 'O', 'M', 'X', 'Y'};
  struct Case {
    const char* name;
    NRV_DATATYPE type;
    uint16_t size;
    const void* value;
    NRVRC rc;
    const char* cardinality;  // afterwards
    int32_t nulls;
  };
  // All rows write to one relationship, so the last two columns carry over from row to row. "ONE"
  // from the second row is still expected in the last, and 0x102 must survive the three failing
  // writes. Moving a row changes what the later ones must expect.
  const Case cases[] = {
      {"Child Cardinality", NRV_DT_STRING, 3, unterminated, NRVRC_OK, "ZOM", 0},  // read within the size
      {"Child Cardinality", NRV_DT_STRING, 8, "ONE", NRVRC_OK, "ONE", 0},
      {"Child Cardinality", NRV_DT_INTEGER, 4, &wide, NRVRC_BAD_VALUE, "ONE", 0},
      {"Child Cardinality", NRV_DT_STRING, 4, nullptr, NRVRC_BAD_VALUE, "ONE", 0},
      {"Nulls Allowed", NRV_DT_INTEGER, 4, &wide, NRVRC_OK, "ONE", 0x102},
      {"Nulls Allowed", NRV_DT_INTEGER, 1, &wide, NRVRC_OK, "ONE", 2},
      {"Nulls Allowed", NRV_DT_INTEGER, 2, &wide, NRVRC_OK, "ONE", 0x102},
      // An unreadable value changes nothing.
      {"Nulls Allowed", NRV_DT_INTEGER, 3, &wide, NRVRC_BAD_VALUE, "ONE", 0x102},
      {"Nulls Allowed", NRV_DT_INTEGER, 4, nullptr, NRVRC_BAD_VALUE, "ONE", 0x102},
      {"Nulls Allowed", NRV_DT_STRING, 4, "1", NRVRC_BAD_VALUE, "ONE", 0x102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) + " size " + std::to_string(c.size));
    CMessage::ClearEventLog();
    ui.boxes.clear();
    EXPECT_EQ(relationship->SetProperty(c.name, c.type, c.size, const_cast<void*>(c.value)), c.rc);
    // Both values are checked after every write, so a failing write, or one to the other property,
    // is caught if it changes them.
    EXPECT_EQ(relationship->GetChildCardinality(), c.cardinality);
    EXPECT_EQ(relationship->AreNullsAllowed(), c.nulls);
    if (c.rc != NRVRC_OK) {
      EXPECT_THAT(LoggedNumbers(), ElementsAre(NRVRC_BAD_VALUE));
      EXPECT_THAT(Boxes(), ElementsAre(std::string("Bad value for '") + c.name + "' property"));
    }
  }
  // The relationship's own properties still take their values.
  EXPECT_EQ(relationship->SetProperty("Type", NRV_DT_STRING, 16, const_cast<char*>("Many-to-many")), NRVRC_OK);
  // The text given for the type is turned into the repository's number.
  EXPECT_EQ(relationship->GetType(), CFVRepository::m_nManyManyRelType);
}

// ---- The subtype's discriminator ----

TEST_F(RelationshipFormsTest, SetDiscriminatorByNameOrId) {
  // Two attributes of one entity share a name, so the name alone is ambiguous while the ids 11 and
  // 12 are not.
  CFVAttribute* older = Attribute(parent, "KIND", false, 11);
  CFVAttribute* newer = Attribute(parent, "KIND", false, 12);
  CFVAttribute* code = Attribute(parent, "CODE", false, 13);
  CFVEntity* stranger = Entity("S");
  // Id 77 exists in the diagram, but on an entity that is not the supertype. It must be refused
  // just like an id that nobody has.
  Attribute(stranger, "KIND", false, 77);
  CFVSubtypeRelationship* subtype = Subtype(parent, child, "is");
  const std::string badId = "Bad discriminator id 77 for subtype relationship";
  struct Case {
    const char* what;
    std::function<void()> record;
    int answer;
    CFVAttribute* resolved;
    std::vector<std::string> messages;  // shown, and logged as number 15
  };
  // The rows run in order on one subtype, each replacing the record before it. A name that is not
  // found fails silently, while an id that is not found shows and logs a message. The id row picks
  // the older KIND, which the name would never reach.
  const Case cases[] = {
      // The supertype's walk yields its newest attribute first.
      {"a name two attributes bear", [&] { subtype->SetDiscriminatorName("KIND"); }, 1, newer, {}},
      {"a name differing in case", [&] { subtype->SetDiscriminatorName("Kind"); }, 0, nullptr, {}},
      {"no name", [&] { subtype->SetDiscriminatorName(nullptr); }, 0, nullptr, {}},
      {"an id of the supertype's", [&] { subtype->SetDiscriminatorId(11); }, 1, older, {}},
      {"an id of another entity's attribute", [&] { subtype->SetDiscriminatorId(77); }, 0, nullptr, {badId}},
      {"an id of none", [&] { subtype->SetDiscriminatorId(999); }, 0, nullptr,
       {"Bad discriminator id 999 for subtype relationship"}},
      {"the name after an id", [&] { subtype->SetDiscriminatorName("CODE"); }, 1, code, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.record();
    EXPECT_EQ(subtype->GetDiscriminatorAttr(), nullptr) << "recording forgets the resolved attribute";
    CMessage::ClearEventLog();
    ui.boxes.clear();
    // Has to be read after the new record is made, because recording gives back the use held by
    // the case before. Resolving then adds exactly one.
    const unsigned uses = c.resolved != nullptr ? c.resolved->GetUseCount() : 0;
    EXPECT_EQ(subtype->SetDiscriminator(), c.answer);
    EXPECT_EQ(subtype->GetDiscriminatorAttr(), c.resolved);
    EXPECT_EQ(subtype->GetDiscriminator(), c.resolved != nullptr ? c.resolved->GetHandle() : 0u);
    if (c.resolved != nullptr) {
      EXPECT_EQ(c.resolved->GetUseCount(), uses + 1);
    }
    EXPECT_EQ(Boxes(), c.messages);
    // One log entry is expected for each box, so a case without messages expects an empty log.
    EXPECT_EQ(LoggedNumbers(), std::vector<int32_t>(c.messages.size(), NRVRC_NOT_FOUND));
  }
  // The id and the name exclude each other.
  subtype->SetDiscriminatorId(12);
  // Recording an id empties the name, and recording a name below sets the id to 0.
  // SetDiscriminator thus never has two records to choose from.
  EXPECT_STREQ(subtype->GetDiscriminatorName(), "");
  subtype->SetDiscriminatorName(std::string(200, 'N').c_str());
  EXPECT_EQ(subtype->GetDiscriminatorId(), 0u);
  // A name of 200 characters is cut to 128.
  EXPECT_EQ(std::strlen(subtype->GetDiscriminatorName()), 128u);
}

TEST_F(RelationshipFormsTest, DiscriminatorUseHeldAndGivenBack) {
  CFVAttribute* kind = Attribute(parent, "KIND");
  const unsigned uses = kind->GetUseCount();
  CFVSubtypeRelationship* first = Subtype(parent, child, "is");
  CFVSubtypeRelationship* second = Subtype(parent, Entity("C2"), "is");
  first->SetDiscriminatorName("KIND");
  second->SetDiscriminatorName("KIND");
  diagram->SetDiscriminators();
  EXPECT_EQ(first->GetDiscriminatorAttr(), kind);
  EXPECT_EQ(second->GetDiscriminatorAttr(), kind);
  // One use for each subtype relationship that has resolved to the attribute.
  EXPECT_EQ(kind->GetUseCount(), uses + 2);
  // Resolving again holds one use, not two.
  EXPECT_EQ(first->SetDiscriminator(), 1);
  // The use already held is given back before or as the new one is taken, so the count does not
  // grow with repeated calls.
  EXPECT_EQ(kind->GetUseCount(), uses + 2);
  // An id of 0 means no discriminator. The use is given back at once, without a call of
  // SetDiscriminator.
  first->SetDiscriminatorId(0);
  EXPECT_EQ(kind->GetUseCount(), uses + 1);
  // A dropped relationship gives its use back and leaves the class chain.
  const uint32_t memory = CFVObject::m_nObjectMemory;
  // Drop frees the object, so from here on second serves only as an address to compare with, never
  // to call through.
  second->Drop();
  EXPECT_EQ(kind->GetUseCount(), uses);
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory - sizeof(CFVSubtypeRelationship));
  for (CFVObject* o = CFVSubtypeRelationship::GetFirstInClass(); o != nullptr; o = o->GetNextInClass())
    EXPECT_NE(o, second);
  // Subtype relationships have no chain of their own: they hang on the chain of CFVRelationship. A
  // walk from here can therefore meet dependency relationships too.
  EXPECT_EQ(CFVSubtypeRelationship::GetFirstInClass(), CFVRelationship::m_pFirst);
  EXPECT_EQ(first->IsSubtype(), 1);
  EXPECT_EQ(first->GetClassChainAnchor(), &CFVRelationship::m_pFirst);
}

// An attribute of a hidden entity reached downwards that no relationship carries is left out,
// unless a subtype relationship that is not left out uses it as its discriminator.
TEST_F(RelationshipFormsTest, DiscriminatorKeptWithItsSubtype) {
  CFVAttribute* kind = Attribute(parent, "KIND");
  CFVAttribute* other = Attribute(parent, "OTHER");
  // Hidden and reached downwards are the two conditions under which an uncarried attribute is left
  // out. The assertion confirms this starting point before a subtype comes into play.
  parent->SetVisible(0);
  parent->SetFlag(CFVEntity::kReachedDown, 1);
  ASSERT_EQ(kind->IsOmitted(), 1);
  CFVSubtypeRelationship* subtype = Subtype(parent, child, "is");
  subtype->SetDiscriminatorName("KIND");
  EXPECT_EQ(kind->IsOmitted(), 1) << "not resolved yet";
  ASSERT_EQ(subtype->SetDiscriminator(), 1);
  // Only the resolved discriminator is kept; OTHER, in the same entity, stays left out.
  EXPECT_EQ(kind->IsOmitted(), 0);
  EXPECT_EQ(other->IsOmitted(), 1);
  // Left out with its relationship.
  child->SetFlag(CFVEntity::kOmitted, 1);
  // With the child left out its relationship is left out as well, and then no longer keeps the
  // attribute. The answer follows the flag both ways without resolving again, and the same holds
  // for the parent below.
  EXPECT_EQ(kind->IsOmitted(), 1);
  child->SetFlag(CFVEntity::kOmitted, 0);
  EXPECT_EQ(kind->IsOmitted(), 0);
  parent->SetFlag(CFVEntity::kOmitted, 1);
  EXPECT_EQ(kind->IsOmitted(), 1);
  parent->SetFlag(CFVEntity::kOmitted, 0);
  // Another discriminator, or none.
  subtype->SetDiscriminatorName("OTHER");
  // Recording a new name lets go of KIND at once, even before OTHER is resolved.
  EXPECT_EQ(kind->IsOmitted(), 1);
  ASSERT_EQ(subtype->SetDiscriminator(), 1);
  EXPECT_EQ(other->IsOmitted(), 0);
  subtype->Drop();
  // After the drop nothing uses the attribute any more, so it is left out again.
  EXPECT_EQ(other->IsOmitted(), 1);
}

// The attribute's list of the subtype relationships that use it answers as the walk of the
// diagram's relationships it stands in for, over subtypes kept and left out, skipped, of a child in
// another diagram, rediscriminated and dropped.
TEST_F(RelationshipFormsTest, DiscriminatorListAgreesWithTheDiagramWalk) {
  CFVDiagram* elsewhere = factory.CreateDiagram("ELSEWHERE", library, 0);
  std::vector<CFVEntity*> supertypes;
  std::vector<CFVAttribute*> attributes;
  for (int e = 0; e < 4; ++e) {
    CFVEntity* supertype = Entity(("SUPER" + std::to_string(e)).c_str());
    supertype->SetVisible(0);
    supertype->SetFlag(CFVEntity::kReachedDown, 1);
    supertypes.push_back(supertype);
    // Four supertypes with three attributes each give 12 attributes, all of them left out unless a
    // subtype keeps them.
    for (int a = 0; a < 3; ++a) attributes.push_back(Attribute(supertype, ("A" + std::to_string(a)).c_str()));
  }
  std::vector<CFVSubtypeRelationship*> subtypes;
  for (int i = 0; i < 24; ++i) {
    // The supertype follows i modulo 4 and the attribute name i modulo 3. Together they repeat
    // after 12, so each of the 12 attributes gets two subtypes, such as 0 and 12 for A0 of SUPER0.
    CFVEntity* supertype = supertypes[static_cast<size_t>(i) % supertypes.size()];
    // The divisors 7, 5 and 6 spread the special cases unevenly: children 3, 10 and 17 lie in the
    // other diagram, 1, 6, 11, 16 and 21 are left out, and relationships 2, 8, 14 and 20 are
    // skipped.
    CFVEntity* subEntity = Entity(("SUB" + std::to_string(i)).c_str(), 0, i % 7 == 3 ? elsewhere : diagram);
    if (i % 5 == 1) subEntity->SetFlag(CFVEntity::kOmitted, 1);
    CFVSubtypeRelationship* subtype = Subtype(supertype, subEntity, "is");
    if (i % 6 == 2) subtype->Skip();
    subtype->SetDiscriminatorName(("A" + std::to_string(i % 3)).c_str());
    subtypes.push_back(subtype);
  }
  // Step 2 of the rule as a walk of the attribute's diagram.
  auto walkKeeps = [](CFVAttribute* attribute) {
    bool kept = false;
    CFVIterator* iterator = attribute->GetDiagram()->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nRelationshipClass); o != nullptr; o = iterator->GetNext()) {
      auto* relationship = dynamic_cast<CFVRelationship*>(o);
      auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(o);
      // The order of the tests matters: for a dependency relationship the cast above gives null,
      // so IsSubtype must be asked before the discriminator is read.
      if (relationship->IsSubtype() && subtype->GetDiscriminator() == attribute->GetHandle() &&
          !relationship->IsOmitted())
        kept = true;
    }
    // The iterator belongs to the caller, so the walk must run to its end and not return early
    // from the loop.
    delete iterator;
    return kept;
  };
  auto expectAgreement = [&](const char* when) {
    int kept = 0;
    for (CFVAttribute* attribute : attributes) {
      // A use count of 1 or less is taken to mean that no subtype holds the attribute, and the
      // walk is then not made.
      const bool walked = attribute->GetUseCount() > 1 && walkKeeps(attribute);
      EXPECT_EQ(attribute->IsOmitted(), walked ? 0 : 1) << when << ": " << attribute->GetContext()->GetName() << "."
                                                        << attribute->GetName();
      kept += walked;
    }
    return kept;
  };
  // The names are recorded but nothing is resolved, so no attribute is kept although each is named
  // by two subtypes.
  EXPECT_EQ(expectAgreement("unresolved"), 0);
  // Each resolved by itself: the diagrams' walks pass over skipped relationships.
  for (CFVSubtypeRelationship* subtype : subtypes) subtype->SetDiscriminator();
  const int kept = expectAgreement("resolved");
  // Some attributes must be kept and some left out; otherwise the two ways could agree by giving
  // one answer for everything.
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, static_cast<int>(attributes.size()));
  // Changed under the list: other discriminators, a relationship gone, a child left out.
  for (size_t i = 0; i < subtypes.size(); i += 4) {
    // Indices 0, 4 and so on to 20 are all the subtypes of SUPER0. They all move to its A1, so A0
    // and A2 there lose their last user.
    subtypes[i]->SetDiscriminatorName("A1");
    subtypes[i]->SetDiscriminator();
  }
  // The entry in the vector is not used again after this, since the check below goes over the
  // attributes only.
  subtypes[5]->Drop();
  subtypes[9]->GetChild()->SetFlag(CFVEntity::kOmitted, 1);
  expectAgreement("after changes");
}

// ---- Two images of one model ----

class RelationshipFormsImagesTest : public RelationshipFormsTest {
 protected:
  // Repeats the names and keys of the first diagram in a second one. The entities then count as
  // the same by identity though they are different objects.
  void SetUp() override {
    RelationshipFormsTest::SetUp();
    edited = factory.CreateDiagram("EDITED", library, 0);
    otherParent = Entity("P", 0, edited);
    Attribute(otherParent, "P_ID", true);
    Attribute(otherParent, "P_NO", true);
    otherChild = Entity("C", 0, edited);
  }

  CFVDiagram* edited = nullptr;
  CFVEntity* otherParent = nullptr;
  CFVEntity* otherChild = nullptr;
};

TEST_F(RelationshipFormsImagesTest, DependencyIdentityAndModification) {
  CFVDependencyRelationship* stored = Dependency(parent, child, true, "owns");
  stored->SetChildPhrase("is owned by");
  struct Case {
    const char* what;
    std::function<void(CFVDependencyRelationship*)> change;
    NRVCOMP identity;
    int modified;
  };
  int32_t one = 1;
  // Identity rests on the type and on the phrases without their outer blanks; cardinality and
  // nulls flag do not enter into it. Modification is stricter: " owns" followed by a tab is still
  // the same relationship as "owns", but a modified one.
  const Case cases[] = {
      {"nothing", [](CFVDependencyRelationship*) {}, NRVCOMP_IDENTICAL, 0},
      {"outer blanks of the phrases",
       [](CFVDependencyRelationship* r) {
         r->SetParentPhrase(" owns\t");
         r->SetChildPhrase("is owned by ");
       },
       NRVCOMP_IDENTICAL, 1},
      {"another parent-child phrase", [](CFVDependencyRelationship* r) { r->SetParentPhrase("has"); },
       NRVCOMP_DIFFERENT, 1},
      {"inner blanks of the child-parent phrase",
       [](CFVDependencyRelationship* r) { r->SetChildPhrase("is  owned by"); }, NRVCOMP_DIFFERENT, 1},
      {"the cardinality",
       [](CFVDependencyRelationship* r) {
         r->SetProperty("Child Cardinality", NRV_DT_STRING, 4, const_cast<char*>("ZOM"));
       },
       NRVCOMP_IDENTICAL, 1},
      {"the nulls flag",
       [&one](CFVDependencyRelationship* r) { r->SetProperty("Nulls Allowed", NRV_DT_INTEGER, 4, &one); },
       NRVCOMP_IDENTICAL, 1},
      {"the type", [](CFVDependencyRelationship* r) { r->SetType(CFVRepository::m_nNonIdRelType); },
       NRVCOMP_DIFFERENT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new partner for each case, so the change made by one row does not reach the next. The
    // stored relationship is never changed in the loop.
    CFVDependencyRelationship* other = Dependency(otherParent, otherChild, true, "owns");
    other->SetChildPhrase("is owned by");
    c.change(other);
    EXPECT_EQ(stored->CompareIdentity(other), c.identity);
    EXPECT_EQ(stored->IsModified(other), c.modified);
    // The comparison must give the same answer from both sides.
    EXPECT_EQ(other->CompareIdentity(stored), c.identity);
  }
  // The stored id decides before the phrases.
  CFVDependencyRelationship* renamed = Dependency(otherParent, otherChild, true, "has");
  // Equal ids make the two identical although "owns" and "has" differ. The difference still shows
  // as a modification.
  stored->SetId(40);
  renamed->SetId(40);
  EXPECT_EQ(stored->CompareIdentity(renamed), NRVCOMP_IDENTICAL);
  EXPECT_EQ(stored->IsModified(renamed), 1);
}

TEST_F(RelationshipFormsImagesTest, DependencyTransformationWithoutAScript) {
  CFVDependencyRelationship* stored = Dependency(parent, child, true, "owns");
  // Differs from the stored one in type, phrase, nulls flag and cardinality, so each step below
  // can show which of them it took.
  CFVDependencyRelationship* other = Dependency(otherParent, otherChild, false, "has");
  int32_t one = 1;
  ASSERT_EQ(other->SetProperty("Nulls Allowed", NRV_DT_INTEGER, 4, &one), NRVRC_OK);
  ASSERT_EQ(other->SetProperty("Child Cardinality", NRV_DT_STRING, 4, const_cast<char*>("ZOM")), NRVRC_OK);
  // One property by name.
  EXPECT_EQ(stored->TransformTo(other, "Nulls Allowed", nullptr), NRVRC_OK);
  // With a property name given only that property moves; cardinality and type keep their first
  // values.
  EXPECT_EQ(stored->AreNullsAllowed(), 1);
  EXPECT_EQ(stored->GetChildCardinality(), "");
  EXPECT_EQ(stored->GetType(), CFVRepository::m_nIdRelType);
  // With a script the differences are updates: nothing is copied.
  CFVUpdateScript script(diagram);
  EXPECT_EQ(stored->TransformTo(other, nullptr, &script), NRVRC_OK);
  EXPECT_GE(script.GetCount(), 2u) << "its own two and the relationship's";
  EXPECT_EQ(stored->GetChildCardinality(), "");
  // Everything: the relationship's own properties too.
  EXPECT_EQ(stored->TransformTo(other, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(stored->GetChildCardinality(), "ZOM");
  EXPECT_EQ(stored->GetType(), CFVRepository::m_nNonIdRelType);
  EXPECT_EQ(stored->GetParentPhrase(), "has");
  // After a full copy nothing is left to differ, which also covers properties not checked one by
  // one above.
  EXPECT_EQ(stored->IsModified(other), 0);
}

TEST_F(RelationshipFormsImagesTest, SubtypeIdentityAndModification) {
  CFVAttribute* kind = Attribute(parent, "KIND");
  Attribute(parent, "CODE");
  Attribute(otherParent, "KIND");
  Attribute(otherParent, "CODE");
  CFVSubtypeRelationship* stored = Subtype(parent, child, "is");
  struct Case {
    const char* what;
    const char* own;    // discriminator names, null for none
    const char* their;
    NRVCOMP identity;
    int modified;
  };
  // The discriminator is no part of the identity, so all five rows are identical. It counts as
  // modified when the two attributes differ in identity or only one side has one; none on both
  // sides is no difference.
  const Case cases[] = {
      {"discriminators of one identity in each image", "KIND", "KIND", NRVCOMP_IDENTICAL, 0},
      {"different discriminators", "KIND", "CODE", NRVCOMP_IDENTICAL, 1},
      {"only one discriminator", "KIND", nullptr, NRVCOMP_IDENTICAL, 1},
      {"only the other's", nullptr, "KIND", NRVCOMP_IDENTICAL, 1},
      {"none", nullptr, nullptr, NRVCOMP_IDENTICAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made with the phrase "has" against the stored "is", and yet the first row expects no
    // modification.
    CFVSubtypeRelationship* other = Subtype(otherParent, otherChild, "has");
    // The stored side is recorded and resolved anew in each case, so nothing is left from the row
    // before. A null name leaves it without a discriminator.
    stored->SetDiscriminatorName(c.own);
    stored->SetDiscriminator();
    other->SetDiscriminatorName(c.their);
    other->SetDiscriminator();
    EXPECT_EQ(stored->CompareIdentity(other), c.identity);
    EXPECT_EQ(stored->IsModified(other), c.modified);
  }
  // The same attribute on both sides is no modification.
  CFVSubtypeRelationship* twin = Subtype(parent, child, "is");
  stored->SetDiscriminatorName("KIND");
  stored->SetDiscriminator();
  twin->SetDiscriminatorName("KIND");
  twin->SetDiscriminator();
  EXPECT_EQ(stored->IsModified(twin), 0);
  EXPECT_EQ(stored->GetDiscriminatorAttr(), kind);
  // The relationship's own rule decides first.
  CFVSubtypeRelationship* incomplete = Subtype(otherParent, otherChild, "is");
  // Only the type differs from a complete subtype, and that is enough for another identity.
  incomplete->SetType(CFVRepository::m_nIncompleteRelType);
  EXPECT_EQ(stored->CompareIdentity(incomplete), NRVCOMP_DIFFERENT);
  EXPECT_EQ(stored->IsModified(incomplete), 1);
}

TEST_F(RelationshipFormsImagesTest, SubtypeTransformationResolvesAmongItsOwnSupertype) {
  CFVAttribute* ownCode = Attribute(parent, "CODE", false, 21);
  CFVAttribute* ownKind = Attribute(parent, "KIND", false, 22);
  Attribute(otherParent, "KIND");
  // Has the id and name of ownCode in the first diagram, so that the stored side has an equivalent
  // to find.
  CFVAttribute* theirCode = Attribute(otherParent, "CODE", false, 21);
  CFVSubtypeRelationship* stored = Subtype(parent, child, "is");
  stored->SetDiscriminatorName("KIND");
  ASSERT_EQ(stored->SetDiscriminator(), 1);
  CFVSubtypeRelationship* other = Subtype(otherParent, otherChild, "is");
  other->SetDiscriminatorName("KIND");
  ASSERT_EQ(other->SetDiscriminator(), 1);
  EXPECT_EQ(stored->TransformTo(other, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(stored->GetDiscriminatorAttr(), ownKind) << "the same identity: nothing to take";

  // A new discriminator named on the other side is found among this supertype's attributes.
  other->SetDiscriminatorId(21);
  // Resolves to the other side's CODE, so the two relationships now have discriminators of
  // different identity.
  ASSERT_EQ(other->SetDiscriminator(), 1);
  // Read while the other side already holds its use, so an unchanged count later means that the
  // stored side took none in the foreign diagram.
  const unsigned theirUses = theirCode->GetUseCount();
  EXPECT_EQ(stored->TransformTo(other, "Child Delete Rule", nullptr), NRVRC_OK);
  EXPECT_EQ(stored->GetDiscriminatorAttr(), ownKind) << "another property only";
  CFVUpdateScript script(diagram);
  EXPECT_EQ(stored->TransformTo(other, nullptr, &script), NRVRC_OK);
  EXPECT_EQ(stored->GetDiscriminatorAttr(), ownKind) << "with a script the discriminator is an update";
  // Both counts are read while the stored side still holds KIND, so the change of discriminator
  // must show as one less there and one more on CODE.
  const unsigned kindUses = ownKind->GetUseCount();
  const unsigned codeUses = ownCode->GetUseCount();
  EXPECT_EQ(stored->TransformTo(other, "Discriminator", nullptr), NRVRC_OK);
  EXPECT_EQ(stored->GetDiscriminatorAttr(), ownCode);
  // The record moves along with the resolved attribute, here as id 21, so a later SetDiscriminator
  // finds CODE again.
  EXPECT_EQ(stored->GetDiscriminatorId(), 21u);
  EXPECT_EQ(ownKind->GetUseCount(), kindUses - 1);
  EXPECT_EQ(ownCode->GetUseCount(), codeUses + 1);
  EXPECT_EQ(theirCode->GetUseCount(), theirUses) << "nothing links the two images";
  EXPECT_EQ(stored->GetDiscriminatorAttr()->GetContext(), parent);
  EXPECT_EQ(stored->IsModified(other), 0);

  // The other side without a discriminator: none here either.
  other->SetDiscriminatorName(nullptr);
  EXPECT_EQ(stored->TransformTo(other, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(stored->GetDiscriminatorAttr(), nullptr);
  // Back to the count from before the stored side took CODE, so losing the discriminator gives the
  // use back.
  EXPECT_EQ(ownCode->GetUseCount(), codeUses);
}

// The other side holds its discriminator as a record only: the script and the copy agree on
// whether it changed.
TEST_F(RelationshipFormsImagesTest, SubtypeTransformationOfARecordOnlyDiscriminator) {
  CFVAttribute* ownKind = Attribute(parent, "KIND", false, 22);
  Attribute(parent, "CODE", false, 21);
  Attribute(otherParent, "KIND", false, 22);
  Attribute(otherParent, "CODE", false, 21);
  auto discriminatorUpdates = [](CFVUpdateScript& script) {
    int count = 0;
    CFVUpdatePosition at = script.GetHeadPosition();
    while (at) {
      // The script may hold updates of other kinds, for which the cast gives null. The name then
      // stays empty and the update is not counted.
      auto* set = dynamic_cast<CFVDoSetProperty*>(script.GetNext(at));
      std::string name;
      if (set != nullptr) set->GetPropertyName(name);
      if (name == "Discriminator") ++count;
    }
    return count;
  };
  struct Case {
    const char* their;  // the other side's recorded name
    int updates;
    CFVAttribute* resolvedAfterCopy;
    const char* recordAfterCopy;
  };
  // The record KIND agrees with the stored side's resolved attribute, so nothing is updated and
  // the attribute stays resolved. The record CODE is one update; the copy takes it over as a
  // record only, so the stored side has no resolved attribute until SetDiscriminator is called.
  const Case cases[] = {
      {"KIND", 0, ownKind, "KIND"},
      {"CODE", 1, nullptr, "CODE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.their);
    CFVSubtypeRelationship* stored = Subtype(parent, child, "is");
    stored->SetDiscriminatorName("KIND");
    ASSERT_EQ(stored->SetDiscriminator(), 1);
    CFVSubtypeRelationship* other = Subtype(otherParent, otherChild, "is");
    other->SetDiscriminatorName(c.their);
    // Makes sure that the other side has only its record, which is the situation under test.
    ASSERT_EQ(other->GetDiscriminatorAttr(), nullptr);
    CFVUpdateScript script(diagram);
    EXPECT_EQ(stored->TransformTo(other, nullptr, &script), NRVRC_OK);
    EXPECT_EQ(discriminatorUpdates(script), c.updates);
    EXPECT_EQ(stored->GetDiscriminatorAttr(), ownKind) << "with a script nothing is copied";
    EXPECT_EQ(stored->TransformTo(other, nullptr, nullptr), NRVRC_OK);
    EXPECT_EQ(stored->GetDiscriminatorAttr(), c.resolvedAfterCopy);
    EXPECT_STREQ(stored->GetDiscriminatorName(), c.recordAfterCopy);
  }
}

// Relationships keep the walk for matching: two can be the same through one host item without
// sharing an id or a name.
TEST_F(RelationshipFormsImagesTest, MatchingWalksForBothForms) {
  CFVDependencyRelationship* dependency = Dependency(parent, child, true, "owns");
  CFVSubtypeRelationship* subtype = Subtype(parent, child, "is");
  // The outer blanks do not matter for identity, so this still matches "owns".
  CFVDependencyRelationship* otherDependency = Dependency(otherParent, otherChild, true, " owns ");
  CFVSubtypeRelationship* otherSubtype = Subtype(otherParent, otherChild, "is");
  for (CFVRelationship* r : std::vector<CFVRelationship*>{dependency, subtype, otherDependency, otherSubtype})
    EXPECT_EQ(r->GetIdentityKeys(), NRV_IDENTITY_WALK);
  // Dependency and subtype join the same two entities, so the match must also keep the two forms
  // apart.
  EXPECT_EQ(otherDependency->FindMatch(child), dependency);
  EXPECT_EQ(otherSubtype->FindMatch(child), subtype);
  // Asks with the child as context and with none. In both cases FindMatch must give what the walk
  // gives, whether that is a match or null.
  for (CFVRelationship* r : std::vector<CFVRelationship*>{otherDependency, otherSubtype})
    for (CFVObject* context : {static_cast<CFVObject*>(child), static_cast<CFVObject*>(nullptr)})
      EXPECT_EQ(r->FindMatch(context), r->FindMatchByWalk(context));
}

}  // namespace
