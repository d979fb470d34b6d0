// NRV_ITEM: the host's client-tool item of an object (GetNrvItem). The library reads three of
// its words (the item it is linked to and two state words) and writes its status. Every field is
// named, so nothing reads or writes the record at a byte offset.
#pragma once
#include <cstdint>

struct NRV_ITEM {
  uintptr_t nWord0 = 0;                // the host's
  NRV_ITEM* pLinkedItem = nullptr;     // the item this one is linked to (a column's peer)
  uintptr_t nWord8 = 0;                // a state word the script code reads
  uintptr_t nWord12 = 0;               // the host's
  uintptr_t nWord16 = 0;               // the host's
  uintptr_t nWord20 = 0;               // a state word the script code reads
  int16_t nStatus = -1;                // result of the update that created or deleted the
                                       // item's object; -1 until one is stored
};

// The three words of an item given as the untyped pointer GetNrvItem answers; null or 0 for no
// item.
inline NRV_ITEM* NrvItemGetLinkedItem(const void* item) {
  return item != nullptr ? static_cast<const NRV_ITEM*>(item)->pLinkedItem : nullptr;
}
inline uintptr_t NrvItemGetWord8(const void* item) {
  return item != nullptr ? static_cast<const NRV_ITEM*>(item)->nWord8 : 0;
}
inline uintptr_t NrvItemGetWord20(const void* item) {
  return item != nullptr ? static_cast<const NRV_ITEM*>(item)->nWord20 : 0;
}
