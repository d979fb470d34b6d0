// The logical order of an entity's attributes: the chain from the entity's head through each
// attribute's next link, its rebuild from stored successors, and the unification of attributes.
#include "zovev/attribute.h"
#include "zovev/entity.h"

void CFVAttribute::AppendAttributeToChain() {
  CFVEntity* entity = GetEntity();
  if (entity == nullptr) return;
  CFVAttribute* last = entity->GetLogicalChainAnchor();
  if (last == nullptr) {
    entity->SetLogicalChainAnchor(this);
    return;
  }
  while (last->GetNextLogical() != nullptr) last = last->GetNextLogical();
  last->SetNextLogical(this);
}

void CFVEntity::SortAttributesByLogicalOrder(CFVIdMap*) {}
void CFVEntity::ConsolidateUnifiedAttributes() {}
