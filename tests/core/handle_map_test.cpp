// The client-handle map: lookups, remapping, handing the map to another image, clearing, objects
// released after they were mapped; and clearing the ids of a container's contents.
#include <gtest/gtest.h>

#include "zovev/class_factory.h"
#include "zovev/handle_map.h"
#include "zovev/iterator.h"
#include "zovev/list.h"
#include "zovev/object.h"

namespace {

class Thing : public CFVObject {
 public:
  Thing(const char* name, CFVObject* context, uint32_t id) : CFVObject(720, name, context, id) {}
};

void* H(uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(HandleMapTest, MapsDerefsAndReplacesHandles) {
  CFVClassFactory factory;
  CFVHandleMap* map = factory.CreateHandleMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->DerefClientHandle(H(1)), nullptr);
  EXPECT_FALSE(map->HasMap()) << "a lookup makes no map";
  Thing* a = new Thing("a", nullptr, 1);
  Thing* b = new Thing("b", nullptr, 2);
  map->MapClientHandleToObject(nullptr, a);
  EXPECT_FALSE(map->HasMap()) << "a null handle is ignored";
  map->MapClientHandleToObject(H(10), a);
  map->MapClientHandleToObject(H(10), b);
  map->MapClientHandleToObject(H(11), a);
  EXPECT_EQ(map->DerefClientHandle(H(10)), b) << "the second mapping wins";
  EXPECT_EQ(map->DerefClientHandle(H(11)), a);
  EXPECT_EQ(map->DerefClientHandle(H(12)), nullptr);
  EXPECT_EQ(map->DerefClientHandle(nullptr), nullptr);
  // An object released after it was mapped is never handed out.
  a->Drop();
  EXPECT_EQ(map->DerefClientHandle(H(11)), nullptr);
  map->ClearMap();
  EXPECT_FALSE(map->HasMap());
  EXPECT_EQ(map->DerefClientHandle(H(10)), nullptr);
  b->Drop();
  delete map;
}

TEST(HandleMapTest, AssignToHandsTheMapOver) {
  Thing* a = new Thing("a", nullptr, 1);
  CFVHandleMap giver;
  CFVHandleMap receiver;
  giver.MapClientHandleToObject(H(5), a);
  giver.AssignTo(&receiver);
  EXPECT_EQ(giver.DerefClientHandle(H(5)), nullptr);
  EXPECT_FALSE(giver.HasMap());
  EXPECT_EQ(receiver.DerefClientHandle(H(5)), a);
  // A receiver that still had a map gives it up without leaking it (checked by the sanitizer).
  CFVHandleMap third;
  third.MapClientHandleToObject(H(6), a);
  receiver.AssignTo(&third);
  EXPECT_EQ(third.DerefClientHandle(H(5)), a);
  EXPECT_EQ(third.DerefClientHandle(H(6)), nullptr);
  a->Drop();
}

TEST(HandleMapTest, ClearObjectIdsClearsTheContentsButNotTheContainer) {
  CFVClassFactory factory;
  CFVClassFactory* saved = CFVObject::m_pClassFactory;
  CFVObject::m_pClassFactory = &factory;
  CFVList* list = factory.CreateList("Things", nullptr);
  list->SetId(99);
  Thing* a = new Thing("a", list, 1);
  Thing* b = new Thing("b", list, 2);
  list->ClearObjectIds();
  EXPECT_EQ(a->GetId(), 0u);
  EXPECT_EQ(b->GetId(), 0u);
  EXPECT_EQ(list->GetId(), 99u);
  // An object without contents has no iterator: nothing happens.
  a->SetId(3);
  a->ClearObjectIds();
  EXPECT_EQ(a->GetId(), 3u);
  list->SetEmpty();
  list->Drop();
  CFVObject::m_pClassFactory = saved;
}

}  // namespace
