// The key-migration walker: depth-first walks of migration trees and of the entities that keys
// migrate between.
#include "zovev/migrator.h"

#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"

CFVMigrator::CFVMigrator()
    : CFVObject(0, nullptr, nullptr, 0),
      m_nEntityClass(CFVRepository::m_nEntityClass),
      m_nAttributeClass(CFVRepository::m_nAttributeClass),
      m_nRelationshipClass(CFVRepository::m_nRelationshipClass) {
  AddObject(this, sizeof(CFVMigrator));
}

CFVMigrator::~CFVMigrator() {
  FreeLevels();
  // Deleted by its owner directly, not released through Drop.
  SetReleased();
  DeleteObject(this, sizeof(CFVMigrator));
}

void CFVMigrator::FreeLevels() {
  for (CFVIterator* level : m_Levels) delete level;
  m_Levels.clear();
}
