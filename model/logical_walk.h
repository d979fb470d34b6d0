// A walk along an entity's logical order from its head. An order whose links run into a loop
// (links set by hand) ends once the walk has gone round the loop, so no search along the order
// runs for ever; attributes of the loop may then be met twice, the first time first.
#pragma once
#include <cstddef>

#include "zovev/attribute.h"
#include "zovev/entity.h"

namespace model_order {

class LogicalWalk {
 public:
  explicit LogicalWalk(const CFVEntity* entity)
      : m_pCurrent(entity != nullptr ? entity->GetLogicalChainAnchor() : nullptr), m_pMark(m_pCurrent) {}

  CFVAttribute* Current() const { return m_pCurrent; }
  // The attribute whose next link led to the current one; null at the head.
  CFVAttribute* Previous() const { return m_pPrevious; }

  void Next() {
    if (m_pCurrent == nullptr) return;
    m_pPrevious = m_pCurrent;
    m_pCurrent = m_pCurrent->GetNextLogical();
    if (m_pCurrent == nullptr) return;
    // Brent's loop test: a mark moved to the walk's place at every power of two of steps.
    if (m_pCurrent == m_pMark) {
      m_pCurrent = nullptr;
      return;
    }
    if (++m_nSteps == m_nPower) {
      m_pMark = m_pCurrent;
      m_nPower *= 2;
      m_nSteps = 0;
    }
  }

 private:
  CFVAttribute* m_pCurrent;
  CFVAttribute* m_pPrevious = nullptr;
  CFVAttribute* m_pMark;
  size_t m_nSteps = 0;
  size_t m_nPower = 1;
};

}  // namespace model_order
