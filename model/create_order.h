// What the create orders of the model classes share: the highest order a 16-bit order holds, the
// step to the order after another that never wraps, and a memo of answers that holds while the
// model stamp stays, so that asking every object of a model for its order is linear.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zovev/model_stamp.h"
#include "zovev/pointer_map.h"
#include "zovev/object.h"

namespace model_order {

inline constexpr uint32_t kHighestCreateOrder = 65535;

// The order of an object that has none because its order would pass the highest: it is never
// saved in an order. An object after one that has none has none either.
inline constexpr uint16_t kNoCreateOrder = 0;

// Shows and logs that object's create order would pass the highest; answers kNoCreateOrder.
uint16_t CreateOrderPassed(CFVObject* object);

// One more than before and at least least; kNoCreateOrder when before is kNoCreateOrder, and,
// with the message naming object, when it would pass the highest.
uint16_t OrderAfter(CFVObject* object, uint16_t before, uint16_t least);

// Answers kept per object while the model stamp stays at the count they were taken at.
template <class Value>
class StampedMemo {
 public:
  const Value* Find(const void* key) {
    Refresh();
    auto found = m_Values.find(key);
    return found != m_Values.end() ? &found->second : nullptr;
  }
  void Put(const void* key, Value value) {
    Refresh();
    m_Values[key] = std::move(value);
  }

 private:
  void Refresh() {
    if (m_nStamp == CFVModelStamp::Current()) return;
    // A fresh map gives the memory of a large one back.
    std::unordered_map<const void*, Value>().swap(m_Values);
    m_nStamp = CFVModelStamp::Current();
  }
  uint64_t m_nStamp = 0;
  std::unordered_map<const void*, Value> m_Values;
};

// The orders kept per object while the model stamp stays, in a pointer map. A pointer Find
// answers holds until the next Put.
class StampedOrders {
 public:
  const uint16_t* Find(const void* key) {
    Refresh();
    return m_Orders.Find(key);
  }
  void Put(const void* key, uint16_t order) {
    Refresh();
    m_Orders.Put(key, order);
  }

 private:
  void Refresh() {
    if (m_nStamp == CFVModelStamp::Current()) return;
    m_Orders.Clear();
    m_nStamp = CFVModelStamp::Current();
  }
  uint64_t m_nStamp = 0;
  CFVPointerMap<uint16_t> m_Orders;
};

}  // namespace model_order
