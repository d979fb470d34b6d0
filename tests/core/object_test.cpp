// The base object: lifetime and counters, the open-object warning, handles and Deref, repairs of
// an object deleted without Drop, and the link accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chained_item.h"
#include "platform/ui.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/object_link.h"

namespace {

constexpr uint16_t kBoxClass = 601;
constexpr uint16_t kItemClass = 602;
constexpr uint16_t kOtherClass = 603;

class Item : public zovev_test::ChainedItem<kItemClass> {
 public:
  using ChainedItem::ChainedItem;
  void SetOpenFlag(int on) { SetFlag(NRV_FLAG_OPEN, on); }
};

// A container that keeps a chain for items only.
class Box : public CFVObject {
 public:
  explicit Box(const char* name) : CFVObject(kBoxClass, name, nullptr, 0) { AddObject(this, sizeof(Box)); }
  ~Box() override { DeleteObject(this, sizeof(Box)); }
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    return static_cast<uint16_t>(cls) == kItemClass ? &m_pItems : nullptr;
  }
  const char* GetClassName() override { return "Box"; }
  CFVObject* m_pItems = nullptr;
};

struct Counters {
  uint32_t objects = CFVObject::m_nObjects;
  uint32_t created = CFVObject::m_nCreated;
  uint32_t memory = CFVObject::m_nObjectMemory;
  size_t handles = CFVObject::HandleCount();
};

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { CFVObject::m_bValidateObjects = 0; }
  void TearDown() override {
    CFVObject::m_bValidateObjects = 0;
    CMessage::ClearEventLog();
  }
  bool Shown(const std::string& text) const {
    for (const auto& box : ui.boxes)
      if (box.text == text) return true;
    return false;
  }
  platform::RecordingUi ui;
};

TEST_F(ObjectTest, LifetimeCases) {
  struct Case {
    const char* what;
    bool withContext;
    uint16_t cls;             // the item's class; the box keeps a chain for kItemClass only
    bool onContextChain;
    const char* message;      // shown while constructing, or null
  };
  const Case cases[] = {
      {"no context", false, kItemClass, false, nullptr},
      {"context keeps the class", true, kItemClass, true, nullptr},
      {"context refuses the class", true, kOtherClass, false,
       "Internal error: attempt to add 'item' to the context chain of 'box'. Objects of class Box do not serve as "
       "contexts for objects of class "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.boxes.clear();
    Box* box = new Box("box");
    const Counters before;
    const uint32_t boxUses = box->GetUseCount();

    Item* item = new Item("item", c.withContext ? box : nullptr, 7, c.cls);
    EXPECT_EQ(item->GetUseCount(), 1u);
    EXPECT_EQ(item->GetContext(), c.onContextChain ? box : nullptr);
    EXPECT_EQ(box->m_pItems, c.onContextChain ? item : nullptr);
    EXPECT_EQ(box->GetUseCount(), boxUses + (c.onContextChain ? 1u : 0u));
    EXPECT_EQ(Item::m_pFirst, item);
    EXPECT_EQ(CFVObject::m_nObjects, before.objects + 1);
    EXPECT_EQ(CFVObject::m_nCreated, before.created + 1);
    EXPECT_EQ(CFVObject::m_nObjectMemory, before.memory + sizeof(Item));
    EXPECT_NE(item->GetHandle(), 0u);
    if (c.message) {
      EXPECT_TRUE(Shown(c.message)) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
    } else {
      EXPECT_TRUE(ui.boxes.empty());
    }

    // The one use is released by the chain (context) or by the maker.
    if (c.onContextChain) {
      item->DropFromContextChain();
    } else {
      EXPECT_EQ(item->Drop(), 0u);
    }
    EXPECT_EQ(Item::m_pFirst, nullptr);
    EXPECT_EQ(box->m_pItems, nullptr);
    EXPECT_EQ(box->GetUseCount(), boxUses);
    EXPECT_EQ(CFVObject::m_nObjects, before.objects);
    EXPECT_EQ(CFVObject::m_nCreated, before.created + 1);
    EXPECT_EQ(CFVObject::m_nObjectMemory, before.memory);
    EXPECT_EQ(CFVObject::HandleCount(), before.handles);
    EXPECT_EQ(box->Drop(), 0u);
  }
}

TEST_F(ObjectTest, HighWaterMarkKeepsThePeak) {
  const uint32_t start = CFVObject::m_nObjectMemory;
  Item* a = new Item("a", nullptr);
  Item* b = new Item("b", nullptr);
  const uint32_t peak = CFVObject::m_nObjectMemory;
  EXPECT_GE(CFVObject::m_nHighObjectMemory, peak);
  b->Drop();
  a->Drop();
  EXPECT_EQ(CFVObject::m_nObjectMemory, start);
  EXPECT_GE(CFVObject::m_nHighObjectMemory, peak);
}

TEST_F(ObjectTest, DropOfOpenObjectWarnsAndKeepsItUntilClosed) {
  for (const char* name : {"orders", ""}) {
    SCOPED_TRACE(name);
    ui.boxes.clear();
    const Counters before;
    Item* item = new Item(name, nullptr);
    const uint32_t handle = item->GetHandle();
    item->SetOpenFlag(1);
    item->Use();  // the open state's use
    EXPECT_EQ(item->Drop(), 1u);  // the maker's use
    EXPECT_TRUE(ui.boxes.empty());

    // The last use while open: the object stays, with the warning.
    EXPECT_EQ(item->Drop(), 1u);
    const std::string shown = std::string("Use count set to 0 for open Item '") + (*name ? name : "[unnamed]") +
                              "'. Ignored";
    EXPECT_TRUE(Shown(shown));
    ASSERT_NE(CMessage::LastEvent(), nullptr);
    EXPECT_EQ(CMessage::LastEvent()->GetSeverity(), 8);
    EXPECT_EQ(CFVObject::Deref(handle, 0xFFFF), item);

    // Closing gives up the open state's use, and that release deletes it: nothing uses it after.
    item->SetOpenFlag(0);
    EXPECT_EQ(item->Drop(), 0u);
    EXPECT_EQ(CFVObject::m_nObjects, before.objects);
    EXPECT_EQ(CFVObject::HandleCount(), before.handles);
    EXPECT_EQ(Item::m_pFirst, nullptr);
  }
}

TEST_F(ObjectTest, DerefCases) {
  Item* live = new Item("live", nullptr);
  Item* gone = new Item("gone", nullptr);
  const uint32_t liveHandle = live->GetHandle();
  const uint32_t staleHandle = gone->GetHandle();
  gone->Drop();

  struct Case {
    const char* what;
    uint32_t handle;
    uint16_t cls;
    bool found;
    const char* message;
  };
  const Case cases[] = {
      {"any class", liveHandle, 0xFFFF, true, nullptr},
      {"its own class", liveHandle, kItemClass, true, nullptr},
      {"another class", liveHandle, kOtherClass, false, "Dereferencing object handle returned null object pointer"},
      {"stale handle", staleHandle, 0xFFFF, false, "Dereferencing object handle returned null object pointer"},
      {"never issued", 0x00FFFFFEu, 0xFFFF, false, "Dereferencing object handle returned null object pointer"},
      {"zero", 0, 0xFFFF, false, "Invalid object handle 0x0"},
  };
  for (int validate : {0, 1}) {
    CFVObject::m_bValidateObjects = validate;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (validate ? " validating" : ""));
      ui.boxes.clear();
      CFVObject* result = CFVObject::Deref(c.handle, c.cls);
      EXPECT_EQ(result, c.found ? live : nullptr);
      if (c.message) {
        EXPECT_TRUE(Shown(c.message));
      }
      // The validation box only with the switch on, and only for a handle that names no object
      // of the class asked for (a zero handle is refused before it).
      bool box = false;
      for (const auto& b : ui.boxes) box = box || b.text.rfind("Invalid object handle dereferenced.\nHandle=", 0) == 0;
      EXPECT_EQ(box, validate && !c.found && c.handle != 0);
    }
  }
  live->Drop();
}

TEST_F(ObjectTest, StaleHandleIsNotReusedSoon) {
  Item* first = new Item("first", nullptr);
  const uint32_t stale = first->GetHandle();
  first->Drop();
  std::vector<Item*> many;
  for (int i = 0; i < 64; ++i) many.push_back(new Item("n", nullptr));
  for (Item* item : many) EXPECT_NE(item->GetHandle(), stale);
  EXPECT_EQ(CFVObject::Deref(stale, 0xFFFF), nullptr);
  for (Item* item : many) item->Drop();
}

// Links and twins keep the handle alone, so a handle whose object went must stay stale however
// often its slot is reused: past the 8-bit generation's round the slot is retired.
TEST_F(ObjectTest, AGoneObjectsHandleNeverNamesAnotherObject) {
  Item* first = new Item("first", nullptr);
  const uint32_t stale = first->GetHandle();
  CFVLink<Item> link(first);
  first->Drop();
  // Every creation below takes a freed slot once the queue is full, and the queue holds about
  // 5,100 slots: 1.5 million creations reuse each slot about 290 times.
  std::vector<Item*> batch;
  bool reissued = false;
  for (int round = 0; round < 1500 && !reissued; ++round) {
    for (int i = 0; i < 1000; ++i) batch.push_back(new Item("n", nullptr));
    for (Item* item : batch) reissued = reissued || item->GetHandle() == stale;
    reissued = reissued || link.Get() != nullptr;
    for (Item* item : batch) item->Drop();
    batch.clear();
  }
  EXPECT_FALSE(reissued);
  EXPECT_EQ(link.Get(), nullptr);
  EXPECT_TRUE(link.IsGone());
  EXPECT_EQ(CFVObject::Deref(stale, 0xFFFF), nullptr);
}

TEST_F(ObjectTest, DeleteWithoutDropIsReportedAndRepaired) {
  Box* box = new Box("box");
  const uint32_t boxUses = box->GetUseCount();
  Item* other = new Item("other", nullptr);
  Item* item = new Item("lost", box);
  const Counters before;
  delete item;  // not through Drop: reported, then taken off both chains
  EXPECT_TRUE(Shown("Internal error:  'lost' destroyed unexpectedly"));
  EXPECT_EQ(box->m_pItems, nullptr);
  EXPECT_EQ(box->GetUseCount(), boxUses);
  EXPECT_EQ(Item::m_pFirst, other);  // no dangling link left on the class chain
  EXPECT_EQ(other->GetNextInClass(), nullptr);
  EXPECT_EQ(CFVObject::m_nObjects, before.objects - 1);
  other->Drop();
  box->Drop();
}

TEST_F(ObjectTest, NamesAndLinks) {
  Item* a = new Item(std::string(200, 'n').c_str(), nullptr);
  EXPECT_EQ(a->GetNameLength(), 128);
  EXPECT_EQ(std::string(a->GetName()), std::string(128, 'n'));
  Item* b = new Item("b", nullptr);
  Item* c = new Item("c", nullptr);

  a->SetTwin(b);
  EXPECT_EQ(a->GetTwin(), b);
  EXPECT_EQ(b->GetTwin(), a);
  a->SetTwin(nullptr);
  EXPECT_EQ(b->GetTwin(), a);  // only this side is cleared
  a->SetTwin(b);

  // Relinking an image unlinks the previous pair on both sides.
  a->SetImage(b);
  EXPECT_EQ(b->GetImage(), a);
  c->SetImage(b);
  EXPECT_EQ(a->GetImage(), nullptr);
  EXPECT_EQ(b->GetImage(), c);

  // The client handle and the first update fall back to the image's.
  b->SetClientHandle(0x55);
  EXPECT_EQ(c->GetClientHandle(), 0x55u);
  int marker = 0;
  CFVUpdate* update = reinterpret_cast<CFVUpdate*>(&marker);
  b->SetFirstUpdate(update);
  EXPECT_EQ(c->GetFirstUpdate(), update);
  c->ClearFirstUpdate();
  EXPECT_EQ(b->GetFirstUpdate(), nullptr);

  // Dropping a twin and an image leaves no link to freed memory behind.
  b->Drop();
  EXPECT_EQ(a->GetTwin(), nullptr);
  EXPECT_EQ(c->GetImage(), nullptr);
  a->Drop();
  c->Drop();
}

// A one-sided twin link never reaches an object that is gone, whichever side goes first.
TEST_F(ObjectTest, LopsidedTwinLinksNeverOutliveTheirObject) {
  // a's link is cleared, b's still names a; then a goes.
  Item* a = new Item("a", nullptr);
  Item* b = new Item("b", nullptr);
  a->SetTwin(b);
  a->SetTwin(nullptr);
  a->Drop();
  EXPECT_EQ(b->GetTwin(), nullptr);
  b->Drop();

  // a and c both name b, b names only c; then b goes.
  a = new Item("a", nullptr);
  b = new Item("b", nullptr);
  Item* c = new Item("c", nullptr);
  a->SetTwin(b);
  c->SetTwin(b);
  EXPECT_EQ(a->GetTwin(), b);
  EXPECT_EQ(b->GetTwin(), c);
  b->Drop();
  EXPECT_EQ(a->GetTwin(), nullptr);
  EXPECT_EQ(c->GetTwin(), nullptr);
  a->Drop();
  c->Drop();
}

TEST_F(ObjectTest, AddAndRemoveAreRefused) {
  Item* a = new Item("a", nullptr);
  Item* b = new Item("b", nullptr);
  EXPECT_EQ(a->Add(b), 2);
  EXPECT_TRUE(Shown("Add function called for Item 'a'. Add is not supported for objects of class Item"));
  EXPECT_EQ(a->Remove(b), 2);
  EXPECT_TRUE(Shown("Remove function called for Item a. Remove is not supported for objects of class Item"));
  EXPECT_EQ(b->GetContext(), nullptr);
  b->Drop();
  a->Drop();
}

TEST_F(ObjectTest, ScriptName) {
  Item* named = new Item("orders", nullptr);
  Item* unnamed = new Item(nullptr, nullptr);
  std::string out = "old";
  named->GetScriptName(out, 0, 0);
  EXPECT_EQ(out, "orders");
  unnamed->GetScriptName(out, 1, 1);
  EXPECT_EQ(out, "Item {\\b[unnamed]\\}");
  named->Drop();
  unnamed->Drop();
}

}  // namespace
