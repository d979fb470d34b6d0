// Class and context chains, use counts, releasing contents and climbing the context chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chained_item.h"
#include "platform/ui.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

// Boxes and items stand on two kinds of linked list: one for each class, headed by a static
// m_pFirst, and one for each container and member class, headed by a slot in the box's m_pChains.
// The tests build small trees by handing the container to the constructor, then compare heads,
// links and use counts, and BoxIterator supplies the walk through nested boxes. Chain heads,
// object counters, repository class numbers and the class name table are shared by the whole
// process, so the tests release what they make and put back what they change.
constexpr uint16_t kBoxClass = 701;
constexpr uint16_t kItemClass = 702;
constexpr uint16_t kPhysicalClass = 703;
// Box has no chain for this class, so adding such an object to a box must be refused.
constexpr uint16_t kStrayClass = 704;

class Item : public zovev_test::ChainedItem<kItemClass> {
 public:
  using ChainedItem::ChainedItem;
  // The class number given at construction decides this, so the same type can play a logical or a
  // physical object.
  int IsPhysical() override { return GetClass() == kPhysicalClass; }
};

// A container of items, physical items and nested boxes. Its iterator walks lazily, as the
// library's iterators do: each box it yields is descended into on the next call.
class Box : public CFVObject {
 public:
  static CFVObject* m_pFirst;
  Box(const char* name, CFVObject* context) : CFVObject(kBoxClass, name, context, 0) {
    // Joining waits for this body, because a virtual call made while CFVObject is being
    // constructed would not reach Box's GetClassChainAnchor.
    JoinClassChain();
    // The size must equal the one given to DeleteObject, or the memory counter would not come back
    // to its starting value.
    AddObject(this, sizeof(Box));
  }
  ~Box() override { DeleteObject(this, sizeof(Box)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // Returns the address of the head, so that the chain code can change it. The class arrives
  // signed and is compared unsigned, like the constants. Null means that a box does not keep that
  // class.
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    switch (static_cast<uint16_t>(cls)) {
      case kItemClass: return &m_pChains[0];
      case kPhysicalClass: return &m_pChains[1];
      case kBoxClass: return &m_pChains[2];
      default: return nullptr;
    }
  }
  CFVIterator* GetIterator(uint16_t order) override;
  const char* GetClassName() override { return "Box"; }
  int IsPhysical() override { return m_bPhysical; }
  // Slot 0 holds items, slot 1 physical items and slot 2 nested boxes. BoxIterator relies on this
  // count and order.
  CFVObject* m_pChains[3] = {nullptr, nullptr, nullptr};
  int m_bPhysical = 0;
};
CFVObject* Box::m_pFirst = nullptr;

class BoxIterator : public CFVIterator {
 public:
  BoxIterator(Box* box, uint16_t order) : CFVIterator(box, order) {}
  // Restarts the walk with one frame for the outermost box. Chain -1 means that no chain has been
  // opened, so the first step in GetNext opens slot 0.
  void Initialize(int select) override {
    CFVIterator::Initialize(select);
    m_frames.clear();
    if (GetObject() != nullptr) m_frames.push_back({static_cast<Box*>(GetObject()), -1, nullptr});
  }
  // Walks depth first with a stack of frames, one for each box entered. For a box holding items c
  // and held and boxes empty and full, where full holds a and b, all made in that order, an
  // undisturbed walk gives held, c, full, b, a, empty.
  CFVObject* GetNext() override {
    while (!m_frames.empty()) {
      Frame& frame = m_frames.back();
      // A null next means either that no chain is open yet or that the current one has ended.
      // After slot 2 the frame is popped and the walk resumes in the enclosing box.
      if (frame.next == nullptr) {
        if (++frame.chain >= 3) {
          m_frames.pop_back();
          continue;
        }
        frame.next = frame.box->m_pChains[frame.chain];  // reads the box being walked
        continue;
      }
      CFVObject* object = frame.next;
      // The link is read before the object is handed out, since the caller may take it off its
      // chain. It must also come before the push below, which can move the vector's storage and
      // leave frame dangling.
      frame.next = object->GetNextInContext();
      if (object->GetClass() == static_cast<int16_t>(kBoxClass))
        m_frames.push_back({static_cast<Box*>(object), -1, nullptr});
      // The filter comes after the push, so a box that is not selected is still searched for
      // members that are. Zero selects everything.
      if (m_nSelect != 0 && object->GetClass() != m_nSelect) continue;
      m_pCurrent = object;
      return object;
    }
    m_pCurrent = nullptr;
    return nullptr;
  }

 private:
  // The place reached in one box: chain is the open slot, and next is the object to yield from it.
  struct Frame {
    Box* box;
    int chain;
    CFVObject* next;
  };
  std::vector<Frame> m_frames;
};

CFVIterator* Box::GetIterator(uint16_t order) { return new BoxIterator(this, order); }

class ChainsTest : public ::testing::Test {
 protected:
  void TearDown() override { CMessage::ClearEventLog(); }
  // Compares the whole text, so a test has to give the complete message.
  bool Shown(const std::string& text) const {
    for (const auto& b : ui.boxes)
      if (b.text == text) return true;
    return false;
  }
  platform::RecordingUi ui;
};

TEST_F(ChainsTest, ChainsListNewestFirstAndCountUses) {
  Box* box = new Box("box", nullptr);
  // Later counts are compared with this one, so the test depends on the change and not on the
  // starting value.
  const uint32_t uses = box->GetUseCount();
  Item* first = new Item("first", box);
  Item* second = new Item("second", box);
  EXPECT_EQ(box->m_pChains[0], second);
  EXPECT_EQ(second->GetNextInContext(), first);
  EXPECT_EQ(Item::m_pFirst, second);
  EXPECT_EQ(second->GetNextInClass(), first);
  EXPECT_EQ(first->GetPrevInContext(), second);
  EXPECT_EQ(second->GetPrevInContext(), nullptr);
  EXPECT_EQ(box->GetUseCount(), uses + 2);  // each member holds one use of its container

  second->DropFromContextChain();  // its only use: it is released
  EXPECT_EQ(box->m_pChains[0], first);
  EXPECT_EQ(Item::m_pFirst, first);
  EXPECT_EQ(box->GetUseCount(), uses + 1);
  first->DropFromContextChain();
  EXPECT_EQ(box->GetUseCount(), uses);
  EXPECT_EQ(box->Drop(), 0u);
  EXPECT_EQ(Box::m_pFirst, nullptr);
}

// Leaving a chain from any place keeps the order of the rest, forwards and backwards, on the
// context chain and on the class chain alike.
TEST_F(ChainsTest, LeavingFromAnyPlaceKeepsTheOrder) {
  Box* box = new Box("box", nullptr);
  std::vector<Item*> items;
  // Creation runs from e to a, so index 0 is e, 1 is d, 2 is c, 3 is b and 4 is a.
  for (const char* name : {"e", "d", "c", "b", "a"}) items.push_back(new Item(name, box));
  // Chains: a b c d e (newest first).
  auto chains = [&]() {
    // For each object, backwards records the name of its predecessor, or a dash at the head. A
    // broken back link thus shows up even when the forward order is right.
    std::string context, backwards, cls;
    for (CFVObject* o = box->m_pChains[0]; o != nullptr; o = o->GetNextInContext()) {
      context += o->GetName();
      CFVObject* prev = o->GetPrevInContext();
      backwards += prev != nullptr ? prev->GetName() : "-";
    }
    for (CFVObject* o = Item::m_pFirst; o != nullptr; o = o->GetNextInClass()) cls += o->GetName();
    return context + "|" + backwards + "|" + cls;
  };
  EXPECT_EQ(chains(), "abcde|-abcd|abcde");
  // Leaving the chain gives up the item's only use and deletes it, so each index is used just once
  // from here on.
  items[0]->DropFromContextChain();  // the oldest, e
  EXPECT_EQ(chains(), "abcd|-abc|abcd");
  items[2]->DropFromContextChain();  // c, in the middle
  EXPECT_EQ(chains(), "abd|-ab|abd");
  items[4]->DropFromContextChain();  // the newest, a
  EXPECT_EQ(chains(), "bd|-b|bd");
  Item* f = new Item("f", box);
  EXPECT_EQ(chains(), "fbd|-fb|fbd");
  f->DropFromContextChain();
  items[1]->DropFromContextChain();
  items[3]->DropFromContextChain();
  EXPECT_EQ(chains(), "||");
  box->Drop();
}

TEST_F(ChainsTest, RefusedAdditionsChangeNothing) {
  Box* home = new Box("home", nullptr);
  Box* away = new Box("away", nullptr);
  Item* item = new Item("item", home);
  Item* stray = new Item("stray", nullptr, 0, kStrayClass);
  const uint32_t awayUses = away->GetUseCount();

  struct Case {
    Item* object;
    const char* message;
  };
  const Case cases[] = {
      {item, "Internal error: attempt to add 'item' to the context chain of 'away' when it is already on the "
             "context chain of 'home'"},
      {stray, "Internal error: attempt to add 'stray' to the context chain of 'away'. Objects of class Box do not "
              "serve as contexts for objects of class Item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui.boxes.clear();
    const uint32_t uses = c.object->GetUseCount();
    // Zero reports the refusal. The checks after it make sure that neither side gained a use and
    // that the chain of away stayed empty.
    EXPECT_EQ(away->AddToContextChain(c.object), 0);
    EXPECT_TRUE(Shown(c.message));
    EXPECT_EQ(c.object->GetUseCount(), uses);
    EXPECT_EQ(away->GetUseCount(), awayUses);
    EXPECT_EQ(away->m_pChains[0], nullptr);
  }
  EXPECT_EQ(item->GetContext(), home);
  EXPECT_EQ(home->m_pChains[0], item);

  // No container of this kind keeps the class.
  EXPECT_EQ(home->AddToContextChain(stray), 0);
  stray->DropFromContextChain();  // no context: nothing happens
  EXPECT_EQ(stray->GetUseCount(), 1u);
  stray->Drop();
  // While item is on the chain it holds a use of home, so it has to leave before the drop of home
  // can delete the box.
  item->DropFromContextChain();
  home->Drop();
  away->Drop();
}

TEST_F(ChainsTest, InconsistentChainsAreReported) {
  Box* box = new Box("box", nullptr);
  Item* item = new Item("item", nullptr);
  item->SetContext(box);  // a context without the chain link
  item->DropFromContextChain();
  EXPECT_TRUE(Shown("Internal error: Item 'item' does not appear in the context chain of Box 'box'"));
  // The failed removal leaves the context as it was, so the test clears it by hand before
  // releasing the item.
  EXPECT_EQ(item->GetContext(), box);
  item->SetContext(nullptr);

  // A class that answers a chain head but never joined it.
  struct Stray : Item {
    // The base constructor has just put this object at the head, so moving the head to its
    // successor is enough to take it off.
    Stray() : Item("lone", nullptr) { m_pFirst = GetNextInClass(); }  // leaves the chain again
  };
  Stray* lone = new Stray;
  ui.boxes.clear();
  // This gives up the last use, and the destruction then looks for the object on the class chain
  // in vain.
  lone->Drop();
  EXPECT_TRUE(Shown("Internal error: Item 'lone' does not appear on class chain"));
  item->Drop();
  box->Drop();
}

TEST_F(ChainsTest, DropContentsReleasesNestedContainersSafely) {
  const uint32_t objects = CFVObject::m_nObjects;
  const uint32_t memory = CFVObject::m_nObjectMemory;
  const size_t handles = CFVObject::HandleCount();

  // The walk yields each nested box before descending into it; an empty one is released the
  // moment it leaves its chain, so the walk must not reach into it afterwards.
  Box* top = new Box("top", nullptr);
  Box* empty = new Box("empty", top);
  Box* full = new Box("full", top);
  new Item("a", full, 11);
  new Item("b", full, 12);
  new Item("c", top, 13);
  Item* held = new Item("held", top, 14);
  held->Use();  // someone else still holds it

  // Releasing the contents removes the id of each member from the map, including 14, although held
  // itself survives. No object has id 99, so that entry stays.
  CFVIdMap ids = {{11, nullptr}, {12, nullptr}, {13, nullptr}, {14, nullptr}, {99, nullptr}};
  top->DropContents(&ids);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.count(99), 1u);
  EXPECT_EQ(top->m_pChains[0], nullptr);
  EXPECT_EQ(top->m_pChains[2], nullptr);
  EXPECT_EQ(top->GetUseCount(), 1u);
  EXPECT_EQ(held->GetContext(), nullptr);
  EXPECT_EQ(held->GetUseCount(), 1u);
  // Only the context chain was left. As a living object, held remains on the class chain.
  EXPECT_EQ(Item::m_pFirst, held);
  (void)empty;

  held->Drop();
  top->Drop();
  EXPECT_EQ(CFVObject::m_nObjects, objects);
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory);
  EXPECT_EQ(CFVObject::HandleCount(), handles);
  EXPECT_EQ(Item::m_pFirst, nullptr);
  EXPECT_EQ(Box::m_pFirst, nullptr);
}

TEST_F(ChainsTest, ClimbingTheContextChain) {
  const uint16_t savedLibrary = CFVRepository::m_nLibraryClass;
  const uint16_t savedDiagram = CFVRepository::m_nDiagramClass;
  // With these settings GetLibrary looks for a box and GetDiagram for an item.
  CFVRepository::m_nLibraryClass = kBoxClass;
  CFVRepository::m_nDiagramClass = kItemClass;

  Box* outer = new Box("outer", nullptr);
  Box* inner = new Box("inner", outer);
  Item* logical = new Item("logical", outer);
  Item* physical = new Item("physical", inner, 0, kPhysicalClass);
  Item* member = new Item("member", nullptr);
  inner->m_bPhysical = 1;
  // The tree is now outer holding inner and logical, with physical inside inner. Being physical
  // and having a twin, inner leads a logical climb to logical instead of outer.
  inner->SetTwin(logical);

  // A null name or a zero class asks for the immediate context.
  EXPECT_EQ(physical->GetContext(static_cast<const char*>(nullptr)), inner);
  EXPECT_EQ(physical->GetContext(static_cast<unsigned short>(0)), inner);
  EXPECT_EQ(physical->GetContext("Box"), inner);
  EXPECT_EQ(physical->GetContext("box"), nullptr);  // exact comparison
  EXPECT_EQ(physical->GetContext(kBoxClass), inner);
  // The plain climb passes inner and outer, both boxes, and does not turn aside to the twin, which
  // is an item.
  EXPECT_EQ(physical->GetContext(kItemClass), nullptr);

  // From a physical container with a twin the climb goes on at the twin.
  EXPECT_EQ(physical->GetLogicalContext(kItemClass), logical);
  EXPECT_EQ(physical->GetLogicalContext(kBoxClass), inner);
  // The logical climb starts with the object itself, so an object of the wanted class is its own
  // answer.
  EXPECT_EQ(physical->GetLogicalContext(kPhysicalClass), physical);
  EXPECT_EQ(logical->GetLogicalContext(kBoxClass), outer);
  EXPECT_EQ(member->GetLogicalContext(kBoxClass), nullptr);

  EXPECT_EQ(physical->GetLibrary(), inner);
  EXPECT_EQ(outer->GetLibrary(), outer);
  EXPECT_EQ(logical->GetDiagram(), logical);
  // The twin of inner is an item, yet this search does not go through it.
  EXPECT_EQ(inner->GetDiagram(), nullptr);
  EXPECT_EQ(member->GetWindow(), 0u);

  // The parent: an object of the same class name with the parent id.
  const bool registered = CFVObject::SetClassChainAnchor("Physical Object", &Item::m_pFirst);
  ASSERT_TRUE(registered);
  logical->SetId(40);
  member->SetParent(40, 3);
  EXPECT_EQ(member->GetParentRelId(), 3);
  struct Named : Item {
    Named() : Item("named", nullptr) {}
    // This name is looked up in the class chain table, where it shares the entry of Physical
    // Object, so the search for the parent runs along the item chain.
    const char* GetClassName() override { return "Default"; }
  };
  Named* named = new Named;
  named->SetParent(40, 0);
  EXPECT_EQ(named->GetParent(), logical->GetHandle());
  named->SetParent(41, 0);
  // No object on the chain has id 41, and a missing parent gives handle 0.
  EXPECT_EQ(named->GetParent(), 0u);
  named->Drop();
  CFVObject::SetClassChainAnchor("Physical Object", nullptr);

  // A twin that is gone is not climbed through, even when only the other side linked it.
  Item* other = new Item("other", nullptr);
  other->SetTwin(inner);  // inner's twin is now other; logical still names inner
  other->Drop();
  EXPECT_EQ(inner->GetTwin(), nullptr);
  // With the twin gone the climb goes from inner to outer, where no item is found.
  EXPECT_EQ(physical->GetLogicalContext(kItemClass), nullptr);
  EXPECT_EQ(physical->GetLogicalContext(kBoxClass), inner);

  // The innermost object leaves first, because as a member it would keep inner alive.
  physical->DropFromContextChain();
  logical->DropFromContextChain();
  inner->DropFromContextChain();
  outer->Drop();
  member->Drop();
  CFVRepository::m_nLibraryClass = savedLibrary;
  CFVRepository::m_nDiagramClass = savedDiagram;
}

TEST_F(ChainsTest, ClassChainTable) {
  CFVObject* head = nullptr;
  // A name the table does not know is refused, not added.
  EXPECT_FALSE(CFVObject::SetClassChainAnchor("Synonym", &head));
  CFVObject** saved = CFVObject::GetClassChainAnchor("Physical Object");
  ASSERT_TRUE(CFVObject::SetClassChainAnchor("Physical Object", &head));
  EXPECT_EQ(CFVObject::GetClassChainAnchor("Default"), &head);
  EXPECT_EQ(CFVObject::GetClassChainAnchor("Physical Object"), &head);
  EXPECT_EQ(CFVObject::GetClassChainAnchor("Synonym"), nullptr);
  EXPECT_EQ(CFVObject::GetClassChainAnchor("physical object"), nullptr);
  EXPECT_EQ(CFVObject::GetClassChainAnchor(static_cast<const char*>(nullptr)), nullptr);
  // The table holds the address of a local variable, so the earlier anchor must be back before the
  // test returns.
  CFVObject::SetClassChainAnchor("Physical Object", saved);
}

TEST_F(ChainsTest, MakeParentGivesContentsTheirParentsIds) {
  Box* box = new Box("copy", nullptr);
  Box* source = new Box("source", nullptr);
  Item* withParent = new Item("x", box, 5);
  Item* without = new Item("y", box, 6);
  withParent->SetParentId(50);
  // Item x has id 5 and parent id 50, so its id becomes 50. Item y was given no parent id and
  // keeps 6. The box itself takes the name of source.
  box->MakeParent(source);
  EXPECT_STREQ(box->GetName(), "source");
  EXPECT_EQ(withParent->GetId(), 50u);
  EXPECT_EQ(without->GetId(), 6u);
  box->DropContents(nullptr);
  box->Drop();
  source->Drop();
}

}  // namespace
