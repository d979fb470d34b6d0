// Iterators: chain walks with and without skipped objects, descent into nested containers and
// the uses that keep them alive, marked mode, the repository iterator and the list iterator's
// orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/iterator.h"
#include "zovev/list.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

constexpr uint16_t kShelfClass = 700;
constexpr uint16_t kBoxClass = 701;
constexpr uint16_t kItemClass = 702;
constexpr uint16_t kLooseClass = 703;
constexpr uint16_t kAbsentClass = 799;

int g_liveBoxes = 0;

class Item : public CFVObject {
 public:
  Item(const char* name, CFVObject* context, uint16_t cls = kItemClass, const char* className = "Item")
      : CFVObject(cls, name, context, 7), m_className(className) {}
  const char* GetClassName() override { return m_className; }
  NRVRC Close(uint16_t) override { return MarkClosed(); }

 private:
  const char* m_className;
};

// Walks a box's items, for select 0 too.
class BoxIterator : public CFVIterator {
 public:
  BoxIterator(CFVObject* box, uint16_t order) : CFVIterator(box, order) { BoxIterator::Initialize(m_nSelect); }
  void Initialize(int select) override {
    CFVIterator::Initialize(select);
    if (select < 0 || m_pObject == nullptr) return;
    if (select == 0 || select == kItemClass)
      SetChainWalk(m_pObject->GetContextChainAnchor(static_cast<int16_t>(kItemClass)));
    else
      SetNothing();
  }
  int Yields(uint16_t classId) override { return classId == kItemClass ? 1 : 0; }
};

class Box : public CFVObject {
 public:
  Box(const char* name, CFVObject* context, uint16_t cls = kBoxClass) : CFVObject(cls, name, context, 5) {
    ++g_liveBoxes;
  }
  ~Box() override { --g_liveBoxes; }
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    return static_cast<uint16_t>(cls) == kItemClass ? &m_pItems : nullptr;
  }
  CFVIterator* GetIterator(uint16_t order) override { return new BoxIterator(this, order); }
  const char* GetClassName() override { return "Box"; }
  CFVObject* m_pItems = nullptr;
};

// Walks a shelf's boxes or loose items by chain, and the boxes' items through a box iterator.
class ShelfIterator : public CFVIterator {
 public:
  ShelfIterator(CFVObject* shelf, uint16_t order)
      : CFVIterator(shelf, order), m_pBoxes(new BoxIterator(nullptr, order)) {
    ShelfIterator::Initialize(m_nSelect);
  }
  ~ShelfIterator() override { delete m_pBoxes; }
  void Initialize(int select) override {
    CFVIterator::Initialize(select);
    m_nStage = -1;
    if (select <= 0 || m_pObject == nullptr) return;
    if (select == kBoxClass || select == kLooseClass)
      SetChainWalk(m_pObject->GetContextChainAnchor(static_cast<int16_t>(select)));
    else if (m_pBoxes->Yields(static_cast<uint16_t>(select)))
      SetChainWalk(m_pObject->GetContextChainAnchor(static_cast<int16_t>(kBoxClass)), m_pBoxes);
    else
      SetNothing();
  }
  // The walk over everything: each box followed by its items, then the loose items, skipped
  // ones too.
  CFVObject* Get() override {
    for (;;) {
      if (m_pActiveIterator != nullptr) {
        if (CFVObject* object = m_pActiveIterator->GetNext()) return object;
        m_pActiveIterator->IterateOver(nullptr);
        m_pActiveIterator = nullptr;
      }
      if (CFVObject* object = m_nStage >= 0 ? TakeNext() : nullptr) {
        SetNext(object->GetNextInContext());
        if (m_nStage == 0) {
          m_pBoxes->SetSelect(0);
          m_pBoxes->IterateOver(object);
          m_pActiveIterator = m_pBoxes;
        }
        return object;
      }
      if (++m_nStage > 1) {
        m_nStage = -1;
        return nullptr;
      }
      SetNext(*m_pObject->GetContextChainAnchor(static_cast<int16_t>(m_nStage == 0 ? kBoxClass : kLooseClass)));
    }
  }

 private:
  BoxIterator* m_pBoxes;
  int m_nStage = -1;
};

class Shelf : public CFVObject {
 public:
  Shelf() : CFVObject(kShelfClass, "shelf", nullptr, 1) {}
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    if (static_cast<uint16_t>(cls) == kBoxClass) return &m_pBoxes;
    if (static_cast<uint16_t>(cls) == kLooseClass) return &m_pLoose;
    return nullptr;
  }
  CFVIterator* GetIterator(uint16_t order) override { return new ShelfIterator(this, order); }
  const char* GetClassName() override { return "Shelf"; }
  CFVObject* m_pBoxes = nullptr;
  CFVObject* m_pLoose = nullptr;
};

std::vector<std::string> Walk(CFVIterator* iterator, int select) {
  std::vector<std::string> names;
  for (CFVObject* o = iterator->GetFirst(select); o != nullptr; o = iterator->GetNext()) {
    names.emplace_back(o->GetName());
    if (names.size() > 100) break;  // a walk that never ends
  }
  return names;
}

std::vector<std::string> Walk(CFVObject* container, uint16_t order, int select) {
  CFVIterator* iterator = container->GetIterator(order);
  std::vector<std::string> names = Walk(iterator, select);
  delete iterator;
  return names;
}

using Names = std::vector<std::string>;

// Takes a box and its contents off the shelf, as a container's release does.
void Release(Box* box) {
  box->DropContents(nullptr);
  box->DropFromContextChain();
}

class IteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFVObject::m_bValidateObjects = 0;
    CFVObject::m_pClassFactory = &factory;
    shelf = new Shelf();
    // Chains hold the newest first: created last to first, the boxes stand b1, b2, b3.
    b3 = new Box("b3", shelf);
    new Item("i32", b3);
    new Item("i31", b3);
    b2 = new Box("b2", shelf);
    new Item("i21", b2);
    b1 = new Box("b1", shelf);
    new Item("i12", b1);
    new Item("i11", b1);
    new Item("loose", shelf, kLooseClass);
  }
  void TearDown() override {
    // Members hold a use of their container: it is freed once its contents are gone.
    shelf->DropContents(nullptr);
    EXPECT_EQ(shelf->GetUseCount(), 1u);
    shelf->Drop();
    EXPECT_EQ(g_liveBoxes, 0);
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }
  platform::RecordingUi ui;
  CFVClassFactory factory;
  Shelf* shelf = nullptr;
  Box* b1 = nullptr;
  Box* b2 = nullptr;
  Box* b3 = nullptr;
};

TEST_F(IteratorTest, ChainWalksPassOverSkippedObjectsUnlessOrderBit8) {
  b2->Skip();
  struct Case {
    uint16_t order;
    int select;
    Names expected;
  };
  const Case cases[] = {
      {0, kBoxClass, {"b1", "b3"}},
      {NRV_ORDER_SKIPPED, kBoxClass, {"b1", "b2", "b3"}},
      // Descent: only the contents are yielded, container by container; a skipped box's are left out.
      {0, kItemClass, {"i11", "i12", "i31", "i32"}},
      {NRV_ORDER_SKIPPED, kItemClass, {"i11", "i12", "i21", "i31", "i32"}},
      {0, kLooseClass, {"loose"}},
      {0, kAbsentClass, {}},
      // This container's own walk yields skipped objects and descends into each box.
      {0, 0, {"b1", "i11", "i12", "b2", "i21", "b3", "i31", "i32", "loose"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " select " << c.select);
    EXPECT_EQ(Walk(shelf, c.order, c.select), c.expected);
    CFVIterator* it = shelf->GetIterator(c.order);
    EXPECT_EQ(it->GetCount(c.select), static_cast<int>(c.expected.size()));
    delete it;
  }
  // A skipped item inside a box that is visited.
  CFVObject* i31 = b3->m_pItems;
  i31->Skip();
  EXPECT_EQ(Walk(shelf, 0, kItemClass), (Names{"i11", "i12", "i32"}));
  // Skipped objects stay skipped: releasing the shelf (in TearDown) must still take them off
  // their chains, or they and their boxes would never be freed.
}

TEST_F(IteratorTest, SelectOfAbsentClassGivesNullAtOnceAndSetOrderTakesEffect) {
  CFVIterator* it = shelf->GetIterator(0);
  EXPECT_EQ(it->GetFirst(kAbsentClass), nullptr);
  EXPECT_EQ(it->GetNext(), nullptr);
  EXPECT_EQ(it->GetCurrent(), nullptr);
  b1->Skip();
  EXPECT_EQ(Walk(it, kBoxClass), (Names{"b2", "b3"}));
  it->SetOrder(NRV_ORDER_SKIPPED);
  EXPECT_EQ(Walk(it, kBoxClass), (Names{"b1", "b2", "b3"}));
  delete it;
}

TEST_F(IteratorTest, IteratorWithoutObjectYieldsNothing) {
  const uint32_t uses = shelf->GetUseCount();
  ShelfIterator it(nullptr, 0);
  EXPECT_FALSE(it.IsActive());
  EXPECT_EQ(it.GetFirst(kBoxClass), nullptr);
  it.IterateOver(shelf);
  EXPECT_TRUE(it.IsActive());
  EXPECT_EQ(it.GetObject(), shelf);
  EXPECT_EQ(shelf->GetUseCount(), uses + 1);
  EXPECT_EQ(Walk(&it, kBoxClass), (Names{"b1", "b2", "b3"}));
  it.IterateOver(shelf);  // pointed at the same object again: still held once
  EXPECT_EQ(shelf->GetUseCount(), uses + 1);
  it.IterateOver(nullptr);
  EXPECT_EQ(it.GetFirst(kBoxClass), nullptr);
  EXPECT_EQ(shelf->GetUseCount(), uses);
}

TEST_F(IteratorTest, TheIteratedObjectAndTheContainerDescendedIntoAreHeld) {
  const uint32_t uses = shelf->GetUseCount();
  CFVIterator* it = shelf->GetIterator(0);
  EXPECT_EQ(shelf->GetUseCount(), uses + 1);
  CFVObject* first = it->GetFirst(kItemClass);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->GetName(), "i11");
  // Released by the shelf while the walk is inside it: it lives on until the walk leaves it.
  Release(b1);
  EXPECT_EQ(b1->GetUseCount(), 1u);
  EXPECT_EQ(g_liveBoxes, 3);
  EXPECT_STREQ(it->GetNext()->GetName(), "i21");
  EXPECT_EQ(g_liveBoxes, 2) << "leaving b1 gave back the last use";
  EXPECT_STREQ(it->GetNext()->GetName(), "i31");
  // Deleting the iterator in the middle of a box gives back both uses.
  Release(b3);
  EXPECT_EQ(g_liveBoxes, 2);
  delete it;
  EXPECT_EQ(g_liveBoxes, 1);
  EXPECT_EQ(shelf->GetUseCount(), uses - 2) << "b1 and b3 no longer hold the shelf";
}

TEST_F(IteratorTest, ContainerReleasedByItsOwnerLivesUntilTheIteratorIsDeleted) {
  const size_t handles = CFVObject::HandleCount();
  Shelf* other = new Shelf();
  CFVIterator* it = other->GetIterator(0);
  other->Drop();  // the maker's use
  EXPECT_EQ(CFVObject::HandleCount(), handles + 3) << "the shelf and its iterator with its box iterator";
  EXPECT_EQ(it->GetObject(), other);
  EXPECT_EQ(Walk(it, kBoxClass), (Names{}));
  delete it;
  EXPECT_EQ(CFVObject::HandleCount(), handles) << "the iterator gave the last use back";
}

TEST_F(IteratorTest, NextObjectReleasedDuringTheWalkIsNeverFollowed) {
  CFVIterator* it = shelf->GetIterator(0);
  ASSERT_EQ(it->GetFirst(kBoxClass), b1);
  Release(b2);  // the walk's next object, freed
  EXPECT_EQ(g_liveBoxes, 2);
  EXPECT_EQ(it->GetNext(), nullptr);
  EXPECT_EQ(Walk(it, kBoxClass), (Names{"b1", "b3"}));
  delete it;
}

TEST_F(IteratorTest, MarkedModeYieldsMarkedObjectsInMarkingOrder) {
  CFVIterator* it = shelf->GetIterator(0);
  it->Mark();  // nothing current yet: nothing marked
  for (CFVObject* o = it->GetFirst(kBoxClass); o != nullptr; o = it->GetNext())
    if (o != b2) it->Mark();
  EXPECT_EQ(Walk(it, -1), (Names{"b1", "b3"}));
  // After the end, the marked walk starts again; the marks survive other walks.
  EXPECT_EQ(it->GetNext(), b1);
  EXPECT_EQ(Walk(it, kItemClass).size(), 5u);
  EXPECT_EQ(it->GetCount(-1), 2);
  EXPECT_EQ(it->GetFirst(-1), b1);
  it->Mark();  // marks are never removed: b1 twice
  EXPECT_EQ(Walk(it, -1), (Names{"b1", "b3", "b1"}));
  // A marked object released since is passed over.
  Release(b3);
  EXPECT_EQ(Walk(it, -1), (Names{"b1", "b1"}));
  delete it;
}

TEST_F(IteratorTest, MarkedListGrowsPastItsFirstBlock) {
  CFVIterator* it = shelf->GetIterator(0);
  ASSERT_EQ(it->GetFirst(kBoxClass), b1);
  for (int i = 0; i < 600; ++i) it->Mark();
  EXPECT_EQ(it->GetCount(-1), 600);
  delete it;
}

// ---- The repository iterator ----

class RepositoryIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFVObject::m_pClassFactory = &factory;
    seed = new CFVRepository("SEED");
    zovev_test::LoadSeededSystemTables(*seed);  // fills the class ids
    repository = new CFVRepository("REPO");
    const uint16_t library = CFVRepository::m_nLibraryClass;
    ASSERT_NE(library, 0);
    new Item("profile", repository, CFVRepository::m_nPermProfileClass);
    new Item("user", repository, CFVRepository::m_nUserClass);
    lib2 = new Box("lib2", repository, library);
    new Item("e21", lib2);
    lib1 = new Box("lib1", repository, library);
    new Item("e12", lib1);
    new Item("e11", lib1);
  }
  void TearDown() override {
    repository->DropContents(nullptr);
    repository->Drop();
    CFVObject::m_pCurrentRepository = nullptr;
    seed->Drop();
    EXPECT_EQ(g_liveBoxes, 0);
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }
  platform::RecordingUi ui;
  CFVClassFactory factory;
  CFVRepository* seed = nullptr;
  CFVRepository* repository = nullptr;
  Box* lib1 = nullptr;
  Box* lib2 = nullptr;
};

TEST_F(RepositoryIteratorTest, WalksLibrariesTheirContentsAndTheRepositoryChains) {
  lib1->Skip();
  struct Case {
    uint16_t order;
    int select;
    Names expected;
  };
  const Case cases[] = {
      // A skipped library is passed over in the walk over everything, its contents are not.
      {0, 0, {"e11", "e12", "lib2", "e21", "user", "profile"}},
      {NRV_ORDER_SKIPPED, 0, {"lib1", "e11", "e12", "lib2", "e21", "user", "profile"}},
      {0, CFVRepository::m_nLibraryClass, {"lib2"}},
      // A class inside the libraries: through the library iterator; a skipped library's contents
      // are not visited.
      {0, kItemClass, {"e21"}},
      {NRV_ORDER_SKIPPED, kItemClass, {"e11", "e12", "e21"}},
      {0, CFVRepository::m_nUserClass, {"user"}},
      {0, CFVRepository::m_nPermProfileClass, {"profile"}},
      {0, kAbsentClass, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " select " << c.select);
    EXPECT_EQ(Walk(repository, c.order, c.select), c.expected);
  }
  CFVIterator* it = repository->GetIterator(0);
  EXPECT_STREQ(it->GetClassName(), "Repository Iterator");
  EXPECT_EQ(it->Yields(kItemClass), 1);
  EXPECT_EQ(it->Yields(CFVRepository::m_nUserClass), 1);
  EXPECT_EQ(it->Yields(kAbsentClass), 0);
  // The walk over everything restarts after its end.
  EXPECT_EQ(Walk(it, 0).size(), 6u);
  EXPECT_STREQ(it->GetNext()->GetName(), "e11");
  delete it;
  lib1->DontSkip();  // the release walk passes over skipped objects
}

TEST_F(RepositoryIteratorTest, LibraryReleasedDuringTheWalkOverEverythingStaysUntilLeft) {
  CFVIterator* it = repository->GetIterator(0);
  ASSERT_EQ(it->GetFirst(0), lib1);
  EXPECT_STREQ(it->GetNext()->GetName(), "e11");
  Release(lib1);
  EXPECT_EQ(g_liveBoxes, 2);
  EXPECT_EQ(it->GetNext(), lib2);
  EXPECT_EQ(g_liveBoxes, 1);
  delete it;
}

// ---- The list iterator ----

class ListIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFVObject::m_pClassFactory = &factory;
    list = factory.CreateList("Things", nullptr);
    // Chain order (newest first): b/Zeta, A/alpha, a/Alpha, B/Zeta.
    new Item("B", list, 910, "Zeta");
    new Item("a", list, 911, "Alpha");
    new Item("A", list, 912, "alpha");
    new Item("b", list, 910, "Zeta");
  }
  void TearDown() override {
    if (list != nullptr) {
      list->SetEmpty();
      list->Drop();
    }
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }
  CFVClassFactory factory;
  CFVList* list = nullptr;
};

TEST_F(ListIteratorTest, OrdersAreListNameIgnoringCaseAndClassNameAllStable) {
  struct Case {
    uint16_t order;
    Names expected;
  };
  const Case cases[] = {
      {NRV_ORDER_LIST_CHAIN, {"b", "A", "a", "B"}},
      {NRV_ORDER_LIST_BY_NAME, {"A", "a", "b", "B"}},
      {NRV_ORDER_LIST_BY_CLASS, {"a", "b", "B", "A"}},  // "Alpha" < "Zeta" < "alpha", exactly
      {3, {}},
      {7, {}},
      {static_cast<uint16_t>(NRV_ORDER_RELEASE) | NRV_ORDER_LIST_BY_NAME, {}},
      {NRV_ORDER_RELEASE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order);
    CFVIterator* it = list->GetIterator(c.order);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(Walk(it, 0), c.expected);
    EXPECT_EQ(Walk(it, 0), c.expected) << "a second walk repeats the first";
    EXPECT_EQ(it->GetCount(910), c.order == NRV_ORDER_LIST_CHAIN || c.order == NRV_ORDER_LIST_BY_NAME ||
                                          c.order == NRV_ORDER_LIST_BY_CLASS
                                      ? 2
                                      : 0);
    EXPECT_EQ(it->Yields(910), 0);
    EXPECT_STREQ(it->GetClassName(), "List Iterator");
    delete it;
  }
}

TEST_F(ListIteratorTest, SortedWalkHandlesEmptyNamesAndEqualRuns) {
  new Item("", list);
  new Item("a", list);
  // Chain: a, "", b, A, a, B.
  CFVIterator* it = list->GetIterator(NRV_ORDER_LIST_BY_NAME);
  EXPECT_EQ(Walk(it, 0), (Names{"", "a", "A", "a", "b", "B"}));
  delete it;
}

// Members that leave during a walk: a list-order walk goes on at the next position, a sorted
// walk passes over members released or taken off since it started.
TEST_F(ListIteratorTest, MembersLeavingDuringAWalk) {
  CFVIterator* it = list->GetIterator(NRV_ORDER_LIST_CHAIN);
  EXPECT_STREQ(it->GetFirst(0)->GetName(), "b");
  CFVObject* second = it->GetNext();
  EXPECT_STREQ(second->GetName(), "A");
  second->DropFromContextChain();  // released: chain b, a, B
  EXPECT_STREQ(it->GetNext()->GetName(), "B") << "position 2 of what is left";
  EXPECT_EQ(it->GetNext(), nullptr);
  delete it;

  it = list->GetIterator(NRV_ORDER_LIST_BY_NAME);
  EXPECT_STREQ(it->GetFirst(0)->GetName(), "a");
  list->GetAt(0)->DropFromContextChain();  // b
  EXPECT_STREQ(it->GetNext()->GetName(), "B");
  EXPECT_EQ(it->GetNext(), nullptr);
  EXPECT_EQ(Walk(it, 0), (Names{"a", "B"})) << "the next walk sorts what is there now";
  delete it;
}

TEST_F(ListIteratorTest, ListHoldsItsMembersAndReleasesThemWhenDeletedOrClosed) {
  EXPECT_STREQ(list->GetClassName(), "List");
  EXPECT_EQ(list->GetSize(), 4);
  EXPECT_STREQ(list->GetAt(1)->GetName(), "A");
  EXPECT_EQ(list->GetAt(4), nullptr);
  const size_t handles = CFVObject::HandleCount();
  CFVObject* open = list->GetAt(0);
  open->MarkOpen(0);
  EXPECT_EQ(list->Close(0), 0);
  EXPECT_EQ(list->GetSize(), 0);
  EXPECT_EQ(CFVObject::HandleCount(), handles - 4) << "the open member was closed, then released";
  new Item("again", list);
  EXPECT_EQ(list->GetUseCount(), 2u) << "a member holds its list";
  list->SetEmpty();
  list->Drop();
  list = nullptr;
  EXPECT_EQ(CFVObject::HandleCount(), handles - 5);
}

}  // namespace
