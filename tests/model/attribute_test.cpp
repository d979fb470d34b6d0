// The attribute: key flags and properties, its two constructors, unlinking from the migration tree,
// the owner, removal with its migrated copies, identity, modification, transformation, script
// names, omission, create orders and the client handle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "zovev/diagram.h"
#include "zovev/update_script.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// The shared base for the cases below. TakeBoxes empties the recorder after copying it, so a test
// that checks messages in several steps sees at each step only what was shown since the step
// before.
class AttributeTest : public ModelFixture {
 protected:
  // Messages shown since the last call.
  std::vector<std::string> TakeBoxes() {
    // The texts are copied before the clear; read after it, the list would be empty.
    std::vector<std::string> texts = Boxes();
    ui.boxes.clear();
    return texts;
  }
};

// Each flag is driven through pointers to its setter and getter, so one loop body checks the whole
// table. The use-column-name flag is tested apart because its bit has the opposite sense.
TEST_F(AttributeTest, KeyFlagsEachTouchOnlyTheirBit) {
  CFVEntity* e = Entity("E");
  CFVAttribute* a = Attribute(e, "A");
  struct Case {
    const char* what;
    void (CFVAttribute::*set)(int);
    int (CFVAttribute::*get)() const;
    uint16_t bit;
    // What the getter returns while the bit is set. Two getters return the masked bit itself (2
    // and 4), the other two return 1, so callers can rely on nonzero but not on the value 1.
    int onReads;
  };
  const Case cases[] = {
      {"primary key", &CFVAttribute::SetPrimary, &CFVAttribute::IsPrimaryKey, 0x1, 1},
      {"associative key not imported", &CFVAttribute::SetAssocFKNotImported, &CFVAttribute::IsAssocFKNotImported, 0x2, 2},
      {"nuked", &CFVAttribute::SetNukedFlag, &CFVAttribute::AttWasNuked, 0x4, 4},
      {"already in model", &CFVAttribute::SetAttAlreadyInModel, &CFVAttribute::GetAttAlreadyInModel, 0x10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a->SetUseColumnName(0);  // bit 0x8 set beside the others
    // Keeps a second neighbouring bit set, except when 0x2 is itself the bit under test and has to
    // start clear. With just these two neighbours set, the primary key case goes from 0xA to 0xB
    // and back to 0xA.
    a->SetAssocFKNotImported(c.bit != 0x2);
    // The tested bit is masked out, so the expectations below hold whatever its state was when the
    // case began.
    const uint16_t others = a->GetKeyFlags() & ~c.bit;
    (a->*c.set)(1);
    EXPECT_EQ((a->*c.get)(), c.onReads);
    EXPECT_EQ(a->GetKeyFlags(), others | c.bit);
    (a->*c.set)(0);
    EXPECT_EQ((a->*c.get)(), 0);
    EXPECT_EQ(a->GetKeyFlags(), others);
  }
  // The flag is stored inverted: using the column name is the state with bit 0x8 clear, and
  // switching it off sets the bit.
  a->SetUseColumnName(0);
  EXPECT_EQ(a->GetUseColumnName(), 0);
  EXPECT_NE(a->GetKeyFlags() & 0x8, 0);
  a->SetUseColumnName(1);
  EXPECT_EQ(a->GetUseColumnName(), 1);
  EXPECT_EQ(a->GetKeyFlags() & 0x8, 0);
}

// Reading takes any size and fills exactly that many bytes, with zeros where the size or type
// doesn't fit a number. Writing is stricter: an unsuitable size, type or a null value is refused
// with 28, a message, and the flag unchanged.
TEST_F(AttributeTest, IsPrimaryKeyPropertyReadsAndWritesWithinTheGivenSize) {
  CFVEntity* e = Entity("E");
  CFVAttribute* a = Attribute(e, "A", true);
  // A filler that is neither 0 nor 1, so a byte that was zeroed can be told from one that was not
  // touched.
  constexpr unsigned char F = 0xAA;
  struct Case {
    const char* what;
    NRV_DATATYPE type;
    uint16_t size;
    std::string after;  // the size bytes, then one beyond
  };
  // One and two bytes hold the number 1, low byte first. The strings are built with explicit
  // lengths because they contain zero bytes, which would otherwise end them early.
  const Case reads[] = {
      {"one byte", NRV_DT_INTEGER, 1, std::string("\x01", 1) + char(F)},
      {"two bytes", NRV_DT_INTEGER, 2, std::string("\x01\x00", 2) + char(F)},
      {"three bytes are zeroed", NRV_DT_INTEGER, 3, std::string(3, '\0') + char(F)},
      {"a text of ten bytes is zeroed", NRV_DT_STRING, 10, std::string(10, '\0') + char(F)},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.what);
    // One byte more than the size passed to the call; it must still hold the filler afterwards,
    // which shows that nothing is written past the given size.
    std::vector<unsigned char> buffer(c.size + 1u, F);
    EXPECT_EQ(a->GetProperty("Is Primary Key", c.type, c.size, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.after);
  }
  // A null buffer is accepted and still answers 0.
  EXPECT_EQ(a->GetProperty("Is Primary Key", NRV_DT_INTEGER, 4, nullptr), 0);

  struct SetCase {
    const char* what;
    NRV_DATATYPE type;
    uint16_t size;
    const void* value;
    NRVRC rc;
    int key;  // after the call, which starts from a key member
  };
  const uint32_t zero = 0;
  // A value other than 1, to show that any nonzero input reads back as 1 from IsPrimaryKey and
  // isn't stored as it came.
  const uint8_t two = 2;
  // The refused cases carry a zero or the text "0", which would clear the flag if it were
  // accepted. Since each case starts from a key member, a key that still reads 1 proves that the
  // value was ignored.
  const SetCase sets[] = {
      {"zero in four bytes clears", NRV_DT_INTEGER, 4, &zero, 0, 0},
      {"nonzero byte sets", NRV_DT_INTEGER, 1, &two, 0, 1},
      {"no value", NRV_DT_INTEGER, 4, nullptr, 28, 1},
      {"three bytes", NRV_DT_INTEGER, 3, &zero, 28, 1},
      {"a text", NRV_DT_STRING, 2, "0", 28, 1},
  };
  for (const SetCase& c : sets) {
    SCOPED_TRACE(c.what);
    a->SetPrimary(1);
    // Discards whatever earlier steps showed, so the checks below concern this one call.
    TakeBoxes();
    EXPECT_EQ(a->SetProperty("Is Primary Key", c.type, c.size, const_cast<void*>(c.value)), c.rc);
    EXPECT_EQ(a->IsPrimaryKey(), c.key);
    if (c.rc == 28) {
      EXPECT_THAT(TakeBoxes(), ElementsAre("Bad value for 'Is Primary Key' property"));
      EXPECT_EQ(LoggedNumbers().back(), 28);
    } else {
      EXPECT_THAT(TakeBoxes(), IsEmpty());
    }
  }
  // A nonzero value clears nothing else.
  a->SetNukedFlag(1);
  EXPECT_EQ(a->SetProperty("Is Primary Key", NRV_DT_INTEGER, 4, const_cast<uint32_t*>(&zero)), 0);
  EXPECT_EQ(a->AttWasNuked(), 4);
}

// There are two creation forms: one takes an entity and appends to its logical order, the other
// takes a plain context object and leaves the attribute outside that order. Both must add the same
// amount to the memory counter, and dropping must take the same amount off again.
TEST_F(AttributeTest, ContextFormStandsOffTheOrderAndBothFormsCountTheSameSize) {
  CFVEntity* e = Entity("E");
  CFVAttribute* first = Attribute(e, "FIRST");
  // The counter is a running total over all objects, so only differences between two readings mean
  // anything.
  uint32_t before = CFVObject::m_nObjectMemory;
  CFVAttribute* owned = factory.CreateAttribute("OWNED", e, 0);
  const uint32_t entityForm = CFVObject::m_nObjectMemory - before;
  before = CFVObject::m_nObjectMemory;
  // The cast selects the overload for a context object. Without it the entity form would be chosen
  // and the attribute would join the logical order after OWNED.
  CFVAttribute* placed = factory.CreateAttribute("PLACED", static_cast<CFVObject*>(e), 0);
  EXPECT_EQ(CFVObject::m_nObjectMemory - before, entityForm);
  EXPECT_EQ(e->GetLogicalChainAnchor(), first);
  EXPECT_EQ(first->GetNextLogical(), owned);
  EXPECT_EQ(owned->GetNextLogical(), nullptr);
  // A sequence of -1 marks an attribute that has no place in the logical order, although its
  // context is still the entity.
  EXPECT_EQ(placed->GetSequence(), -1);
  EXPECT_EQ(placed->GetContext(), e);
  before = CFVObject::m_nObjectMemory;
  placed->DropFromContextChain();
  EXPECT_EQ(before - CFVObject::m_nObjectMemory, entityForm);
  EXPECT_EQ(owned->GetRows(), 2);
}

// A parent attribute P with children C1, C2, C3 migrated into entity F.
class MigrationTreeTest : public AttributeTest {
 protected:
  // The children have to be linked with all three references, carrier, base and parent, because
  // the tests below remove them one at a time. MakeChild appends, so the siblings run C1, C2, C3,
  // the same order as in c_.
  void SetUp() override {
    AttributeTest::SetUp();
    e = Entity("E");
    f = Entity("F");
    g = Entity("G");
    rel = Relationship(e, f, true, "has");
    p = Attribute(e, "P", true);
    for (const char* name : {"C1", "C2", "C3"}) {
      CFVAttribute* c = Attribute(f, name);
      c->SetCarrierRel(rel);
      c->SetBaseAttribute(p);
      p->MakeChild(c);
      c_.push_back(c);
    }
  }
  std::vector<std::string> Children(CFVAttribute* parent) {
    std::vector<std::string> names;
    // The limit of ten ends the walk if the sibling links ever form a ring, so a broken chain
    // fails the comparison instead of hanging the test.
    for (CFVAttribute* c = parent->GetFirstChild(); c != nullptr && names.size() < 10; c = c->GetNextSibling())
      names.push_back(c->GetName());
    return names;
  }
  CFVEntity* e = nullptr;
  CFVEntity* f = nullptr;
  CFVEntity* g = nullptr;
  CFVRelationship* rel = nullptr;
  CFVAttribute* p = nullptr;
  std::vector<CFVAttribute*> c_;
};

// Clear has to mend the lists on every side of an attribute: its siblings under the parent, its
// own children, and its entity's logical order. The steps build on each other, so the state left
// by one is the start of the next.
TEST_F(MigrationTreeTest, ClearUnlinksFromParentChildrenAndOrder) {
  // A middle child leaves: its siblings close up.
  c_[1]->Clear();
  EXPECT_THAT(Children(p), ElementsAre("C1", "C3"));
  EXPECT_EQ(c_[1]->GetParentAttribute(), nullptr);
  EXPECT_EQ(c_[1]->IsForeignKey(), 0);
  EXPECT_EQ(c_[1]->GetSequence(), -1);
  EXPECT_EQ(c_[0]->GetNextLogical(), c_[2]);
  // The first child leaves while the next has lost its parent: the one after becomes first.
  p->MakeChild(c_[1]);
  // After C2 rejoined at the end the siblings are C1, C3, C2. C3 now has no parent while still
  // standing in the chain, so when C1 goes the search for a new first child has to pass over C3
  // and reach C2.
  c_[2]->SetParentAttribute(nullptr);
  c_[0]->Clear();
  EXPECT_EQ(p->GetFirstChild(), c_[1]);
  // The parent's children become attributes of their own.
  CFVAttribute* grandchild = Attribute(g, "GC");
  grandchild->SetBaseAttribute(p);
  c_[1]->MakeChild(grandchild);
  p->Clear();
  EXPECT_EQ(p->GetFirstChild(), nullptr);
  EXPECT_EQ(c_[1]->GetParentAttribute(), nullptr);
  EXPECT_EQ(c_[1]->GetBaseAttribute(), nullptr);
  EXPECT_EQ(c_[1]->GetCarrierRel(), nullptr);
  EXPECT_EQ(c_[1]->GetNextSibling(), nullptr);
  // P was created as a key member, so zero here shows that Clear also resets the key flags.
  EXPECT_EQ(p->GetKeyFlags(), 0);
  // The grandchild still names p as its base: when p goes the link reads as gone.
  EXPECT_EQ(grandchild->GetBaseAttribute(), p);
  p->DropFromContextChain();
  EXPECT_EQ(grandchild->GetBaseAttribute(), nullptr);
  // The grandchild was made a child of C2 but was given no carrier; once its base is gone it
  // counts as its own owner.
  EXPECT_EQ(grandchild->GetOwner(), grandchild);
}

TEST_F(MigrationTreeTest, CarrierLinksOfAGoneRelationshipReadAsGone) {
  // Establishes that the child counts as a foreign key beforehand, so the zero read after the drop
  // is a real change.
  ASSERT_EQ(c_[0]->IsForeignKey(), 1);
  rel->DropFromContextChain();
  for (CFVAttribute* c : c_) {
    EXPECT_EQ(c->GetCarrierRel(), nullptr);
    EXPECT_EQ(c->IsForeignKey(), 0);
    EXPECT_EQ(c->GetRows(), 2);
  }
}

// The base is preferred because it leads straight to the origin; parents are climbed only where no
// base is set. GC has no base, so its path is GC, C1, P once C1's base is removed as well.
TEST_F(MigrationTreeTest, OwnerClimbsBaseElseParentAndStopsInALoop) {
  CFVRelationship* down = Relationship(f, g, false, "holds");
  CFVAttribute* gc = Attribute(g, "GC");
  gc->SetCarrierRel(down);
  c_[0]->MakeChild(gc);
  EXPECT_EQ(p->GetOwner(), p);
  EXPECT_EQ(c_[0]->GetOwner(), p);  // through the base
  c_[0]->SetBaseAttribute(nullptr);
  EXPECT_EQ(gc->GetOwner(), p);  // through both parents
  // p migrated from gc: parent links run in a loop; the climb stops before meeting gc again.
  p->SetCarrierRel(rel);
  // Closes the ring P, GC, C1, P. From GC the climb visits C1 and P and would then meet GC, so the
  // answer is P; from C1 it visits P and GC, so the answer is GC.
  gc->MakeChild(p);
  EXPECT_EQ(gc->GetOwner(), p);
  EXPECT_EQ(c_[0]->GetOwner(), gc);
}

// Removal must follow the migrated copies through several entities, P to C1 to GC as well as to C2
// and C3, and must take the ids of destroyed attributes out of the map, where they would otherwise
// stay as dangling pointers.
TEST_F(MigrationTreeTest, DestroyWithChildrenDropsTheSubtreeAndItsIds) {
  CFVRelationship* down = Relationship(f, g, false, "holds");
  CFVAttribute* gc = Attribute(g, "GC", false, 77);
  gc->SetCarrierRel(down);
  c_[0]->MakeChild(gc);
  CFVAttribute* other = Attribute(e, "OTHER", false, 5);
  // Only GC is both in the map and in the subtree. OTHER and the entity must survive, which leaves
  // two of the three entries.
  CFVIdMap ids{{77, gc}, {5, other}, {1, e}};
  ASSERT_EQ(p->GetSequence(), 0);
  p->DestroyWithChildren(&ids);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids.count(77), 0u);
  EXPECT_EQ(e->GetLogicalChainAnchor(), other);
  EXPECT_EQ(f->GetLogicalChainAnchor(), nullptr);
  EXPECT_EQ(g->GetLogicalChainAnchor(), nullptr);
  // OTHER followed P in the order and moves up from 1 to 0 when P goes.
  EXPECT_EQ(other->GetSequence(), 0);
  EXPECT_THAT(LoggedNumbers(), IsEmpty());

  // Links from stored rows that loop: each attribute goes once.
  CFVAttribute* a = Attribute(f, "A");
  CFVAttribute* b = Attribute(g, "B");
  a->MakeChild(b);
  b->MakeChild(a);
  // A and B are each other's parent, so following children without remembering the visited ones
  // would destroy one of them twice. The null argument also shows that the id map is optional.
  a->DestroyWithChildren(nullptr);
  EXPECT_EQ(f->GetLogicalChainAnchor(), nullptr);
  EXPECT_EQ(g->GetLogicalChainAnchor(), nullptr);
  EXPECT_THAT(LoggedNumbers(), IsEmpty());
}

// Two images of one model: entities E and F in both diagrams, with F's attributes migrated
// from E's key.
class TwoImagesTest : public AttributeTest {
 protected:
  // Both images are built by the same steps, so they start out equal and any difference a test
  // finds is one it made itself.
  void SetUp() override {
    AttributeTest::SetUp();
    other = factory.CreateDiagram("D2", library, 0);
    Build(diagram, left);
    Build(other, right);
  }
  struct Image {
    CFVEntity* e = nullptr;
    CFVEntity* f = nullptr;
    CFVRelationship* rel = nullptr;
    CFVAttribute* key = nullptr;     // E.K, owned
    CFVAttribute* name = nullptr;    // E.NAME
    CFVAttribute* extra = nullptr;   // E.EXTRA
    CFVAttribute* fk = nullptr;      // F.K, migrated from E.K
    CFVAttribute* local = nullptr;   // F.L
  };
  // The order of creation fixes the logical orders that later tests count on: K, NAME, EXTRA in E
  // and K, L in F.
  void Build(CFVDiagram* d, Image& image) {
    image.e = Entity("E", 0, d);
    image.f = Entity("F", 0, d);
    image.rel = Relationship(image.e, image.f, true, "has", 10);  // one id in both images
    image.key = Attribute(image.e, "K", true);
    image.name = Attribute(image.e, "NAME");
    image.extra = Attribute(image.e, "EXTRA");
    image.fk = Attribute(image.f, "K", true);
    image.fk->SetCarrierRel(image.rel);
    image.fk->SetBaseAttribute(image.key);
    image.key->MakeChild(image.fk);
    image.local = Attribute(image.f, "L");
  }
  CFVDiagram* other = nullptr;
  Image left;
  Image right;
};

// Identity asks whether two attributes stand for the same thing in two images. It looks at the
// names and entities of owned attributes, and at carriers and parents of migrated ones; a migrated
// attribute may also match a local one of the same name.
TEST_F(TwoImagesTest, IdentityOfMigratedAndLocalAttributes) {
  CFVAttribute* localK = Attribute(right.f, "K");  // F.K owned in the right image
  CFVAttribute* renamed = Attribute(right.f, "K2");
  CFVEntity* derived = Entity("V", 0, other);
  derived->SetFlag(CFVEntity::kDerived, 1);
  CFVAttribute* view = Attribute(derived, "K");
  CFVRelationship* self = Relationship(right.f, right.f, false, "self");
  CFVAttribute* recursive = Attribute(right.f, "R");
  // The carrier starts and ends at the same entity. Such an attribute isn't matched with a local
  // one by name, unlike one that came from another entity, so both directions are tried below.
  recursive->SetCarrierRel(self);
  CFVAttribute* localR = Attribute(left.f, "R");
  CFVRelationship* selfLeft = Relationship(left.f, left.f, false, "self");
  CFVAttribute* orphanLeft = Attribute(left.f, "O");
  orphanLeft->SetCarrierRel(selfLeft);
  CFVAttribute* orphanRight = Attribute(right.f, "O");
  orphanRight->SetCarrierRel(self);
  CFVAttribute* orphanKey = Attribute(right.f, "O2");
  // This carrier has the same id as the one of the left foreign key, so in that comparison the
  // missing parent is what makes the two different.
  orphanKey->SetCarrierRel(right.rel);
  struct Case {
    const char* what;
    CFVAttribute* a;
    CFVAttribute* b;
    NRVCOMP expected;
  };
  const Case cases[] = {
      {"owned, same name, same entity", left.name, right.name, NRVCOMP_IDENTICAL},
      {"owned, names differ", left.name, right.key, NRVCOMP_DIFFERENT},
      {"migrated against local of its name", left.fk, localK, NRVCOMP_IDENTICAL},
      {"local against migrated of its name", localK, left.fk, NRVCOMP_IDENTICAL},
      {"migrated against local of another name", left.fk, renamed, NRVCOMP_DIFFERENT},
      {"migrated on both sides through equal parents", left.fk, right.fk, NRVCOMP_IDENTICAL},
      {"recursive carrier against local", recursive, localR, NRVCOMP_DIFFERENT},
      {"local against recursive carrier", localR, recursive, NRVCOMP_DIFFERENT},
      {"one in a derived entity", right.key, view, NRVCOMP_DIFFERENT},
      {"foreign keys, neither with a parent", orphanLeft, orphanRight, NRVCOMP_IDENTICAL},
      {"foreign keys, one without a parent", left.fk, orphanKey, NRVCOMP_DIFFERENT},
      {"foreign keys of different carriers", left.fk, orphanRight, NRVCOMP_DIFFERENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a->CompareIdentity(c.b), c.expected);
  }
  // Owned attributes of equal names answer what their entities answer.
  CFVEntity* loose1 = factory.CreateEntity("X", nullptr, 0);
  CFVEntity* loose2 = factory.CreateEntity("Y", nullptr, 0);
  CFVAttribute* a1 = Attribute(loose1, "A");
  CFVAttribute* a2 = Attribute(loose2, "A");
  EXPECT_EQ(a1->CompareIdentity(a2), NRVCOMP_DIFFERENT);
  // Renaming the entity alone turns the answer from different to identical, while the attributes
  // stay as they were.
  loose2->SetName("X");
  EXPECT_EQ(a1->CompareIdentity(a2), NRVCOMP_IDENTICAL);
  // Parent links that run in a loop on both sides end the comparison.
  left.fk->MakeChild(left.key);
  left.key->SetCarrierRel(left.rel);
  right.fk->MakeChild(right.key);
  right.key->SetCarrierRel(right.rel);
  // On each side K of F and K of E are now each other's parent. The comparison goes from one pair
  // to the other and back to the first, where it has to stop; no difference was met on the way, so
  // the result is identical.
  EXPECT_EQ(left.fk->CompareIdentity(right.fk), NRVCOMP_IDENTICAL);
  loose1->Drop();
  loose2->Drop();
}

// The first three checks show that equal images count as unmodified, even though their references
// point to different objects. Each case then changes one thing in the right image only.
TEST_F(TwoImagesTest, ModificationOfKeysReferencesAndSuccessors) {
  EXPECT_EQ(left.fk->IsModified(right.fk), 0);
  EXPECT_EQ(left.extra->IsModified(right.extra), 0);  // both last in their orders
  EXPECT_EQ(left.key->IsModified(right.key), 0);      // equal successors
  struct Case {
    const char* what;
    void (*change)(TwoImagesTest::Image&);
    // Names the attribute by its member in Image, so the same entry picks the counterpart on both
    // sides, and does so after the images have been rebuilt.
    CFVAttribute* TwoImagesTest::Image::*which;
  };
  // OrderLogical puts an attribute before the given one, or last for null. From K, NAME, EXTRA the
  // three order cases give K, EXTRA, NAME; then NAME, K, EXTRA; then NAME, EXTRA, K. In each, the
  // chosen attribute has a successor unlike its counterpart's, or none.
  const Case cases[] = {
      {"key bit", [](Image& i) { i.fk->SetPrimary(0); }, &Image::fk},
      {"renamed", [](Image& i) { i.local->SetName("L2"); }, &Image::local},
      {"carrier gone on one side", [](Image& i) { i.fk->SetCarrierRel(nullptr); }, &Image::fk},
      {"base gone on one side", [](Image& i) { i.fk->SetBaseAttribute(nullptr); }, &Image::fk},
      {"parent is another attribute", [](Image& i) { i.name->MakeChild(i.fk); i.fk->SetParentAttribute(i.name); },
       &Image::fk},
      {"successor is another attribute", [](Image& i) { i.extra->OrderLogical(i.name); }, &Image::key},
      {"another successor after a move to the head", [](Image& i) { i.name->OrderLogical(i.key); }, &Image::name},
      {"last on one side only", [](Image& i) { i.key->OrderLogical(nullptr); }, &Image::key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh pair of images each time.
    TearDown();
    // Build assigns every member of both images again, so no pointer into the diagrams of the
    // previous round stays in use.
    SetUp();
    c.change(right);
    EXPECT_EQ((left.*c.which)->IsModified(right.*c.which), 1);
  }
}

// TransformTo either records the differences in a script or, without one, applies them directly.
// References are translated on the way: the copy must end up with objects of its own image, not
// with those of the target.
TEST_F(TwoImagesTest, TransformToTakesKeyReferencesAndPlaceOfTheOtherImage) {
  // The left F attributes lose what the right ones have.
  CFVAttribute* copy = Attribute(left.f, "C");
  copy->OrderLogical(left.fk);  // C, K, L
  {
    // With a script the same differences become updates, and neither attribute changes.
    CFVUpdateScript script(nullptr);
    // The copy differs from the target in all six properties, so the script receives one update
    // for each, with the target attribute as the new state.
    EXPECT_EQ(copy->TransformTo(right.fk, nullptr, &script), NRVRC_OK);
    std::vector<std::string> updates;
    CFVUpdatePosition position = script.GetHeadPosition();
    while (CFVUpdate* update = script.GetNext(position)) {
      std::string name;
      update->GetPropertyName(name);
      updates.push_back(name + (update->GetTo() == right.fk ? " -> K" : ""));
    }
    EXPECT_THAT(updates, UnorderedElementsAre("Is Primary Key -> K", "Carrier Rel -> K", "Parent Attribute -> K",
                                              "Base Attribute -> K", "Successor -> K", "Name -> K"));
    EXPECT_STREQ(copy->GetName(), "C");
    EXPECT_EQ(copy->GetCarrierRel(), nullptr);
  }
  EXPECT_EQ(copy->TransformTo(right.fk, nullptr, nullptr), NRVRC_OK);
  EXPECT_STREQ(copy->GetName(), "K");
  EXPECT_EQ(copy->IsPrimaryKey(), 1);
  // The target's carrier lives in the right image; what is assigned is its equivalent on the left.
  EXPECT_EQ(copy->GetCarrierRel(), left.rel);
  EXPECT_EQ(copy->GetParentAttribute(), left.key);  // in the other entity of this image
  EXPECT_EQ(copy->GetBaseAttribute(), left.key);
  EXPECT_EQ(copy->GetNextLogical(), left.local);  // right K's successor is L
  // The copy moved from C, K, L to the place before L, so the old K now precedes it.
  EXPECT_EQ(left.fk->GetNextLogical(), copy);
  EXPECT_THAT(TakeBoxes(), IsEmpty());

  // One property only.
  CFVAttribute* only = Attribute(left.f, "ONLY");
  // With a property named, only that one is brought over; the carrier and the name stay as they
  // were although they differ too.
  EXPECT_EQ(only->TransformTo(right.fk, "Is Primary Key", nullptr), NRVRC_OK);
  EXPECT_EQ(only->IsPrimaryKey(), 1);
  EXPECT_EQ(only->GetCarrierRel(), nullptr);
  EXPECT_STREQ(only->GetName(), "ONLY");

  // References without an equivalent here, and a successor without one.
  CFVEntity* lone = Entity("LONE", 0, other);
  CFVAttribute* far = Attribute(lone, "FAR");
  CFVAttribute* target = Attribute(right.f, "T");
  CFVAttribute* after = Attribute(right.f, "AFTER");
  target->SetBaseAttribute(far);
  ASSERT_EQ(target->GetNextLogical(), after);
  CFVAttribute* mine = Attribute(left.f, "T");
  left.local->OrderLogical(nullptr);
  // Gives T the successor L before the transformation. That it has none afterwards shows that it
  // was moved to the end and didn't merely happen to stand there.
  mine->OrderLogical(left.local);
  EXPECT_EQ(mine->TransformTo(target, nullptr, nullptr), NRVRC_OK);
  EXPECT_EQ(mine->GetBaseAttribute(), nullptr);
  EXPECT_EQ(mine->GetNextLogical(), nullptr);  // placed last
  // A reference that can't be translated is reported and left empty, and the call still returns
  // NRVRC_OK; callers learn of the loss from the messages alone.
  EXPECT_THAT(TakeBoxes(), ElementsAre("Base Attribute FAR of Attribute F.T doesn't exist in diagram D",
                                       "Successor AFTER of attribute F.T in diagram D2 has no equivalent in diagram D"));
}

// The second argument adds formatting marks, nested so that the entity's name has its own group
// within the attribute's; the third puts the kind of object in front. The string is replaced on
// each call, not appended to.
TEST_F(TwoImagesTest, ScriptNames) {
  std::string out;
  left.fk->GetScriptName(out, 0, 0);
  EXPECT_EQ(out, "F.K");
  left.fk->GetScriptName(out, 0, 1);
  EXPECT_EQ(out, "Attribute F.K");
  left.fk->GetScriptName(out, 1, 0);
  EXPECT_EQ(out, "{\\b{\\bF\\}.K\\}");
  CFVEntity* view = Entity("V");
  view->SetFlag(CFVEntity::kDerived, 1);
  CFVAttribute* v = Attribute(view, "VA");
  v->GetScriptName(out, 0, 1);
  EXPECT_EQ(out, "View Attribute [unnamed]");
}

// An omitted entity takes its attributes along. For a hidden one it depends on the direction it
// was reached from: downward its foreign keys stay, upward its key members stay.
TEST_F(TwoImagesTest, OmissionFromASubDiagram) {
  CFVEntity* f = left.f;
  struct Case {
    const char* what;
    uint16_t flags;
    bool hidden;
    CFVAttribute* a;
    int expected;
  };
  // The second and third cases differ only in visibility, which shows that the reached flags
  // matter for a hidden entity alone.
  const Case cases[] = {
      {"entity omitted", CFVEntity::kOmitted, false, left.local, 1},
      {"visible entity", CFVEntity::kReachedDown, false, left.local, 0},
      {"hidden, reached down, owned", CFVEntity::kReachedDown, true, left.local, 1},
      {"hidden, reached down, foreign key", CFVEntity::kReachedDown, true, left.fk, 0},
      {"hidden, reached up, key member", CFVEntity::kReachedUp, true, left.fk, 0},
      {"hidden, reached up, not a key member", CFVEntity::kReachedUp, true, left.local, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case set; otherwise the omitted flag of the first case would decide
    // all the later ones.
    f->SetFlag(0xFF, 0);
    f->SetFlag(c.flags, 1);
    f->SetVisible(c.hidden ? 0 : 1);
    EXPECT_EQ(c.a->IsOmitted(), c.expected);
  }
  // A foreign key of an omitted parent attribute goes with it; loops of parents end.
  f->SetFlag(0xFF, 0);
  f->SetVisible(1);
  left.e->SetFlag(CFVEntity::kOmitted, 1);
  // F itself is visible and carries no flag here, so the omission can only come through the parent
  // K in E.
  EXPECT_EQ(left.fk->IsOmitted(), 1);
  left.e->SetFlag(CFVEntity::kOmitted, 0);
  left.fk->MakeChild(left.key);
  EXPECT_EQ(left.fk->IsOmitted(), 0);
}

// An attribute must be created after its predecessor in the entity and after its parent, so its
// order is one above the larger of the two, starting at 5. A, B and C get 5, 6 and 7; M gets 6 as
// a child of A, and N gets 7 as the successor of M.
TEST_F(AttributeTest, CreateOrdersFollowParentsAndTheLogicalOrder) {
  CFVEntity* e = Entity("E");
  CFVEntity* f = Entity("F");
  CFVAttribute* a = Attribute(e, "A", true);
  Attribute(e, "B");
  CFVAttribute* c = Attribute(e, "C");
  CFVAttribute* m = Attribute(f, "M");
  CFVAttribute* n = Attribute(f, "N");
  a->MakeChild(m);
  EXPECT_EQ(c->GetCreateOrder(), 7);
  EXPECT_EQ(m->GetCreateOrder(), 6);
  EXPECT_EQ(n->GetCreateOrder(), 7);
  c->MakeChild(n);  // after its parent (7)
  // The parent C now outweighs the predecessor M: the larger of 7 and 6, plus one, is 8.
  EXPECT_EQ(n->GetCreateOrder(), 8);
  // A loop through parents ends at the provisional order of A: C 7, N 8, A 9.
  n->MakeChild(a);
  EXPECT_EQ(a->GetCreateOrder(), 9);
  // A long order is computed without deep recursion.
  CFVEntity* wide = Entity("WIDE");
  CFVAttribute* last = nullptr;
  for (int i = 0; i < 3000; ++i) last = Attribute(wide, ("W" + std::to_string(i)).c_str());
  // The first attribute has order 5 and each of the 2999 after it adds one, so the last has 3004.
  EXPECT_EQ(last->GetCreateOrder(), 5 + 2999);
}

// The handle is looked up by name along the entity's attribute chain, so an attribute can answer
// with the handle of another one that has the same name.
TEST_F(AttributeTest, ClientHandleOfTheFirstAttributeOfTheSameName) {
  CFVEntity* e = Entity("E");
  CFVAttribute* a = Attribute(e, "A");
  CFVAttribute* other = Attribute(e, "a");
  CFVAttribute* twin = Attribute(e, "A");
  EXPECT_EQ(a->FindClientHandle(), 0u);
  other->SetClientHandle(9);
  EXPECT_EQ(a->FindClientHandle(), 0u);  // names compare exactly
  a->SetClientHandle(3);
  twin->SetClientHandle(4);
  // The attribute chain is newest first: the twin comes before a.
  EXPECT_EQ(a->FindClientHandle(), 4u);
  // Without any groups the size is zero, and asking for index 0 gives null instead of reading past
  // the end.
  EXPECT_EQ(a->GetAttGroupArraySize(), 0);
  EXPECT_EQ(a->GetAttGroup(0), nullptr);
}

}  // namespace
