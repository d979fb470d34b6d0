// What the logical model reaches through its physical twins: the copy of a duplicate migrated
// key, the attribute's domain, the library's default domain, the local domain given back by an
// attribute's Clear, the nulls flag read from the carried attributes' columns, the table mirror
// of the omitted flag, and the entity's physical comparisons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain_column_fixture.h"

namespace {

// Builds small logical models, ties their entities and attributes to tables and columns with Twin,
// and checks what the logical side then answers. BuildDuplicate fills the class's fields for the
// two tests of MigrateDuplicateKey; they add a dependency, take counts, migrate and look at what
// appeared in the child. The other tests make their own objects and leave those fields null. Loops
// over cases keep adding to the same diagram, so the checks compare counts before and after, or
// look only at objects made in the current pass.
class PhysicalReachTest : public model_test::PhysicalModelFixture {
 protected:
  // A parent with key K, a child (with its table) holding its own attribute K with column KCOL
  // of domain KD (a child of a shared parent domain).
  void BuildDuplicate(bool withColumn = true, bool withDomain = true, bool withTable = true) {
    // May be called once per pass of a loop, and each call makes new objects. The fields table and
    // existingColumn are assigned only inside their branches, so after a call with withTable or
    // withColumn false they keep the value of an earlier call, while existingDomain is set to
    // null.
    parent = Entity("P");
    key = Attribute(parent, "K", true);
    child = Entity("C");
    existing = Attribute(child, "K");
    // The existing attribute is a key in every pass, so a copy that comes out as a non-key under a
    // non-identifying relationship cannot have taken its flag from here.
    existing->SetPrimary(1);
    sharedParent = Domain("SHARED", diagram);
    existingDomain = withDomain ? Domain("KD", diagram, sharedParent) : nullptr;
    if (existingDomain != nullptr) {
      // The length 12, the nulls value 0 and the column's sequence 3 below are marks: the
      // duplicate test looks for them on the copied domain and column.
      existingDomain->SetDataLength(12);
      existingDomain->SetNullsAllowed(0);
    }
    if (withTable) {
      table = Table("C");
      Twin(child, table);
    }
    if (withColumn) {
      // Without a table for the child the column is still made, in a table that is twinned with
      // nothing. That way only the child's table is lacking, not the column or its domain as well.
      existingColumn = Column("KCOL", withTable ? table : Table("ELSEWHERE"), existingDomain);
      existingColumn->SetSequence(3);
      Twin(existing, existingColumn);
    }
  }
  // Follows the entity's logical chain from its anchor; an empty chain counts 0. The bound of 1000
  // ends the walk should a broken chain run in a circle, so the test fails on the count instead of
  // hanging.
  size_t CountAttributes(CFVEntity* entity) {
    size_t n = 0;
    for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && n < 1000; a = a->GetNextLogical()) ++n;
    return n;
  }
  // Takes the head of a class chain, with null counting 0. Objects of earlier passes are still on
  // the chain, so the number means something only as a difference.
  static size_t CountClass(CFVObject* first) {
    size_t n = 0;
    for (CFVObject* o = first; o != nullptr; o = o->GetNextInClass()) ++n;
    return n;
  }

  CFVEntity* parent = nullptr;
  CFVEntity* child = nullptr;
  CFVAttribute* key = nullptr;
  CFVAttribute* existing = nullptr;
  CFVDomain* sharedParent = nullptr;
  CFVDomain* existingDomain = nullptr;
  CFVColumn* existingColumn = nullptr;
  CFVTable* table = nullptr;
};

TEST_F(PhysicalReachTest, ADuplicateKeyIsCopiedWithAColumnAndALocalDomain) {
  for (bool identifying : {true, false}) {
    SCOPED_TRACE(identifying ? "identifying" : "non-identifying");
    BuildDuplicate();
    CFVRelationship* relationship = Dependency(parent, child, identifying);
    // Counted after the relationship is made and just before the migration, so the one additional
    // attribute is due to MigrateDuplicateKey alone.
    const size_t before = CountAttributes(child);
    child->MigrateDuplicateKey(relationship, key, nullptr, nullptr);
    ASSERT_EQ(CountAttributes(child), before + 1);
    // The key is new in each pass and has no other children, so its first child has to be the
    // copy.
    CFVAttribute* copy = key->GetFirstChild();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, existing);
    EXPECT_STREQ(copy->GetName(), "K");
    EXPECT_EQ(copy->GetEntity(), child);
    EXPECT_EQ(copy->GetCarrierRel(), relationship);
    EXPECT_EQ(copy->GetParentAttribute(), key);
    EXPECT_EQ(copy->IsPrimaryKey(), identifying ? 1 : 0);
    // Its column: a twin both ways, in the child's table, named as the existing column.
    auto* column = dynamic_cast<CFVColumn*>(copy->GetTwin());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->GetTwin(), copy);
    EXPECT_EQ(column->GetTable(), table);
    EXPECT_STREQ(column->GetName(), "KCOL");
    // The sequence is that of KCOL, 3, and not a next free number in the table.
    EXPECT_EQ(column->GetSequence(), 3);
    // Its local domain under the existing domain's parent, with the existing domain's values.
    CFVDomain* local = copy->GetLocalDomain();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(column->GetDomain(), local);
    EXPECT_EQ(copy->GetDomain(), local);
    EXPECT_EQ(local->GetLocalTo(), copy);
    EXPECT_EQ(local->IsLocal(), 1);
    EXPECT_EQ(local->GetParent(), sharedParent);
    EXPECT_EQ(local->GetContext(), existingDomain->GetContext());
    EXPECT_EQ(local->GetDataLength(nullptr), 12);
    EXPECT_EQ(local->GetNullsAllowed(), 0);
    // The existing attribute is left as it was.
    EXPECT_EQ(existing->GetTwin(), existingColumn);
    EXPECT_EQ(existing->GetCarrierRel(), nullptr);
  }
}

TEST_F(PhysicalReachTest, NothingIsMadeWithoutWhatTheCopyNeeds) {
  struct Case {
    const char* what;
    const char* keyName;
    bool column, domain, table;
  };
  // Each case takes away one thing and leaves the other three in place, so a failure points to one
  // condition. The first keeps all the physical objects but gives the key a name that no attribute
  // of the child bears.
  const Case cases[] = {{"no attribute of the name", "OTHER", true, true, true},
                        {"no column twin", "K", false, true, true},
                        {"a column without domain", "K", true, false, true},
                        {"a child without table", "K", true, true, false}};
  for (const Case& c : cases) {
    BuildDuplicate(c.column, c.domain, c.table);
    // Has to come after BuildDuplicate, which names the key K. For the last three cases this sets
    // the same name again and changes nothing.
    key->SetName(c.keyName);
    CFVRelationship* relationship = Dependency(parent, child, true);
    const size_t attributes = CountAttributes(child);
    // Domains and columns are counted over their whole class, so a domain or column made and then
    // left unattached would be noticed too.
    const size_t domains = CountClass(CFVDomain::m_pFirst);
    const size_t columns = CountClass(CFVColumn::m_pFirst);
    child->MigrateDuplicateKey(relationship, key, nullptr, nullptr);
    EXPECT_EQ(CountAttributes(child), attributes) << c.what;
    EXPECT_EQ(CountClass(CFVDomain::m_pFirst), domains) << c.what;
    EXPECT_EQ(CountClass(CFVColumn::m_pFirst), columns) << c.what;
    EXPECT_EQ(key->GetFirstChild(), nullptr) << c.what;
  }
}

// The answer goes through the column twin. No twin and a twin without a domain both give null;
// only TYPED, whose column has D, gives a domain.
TEST_F(PhysicalReachTest, AnAttributesDomainIsItsColumns) {
  CFVEntity* entity = Entity("E");
  CFVAttribute* alone = Attribute(entity, "ALONE");
  CFVAttribute* bare = Attribute(entity, "BARE");
  CFVAttribute* typed = Attribute(entity, "TYPED");
  CFVTable* t = Table("E");
  CFVDomain* domain = Domain("D", diagram);
  Twin(bare, Column("BARE", t, nullptr));
  Twin(typed, Column("TYPED", t, domain));
  EXPECT_EQ(alone->GetDomain(), nullptr);
  EXPECT_EQ(bare->GetDomain(), nullptr);
  EXPECT_EQ(typed->GetDomain(), domain);
}

TEST_F(PhysicalReachTest, TheDefaultDomainIsTheOneRightBelowTheRoot) {
  EXPECT_EQ(library->GetDefaultDomain(), nullptr);
  CFVDomain* root = Domain("ROOT", library);
  EXPECT_EQ(library->GetDefaultDomain(), nullptr) << "no domain has a parent";
  CFVDomain* a = Domain("A", library, root);
  EXPECT_EQ(library->GetDefaultDomain(), a);
  // B has a parent as well, but that parent is A and not the root. From B the search has to go up
  // one step, from A none, and both ways end at A.
  Domain("B", library, a);
  EXPECT_EQ(library->GetDefaultDomain(), a) << "climbed from B";
}

TEST_F(PhysicalReachTest, ClearGivesBackTheLocalDomain) {
  CFVAttribute* attribute = Attribute(Entity("E"), "A");
  CFVDomain* local = Domain(nullptr, diagram);
  // Read before the local domain is linked, so the comparison at the end shows that Clear leaves
  // no use behind from the link.
  const unsigned int uses = attribute->GetUseCount();
  local->SetLocalTo(attribute);
  ASSERT_EQ(attribute->GetLocalDomain(), local);
  attribute->Clear();
  EXPECT_EQ(attribute->GetLocalDomain(), nullptr);
  EXPECT_EQ(local->GetLocalTo(), nullptr);
  EXPECT_EQ(attribute->GetUseCount(), uses);
}

// With the derived flag on both entities the attribute names drop out: A and B with field F on
// both sides are identical, while A and A with F and G are different. Field names are compared
// with case, and a local domain on one side only is a difference.
TEST_F(PhysicalReachTest, DerivedAttributesCompareTheirLocalDomainsFieldNames) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVEntity* view = Entity("V");
  CFVEntity* copy = Entity("V", 0, edited);
  view->SetFlag(CFVEntity::kDerived, 1);
  copy->SetFlag(CFVEntity::kDerived, 1);
  struct Case {
    const char* what;
    const char* mineName;
    const char* theirName;
    const char* mineField;  // null: no local domain
    const char* theirField;
    NRVCOMP answer;
  };
  const Case cases[] = {{"same field, other names", "A", "B", "F", "F", NRVCOMP_IDENTICAL},
                        {"other fields, same names", "A", "A", "F", "G", NRVCOMP_DIFFERENT},
                        {"field case counts", "A", "A", "F", "f", NRVCOMP_DIFFERENT},
                        {"neither has one", "A", "B", nullptr, nullptr, NRVCOMP_IDENTICAL},
                        {"one has one", "A", "A", "F", nullptr, NRVCOMP_DIFFERENT}};
  for (const Case& c : cases) {
    // Each pass adds a pair of attributes to the same two entities. The comparison is made
    // directly between the two, so the earlier pairs play no part.
    CFVAttribute* mine = Attribute(view, c.mineName);
    CFVAttribute* theirs = Attribute(copy, c.theirName);
    if (c.mineField != nullptr) {
      CFVDomain* d = Domain(nullptr, diagram);
      d->SetFieldName(c.mineField);
      d->SetLocalTo(mine);
    }
    if (c.theirField != nullptr) {
      CFVDomain* d = Domain(nullptr, edited);
      d->SetFieldName(c.theirField);
      d->SetLocalTo(theirs);
    }
    EXPECT_EQ(mine->CompareIdentity(theirs), c.answer) << c.what;
  }
}

TEST_F(PhysicalReachTest, TheNullsFlagReadsTheColumnsOwnNullsValue) {
  struct Case {
    const char* what;
    uint16_t own;       // of the column's domain
    uint16_t inherited; // of its parent
    bool column;
    int32_t nulls;
  };
  // The flag becomes 1 only where the column's own domain says 0. The third case separates own
  // from inherited: its domain is unset under a parent with 0, and going by the parent would give
  // 1 where 0 is expected.
  const Case cases[] = {{"own 0", 0, CFVDomain::kNullsUnset, true, 1},
                        {"own 1", 1, 0, true, 0},
                        {"unset, inheriting 0", CFVDomain::kNullsUnset, 0, true, 0},
                        {"no column", 0, 0, false, 0}};
  for (const Case& c : cases) {
    CFVEntity* p = Entity("P");
    Attribute(p, "K", true);
    CFVEntity* ch = Entity("C");
    CFVDependencyRelationship* relationship = Dependency(p, ch, true);
    CFVTable* t = Table("C");
    for (CFVAttribute* carried : Migrate(relationship)) {
      CFVDomain* top = Domain("TOP", diagram);
      top->SetNullsAllowed(c.inherited);
      CFVDomain* domain = Domain("D", diagram, top);
      domain->SetNullsAllowed(c.own);
      // In the last case the domains are made but hang on no attribute, so the own value 0 is out
      // of reach and the flag stays 0.
      if (c.column) Twin(carried, Column("K", t, domain));
    }
    // The flag is worked out in this call, so the columns must be twinned before it.
    relationship->DetermineRelType();
    EXPECT_EQ(relationship->AreNullsAllowed(), c.nulls) << c.what;
  }
}

TEST_F(PhysicalReachTest, FindRelationshipColumnLooksAtCarriedAttributesColumns) {
  CFVEntity* p = Entity("P");
  Attribute(p, "K", true);
  CFVEntity* ch = Entity("C");
  CFVRelationship* relationship = Dependency(p, ch, true);
  CFVRelationship* other = Dependency(p, ch, false);
  CFVTable* t = Table("C");
  std::vector<CFVAttribute*> carried = Migrate(relationship);
  ASSERT_EQ(carried.size(), 1u);
  CFVColumn* column = Column("K_COL", t, nullptr);
  Twin(carried[0], column);
  CFVAttribute* elsewhere = Attribute(ch, "X");
  // X lies in the same entity, and its column in the same table, as the carried key. Only its
  // carrier differs, and that alone keeps it out of the first relationship's answers.
  elsewhere->SetCarrierRel(other);
  Twin(elsewhere, Column("X_COL", t, nullptr));
  // Carried by the right relationship but without a column: the search has to pass over it and not
  // read a name through a null twin.
  Attribute(ch, "NOCOL")->SetCarrierRel(relationship);
  // The column is named K_COL, so the lookup ignores case.
  EXPECT_EQ(ch->FindRelationshipColumn(relationship, "k_col"), column);
  EXPECT_EQ(ch->FindRelationshipColumn(relationship, "X_COL"), nullptr) << "carried by another relationship";
  EXPECT_EQ(ch->FindRelationshipColumn(other, "X_COL")->GetTwin(), elsewhere);
  EXPECT_EQ(ch->FindRelationshipColumn(relationship, nullptr), nullptr);
}

TEST_F(PhysicalReachTest, TheOmittedBitIsMirroredToTheTable) {
  CFVEntity* entity = Entity("E");
  CFVTable* t = Table("E");
  Twin(entity, t);
  // Sets two bits in one call; of 0x3 only 0x1 arrives at the table.
  entity->SetFlag(0x3, 1);
  EXPECT_EQ(t->GetFlag() & 0x1, 0x1);
  EXPECT_EQ(t->GetFlag() & 0x2, 0) << "only the omitted bit is mirrored";
  // Clearing the other bit must leave the table's 0x1 standing, since the entity still has it set.
  entity->SetFlag(0x2, 0);
  EXPECT_EQ(t->GetFlag() & 0x1, 0x1);
  entity->SetFlag(0x1, 0);
  EXPECT_EQ(t->GetFlag() & 0x1, 0);
}

TEST_F(PhysicalReachTest, EntitiesComparePhysicallyByTheirTables) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVEntity* a = Entity("A");
  CFVEntity* b = Entity("B", 0, edited);
  CFVEntity* bare = Entity("BARE", 0, edited);
  CFVTable* ta = Table("ORDERS");
  CFVTable* tb = Table("orders", edited);
  Twin(a, ta);
  Twin(b, tb);
  // A missing table on either side makes the two different, so it is asked in both directions.
  EXPECT_EQ(a->ComparePhysicalIdentity(bare), NRVCOMP_DIFFERENT) << "no table twin";
  EXPECT_EQ(bare->ComparePhysicalIdentity(a), NRVCOMP_DIFFERENT);
  EXPECT_EQ(a->ComparePhysicalIdentity(b), NRVCOMP_IDENTICAL) << "names differing in case";
  // Renamed after the twins were tied: the comparison reads the table's present name, while the
  // entity names A and B never matter.
  tb->SetName("ITEMS");
  EXPECT_EQ(a->ComparePhysicalIdentity(b), NRVCOMP_DIFFERENT);
}

}  // namespace
