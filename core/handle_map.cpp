// CFVHandleMap and the clearing of object ids through a container's walk.
#include "zovev/handle_map.h"

#include "zovev/iterator.h"
#include "zovev/object.h"

void CFVHandleMap::MapClientHandleToObject(void* clientHandle, CFVObject* object) {
  if (clientHandle == nullptr) return;
  if (m_pMap == nullptr) m_pMap = new std::unordered_map<void*, Entry>();
  (*m_pMap)[clientHandle] = Entry{object, object != nullptr ? object->GetHandle() : 0};
}

CFVObject* CFVHandleMap::DerefClientHandle(void* clientHandle) const {
  if (clientHandle == nullptr || m_pMap == nullptr) return nullptr;
  auto found = m_pMap->find(clientHandle);
  if (found == m_pMap->end()) return nullptr;
  const Entry& entry = found->second;
  if (entry.object == nullptr || CFVObject::LiveObject(entry.handle) != entry.object) return nullptr;
  return entry.object;
}

void CFVHandleMap::AssignTo(CFVHandleMap* other) {
  if (other == nullptr || other == this) return;
  // The receiver's own map, which it should not have, is freed rather than leaked.
  delete other->m_pMap;
  other->m_pMap = m_pMap;
  m_pMap = nullptr;
}

void CFVHandleMap::ClearMap() {
  delete m_pMap;
  m_pMap = nullptr;
}

void CFVObject::ClearObjectIds() {
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) object->SetId(0);
  delete iterator;
}
