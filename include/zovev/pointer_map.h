// CFVPointerMap: a map from addresses to small values, open addressing over one array, for the
// memos that whole-model passes keep per object. A lookup reads one place of it (or a few), where
// a node-based map reads a bucket and then a node elsewhere. Entries are added or replaced, never
// taken out one by one; Clear empties the map and gives its memory back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class Value>
class CFVPointerMap {
 public:
  void Reserve(size_t count) {
    if (2 * count > m_Slots.size()) Grow(2 * count);
  }
  // The key's value, or null; the pointer holds until the next Put.
  const Value* Find(const void* key) const {
    if (m_Slots.empty() || key == nullptr) return nullptr;
    const Slot& slot = m_Slots[Place(key)];
    return slot.key != nullptr ? &slot.value : nullptr;
  }
  // Gives the key its value; with replace false, a key that has one keeps it.
  void Put(const void* key, Value value, bool replace = true) {
    if (key == nullptr) return;
    if (2 * (m_nCount + 1) > m_Slots.size()) Grow(2 * (m_nCount + 1));
    Slot& slot = m_Slots[Place(key)];
    if (slot.key == nullptr) {
      slot.key = key;
      ++m_nCount;
    } else if (!replace) {
      return;
    }
    slot.value = std::move(value);
  }
  void Clear() {
    std::vector<Slot>().swap(m_Slots);
    m_nCount = 0;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    Value value{};
  };
  // The place of the slot that holds the key, or of the empty one where it would go.
  size_t Place(const void* key) const {
    const size_t mask = m_Slots.size() - 1;
    uint64_t hash = reinterpret_cast<uintptr_t>(key);
    hash = (hash ^ (hash >> 33)) * 0xff51afd7ed558ccdull;
    size_t at = static_cast<size_t>(hash ^ (hash >> 33)) & mask;
    while (m_Slots[at].key != nullptr && m_Slots[at].key != key) at = (at + 1) & mask;
    return at;
  }
  void Grow(size_t least) {
    size_t size = 64;
    while (size < least) size *= 2;
    std::vector<Slot> old = std::move(m_Slots);
    m_Slots.assign(size, Slot{});
    for (Slot& slot : old)
      if (slot.key != nullptr) m_Slots[Place(slot.key)] = std::move(slot);
  }

  std::vector<Slot> m_Slots;
  size_t m_nCount = 0;
};
