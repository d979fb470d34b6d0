// A small object class for core tests: it joins a class chain of its own (one per default class
// number) and counts itself in the object memory.
#pragma once
#include <cstdint>

#include "zovev/object.h"

namespace zovev_test {

template <uint16_t DefaultClass>
class ChainedItem : public CFVObject {
 public:
  static inline CFVObject* m_pFirst = nullptr;
  ChainedItem(const char* name, CFVObject* context, uint32_t id = 0, uint16_t cls = DefaultClass)
      : CFVObject(cls, name, context, id) {
    JoinClassChain();
    AddObject(this, sizeof(ChainedItem));
  }
  ~ChainedItem() override { DeleteObject(this, sizeof(ChainedItem)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  const char* GetClassName() override { return "Item"; }
};

}  // namespace zovev_test
