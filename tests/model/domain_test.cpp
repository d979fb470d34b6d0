// Domains: inherited values along the parent chain, the refused loop, create orders, omission,
// identity at the top of the tree, transformation without a script, display texts, and the
// server's dependency question against a scripted server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "domain_column_fixture.h"
#include "scripted_fixture.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/table.h"
#include "zovev/update_script.h"

using testing::ElementsAre;

namespace {

// Builds small trees of domains in libraries and diagrams and checks what a domain draws from its
// parent, its owner and the columns that use it: values, create order, omission, identity and
// display text. Objects are made in a context first and then linked by parent, owner, twin or
// image, and the answers change with those links. Domains of different contexts are also compared,
// matched and transformed into one another, directly or through an update script. A second fixture
// connects to a scripted server for the question of dependent objects.
class DomainTest : public model_test::PhysicalModelFixture {
 protected:
  uint16_t PhysicalId(const char* name) { return repository->GetPhysicalPropId(name, 0); }
};

// A case sets up to three levels of a chain and reads the lowest. The out-flag is 1 when the
// answer came from an ancestor, and 0 when the domain's own value was used or the chain ended
// without one.
TEST_F(DomainTest, UnsetValuesAreInheritedFromTheNearestAncestorThatSetsThem) {
  struct Case {
    const char* what;
    int16_t grand, parent, own;  // applied to the field under test; kKeep leaves the default
    int answer;
    int inherited;
  };
  // The value has to differ from -1, -2, -3 and 0, which the cases hand to the setters and which
  // mean different things to different fields.
  constexpr int16_t kKeep = -32768;
  // The setter and getter are plain function pointers, so the lambdas passed below must not
  // capture anything.
  auto run = [&](const char* field, const std::vector<Case>& cases,
                 void (*set)(CFVDomain*, int16_t), int (*get)(CFVDomain*, int*)) {
    for (const Case& c : cases) {
      CFVDomain* grand = Domain("G", library);
      CFVDomain* parent = Domain("P", library, grand);
      CFVDomain* own = Domain("C", library, parent);
      if (c.grand != kKeep) set(grand, c.grand);
      if (c.parent != kKeep) set(parent, c.parent);
      if (c.own != kKeep) set(own, c.own);
      // The cases expect 0 or 1, so starting at -1 makes a getter fail that leaves the flag
      // unwritten.
      int inherited = -1;
      EXPECT_EQ(get(own, &inherited), c.answer) << field << ": " << c.what;
      EXPECT_EQ(inherited, c.inherited) << field << ": " << c.what;
      EXPECT_EQ(get(own, nullptr), c.answer) << field << ": " << c.what << " (no out-flag)";
    }
  };
  // For the length -1 means unset and 0 is a real value that stops the search. With 7, -1, -1 from
  // the top down, the search passes two levels and answers 7 as inherited.
  run("length",
      {{"-1 under 10", kKeep, 10, -1, 10, 1},
       {"0 under 10", kKeep, 10, 0, 0, 0},
       {"10 under 3", kKeep, 3, 10, 10, 0},
       {"from the grandparent", 7, -1, -1, 7, 1},
       {"nothing set", kKeep, kKeep, kKeep, 0, 0}},
      [](CFVDomain* d, int16_t v) { d->SetDataLength(v); },
      [](CFVDomain* d, int* i) -> int { return d->GetDataLength(i); });
  run("data type",
      {{"unset under 5", kKeep, 5, -3, 5, 1}, {"nothing set", kKeep, kKeep, kKeep, 0, 0}},
      [](CFVDomain* d, int16_t v) { d->SetDataType(v); },
      [](CFVDomain* d, int* i) -> int { return d->GetDataType(i); });
  // Precision uses -2 for unset, and -1 is a value. A new domain has 0, not -2, so it does not
  // inherit until someone sets -2: under a parent with 2 it still answers 0.
  run("precision",
      {{"fresh 0 under 2", kKeep, 2, kKeep, 0, 0},
       {"-2 under 2", kKeep, 2, -2, 2, 1},
       {"-1 is a value", kKeep, 2, -1, -1, 0},
       {"-2 all the way", -2, -2, -2, 0, 0}},
      [](CFVDomain* d, int16_t v) { d->SetPrecision(v); },
      [](CFVDomain* d, int* i) -> int { return d->GetPrecision(i); });
  // Here a new domain does inherit. If no level sets a value the answer is 0xFFFF, which reads as
  // 65535 and not as -1 because the value is an unsigned 16-bit number.
  run("nulls",
      {{"unset under 0", kKeep, 0, kKeep, 0, 1},
       {"own 1 under 0", kKeep, 0, 1, 1, 0},
       {"nothing set", kKeep, kKeep, kKeep, 0xFFFF, 0}},
      [](CFVDomain* d, int16_t v) { d->SetNullsAllowed(static_cast<uint16_t>(v)); },
      [](CFVDomain* d, int* i) -> int { return d->AreNullsAllowed(i); });
}

TEST_F(DomainTest, AParentAtOrBelowTheDomainIsRefusedAndChangesNothing) {
  CFVDomain* root = Domain("ROOT", library);
  CFVDomain* a = Domain("A", library, root);
  CFVDomain* b = Domain("B", library, a);
  // The count is taken before the refused calls and compared after them, so a refusal that kept a
  // use of the proposed parent would show.
  const unsigned int rootUses = root->GetUseCount();
  for (CFVDomain* loop : {root, a, b}) {
    const unsigned events = CMessage::EventCount();
    EXPECT_EQ(root->SetParent(loop), NRVRC_INTERNAL) << loop->GetName();
    EXPECT_EQ(root->GetParent(), nullptr);
    EXPECT_EQ(CMessage::EventCount(), events + 1);
  }
  // A refusal leaves the old parent in place; it does not clear it.
  EXPECT_EQ(a->SetParent(b), NRVRC_INTERNAL);
  EXPECT_EQ(a->GetParent(), root);
  EXPECT_EQ(root->GetUseCount(), rootUses);
  // Through the pseudo-property the same parent is a bad value.
  uint32_t handle = b->GetHandle();
  EXPECT_EQ(a->SetProperty("Parent Domain", NRV_DT_INTEGER, 4, &handle), NRVRC_BAD_VALUE);
  EXPECT_EQ(a->GetParent(), root);
  // The chain still ends: create orders down it.
  EXPECT_EQ(root->GetCreateOrder(), 509);
  EXPECT_EQ(a->GetCreateOrder(), 510);
  EXPECT_EQ(b->GetCreateOrder(), 511);
  // Moving a domain elsewhere in the tree is fine.
  EXPECT_EQ(b->SetParent(root), NRVRC_OK);
  EXPECT_EQ(b->GetCreateOrder(), 510);
  // The call refused earlier now succeeds: b hangs directly under root and is no longer below a.
  // With a under b, a is two levels down and its order becomes 509 + 2 = 511.
  EXPECT_EQ(a->SetParent(b), NRVRC_OK);
  EXPECT_EQ(a->GetCreateOrder(), 511);
}

TEST_F(DomainTest, ParentAndOwnerHoldUsesThatClearGivesBack) {
  CFVDomain* parent = Domain("P", library);
  CFVEntity* entity = Entity("E");
  CFVAttribute* attribute = Attribute(entity, "A");
  // Counts are read before the local domain exists, so the + 1 below belongs to its links alone.
  const unsigned int parentUses = parent->GetUseCount();
  const unsigned int attributeUses = attribute->GetUseCount();
  CFVDomain* local = Domain(nullptr, diagram, parent);
  EXPECT_EQ(local->GetDomainType(), CFVDomain::kLocal);
  EXPECT_EQ(Domain("S", library)->GetDomainType(), CFVDomain::kShared);
  // One call links both ends: the attribute answers with this domain afterwards, and Clear has to
  // undo both directions.
  local->SetLocalTo(attribute);
  EXPECT_EQ(attribute->GetLocalDomain(), local);
  EXPECT_EQ(parent->GetUseCount(), parentUses + 1);
  EXPECT_EQ(attribute->GetUseCount(), attributeUses + 1);
  local->SetDataLength(4);
  local->SetFieldName("F");
  // Clear gives up the parent, the owner and the data length but keeps the field name, so a
  // cleared domain is not the same as a new one.
  local->Clear();
  EXPECT_EQ(local->GetParent(), nullptr);
  EXPECT_EQ(local->GetLocalTo(), nullptr);
  EXPECT_EQ(attribute->GetLocalDomain(), nullptr);
  EXPECT_EQ(parent->GetUseCount(), parentUses);
  EXPECT_EQ(attribute->GetUseCount(), attributeUses);
  EXPECT_EQ(local->GetDataLength(nullptr), 0);
  EXPECT_STREQ(local->GetFieldName(), "F");
}

TEST_F(DomainTest, OmissionInALibraryAndADiagram) {
  // Nothing uses this domain, yet it is not omitted: lack of users matters for a domain of a
  // diagram, not for one in a library.
  CFVDomain* shared = Domain("S", library);
  EXPECT_EQ(shared->IsOmitted(), 0);
  CFVDomain* top = Domain("TOP", diagram);
  CFVDomain* used = Domain("USED", diagram, top);
  CFVDomain* unused = Domain("UNUSED", diagram);
  CFVDomain* hidden = Domain("HIDDEN", diagram);
  EXPECT_EQ(unused->IsOmitted(), 1);
  CFVEntity* shown = Entity("SHOWN");
  CFVEntity* omitted = Entity("OMITTED");
  // Only the entity is flagged. Its table and column carry no mark of their own, so the omission
  // of column B has to come from the entity, which is why the twins are linked below.
  omitted->SetFlag(0x1, 1);
  CFVTable* shownTable = Table("SHOWN");
  CFVTable* omittedTable = Table("OMITTED");
  shown->SetTwin(shownTable);
  shownTable->SetTwin(shown);
  omitted->SetTwin(omittedTable);
  omittedTable->SetTwin(omitted);
  CFVAttribute* a = Attribute(shown, "A");
  CFVAttribute* b = Attribute(omitted, "B");
  CFVColumn* ca = Column("A", shownTable, used);
  CFVColumn* cb = Column("B", omittedTable, hidden);
  a->SetTwin(ca);
  ca->SetTwin(a);
  b->SetTwin(cb);
  cb->SetTwin(b);
  EXPECT_EQ(used->IsOmitted(), 0);
  EXPECT_EQ(top->IsOmitted(), 0) << "used through a child's parent chain";
  EXPECT_EQ(unused->IsOmitted(), 1);
  EXPECT_EQ(hidden->IsOmitted(), 1) << "used only by an omitted column";
  EXPECT_EQ(shared->IsOmitted(), 0);
}

// Omission the long way: every column the diagram's walk yields, up its domain's parent chain.
int OmittedByWalk(CFVDomain* domain) {
  CFVObject* diagram = domain->GetContext();
  // A domain without a context, or in something other than a diagram, counts as not omitted
  // without any walk.
  if (diagram == nullptr || diagram->GetClass() != static_cast<int16_t>(CFVRepository::m_nDiagramClass)) return 0;
  // The iterator belongs to this function and is deleted at the end, so the loop stops through its
  // condition when a use is found and does not return early.
  CFVIterator* iterator = diagram->GetIterator(0);
  int omitted = 1;
  for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nColumnClass); o != nullptr && omitted; o = iterator->GetNext()) {
    auto* column = dynamic_cast<CFVColumn*>(o);
    // An omitted column is no use of its domain.
    if (column == nullptr || column->IsOmitted()) continue;
    // A column uses its domain and the whole chain above it, so a parent stays as long as a column
    // uses one of its descendants.
    for (CFVDomain* d = column->GetDomain(); d != nullptr; d = d->GetParent())
      if (d == domain) omitted = 0;
  }
  delete iterator;
  return omitted;
}

// The generator has a fixed seed, so a failure repeats with the same tree. The check that both
// answers occur depends on that sequence too: changing the counts or adding a random call may call
// for another seed.
TEST_F(DomainTest, OmissionByTheDomainsUsersAgreesWithTheWalkOfTheDiagram) {
  // A domain tree of the diagram, tables shown, omitted and skipped, columns skipped or not, some
  // moved to other domains or gone, and a column of another diagram.
  std::mt19937 random(7);
  std::vector<CFVDomain*> domains;
  for (int i = 0; i < 24; ++i) {
    // The first three domains are roots. Later ones choose a parent among those already made, so
    // no loop can arise and SetParent is not refused.
    CFVDomain* parent = i < 3 ? nullptr : domains[random() % domains.size()];
    domains.push_back(Domain(("D" + std::to_string(i)).c_str(), diagram, parent));
  }
  CFVDiagram* elsewhere = factory.CreateDiagram("ELSEWHERE", library, 0);
  // This column uses a domain of the first diagram from another one. The walk never reaches it, so
  // IsOmitted, which starts from the domain's users, must leave it out as well.
  CFVColumn* foreign = Column("F", Table("FOREIGN", elsewhere), domains[5]);
  std::vector<CFVColumn*> columns;
  for (int t = 0; t < 6; ++t) {
    CFVEntity* entity = Entity(("E" + std::to_string(t)).c_str());
    CFVTable* table = Table(("T" + std::to_string(t)).c_str());
    table->SetTwin(entity);
    entity->SetTwin(table);
    if (t == 1) entity->SetFlag(0x1, 1);
    if (t == 2) table->Skip();
    for (int c = 0; c < 4; ++c) {
      CFVColumn* column = Column(("C" + std::to_string(c)).c_str(), table, domains[random() % domains.size()]);
      if (random() % 5 == 0) column->Skip();
      columns.push_back(column);
    }
  }
  auto expectAgreement = [&](const char* when) {
    int omitted = 0;
    for (CFVDomain* domain : domains) {
      // The walk serves as the reference: it derives the answer from the diagram's columns alone,
      // so a list of users that has gone stale would show up as a difference.
      EXPECT_EQ(domain->IsOmitted(), OmittedByWalk(domain)) << when << ": " << domain->GetName();
      omitted += domain->IsOmitted();
    }
    // Both answers occur, so the agreement says something.
    EXPECT_GT(omitted, 0) << when;
    EXPECT_LT(omitted, static_cast<int>(domains.size())) << when;
  };
  expectAgreement("as built");
  // The moves change what IsOmitted relies on: eight of the 24 columns get another domain, two
  // domains get a new place in the tree and one column leaves its table. Domain 1 is a root, so
  // putting 9 below it cannot form a loop.
  for (size_t k = 0; k < columns.size(); k += 3) columns[k]->SetDomain(domains[random() % domains.size()]);
  domains[7]->SetParent(nullptr);
  domains[9]->SetParent(domains[1]);
  columns[4]->DropFromContextChain();
  expectAgreement("after moves");
  EXPECT_EQ(foreign->GetDomain(), domains[5]);
}

TEST_F(DomainTest, TheTopTwoLevelsAreTheSameByTheirPlaceInTheTree) {
  CFVLibrary* other = factory.CreateLibrary("OTHER", nullptr, 0);
  // Names and ids differ between the two libraries at the top two levels, so only the place in the
  // tree can make these domains identical.
  CFVDomain* rootA = Domain("ROOT", library, nullptr, 10);
  CFVDomain* rootB = Domain("BASE", other, nullptr, 20);
  CFVDomain* childA = Domain("X", library, rootA, 11);
  CFVDomain* childB = Domain("Y", other, rootB, 21);
  CFVDomain* deepA = Domain("SAME", library, childA, 12);
  CFVDomain* deepB = Domain("SAME", other, childB, 22);
  // Made without ids. From the third level down ids decide when they are given, so 12 and 22
  // differ in spite of the shared name; without ids the names decide.
  CFVDomain* deepC = Domain("SAME", library, childA);
  CFVDomain* deepD = Domain("SAME", other, childB);
  CFVDomain* deepE = Domain("OTHER", other, childB);
  EXPECT_EQ(rootA->CompareIdentity(rootB), NRVCOMP_IDENTICAL) << "two roots";
  EXPECT_EQ(childA->CompareIdentity(childB), NRVCOMP_IDENTICAL) << "two children of roots";
  EXPECT_EQ(rootA->CompareIdentity(childB), NRVCOMP_DIFFERENT) << "a root and a child";
  EXPECT_EQ(deepA->CompareIdentity(deepB), NRVCOMP_DIFFERENT) << "further down, different ids";
  EXPECT_EQ(deepC->CompareIdentity(deepD), NRVCOMP_IDENTICAL) << "further down, the names decide";
  EXPECT_EQ(deepC->CompareIdentity(deepE), NRVCOMP_DIFFERENT);
  // This library was made by the test and not by the fixture, so the test gives it back.
  other->Drop();
}

TEST_F(DomainTest, OwnedDomainsAreJudgedByTheirOwners) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVDomain* parent = Domain("P", library);
  CFVAttribute* a = Attribute(Entity("E"), "A");
  CFVAttribute* b = Attribute(Entity("E", 0, edited), "A");
  CFVAttribute* c = Attribute(Entity("E", 0, edited), "C");
  // Both domains get the id 5 and no name. What tells them apart or makes them the same has to be
  // their attributes.
  CFVDomain* mine = Domain(nullptr, diagram, parent, 5);
  CFVDomain* same = Domain(nullptr, edited, parent, 5);
  CFVDomain* otherOwner = Domain(nullptr, edited, parent);
  mine->SetLocalTo(a);
  same->SetLocalTo(b);
  otherOwner->SetLocalTo(c);
  // The shared id alone does not decide for an owned domain: the owners do.
  EXPECT_EQ(mine->CompareIdentity(same), a->CompareIdentity(b));
  EXPECT_EQ(mine->CompareIdentity(otherOwner), NRVCOMP_DIFFERENT);
  // An owned domain is not matched in its own context.
  EXPECT_EQ(mine->FindMatch(diagram), nullptr);
  // After the owners are images of each other (and their columns too), the verification passes.
  EXPECT_EQ(mine->PostCompareVerify(same, NRVCOMP_IDENTICAL), NRVCOMP_DIFFERENT);
  b->SetImage(a);
  EXPECT_EQ(mine->PostCompareVerify(same, NRVCOMP_IDENTICAL), NRVCOMP_IDENTICAL);
  EXPECT_EQ(mine->GetCurrentMergeOption(), 0);
}

TEST_F(DomainTest, MatchingByTheIndexAgreesWithTheWalk) {
  CFVLibrary* other = factory.CreateLibrary("OTHER", nullptr, 0);
  CFVDomain* rootA = Domain("ROOT", library, nullptr, 10);
  CFVDomain* childA = Domain("X", library, rootA, 11);
  CFVDomain* deepA = Domain("SAME", library, childA);
  CFVDomain* rootB = Domain("BASE", other, nullptr, 20);
  CFVDomain* childB = Domain("Y", other, rootB, 21);
  // Lower case on purpose: names are compared exactly, so this one has no match in the first
  // library while deepC, spelt "SAME", finds deepA.
  CFVDomain* deepB = Domain("same", other, childB);
  CFVDomain* deepC = Domain("SAME", other, childB);
  // The index must give the walk's answer for a root, a child and deeper domains, both in a given
  // context and with null.
  for (CFVDomain* seeker : {rootB, childB, deepB, deepC})
    for (CFVObject* context : {static_cast<CFVObject*>(library), static_cast<CFVObject*>(nullptr)})
      EXPECT_EQ(seeker->FindMatch(context), seeker->FindMatchByWalk(context)) << seeker->GetName();
  // Matched by place, though the names ROOT and BASE and the ids 10 and 20 differ.
  EXPECT_EQ(rootB->FindMatch(library), rootA);
  EXPECT_EQ(childB->FindMatch(library), childA);
  EXPECT_EQ(deepC->FindMatch(library), deepA);
  EXPECT_EQ(deepB->FindMatch(library), nullptr);
  other->Drop();
}

TEST_F(DomainTest, TransformWithoutScriptCopiesWhatIsNamed) {
  CFVDomain* theirs = Domain("D", library);
  theirs->SetNullsAllowed(0);
  theirs->SetDataLength(12);
  CFVDomain* mine = Domain("D", library);
  mine->SetNullsAllowed(1);
  // A property name limits the transformation to that value; null, as below, takes them all.
  EXPECT_EQ(mine->TransformTo(theirs, "Null Option", nullptr), NRVRC_OK);
  EXPECT_EQ(mine->GetNullsAllowed(), 0);
  EXPECT_EQ(mine->GetDataLength(nullptr), 0) << "only the nulls value is named";
  theirs->SetFieldName("FLD");
  // Blanks around an override are cut off when it is set, so "  money " is kept as "money". A text
  // of blanks alone leaves no override, and it then reads as null.
  theirs->SetDataTypeOverride("  money ");
  EXPECT_EQ(mine->TransformTo(theirs, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(mine->GetDataLength(nullptr), 12);
  EXPECT_STREQ(mine->GetFieldName(), "FLD");
  EXPECT_STREQ(mine->GetDataTypeOverride(), "money");
  EXPECT_EQ(mine->IsModified(theirs), 0);
  theirs->SetDataTypeOverride("   ");
  EXPECT_EQ(theirs->GetDataTypeOverride(), nullptr);
  EXPECT_EQ(mine->IsModified(theirs), 1);
}

TEST_F(DomainTest, ModifiedWhenARawValueTheFieldNameTheParentOrTheOverrideDiffers) {
  CFVDomain* top = Domain("TOP", library);
  CFVDomain* mid = Domain("MID", library, top);
  CFVDomain* otherMid = Domain("MID2", library, top);
  CFVDomain* deep = Domain("DEEP", library, mid);
  struct Case {
    const char* what;
    void (*change)(CFVDomain*);
    int modified;
  };
  // Raw values are compared, not the ones in effect. A precision of -2 inherits the parent's 0, so
  // both domains answer 0, yet they count as modified because one holds -2 and the other 0. The
  // field name is compared with case.
  const Case cases[] = {
      {"nothing", [](CFVDomain*) {}, 0},
      {"data type", [](CFVDomain* d) { d->SetDataType(3); }, 1},
      {"length", [](CFVDomain* d) { d->SetDataLength(8); }, 1},
      {"precision", [](CFVDomain* d) { d->SetPrecision(-2); }, 1},
      {"nulls", [](CFVDomain* d) { d->SetNullsAllowed(0); }, 1},
      {"field name case", [](CFVDomain* d) { d->SetFieldName("fld"); }, 1},
      {"override", [](CFVDomain* d) { d->SetDataTypeOverride("money"); }, 1},
      {"name", [](CFVDomain* d) { d->SetName("OTHER"); }, 1},
  };
  // A new pair is made for each case, so one change cannot carry over into the next.
  for (const Case& c : cases) {
    CFVDomain* a = Domain("D", library, mid);
    CFVDomain* b = Domain("D", library, mid);
    a->SetFieldName("FLD");
    b->SetFieldName("FLD");
    c.change(b);
    EXPECT_EQ(a->IsModified(b), c.modified) << c.what;
  }
  // Parents: identical parents (two children of the root) count as the same; one missing differs.
  CFVDomain* a = Domain("D", library, mid);
  CFVDomain* b = Domain("D", library, otherMid);
  EXPECT_EQ(a->IsModified(b), 0);
  // The parents mid and deep lie on different levels and are not identical, unlike mid and
  // otherMid, which are both children of a root.
  EXPECT_EQ(b->SetParent(deep), NRVRC_OK);
  EXPECT_EQ(a->IsModified(b), 1);
  EXPECT_EQ(b->SetParent(nullptr), NRVRC_OK);
  EXPECT_EQ(a->IsModified(b), 1);
}

TEST_F(DomainTest, WithAScriptNothingIsChanged) {
  CFVDomain* theirs = Domain("T", library);
  theirs->SetDataLength(9);
  CFVDomain* mine = Domain("M", library);
  CFVUpdateScript updates(library);
  CFVUpdateScript* script = &updates;
  // With a script the differences go into it as updates and the domain keeps its values. This call
  // gives two, since both the length and the name differ.
  EXPECT_EQ(mine->TransformTo(theirs, nullptr, script), NRVRC_OK);
  EXPECT_EQ(mine->TransformToFromDBMS(theirs, "Data Length", script), NRVRC_OK);
  EXPECT_EQ(mine->TransformToFromDBMS(nullptr, "Data Length", script), NRVRC_OK);
  EXPECT_EQ(updates.GetCount(), 3u) << "the data length's and the name's, then the data length's alone";
  EXPECT_EQ(mine->GetDataLength(nullptr), 0);
  EXPECT_STREQ(mine->GetName(), "M");
  // Without one, the display format is left to its own update, the rest transformed.
  EXPECT_EQ(mine->TransformToFromDBMS(theirs, "Domain Server Display Format", nullptr), NRVRC_OK);
  EXPECT_EQ(mine->GetDataLength(nullptr), 0);
  EXPECT_EQ(mine->TransformToFromDBMS(theirs, "Data Length", nullptr), NRVRC_OK);
  EXPECT_EQ(mine->GetDataLength(nullptr), 9);
}

TEST_F(DomainTest, ParentDomainIsTakenAcrossContexts) {
  CFVDiagram* edited = factory.CreateDiagram("EDITED", library, 0);
  CFVDomain* sharedParent = Domain("SP", diagram, nullptr, 40);
  CFVDomain* sameContext = Domain("C1", diagram);
  CFVDomain* theirs = Domain("C", diagram, sharedParent);
  // The same context: the other's parent itself.
  EXPECT_EQ(sameContext->TransformTo(theirs, "Parent Domain", nullptr), NRVRC_OK);
  EXPECT_EQ(sameContext->GetParent(), sharedParent);
  // Another context: the image of the other's parent.
  CFVDomain* imageParent = Domain("SP", edited);
  // The parent taken over has to lie in the domain's own context. The image leads from the parent
  // there to its counterpart here, so mine is not linked into the other diagram.
  sharedParent->SetImage(imageParent);
  CFVDomain* mine = Domain("C", edited);
  EXPECT_EQ(mine->TransformTo(theirs, "Parent Domain", nullptr), NRVRC_OK);
  EXPECT_EQ(mine->GetParent(), imageParent);
  // Without an image: the object of the parent's id here.
  sharedParent->SetImage(nullptr);
  // Both ends are cleared, so the image can no longer give the answer and the search by id has to.
  imageParent->SetImage(nullptr);
  // There are now two domains named "SP" in this diagram. Only this one has the id 40 of the
  // other's parent, so finding it shows that the id decides and not the name.
  CFVDomain* byId = Domain("SP", edited, nullptr, 40);
  CFVDomain* mine2 = Domain("C2", edited);
  EXPECT_EQ(mine2->TransformTo(theirs, "Parent Domain", nullptr), NRVRC_OK);
  EXPECT_EQ(mine2->GetParent(), byId);
  // An other without parent clears it.
  CFVDomain* orphan = Domain("O", diagram);
  EXPECT_EQ(mine2->TransformTo(orphan, "Parent Domain", nullptr), NRVRC_OK);
  EXPECT_EQ(mine2->GetParent(), nullptr);
}

TEST_F(DomainTest, FlagPropertiesReadAsLetters) {
  struct Case {
    const char* property;
    int32_t value;
    const char* text;
  };
  // 78 and 89 are the character codes of N and Y, and the flag properties show them as quoted
  // letters. Another code, such as 77, stays a number, and so does 78 in a property that is not
  // such a flag.
  const Case cases[] = {{"Domain Required", 78, "'N'"},        {"Domain Required", 89, "'Y'"},
                        {"Physical Only", 89, "'Y'"},          {"Domain Bitmap", 78, "'N'"},
                        {"Domain Required", 77, "77"},         {"Generate as user datatype", 78, "78"},
                        {"Domain Visibility Flag", 1, "1"}};
  for (const Case& c : cases) {
    CFVDomain* domain = Domain("D", library);
    const uint16_t id = PhysicalId(c.property);
    ASSERT_NE(id, 0) << c.property;
    ASSERT_EQ(domain->SetPhysicalProp(id, c.value, -1), NRVRC_OK) << c.property;
    std::string text;
    domain->GetPhysicalPropString(domain->FindPhysicalProp(id), text);
    EXPECT_EQ(text, c.text) << c.property << " " << c.value;
  }
  CFVDomain* udd = Domain("U", library);
  // A missing property and one set to 0 both mean no; only the 1 set last makes the domain a user
  // datatype.
  EXPECT_EQ(udd->IsUdd(), 0);
  ASSERT_EQ(udd->SetPhysicalProp(PhysicalId("Generate as user datatype"), int32_t{0}, -1), NRVRC_OK);
  EXPECT_EQ(udd->IsUdd(), 0);
  ASSERT_EQ(udd->SetPhysicalProp(PhysicalId("Generate as user datatype"), int32_t{1}, 0), NRVRC_OK);
  EXPECT_EQ(udd->IsUdd(), 1);
}

TEST_F(DomainTest, DescriptorAndScriptNames) {
  const char dbms[] = "PostgreSQL";
  // sizeof counts the terminating zero, so the length passed is 11 for ten letters. The DBMS is
  // set before the descriptors are asked for, because the type text depends on it.
  ASSERT_EQ(library->SetProperty("DBMS", NRV_DT_STRING, sizeof dbms, const_cast<char*>(dbms)), NRVRC_OK);
  CFVDomain* domain = Domain(nullptr, library);
  domain->SetDataType(2);
  domain->SetDataLength(20);
  std::string text;
  domain->GetDescriptor(text);
  EXPECT_EQ(text, "VARCHAR(20)");
  // A domain without a name is shown by its descriptor. The first flag puts the text between
  // formatting marks; the second, used at the end of this test, puts the class name in front.
  domain->GetScriptName(text, 1, 0);
  EXPECT_EQ(text, "{\\bVARCHAR(20)\\}");
  // Without a context there is no DBMS to name the type for, so the descriptor is a fixed text. No
  // context holds this domain either, so the test drops it itself.
  CFVDomain* nowhere = factory.CreateDomain("N", nullptr, 0);
  nowhere->GetDescriptor(text);
  EXPECT_EQ(text, "[unknown]");
  nowhere->Drop();
  // Encoding splits a text for the object's DBMS.
  CFVDomain* encoded = Domain("E", library);
  // The text is split into a type, a length of 10 and a precision of 2, and the descriptor is
  // built again from these parts. No override is stored, which the last check confirms.
  encoded->EncodeDomainDatatype("NUMERIC(10,2)", library);
  encoded->GetDescriptor(text);
  EXPECT_EQ(text, "NUMERIC(10,2)");
  EXPECT_EQ(encoded->GetDataTypeOverride(), nullptr);
  // An owned domain is named by its attribute's column, after its own class name.
  CFVEntity* entity = Entity("E");
  CFVTable* table = factory.CreateTable("T", diagram, 0, CFVRepository::m_nTableClass);
  CFVAttribute* attribute = Attribute(entity, "A");
  CFVDomain* local = Domain(nullptr, diagram);
  local->SetLocalTo(attribute);
  CFVColumn* column = factory.CreateColumn("COL", table, local, 0, CFVRepository::m_nColumnClass);
  // The name is found by going from the domain to its attribute and from there to the twin column,
  // so both twin links have to be set first.
  attribute->SetTwin(column);
  column->SetTwin(attribute);
  std::string columnName;
  column->GetScriptName(columnName, 0, 1);
  local->GetScriptName(text, 0, 1);
  EXPECT_EQ(text, std::string(local->GetClassName()) + " " + columnName);
}

// The dependency question against a scripted server.
class DomainServerTest : public zovev_test::ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    Connect();
    repository = zovev_test::MakeSeededRepository(factory);
    library = factory.CreateLibrary("LIB", nullptr, 0);
  }
  void TearDown() override {
    // Teardown runs against the order of setup: the library goes before the repository, and the
    // connection last.
    library->Drop();
    zovev_test::ReleaseSeededRepository(repository);
    ScriptedServerTest::TearDown();
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    // Searching backwards from position 0 can match only at the start, so this keeps the lines
    // that begin with "call " and drops other traffic.
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0) lines.push_back(line);
    return lines;
  }

  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
};

TEST_F(DomainServerTest, DependentsAreCountedOnTheServerAndAFailedQuestionKeepsTheDomain) {
  struct Case {
    const char* what;
    bool fail;
    const char* count;
    int answer;
  };
  // The answer is yes or no, not the number: a count of "3" gives 1. A failed question also gives
  // 1, so a domain is not taken for unused when the server could not tell.
  const Case cases[] = {{"unused", false, "0", 0}, {"used", false, "3", 1}, {"failed", true, nullptr, 1}};
  CFVDomain* domain = factory.CreateDomain("D", library, 77);
  for (const Case& c : cases) {
    // A new connection for each case starts the record of calls afresh; otherwise ElementsAre,
    // which wants exactly one call, would also see those of earlier cases.
    Connect();
    if (c.fail)
      server->OnCall("nrv_domain_dependencies").Fail(20001, "NRV020001: no session");
    else
      server->OnCall("nrv_domain_dependencies").Outputs({c.count});
    EXPECT_EQ(domain->CheckDependentObjects(), c.answer) << c.what;
    // The first argument is the id the domain was made with, 77, so the server is asked by id and
    // not by name. The call is expected in the failing case too.
    EXPECT_THAT(Calls(), ElementsAre("call nrv_domain_dependencies(77, out:0)")) << c.what;
  }
}

}  // namespace
