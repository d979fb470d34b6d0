// Tables: the primary-key index rule, the write-back of its order, identity and the host's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physical_fixture.h"
#include "zovev/att_group.h"
#include "zovev/update_script.h"

namespace model_test {
namespace {

// The tests build indexes on a small table and then check what becomes of its index chain, its
// twins and its entity's attribute order. The columns vector runs parallel to K1, K2, N, and
// IndexOn addresses columns by those positions, so the order in which they are added must not
// change.
class TableTest : public PhysicalFixture {
 protected:
  // E(K1, K2 key; N not) and its table T with a column per attribute.
  void SetUp() override {
    PhysicalFixture::SetUp();
    entity = Entity("E");
    k1 = Attribute(entity, "K1", true);
    k2 = Attribute(entity, "K2", true);
    n = Attribute(entity, "N");
    table = Table(entity, "E");
    for (CFVAttribute* a : {k1, k2, n}) columns.push_back(Column(table, a));
  }
  // An index on the columns named by their attributes' positions (0 K1, 1 K2, 2 N), sequences 1, 2 ...
  CFVIndex* IndexOn(const char* name, const char* type, bool unique, const std::vector<int>& on) {
    CFVIndex* index = Index(table, name, type, unique);
    int16_t seq = 1;
    // The sequence follows the order of the list, not of the columns: {1, 0} puts K2 at sequence 1
    // and K1 at sequence 2.
    for (int k : on) Member(index, columns[static_cast<size_t>(k)], seq++);
    return index;
  }
  std::vector<std::string> IndexNames() { return Walk(table, 0, CFVRepository::m_nIndexClass); }
  std::vector<std::string> LogicalOrder() {
    std::vector<std::string> names;
    // The limit of 20 names ends the walk if a faulty reordering links the chain into a loop, so
    // the test fails on the comparison instead of hanging.
    for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && names.size() < 20; a = a->GetNextLogical())
      names.push_back(a->GetName());
    return names;
  }

  CFVEntity* entity = nullptr;
  CFVAttribute *k1 = nullptr, *k2 = nullptr, *n = nullptr;
  CFVTable* table = nullptr;
  std::vector<CFVColumn*> columns;
};

TEST_F(TableTest, DeterminePKIndexReplacesOnlyAnIndexNamedPK) {
  struct Candidate {
    const char* name;
    bool unique;
    std::vector<int> on;
  };
  struct Case {
    const char* label;
    const char* pkName;  // null: no primary-key index
    std::vector<Candidate> candidates;
    const char* expectedPK;  // the primary-key index afterwards (null: none)
    std::vector<std::string> expectedIndexes;
  };
  // A candidate qualifies when it is unique and its members are exactly the key columns, in any
  // order, so {1, 0} is accepted. In the "none qualifies" row the first is not unique, the second
  // lacks K2 and the third adds the non-key N. A primary-key index under any name but "PK" is kept
  // even when a candidate would qualify.
  const Case cases[] = {
      {"PK replaced", "PK", {{"XAK1", true, {1, 0}}}, "XAK1", {"XAK1"}},
      {"another name stays", "XPKE", {{"XAK1", true, {0, 1}}}, "XPKE", {"XAK1", "XPKE"}},
      {"an empty name stays", "", {{"XAK1", true, {0, 1}}}, "", {"XAK1", ""}},
      // The chain holds the newest first.
      {"first on the chain wins", "PK", {{"XAK1", true, {0, 1}}, {"XAK2", true, {1, 0}}}, "XAK2", {"XAK2", "XAK1"}},
      {"none qualifies",
       "PK",
       {{"NOTUNIQUE", false, {0, 1}}, {"TOOFEW", true, {0}}, {"NONKEY", true, {0, 1, 2}}},
       "PK",
       {"NONKEY", "TOOFEW", "NOTUNIQUE", "PK"}},
      {"no index named PK yet", nullptr, {{"XAK1", true, {0, 1}}}, "XAK1", {"XAK1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Made before the candidates, so it ends up last on the newest-first chain. That is why the
    // kept primary-key index closes each expected list.
    if (c.pkName != nullptr) IndexOn(c.pkName, "Primary Key", true, {0, 1});
    for (const Candidate& x : c.candidates) IndexOn(x.name, "Alternate Key", x.unique, x.on);
    table->DeterminePKIndex();
    CFVIndex* pk = table->GetPKIndex();
    if (c.expectedPK == nullptr) {
      EXPECT_EQ(pk, nullptr);
    } else {
      ASSERT_NE(pk, nullptr);
      EXPECT_STREQ(pk->GetName(), c.expectedPK);
    }
    // Exactly one primary-key index, and the old one only gone when replaced (newest first).
    int pks = 0;
    // Counts by index type over the whole chain. GetPKIndex returns one index and would not reveal
    // that a second one still had the primary-key type.
    for (CFVObject* o = *table->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nIndexClass));
         o != nullptr; o = o->GetNextInContext())
      pks += o->GetType() == IndexType("Primary Key") ? 1 : 0;
    EXPECT_EQ(pks, c.expectedPK != nullptr ? 1 : 0);
    EXPECT_EQ(IndexNames(), c.expectedIndexes);
    // Empties the table for the next row. The columns go with the indexes, so the vector must be
    // refilled before IndexOn is used again, or it would hand out dropped columns.
    table->DropContents(nullptr);
    columns.clear();
    for (CFVAttribute* a : {k1, k2, n}) columns.push_back(Column(table, a));
  }
}

TEST_F(TableTest, DeterminePKIndexLeavesAHeldOldIndexAliveAndReleasesTheKeyGroupOnce) {
  CFVIndex* old = IndexOn("PK", "Primary Key", true, {0, 1});
  CFVIndex* x = IndexOn("XAK1", "Alternate Key", true, {0, 1});
  CFVAttGroup* group = factory.CreateAttGroup("AK1", entity, "Alternate Key");
  ASSERT_NE(group, nullptr);
  x->SetTwin(group);
  // The handle is noted while the group is known to exist. Afterwards the pointer may refer to
  // freed memory, and only a lookup by handle can tell.
  const uint32_t groupHandle = group->GetHandle();
  // An iterator walking the old index holds it across the change.
  CFVIterator* walk = old->GetIterator(0);
  // Places the iterator on the first of two members, so the GetNext after the change would have a
  // second one to reach if the members had stayed linked.
  ASSERT_NE(walk->GetFirst(0), nullptr);

  table->DeterminePKIndex();

  EXPECT_EQ(table->GetPKIndex(), x);
  // An alternate key that becomes the primary key drops its key group: the link is cleared and the
  // entity no longer finds "AK1".
  EXPECT_EQ(x->GetTwin(), nullptr);
  EXPECT_EQ(entity->FindAttGroup("AK1", "Alternate Key"), nullptr);
  EXPECT_EQ(CFVObject::LiveObject(groupHandle), nullptr) << "the key group no one else holds is released";
  // The old index is off the table, without its members, but alive under its holder, whose walk
  // ends without reaching a released member.
  EXPECT_EQ(old->GetContext(), nullptr);
  EXPECT_STREQ(old->GetName(), "PK");
  EXPECT_EQ(old->GetSize(), 0);
  EXPECT_EQ(walk->GetNext(), nullptr);
  // Read before the iterator is deleted, because that deletion frees the old index and the pointer
  // can't be used after it.
  const uint32_t oldHandle = old->GetHandle();
  delete walk;
  EXPECT_EQ(CFVObject::LiveObject(oldHandle), nullptr) << "released with its last holder";
  EXPECT_EQ(IndexNames(), std::vector<std::string>{"XAK1"});
}

// Unlike the key group in the test above, the twin here is also held by its entity. Only the link
// goes, and it has to go on both sides.
TEST_F(TableTest, AReplacingForeignKeyIndexLetsGoOfItsRelationshipWhichStays) {
  CFVEntity* parent = Entity("P");
  CFVRelationship* rel = Relationship(parent, entity, true);
  IndexOn("PK", "Primary Key", true, {0, 1});
  CFVIndex* fk = IndexOn("XIF1", "Foreign Key", true, {0, 1});
  // Starts the link that the promotion to primary key has to undo, seen from the index and from
  // the relationship.
  fk->SetTwin(rel);
  table->DeterminePKIndex();
  EXPECT_EQ(table->GetPKIndex(), fk);
  EXPECT_EQ(fk->GetTwin(), nullptr);
  EXPECT_EQ(rel->GetTwin(), nullptr);
  EXPECT_EQ(rel->GetContext(), entity) << "the relationship stays in the model";
}

TEST_F(TableTest, TheDiagramLetsEveryTableChoose) {
  CFVEntity* other = Entity("F");
  CFVAttribute* fk1 = Attribute(other, "F1", true);
  CFVTable* second = Table(other, "F");
  CFVColumn* f1 = Column(second, fk1);
  IndexOn("PK", "Primary Key", true, {0, 1});
  CFVIndex* x = IndexOn("XAK1", "Alternate Key", true, {0, 1});
  // Both tables have an index named "PK", so the choice must be made within each table. The key of
  // F is the single column F1, and one member is enough for XAK2 to qualify.
  Member(Index(second, "PK", "Primary Key", true), f1, 1);
  CFVIndex* y = Index(second, "XAK2", "Alternate Key", true);
  Member(y, f1, 1);
  // One call on the diagram has to reach both tables, and each ends with its own alternate key as
  // primary key.
  diagram->DeterminePKIndexes();
  EXPECT_EQ(table->GetPKIndex(), x);
  EXPECT_EQ(second->GetPKIndex(), y);
}

TEST_F(TableTest, UpdateLogicalOrderFollowsThePKMembersUntilASequenceIsMissing) {
  // Added after the fixture's three attributes, so K3 starts behind the non-key N. Its column is
  // kept in c3 and is not in the columns vector.
  CFVAttribute* k3 = Attribute(entity, "K3", true);
  CFVColumn* c3 = Column(table, k3);
  CFVIndex* pk = Index(table, "PK", "Primary Key", true);
  Member(pk, columns[1], 1);  // K2
  Member(pk, columns[0], 2);  // K1
  Member(pk, c3, 4);          // K3: after the gap, not moved
  ASSERT_EQ(LogicalOrder(), (std::vector<std::string>{"K1", "K2", "N", "K3"}));
  // Sequence 1 moves K2 to the front and sequence 2 puts K1 behind it. Sequence 3 does not exist,
  // so the work stops there and K3 with sequence 4 keeps its place after N.
  table->UpdateLogicalOrderUsingPKIndex();
  EXPECT_EQ(LogicalOrder(), (std::vector<std::string>{"K2", "K1", "N", "K3"}));
}

TEST_F(TableTest, IdentityGoesThroughTheTwinEntities) {
  CFVDiagram* other = factory.CreateDiagram("OTHER", library, 0);
  CFVEntity* same = Entity("E", 0, other);
  // The two tables are opposites: this one has another name but a matching entity, the next has
  // the same name but no entity. Each comparison below accepts one of them and not the other.
  CFVTable* renamed = factory.CreateTable("RENAMED", other, 0, CFVRepository::m_nTableClass);
  renamed->SetTwin(same);
  CFVTable* untwinned = factory.CreateTable("E", other, 0, CFVRepository::m_nTableClass);
  EXPECT_EQ(table->CompareIdentity(renamed), NRVCOMP_IDENTICAL);
  // Equal names don't count here. Without a twin on one side the answer is undecided, not
  // different, which leaves the question open to the caller.
  EXPECT_EQ(table->CompareIdentity(untwinned), NRVCOMP_UNDECIDED);
  // Against a database system: by name without regard to case, and derived state.
  EXPECT_EQ(table->ComparePhysicalIdentity(untwinned), NRVCOMP_IDENTICAL);
  EXPECT_EQ(table->ComparePhysicalIdentity(renamed), NRVCOMP_DIFFERENT);
  EXPECT_EQ(table->ComparePhysicalIdentity(nullptr), NRVCOMP_DIFFERENT);
  // Marks the entity as derived. The names still match, but only one side is derived now, so the
  // physical comparison turns from identical to different.
  entity->SetFlag(0x10, 1);
  EXPECT_EQ(table->ComparePhysicalIdentity(untwinned), NRVCOMP_DIFFERENT);
  // A derived table is named as a view.
  std::string name;
  // The two ones ask for bold markup and for the class name in front. With both at 0, as for the
  // other table below, the bare name is left.
  table->GetScriptName(name, 1, 1);
  EXPECT_EQ(name, "Database View {\\bE\\}");
  untwinned->GetScriptName(name, 0, 0);
  EXPECT_EQ(name, "E");
}

TEST_F(TableTest, FromADatabaseSystemTheImagesAndNamesAreTaken) {
  CFVDiagram* db = factory.CreateDiagram("DB", library, 0);
  CFVEntity* dbEntity = Entity("E", 0, db);
  CFVTable* dbTable = factory.CreateTable("E_TABLE", db, 0, CFVRepository::m_nTableClass);
  dbTable->SetTwin(dbEntity);
  // One call on the table sets two images, its own and that of its twin entity. The null at the
  // end of the test has to reach the entity in the same way.
  table->SetImageFromDBMS(dbTable);
  EXPECT_EQ(table->GetImage(), dbTable);
  EXPECT_EQ(entity->GetImage(), dbEntity);
  // "Column Order" is only scripted; another name is transformed; with a script nothing changes.
  EXPECT_EQ(table->TransformToFromDBMS(dbTable, "Column Order", nullptr), NRVRC_OK);
  // The two tables differ in name, so an unchanged "E" shows that the request for "Column Order"
  // did not spill over into other properties.
  EXPECT_STREQ(table->GetName(), "E");
  CFVUpdateScript script(diagram);
  EXPECT_EQ(table->TransformToFromDBMS(dbTable, "Name", &script), NRVRC_OK);
  EXPECT_STREQ(table->GetName(), "E");
  EXPECT_EQ(table->TransformToFromDBMS(dbTable, "Name", nullptr), NRVRC_OK);
  EXPECT_STREQ(table->GetName(), "E_TABLE");
  table->SetImageFromDBMS(nullptr);
  EXPECT_EQ(entity->GetImage(), nullptr);
}

TEST_F(TableTest, OmittedByItsFlagOrItsHiddenEntity) {
  EXPECT_EQ(table->IsOmitted(), 0);
  table->SetFlag(CFVTable::kOmitted, 1);
  EXPECT_EQ(table->IsOmitted(), 1);
  // The table's own flag is taken back first, so the last check can only come from the hidden
  // entity.
  table->SetFlag(CFVTable::kOmitted, 0);
  entity->SetNrvFlags(CFVEntity::kNrvHidden);
  EXPECT_EQ(table->IsOmitted(), 1);
}

TEST_F(TableTest, HostValuesOwnerLastNameAndColumnMap) {
  // The owner reaches the generic store too, and a null owner clears both.
  table->SetOwner("dbo");
  EXPECT_STREQ(table->GetOwner(), "dbo");
  char owner[16] = {};
  EXPECT_EQ(table->GetProperty("Owner", NRV_DT_STRING, sizeof owner, owner), NRVRC_OK);
  EXPECT_STREQ(owner, "dbo");
  table->SetOwner(nullptr);
  EXPECT_EQ(table->GetOwner(), nullptr);
  // Starts as a non-null text, so the null found afterwards must have been written by GetProperty.
  const char* stored = "left";
  table->GetProperty("Owner", NRV_DT_TEXTPTR, sizeof stored, &stored);
  EXPECT_EQ(stored, nullptr);

  table->SetLastTblName("OLD");
  // A null is ignored here and the old name stays, whereas a null passed to SetOwner clears the
  // owner.
  table->SetLastTblName(nullptr);
  EXPECT_STREQ(table->GetLastTblName(), "OLD");

  // The map keeps handles: a column that went reads as none.
  CFVColumn* extra = Column(table, nullptr, nullptr, "EXTRA");
  table->MapColumn("K1", columns[0]);
  table->MapColumn("EXTRA", extra);
  EXPECT_EQ(table->GetColumnCount(), 2);
  EXPECT_EQ(table->FindColumn("K1"), columns[0]);
  EXPECT_EQ(table->FindColumn("k1"), nullptr);
  // The map entry is not removed by hand. The lookup itself has to notice that the column is gone
  // and return null, not a stale pointer.
  extra->DropFromContextChain();
  EXPECT_EQ(table->FindColumn("EXTRA"), nullptr);

  // Only columns shown in the host count as already in the model.
  EXPECT_EQ(table->AlreadyHasColumnInModel("k2"), nullptr);
  // The handle is set on the attribute, not on the column, so the check goes through the column's
  // twin. The name is found without regard to case, while FindColumn above refuses "k1".
  k2->SetClientHandle(7);
  EXPECT_EQ(table->AlreadyHasColumnInModel("k2"), columns[1]);
}

TEST_F(TableTest, MatchingByTheIndexAgreesWithTheWalk) {
  // Tables, indexes and members match through their twins and columns, not their names.
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVEntity* e2 = Entity("E", 0, edited);
  CFVAttribute* k1b = Attribute(e2, "K1", true);
  CFVTable* t2 = factory.CreateTable("OTHERNAME", edited, 0, CFVRepository::m_nTableClass);
  t2->SetTwin(e2);
  CFVColumn* c2 = Column(t2, k1b);
  // The index covers K1 alone because the edited table has just that one column, and the index
  // there has to correspond to it.
  CFVIndex* pk = IndexOn("PK", "Primary Key", true, {0});
  CFVIndex* pk2 = Index(t2, "XPK", "Primary Key", true);
  CFVIndexMember* m2 = Member(pk2, c2, 1);
  (void)pk;
  // Each kind of object depends on the match of the one above it: the member on its index, the
  // index on its table, the table on its entity.
  for (CFVObject* seeker : {static_cast<CFVObject*>(t2), static_cast<CFVObject*>(pk2), static_cast<CFVObject*>(m2)}) {
    for (CFVObject* context : {static_cast<CFVObject*>(diagram), static_cast<CFVObject*>(nullptr)})
      EXPECT_EQ(seeker->FindMatch(context), seeker->FindMatchByWalk(context)) << seeker->GetClassName();
  }
  // Agreement alone would also hold if both searches found nothing, so one real match is required:
  // "OTHERNAME" finds "E" through the entities.
  EXPECT_EQ(t2->FindMatch(diagram), table);
}

}  // namespace
}  // namespace model_test
