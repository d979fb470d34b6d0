// CFVMigrator: the key-migration walker. It walks depth first, down or up, either the migration
// tree of an attribute (the attributes migrated from it, or the one it was migrated from) or the
// entities that keys migrate to or from through migrating relationships. Each diagram owns one;
// other users make their own through the class factory and delete it when done. It is an object
// only so that the factory can make it: it joins no chain and is deleted by its owner directly.
#pragma once
#include <cstdint>
#include <vector>

#include "zovev/object.h"
#include "zovev/object_link.h"

// The direction of a walk.
using NRV_MIGRATION_SENSE = int;
enum : NRV_MIGRATION_SENSE {
  NRV_MIGRATE_DOWN = 1,  // towards migrated copies and child entities
  NRV_MIGRATE_UP = 2,    // towards the origin and parent entities
};

class CFVMigrator : public CFVObject {
 public:
  CFVMigrator();
  ~CFVMigrator() override;

  NRVRC ServerCreate() override { return NRVRC_NOT_SUPPORTED; }
  NRVRC ServerDelete() override { return NRVRC_NOT_SUPPORTED; }
  const char* GetClassName() override { return "Migrator"; }

  // An attribute walk from attribute.
  void StartAt(CFVAttribute* attribute);
  // An entity walk from entity; with skipMarked, entities already included or reached are not
  // entered. A walk left unfinished is abandoned.
  void StartAt(CFVEntity* entity, int skipMarked);
  // Back to the start, which is answered.
  CFVObject* GetFirst();
  // The next object in that sense; null at the end of the walk (or with no walk started).
  CFVObject* GetNext(NRV_MIGRATION_SENSE sense);

  uint16_t GetMode() const { return m_nMode; }

 private:
  CFVObject* NextAttribute(NRV_MIGRATION_SENSE sense);
  CFVObject* NextEntity(NRV_MIGRATION_SENSE sense);
  void FreeLevels();

  uint16_t m_nMode = 0;  // the class id of the walk under way; 0 for none
  uint16_t m_nEntityClass = 0;
  uint16_t m_nAttributeClass = 0;
  uint16_t m_nRelationshipClass = 0;
  CFVLink<CFVObject> m_Start;
  CFVLink<CFVObject> m_Current;
  std::vector<CFVIterator*> m_Levels;  // owned: the relationship iterators of the entity walk
  int32_t m_bStopBelow = 0;
  int32_t m_bSkipMarked = 0;
};
