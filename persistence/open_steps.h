// Small steps the container opens share: the handles of a container's objects of a class, the
// live object behind a handle, and taking an object out of the open's id map and its container.
#pragma once
#include <cstdint>
#include <vector>

#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/object_open.h"

namespace persistence {

// The handles of the objects of a class in a container's walk. Work on them goes by handle, so
// an object that an earlier step released is passed over.
inline std::vector<uint32_t> HandlesOf(CFVObject* container, uint16_t classId) {
  std::vector<uint32_t> out;
  if (CFVIterator* iterator = container->GetIterator(0)) {
    for (CFVObject* object = iterator->GetFirst(classId); object != nullptr; object = iterator->GetNext())
      out.push_back(object->GetHandle());
    delete iterator;
  }
  return out;
}

// The object behind a handle when it is still alive and of the class; null otherwise.
template <class T>
T* Live(uint32_t handle, uint16_t classId) {
  return OpenAs<T>(CFVObject::LiveObject(handle), classId);
}

// Takes an object out of the id map when the map holds it under its id; a null map holds nothing.
inline void Unmap(CFVObject* object, CFVIdMap* map) {
  if (map == nullptr) return;
  auto found = map->find(object->GetId());
  if (found != map->end() && found->second == object) map->erase(found);
}

// Takes an object out of the open's map (when there is one) and out of its container; an object
// in no container is released.
inline void RemoveFromDiagram(CFVObject* object, CFVIdMap* map) {
  Unmap(object, map);
  if (object->GetContext() != nullptr)
    object->DropFromContextChain();
  else
    object->Drop();
}

}  // namespace persistence
